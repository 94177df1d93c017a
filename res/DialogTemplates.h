#pragma once
// The dialog templates of the module's windows: size, font, caption and child
// controls in dialog units, with the same ids and texts the windows bind to.
#include <cstdint>
#include <span>

namespace tavrel::res {

enum class ControlKind {
    Static,         // left-aligned static text
    CenteredStatic, // static text centred horizontally
    CheckBox,       // automatic check box
    Trackbar,       // trackbar with automatic ticks, ticks on top
    PushButton,
};

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    const char16_t* text = u"";
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
};

enum class DialogStyle {
    Child, // a child window inside the control
    Popup, // a top-level window with caption, system menu and modal frame
};

struct DialogTemplate {
    int id = 0;
    int cx = 0, cy = 0; // dialog units
    DialogStyle style = DialogStyle::Child;
    const char16_t* caption = u"";
    std::span<const ControlTemplate> controls;
};

inline constexpr int kMainWindowDialog = 101;
inline constexpr int kPropertyPageDialog = 200;
inline constexpr int kAboutDialog = 203;
inline constexpr int kTrackerDialog = 206;
inline constexpr int kZoomDialog = 207;

inline constexpr int kMainConnectingText = 221;
inline constexpr int kAboutLabel = 240;
inline constexpr int kTrackerConnectingText = 241;
inline constexpr int kZoomSlider = 241;
inline constexpr int kZoomPercentLabel = 242;
inline constexpr int kZoomEnableBox = 243;
inline constexpr int kZoomFactorLabel = 253;
inline constexpr int kStaticText = -1; // a static text nothing refers to
inline constexpr int kTrackerSensitivityText = 240;
inline constexpr int kTrackerRegionCheck1 = 242; // 242, 243, 244
inline constexpr int kTrackerSlider1 = 246;      // 246, 247, 248
inline constexpr int kTrackerSliderValue1 = 249; // 249, 250, 251
inline constexpr int kTrackerRefreshButton = 223;
inline constexpr int kTrackerSaveButton = 224;

// The template with this id; null for an id the module does not hold.
const DialogTemplate* FindDialogTemplate(int id);

} // namespace tavrel::res
