/*
 * Checks the small platform helpers against fixed cases: number parsing, conversion between UTF-16
 * and eight-bit text, copies into fixed-size char fields, the headless message-box policy, and the
 * text a Variant yields. Each test stands alone, and the one that swaps the message-box policy
 * puts the previous policy back.
 */
#include "platform/MessageBoxes.h"
#include "platform/Numbers.h"
#include "platform/TextCodec.h"
#include "platform/Variant.h"

#include <gtest/gtest.h>

using namespace tavrel::platform;

// ParseLong skips leading white space, stops at the first byte that is not a digit of the base,
// and clamps values out of range. For example, "2147483648" gives 2147483647 and "-2147483649"
// gives the int32 minimum. In base 16 a leading "0x" is accepted, yet "0x" or "0xg" on its own
// reads as 0.
TEST(Numbers, ReadAsTheCLibraryReadsThem) {
    struct Case {
        const char* text;
        int base;
        int32_t expected;
    } cases[] = {
        {"42", 10, 42},
        {"  \t\n-17x", 10, -17},
        {"+8", 10, 8},
        {"abc", 10, 0},
        {"", 10, 0},
        {"-", 10, 0},
        {"2147483647", 10, 2147483647},
        {"2147483648", 10, 2147483647},
        {"-2147483649", 10, -2147483647 - 1},
        {"999999999999999999999999", 10, 2147483647},
        {"ff", 16, 255},
        {"0x1f", 16, 31},
        {"0x", 16, 0},
        {"0xg", 16, 0},
        {"-1", 16, -1},
        {"G1", 16, 0},
        {"7", 16, 7},
        {"00", 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseLong(c.text, c.base), c.expected) << c.text;
    // A zero byte ends the text.
    EXPECT_EQ(ParseLong(std::string_view("12\0"
                                         "34",
                                         5)),
              12);
}

TEST(TextCodec, WideAndEightBitTexts) {
    // Accented Latin, CJK and a character beyond the 16-bit range must all come back unchanged
    // from the round trip.
    const std::u16string wide = u"Über 中文 \U0001F4F7";
    EXPECT_EQ(FromAnsi(ToAnsi(wide)), wide);
    EXPECT_EQ(ToAnsi(u"\xD800x"), "\xEF\xBF\xBDx");     // unpaired surrogate
    EXPECT_EQ(FromAnsi("a\xFF\xC3"), u"a\uFFFD\uFFFD"); // bad and cut sequences
    EXPECT_EQ(FromAnsi("\xC0\xAF"), u"\uFFFD\uFFFD");   // overlong form

    // CopyTruncated keeps at most 7 bytes, so "abcdefghij" becomes "abcdefg" with a terminator in
    // the eighth byte.
    char field[8];
    CopyTruncated("abcdefghij", field, 7);
    EXPECT_STREQ(field, "abcdefg");
    // A shorter text leaves every byte after it zero, up to the end of the field.
    CopyTruncated("ab", field, 7);
    EXPECT_EQ(std::string(field, 8), std::string("ab\0\0\0\0\0\0", 8));
}

// Records keep the order of the calls. FormatBoxLine escapes the carriage return and line feed,
// ShowApplicationBox takes the application title as its caption, and an empty caption leaves
// nothing before the colon.
TEST(MessageBoxes, HeadlessRecordsAndPrintsEscaped) {
    auto boxes = std::make_shared<HeadlessMessageBoxes>();
    auto old = SetMessageBoxPolicy(boxes);
    SetApplicationTitle(u"VORevuro");
    ShowApplicationBox(u"Too many\r\n");
    ShowWindowBox(nullptr, u"Can't initialize sound device", u"Error");
    ShowMessageBox(BoxKind::Unowned, u"", u"plain");
    SetMessageBoxPolicy(old);

    // The policy still holds its records after it has been swapped out.
    const auto records = boxes->Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(FormatBoxLine(records[0]), "[box] VORevuro: Too many\\r\\n");
    EXPECT_EQ(FormatBoxLine(records[1]), "[box] Error: Can't initialize sound device");
    EXPECT_EQ(records[1].kind, BoxKind::Window);
    EXPECT_EQ(FormatBoxLine(records[2]), "[box] : plain");
}

TEST(Variant, TextAScriptSees) {
    EXPECT_EQ(Variant().ToText(), u"");
    EXPECT_EQ(Variant::FromInt(-1).ToText(), u"-1");
    EXPECT_EQ(Variant::FromText(u"1").ToText(), u"1");
}
