#pragma once
// A small value (a rectangle, a size) written by one thread and read whole by
// another, behind a short lock so the reader never sees half of an update.
#include <mutex>

namespace tavrel::present {

template <class T> class SharedValue {
  public:
    SharedValue() = default;
    explicit SharedValue(const T& value) : m_value(value) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    T Load() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void Store(const T& value) {
        std::lock_guard lock(m_mutex);
        m_value = value;
    }

  private:
    mutable std::mutex m_mutex;
    T m_value{}; // guarded by m_mutex
};

} // namespace tavrel::present
