#pragma once
// The camera's RTSP server: an accept thread ("rtsp-accept") and one thread per
// connection ("rtsp-conn") that runs its RtspSession, requests and media alike.
//
// Open binds the port; Start after Open; Stop wakes the accept thread, shuts every
// connection down (which ends a session wherever it waits or writes) and joins all
// threads. Safe to call Stop twice.
#include "camera/CameraOptions.h"
#include "camera/ConnectionServer.h"
#include "camera/RtspSession.h"

#include <cstdint>
#include <string>

namespace tavrel::camera {

class RtspServer {
  public:
    // `options` must outlive the server. The fault switches come from
    // options.faults; `log` (empty: none) receives the request and fault lines.
    RtspServer(const CameraOptions& options, LogSink log, RtspServerSettings settings = {});
    ~RtspServer();
    RtspServer(const RtspServer&) = delete;
    RtspServer& operator=(const RtspServer&) = delete;

    // Opens the port, then (with --replay) encodes the looped video.
    bool Open(uint16_t port, std::string& error) {
        return m_server.Open(port, error) && m_media.PrepareReplay(error);
    }
    uint16_t Port() const { return m_server.Port(); }
    void Start() { m_server.Start(); }
    void Stop() { m_server.Stop(); }

  private:
    const CameraOptions& m_options;
    const RtspServerSettings m_settings;
    RtspMedia m_media;
    ConnectionServer m_server;
};

} // namespace tavrel::camera
