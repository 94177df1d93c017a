/*
 * Builds the HTML pages that embed the viewer control. One route lambda serves three paths: it
 * takes the host from the Host header and passes it, with the server's current port, to
 * PageAnswer. PageAnswer picks the view by path and query, and ObjectTag writes each object
 * element with the control's params, including an encoded credential code when the options hold
 * credentials.
 */
#include "camera/PageRoutes.h"

#include "camera/QueryString.h"
#include "control/CredentialCode.h"
#include "control/TavrelControl.h"

#include <optional>

namespace tavrel::camera {
namespace {

// The first pair with that name wins. An absent name gives nullopt and lets callers apply their
// default, while a present empty value comes back empty.
std::optional<std::string> QueryValue(const std::string& query, std::string_view name) {
    for (const auto& [key, value] : ParseQuery(query))
        if (key == name)
            return value;
    return std::nullopt;
}

// Escapes a text for an attribute value in double quotes.
std::string Attribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The defaults are the single live view: 640x480, encoding mode 0, and no motion detection.
struct View {
    int width = 640;
    int height = 480;
    int encodingMode = 0;
    int mdMode = 0;
};

std::string ObjectTag(const View& view, const CameraOptions& options, const std::string& host,
                      uint16_t port) {
    auto param = [](std::string_view name, std::string_view value) {
        return "  <param name=\"" + std::string(name) + "\" value=\"" + Attribute(value) + "\">\n";
    };
    std::string tag = "<object classid=\"clsid:" + std::string(control::kControlClassId + 1, 36) +
                      "\" width=\"" + std::to_string(view.width) + "\" height=\"" +
                      std::to_string(view.height) + "\">\n";
    tag += param("IP", host);
    tag += param("Port", std::to_string(port));
    tag += param("WebPort", std::to_string(port));
    tag += param("EncodingMode", std::to_string(view.encodingMode));
    // MDMode appears only on the motion detection page.
    if (view.mdMode)
        tag += param("MDMode", std::to_string(view.mdMode));
    // With credentials, Code is written only when EncodeCredentialCode yields a value; otherwise
    // neither Code nor Encryption appears.
    if (options.credentials) {
        if (auto code = control::EncodeCredentialCode(options.credentials->user,
                                                      options.credentials->password))
            tag += param("Code", *code);
    } else {
        tag += param("Encryption", "0");
    }
    tag += "</object>\n";
    return tag;
}

Response Html(std::string title, std::string body) {
    Response response;
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    response.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                    "</title></head>\n<body>\n" + body + "</body></html>\n";
    return response;
}

} // namespace

Response PageAnswer(const Request& request, const CameraOptions& options, const std::string& host,
                    uint16_t port) {
    View view;
    if (request.path == "/md.html") {
        view.height = 680;
        view.mdMode = 1;
        return Html("Motion detection", ObjectTag(view, options, host, port));
    }
    if (request.path == "/grid.html") {
        const std::string n = QueryValue(request.query, "n").value_or("4");
        int count = 0;
        // n=07 gives 7, while 0, 100, -1 or x give 400. The two-digit limit is checked before
        // stoi, so stoi never sees a number it cannot hold.
        if (n.empty() || n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos ||
            (count = std::stoi(n)) < 1 || count > kMaxGridViews)
            return Response::Error(400, "Bad Request");
        view.width = 320;
        view.height = 240;
        std::string body;
        for (int i = 0; i < count; ++i)
            body += ObjectTag(view, options, host, port);
        return Html("Live views", body);
    }
    // Any other path that reaches here, "/" among them, is the live view: mjpeg gives mode 0,
    // mpeg4 1 and h264 2.
    const std::string encoding = QueryValue(request.query, "encoding").value_or("mjpeg");
    if (encoding == "mpeg4")
        view.encodingMode = 1;
    else if (encoding == "h264")
        view.encodingMode = 2;
    else if (encoding != "mjpeg")
        return Response::Error(400, "Bad Request");
    return Html("Live view", ObjectTag(view, options, host, port));
}

// `options` is captured by reference and must outlive the router. `port` is called on each
// request, so it returns the port bound at that time, including one chosen by Open(0).
void AddPageRoutes(Router& router, const CameraOptions& options, std::function<uint16_t()> port) {
    for (const char* path : {"/", "/md.html", "/grid.html"})
        router.Add("GET", path, [&options, port](const Request& request, Connection& connection) {
            // The page names the camera by the address the browser reached it at.
            std::string host = std::string(request.Header("Host").value_or("127.0.0.1"));
            // "[::1]:8080" gives "[::1]", and "cam.local:8080" gives "cam.local". A bracket with
            // no closing bracket gives an empty host, because find returns npos and npos + 1 is 0.
            if (host.starts_with('[')) {
                host = host.substr(0, host.find(']') + 1);
            } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
                host.resize(colon);
            }
            // An empty host, as from ":8080", falls back to 127.0.0.1.
            if (host.empty())
                host = "127.0.0.1";
            connection.Send(PageAnswer(request, options, host, port()));
        });
}

} // namespace tavrel::camera
