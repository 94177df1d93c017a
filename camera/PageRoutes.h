#pragma once
// The camera's own pages, as a browser would open them: each embeds the
// control with the camera's address, ports and encoding, and, when the camera
// asks for a login, a Code text that carries it. They sit behind the same
// credentials as every other route.
//   GET /?encoding=mjpeg|mpeg4|h264  one live view (640 x 480)
//   GET /md.html                     the motion-detection region editor (640 x 680)
//   GET /grid.html?n=N               N live views (320 x 240 each), N from 1 to 64
#include "camera/CameraOptions.h"
#include "camera/Request.h"
#include "camera/Response.h"
#include "camera/Router.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel::camera {

inline constexpr int kMaxGridViews = 64;

// The pages' answers, pure for tests: `host` is the address the page names
// (the request's Host without its port), `port` the camera's HTTP port.
Response PageAnswer(const Request& request, const CameraOptions& options, const std::string& host,
                    uint16_t port);

// Adds the three page routes; `port` gives the HTTP port once it is known.
void AddPageRoutes(Router& router, const CameraOptions& options, std::function<uint16_t()> port);

} // namespace tavrel::camera
