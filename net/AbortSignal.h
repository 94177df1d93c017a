#pragma once
// A stop request that every blocking wait of the camera connection watches:
// connects, receives, sends and the pause before a reconnect. Raising it wakes
// all of them at once, on any thread, without touching a socket that another
// thread owns (so no descriptor is closed under a thread that still uses it).
//
// Built on an eventfd that stays readable while the signal is raised, so any
// number of poll() calls see it. Raise and Raised may be called from any
// thread; Reset only while no thread waits on the signal (before the workers
// start).
#include <atomic>
#include <cstdint>

namespace tavrel::net {

class AbortSignal {
  public:
    AbortSignal();
    ~AbortSignal();
    AbortSignal(const AbortSignal&) = delete;
    AbortSignal& operator=(const AbortSignal&) = delete;

    // False when the eventfd could not be made; the signal then only sets its
    // flag and the waits do not wake early.
    bool Valid() const { return m_fd >= 0; }

    void Raise();
    void Reset();
    bool Raised() const { return m_raised.load(std::memory_order_acquire); }

    // Waits `timeoutMs` milliseconds, or less when the signal is (or gets)
    // raised. Returns true when the signal is raised.
    bool WaitFor(int32_t timeoutMs) const;

    // The descriptor to poll() for POLLIN beside a socket; -1 when not Valid.
    int Fd() const { return m_fd; }

  private:
    int m_fd = -1;                     // the eventfd; fixed from construction to destruction
    std::atomic<bool> m_raised{false}; // written by Raise (any thread) and Reset
};

} // namespace tavrel::net
