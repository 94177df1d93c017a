#pragma once
// A window for the presenter without any window: a client rectangle on the
// screen that the test moves, and a count of repaint requests.
#include "present/PresenterTarget.h"

#include <atomic>
#include <mutex>

namespace tavrel::present::test {

class FakeTarget : public PresenterTarget {
  public:
    explicit FakeTarget(IntRect client = {100, 100, 740, 580}) : m_client(client) {}

    void RequestPaint() override { paints.fetch_add(1); }
    IntRect ClientRectOnScreen() const override {
        std::lock_guard lock(m_mutex);
        return m_client;
    }
    void Move(IntRect client) {
        std::lock_guard lock(m_mutex);
        m_client = client;
    }

    std::atomic<int> paints{0};

  private:
    mutable std::mutex m_mutex;
    IntRect m_client; // guarded by m_mutex
};

} // namespace tavrel::present::test
