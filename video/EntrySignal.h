#pragma once
// Wakes a ring's consumer when its producer puts an entry. The consumer still
// sleeps at most its idle time when nothing comes, so a missed wake-up costs
// no more than the plain sleep it replaces; an entry put during the idle wait
// ends it at once instead of up to 10 ms later.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavrel::video {

class EntrySignal {
  public:
    // Producer, after the put (outside the ring lock).
    void Notify() {
        {
            std::lock_guard lock(m_mutex);
            m_pending = true;
        }
        m_ready.notify_one();
    }
    // Consumer: returns at the first Notify since the last wait, or after
    // `limit`. True when it was woken by a Notify.
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        const bool woken = m_ready.wait_for(lock, limit, [this] { return m_pending; });
        m_pending = false;
        return woken;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_pending = false; // guarded by m_mutex
};

} // namespace tavrel::video
