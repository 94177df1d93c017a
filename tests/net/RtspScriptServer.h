#pragma once
// An RTSP camera stand-in on 127.0.0.1 that answers request by request: after
// the k-th request head (up to its empty line) of a connection it sends the
// k-th reply of that connection's script. It records every request with the
// time it arrived. One thread ("test-rtsp", a PollServer) serves all
// connections.
//
// The script of connection i is scripts[i], or the last script for later
// connections. Once a script is used up, later requests get its last reply
// again (repeatLast), or nothing; with closeAfterScript the connection is
// closed right after the script's last reply.
#include "tests/net/PollServer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::test {

class RtspScriptServer {
  public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        std::vector<std::vector<std::string>> scripts;
        bool repeatLast = false;
        bool closeAfterScript = false;
    };
    struct Request {
        std::string text;
        Clock::time_point arrived;
    };

    explicit RtspScriptServer(Options options);
    RtspScriptServer(const RtspScriptServer&) = delete;
    RtspScriptServer& operator=(const RtspScriptServer&) = delete;

    uint16_t Port() const { return m_server.Port(); }

    // The complete requests of each connection so far, in the order of acceptance.
    std::vector<std::vector<Request>> Requests() const;
    // Bytes of connection `connection` after its last complete request head.
    std::string Pending(std::size_t connection) const;
    // Waits until connection `connection` has sent `count` requests.
    bool WaitForRequests(std::size_t connection, std::size_t count, int timeoutMs = 5000) const;

  private:
    struct Client {
        std::string pending; // bytes after the last complete request head
        std::size_t answered = 0;
    };

    void Accepted(std::size_t connection);
    bool ReceivedBytes(std::size_t connection, int fd, std::string_view bytes);

    const Options m_options;
    std::vector<Client> m_clients; // the server thread's alone

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::vector<Request>> m_requests; // guarded by m_mutex
    std::vector<std::string> m_pending;           // guarded by m_mutex

    PollServer m_server; // last: its thread stops before the fields above go
};

} // namespace tavrel::test
