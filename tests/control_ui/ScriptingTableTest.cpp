// The scripting table and the one place every call goes through: the ids,
// names and kinds a page relies on, the argument count and conversion, and
// what a method does when what it needs does not exist.
#include "control/CTavrelPlugInCtrl.h"
#include "control/ScriptingMethods.h"
#include "platform/MessageBoxes.h"
#include "platform/SaveBroker.h"
#include "platform/Trace.h"
#include "tests/control_ui/TraceLines.h"
#include "video/MainWindow.h"

#include <gtest/gtest.h>

using namespace tavrel;
using control::ArgumentKind;
using control::ResultKind;
using platform::Variant;

namespace {

// Builds a control from a property bag that always has Port, WebPort and MDMode, and has IP only
// when withIp is true. Leaving IP out is what makes MainWindowObject come back null in the "no
// video window" case. No test in this file calls StartRun on these controls, so WebPort is never
// connected to.
std::unique_ptr<control::CTavrelPlugInCtrl> MakeControl(bool withIp, const char16_t* mdMode) {
    platform::PropertyBag bag;
    if (withIp)
        bag.Add(u"IP", u"127.0.0.1");
    bag.Add(u"Port", u"80");
    bag.Add(u"WebPort", u"9");
    bag.Add(u"MDMode", mdMode);
    auto ctrl = std::make_unique<control::CTavrelPlugInCtrl>();
    ctrl->LoadProperties(bag);
    return ctrl;
}

} // namespace

// The table is compared row by row, in order, against ids 1 to 16 with their names, argument kinds
// and result kinds. A page calls methods by these ids, so renumbering or reordering a row fails
// here. Ids 0 and 17, one step outside the range on each side, must find no method.
TEST(ScriptingTable, IdsNamesAndKindsAreThePagesOwn) {
    struct Row {
        int32_t id;
        const char* name;
        ArgumentKind argument;
        ResultKind result;
    } expected[] = {
        {1, "StartSpeak", ArgumentKind::None, ResultKind::None},
        {2, "StopSpeak", ArgumentKind::None, ResultKind::None},
        {3, "getRecordPath", ArgumentKind::None, ResultKind::Variant},
        {4, "getSnapshotPath", ArgumentKind::None, ResultKind::Variant},
        {5, "openDirDialog", ArgumentKind::None, ResultKind::String},
        {6, "recordAVI", ArgumentKind::Text, ResultKind::Integer},
        {7, "saveSnapshot", ArgumentKind::Text, ResultKind::None},
        {8, "setRecordPath", ArgumentKind::Text, ResultKind::None},
        {9, "setSnapshotPath", ArgumentKind::Text, ResultKind::None},
        {10, "FitWindow", ArgumentKind::Text, ResultKind::None},
        {11, "IsFitWindow", ArgumentKind::Text, ResultKind::None},
        {12, "IsFullWindow", ArgumentKind::None, ResultKind::None},
        {13, "IsZoom", ArgumentKind::None, ResultKind::None},
        {14, "getVersion", ArgumentKind::None, ResultKind::String},
        {15, "StartRun", ArgumentKind::None, ResultKind::String},
        {16, "IsProtectMode", ArgumentKind::None, ResultKind::String},
    };
    const auto infos = control::ScriptingMethodInfos();
    // The size is asserted before the loop so the indexed reads never run past either array.
    ASSERT_EQ(infos.size(), std::size(expected));
    for (std::size_t i = 0; i < infos.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(infos[i].id, expected[i].id);
        EXPECT_STREQ(infos[i].name, expected[i].name);
        EXPECT_EQ(infos[i].argument, expected[i].argument);
        EXPECT_EQ(infos[i].result, expected[i].result);
        // Each listed id must also resolve through FindScriptingMethod, so the list and the id
        // lookup agree.
        ASSERT_NE(control::FindScriptingMethod(expected[i].id), nullptr);
    }
    EXPECT_EQ(control::FindScriptingMethod(0), nullptr);
    EXPECT_EQ(control::FindScriptingMethod(17), nullptr);
}

// ArgumentText is the single conversion from a Variant argument to narrow text. Integers print in
// base 10, an empty Variant gives an empty string, and format specifiers pass through as literal
// characters. Non-ASCII text comes out as UTF-8, and an unpaired surrogate becomes the three-byte
// replacement character between its neighbours. recordAVI keeps 32 KiB whole, while FitWindow's
// text is cut to 63 bytes, so 200 'w' give 63.
TEST(ScriptingTable, ArgumentsConvertInOnePlace) {
    const control::MethodInfo& record = control::FindScriptingMethod(control::kRecordAvi)->info;
    const control::MethodInfo& fit = control::FindScriptingMethod(control::kFitWindow)->info;
    const std::string longText(32 * 1024, 'a');
    const std::u16string unpaired = {u'a', char16_t(0xD800), u'b'};
    struct Case {
        const control::MethodInfo* method;
        Variant argument;
        std::string text;
    } cases[] = {
        {&record, Variant::FromInt(-42), "-42"},
        {&record, Variant(), ""},
        {&record, Variant::FromText(u"%s%n%x"), "%s%n%x"},
        {&record, Variant::FromText(u"\u00e9t\u00e9"), "\xc3\xa9t\xc3\xa9"},
        {&record, Variant::FromText(unpaired),
         "a\xef\xbf\xbd"
         "b"},
        {&record, Variant::FromText(std::u16string(longText.begin(), longText.end())), longText},
        {&fit, Variant::FromText(std::u16string(200, u'w')), std::string(63, 'w')},
        {&fit, Variant::FromText(u"w=1024&h=768"), "w=1024&h=768"},
        {&fit, Variant::FromInt(2147483647), "2147483647"},
    };
    for (const Case& c : cases) {
        // Only the first 20 characters go into the trace, so the 32 KiB case does not flood the
        // failure output.
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(control::ArgumentText(*c.method, c.argument), c.text);
    }
}

// Invoke checks the argument count against the method's argument kind before running anything.
// StartSpeak takes none, so one argument is refused and talkOn stays false. recordAVI needs one
// text, so an empty list is refused with an empty value. Unknown ids, positive or negative, report
// found as false.
TEST(ScriptingTable, WrongCountsAndUnknownIdsRunNothing) {
    // Headless boxes keep any box the control raises from blocking the test.
    platform::SetMessageBoxPolicy(std::make_shared<platform::HeadlessMessageBoxes>());
    auto ctrl = MakeControl(true, u"0");
    ASSERT_NE(ctrl->MainWindowObject(), nullptr);
    // talkOn is the pipeline's atomic flag; reading it shows whether StartSpeak actually ran.
    std::atomic<bool>& talkOn = ctrl->MainWindowObject()->Pipeline().talkOn;

    const auto extra = ctrl->Invoke(control::kStartSpeak, {Variant::FromInt(1)});
    EXPECT_TRUE(extra.found);
    EXPECT_TRUE(extra.refused);
    EXPECT_FALSE(talkOn);

    const auto missing = ctrl->Invoke(control::kRecordAvi, {});
    EXPECT_TRUE(missing.refused);
    EXPECT_TRUE(missing.value.IsEmpty());

    EXPECT_FALSE(ctrl->Invoke(99, {}).found);
    EXPECT_FALSE(ctrl->Invoke(-1, {}).found);

    // The final well-formed call turns talkOn true, which shows the earlier refusals came from the
    // count check and not from a control that could not act.
    const auto ok = ctrl->Invoke(control::kStartSpeak, {});
    EXPECT_FALSE(ok.refused);
    EXPECT_TRUE(talkOn);
}

// Without a video window object (the page lacked a required parameter),
// before StartRun, and in region-editor mode, the methods that need the
// window or a running video give their empty result and touch nothing.
TEST(ScriptingTable, MethodsWithoutWhatTheyNeedGiveTheirEmptyResult) {
    platform::SetMessageBoxPolicy(std::make_shared<platform::HeadlessMessageBoxes>());
    struct Case {
        const char* name;
        bool withIp;
        const char16_t* mdMode;
        const char* trace;
    } cases[] = {
        {"no video window", false, u"0", "no video window"},
        {"before StartRun", true, u"0", "the video is not running"},
        {"region editor", true, u"1", "the video is not running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is declared before the control, so the control is destroyed first and its trace
        // lines from construction through teardown are all captured. The old sink comes back at
        // the end of each iteration.
        test::TraceLines log;
        auto ctrl = MakeControl(c.withIp, c.mdMode);
        EXPECT_EQ(ctrl->MainWindowObject() != nullptr, c.withIp);

        // recordAVI's empty result is -1 rather than an empty Variant because its result kind is
        // Integer. StopSpeak, getRecordPath and IsFullWindow have None or Variant kinds and come
        // back empty.
        const auto record = ctrl->Invoke(control::kRecordAvi, {Variant::FromText(u"a.avi")});
        EXPECT_EQ(record.value, Variant::FromInt(-1));
        EXPECT_TRUE(ctrl->Invoke(control::kStopSpeak, {}).value.IsEmpty());
        EXPECT_TRUE(ctrl->Invoke(control::kGetRecordPath, {}).value.IsEmpty());
        // The window switches need a running video in every case here.
        EXPECT_TRUE(ctrl->Invoke(control::kIsFullWindow, {}).value.IsEmpty());
        // The trace names what was missing. The region editor gives the same text as the case
        // before StartRun.
        EXPECT_TRUE(log.Contains(c.trace));
        if (ctrl->MainWindowObject()) {
            EXPECT_FALSE(ctrl->MainWindowObject()->PipelineStarted());
        }
    }
}

// Folders are stored and read back as given, in both video and editor modes and without StartRun.
// Each get runs twice, which shows that reading does not clear the stored folder.
TEST(ScriptingTable, FoldersAndProtectedModeBeforeStartAndInTheEditor) {
    platform::SetMessageBoxPolicy(std::make_shared<platform::HeadlessMessageBoxes>());
    for (const char16_t* mdMode : {u"0", u"1"}) {
        SCOPED_TRACE(mdMode[0] == u'0' ? "video" : "region editor");
        auto ctrl = MakeControl(true, mdMode);
        for (const auto& [set, get] :
             {std::pair{control::kSetRecordPath, control::kGetRecordPath},
              std::pair{control::kSetSnapshotPath, control::kGetSnapshotPath}}) {
            EXPECT_TRUE(ctrl->Invoke(get, {}).value.IsEmpty());
            // Kept as given, even a folder that will be refused when used.
            for (const char16_t* folder : {u"/srv/cam\u00e9ra", u"relative/../x", u""}) {
                ctrl->Invoke(set, {Variant::FromText(folder)});
                EXPECT_EQ(ctrl->Invoke(get, {}).value, Variant::FromText(folder));
                EXPECT_EQ(ctrl->Invoke(get, {}).value, Variant::FromText(folder));
            }
        }
        // A request before the video runs waits; nothing is written.
        EXPECT_TRUE(
            ctrl->Invoke(control::kSaveSnapshot, {Variant::FromText(u"x")}).value.IsEmpty());
        // SnapshotRequested shows the request is held on the pipeline's save targets.
        EXPECT_TRUE(ctrl->MainWindowObject()->Pipeline().saveTargets.SnapshotRequested());

        // IsProtectMode answers "1" only while a save broker is installed, here a test broker
        // rooted at /tmp. Resetting it to null lets the next iteration start again from "0".
        EXPECT_EQ(ctrl->Invoke(control::kIsProtectMode, {}).value, Variant::FromText(u"0"));
        auto broker = std::make_shared<platform::TestSaveBroker>("/tmp");
        platform::SetSaveBroker(broker);
        EXPECT_EQ(ctrl->Invoke(control::kIsProtectMode, {}).value, Variant::FromText(u"1"));
        platform::SetSaveBroker(nullptr);
    }
}

// FitWindow reads "w=" and "h=" wherever they stand in its first 63 bytes;
// a key that is missing keeps its value. IsFitWindow reads a base-10 number.
TEST(ScriptingTable, FitWindowAndIsFitWindowReadTheirTexts) {
    platform::SetMessageBoxPolicy(std::make_shared<platform::HeadlessMessageBoxes>());
    // kKeep is the value both sizes are reset to before each call, so an unchanged value shows the
    // key was absent.
    constexpr int32_t kKeep = -7; // the size before the call
    const std::u16string pastTheCut = std::u16string(100, u' ') + u"w=640";
    const std::u16string longNumber = u"w=" + std::u16string(198, u'9');
    struct Case {
        std::u16string text;
        int32_t width, height;
    } fits[] = {
        {u"w=1024&h=768", 1024, 768}, {u"h=768,w=1024", 1024, 768},
        {u"w=1024 h=768", 1024, 768}, {u"w=800", 800, kKeep},
        {u"h=600", kKeep, 600},       {u"", kKeep, kKeep},
        {u"w=+12px;h= -30", 12, -30}, {u"w=99999999999", 2147483647, kKeep},
        {pastTheCut, kKeep, kKeep},   {longNumber, 2147483647, kKeep},
    };
    auto ctrl = MakeControl(true, u"0");
    video::LivePipeline& pipeline = ctrl->MainWindowObject()->Pipeline();
    // Key order and separators do not matter. "w=+12px" reads 12, and "h= -30" skips the space and
    // keeps the sign. 99999999999 clamps to 2147483647. "w=640" after 100 spaces lies past the
    // 63-byte cut, so both sizes keep. A 198-digit number is cut to 61 digits and still clamps to
    // the int maximum.
    for (const Case& c : fits) {
        SCOPED_TRACE(
            std::string(c.text.begin(), c.text.begin() + std::min<std::size_t>(20, c.text.size())));
        // Both sizes are reset on every pass because FitWindow leaves a missing key's value as it
        // was.
        pipeline.fitWidth = kKeep;
        pipeline.fitHeight = kKeep;
        ctrl->Invoke(control::kFitWindow, {Variant::FromText(c.text)});
        EXPECT_EQ(pipeline.fitWidth, c.width);
        EXPECT_EQ(pipeline.fitHeight, c.height);
    }

    struct Flag {
        Variant argument;
        int32_t flag;
    } flags[] = {
        {Variant::FromText(u"1"), 1},   {Variant::FromInt(1), 1},
        {Variant::FromText(u"yes"), 0}, {Variant::FromText(u" -3x"), -3},
        {Variant::FromText(u""), 0},    {Variant::FromText(u"0x10"), 0},
    };
    // The flag is set to 99 first, so even a 0 result proves a write. "yes" and "" give 0, " -3x"
    // skips the leading space and stops at x giving -3, and "0x10" stops at the x giving 0. The
    // integer Variant 1 is read through its text like the rest.
    for (const Flag& f : flags) {
        pipeline.fullScreenFitFlag = 99;
        ctrl->Invoke(control::kIsFitWindow, {f.argument});
        // The argument's text length is streamed as a clue, since the Variant itself is not
        // printed.
        EXPECT_EQ(pipeline.fullScreenFitFlag, f.flag) << f.argument.ToText().size();
    }
}
