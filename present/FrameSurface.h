#pragma once
// One picture surface in system memory: a fixed size and the display's pixel
// format, with rows `Pitch()` bytes apart.
//
// A triple-buffered surface hands frames from the decoding thread to the GUI
// thread without tearing and without either waiting for the other: the
// decoding thread writes the back buffer; FrameHandOver swaps back and ready
// when the frame is presented, and ready and front when the GUI thread takes
// it to paint. The front buffer is the GUI thread's alone until its next take.
// A single-buffered surface (the 160 x 120 snapshot) has only the back buffer.
#include "present/PresenterTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tavrel::present {

enum class Buffering { Single, Triple };

// What travels with a presented frame, beside its pixels.
struct FrameInfo {
    int32_t width = 0;
    int32_t height = 0;
    IntRect srcRect;
    IntRect dstRect;
    IntRect windowRect;
    bool smooth = false;
    uint64_t sequence = 0;
};

class FrameSurface {
  public:
    static constexpr int32_t kMaxSide = 16384;

    // A zero-filled surface, or null when the size is outside 1..kMaxSide,
    // bytesPerPixel outside 1..4, or memory is short.
    static std::shared_ptr<FrameSurface> Create(int32_t width, int32_t height, PixelFormat format,
                                                int32_t bytesPerPixel, Buffering buffering);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Pitch() const { return m_pitch; }
    int32_t BytesPerPixel() const { return m_bytesPerPixel; }
    PixelFormat Format() const { return m_format; }

    // Decoding thread: the buffer it writes now. Another buffer after each
    // hand-over of a triple-buffered surface.
    uint8_t* Back() { return m_buffers[m_back]; }
    const uint8_t* Back() const { return m_buffers[m_back]; }

  private:
    friend class FrameHandOver;
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };

    FrameSurface() = default;

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pitch = 0;
    int32_t m_bytesPerPixel = 0;
    PixelFormat m_format = PixelFormat::None;
    std::unique_ptr<uint8_t, FreeDeleter> m_memory;
    uint8_t* m_buffers[3] = {};
    FrameInfo m_info[3]; // the frame each buffer holds; set at hand-over

    // Buffer roles. m_back is written only by the decoding thread (under the
    // hand-over lock) and read by it without the lock; m_ready, m_front and
    // m_fresh are guarded by the FrameHandOver lock.
    int m_back = 0;
    int m_ready = 1;
    int m_front = 2;
    bool m_fresh = false; // ready holds a frame the GUI thread has not taken
};

} // namespace tavrel::present
