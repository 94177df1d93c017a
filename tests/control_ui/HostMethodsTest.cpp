// The two methods that answer from the control alone: the version text and
// the folder dialog, scripted through the process's folder picker.
#include "control/CTavrelPlugInCtrl.h"
#include "platform/FolderPicker.h"
#include "platform/MessageBoxes.h"
#include "ui/AboutWindow.h"

#include <gtest/gtest.h>

using namespace tavrel;
using platform::Variant;

namespace {

// Returns a raw pointer because one test ends the control through Destroy inside a dialog. Without
// IP the required pair is incomplete, so no settings are read.
control::CTavrelPlugInCtrl* NewControl(bool withIp) {
    platform::PropertyBag bag;
    if (withIp)
        bag.Add(u"IP", u"127.0.0.1");
    bag.Add(u"Port", u"80");
    bag.Add(u"WebPort", u"9");
    auto* ctrl = new control::CTavrelPlugInCtrl();
    ctrl->LoadProperties(bag);
    return ctrl;
}

// Installs a picker for the scope and puts the previous one back, since the picker is
// process-wide.
class FolderPickerScope {
  public:
    explicit FolderPickerScope(std::shared_ptr<platform::FolderPicker> picker)
        : m_old(platform::SetFolderPicker(std::move(picker))) {}
    ~FolderPickerScope() { platform::SetFolderPicker(m_old); }

  private:
    std::shared_ptr<platform::FolderPicker> m_old;
};

} // namespace

// The version text is the same whether or not the settings were read.
TEST(HostMethods, GetVersionIsTheAboutWindowsText) {
    // Headless boxes keep any message box from waiting for a user.
    platform::SetMessageBoxPolicy(std::make_shared<platform::HeadlessMessageBoxes>());
    const ui::AboutWindow about;
    for (bool withIp : {true, false}) {
        std::unique_ptr<control::CTavrelPlugInCtrl> ctrl(NewControl(withIp));
        const auto result = ctrl->Invoke(control::kGetVersion, {});
        EXPECT_EQ(result.value, Variant::FromText(about.versionText())) << withIp;
        EXPECT_EQ(result.value, Variant::FromText(u"1.0.0.16"));
    }
}

TEST(HostMethods, OpenDirDialogGivesThePickOrNothing) {
    platform::SetMessageBoxPolicy(std::make_shared<platform::HeadlessMessageBoxes>());
    // A leading slash plus 259 characters is 260, which is returned; 300 characters gives "".
    const std::u16string longest = u"/" + std::u16string(259, u'd');
    const std::u16string tooLong = u"/" + std::u16string(299, u'd');
    struct Case {
        const char* name;
        std::optional<std::u16string> answer;
        std::u16string expected;
    } cases[] = {
        {"pick", u"/home/user/Videos", u"/home/user/Videos"},
        {"pick with wide characters", u"/tmp/\u5f55\u50cf", u"/tmp/\u5f55\u50cf"},
        {"cancel", std::nullopt, u""},
        {"260 characters", longest, longest},
        {"300 characters", tooLong, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted with one answer; Titles records each time the dialog opened.
        auto picker = std::make_shared<platform::ScriptedFolderPicker>(
            std::vector<std::optional<std::u16string>>{c.answer});
        FolderPickerScope scope(picker);
        // No video window object is needed: the dialog belongs to the control.
        std::unique_ptr<control::CTavrelPlugInCtrl> ctrl(NewControl(false));
        const auto result = ctrl->Invoke(control::kOpenDirDialog, {});
        EXPECT_EQ(result.value, Variant::FromText(c.expected));
        ASSERT_EQ(picker->Titles().size(), 1u);
        EXPECT_EQ(picker->Titles()[0], u"Please select a folder:");
    }
}

// The dialog's event loop may close the page: the control is gone when the
// dialog returns, and the call answers "" without touching it.
TEST(HostMethods, OpenDirDialogSurvivesTheControlsDestruction) {
    platform::SetMessageBoxPolicy(std::make_shared<platform::HeadlessMessageBoxes>());
    auto picker = std::make_shared<platform::ScriptedFolderPicker>(
        std::vector<std::optional<std::u16string>>{u"/tmp"});
    FolderPickerScope scope(picker);
    control::CTavrelPlugInCtrl* ctrl = NewControl(true);
    // Runs while the dialog is open and destroys the control, nulling ctrl so the test can tell
    // that it ran.
    picker->SetWhileOpen([&ctrl] {
        ctrl->Destroy();
        ctrl = nullptr;
    });
    // The call goes through the interface pointer, which dangles once the callback has run; Invoke
    // must return "" without using it.
    control::ITavrelControl* control = ctrl;
    const auto result = control->Invoke(control::kOpenDirDialog, {});
    EXPECT_EQ(ctrl, nullptr);
    EXPECT_EQ(result.value, Variant::FromText(u""));
}

TEST(HostMethods, ContainerAnswersNameTheOnePropertyPage) {
    const auto pages = control::CTavrelPlugInCtrl::GetPropPageIDs();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_STREQ(pages[0], control::kPropertyPageClassId);
    EXPECT_EQ(control::CTavrelPlugInCtrl::GetUserTypeNameID(), 1);
    // 0x20191 is 131473, the MiscStatus value written to the store at registration.
    EXPECT_EQ(control::CTavrelPlugInCtrl::GetMiscStatus(), 0x20191u);
}
