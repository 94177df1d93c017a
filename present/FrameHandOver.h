#pragma once
// Hands presented frames from the decoding thread to the GUI thread. One short
// lock, held for pointer swaps only; the decoding thread never waits for a
// paint and the GUI thread holds no lock while it draws.
//
// Publish (decoding thread) makes the back buffer of a triple-buffered surface
// the newest frame. Acquire (GUI thread) takes the newest frame into the front
// buffer of its surface, or keeps the frame it painted last when nothing newer
// came (a repaint after the window was uncovered shows it again). A frame the
// GUI thread never took is replaced by the next one: the newest frame wins.
#include "present/FrameSurface.h"

#include <memory>
#include <mutex>

namespace tavrel::present {

class FrameHandOver {
  public:
    // Decoding thread. `surface` must be triple-buffered; its back buffer
    // holds the frame described by `info`. Afterwards Back() is another buffer.
    void Publish(const std::shared_ptr<FrameSurface>& surface, const FrameInfo& info);

    // GUI thread. Fills `frame` with the newest frame, false when there is
    // none. The pixels stay unchanged until this thread's next Acquire.
    bool Acquire(PaintFrame& frame);

    // GUI thread, while no decoding thread runs: forgets every frame.
    void Reset();

  private:
    std::mutex m_mutex;
    std::shared_ptr<FrameSurface> m_latest;   // guarded by m_mutex: surface of the newest frame
    std::shared_ptr<FrameSurface> m_painting; // GUI thread only: surface whose front it paints
};

} // namespace tavrel::present
