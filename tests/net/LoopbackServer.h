#pragma once
// Camera stand-ins on 127.0.0.1 for the connection tests.
//
// LoopbackServer accepts any number of connections on a port of its own and
// records every byte each one sends. Once a connection's request head (up to
// the empty line) has arrived, it answers with the scripted reply of that
// connection, if any, and keeps the connection open until the server is
// destroyed, or closes it at once if asked (Closed() then stays false: it
// records the client's close). One thread ("test-server", a PollServer)
// serves them all.
//
// HangingListener listens with a full accept queue and never accepts, so the
// kernel drops every new SYN and a connect to it neither succeeds nor fails
// until its own time-out: the camera host that never answers.
#include "tests/net/PollServer.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::test {

class LoopbackServer {
  public:
    struct Options {
        // Reply of connection i: replies[i], or the last one for later
        // connections; none when empty. An empty reply sends nothing.
        std::vector<std::string> replies;
        bool closeAfterReply = false;
    };

    LoopbackServer() : LoopbackServer(Options{}) {}
    explicit LoopbackServer(Options options);
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t Port() const { return m_server.Port(); }

    // What each connection sent so far, in the order of acceptance.
    std::vector<std::string> Received() const;
    // Connections whose peer has closed its side.
    std::vector<bool> Closed() const;
    // Waits until `done(received, closed)` holds; false after `timeoutMs`.
    bool WaitUntil(
        const std::function<bool(const std::vector<std::string>&, const std::vector<bool>&)>& done,
        int timeoutMs = 5000) const;
    // Waits until `count` connections have each sent a whole request head.
    bool WaitForRequests(std::size_t count, int timeoutMs = 5000) const;

  private:
    void Accepted(std::size_t connection);
    bool ReceivedBytes(std::size_t connection, int fd, std::string_view bytes);
    void PeerClosed(std::size_t connection);

    const Options m_options;
    std::vector<bool> m_replied; // the server thread's alone

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_received; // guarded by m_mutex
    std::vector<bool> m_closed;          // guarded by m_mutex

    PollServer m_server; // last: its thread stops before the fields above go
};

class HangingListener {
  public:
    // `fillers`: connections the listener makes to itself first. With 0, the
    // first client still gets in (it fills the queue) and later ones hang.
    explicit HangingListener(int fillers);
    ~HangingListener();
    HangingListener(const HangingListener&) = delete;
    HangingListener& operator=(const HangingListener&) = delete;

    uint16_t Port() const { return m_port; }
    // Accepts the oldest queued connection (-1 when none within 2 s); the
    // caller closes it.
    int AcceptQueued();

  private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace tavrel::test
