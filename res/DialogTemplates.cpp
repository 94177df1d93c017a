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

// The editor's region check boxes, trackbars and buttons are added with the
// editor's own behaviour; until then the window shows its connecting text.
constexpr ControlTemplate kTrackerControls[] = {
    {kTrackerConnectingText, ControlKind::CenteredStatic, u"Connecting to Internet Camera ...", 95,
     80, 153, 37},
};

constexpr DialogTemplate kTemplates[] = {
    {kMainWindowDialog, 543, 333, DialogStyle::Child, u"", kMainControls},
    {kPropertyPageDialog, 250, 62, DialogStyle::Child, u"\u4e00\u822c", kPropertyPageControls},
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
