/*
 * Listens on the loopback interface and hands out accepted client sockets. Accept polls both the
 * listening socket and an eventfd, so a Wake from another thread makes it return -1. Nothing ever
 * reads the eventfd, so once written it stays readable and every later Accept also returns -1.
 * Close shuts only the listening socket; the destructor also closes the eventfd.
 */
#include "camera/TcpListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel::camera {

TcpListener::~TcpListener() {
    Close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void TcpListener::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TcpListener::Open(uint16_t port, std::string& error) {
    // The eventfd is non-blocking, so Wake's write never blocks.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    // SO_REUSEADDR lets a restarted camera bind the port while old connections linger in
    // TIME_WAIT; its result is ignored.
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = "bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    if (listen(m_fd, 64) != 0) {
        error = std::string("listen: ") + std::strerror(errno);
        return false;
    }
    // Reading the address back gives the port the system picked when `port` is 0.
    socklen_t length = sizeof address;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = std::string("getsockname: ") + std::strerror(errno);
        return false;
    }
    m_port = ntohs(address.sin_port);
    return true;
}

int TcpListener::Accept() {
    // Accept returns -1 before Open succeeds or after Close.
    if (m_fd < 0)
        return -1;
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // The wake is checked before the listening socket, so no pending client is taken after
        // Wake.
        if (fds[1].revents != 0)
            return -1;
        if (fds[0].revents == 0)
            continue;
        const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            return client;
        // A client that gave up before we took it, or a lack of descriptors: keep
        // serving; the wait keeps a lasting error from spinning.
        if (errno != EINTR && errno != ECONNABORTED)
            poll(fds + 1, 1, 100);
    }
}

void TcpListener::Wake() {
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    // Each write adds to the eventfd counter, so repeated Wakes only keep it readable.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

} // namespace tavrel::camera
