/*
 * Wraps one connected socket for a server thread. m_buffer holds bytes received after a request
 * head, and each reader (Read, WaitReadable, ReceiveNow) uses it before the socket. Shutdown may
 * come from another thread: it sets a flag and shuts the socket both ways under m_fdMutex, which
 * wakes blocked recv and poll calls; the methods then see IsShutDown and report an end. Close,
 * also under the mutex, closes the descriptor and marks it -1, which later calls check. Blocking
 * calls obey the socket time-outs set in the constructor; the Wait and Reading methods use poll
 * with non-blocking recv.
 */
#include "camera/Connection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tavrel::camera {
namespace {

// 2500 ms becomes 2 s and 500000 µs. A failing setsockopt leaves the socket without that time-out.
void SetTimeout(int fd, int option, int timeoutMs) {
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

} // namespace

Connection::Connection(int fd, int receiveTimeoutMs, int sendTimeoutMs)
    : m_sendTimeoutMs(sendTimeoutMs), m_fd(fd) {
    // A time-out of zero or less leaves that direction blocking with no limit.
    if (receiveTimeoutMs > 0)
        SetTimeout(m_fd, SO_RCVTIMEO, receiveTimeoutMs);
    if (sendTimeoutMs > 0)
        SetTimeout(m_fd, SO_SNDTIMEO, sendTimeoutMs);
}

Connection::~Connection() {
    Close();
}

HeadRead Connection::ReadHead(std::size_t maxBytes) {
    HeadRead result;
    std::size_t searchFrom = 0;
    for (;;) {
        // Look for the end of the head in what is buffered, starting a little
        // before the new bytes so that a terminator split across reads is found.
        for (std::size_t i = searchFrom; i < m_buffer.size(); ++i) {
            if (m_buffer[i] != '\n')
                continue;
            std::size_t end = 0;
            // The head ends at "\n\n" or "\n\r\n", so both bare-LF heads and CRLF heads ending
            // "\r\n\r\n" match.
            if (i >= 1 && m_buffer[i - 1] == '\n')
                end = i + 1;
            else if (i >= 2 && m_buffer[i - 1] == '\r' && m_buffer[i - 2] == '\n')
                end = i + 1;
            // A terminator past maxBytes is not accepted, so a head longer than the limit is never
            // returned as complete.
            if (end != 0 && end <= maxBytes) {
                result.status = HeadStatus::Complete;
                result.head = m_buffer.substr(0, end);
                // Bytes after the head stay buffered for Read and the other readers.
                m_buffer.erase(0, end);
                return result;
            }
        }
        // The next scan covers only new bytes; a terminator split across reads is still found
        // because each '\n' looks back into older bytes.
        searchFrom = m_buffer.size();
        if (m_buffer.size() >= maxBytes) {
            result.status = HeadStatus::TooLarge;
            result.head = m_buffer;
            return result;
        }
        char chunk[4096];
        // Caps the read so the buffer never grows past maxBytes: with 8192 and 6000 buffered, at
        // most 2192 are read.
        const std::size_t want = std::min(sizeof chunk, maxBytes - m_buffer.size());
        const ssize_t n = m_fd < 0 ? -1 : recv(m_fd, chunk, want, 0);
        if (n > 0) {
            m_buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        result.head = m_buffer;
        const bool timedOut = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        // A receive time-out fails with EAGAIN or EWOULDBLOCK. After Shutdown this counts as
        // Closed, as do a peer close (n == 0) and other errors.
        result.status = timedOut && !IsShutDown() ? HeadStatus::TimedOut : HeadStatus::Closed;
        return result;
    }
}

// Buffered bytes are returned even after Shutdown; only the socket path reports -1. A return of 0
// means the peer closed.
ssize_t Connection::Read(char* out, std::size_t size) {
    if (size == 0)
        return 0;
    if (!m_buffer.empty()) {
        const std::size_t n = std::min(size, m_buffer.size());
        m_buffer.copy(out, n);
        m_buffer.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    if (m_fd < 0 || IsShutDown())
        return -1;
    for (;;) {
        const ssize_t n = recv(m_fd, out, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : n;
    }
}

// Partial sends are retried until all bytes are gone. On false the caller cannot tell how much was
// sent.
bool Connection::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        if (m_fd < 0 || IsShutDown())
            return false;
        // MSG_NOSIGNAL: a peer that has gone must not end the camera with SIGPIPE.
        const ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool Connection::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        if (m_fd < 0 || IsShutDown())
            return false;
        timespec timeout{};
        timespec* timeoutPointer = nullptr;
        // A maximum deadline gives ppoll a null time-out, so it waits for the peer's end or a
        // Shutdown.
        if (deadline != Clock::time_point::max()) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return true;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
            timeout.tv_nsec = static_cast<long>(ns % 1000000000);
            timeoutPointer = &timeout;
        }
        // A shut-down socket reads as ended, so Shutdown wakes this wait too.
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ppoll(&pfd, 1, timeoutPointer, nullptr);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        if (pfd.revents & (POLLERR | POLLNVAL))
            return false;
        char scratch[4096];
        // Input that arrives during the wait is read and dropped; MSG_DONTWAIT keeps a spurious
        // wake from blocking past the deadline. m_buffer is left untouched.
        const ssize_t n = recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
    }
}

Connection::Wait Connection::WaitReadable(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    // Buffered bytes are readable at once, without a poll.
    if (!m_buffer.empty())
        return Wait::Readable;
    for (;;) {
        if (m_fd < 0 || IsShutDown())
            return Wait::Ended;
        // A deadline that has passed still gets a look at the socket (a zero
        // time-out), so that waiting bytes come first.
        const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
        // Capped, so that a far deadline stays a valid time-out; the loop waits on.
        const auto ns = std::min<int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left).count(), 3600000000000);
        const timespec timeout{static_cast<time_t>(ns / 1000000000),
                               static_cast<long>(ns % 1000000000)};
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ppoll(&pfd, 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR)
            return Wait::Ended;
        // Due only after a zero-time-out poll finds nothing. A poll that timed out with time still
        // left, e.g. at the one-hour cap, loops.
        if (ready == 0 && left == Clock::duration::zero())
            return Wait::Due;
        if (ready <= 0)
            continue;
        // A shut-down socket reads as ended; Read then fails. Bytes that came
        // before a reset are read before its error.
        if (IsShutDown())
            return Wait::Ended;
        // A hang-up or error without POLLIN counts as Ended.
        if (pfd.revents & POLLIN)
            return Wait::Readable;
        return Wait::Ended;
    }
}

// Buffered bytes are handed over first. Otherwise recv does not block: it returns bytes, 0 when
// the peer has closed, or -1 with EAGAIN when nothing waits.
ssize_t Connection::ReceiveNow(std::string& received) {
    if (!m_buffer.empty()) {
        const auto n = static_cast<ssize_t>(m_buffer.size());
        received += m_buffer;
        m_buffer.clear();
        return n;
    }
    if (m_fd < 0 || IsShutDown()) {
        // EBADF, unlike EAGAIN, makes callers that retry on EAGAIN treat this as an end.
        errno = EBADF;
        return -1;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            received.append(chunk, static_cast<std::size_t>(n));
        return n;
    }
}

bool Connection::WriteAllReading(std::string_view bytes, std::string& received) {
    bool peerSending = true; // until the peer closes its side
    while (!bytes.empty()) {
        if (m_fd < 0 || IsShutDown())
            return false;
        // Sends without blocking, so the peer's bytes can be read in while the send waits for
        // room.
        const ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        // No room: wait for it, reading what the peer sends meanwhile.
        pollfd pfd{m_fd, static_cast<short>(POLLOUT | (peerSending ? POLLIN : 0)), 0};
        // Waits up to the send time-out, or without limit if none was set; a time-out ends the
        // write with false.
        const int ready = poll(&pfd, 1, m_sendTimeoutMs > 0 ? m_sendTimeoutMs : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (peerSending && (pfd.revents & POLLIN)) {
            const ssize_t got = ReceiveNow(received);
            // A closed peer side stays readable, so POLLIN is dropped from later polls to keep the
            // loop from spinning.
            if (got == 0)
                peerSending = false;
            else if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
        }
        // POLLOUT, or an error that the next send reports.
    }
    return true;
}

// Returns true at the deadline and false at the end or on an error. Everything received meanwhile
// is appended to `received`.
bool Connection::WaitReading(std::chrono::steady_clock::time_point deadline,
                             std::string& received) {
    for (;;) {
        switch (WaitReadable(deadline)) {
        case Wait::Due:
            return true;
        case Wait::Ended:
            return false;
        case Wait::Readable: {
            const ssize_t got = ReceiveNow(received);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
            break;
        }
        }
    }
}

// Loops only while bytes arrive and stops at 0 (peer closed) or -1 (nothing waiting or an error).
void Connection::ReadAvailable(std::string& received) {
    while (ReceiveNow(received) > 0) {
    }
}

void Connection::Close() {
    // The lock keeps Close and Shutdown from acting on one descriptor at once. After close, m_fd
    // is -1, so Shutdown never touches a descriptor number the system may have reused.
    std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// SHUT_WR ends the camera's side, then the peer's input is read and dropped until it closes or
// lingerMs passes. Closing with unread input can make the system send a reset that destroys the
// reply.
void Connection::CloseGracefully(int lingerMs) {
    if (m_fd >= 0 && !IsShutDown()) {
        ::shutdown(m_fd, SHUT_WR);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(lingerMs);
        char scratch[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd pfd{m_fd, POLLIN, 0};
            const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const ssize_t n = recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    Close();
}

void Connection::Shutdown() {
    // The flag is set before the socket is shut, so a thread woken by the shutdown already sees
    // IsShutDown. The descriptor stays open until Close.
    m_shutDown.store(true);
    std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

} // namespace tavrel::camera
