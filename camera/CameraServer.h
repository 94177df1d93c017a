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
#include "camera/ParamCgi.h"
#include "camera/ParameterStore.h"
#include "camera/Router.h"
#include "camera/RtspPlaceholder.h"

#include <cstdint>
#include <string>

namespace tavrel::camera {

// The paths of the camera's HTTP interface.
inline constexpr const char* kParamCgiPath = "/camera-cgi/admin/param.cgi";

// The camera's parameters, in listing order: the viewer counts, the RTSP port and
// paths, and the three motion-detection regions (the only writable ones).
void AddCameraParameters(ParameterStore& store, const CameraOptions& options, uint16_t rtspPort);

class CameraServer {
  public:
    // `log` receives the request lines when options.log is set.
    CameraServer(CameraOptions options, LogSink log, HttpServerSettings settings = {});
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

    const CameraOptions m_options;
    ParameterStore m_parameters;
    ParamCgi m_paramCgi{m_parameters};
    Authenticator m_authenticator;
    Router m_router;
    HttpServer m_http;
    RtspPlaceholder m_rtsp;
};

} // namespace tavrel::camera
