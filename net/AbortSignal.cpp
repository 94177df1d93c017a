/*
 * Implements the stop request as a nonblocking eventfd beside an atomic flag. Raise sets the flag,
 * then adds one to the counter. Reset clears the flag and drains the counter. WaitFor polls the
 * descriptor until the deadline, and sleeps out the whole timeout when no eventfd exists.
 */
#include "net/AbortSignal.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace tavrel::net {

AbortSignal::AbortSignal() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

AbortSignal::~AbortSignal() {
    if (m_fd >= 0)
        close(m_fd);
}

void AbortSignal::Raise() {
    m_raised.store(true, std::memory_order_release);
    if (m_fd >= 0) {
        const uint64_t one = 1;
        // Fails only when the counter is saturated, and then it is readable anyway.
        [[maybe_unused]] const ssize_t written = write(m_fd, &one, sizeof one);
    }
}

void AbortSignal::Reset() {
    m_raised.store(false, std::memory_order_release);
    if (m_fd >= 0) {
        uint64_t count = 0;
        // One read empties the whole counter, because an eventfd without EFD_SEMAPHORE returns the
        // full count and resets it to zero. When nothing was raised, the nonblocking read simply
        // fails.
        [[maybe_unused]] const ssize_t drained = read(m_fd, &count, sizeof count);
    }
}

bool AbortSignal::WaitFor(int32_t timeoutMs) const {
    if (Raised())
        return true;
    if (m_fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0));
        return Raised();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Rounding up matters: 0.4 ms left becomes 1 ms rather than 0, which would make poll
        // return at once and report a timeout early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{m_fd, POLLIN, 0};
        const int ready = poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0 || Raised())
            return true;
        if (ready == 0)
            return false;
        // On EINTR the loop polls again with the time still left. Any other poll error reports
        // only the flag.
        if (errno != EINTR)
            return Raised();
    }
}

} // namespace tavrel::net
