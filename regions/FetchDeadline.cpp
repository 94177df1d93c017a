/*
 * Puts one time limit on a blocking fetch. The constructor starts a watchdog thread that waits on
 * m_wake for up to deadlineMs. If the destructor's m_done arrives first, the thread exits quietly;
 * otherwise it sets m_fired and aborts the camera. The destructor always joins the thread.
 */
#include "regions/FetchDeadline.h"

#include "platform/Trace.h"

#include <chrono>
#include <pthread.h>

namespace tavrel::regions {

FetchDeadline::FetchDeadline(net::CameraConnection& camera, int32_t deadlineMs) {
    m_watchdog = std::thread([this, &camera, deadlineMs] {
        pthread_setname_np(pthread_self(), "still-deadline");
        std::unique_lock lock(m_mutex);
        // The predicate form returns true at once if m_done was already set before the wait began,
        // so an early destructor is never missed.
        if (m_wake.wait_for(lock, std::chrono::milliseconds(deadlineMs), [this] { return m_done; }))
            return;
        m_fired = true;
        platform::Trace("regions", "still picture fetch ran out of time");
        camera.Abort();
    });
}

FetchDeadline::~FetchDeadline() {
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    m_watchdog.join();
}

bool FetchDeadline::Fired() {
    std::lock_guard lock(m_mutex);
    return m_fired;
}

} // namespace tavrel::regions
