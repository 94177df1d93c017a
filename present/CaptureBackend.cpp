/*
 * Wraps the painter back end to record what it presents: each frame is copied packed before the
 * painter presents it, then stored under the mutex that Frames and Count read from any thread.
 */
#include "present/CaptureBackend.h"

#include "present/VideoPresenter.h"

#include <cstring>

namespace tavrel::present {

void CaptureBackend::PresentSurface(VideoPresenter& presenter, int32_t width, int32_t height) {
    const std::shared_ptr<FrameSurface>& surface = m_painter.Current();
    // Pictures of other sizes are neither copied nor presented.
    if (!surface || surface->Width() != width || surface->Height() != height)
        return;
    // Copied before the present: it swaps the written buffer out of reach.
    CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.bytesPerPixel = surface->BytesPerPixel();
    frame.format = surface->Format();
    // Rows are packed without the pitch padding: 3 pixels at 3 bytes make 9-byte rows, though the
    // surface's pitch is 12.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * surface->BytesPerPixel();
    frame.pixels.resize(rowBytes * static_cast<std::size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(frame.pixels.data() + rowBytes * static_cast<std::size_t>(y),
                    surface->Back() + static_cast<std::ptrdiff_t>(y) * surface->Pitch(), rowBytes);
    const uint64_t before = presenter.PresentedSequence();
    m_painter.PresentSurface(presenter, width, height);
    // A sequence of 0 marks a frame whose present did not advance the presenter's sequence.
    frame.sequence = presenter.PresentedSequence() != before ? presenter.PresentedSequence() : 0;

    std::lock_guard lock(m_mutex);
    ++m_count;
    // With keep 0, frames are counted but none is stored; when the store is full, the oldest frame
    // is dropped.
    if (m_keep == 0)
        return;
    if (m_frames.size() >= m_keep)
        m_frames.erase(m_frames.begin());
    m_frames.push_back(std::move(frame));
}

std::vector<CapturedFrame> CaptureBackend::Frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::size_t CaptureBackend::Count() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

} // namespace tavrel::present
