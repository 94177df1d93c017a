/*
 * Tracks a rectangle moved or resized by mouse. Press hit-tests the handles and the inside and
 * records the starting rect, Move rebuilds the rect from that start plus the total offset from the
 * press point, and Release keeps the result while Cancel restores the start. Handles 0 to 3 are
 * the corners clockwise from top-left, and 4 to 7 are the edge middles clockwise from the top.
 */
#include "platform/RectTracker.h"

#include <algorithm>
#include <utility>

namespace tavrel::platform {

TrackerRect TrackerRect::Normalised() const {
    TrackerRect r = *this;
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    return r;
}

// Example: rect 0,0 to 100,50 with size 8 puts handle 5 at x 92 to 100 and y 21 to 29; an unknown
// index gives an empty rect.
TrackerRect HandleRect(int32_t index, int32_t size, const TrackerRect& rect) {
    const int32_t s = size;
    const int32_t w = rect.right - rect.left;
    const int32_t h = rect.bottom - rect.top;
    int32_t x = 0;
    int32_t y = 0;
    switch (index) {
    case 0:
        x = rect.left, y = rect.top;
        break;
    case 1:
        x = rect.right - s, y = rect.top;
        break;
    case 2:
        x = rect.right - s, y = rect.bottom - s;
        break;
    case 3:
        x = rect.left, y = rect.bottom - s;
        break;
    case 4:
        x = rect.left + (w - s) / 2, y = rect.top;
        break;
    case 5:
        x = rect.right - s, y = rect.top + (h - s) / 2;
        break;
    case 6:
        x = rect.left + (w - s) / 2, y = rect.bottom - s;
        break;
    case 7:
        x = rect.left, y = rect.top + (h - s) / 2;
        break;
    default:
        return {};
    }
    return {x, y, x + s, y + s};
}

TrackerCursor CursorForHit(int32_t hit) {
    switch (hit) {
    case 0:
    case 2:
        return TrackerCursor::SizeFDiag;
    case 1:
    case 3:
        return TrackerCursor::SizeBDiag;
    case 4:
    case 6:
        return TrackerCursor::SizeVer;
    case 5:
    case 7:
        return TrackerCursor::SizeHor;
    case kHitInside:
        return TrackerCursor::SizeAll;
    default:
        return TrackerCursor::Default;
    }
}

// Handles are tried before the inside and in index order, so where handles overlap on a small
// rect, a corner wins.
int32_t RectTracker::HitTest(int32_t x, int32_t y) const {
    const TrackerRect r = rect.Normalised();
    for (int32_t i = 0; i < 8; ++i)
        if (HandleRect(i, handleSize, r).Contains(x, y))
            return i;
    return r.Contains(x, y) ? kHitInside : kHitNothing;
}

int32_t RectTracker::Press(int32_t x, int32_t y, Invert invert) {
    Cancel();
    const int32_t hit = HitTest(x, y);
    if (hit == kHitNothing)
        return hit;
    // The rect as given is kept for Cancel and for Release's comparison; the live rect is
    // normalised so that each edge moves the right way.
    m_before = rect;
    rect = rect.Normalised();
    m_hit = hit;
    m_invert = invert;
    m_pressX = x;
    m_pressY = y;
    return hit;
}

bool RectTracker::Move(int32_t x, int32_t y) {
    if (!Dragging())
        return false;
    // Rebuilt from the start on every call, so repeated or missed moves leave no drift: handle 2
    // pressed at 100,50 and moved to 110,45 shifts right by 10 and bottom by -5.
    const TrackerRect start = m_before.Normalised();
    const int32_t dx = x - m_pressX;
    const int32_t dy = y - m_pressY;
    TrackerRect r = start;
    // Which edges follow the mouse, for each hit code.
    const bool moveLeft = m_hit == 0 || m_hit == 3 || m_hit == 7 || m_hit == kHitInside;
    const bool moveRight = m_hit == 1 || m_hit == 2 || m_hit == 5 || m_hit == kHitInside;
    const bool moveTop = m_hit == 0 || m_hit == 1 || m_hit == 4 || m_hit == kHitInside;
    const bool moveBottom = m_hit == 2 || m_hit == 3 || m_hit == 6 || m_hit == kHitInside;
    if (moveLeft)
        r.left += dx;
    if (moveRight)
        r.right += dx;
    if (moveTop)
        r.top += dy;
    if (moveBottom)
        r.bottom += dy;
    // Moving the whole rect cannot invert it, so only a resize is clamped; a left edge dragged
    // past the right one stops there, at zero width.
    if (m_invert == Invert::Refused && m_hit != kHitInside) {
        // The moved edge stops at the one opposite it.
        if (moveLeft)
            r.left = std::min(r.left, r.right);
        if (moveRight)
            r.right = std::max(r.right, r.left);
        if (moveTop)
            r.top = std::min(r.top, r.bottom);
        if (moveBottom)
            r.bottom = std::max(r.bottom, r.top);
    }
    rect = r;
    return true;
}

bool RectTracker::Release(int32_t x, int32_t y) {
    if (!Dragging())
        return false;
    Move(x, y);
    m_hit = kHitNothing;
    // Compared with the unnormalised rect given to Press, so a press on an inverted rect that does
    // not move still reports a change.
    return rect != m_before;
}

void RectTracker::Cancel() {
    if (!Dragging())
        return;
    rect = m_before;
    m_hit = kHitNothing;
}

} // namespace tavrel::platform
