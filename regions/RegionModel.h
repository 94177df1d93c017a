#pragma once
// The three motion-detection regions of the editor: their rectangles,
// switches and sensitivities, the mouse rules that choose which region a click
// drags, the normalisation that keeps the rectangles valid, and the record of
// what was last loaded or saved. Qt-free; the editor window routes its mouse,
// check-box and slider events here. Coordinates are editor pixels, 0 to 640 by
// 0 to 480, with exclusive right and bottom.
#include "platform/RectTracker.h"

#include <array>
#include <cstdint>

namespace tavrel::regions {

inline constexpr int kRegionCount = 3;
inline constexpr int32_t kAreaWidth = 640;
inline constexpr int32_t kAreaHeight = 480;
inline constexpr int32_t kMinSide = 8;

// Pen, handle and name colours as 0x00BBGGRR: yellow, green, red.
inline constexpr std::array<uint32_t, kRegionCount> kRegionColours = {0x00FFFF, 0x00FF00, 0x0000FF};

// (x0 - 70, 50, x0, 120) with x0 = 120 + 100 i.
platform::TrackerRect DefaultRegionRect(int i);

// One region as the camera stores it: a switch, a rectangle and a sensitivity
// of 10 to 100 (10 x the slider position).
struct RegionValue {
    int32_t enable = 0;
    platform::TrackerRect rect;
    int32_t sensitivity = 10;
    bool operator==(const RegionValue&) const = default;
};

class RegionModel {
  public:
    RegionModel();

    // A left press at (x, y): chooses the region to drag (smaller region over
    // larger, a handle over an inside) and starts its drag. Returns the region
    // whose drag began, or -1 when the press hit no enabled region.
    int32_t OnRegionClick(int32_t x, int32_t y);
    // The running drag follows the mouse; false when none runs.
    bool OnRegionMove(int32_t x, int32_t y);
    // Ends the drag and normalises the regions. False when none ran.
    bool OnRegionRelease(int32_t x, int32_t y);
    // Esc or a lost grab: the dragged region goes back to where it was.
    void OnRegionCancel();
    bool Dragging() const { return m_dragging >= 0; }

    // The cursor over (x, y): the smallest enabled region under it decides
    // (higher index first among equal areas); Default means the window's own.
    platform::TrackerCursor OnRegionCursor(int32_t x, int32_t y) const;

    // Swaps inverted edges, clamps to the area, replaces a rectangle narrower
    // or lower than 8 pixels by its default, and places the labels.
    void NormaliseRegions();

    // True when a rectangle differs from its saved one.
    bool RegionsChanged() const;

    // The check box of region i was clicked and now shows `checked`. The
    // caller enables "Save".
    void OnRegionCheck(int i, bool checked);

    // The slider of region i shows `position` (1 to 10): sensitivity = 10 x
    // position. True when that differs from the saved sensitivity, so the
    // caller enables "Save".
    bool OnSensitivityDraw(int i, int32_t position);

    // A loaded value: rectangle, switch (a 0 turns the region off) and
    // sensitivity, all marked saved. Returns the slider position, s / 10
    // clamped to 1 to 10.
    int32_t ApplyLoaded(int i, const RegionValue& value);
    // A region whose value could not be read: the default rectangle, off,
    // sensitivity 10, counted as saved. Returns the slider position 1.
    int32_t ApplyDefault(int i);

    // The regions as Save sends them.
    std::array<RegionValue, kRegionCount> Values() const;
    // After a Save the camera accepted: the current rectangles and
    // sensitivities become the saved ones.
    void MarkSaved();

    std::array<platform::RectTracker, kRegionCount> trackers;
    std::array<uint8_t, kRegionCount> enabled = {0, 0, 0};
    std::array<int32_t, kRegionCount> sensitivity = {10, 10, 10};
    std::array<int32_t, kRegionCount> labelX = {0, 0, 0};
    std::array<int32_t, kRegionCount> labelY = {0, 0, 0};
    std::array<platform::TrackerRect, kRegionCount> saved;
    std::array<int32_t, kRegionCount> savedSensitivity = {10, 10, 10};
    int32_t ChooseTKR = -1;
    uint8_t allowInvert = 1;

  private:
    int32_t m_dragging = -1; // the region whose drag runs, or -1
};

} // namespace tavrel::regions
