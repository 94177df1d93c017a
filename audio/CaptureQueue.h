#pragma once
// The blocks the microphone recorded, waiting for the talk thread: at most 8,
// as many as the device buffers of the wave input the talk thread was written
// against. When the talk thread falls behind (held in a message box, say), the
// oldest blocks are dropped, so that it never sends stale sound in a burst
// afterwards and what it sends next is the newest.
//
// Threads: the device's thread pushes; the talk thread takes; any thread may
// stop it.
#include "audio/AudioFormats.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tavrel::audio {

struct CapturedBlock {
    std::array<uint8_t, kCaptureBlockBytes> bytes{};
    std::size_t length = 0;        // bytes recorded, at most 640
    std::size_t droppedBefore = 0; // blocks dropped since the last one taken
};

class CaptureQueue {
  public:
    static constexpr std::size_t kBlocks = 8;

    // Adds one block (bytes beyond 640 are not kept; the length says what was
    // recorded); drops the oldest when 8 wait already.
    void Push(const uint8_t* bytes, std::size_t length);

    enum class Take { Block, TimedOut, Stopped };
    // Waits up to `timeoutMs` for the oldest block and moves it into `block`.
    // Stopped once Stop was called, even with blocks waiting.
    Take TakeBlock(CapturedBlock& block, int timeoutMs);

    // Wakes the taker for good.
    void Stop();

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    std::array<CapturedBlock, kBlocks> m_blocks;
    std::size_t m_head = 0; // the oldest
    std::size_t m_count = 0;
    std::size_t m_dropped = 0;
    bool m_stopped = false;
};

} // namespace tavrel::audio
