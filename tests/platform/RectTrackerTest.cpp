/*
 * Checks the tracker used to drag a rectangle by eight handles: where the handle squares lie,
 * which hit code a point gets, the cursor for each hit code, and how a press, move and release
 * change the rectangle. Hit codes 0 to 3 are corners, 4 to 7 are side middles, 8 is inside and -1
 * is outside. A drag begins only when Press hits something, and Release or Cancel ends it.
 */
#include "platform/RectTracker.h"

#include <gtest/gtest.h>

namespace tavrel::platform {
namespace {

// (50, 50, 120, 120): handles at the corners (50|116, 50|116) and the middles
// (83, 50|116) and (50|116, 83), each 4 pixels on a side.
const TrackerRect kRect{50, 50, 120, 120};

// Side handles are centred on the middle of an edge: (50 + 120) / 2 = 85, less half of 4, gives
// 83..87. Corner squares at the far edge start at 120 - 4 = 116. An index past 7 gives an empty
// rectangle.
TEST(RectTracker, HandleSquaresLieInsideTheRectangle) {
    const TrackerRect expected[8] = {{50, 50, 54, 54},   {116, 50, 120, 54}, {116, 116, 120, 120},
                                     {50, 116, 54, 120}, {83, 50, 87, 54},   {116, 83, 120, 87},
                                     {83, 116, 87, 120}, {50, 83, 54, 87}};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(HandleRect(i, kHandleSize, kRect), expected[i]) << "handle " << i;
    EXPECT_EQ(HandleRect(8, kHandleSize, kRect), TrackerRect{});
    // Odd sides: the halves truncate toward zero.
    EXPECT_EQ(HandleRect(4, 4, TrackerRect{0, 0, 9, 9}), (TrackerRect{2, 0, 6, 4}));
}

// Handle squares include their left and top edges but not their right and bottom ones. So (53, 53)
// hits corner 0, (54, 54) is inside, and x = 120 is already outside. The point (82, 50) lies on
// the top edge left of the top handle, which starts at 83, so it counts as inside.
TEST(RectTracker, HitCodesCornersThenSidesThenInside) {
    struct Case {
        int32_t x, y, hit;
    };
    const Case cases[] = {
        {50, 50, 0},   {53, 53, 0},   {54, 54, 8},  {119, 50, 1}, {119, 119, 2}, {50, 119, 3},
        {85, 50, 4},   {119, 85, 5},  {85, 119, 6}, {50, 85, 7},  {85, 85, 8},   {49, 85, -1},
        {120, 85, -1}, {85, 120, -1}, {85, 49, -1}, {82, 50, 8},
    };
    const RectTracker tracker(kRect);
    for (const Case& c : cases)
        EXPECT_EQ(tracker.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
    // Corners win where a tiny rectangle's handles overlap the side handles.
    EXPECT_EQ(RectTracker(TrackerRect{0, 0, 6, 6}).HitTest(2, 2), 0);
    // An inside-out rectangle is tested as its normalised form.
    EXPECT_EQ(RectTracker(TrackerRect{120, 120, 50, 50}).HitTest(50, 50), 0);
}

TEST(RectTracker, CursorsFollowTheHitCode) {
    const TrackerCursor expected[] = {TrackerCursor::Default,   TrackerCursor::SizeFDiag,
                                      TrackerCursor::SizeBDiag, TrackerCursor::SizeFDiag,
                                      TrackerCursor::SizeBDiag, TrackerCursor::SizeVer,
                                      TrackerCursor::SizeHor,   TrackerCursor::SizeVer,
                                      TrackerCursor::SizeHor,   TrackerCursor::SizeAll};
    // The table is indexed by hit + 1, so -1 maps to the first entry. Opposite corners share a
    // diagonal cursor, and opposite sides share one too.
    for (int32_t hit = -1; hit <= 8; ++hit)
        EXPECT_EQ(CursorForHit(hit), expected[hit + 1]) << hit;
}

TEST(RectTracker, DragsMoveAndResize) {
    struct Case {
        const char* name;
        int32_t pressX, pressY, toX, toY;
        Invert invert;
        TrackerRect after;
    };
    const Case cases[] = {
        {"inside moves", 85, 85, 95, 75, Invert::Allowed, {60, 40, 130, 110}},
        {"top-left", 51, 51, 41, 61, Invert::Allowed, {40, 60, 120, 120}},
        {"top-right", 118, 51, 128, 41, Invert::Allowed, {50, 40, 130, 120}},
        {"bottom-right", 118, 118, 100, 130, Invert::Allowed, {50, 50, 102, 132}},
        {"bottom-left", 51, 118, 60, 100, Invert::Allowed, {59, 50, 120, 102}},
        {"top", 85, 51, 10, 30, Invert::Allowed, {50, 29, 120, 120}},
        {"right", 118, 85, 200, 0, Invert::Allowed, {50, 50, 202, 120}},
        {"bottom", 85, 118, 0, 200, Invert::Allowed, {50, 50, 120, 202}},
        {"left", 51, 85, 41, 500, Invert::Allowed, {40, 50, 120, 120}},
        {"right past left inverts", 118, 85, 18, 85, Invert::Allowed, {50, 50, 20, 120}},
        {"right past left stops", 118, 85, 18, 85, Invert::Refused, {50, 50, 50, 120}},
        {"top past bottom stops", 85, 51, 85, 200, Invert::Refused, {50, 120, 120, 120}},
    };
    for (const Case& c : cases) {
        RectTracker tracker(kRect);
        ASSERT_GE(tracker.Press(c.pressX, c.pressY, c.invert), 0) << c.name;
        EXPECT_TRUE(tracker.Dragging());
        // The move lands 3 pixels away from the release point, so the expected rectangles show
        // that the release position decides the result. For "top", the press at y 51 and the
        // release at y 30 move the top edge by -21, to 29, and x is ignored. With Invert::Refused
        // a dragged edge stops at the opposite edge, so right dragged from 118 to 18 ends at 50.
        EXPECT_TRUE(tracker.Move(c.toX - 3, c.toY + 3)) << c.name;
        EXPECT_TRUE(tracker.Release(c.toX, c.toY)) << c.name;
        EXPECT_FALSE(tracker.Dragging());
        EXPECT_EQ(tracker.rect, c.after) << c.name;
    }
}

TEST(RectTracker, MissCancelAndStillClick) {
    RectTracker tracker(kRect);
    EXPECT_EQ(tracker.Press(10, 10, Invert::Allowed), kHitNothing);
    EXPECT_FALSE(tracker.Dragging());
    EXPECT_FALSE(tracker.Move(20, 20));
    EXPECT_FALSE(tracker.Release(20, 20));

    // Esc or a lost grab puts the rectangle back where the press found it.
    ASSERT_EQ(tracker.Press(85, 85, Invert::Allowed), kHitInside);
    tracker.Move(300, 300);
    EXPECT_NE(tracker.rect, kRect);
    tracker.Cancel();
    EXPECT_FALSE(tracker.Dragging());
    EXPECT_EQ(tracker.rect, kRect);
    EXPECT_FALSE(tracker.Release(300, 300)); // the release after a cancel does nothing

    // A press and release without moving leaves it unchanged.
    ASSERT_EQ(tracker.Press(85, 85, Invert::Allowed), kHitInside);
    // Release returns whether the rectangle changed, which is false when the press and release
    // share a point.
    EXPECT_FALSE(tracker.Release(85, 85));
    EXPECT_EQ(tracker.rect, kRect);
}

} // namespace
} // namespace tavrel::platform
