/*
 * Applies the zoom controls and the pointer to the selection rectangle. Press records what was hit
 * and where, Move sends corner drags to DragCorner and other hits to DragMove while the drag is
 * captured, and Release ends the capture. Drags build a candidate rectangle and hand it to Commit,
 * which keeps the old rectangle when the candidate leaves the preview or is under 40 x 30. m_ratio
 * links the slider and the size: SliderChanged sets it from the slider, a corner drag sets it from
 * the new width, and DragMove takes its width 160 * m_ratio and height 120 * m_ratio from it.
 */
#include "present/ZoomSelection.h"

#include "platform/RectTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrel::present {
namespace {

// Real arithmetic truncated toward zero, saturated to 32 bits.
int32_t Trunc(double value) {
    // NaN gives 0. Clamping before the cast keeps infinities and huge values from reaching a
    // conversion that int32_t can't represent.
    if (std::isnan(value))
        return 0;
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(value), kMin, kMax));
}

bool Contains(const IntRect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

using S = ZoomSelection;

} // namespace

void ZoomSelection::MoveSlider(int32_t position) {
    if (!m_enabled)
        return;
    // Example: 250 gives a ratio of 0.4 and a 64 x 48 selection.
    m_slider = std::clamp(position, 100, 400);
    SliderChanged();
}

// Example: slider 200 gives ratio 0.5 and a size of 80 x 60. With left at 300, 300 + 80 passes
// 340, so left becomes 260 and right 340. At 400 the size is 40 x 30, the minimum.
void ZoomSelection::SliderChanged() {
    m_percent = m_slider;
    m_ratio = 100.0 / m_percent;
    // Truncation can make the size differ slightly from the exact factor. For 133 %, 160 * 100 /
    // 133 is 120.3, which gives 120.
    const int32_t w = Trunc(160 * m_ratio);
    const int32_t h = Trunc(120 * m_ratio);
    if (m_rect.left + w <= kPreviewRight) {
        m_rect.right = m_rect.left + w;
    } else {
        m_rect.left = kPreviewRight - w;
        m_rect.right = kPreviewRight;
    }
    if (m_rect.top + h <= kPreviewBottom) {
        m_rect.bottom = m_rect.top + h;
    } else {
        m_rect.top = kPreviewBottom - h;
        m_rect.bottom = kPreviewBottom;
    }
    m_label = m_slider;
}

// Enabling changes nothing else. Disabling resets the whole preview at 100 % and drops any drag
// that is under way.
void ZoomSelection::SetEnabled(bool enabled) {
    if (enabled) {
        m_enabled = true;
        return;
    }
    // With the rectangle reset to the preview's left and top first, SliderChanged's 160 x 120 fits
    // exactly: 180 + 160 = 340.
    m_ratio = 1.0;
    m_rect = {kPreviewLeft, kPreviewTop, kPreviewRight, kPreviewBottom};
    m_slider = 100;
    SliderChanged();
    m_enabled = false;
    m_captured = false;
}

platform::TrackerRect ZoomSelection::Tracked() const {
    return {m_rect.left, m_rect.top, m_rect.right, m_rect.bottom};
}

IntRect ZoomSelection::Handle(int32_t index) const {
    const platform::TrackerRect h = platform::HandleRect(index, kHandleSize, Tracked());
    return {h.left, h.top, h.right, h.bottom};
}

int32_t ZoomSelection::HitTest(int32_t x, int32_t y) const {
    const platform::RectTracker tracker(Tracked());
    if (const int32_t hit = tracker.HitTest(x, y); hit != platform::kHitNothing)
        return hit;
    // The selection's one-pixel frame around it counts as the selection.
    const IntRect framed{m_rect.left - 1, m_rect.top - 1, m_rect.right + 1, m_rect.bottom + 1};
    return Contains(framed, x, y) ? kHitInside : kHitNothing;
}

void ZoomSelection::Press(int32_t x, int32_t y) {
    // The hit is stored even when nothing was hit or the zoom is disabled. Only the capture
    // depends on both.
    m_hit = HitTest(x, y);
    if (m_hit != kHitNothing && m_enabled) {
        m_anchorX = x;
        m_anchorY = y;
        m_captured = true;
    }
}

void ZoomSelection::Release() {
    m_captured = false;
}

void ZoomSelection::Move(int32_t x, int32_t y) {
    if (!m_captured || m_hit == kHitNothing)
        return;
    // Hits 0 to 3 are corners. Edge handles and the inside both move the selection.
    if (m_hit >= kHitTopLeft && m_hit <= kHitBottomLeft)
        DragCorner(x, y);
    else
        DragMove(x, y);
}

// A rejected candidate leaves m_rect unchanged. The callers ignore the result, so the selection
// simply stays where it was.
bool ZoomSelection::Commit(const IntRect& c) {
    if (c.left < kPreviewLeft || c.top < kPreviewTop || c.right > kPreviewRight ||
        c.bottom > kPreviewBottom || c.Width() < kMinWidth || c.Height() < kMinHeight)
        return false;
    m_rect = c;
    return true;
}

// The corner opposite the dragged one stays; the pointer's larger share of
// 4 : 3 decides the size, which is then kept inside the preview and at least
// 40 x 30. The slider follows the width.
void ZoomSelection::DragCorner(int32_t x, int32_t y) {
    const double L = m_rect.left, T = m_rect.top, R = m_rect.right, B = m_rect.bottom;
    IntRect c = m_rect;
    switch (m_hit) {
    case kHitTopLeft: {
        // Example with the rectangle (180, 20, 340, 140) and the pointer at (220, 60): dx is 120
        // and dy is 80. 120 / 4 = 30 beats 80 / 3 = 26.7, so the width wins: left 220, top 140 -
        // 90 = 50, which is 120 x 90.
        const double dx = R - x, dy = B - y;
        if (dx / 4 > dy / 3)
            c.left = x, c.top = Trunc(B - 3 * dx / 4);
        else
            c.top = y, c.left = Trunc(R - 4 * dy / 3);
        if (c.left < kPreviewLeft)
            c.left = kPreviewLeft, c.top = Trunc(B - 3 * (R - kPreviewLeft) / 4);
        if (c.top < kPreviewTop)
            c.top = kPreviewTop, c.left = Trunc(R - 4 * (B - kPreviewTop) / 3);
        // Too small, or inverted by dragging past the opposite corner, snaps to 40 x 30 against
        // the fixed corner.
        if (c.Width() < kMinWidth || c.Height() < kMinHeight)
            c.left = Trunc(R - kMinWidth), c.top = Trunc(B - kMinHeight);
        break;
    }
    case kHitTopRight: {
        const double dx = x - L, dy = B - y;
        if (dx / 4 > dy / 3)
            c.right = x, c.top = Trunc(B - 3 * dx / 4);
        else
            c.top = y, c.right = Trunc(L + 4 * dy / 3);
        if (c.right > kPreviewRight)
            c.right = kPreviewRight, c.top = Trunc(B - 3 * (kPreviewRight - L) / 4);
        if (c.top < kPreviewTop)
            c.top = kPreviewTop, c.right = Trunc(L + 4 * (B - kPreviewTop) / 3);
        if (c.Width() < kMinWidth || c.Height() < kMinHeight)
            c.right = Trunc(L + kMinWidth), c.top = Trunc(B - kMinHeight);
        break;
    }
    case kHitBottomRight: {
        const double dx = x - L, dy = y - T;
        if (dx / 4 > dy / 3)
            c.right = x, c.bottom = Trunc(T + 3 * dx / 4);
        else
            c.bottom = y, c.right = Trunc(L + 4 * dy / 3);
        if (c.right > kPreviewRight)
            c.right = kPreviewRight, c.bottom = Trunc(T + 3 * (kPreviewRight - L) / 4);
        if (c.bottom > kPreviewBottom)
            c.bottom = kPreviewBottom, c.right = Trunc(L + 4 * (kPreviewBottom - T) / 3);
        if (c.Width() < kMinWidth || c.Height() < kMinHeight)
            c.right = Trunc(L + kMinWidth), c.bottom = Trunc(T + kMinHeight);
        break;
    }
    case kHitBottomLeft: {
        const double dx = R - x, dy = y - T;
        if (dx / 4 > dy / 3)
            c.left = x, c.bottom = Trunc(T + 3 * dx / 4);
        else
            c.bottom = y, c.left = Trunc(R - 4 * dy / 3);
        if (c.left < kPreviewLeft)
            c.left = kPreviewLeft, c.bottom = Trunc(T + 3 * (R - kPreviewLeft) / 4);
        if (c.bottom > kPreviewBottom)
            c.bottom = kPreviewBottom, c.left = Trunc(R - 4 * (kPreviewBottom - T) / 3);
        if (c.Width() < kMinWidth || c.Height() < kMinHeight)
            c.left = Trunc(R - kMinWidth), c.bottom = Trunc(T + kMinHeight);
        break;
    }
    default:
        return;
    }
    const bool sized = c.Width() >= kMinWidth && c.Height() >= kMinHeight;
    if (sized) {
        // 100 * 160 / width. A width of 120 gives 133.3 %, ratio 0.75 and slider 133.
        m_percent = 16000.0 / c.Width();
        m_ratio = c.Width() / 160.0;
        // The slider and label are set before Commit, whatever Commit then decides.
        m_slider = std::clamp(Trunc(m_percent), 100, 400);
        m_label = m_slider;
    }
    Commit(c);
    // Setting the slider runs its own change, as a user's move does: the
    // size follows the whole-numbered factor.
    if (sized)
        SliderChanged();
}

void ZoomSelection::DragMove(int32_t x, int32_t y) {
    const int32_t w = Trunc(160 * m_ratio);
    const int32_t h = Trunc(120 * m_ratio);
    IntRect c = m_rect;
    // A pointer left of or above the preview pins the selection to that edge at its ratio size. A
    // pointer right of or below the preview pins it to the right or bottom edge.
    const bool before = x < kPreviewLeft || y < kPreviewTop;
    const bool after = x > kPreviewRight || y > kPreviewBottom;
    if (before) {
        if (x < kPreviewLeft)
            c.left = kPreviewLeft;
        if (y < kPreviewTop)
            c.top = kPreviewTop;
        c.right = c.left + w;
        c.bottom = c.top + h;
    }
    if (after) {
        if (x > kPreviewRight)
            c.right = kPreviewRight;
        if (y > kPreviewBottom)
            c.bottom = kPreviewBottom;
        c.left = c.right - w;
        c.top = c.bottom - h;
    }
    if (!before && !after) {
        // On the selection (edges inclusive), it moves by the pointer's travel since the last
        // call. Example: anchor (200, 40) and pointer (205, 43) shift it by (5, 3). A shift that
        // would leave the preview is refused by Commit.
        if (x >= m_rect.left && x <= m_rect.right && y >= m_rect.top && y <= m_rect.bottom) {
            c.left = m_rect.left + (x - m_anchorX);
            c.top = m_rect.top + (y - m_anchorY);
            c.right = c.left + w;
            c.bottom = c.top + h;
        } else {
            // Centred on the pointer with its current size, then pushed back
            // inside the preview.
            const double halfW = (m_rect.right - m_rect.left) / 2.0;
            const double halfH = (m_rect.bottom - m_rect.top) / 2.0;
            c = {Trunc(x - halfW), Trunc(y - halfH), Trunc(x + halfW), Trunc(y + halfH)};
            if (c.left < kPreviewLeft)
                c.right += kPreviewLeft - c.left, c.left = kPreviewLeft;
            if (c.top < kPreviewTop)
                c.bottom += kPreviewTop - c.top, c.top = kPreviewTop;
            if (c.right > kPreviewRight)
                c.left -= c.right - kPreviewRight, c.right = kPreviewRight;
            if (c.bottom > kPreviewBottom)
                c.top -= c.bottom - kPreviewBottom, c.bottom = kPreviewBottom;
        }
    }
    // The anchor moves on every call, even when Commit refuses, so each move is measured from the
    // previous pointer position.
    m_anchorX = x;
    m_anchorY = y;
    Commit(c);
}

} // namespace tavrel::present
