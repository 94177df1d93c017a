#pragma once
// A fixed ring of compressed media entries between one producer thread (a
// receiver) and one consumer thread (a decoder or an audio player). The video
// window owns two of them, the video ring and the audio ring, and one
// std::mutex, the ring lock, that guards both. The ring does not own the lock:
// every operation below, unless it says otherwise, requires that the caller
// holds the ring lock.
//
// Twelve slots of 983,040 bytes; an entry always starts at the beginning of
// its slot. The producer never waits: when the ring is full the new entry is
// dropped and the waiting ones stay.
//
// Reserved slots. A consumer may use a taken entry after it has left the lock
// (the MPEG-4 decoder decodes straight from the slot). A taken slot therefore
// stays reserved until the consumer calls Release. A put that would land in a
// reserved slot is dropped exactly as a put into a full ring is, so a producer
// never overwrites bytes a consumer still reads. With one consumer that
// releases each entry before it takes the next, this drops only when the ring
// holds eleven entries behind the one being decoded.
//
// Storage. The slots (11.25 MiB per ring) are allocated once, at the first
// put, as zero-filled memory, and stay until the ring is destroyed; no put
// allocates after that. Untouched pages cost no memory until written.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tavrel::video {

class FrameRing {
  public:
    static constexpr int32_t kSlotCount = 12;
    static constexpr int32_t kSlotBytes = 983040;
    static constexpr int32_t kNoEntry = -1;

    FrameRing() = default;
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Producer, caller holds the ring lock. Copies `length` bytes to the start
    // of the slot at the write index. Returns false, changing nothing, when
    // the entry is dropped: ring full, the slot still reserved by a consumer,
    // a length below 0 or above kSlotBytes, or no memory for the slots.
    // `arrived` is when the entry's last byte came in, kept with it for the
    // latency probe.
    bool Put(const uint8_t* bytes, int32_t length,
             std::chrono::steady_clock::time_point arrived = {});

    // Consumer, caller holds the ring lock. The slot index of the oldest entry,
    // which leaves the ring and becomes reserved, or kNoEntry when the ring is
    // empty (nothing changes then).
    int32_t Take();
    // Consumer, caller holds the ring lock. Ends the use of a taken slot; the
    // producer may fill it again. Releasing a slot that is not reserved does
    // nothing.
    void Release(int32_t index);

    // The bytes and length of a taken entry. The pointer stays valid for the
    // ring's life. Read them under the ring lock, or after leaving it while the
    // slot is still reserved; the consumer may change the bytes of its own
    // reserved slot (the H.264 consumer rebuilds a NAL header in place).
    uint8_t* SlotData(int32_t index);
    int32_t Length(int32_t index) const;
    std::chrono::steady_clock::time_point Arrived(int32_t index) const;

    // Caller holds the ring lock, or no thread uses the ring any more.
    // Sets every slot byte, length, index and count to 0 and frees every
    // reservation. The window's stop calls it after the threads have ended.
    void Clear();

    // Caller holds the ring lock.
    int32_t Count() const { return m_count.load(std::memory_order_relaxed); }
    int32_t WriteIndex() const { return m_writeIndex; }
    int32_t ReadIndex() const { return m_readIndex; }
    bool Reserved(int32_t index) const;

    // Without the lock, from any thread: the count as a hint. A video consumer
    // reads it to decide whether to sleep; it decides again under the lock.
    int32_t CountHint() const { return m_count.load(std::memory_order_relaxed); }

  private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };

    bool EnsureSlots();

    // All guarded by the ring lock, which the caller holds.
    std::unique_ptr<uint8_t, FreeDeleter> m_slots;
    int32_t m_writeIndex = 0;
    int32_t m_readIndex = 0;
    // Written under the ring lock; atomic because consumers read it as a hint
    // without the lock.
    std::atomic<int32_t> m_count{0};
    int32_t m_lengths[kSlotCount] = {};
    std::chrono::steady_clock::time_point m_arrived[kSlotCount] = {};
    // The most bytes ever written into each slot, so Clear zeroes only those.
    int32_t m_used[kSlotCount] = {};
    uint32_t m_reserved = 0; // bit i: slot i taken and not yet released
};

} // namespace tavrel::video
