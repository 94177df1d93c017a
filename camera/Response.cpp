/*
 * Builds the text of HTTP/1.1 answers. Serialize writes the status line and the caller's headers,
 * then always adds Content-Length taken from the body and "Connection: close". Text and Error fill
 * in the two common kinds of answer.
 */
#include "camera/Response.h"

namespace tavrel::camera {

std::string Response::Serialize() const {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    // The length always comes from the body here, so `headers` carries only other headers.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

Response Response::Text(std::string body) {
    Response response;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = std::move(body);
    return response;
}

Response Response::Error(int status, std::string_view reason) {
    Response response;
    response.status = status;
    response.reason = reason;
    response.headers.emplace_back("Content-Type", "text/html");
    // For Error(404, "Not Found") both the title and the heading read "404 Not Found".
    const std::string title = std::to_string(status) + " " + std::string(reason);
    response.body = "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD><BODY><H1>" + title +
                    "</H1></BODY></HTML>\r\n";
    return response;
}

} // namespace tavrel::camera
