#include "tests/net/LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel::test {
namespace {

// A listening socket on 127.0.0.1 with a port of the system's choice.
int Listen(int backlog, uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

LoopbackServer::LoopbackServer(Options options) : m_options(std::move(options)) {
    m_listener = Listen(16, m_port);
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "test-server");
        Serve();
    });
}

LoopbackServer::~LoopbackServer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof one);
    m_thread.join();
    close(m_stopFd);
    close(m_listener);
}

void LoopbackServer::Serve() {
    struct Client {
        int fd = -1;
        bool replied = false;
        std::string head; // this thread's copy, to find the end of the request head
    };
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> entries{{m_stopFd, POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Client& client : clients)
            entries.push_back({client.fd, POLLIN, 0});
        if (poll(entries.data(), entries.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (entries[0].revents != 0)
            break;
        if (entries[1].revents & POLLIN) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                clients.push_back({fd, false, {}});
                std::lock_guard lock(m_mutex);
                m_received.emplace_back();
                m_closed.push_back(false);
                m_changed.notify_all();
            }
        }
        for (std::size_t i = 0; i + 2 < entries.size(); ++i) {
            Client& client = clients[i];
            if (client.fd < 0 || entries[i + 2].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                close(client.fd);
                client.fd = -1;
                std::lock_guard lock(m_mutex);
                m_closed[i] = true;
                m_changed.notify_all();
                continue;
            }
            client.head.append(buffer, static_cast<std::size_t>(n));
            {
                std::lock_guard lock(m_mutex);
                m_received[i].append(buffer, static_cast<std::size_t>(n));
                m_changed.notify_all();
            }
            if (client.replied || client.head.find("\r\n\r\n") == std::string::npos)
                continue;
            client.replied = true;
            if (!m_options.replies.empty())
                SendAll(client.fd, m_options.replies[std::min(i, m_options.replies.size() - 1)]);
            if (m_options.closeAfterReply) {
                close(client.fd);
                client.fd = -1;
            }
        }
        // Closed clients keep their slot (indices are connection numbers) but
        // are no longer polled: poll ignores a negative descriptor.
    }
    for (const Client& client : clients)
        if (client.fd >= 0)
            close(client.fd);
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
    m_listener = Listen(0, m_port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    for (int i = 0; i < fillers; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot fill the accept queue");
        m_fillers.push_back(fd);
    }
    // The queue is full once the connection has reached it, which the
    // listener shows by being readable.
    if (fillers > 0) {
        pollfd entry{m_listener, POLLIN, 0};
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
    return accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
}

} // namespace tavrel::test
