#include "tests/net/RtspScriptServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel::test {
namespace {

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

RtspScriptServer::RtspScriptServer(Options options) : m_options(std::move(options)) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 ||
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 16) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "test-rtsp");
        Serve();
    });
}

RtspScriptServer::~RtspScriptServer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof one);
    m_thread.join();
    close(m_stopFd);
    close(m_listener);
}

void RtspScriptServer::Serve() {
    struct Client {
        int fd = -1;
        std::size_t index = 0;
        std::string pending; // bytes after the last complete request head
        std::size_t answered = 0;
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
                clients.push_back({fd, clients.size(), {}, 0});
                std::lock_guard lock(m_mutex);
                m_requests.emplace_back();
                m_pending.emplace_back();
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
                continue;
            }
            client.pending.append(buffer, static_cast<std::size_t>(n));
            const std::vector<std::string>* script = nullptr;
            if (!m_options.scripts.empty())
                script = &m_options.scripts[std::min(client.index, m_options.scripts.size() - 1)];
            for (std::size_t end;
                 client.fd >= 0 && (end = client.pending.find("\r\n\r\n")) != std::string::npos;) {
                const std::string request = client.pending.substr(0, end + 4);
                client.pending.erase(0, end + 4);
                {
                    std::lock_guard lock(m_mutex);
                    m_requests[client.index].push_back({request, Clock::now()});
                    m_pending[client.index] = client.pending;
                    m_changed.notify_all();
                }
                const std::size_t k = client.answered++;
                if (!script || script->empty())
                    continue;
                if (k < script->size())
                    SendAll(client.fd, (*script)[k]);
                else if (m_options.repeatLast)
                    SendAll(client.fd, script->back());
                if (m_options.closeAfterScript && k + 1 == script->size()) {
                    close(client.fd);
                    client.fd = -1;
                }
            }
            std::lock_guard lock(m_mutex);
            m_pending[client.index] = client.pending;
        }
    }
    for (const Client& client : clients)
        if (client.fd >= 0)
            close(client.fd);
}

std::vector<std::vector<RtspScriptServer::Request>> RtspScriptServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string RtspScriptServer::Pending(std::size_t connection) const {
    std::lock_guard lock(m_mutex);
    return connection < m_pending.size() ? m_pending[connection] : std::string();
}

bool RtspScriptServer::WaitForRequests(std::size_t connection, std::size_t count,
                                       int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return connection < m_requests.size() && m_requests[connection].size() >= count;
    });
}

} // namespace tavrel::test
