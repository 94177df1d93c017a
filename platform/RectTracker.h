#pragma once
// A rectangle that the user moves and resizes with the mouse: the hit test of
// its eight handles and inside, and the press/move/release drag. Qt-free; the
// window that owns a tracker feeds it its mouse events, so a drag never runs a
// nested event loop. Used by the region editor and the zoom selection.
#include <cstdint>

namespace tavrel::platform {

// Right and bottom are exclusive: (0, 0, 640, 480) is 640 pixels wide.
struct TrackerRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    // The same rectangle with left <= right and top <= bottom.
    TrackerRect Normalised() const;
    bool Contains(int32_t x, int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    bool operator==(const TrackerRect&) const = default;
};

// Hit codes: nothing, the handles 0 to 7 (top-left, top-right, bottom-right,
// bottom-left, top, right, bottom, left) and the inside.
inline constexpr int32_t kHitNothing = -1;
inline constexpr int32_t kHitInside = 8;
inline constexpr int32_t kHandleSize = 4;

// The square of handle `index` (0 to 7) of `rect`, `size` pixels on a side,
// inside the rectangle. An index outside 0 to 7 gives an empty rectangle at
// (0, 0). Halves truncate toward zero.
TrackerRect HandleRect(int32_t index, int32_t size, const TrackerRect& rect);

// The cursor a tracker shows over each hit code.
enum class TrackerCursor { Default, SizeFDiag, SizeBDiag, SizeVer, SizeHor, SizeAll };
TrackerCursor CursorForHit(int32_t hit);

// Whether a drag may turn the rectangle inside out (right left of left).
enum class Invert { Allowed, Refused };

class RectTracker {
  public:
    RectTracker() = default;
    explicit RectTracker(const TrackerRect& start) : rect(start) {}

    // The handle squares are tested on the normalised rectangle, corners
    // first, then sides, then the inside.
    int32_t HitTest(int32_t x, int32_t y) const;

    // Starts a drag when (x, y) hits the rectangle; returns the hit code
    // (kHitNothing: no drag). A resize starts from the normalised rectangle.
    int32_t Press(int32_t x, int32_t y, Invert invert);
    // Moves the grabbed handle (or the whole rectangle for the inside) by the
    // distance from the press. False when no drag runs.
    bool Move(int32_t x, int32_t y);
    // Ends the drag at (x, y). True when the rectangle differs from before the
    // press.
    bool Release(int32_t x, int32_t y);
    // Esc or a lost grab: ends the drag and restores the rectangle.
    void Cancel();

    bool Dragging() const { return m_hit != kHitNothing; }
    int32_t DragHit() const { return m_hit; }

    TrackerRect rect;
    int32_t handleSize = kHandleSize;

  private:
    int32_t m_hit = kHitNothing;
    Invert m_invert = Invert::Allowed;
    TrackerRect m_before;
    int32_t m_pressX = 0;
    int32_t m_pressY = 0;
};

} // namespace tavrel::platform
