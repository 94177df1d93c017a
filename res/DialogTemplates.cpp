#include "res/DialogTemplates.h"

namespace tavrel::res {
namespace {

constexpr ControlTemplate kMainControls[] = {
    {kMainConnectingText, ControlKind::CenteredStatic, u"Connecting to Internet Camera ...", 243,
     180, 145, 34},
};

// The property page has no property to change; it says so. Its font, "MS
// Shell Dlg" 9 pt, maps like Arial 9 pt to Liberation Sans 12 px (see
// DialogUnits.h): the shell font is a sans serif of Arial's widths, so the
// same base units lay the page out.
constexpr ControlTemplate kPropertyPageControls[] = {
    {kStaticText, ControlKind::Static, u"The control has no properties to set here.", 23, 25, 202,
     8},
};

constexpr ControlTemplate kAboutControls[] = {
    {kAboutLabel, ControlKind::Static, u"", 34, 15, 161, 28},
};

// The region editor's band: "Sensitivity :", the region check boxes and
// buttons are replaced by the page's language when the window is created.
constexpr ControlTemplate kTrackerControls[] = {
    {kTrackerConnectingText, ControlKind::CenteredStatic, u"Connecting to Internet Camera ...", 95,
     80, 153, 37},
    {kTrackerSensitivityText, ControlKind::Static, u"Sensitivity :", 3, 308, 39, 11},
    {kTrackerRegionCheck1, ControlKind::CheckBox, u"Region1", 49, 270, 45, 11},
    {kTrackerRegionCheck1 + 1, ControlKind::CheckBox, u"Region2", 125, 270, 45, 11},
    {kTrackerRegionCheck1 + 2, ControlKind::CheckBox, u"Region3", 198, 270, 45, 11},
    {kTrackerSlider1, ControlKind::Trackbar, u"", 43, 285, 57, 19},
    {kTrackerSlider1 + 1, ControlKind::Trackbar, u"", 118, 285, 57, 21},
    {kTrackerSlider1 + 2, ControlKind::Trackbar, u"", 192, 286, 57, 19},
    {kTrackerSliderValue1, ControlKind::Static, u"10", 59, 311, 29, 11},
    {kTrackerSliderValue1 + 1, ControlKind::Static, u"10", 134, 312, 31, 11},
    {kTrackerSliderValue1 + 2, ControlKind::Static, u"10", 210, 312, 19, 8},
    {kTrackerRefreshButton, ControlKind::PushButton, u"Refresh", 276, 273, 52, 15},
    {kTrackerSaveButton, ControlKind::PushButton, u"Save", 276, 299, 52, 15},
};

// The zoom window's controls sit left of its 160 x 120 preview, which the
// window draws itself at (180, 20) in pixels. Ids -1: labels nothing binds to.
constexpr ControlTemplate kZoomControls[] = {
    {kZoomFactorLabel, ControlKind::Static, u"Zoom Factors :", 6, 11, 57, 8},
    {kZoomPercentLabel, ControlKind::Static, u"100", 63, 11, 17, 8},
    {-1, ControlKind::Static, u"%", 81, 11, 8, 8},
    {kZoomSlider, ControlKind::Trackbar, u"", 6, 26, 91, 17},
    {-2, ControlKind::Static, u"100%", 6, 45, 23, 8},
    {-3, ControlKind::Static, u"400%", 77, 45, 23, 8},
    {kZoomEnableBox, ControlKind::CheckBox, u"Enable", 6, 63, 69, 10},
};

constexpr DialogTemplate kTemplates[] = {
    {kMainWindowDialog, 543, 333, DialogStyle::Child, u"", kMainControls},
    {kPropertyPageDialog, 250, 62, DialogStyle::Child, u"\u4e00\u822c", kPropertyPageControls},
    {kAboutDialog, 251, 71, DialogStyle::Popup, u"Morvane", kAboutControls},
    {kTrackerDialog, 369, 329, DialogStyle::Child, u"", kTrackerControls},
    {kZoomDialog, 211, 106, DialogStyle::Popup, u"Digital Zoom", kZoomControls},
};

} // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& t : kTemplates)
        if (t.id == id)
            return &t;
    return nullptr;
}

} // namespace tavrel::res
