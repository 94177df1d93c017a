#include "host/ResultText.h"

#include <gtest/gtest.h>

namespace tavrel::host {
namespace {

using control::InvokeResult;
using control::MethodInfo;
using control::ResultKind;
using platform::Variant;

TEST(ResultText, EachResultKindPrintsTyped) {
    const MethodInfo text{15, "StartRun", control::ArgumentKind::None, ResultKind::String};
    const MethodInfo integer{6, "recordAVI", control::ArgumentKind::Text, ResultKind::Integer};
    const MethodInfo variant{3, "getRecordPath", control::ArgumentKind::None, ResultKind::Variant};
    const MethodInfo none{1, "StartSpeak"};
    struct Case {
        const MethodInfo& method;
        InvokeResult result;
        const char* line;
    };
    const Case cases[] = {
        {text, {true, false, Variant::FromText(u"1")}, "StartRun -> \"1\""},
        {text, {true, false, Variant::FromText(u"")}, "StartRun -> \"\""},
        {integer, {true, false, Variant::FromInt(-1)}, "recordAVI -> -1"},
        {integer, {true, false, Variant::FromInt(42)}, "recordAVI -> 42"},
        {variant, {true, false, {}}, "getRecordPath -> empty"},
        {none, {true, false, {}}, "StartSpeak ->"},
        {integer, {true, true, {}}, "recordAVI -> error: wrong number of arguments"},
        {text, {false, false, {}}, "StartRun -> error: no such method"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatResult(c.method, c.result), c.line);
}

TEST(ResultText, QuotingEscapesWhatWouldBreakTheLine) {
    EXPECT_EQ(QuoteText("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(QuoteText("l1\nl2\r\t"), "\"l1\\nl2\\r\\t\"");
    EXPECT_EQ(QuoteText(std::string_view("\x01\x7f\0", 3)), "\"\\x01\\x7F\\x00\"");
    EXPECT_EQ(QuoteText("%s%n \xC3\xA9"), "\"%s%n \xC3\xA9\""); // UTF-8 and % pass as they are
}

} // namespace
} // namespace tavrel::host
