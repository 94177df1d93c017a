#include "host/HostOptions.h"
#include "host/PageReader.h"
#include "host/ScriptLines.h"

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
        {"http://a/", "http://b/", "http://c:0x50/"},
        {"--register", "--unregister"},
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

TEST(HostOptions, EveryFurtherCameraUrlIsOneMoreControl) {
    const ParseOutcome outcome =
        ParseHostOptions({"http://a/", "--param", "Lang=3", "http://b:81/", "http://u:p@c/"});
    ASSERT_TRUE(outcome.options) << outcome.error;
    EXPECT_EQ(Param(outcome.options->urlParams, u"IP"), u"a");
    ASSERT_EQ(outcome.options->moreUrlParams.size(), 2u);
    EXPECT_EQ(Param(outcome.options->moreUrlParams[0], u"Port"), u"81");
    EXPECT_EQ(Param(outcome.options->moreUrlParams[1], u"Login"), u"u");
    EXPECT_FALSE(outcome.options->sizeGiven);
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

TEST(PageReader, EveryObjectWithItsClassSizeAndParams) {
    const char* html = R"(<body>
<object classid="clsid:6F1C2B3A-8E4D-4C7B-9A2E-5D3B7C1E0F42" width="320" height=240px>
  <param name="IP" value="cam1"></object>
<object width="50%" height=0><param name="IP" value="cam2">
<OBJECT classid='&#x63;lsid:x' width=99999 height="200 ">
  <param name="IP" value="cam3"><param name="Port" value="81">
</object>)";
    const auto objects = ReadPageObjects(html);
    ASSERT_EQ(objects.size(), 3u);
    struct Expected {
        const char* classId;
        std::optional<int> width, height;
        const char16_t* ip;
        std::size_t params;
    } expected[] = {
        {"clsid:6F1C2B3A-8E4D-4C7B-9A2E-5D3B7C1E0F42", 320, 240, u"cam1", 1},
        // Not closed: its params end at the next object.
        {"", std::nullopt, std::nullopt, u"cam2", 1},
        {"clsid:x", std::nullopt, 200, u"cam3", 2},
    };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(objects[i].classId, expected[i].classId);
        EXPECT_EQ(objects[i].width, expected[i].width);
        EXPECT_EQ(objects[i].height, expected[i].height);
        EXPECT_EQ(Param(objects[i].params, u"IP"), expected[i].ip);
        EXPECT_EQ(objects[i].params.Entries().size(), expected[i].params);
    }
    EXPECT_TRUE(ReadPageObjects("<p>no objects</p>").empty());
}

TEST(ScriptLines, EachLineReadsAsWhatItSays) {
    using Kind = ScriptLine::Kind;
    struct Case {
        std::string line;
        Kind kind;
        int target;
        std::string method;
        std::optional<std::string> argument;
        int32_t number;
    } cases[] = {
        {"", Kind::Skip, 1, "", std::nullopt, 0},
        {"   ", Kind::Skip, 1, "", std::nullopt, 0},
        {"# StartRun", Kind::Skip, 1, "", std::nullopt, 0},
        {"  #", Kind::Skip, 1, "", std::nullopt, 0},
        {"StartRun", Kind::Call, 1, "StartRun", std::nullopt, 0},
        {"StartRun\r", Kind::Call, 1, "StartRun", std::nullopt, 0},
        {"recordAVI  two  spaces ", Kind::Call, 1, "recordAVI", " two  spaces ", 0},
        {"saveSnapshot ", Kind::Call, 1, "saveSnapshot", "", 0},
        {"@3 FitWindow w=1&h=2", Kind::Call, 3, "FitWindow", "w=1&h=2", 0},
        {"@12   getVersion", Kind::Call, 12, "getVersion", std::nullopt, 0},
        {"@2 command 32769", Kind::Command, 2, "", std::nullopt, 32769},
        {"command 4294967296", Kind::Command, 1, "", std::nullopt, 2147483647},
        {"command", Kind::Command, 1, "", std::nullopt, 0},
        {"sleep 250", Kind::Sleep, 1, "", std::nullopt, 250},
        {"sleep -5", Kind::Sleep, 1, "", std::nullopt, 0},
        {"sleep 99999999999", Kind::Sleep, 1, "", std::nullopt, 2147483647},
        {"@0 StartRun", Kind::Refused, 1, "", std::nullopt, 0},
        {"@ StartRun", Kind::Refused, 1, "", std::nullopt, 0},
        {"@-1 StartRun", Kind::Refused, 1, "", std::nullopt, 0},
        {"@2x StartRun", Kind::Refused, 1, "", std::nullopt, 0},
        {"@2", Kind::Refused, 1, "", std::nullopt, 0},
        {"@2 # about the second", Kind::Skip, 1, "", std::nullopt, 0},
        {"@99999999999 StartRun", Kind::Call, 2147483647, "StartRun", std::nullopt, 0},
        {std::string(kMaxScriptLineBytes + 1, 'a'), Kind::Refused, 1, "", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        const ScriptLine read = ReadScriptLine(c.line);
        EXPECT_EQ(read.kind, c.kind);
        if (c.kind == Kind::Refused) {
            EXPECT_FALSE(read.error.empty());
            continue;
        }
        EXPECT_EQ(read.target, c.target);
        EXPECT_EQ(read.method, c.method);
        EXPECT_EQ(read.argument, c.argument);
        EXPECT_EQ(read.number, c.number);
    }
}

// A line over 64 KiB is dropped as it arrives, whatever the pieces it comes
// in, and the lines around it pass whole.
TEST(ScriptLines, TheSplitterHoldsAtMost64KiBOfALine) {
    const std::string longest(kMaxScriptLineBytes, 'x');
    const std::string input = "first\n" + longest + "\n" + longest + "y\nlast";
    for (std::size_t piece : {std::size_t(1), std::size_t(4096), input.size()}) {
        SCOPED_TRACE(piece);
        std::vector<std::pair<std::string, bool>> lines;
        ScriptLineSplitter splitter([&](std::string_view line, bool tooLong) {
            lines.emplace_back(std::string(line), tooLong);
        });
        for (std::size_t at = 0; at < input.size(); at += piece)
            splitter.Feed(std::string_view(input).substr(at, piece));
        splitter.Finish();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], std::make_pair(std::string("first"), false));
        EXPECT_EQ(lines[1], std::make_pair(longest, false));
        EXPECT_EQ(lines[2], std::make_pair(std::string(), true));
        EXPECT_EQ(lines[3], std::make_pair(std::string("last"), false));
    }
}
