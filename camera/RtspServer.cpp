#include "camera/RtspServer.h"

namespace tavrel::camera {

// Reads are waited for with a poll in the session, so only writes get a
// time-out. The first `faultyRequests` sessions get the fault switches; later
// ones are served clean.
RtspServer::RtspServer(const CameraOptions& options, LogSink log, RtspServerSettings settings)
    : m_options(options), m_settings(std::move(settings)), m_media(options, log),
      m_server(ConnectionServerSettings{"rtsp-accept", "rtsp-conn", "RTSP connection", 0,
                                        m_settings.sendTimeoutMs, m_settings.maxConnections,
                                        m_settings.admit},
               log, [this](Connection& connection, int number) {
                   static const FaultSwitches kClean;
                   const std::optional<int>& limit = m_options.faults.faultyRequests;
                   const FaultSwitches& faults =
                       !limit || number <= *limit ? m_options.faults : kClean;
                   RtspSession(m_media, faults, m_settings, connection).Run();
               }) {}

RtspServer::~RtspServer() {
    Stop();
}

} // namespace tavrel::camera
