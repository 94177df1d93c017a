#pragma once
// The skeleton of the test servers (LoopbackServer, RtspScriptServer): a
// listening socket on 127.0.0.1 with a port of the system's choice, and one
// named thread that accepts connections, polls them all and hands what
// arrives to its owner, until the destructor stops it through an eventfd and
// joins it. Connections are numbered in the order of acceptance; a closed one
// keeps its number.
//
// An owner holds its PollServer as its last member, so that the thread is
// started after, and stopped before, the state its callbacks use.
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>

namespace tavrel::test {

class PollServer {
  public:
    // Every callback runs on the server's thread.
    struct Callbacks {
        std::function<void(std::size_t connection)> accepted;
        // Bytes that arrived on `fd`, the socket of `connection` (for replies).
        // Returns false to have the server close the connection at once.
        std::function<bool(std::size_t connection, int fd, std::string_view bytes)> received;
        // The peer closed (or the receive failed); the server has closed its
        // side. Not called for connections the server closed itself. Optional.
        std::function<void(std::size_t connection)> peerClosed = nullptr;
    };

    // Listens and starts the thread. `threadName` must outlive it (a literal).
    PollServer(const char* threadName, Callbacks callbacks);
    ~PollServer();
    PollServer(const PollServer&) = delete;
    PollServer& operator=(const PollServer&) = delete;

    uint16_t Port() const { return m_port; }

  private:
    void Serve();

    Callbacks m_callbacks;
    int m_listener = -1;
    int m_stopFd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// A listening socket on 127.0.0.1 with a port of the system's choice (written
// to `port`); throws std::runtime_error when there is none.
int ListenOnLoopback(int backlog, uint16_t& port);

// Sends all of `bytes`; stops quietly on an error (the peer has gone).
void SendAll(int fd, std::string_view bytes);

} // namespace tavrel::test
