/*
 * Exercises the region model without a window: which enabled region a click chooses and drags, the
 * cursor under the pointer, how rectangles are normalised and labels placed, and the change and
 * load bookkeeping behind Save. Tests set the public enabled and trackers arrays directly, then
 * call the handlers in press, move, release or cancel order.
 */
#include "regions/RegionModel.h"

#include <gtest/gtest.h>

namespace tavrel::regions {
namespace {

using platform::TrackerCursor;
using platform::TrackerRect;

struct Region {
    bool enabled;
    TrackerRect rect;
};

// Copies the flags and rectangles into a new model; everything else keeps its defaults.
RegionModel ModelWith(const Region (&regions)[kRegionCount]) {
    RegionModel model;
    for (int i = 0; i < kRegionCount; ++i) {
        model.enabled[i] = regions[i].enabled;
        model.trackers[i].rect = regions[i].rect;
    }
    return model;
}

// 20 x 20 at (500, 400), beyond every click point used here.
const TrackerRect kOff{500, 400, 520, 420}; // out of the way of every click below

TEST(RegionClick, ChoosesTheRegionToDrag) {
    struct Case {
        const char* name;
        Region regions[kRegionCount];
        int32_t x, y;
        int32_t dragged; // -1: nothing
    };
    // Among enabled regions under the point, the smallest area wins, so 25 x 40 = 1000 beats 4900
    // whichever way round they come. On equal areas the higher index wins, as in 900/400/400,
    // where regions 1 and 2 tie at 400. In the handle case, region 1 (625) also contains the
    // point, yet region 0 is chosen.
    const Case cases[] = {
        {"one region", {{false, kOff}, {true, {100, 100, 200, 200}}, {false, kOff}}, 150, 150, 1},
        {"disabled", {{false, kOff}, {false, {100, 100, 200, 200}}, {false, kOff}}, 150, 150, -1},
        {"miss", {{true, kOff}, {true, {100, 100, 200, 200}}, {true, kOff}}, 50, 50, -1},
        // 4900 against 1000: the smaller wins either way round.
        {"4900 vs 1000",
         {{true, {100, 100, 170, 170}}, {true, {120, 120, 145, 160}}, {false, kOff}},
         130,
         130,
         1},
        {"1000 vs 4900",
         {{true, {120, 120, 145, 160}}, {true, {100, 100, 170, 170}}, {false, kOff}},
         130,
         130,
         0},
        {"equal 0 and 1",
         {{true, {100, 100, 150, 150}}, {true, {110, 110, 160, 160}}, {false, kOff}},
         130,
         130,
         1},
        {"equal 0 and 2",
         {{true, {100, 100, 150, 150}}, {false, kOff}, {true, {110, 110, 160, 160}}},
         130,
         130,
         2},
        {"equal 1 and 2",
         {{false, kOff}, {true, {100, 100, 150, 150}}, {true, {110, 110, 160, 160}}},
         130,
         130,
         2},
        {"1 smaller than 2",
         {{false, kOff}, {true, {120, 120, 140, 140}}, {true, {100, 100, 200, 200}}},
         130,
         130,
         1},
        // The click lands on the top-left handle of the larger region 0.
        {"handle of the larger",
         {{true, {100, 100, 200, 200}}, {true, {95, 95, 120, 120}}, {false, kOff}},
         101,
         101,
         0},
        {"900/400/400",
         {{true, {100, 100, 130, 130}}, {true, {105, 105, 125, 125}}, {true, {108, 108, 128, 128}}},
         115,
         115,
         2},
        {"disabled smaller ignored",
         {{true, {100, 100, 200, 200}}, {false, {120, 120, 140, 140}}, {false, kOff}},
         130,
         130,
         0},
    };
    for (const Case& c : cases) {
        RegionModel model = ModelWith(c.regions);
        // -1 means nothing was chosen, and then no drag may start.
        EXPECT_EQ(model.OnRegionClick(c.x, c.y), c.dragged) << c.name;
        if (c.dragged < 0) {
            EXPECT_FALSE(model.Dragging()) << c.name;
            continue;
        }
        EXPECT_EQ(model.ChooseTKR, c.dragged) << c.name;
        // Only the chosen region moves.
        const RegionModel before = model;
        // Moves by (10, 5); the release at the same point must report true.
        model.OnRegionMove(c.x + 10, c.y + 5);
        EXPECT_TRUE(model.OnRegionRelease(c.x + 10, c.y + 5)) << c.name;
        for (int i = 0; i < kRegionCount; ++i) {
            if (i == c.dragged)
                EXPECT_NE(model.trackers[i].rect, before.trackers[i].rect) << c.name;
            else
                EXPECT_EQ(model.trackers[i].rect, before.trackers[i].rect)
                    << c.name << " region " << i;
        }
    }
}

TEST(RegionClick, CancelRestoresAndCursorFollowsTheSmallest) {
    RegionModel model =
        ModelWith({{true, {100, 100, 200, 200}}, {true, {120, 120, 140, 140}}, {true, kOff}});
    // At this point region 1 (area 400) beats region 0 (area 10000).
    ASSERT_EQ(model.OnRegionClick(130, 130), 1);
    model.OnRegionMove(300, 300);
    // Cancel after a move restores the rectangle from before the press and ends the drag.
    model.OnRegionCancel();
    EXPECT_FALSE(model.Dragging());
    EXPECT_EQ(model.trackers[1].rect, (TrackerRect{120, 120, 140, 140}));

    EXPECT_EQ(model.OnRegionCursor(130, 130), TrackerCursor::SizeAll);
    // On region 1's top-left handle, inside region 0: the smaller decides.
    EXPECT_EQ(model.OnRegionCursor(121, 121), TrackerCursor::SizeFDiag);
    EXPECT_EQ(model.OnRegionCursor(150, 101), TrackerCursor::SizeVer); // region 0's top handle
    EXPECT_EQ(model.OnRegionCursor(50, 50), TrackerCursor::Default);
    model.enabled[1] = 0;
    EXPECT_EQ(model.OnRegionCursor(121, 121), TrackerCursor::SizeAll); // region 0's inside
}

TEST(NormaliseRegions, KeepsRectanglesValidAndPlacesLabels) {
    struct Case {
        const char* name;
        TrackerRect in;
        TrackerRect out;
        int32_t labelX, labelY;
    };
    // Region 1: default (150, 50, 220, 120).
    const Case cases[] = {
        {"valid", {100, 100, 200, 200}, {100, 100, 200, 200}, 103, 100},
        {"swapped edges", {200, 200, 100, 100}, {100, 100, 200, 200}, 103, 100},
        {"past 640 x 480", {300, 300, 700, 500}, {300, 300, 640, 480}, 303, 300},
        {"negative", {-20, -30, 100, 100}, {0, 0, 100, 100}, 3, 0},
        {"7 wide", {100, 100, 107, 200}, {150, 50, 220, 120}, 153, 50},
        {"8 wide", {100, 100, 108, 200}, {100, 100, 108, 200}, 103, 100},
        {"narrow after clamping", {635, 100, 700, 200}, {150, 50, 220, 120}, 153, 50},
        {"wholly outside", {700, 100, 800, 200}, {150, 50, 220, 120}, 153, 50},
        {"label at 543", {600, 100, 640, 200}, {600, 100, 640, 200}, 543, 100},
        {"10 high: label above", {100, 200, 200, 210}, {100, 200, 200, 210}, 103, 180},
        {"10 high near the top: at bottom", {100, 20, 200, 30}, {100, 20, 200, 30}, 103, 30},
        {"bottom above 40", {100, 0, 200, 39}, {100, 0, 200, 39}, 103, 39},
    };
    // Traces: (300, 300, 700, 500) clamps to 640 x 480. With fewer than 8 pixels of width left, as
    // 635..640, region 1 returns to its default (150, 50, 220, 120). The label x is the left edge
    // plus 3 but at most 543, so left 600 gives 543.
    for (const Case& c : cases) {
        RegionModel model;
        model.trackers[1].rect = c.in;
        model.NormaliseRegions();
        EXPECT_EQ(model.trackers[1].rect, c.out) << c.name;
        EXPECT_EQ(model.labelX[1], c.labelX) << c.name;
        // Label y is the top for the tall rectangles; for the 10-high one at 200..210 it is 180,
        // 20 above, but for 20..30 and 0..39 it is the bottom.
        EXPECT_EQ(model.labelY[1], c.labelY) << c.name;
        // Region 0 is never touched, so it keeps the default that a new model starts with.
        EXPECT_EQ(model.trackers[0].rect, DefaultRegionRect(0)) << c.name;
    }
}

TEST(RegionState, ChangesSensitivityAndLoads) {
    RegionModel model;
    EXPECT_FALSE(model.RegionsChanged());
    EXPECT_EQ(DefaultRegionRect(2), (TrackerRect{250, 50, 320, 120}));

    // Slider from 3 to 7: the value is 70 and Save is due; the same position
    // again is no change.
    EXPECT_TRUE(model.OnSensitivityDraw(0, 3));
    EXPECT_TRUE(model.OnSensitivityDraw(0, 7));
    EXPECT_EQ(model.sensitivity[0], 70);
    EXPECT_FALSE(model.OnSensitivityDraw(0, 7));

    // A load sets the value as 10 x the position, marks it saved, and a 0
    // turns a region off that was on.
    model.enabled[1] = 1;
    // Returns the slider position: 75 / 10 truncates to 7, and the stored value becomes 70, not
    // 75.
    EXPECT_EQ(model.ApplyLoaded(1, RegionValue{0, {10, 20, 630, 470}, 75}), 7);
    EXPECT_EQ(model.enabled[1], 0);
    EXPECT_EQ(model.sensitivity[1], 70);
    // So drawing the slider at 7 afterwards is no change, and RegionsChanged stays false.
    EXPECT_FALSE(model.OnSensitivityDraw(1, 7));
    EXPECT_FALSE(model.RegionsChanged());
    // Positions are held to 1..10.
    EXPECT_EQ(model.ApplyLoaded(2, RegionValue{1, {250, 50, 320, 120}, 5}), 1);     // clamped up
    EXPECT_EQ(model.ApplyLoaded(2, RegionValue{1, {250, 50, 320, 120}, 1000}), 10); // and down

    // A drag changes the regions until a successful save marks them saved.
    model.enabled[1] = 1;
    // Only region 1's loaded (10, 20, 630, 470) contains (300, 300); the default rectangles of
    // regions 0 and 2 end at y 120.
    ASSERT_EQ(model.OnRegionClick(300, 300), 1);
    model.OnRegionRelease(310, 300);
    EXPECT_TRUE(model.RegionsChanged());
    model.MarkSaved();
    EXPECT_FALSE(model.RegionsChanged());
    // The release 10 pixels to the right moved region 1 to (20, 20, 640, 470), with its flag and
    // the stored 70.
    EXPECT_EQ(model.Values()[1], (RegionValue{1, {20, 20, 640, 470}, 70}));
}

} // namespace
} // namespace tavrel::regions
