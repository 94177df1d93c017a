/*
 * Holds the three RectTrackers together with each region's switch, sensitivity, label position and
 * saved copies, and decides which region a left press drags. A press cancels any running drag,
 * hit-tests only the enabled regions, picks one and starts its tracker. Moves and the release then
 * go to that tracker through m_dragging. Release ends with NormaliseRegions, which clamps every
 * rectangle and places the labels. ApplyLoaded, ApplyDefault and MarkSaved reset the saved copies
 * that RegionsChanged compares against.
 */
#include "regions/RegionModel.h"

#include <algorithm>
#include <utility>

namespace tavrel::regions {
namespace {

// The rectangle is normalised first, so an inverted rectangle in the middle of a drag still has a
// positive area. The product is taken in 64 bits.
int64_t Area(const platform::RectTracker& tracker) {
    const platform::TrackerRect r = tracker.rect.Normalised();
    return static_cast<int64_t>(r.Width()) * r.Height();
}

} // namespace

platform::TrackerRect DefaultRegionRect(int i) {
    // i = 0 gives (50, 50, 120, 120), i = 1 gives (150, 50, 220, 120) and i = 2 gives (250, 50,
    // 320, 120): 70 x 70 squares, 100 pixels apart.
    const int32_t x0 = 120 + 100 * i;
    return {x0 - 70, 50, x0, 120};
}

RegionModel::RegionModel() {
    for (int i = 0; i < kRegionCount; ++i) {
        trackers[i].rect = DefaultRegionRect(i);
        // The saved copies start equal to the defaults, so RegionsChanged is false until a region
        // moves.
        saved[i] = trackers[i].rect;
    }
}

int32_t RegionModel::OnRegionClick(int32_t x, int32_t y) {
    // Any drag still running is put back before a new one can start.
    OnRegionCancel();
    std::array<int32_t, kRegionCount> hit{};
    int hitNum = 0;
    for (int i = 0; i < kRegionCount; ++i) {
        hit[i] = trackers[i].HitTest(x, y);
        // A hit on a disabled region counts as no hit.
        if (hit[i] == platform::kHitNothing || !enabled[i])
            hit[i] = platform::kHitNothing;
        else
            ++hitNum;
    }
    if (hitNum == 0)
        return -1;

    if (hitNum > 1) {
        const int64_t area0 = Area(trackers[0]);
        const int64_t area1 = Area(trackers[1]);
        const int64_t area2 = Area(trackers[2]);
        const bool h0 = hit[0] >= 0, h1 = hit[1] >= 0, h2 = hit[2] >= 0;
        // The smaller region wins; the tie-breaks are the editor's long-standing
        // ones (0 and 1 equal: 1; 0 and 2 equal: 2; 1 and 2 equal: 2).
        if (h0 && h1 && !h2)
            ChooseTKR = area0 >= area1 ? 1 : 0;
        else if (h0 && h2 && !h1)
            ChooseTKR = area0 < area2 ? 0 : 2;
        else if (h1 && h2 && !h0)
            ChooseTKR = area1 >= area2 ? 2 : 1;
        else {
            // Later matches overwrite earlier ones, so ties go to the higher index. For example,
            // areas 4900, 4900 and 6000 choose region 1.
            const int64_t m = std::min({area0, area1, area2});
            if (area0 == m)
                ChooseTKR = 0;
            if (area1 == m)
                ChooseTKR = 1;
            if (area2 == m)
                ChooseTKR = 2;
        }
        // A handle beats an inside, the highest index among handles.
        for (int i = 0; i < kRegionCount; ++i)
            if (hit[i] >= 0 && hit[i] < platform::kHitInside)
                ChooseTKR = i;
    } else {
        // With exactly one hit, this leaves ChooseTKR at that region.
        for (int i = 0; i < kRegionCount; ++i)
            if (hit[i] >= 0)
                ChooseTKR = i;
    }
    const platform::Invert invert =
        allowInvert ? platform::Invert::Allowed : platform::Invert::Refused;
    // If the tracker itself grabs nothing, no drag starts and m_dragging stays -1, though
    // ChooseTKR keeps the choice.
    if (trackers[ChooseTKR].Press(x, y, invert) == platform::kHitNothing)
        return -1;
    m_dragging = ChooseTKR;
    return ChooseTKR;
}

bool RegionModel::OnRegionMove(int32_t x, int32_t y) {
    return Dragging() && trackers[m_dragging].Move(x, y);
}

bool RegionModel::OnRegionRelease(int32_t x, int32_t y) {
    if (!Dragging())
        return false;
    // m_dragging is cleared before NormaliseRegions, so the rectangle just released is also
    // clamped and written back.
    trackers[m_dragging].Release(x, y);
    m_dragging = -1;
    NormaliseRegions();
    return true;
}

void RegionModel::OnRegionCancel() {
    if (!Dragging())
        return;
    // Cancel puts the tracker back without normalising.
    trackers[m_dragging].Cancel();
    m_dragging = -1;
}

platform::TrackerCursor RegionModel::OnRegionCursor(int32_t x, int32_t y) const {
    std::array<int, kRegionCount> order = {0, 1, 2};
    // Smallest first; among equal areas the higher index first.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int64_t areaA = Area(trackers[a]), areaB = Area(trackers[b]);
        // For example, if regions 0 and 2 have equal areas smaller than region 1's, the order is
        // 2, 0, 1.
        return areaA != areaB ? areaA < areaB : a > b;
    });
    for (int i : order) {
        const int32_t hit = trackers[i].HitTest(x, y);
        if (hit != platform::kHitNothing && enabled[i])
            return platform::CursorForHit(hit);
    }
    return platform::TrackerCursor::Default;
}

void RegionModel::NormaliseRegions() {
    for (int i = 0; i < kRegionCount; ++i) {
        platform::TrackerRect r = trackers[i].rect.Normalised();
        r.left = std::max(r.left, 0);
        r.right = std::min(r.right, kAreaWidth);
        r.top = std::max(r.top, 0);
        r.bottom = std::min(r.bottom, kAreaHeight);
        // The checks run after clamping. A rectangle from 700 to 760 gets its right edge clamped
        // to 640, still has left 700 > 640, and becomes the default. One from 636 to 700 clamps to
        // a width of 4 and is replaced too.
        if (r.left > kAreaWidth || r.right < 0 || r.top > kAreaHeight || r.bottom < 0 ||
            r.right - r.left < kMinSide || r.bottom - r.top < kMinSide)
            r = DefaultRegionRect(i);
        // The name sits inside the top-left corner, moves left of a region at
        // the right edge, above a flat one, and below one near the top.
        labelX[i] = r.left + 3;
        labelY[i] = r.top;
        // The label is moved left once left + 58 exceeds 640. For example, left 600 gives labelX
        // 543.
        if (r.left + 3 + 55 > kAreaWidth)
            labelX[i] = r.left - 57;
        if (r.bottom - r.top < 17)
            labelY[i] = r.top - 20;
        // This rule comes last, so it overrides the previous one. For example, top 10 and bottom
        // 20 first give labelY -10, then labelY 20.
        if (r.bottom < 40)
            labelY[i] = r.bottom;
        // A drag in progress keeps its own rectangle until it ends.
        if (i != m_dragging)
            trackers[i].rect = r;
    }
}

bool RegionModel::RegionsChanged() const {
    // Only rectangles are compared; switches and sensitivities are not part of this test.
    for (int i = 0; i < kRegionCount; ++i)
        if (trackers[i].rect != saved[i])
            return true;
    return false;
}

void RegionModel::OnRegionCheck(int i, bool checked) {
    enabled[i] = checked ? 1 : 0;
}

bool RegionModel::OnSensitivityDraw(int i, int32_t position) {
    // Position 5 gives 50. The result is true only when v differs from savedSensitivity, and v is
    // then stored there, so a second call with the same position returns false.
    const int32_t v = 10 * position;
    sensitivity[i] = v;
    const bool changed = v != savedSensitivity[i];
    savedSensitivity[i] = v;
    return changed;
}

int32_t RegionModel::ApplyLoaded(int i, const RegionValue& value) {
    OnRegionCancel();
    enabled[i] = value.enable != 0 ? 1 : 0;
    // The rectangle is taken exactly as received, and `saved` holds that same copy. If
    // NormaliseRegions later changes it, RegionsChanged reports a change.
    trackers[i].rect = value.rect;
    saved[i] = value.rect;
    // The stored sensitivity is rounded down to a multiple of 10 within 10 to 100. For example, 95
    // gives position 9 and 90, 5 gives position 1 and 10, and 250 gives position 10 and 100.
    const int32_t position = std::clamp(value.sensitivity / 10, 1, 10);
    sensitivity[i] = position * 10;
    savedSensitivity[i] = sensitivity[i];
    return position;
}

int32_t RegionModel::ApplyDefault(int i) {
    // A switched-off default region with sensitivity 10, which ApplyLoaded turns into slider
    // position 1.
    return ApplyLoaded(i, RegionValue{0, DefaultRegionRect(i), 10});
}

std::array<RegionValue, kRegionCount> RegionModel::Values() const {
    std::array<RegionValue, kRegionCount> values;
    for (int i = 0; i < kRegionCount; ++i)
        values[i] = RegionValue{enabled[i] ? 1 : 0, trackers[i].rect, sensitivity[i]};
    return values;
}

void RegionModel::MarkSaved() {
    for (int i = 0; i < kRegionCount; ++i) {
        // The rectangles and sensitivities become the saved copies together, so RegionsChanged is
        // false right afterwards.
        saved[i] = trackers[i].rect;
        savedSensitivity[i] = sensitivity[i];
    }
}

} // namespace tavrel::regions
