#pragma once
// The shape both of the camera's servers share: a listening socket on
// 127.0.0.1, an accept thread, and one thread per connection that runs the
// server's handler. The accept thread admits (or resets) each new connection,
// caps how many are open at once, and reaps the threads of finished ones.
//
// Start after Open; Stop wakes the accept thread, shuts every open connection
// down (which wakes a handler blocked in a read or write) and joins all
// threads. Safe to call Stop twice.
#include "camera/Connection.h"
#include "camera/TcpListener.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tavrel::camera {

// Receives one log line (no newline). Called from connection threads, so it must
// be safe to call from several threads at once. Empty: no log.
using LogSink = std::function<void(std::string_view line)>;

struct ConnectionServerSettings {
    std::string acceptThreadName;     // e.g. "http-accept"
    std::string connectionThreadName; // e.g. "http-conn"
    // What the max-connections log line calls a connection: "a new " + this.
    std::string connectionNoun = "connection";
    int receiveTimeoutMs = 15000; // 0: reads wait without a limit
    int sendTimeoutMs = 15000;
    std::size_t maxConnections = 64; // further clients are closed at once
    // Asked by the accept thread for each new connection before it is counted;
    // false resets the connection at once. Empty: every connection is admitted.
    std::function<bool()> admit;
};

class ConnectionServer {
  public:
    // Runs on the connection's own thread; `number` counts the connections
    // handed to a handler so far, this one included (1 for the first).
    using Handler = std::function<void(Connection& connection, int number)>;

    ConnectionServer(ConnectionServerSettings settings, LogSink log, Handler handler);
    ~ConnectionServer();
    ConnectionServer(const ConnectionServer&) = delete;
    ConnectionServer& operator=(const ConnectionServer&) = delete;

    // Binds 127.0.0.1:port (0 = free port). False with the reason in `error`.
    bool Open(uint16_t port, std::string& error) { return m_listener.Open(port, error); }
    uint16_t Port() const { return m_listener.Port(); }
    // Starts the accept thread. Once, after Open.
    void Start();
    // Stops and joins everything; safe to call twice.
    void Stop();

  private:
    struct Worker {
        std::shared_ptr<Connection> connection;
        std::thread thread;
        std::atomic<bool> done{false}; // set by the connection thread as it ends
    };

    void AcceptLoop();
    void ReapFinished(); // caller holds m_workersMutex

    const ConnectionServerSettings m_settings;
    const LogSink m_log;
    const Handler m_handler;
    TcpListener m_listener;
    std::thread m_acceptThread;
    int m_accepted = 0; // accept thread only
    std::mutex m_workersMutex;
    std::list<Worker> m_workers; // guarded by m_workersMutex
    bool m_stopping = false;     // guarded by m_workersMutex
};

} // namespace tavrel::camera
