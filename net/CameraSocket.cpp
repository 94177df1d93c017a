/*
 * Wraps one non-blocking IPv4 TCP descriptor with a 16,384-byte read buffer, and routes every wait
 * through PollWithAbort, which polls the descriptor and the abort signal's descriptor together
 * until a fixed deadline. Connect stores the receive time-out that Send and Receive later use for
 * each wait. The indices m_begin and m_end describe bytes of the current descriptor only, so Close
 * resets them.
 */
#include "net/CameraSocket.h"

#include "net/AbortSignal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel::net {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left becomes 1 ms and poll still waits instead of returning at once; a
// passed deadline gives 0.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` or for the abort descriptor. Returns 0 when
// ready, else ETIMEDOUT, ECANCELED or the poll error.
int PollWithAbort(int fd, short events, const AbortSignal* abort, int32_t timeoutMs) {
    // The deadline is fixed once, so a retry after EINTR or an early wake-up waits only what is
    // left; a negative time-out becomes a single check.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (abort && abort->Raised())
            return ECANCELED;
        pollfd entries[2] = {{fd, events, 0}, {abort ? abort->Fd() : -1, POLLIN, 0}};
        const int ready = poll(entries, 2, MillisecondsLeft(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // The abort entry is tested before the socket entry, so an abort wins when both are ready.
        if (entries[1].revents != 0)
            return ECANCELED;
        // An error or hang-up on the socket counts as ready: the call that
        // follows reports it.
        if (entries[0].revents != 0)
            return 0;
        if (MillisecondsLeft(deadline) == 0)
            return ETIMEDOUT;
    }
}

} // namespace

CameraSocket::CameraSocket(const AbortSignal* abort)
    : m_abort(abort), m_buffer(std::make_unique<uint8_t[]>(kBufferBytes)) {}

CameraSocket::~CameraSocket() {
    Close();
}

bool CameraSocket::Aborted() const {
    return m_abort && m_abort->Raised();
}

bool CameraSocket::WaitReady(short events, int32_t timeoutMs) const {
    return PollWithAbort(m_fd, events, m_abort, timeoutMs) == 0;
}

int CameraSocket::Connect(const sockaddr_in& address, int32_t connectTimeoutMs,
                          int32_t receiveTimeoutMs) {
    Close();
    if (Aborted())
        return ECANCELED;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int error = 0;
    // The descriptor is non-blocking, so connect normally reports EINPROGRESS; writability then
    // ends the wait, and SO_ERROR holds the outcome of the attempt.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // EINTR leaves the connect running in the background, like EINPROGRESS.
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            error = PollWithAbort(fd, POLLOUT, m_abort, connectTimeoutMs);
            if (error == 0) {
                socklen_t length = sizeof error;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
    }
    // Any failure closes the new descriptor; m_fd is still -1 from the Close above.
    if (error != 0) {
        close(fd);
        return error;
    }
    m_fd = fd;
    m_receiveTimeoutMs = receiveTimeoutMs;
    return 0;
}

bool CameraSocket::Create() {
    Close();
    // m_receiveTimeoutMs keeps its earlier value here; before any Connect it is 0, so each wait in
    // Send and Receive makes a single check.
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    return m_fd >= 0;
}

bool CameraSocket::Send(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // send may take only part of the bytes; the loop advances past what was taken and checks the
    // abort signal each round.
    while (length > 0) {
        if (m_fd < 0 || Aborted())
            return false;
        // MSG_NOSIGNAL: a camera that has gone away must not raise SIGPIPE.
        const ssize_t sent = send(m_fd, bytes, length, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            length -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full send buffer waits up to the receive time-out for room, then tries again.
            if (!WaitReady(POLLOUT, m_receiveTimeoutMs))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

int CameraSocket::ReceiveSome(uint8_t* into, int count) {
    for (;;) {
        const ssize_t received = recv(m_fd, into, static_cast<std::size_t>(count), 0);
        if (received >= 0)
            return static_cast<int>(received);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (!WaitReady(POLLIN, m_receiveTimeoutMs))
            return -1;
    }
}

int CameraSocket::Receive(uint8_t* buffer, int count) {
    if (m_fd < 0 || count <= 0 || Aborted())
        return -1;
    if (m_begin == m_end) {
        // With the buffer empty, a request of 16,384 bytes or more is read straight into the
        // caller's memory, skipping one copy.
        if (count >= kBufferBytes)
            return ReceiveSome(buffer, count);
        const int received = ReceiveSome(m_buffer.get(), kBufferBytes);
        if (received <= 0)
            return received;
        m_begin = 0;
        m_end = received;
    }
    // Hands out only what is buffered: with 100 bytes waiting and a count of 500 it returns 100
    // without another recv.
    const int n = std::min(count, m_end - m_begin);
    std::memcpy(buffer, m_buffer.get() + m_begin, static_cast<std::size_t>(n));
    m_begin += n;
    return n;
}

int CameraSocket::WaitReadable(int32_t timeoutMs) const {
    if (Aborted())
        return ECANCELED;
    // Buffered bytes are invisible to poll, so they count as readable here without waiting.
    if (m_begin != m_end)
        return 0;
    // poll() ignores a negative descriptor, so a closed socket times out.
    return PollWithAbort(m_fd, POLLIN, m_abort, timeoutMs);
}

void CameraSocket::Close() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    // Resetting the indices keeps bytes of an old connection from being returned on the next one.
    m_begin = 0;
    m_end = 0;
}

} // namespace tavrel::net
