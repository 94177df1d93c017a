/*
 * Runs a single poll loop over a loopback listener, its accepted connections and an eventfd used
 * to stop it. The constructor starts the thread. Connections are numbered in order of acceptance
 * and reported through the callbacks, and each recv's bytes are passed on at once. A connection is
 * closed when the peer closes or errors, or when received returns false. The destructor signals
 * the eventfd and joins before closing the listener, so no callback runs after it returns.
 */
#include "tests/net/PollServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tavrel::test {

int ListenOnLoopback(int backlog, uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system pick a free port, which getsockname reads back; the || chain stops at
    // the first failing call and throws.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

void SendAll(int fd, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a reset peer return an error instead of raising SIGPIPE;
        // any error or zero-byte send ends the loop quietly.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

PollServer::PollServer(const char* threadName, Callbacks callbacks)
    : m_callbacks(std::move(callbacks)) {
    m_listener = ListenOnLoopback(16, m_port);
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this, threadName] {
        pthread_setname_np(pthread_self(), threadName);
        Serve();
    });
}

PollServer::~PollServer() {
    const uint64_t one = 1;
    // Any nonzero count makes the eventfd readable, which ends the loop at its next poll.
    [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof one);
    m_thread.join();
    close(m_stopFd);
    close(m_listener);
}

void PollServer::Serve() {
    // Index i is the connection number given to the callbacks, and its poll entry is entries[i +
    // 2].
    std::vector<int> connections; // by number; -1 once closed
    const auto closeConnection = [&](std::size_t i) {
        close(connections[i]);
        connections[i] = -1;
    };
    for (;;) {
        std::vector<pollfd> entries{{m_stopFd, POLLIN, 0}, {m_listener, POLLIN, 0}};
        // A closed connection keeps its entry: poll ignores a negative descriptor.
        for (const int fd : connections)
            entries.push_back({fd, POLLIN, 0});
        if (poll(entries.data(), entries.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The stop request wins over pending accepts and data in the same round.
        if (entries[0].revents != 0)
            break;
        if (entries[1].revents & POLLIN) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                connections.push_back(fd);
                m_callbacks.accepted(connections.size() - 1);
            }
        }
        // The bound comes from entries, so a connection accepted in this round has no entry yet
        // and is read only after the next poll.
        for (std::size_t i = 0; i + 2 < entries.size(); ++i) {
            if (connections[i] < 0 || entries[i + 2].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = recv(connections[i], buffer, sizeof buffer, 0);
            // Zero means the peer closed and a negative count means an error; both close the
            // connection and are reported as peerClosed.
            if (n <= 0) {
                closeConnection(i);
                if (m_callbacks.peerClosed)
                    m_callbacks.peerClosed(i);
            } else if (!m_callbacks.received(
                           i, connections[i],
                           std::string_view(buffer, static_cast<std::size_t>(n)))) {
                closeConnection(i);
            }
        }
    }
    // Closes the connections still open when the loop ends.
    for (const int fd : connections)
        if (fd >= 0)
            close(fd);
}

} // namespace tavrel::test
