#pragma once
// A back end for tests: it draws as the painter does (pictures of any size,
// handed over to the window) and keeps a copy of every picture it presents,
// so a test sees what reached the screen without a display. Registered in
// place of a back end of the list, under that back end's painting mode.
#include "present/PainterBackend.h"
#include "present/PresenterTypes.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tavrel::present {

struct CapturedFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    PixelFormat format = PixelFormat::None;
    uint64_t sequence = 0;       // the presenter's sequence number of this frame
    std::vector<uint8_t> pixels; // rows of width * bytesPerPixel bytes, no padding
};

class CaptureBackend final : public PresenterBackend {
  public:
    // Takes the place of the back end of `paintingMode`; automatic mode may
    // choose it. At most `keep` frames are kept, the newest (every frame is
    // counted).
    explicit CaptureBackend(int32_t paintingMode = kPaintingPainter,
                            std::size_t keep = static_cast<std::size_t>(-1))
        : m_mode(paintingMode), m_keep(keep) {}

    std::string_view Name() const override { return "capture"; }
    int32_t PaintingMode() const override { return m_mode; }
    bool AutoSelectable() const override { return true; }
    BackendInit Init(VideoPresenter& presenter) override { return m_painter.Init(presenter); }
    void Release() override { m_painter.Release(); }
    SurfaceLock LockSurface(VideoPresenter& presenter, int32_t width, int32_t height) override {
        return m_painter.LockSurface(presenter, width, height);
    }
    void PresentSurface(VideoPresenter& presenter, int32_t width, int32_t height) override;

    // Any thread: the frames kept so far, oldest first, and how many were
    // presented in all.
    std::vector<CapturedFrame> Frames() const;
    std::size_t Count() const;

  private:
    const int32_t m_mode;
    const std::size_t m_keep;
    PainterBackend m_painter; // decoding thread, or GUI thread while none runs
    mutable std::mutex m_mutex;
    std::vector<CapturedFrame> m_frames; // guarded by m_mutex
    std::size_t m_count = 0;             // guarded by m_mutex
};

} // namespace tavrel::present
