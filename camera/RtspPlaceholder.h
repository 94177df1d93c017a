#pragma once
// Stands in for the RTSP server until it is built: it holds the RTSP port, so the
// port that the parameter CGI lists is real, and accepts each connection only to
// close it at once. One thread, "rtsp-accept".
#include "camera/TcpListener.h"

#include <cstdint>
#include <string>
#include <thread>

namespace tavrel::camera {

class RtspPlaceholder {
  public:
    RtspPlaceholder() = default;
    ~RtspPlaceholder();
    RtspPlaceholder(const RtspPlaceholder&) = delete;
    RtspPlaceholder& operator=(const RtspPlaceholder&) = delete;

    bool Open(uint16_t port, std::string& error) { return m_listener.Open(port, error); }
    uint16_t Port() const { return m_listener.Port(); }
    void Start();
    void Stop();

  private:
    TcpListener m_listener;
    std::thread m_thread;
};

} // namespace tavrel::camera
