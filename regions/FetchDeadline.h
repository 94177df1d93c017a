#pragma once
// One deadline over a whole still-picture fetch. Each read of the fetch has
// its own receive time-out, but a camera that trickles a byte now and then
// would keep the fetch, and the editor's thread, going for ever. A watchdog
// thread ("still-deadline") raises the connection's abort when the time is up,
// which ends every wait of the fetch at once. Qt-free.
#include "net/CameraConnection.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavrel::regions {

class FetchDeadline {
  public:
    // Starts the watchdog over `camera`, which must outlive this object.
    FetchDeadline(net::CameraConnection& camera, int32_t deadlineMs);
    // Stops and joins the watchdog. The abort it raised stays raised: the
    // caller resets it (ResetAbort) when the connection is to be used again.
    ~FetchDeadline();
    FetchDeadline(const FetchDeadline&) = delete;
    FetchDeadline& operator=(const FetchDeadline&) = delete;

    // True once the watchdog raised the abort. Call after the fetch returned.
    bool Fired();

  private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;  // guarded by m_mutex: the fetch ended
    bool m_fired = false; // guarded by m_mutex
    std::thread m_watchdog;
};

} // namespace tavrel::regions
