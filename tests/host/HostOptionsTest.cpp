#include "host/HostOptions.h"
#include "host/PageReader.h"

#include <gtest/gtest.h>

using namespace tavrel::host;

namespace {

std::u16string Param(const tavrel::platform::PropertyBag& bag, std::u16string_view name) {
    return bag.Read(name).value_or(u"<absent>");
}

} // namespace

TEST(HostOptions, BadCommandLinesAreRefusedWithAReason) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--size", "640"},
        {"--size", "0x10"},
        {"--size", "axb"},
        {"--param", "=v"},
        {"--param"},
        {"--encoding", "vp8"},
        {"--quit-after", "soon"},
        {"--call", ""},
        {"ftp://cam/"},
        {"http://cam/page.html"},
        {"http://cam:99999/"},
        {"http://a/", "http://b/"},
        {"--encode-code", "only-login"},
        {"--command"},
        {"--command", "mute"},
        {"--command", "-1"},
        {"--command", "12345678901"},
        {"--record-dir"},
        {"--snapshot-dir", ""},
    };
    for (const auto& args : bad) {
        const ParseOutcome outcome = ParseHostOptions(args);
        EXPECT_FALSE(outcome.options) << args[0];
        EXPECT_FALSE(outcome.error.empty());
    }
}

TEST(HostOptions, CameraUrlGivesThePlainCredentialParameters) {
    const ParseOutcome outcome = ParseHostOptions(
        {"--encoding", "h264", "--size", "320x240", "http://root:p%40ss@cam.local:8080/"});
    ASSERT_TRUE(outcome.options) << outcome.error;
    const auto bag = ComposeParams(*outcome.options, nullptr);
    EXPECT_EQ(Param(bag, u"IP"), u"cam.local");
    EXPECT_EQ(Param(bag, u"WebPort"), u"8080");
    EXPECT_EQ(Param(bag, u"Port"), u"8080");
    EXPECT_EQ(Param(bag, u"Login"), u"root");
    EXPECT_EQ(Param(bag, u"Password"), u"p@ss");
    EXPECT_EQ(Param(bag, u"Encryption"), u"0");
    EXPECT_EQ(Param(bag, u"EncodingMode"), u"2");
    EXPECT_EQ(outcome.options->width, 320);
    EXPECT_EQ(outcome.options->height, 240);

    const auto noUser = ParseHostOptions({"http://10.0.0.5/"});
    ASSERT_TRUE(noUser.options);
    const auto bag2 = ComposeParams(*noUser.options, nullptr);
    EXPECT_EQ(Param(bag2, u"WebPort"), u"80");
    EXPECT_EQ(Param(bag2, u"Login"), u"");
}

TEST(HostOptions, ParamWinsOverPageAndPageOverUrl) {
    const ParseOutcome outcome = ParseHostOptions({"--param", "Lang=3", "http://cam:81/"});
    ASSERT_TRUE(outcome.options);
    tavrel::platform::PropertyBag page;
    page.Add(u"Lang", u"1");
    page.Add(u"IP", u"page-host");
    const auto bag = ComposeParams(*outcome.options, &page);
    EXPECT_EQ(Param(bag, u"Lang"), u"3");
    EXPECT_EQ(Param(bag, u"IP"), u"page-host");
    EXPECT_EQ(Param(bag, u"WebPort"), u"81");
}

TEST(HostOptions, EditorPagesGetTheEditorsClientUnlessSizeIsGiven) {
    struct Case {
        std::vector<std::string> args;
        int width, height;
    };
    const Case cases[] = {
        {{"--param", "MDMode=1"}, 640, 680},
        {{"--param", "MDMode=2"}, 640, 680},
        {{"--param", "MDMode=0"}, 640, 480},
        {{}, 640, 480},
        {{"--param", "MDMode=1", "--size", "800x600"}, 800, 600},
    };
    for (const Case& c : cases) {
        ParseOutcome outcome = ParseHostOptions(c.args);
        ASSERT_TRUE(outcome.options);
        ApplyEditorSize(*outcome.options, ComposeParams(*outcome.options, nullptr));
        EXPECT_EQ(outcome.options->width, c.width) << testing::PrintToString(c.args);
        EXPECT_EQ(outcome.options->height, c.height) << testing::PrintToString(c.args);
    }
}

TEST(HostOptions, CallLines) {
    EXPECT_EQ(ParseCallLine("StartRun").method, "StartRun");
    EXPECT_FALSE(ParseCallLine("StartRun").argument);
    const CallLine fit = ParseCallLine("FitWindow w=1024 h=768");
    EXPECT_EQ(fit.method, "FitWindow");
    EXPECT_EQ(fit.argument, "w=1024 h=768");
    EXPECT_EQ(ParseCallLine("  saveSnapshot ").argument, "");
}

TEST(HostOptions, CommandsRunInOrderWithTheCalls) {
    const ParseOutcome outcome =
        ParseHostOptions({"--call", "StartRun", "--command", "32769", "--call", "StartSpeak"});
    ASSERT_TRUE(outcome.options) << outcome.error;
    EXPECT_EQ(outcome.options->calls,
              (std::vector<std::string>{"StartRun", "command 32769", "StartSpeak"}));
    EXPECT_EQ(ParseCallLine(outcome.options->calls[1]).method, kCommandLine);
}

TEST(PageReader, ParamsOfTheFirstObject) {
    const char* html = R"(<html><body>
<OBJECT id="cam" classid="clsid:..." width=640 height=480>
  <PARAM NAME="IP" VALUE="192.168.0.20">
  <param name='WebPort' value='8080'/>
  <param name=Lang value=3>
  <param name="Login" value="a&amp;b &#x4E2D;&#25991; &bogus; &#x110000;">
  <param value="x" name="Code">
  <param name="Empty">
</OBJECT>
<object><param name="IP" value="second"></object>)";
    const auto bag = ReadObjectParams(html);
    ASSERT_TRUE(bag);
    EXPECT_EQ(Param(*bag, u"IP"), u"192.168.0.20");
    EXPECT_EQ(Param(*bag, u"WebPort"), u"8080");
    EXPECT_EQ(Param(*bag, u"Lang"), u"3");
    EXPECT_EQ(Param(*bag, u"Login"), u"a&b 中文 &bogus; \uFFFD");
    EXPECT_EQ(Param(*bag, u"Code"), u"x");
    EXPECT_EQ(Param(*bag, u"Empty"), u"");
    EXPECT_EQ(bag->Entries().size(), 6u);

    EXPECT_FALSE(ReadObjectParams("<html><objects></objects></html>"));
    // Broken pages end where the text ends.
    const auto cut = ReadObjectParams("<object><param name=\"IP\" value=\"h");
    ASSERT_TRUE(cut);
    EXPECT_EQ(Param(*cut, u"IP"), u"h");
}
