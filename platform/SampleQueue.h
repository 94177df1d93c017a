#pragma once
// A first-in first-out store of 16-bit samples with a fixed capacity, allocated
// once. A push that would hold more than the capacity drops the oldest samples
// first, so what stays queued is always the newest audio: a source whose clock
// runs fast can't build up delay. It drops down to a lower mark rather than
// just below the capacity, so a source a few per cent fast costs one audible
// skip every few seconds instead of a click with every block. Not locked: its
// owner guards it.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavrel::platform {

class SampleQueue {
  public:
    // `keepSamples` (at most the capacity): what stays queued after an overflow,
    // the new samples included (more when the push alone is longer).
    SampleQueue(std::size_t capacitySamples, std::size_t keepSamples);

    // Appends `count` samples. Returns how many samples were dropped to make
    // room (of a push longer than the capacity only its last samples stay).
    std::size_t Push(const int16_t* samples, std::size_t count);
    // Takes up to `count` of the oldest samples into `out`; returns how many.
    std::size_t Pop(int16_t* out, std::size_t count);

    std::size_t Size() const { return m_size; }
    std::size_t Capacity() const { return m_capacity; }
    void Clear() { m_head = m_size = 0; }

  private:
    std::unique_ptr<int16_t[]> m_samples;
    std::size_t m_capacity = 0;
    std::size_t m_keep = 0;
    std::size_t m_head = 0; // index of the oldest sample
    std::size_t m_size = 0;
};

} // namespace tavrel::platform
