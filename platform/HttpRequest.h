#pragma once
// One synchronous HTTP GET, standing in for the browser's XMLHTTP object.
// With credentials, libcurl answers the server's Basic or Digest challenge
// (CURLAUTH_ANY). The HTTP status is not examined: whatever body arrives is the
// result, a 401 page included. Only a transport failure (no connection, time-out,
// broken reply) fails the request. Any thread; blocks until done.
#include <optional>
#include <string>

namespace tavrel::platform {

struct HttpCredentials {
    std::string user; // 8-bit texts
    std::string password;
};

struct HttpResult {
    bool ok = false;       // the request completed (any status)
    long status = 0;       // the HTTP status, for traces only
    std::string body;      // the reply body as bytes
    std::string error;     // why it failed, for traces
    bool tooLarge = false; // failed because the body passed the cap (4 MiB)
};

// Connect and total time-outs come from CurrentTiming().
HttpResult HttpGet(const std::string& url, const std::optional<HttpCredentials>& credentials);

} // namespace tavrel::platform
