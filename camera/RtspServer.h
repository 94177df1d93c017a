#pragma once
// The camera's RTSP server: an accept thread ("rtsp-accept") and one thread per
// connection ("rtsp-conn") that runs its RtspSession, requests and media alike.
//
// Open binds the port; Start after Open; Stop wakes the accept thread, shuts every
// connection down (which ends a session wherever it waits or writes) and joins all
// threads. Safe to call Stop twice.
#include "camera/CameraOptions.h"
#include "camera/Connection.h"
#include "camera/HttpServer.h"
#include "camera/RtspSession.h"
#include "camera/TcpListener.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavrel::camera {

class RtspServer {
  public:
    // `options` must outlive the server. The fault switches come from
    // options.faults; `log` (empty: none) receives the request and fault lines.
    RtspServer(const CameraOptions& options, LogSink log, RtspServerSettings settings = {});
    ~RtspServer();
    RtspServer(const RtspServer&) = delete;
    RtspServer& operator=(const RtspServer&) = delete;

    bool Open(uint16_t port, std::string& error) { return m_listener.Open(port, error); }
    uint16_t Port() const { return m_listener.Port(); }
    void Start();
    void Stop();

  private:
    struct Worker {
        std::shared_ptr<Connection> connection;
        std::thread thread;
        std::atomic<bool> done{false}; // set by the connection thread as it ends
    };

    void AcceptLoop();
    void ReapFinished(); // caller holds m_workersMutex

    const CameraOptions& m_options;
    const LogSink m_log;
    const RtspServerSettings m_settings;
    RtspMedia m_media;
    std::atomic<int> m_sessions{0}; // connections served so far, for faulty-requests
    TcpListener m_listener;
    std::thread m_acceptThread;
    std::mutex m_workersMutex;
    std::list<Worker> m_workers; // guarded by m_workersMutex
    bool m_stopping = false;     // guarded by m_workersMutex
};

} // namespace tavrel::camera
