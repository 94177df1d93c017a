// The zoom selection under the user's hand: the slider, corner drags at 4 : 3,
// moves, the 40 x 30 floor, and the Enable box. Each case starts from the
// whole preview with the zoom enabled unless it says otherwise.
#include "present/ZoomSelection.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace tavrel::present {
// Defined with the rectangle tests.
std::ostream& operator<<(std::ostream& out, const IntRect& r);
} // namespace tavrel::present

using tavrel::present::IntRect;
using tavrel::present::ZoomSelection;

namespace {

// One scenario: the steps run on a fresh, enabled selection, then rect and slider are what it must
// show, with the label showing the same number as the slider.
struct Case {
    const char* name;
    std::function<void(ZoomSelection&)> steps;
    IntRect rect;
    int32_t slider;
};

void Drag(ZoomSelection& z, int x0, int y0, int x1, int y1) {
    z.Press(x0, y0);
    z.Move(x1, y1);
    z.Release();
}

} // namespace

TEST(ZoomSelection, Table) {
    // The whole preview is 160 x 120, the 4 : 3 of slider 100; every expected slider equals 16000
    // / width, truncated, so 80 wide is 200, 120 wide is 133, 150 wide is 106 and 40 wide is 400.
    const IntRect full{180, 20, 340, 140};
    // Corner traces: the bottom-right handle dragged to (300, 60) asks for 120 x 40; 4 : 3 by the
    // width is 120 x 90, by the height 53 x 40, and the case expects the larger, 120 x 90. The
    // top-left handle dragged to (190, 80) asks for 150 x 60 and gets 150 x 113, ending at (340,
    // 140).
    const Case cases[] = {
        {"slider to 200 at the top-left",
         [](ZoomSelection& z) { z.MoveSlider(200); },
         {180, 20, 260, 80},
         200},
        {"slider back from 200 to 150 at the right edge",
         [](ZoomSelection& z) {
             z.MoveSlider(200);
             Drag(z, 200, 40, 280, 40); // move right by 80: left 260
             // The selection (260, 20, 340, 80) shrinks to 106 x 80 and ends on the preview's
             // right edge, 340 - 106 = 234.
             z.MoveSlider(150);
         },
         {234, 20, 340, 100},
         150},
        {"slider clamps to 400",
         [](ZoomSelection& z) { z.MoveSlider(1000); },
         {180, 20, 220, 50},
         400},
        {"bottom-right corner: width decides",
         [](ZoomSelection& z) { Drag(z, 339, 139, 300, 60); },
         {180, 20, 300, 110},
         133},
        {"bottom-right corner to (260, 80)",
         [](ZoomSelection& z) { Drag(z, 339, 139, 260, 80); },
         {180, 20, 260, 80},
         200},
        {"top-left corner: height decides",
         [](ZoomSelection& z) { Drag(z, 181, 21, 260, 80); },
         {260, 80, 340, 140},
         200},
        {"top-left corner: width decides, the slider truncates",
         [](ZoomSelection& z) { Drag(z, 181, 21, 190, 80); },
         {190, 27, 340, 140},
         106},
        {"corner past the floor stops at 40 x 30",
         [](ZoomSelection& z) { Drag(z, 339, 139, 185, 22); },
         {180, 20, 220, 50},
         400},
        {"corner past the opposite corner stops at 40 x 30",
         [](ZoomSelection& z) { Drag(z, 181, 21, 345, 150); },
         {300, 110, 340, 140},
         400},
        {"corner beyond the preview keeps 4 : 3 inside it",
         [](ZoomSelection& z) {
             z.MoveSlider(200);
             // From 80 x 60 the handle asks for 220 x 80; 4 : 3 by the width would outgrow the 160
             // x 120 preview, so the selection stops at the whole preview.
             Drag(z, 259, 79, 400, 100);
         },
         full, 100},
        {"move past the left edge keeps the size",
         [](ZoomSelection& z) {
             z.MoveSlider(200);
             Drag(z, 200, 40, 280, 40);
             // From 260..340, a move of -200 would put the left edge at 60; it stops at 180 and
             // the size stays the same.
             Drag(z, 300, 60, 100, 60);
         },
         {180, 20, 260, 80},
         200},
        {"move past the bottom right",
         [](ZoomSelection& z) {
             z.MoveSlider(200);
             // A move of (200, 360) stops at 340 - 80 = 260 and 140 - 60 = 80.
             Drag(z, 200, 40, 400, 400);
         },
         {260, 80, 340, 140},
         200},
        {"move inside the selection that would leave the preview is refused",
         [](ZoomSelection& z) {
             z.MoveSlider(200);
             Drag(z, 200, 40, 400, 400); // to the bottom right: (260, 80, 340, 140)
             Drag(z, 270, 90, 330, 130); // right by 60: right 400
         },
         {260, 80, 340, 140},
         200},
        {"press beside the selection centres it on the pointer",
         [](ZoomSelection& z) {
             z.MoveSlider(400);
             z.Press(200, 40);
             // From 40 x 30 at the top-left, the selection ends against the bottom-right corner at
             // (300, 110).
             z.Move(330, 130);
             z.Release();
         },
         {300, 110, 340, 140},
         400},
        {"unchecking Enable restores the whole picture",
         [](ZoomSelection& z) {
             z.MoveSlider(300);
             z.SetEnabled(false);
         },
         full, 100},
        {"disabled: a press never drags",
         [](ZoomSelection& z) {
             z.SetEnabled(false);
             Drag(z, 339, 139, 260, 80);
         },
         full, 100},
        {"disabled: the slider does nothing",
         [](ZoomSelection& z) {
             z.SetEnabled(false);
             z.MoveSlider(200);
         },
         full, 100},
        {"a press outside the selection does nothing",
         [](ZoomSelection& z) {
             z.MoveSlider(400);
             // The 40 x 30 selection spans 180..220 by 20..50, so (100, 100) hits nothing.
             Drag(z, 100, 100, 300, 100);
         },
         {180, 20, 220, 50},
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoomSelection z;
        z.SetEnabled(true);
        c.steps(z);
        EXPECT_EQ(z.Rect(), c.rect);
        EXPECT_EQ(z.Slider(), c.slider);
        EXPECT_EQ(z.Label(), c.slider);
        // Every case, even one that pressed while disabled or outside, must end with no drag in
        // progress.
        EXPECT_FALSE(z.Dragging());
    }
}

TEST(ZoomSelection, HitCodesOfTheHandles) {
    ZoomSelection z;
    // Corners clockwise from the top left, then top, right, bottom, left
    // edge handles, then the rest of the selection and its 1-pixel frame.
    const struct {
        int x, y, hit;
    } cases[] = {
        {180, 20, 0},  {339, 20, 1},  {339, 139, 2}, {180, 139, 3},  {260, 21, 4},
        {338, 80, 5},  {258, 137, 6}, {181, 80, 7},  {250, 70, 8},   {179, 70, 8},
        {340, 140, 8}, {178, 70, -1}, {341, 70, -1}, {250, 142, -1},
    };
    // The frame reaches one pixel past the 180..340 by 20..140 rectangle on the left and at (340,
    // 140), so 179 gives 8 and 178 gives -1; the corner handles sit at 339 and 139.
    for (const auto& c : cases)
        EXPECT_EQ(z.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}
