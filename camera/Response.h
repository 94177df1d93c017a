#pragma once
// A complete HTTP answer with a known body. Every such answer closes the
// connection afterwards: the camera serves one request per connection, and the
// viewer opens a new connection for each request. Streams that have no length
// write their bytes straight to the Connection instead.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::camera {

struct Response {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers; // besides the two below
    std::string body;

    // "HTTP/1.1 <status> <reason>", the headers, Content-Length, "Connection:
    // close", the empty line and the body.
    std::string Serialize() const;

    // A text/plain answer with status 200.
    static Response Text(std::string body);
    // A small text/html page that names the status, for errors.
    static Response Error(int status, std::string_view reason);
};

} // namespace tavrel::camera
