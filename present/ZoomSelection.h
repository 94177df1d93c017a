#pragma once
// The digital zoom's selection, without any widget: the green rectangle over
// the 160 x 120 preview (x 180 to 340, y 20 to 140 of the zoom window) that
// the video window shows enlarged, and the zoom factor slider (100 to 400 %)
// tied to it. The zoom window feeds it the pointer and the controls and draws
// what it holds; the presenter takes Rect() whole.
//
// Invariants after every call: the selection lies inside the preview, is at
// least 40 x 30, the slider is 100 to 400 and the label shows the slider.
//
// GUI thread only.
#include "platform/RectTracker.h"
#include "present/PresenterTypes.h"

#include <cstdint>

namespace tavrel::present {

class ZoomSelection {
  public:
    static constexpr int32_t kPreviewLeft = 180;
    static constexpr int32_t kPreviewTop = 20;
    static constexpr int32_t kPreviewRight = 340;
    static constexpr int32_t kPreviewBottom = 140;
    static constexpr int32_t kMinWidth = 40;
    static constexpr int32_t kMinHeight = 30;
    static constexpr int32_t kHandleSize = platform::kHandleSize;

    // Hit codes of a press: nothing, the four corners (resize), the four edge
    // handles and the rest of the selection (move).
    static constexpr int32_t kHitNothing = platform::kHitNothing;
    static constexpr int32_t kHitTopLeft = 0;
    static constexpr int32_t kHitTopRight = 1;
    static constexpr int32_t kHitBottomRight = 2;
    static constexpr int32_t kHitBottomLeft = 3;
    static constexpr int32_t kHitInside = platform::kHitInside;

    // The slider moved to `position` (by the user; clamped to 100 to 400):
    // the selection keeps its top-left corner and takes the factor's size,
    // moving back only as far as the preview's right and bottom edges need.
    // Ignored while the zoom is not enabled (the slider is disabled then).
    void MoveSlider(int32_t position);
    // The "Enable" box. Unchecking restores the whole picture and 100 %.
    void SetEnabled(bool enabled);

    // The pointer, in the zoom window's client pixels. A press on the
    // selection starts a drag while the zoom is enabled; corners resize at
    // 4 : 3, the rest moves it.
    void Press(int32_t x, int32_t y);
    void Move(int32_t x, int32_t y);
    void Release();

    // What a press at (x, y) would hit, by the rectangle tracker's handles:
    // kHitNothing, 0 to 7 (handles), 8 (the selection and its 1-pixel frame).
    int32_t HitTest(int32_t x, int32_t y) const;
    // The square of handle `index` (0 to 7) of the selection.
    IntRect Handle(int32_t index) const;

    IntRect Rect() const { return m_rect; }
    ZoomRect ForPresenter() const { return {m_rect.bottom, m_rect.left, m_rect.right, m_rect.top}; }
    bool Enabled() const { return m_enabled; }
    bool Dragging() const { return m_captured; }
    int32_t Slider() const { return m_slider; }
    // The number label 242 shows.
    int32_t Label() const { return m_label; }
    int32_t Hit() const { return m_hit; }

  private:
    platform::TrackerRect Tracked() const;
    // The slider's own change: factor and size from its position.
    void SliderChanged();
    void DragCorner(int32_t x, int32_t y);
    void DragMove(int32_t x, int32_t y);
    bool Commit(const IntRect& candidate);

    IntRect m_rect{kPreviewLeft, kPreviewTop, kPreviewRight, kPreviewBottom};
    double m_percent = 100;
    double m_ratio = 1.0;
    int32_t m_slider = 100;
    int32_t m_label = 100;
    int32_t m_anchorX = 0;
    int32_t m_anchorY = 0;
    int32_t m_hit = -2;
    bool m_enabled = false;
    bool m_captured = false;
};

} // namespace tavrel::present
