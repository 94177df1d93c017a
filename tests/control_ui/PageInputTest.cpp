// Page text into every scripting method, on a control whose video has not
// started: nothing overflows (the suite also runs under ASan), a text method
// sees the text as given, and the text comes back the same in results and in
// the call's trace, an invalid character as U+FFFD in both. A text given to a
// method without an argument is refused and nothing runs.
#include "control/CTavrelPlugInCtrl.h"
#include "control/ScriptingMethods.h"
#include "platform/MessageBoxes.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "tests/control_ui/TraceLines.h"
#include "video/MainWindow.h"

#include <gtest/gtest.h>

using namespace tavrel;
using platform::Variant;

namespace {

struct PageText {
    const char* name;
    std::u16string text;     // as the page passes it
    std::string bytes;       // as a text method sees it
    std::u16string readBack; // as a getter gives it back
    std::string traced;      // as the call's trace shows it: a control byte as \xHH
};

std::vector<PageText> PageTexts() {
    using namespace std::string_literals;
    const std::u16string big = std::u16string(32 * 1024 - 1, u'p') + u"\u00e9";
    const std::string bigBytes = std::string(32 * 1024 - 1, 'p') + "\xc3\xa9";
    const std::string surrogate = "a\xef\xbf\xbd"s + "b";
    const std::string format = "%s%n%x%99999999s";
    return {
        {"empty", u"", "", u"", ""},
        {"32 KiB", big, bigBytes, big, bigBytes},
        {"unpaired surrogate", {u'a', char16_t(0xDC00), u'b'}, surrogate, u"a\uFFFDb", surrogate},
        {"embedded NUL", u"a\0b/c"s, "a\0b/c"s, u"a\0b/c"s, "a\\x00b/c"},
        {"format", u"%s%n%x%99999999s", format, u"%s%n%x%99999999s", format},
    };
}

} // namespace

TEST(PageInput, EveryMethodTakesPageTextAsGiven) {
    platform::SetMessageBoxPolicy(std::make_shared<platform::HeadlessMessageBoxes>());
    platform::PropertyBag bag;
    bag.Add(u"IP", u"127.0.0.1");
    bag.Add(u"Port", u"80");
    bag.Add(u"WebPort", u"9");
    control::CTavrelPlugInCtrl ctrl;
    ctrl.LoadProperties(bag);
    ASSERT_NE(ctrl.MainWindowObject(), nullptr);
    video::LivePipeline& pipeline = ctrl.MainWindowObject()->Pipeline();

    for (const PageText& input : PageTexts()) {
        for (const control::MethodInfo& method : control::ScriptingMethodInfos()) {
            SCOPED_TRACE(std::string(method.name) + ", " + input.name);
            test::TraceLines traces;
            pipeline.fitWidth = pipeline.fitHeight = pipeline.fullScreenFitFlag = 7;
            const control::InvokeResult result =
                ctrl.Invoke(method.id, {Variant::FromText(input.text)});
            const std::vector<std::string> lines = traces.Take();
            ASSERT_TRUE(result.found);

            if (method.argument == control::ArgumentKind::None) {
                EXPECT_TRUE(result.refused);
                EXPECT_TRUE(result.value.IsEmpty());
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_NE(lines[0].find("takes 0 argument(s), not 1: refused"), std::string::npos);
                continue;
            }
            EXPECT_FALSE(result.refused);
            // Only the 32 KiB text is longer than a method's cut.
            std::string seen = input.bytes;
            std::string traced = input.traced;
            if (method.maxArgumentBytes > 0 && seen.size() > std::size_t(method.maxArgumentBytes))
                traced = seen = seen.substr(0, std::size_t(method.maxArgumentBytes));
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], "control: " + std::string(method.name) + "(" + traced + ")");

            switch (method.id) {
            case control::kSetRecordPath:
            case control::kSetSnapshotPath: {
                const int32_t get = method.id == control::kSetRecordPath
                                        ? control::kGetRecordPath
                                        : control::kGetSnapshotPath;
                const Variant back = ctrl.Invoke(get, {}).value;
                EXPECT_EQ(back, Variant::FromText(input.readBack));
                EXPECT_EQ(platform::ToAnsi(back.ToText()), seen); // what the trace showed
                break;
            }
            case control::kSaveSnapshot: {
                const auto request = pipeline.saveTargets.TakeSnapshotRequest();
                ASSERT_TRUE(request.has_value());
                EXPECT_EQ(request->name, seen);
                break;
            }
            case control::kRecordAvi:
                EXPECT_EQ(result.value, Variant::FromInt(-1)); // nothing to record yet
                EXPECT_TRUE(pipeline.saveTargets.RecordName().empty());
                break;
            case control::kFitWindow:
                EXPECT_EQ(pipeline.fitWidth, 7);
                EXPECT_EQ(pipeline.fitHeight, 7);
                break;
            case control::kIsFitWindow:
                EXPECT_EQ(pipeline.fullScreenFitFlag, 0);
                break;
            default:
                ADD_FAILURE() << "a text method this suite does not know";
            }
        }
    }
    EXPECT_FALSE(ctrl.MainWindowObject()->PipelineStarted());
}
