#include "res/DialogTemplates.h"

namespace tavrel::res {
namespace {

constexpr ControlTemplate kMainControls[] = {
    {kMainConnectingText, ControlKind::CenteredStatic, u"Connecting to Internet Camera ...", 243,
     180, 145, 34},
};

constexpr ControlTemplate kAboutControls[] = {
    {kAboutLabel, ControlKind::Static, u"", 34, 15, 161, 28},
};

// The editor's region check boxes, trackbars and buttons are added with the
// editor's own behaviour; until then the window shows its connecting text.
constexpr ControlTemplate kTrackerControls[] = {
    {kTrackerConnectingText, ControlKind::CenteredStatic, u"Connecting to Internet Camera ...", 95,
     80, 153, 37},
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
