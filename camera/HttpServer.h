#pragma once
// The camera's HTTP server: an accept thread ("http-accept") and one thread per
// connection ("http-conn"). Each connection serves one request: read the head,
// log its request line, check the credentials, then hand the connection to the
// route's handler. Answers with a length close the connection; handlers that
// stream keep it for as long as they run.
//
// Start after Open; Stop wakes the accept thread, shuts every open connection
// down (which wakes handlers blocked in a read or write), and joins all threads.
#include "camera/Authenticator.h"
#include "camera/ConnectionServer.h"
#include "camera/Router.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrel::camera {

struct HttpServerSettings {
    int receiveTimeoutMs = 15000;    // a client that sends no complete head is dropped
    int sendTimeoutMs = 15000;       // a client that stops reading is dropped
    std::size_t maxConnections = 64; // further clients are closed at once
    // Asked by the accept thread for each new connection before it is counted;
    // false resets the connection at once (nothing is read or sent). Empty: every
    // connection is admitted.
    std::function<bool()> admit;
};

class HttpServer {
  public:
    // The router and the authenticator must outlive the server and stay unchanged
    // while it runs.
    HttpServer(const Router& router, const Authenticator& authenticator, LogSink log,
               HttpServerSettings settings = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:port (0 = free port). False with the reason in `error`.
    bool Open(uint16_t port, std::string& error) { return m_server.Open(port, error); }
    uint16_t Port() const { return m_server.Port(); }
    // Starts the accept thread. Once, after Open.
    void Start() { m_server.Start(); }
    // Stops and joins everything; safe to call twice.
    void Stop() { m_server.Stop(); }

  private:
    void Serve(Connection& connection);
    void Log(std::string_view line) const;

    const Router& m_router;
    const Authenticator& m_authenticator;
    const LogSink m_log;
    ConnectionServer m_server;
};

} // namespace tavrel::camera
