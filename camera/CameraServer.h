#pragma once
// The whole camera: its parameters, credentials, routes, the HTTP server and the
// RTSP port, built from the command-line options.
//
// Lifecycle: Open binds both ports (so they can be announced before the first
// client is served), Serve starts the threads, Stop (or the destructor) stops and
// joins them. Start is Open and Serve together. Open, Serve and Stop are called
// from one thread; Parameters may be used from any thread.
#include "camera/Authenticator.h"
#include "camera/CameraOptions.h"
#include "camera/HttpServer.h"
#include "camera/MediaRoutes.h"
#include "camera/ParamCgi.h"
#include "camera/ParameterStore.h"
#include "camera/Router.h"
#include "camera/RtspServer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace tavrel::camera {

// The parameter CGI's path (the media paths are in MediaRoutes.h).
inline constexpr const char* kParamCgiPath = "/camera-cgi/admin/param.cgi";

// The camera's parameters, in listing order: the viewer counts, the RTSP port and
// paths, and the three motion-detection regions (the only writable ones).
void AddCameraParameters(ParameterStore& store, const CameraOptions& options, uint16_t rtspPort);

class CameraServer {
  public:
    // `log` receives the request lines and the fault lines when options.log is
    // set. The fault switches that act on connections override `settings`.
    CameraServer(CameraOptions options, LogSink log, HttpServerSettings settings = {},
                 RtspServerSettings rtspSettings = {});
    ~CameraServer();
    CameraServer(const CameraServer&) = delete;
    CameraServer& operator=(const CameraServer&) = delete;

    bool Open(std::string& error);
    void Serve();
    bool Start(std::string& error);
    void Stop();

    uint16_t HttpPort() const { return m_http.Port(); }
    uint16_t RtspPort() const { return m_rtsp.Port(); }
    ParameterStore& Parameters() { return m_parameters; }

  private:
    void AddRoutes();
    HttpServerSettings WithFaults(HttpServerSettings settings);
    RtspServerSettings WithFaults(RtspServerSettings settings);
    // Accept thread: false while refuse-connections holds.
    bool Admit() const;
    // Connection thread: answers a region request the fault switches hit;
    // false when none does.
    bool ServeRegionFault(const Request& request, Connection& connection);

    const CameraOptions m_options;
    const LogSink m_log; // empty without options.log
    ParameterStore m_parameters;
    ParamCgi m_paramCgi{m_parameters};
    std::atomic<int> m_regionRequests{0}; // lists of MDn.Config and updates so far
    Authenticator m_authenticator;
    MediaRoutes m_media;
    Router m_router;
    // Written by Serve before the threads start; read by the accept thread.
    std::chrono::steady_clock::time_point m_servingSince;
    HttpServer m_http;
    RtspServer m_rtsp;
};

} // namespace tavrel::camera
