/*
 * A fixed-size ring of 16-bit samples. Push copies new samples in after the newest and Pop copies
 * the oldest out, each in up to two runs where the ring wraps. When a push would overflow, old
 * samples are dropped from the front, so that afterwards the queue holds max(keep, count) samples.
 */
#include "platform/SampleQueue.h"

#include <algorithm>
#include <cstring>

namespace tavrel::platform {

// A capacity of 0 becomes 1 so the modulo never divides by zero; keep is clamped to capacity, and
// the buffer starts zeroed.
SampleQueue::SampleQueue(std::size_t capacitySamples, std::size_t keepSamples)
    : m_samples(new int16_t[std::max<std::size_t>(capacitySamples, 1)]()),
      m_capacity(std::max<std::size_t>(capacitySamples, 1)),
      m_keep(std::min(keepSamples, m_capacity)) {}

std::size_t SampleQueue::Push(const int16_t* samples, std::size_t count) {
    std::size_t dropped = 0;
    if (count > m_capacity) {
        dropped = count - m_capacity;
        samples += dropped;
        count = m_capacity;
    }
    if (m_size + count > m_capacity) {
        // Never more than m_size: the target is at least `count`.
        const std::size_t over = m_size + count - std::max(m_keep, count);
        m_head = (m_head + over) % m_capacity;
        m_size -= over;
        dropped += over;
    }
    std::size_t tail = (m_head + m_size) % m_capacity;
    while (count > 0) {
        const std::size_t run = std::min(count, m_capacity - tail);
        std::memcpy(m_samples.get() + tail, samples, run * sizeof(int16_t));
        samples += run;
        count -= run;
        m_size += run;
        tail = (tail + run) % m_capacity;
    }
    return dropped;
}

std::size_t SampleQueue::Pop(int16_t* out, std::size_t count) {
    const std::size_t taken = std::min(count, m_size);
    std::size_t left = taken;
    while (left > 0) {
        const std::size_t run = std::min(left, m_capacity - m_head);
        std::memcpy(out, m_samples.get() + m_head, run * sizeof(int16_t));
        out += run;
        left -= run;
        m_head = (m_head + run) % m_capacity;
        m_size -= run;
    }
    // An empty queue restarts at index 0, so the next pushes and pops copy in one run until the
    // ring wraps.
    if (m_size == 0)
        m_head = 0;
    return taken;
}

} // namespace tavrel::platform
