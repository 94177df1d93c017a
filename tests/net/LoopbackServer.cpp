#include "tests/net/LoopbackServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel::test {

// The callbacks capture this and run on the server thread; members are built in declaration order,
// so m_options and the guarded vectors exist before m_server starts that thread.
LoopbackServer::LoopbackServer(Options options)
    : m_options(std::move(options)),
      m_server("test-server",
               {.accepted = [this](std::size_t c) { Accepted(c); },
                .received = [this](std::size_t c, int fd,
                                   std::string_view bytes) { return ReceivedBytes(c, fd, bytes); },
                .peerClosed = [this](std::size_t c) { PeerClosed(c); }}) {}

void LoopbackServer::Accepted(std::size_t) {
    // m_replied is touched only by the server thread, so it grows outside the lock; m_received and
    // m_closed grow together under it, so index c is valid in both.
    m_replied.push_back(false);
    std::lock_guard lock(m_mutex);
    m_received.emplace_back();
    m_closed.push_back(false);
    m_changed.notify_all();
}

bool LoopbackServer::ReceivedBytes(std::size_t connection, int fd, std::string_view bytes) {
    bool headComplete = false;
    {
        std::lock_guard lock(m_mutex);
        std::string& received = m_received[connection];
        received.append(bytes);
        // The whole buffer is searched each time, so an empty line split across reads, "\r\n" then
        // "\r\n", still completes the head.
        headComplete = received.find("\r\n\r\n") != std::string::npos;
        m_changed.notify_all();
    }
    // Bytes after the head are still recorded but never get a second reply.
    if (m_replied[connection] || !headComplete)
        return true;
    m_replied[connection] = true;
    if (!m_options.replies.empty())
        SendAll(fd, m_options.replies[std::min(connection, m_options.replies.size() - 1)]);
    // Returning false makes PollServer close the connection without calling peerClosed, so
    // Closed() stays false for it.
    return !m_options.closeAfterReply;
}

void LoopbackServer::PeerClosed(std::size_t connection) {
    std::lock_guard lock(m_mutex);
    m_closed[connection] = true;
    m_changed.notify_all();
}

std::vector<std::string> LoopbackServer::Received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<bool> LoopbackServer::Closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool LoopbackServer::WaitUntil(
    const std::function<bool(const std::vector<std::string>&, const std::vector<bool>&)>& done,
    int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    // The predicate is checked under the lock before the first wait and after each wake, and its
    // last value is returned at the time-out.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return done(m_received, m_closed); });
}

bool LoopbackServer::WaitForRequests(std::size_t count, int timeoutMs) const {
    return WaitUntil(
        [count](const std::vector<std::string>& received, const std::vector<bool>&) {
            std::size_t complete = 0;
            for (const std::string& bytes : received)
                complete += bytes.find("\r\n\r\n") != std::string::npos;
            return complete >= count;
        },
        timeoutMs);
}

HangingListener::HangingListener(int fillers) {
    // ListenOnLoopback throws when it cannot bind or listen, so a failed constructor leaves
    // nothing to close.
    m_listener = ListenOnLoopback(0, m_port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    for (int i = 0; i < fillers; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Nothing ever accepts, so each filler's connect completes only by entering the accept
        // queue.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot fill the accept queue");
        m_fillers.push_back(fd);
    }
    // The queue is full once the connection has reached it, which the
    // listener shows by being readable.
    if (fillers > 0) {
        pollfd entry{m_listener, POLLIN, 0};
        // Waits up to 2 s for the listener to become readable, which shows the last connection has
        // reached the queue.
        if (poll(&entry, 1, 2000) != 1)
            throw std::runtime_error("the filler never reached the accept queue");
    }
}

HangingListener::~HangingListener() {
    for (int fd : m_fillers)
        close(fd);
    close(m_listener);
}

int HangingListener::AcceptQueued() {
    pollfd entry{m_listener, POLLIN, 0};
    if (poll(&entry, 1, 2000) != 1)
        return -1;
    // Returns -1 when accept4 itself fails too; the peer address is not needed.
    return accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
}

} // namespace tavrel::test
