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

constexpr DialogTemplate kTemplates[] = {
    {kMainWindowDialog, 543, 333, DialogStyle::Child, u"", kMainControls},
    {kAboutDialog, 251, 71, DialogStyle::Popup, u"Morvane", kAboutControls},
    {kTrackerDialog, 369, 329, DialogStyle::Child, u"", kTrackerControls},
};

} // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& t : kTemplates)
        if (t.id == id)
            return &t;
    return nullptr;
}

} // namespace tavrel::res
