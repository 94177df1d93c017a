#pragma once
// What the presenter needs of the window it draws into. The video window
// implements it; tests implement it without any window.
#include "present/PresenterTypes.h"

namespace tavrel::present {

class PresenterTarget {
  public:
    virtual ~PresenterTarget() = default;

    // Called on the decoding thread after each presented frame. The window
    // posts a repaint to the GUI thread and returns at once; the paint then
    // calls VideoPresenter::AcquireFrameForPaint.
    virtual void RequestPaint() = 0;

    // The window's client rectangle in screen coordinates. Called on the
    // decoding thread: the GUI thread publishes the geometry (under a lock or
    // in atomics) whenever the window moves or is resized.
    virtual IntRect ClientRectOnScreen() const = 0;

    // The part of the screen the window can draw into, in screen
    // coordinates: the rectangles are clipped to it. Empty (the default)
    // clips to the display's size from the desktop's origin.
    virtual IntRect VisibleRectOnScreen() const { return {}; }
};

} // namespace tavrel::present
