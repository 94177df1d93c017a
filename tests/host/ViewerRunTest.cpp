// The viewer program as a user runs it: headless, against our camera, through
// the control module it opens at run time.
#include "tests/support/CameraProcess.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tavrel::test::TempPath;

namespace {

struct ViewerRun {
    int status = -1;
    std::string out, err;
};

// Runs tavrel-viewer with `args` to its end, standard input from `input`.
ViewerRun RunViewer(const std::vector<std::string>& args, const std::string& input = "") {
    tavrel::test::ChildProcess viewer(tavrel::test::BinPath("tavrel-viewer"), args, input);
    ViewerRun run;
    run.status = viewer.Wait(60000);
    run.out = viewer.Stdout();
    run.err = viewer.Stderr();
    return run;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string CameraUrl(const tavrel::test::CameraProcess& camera, const std::string& user = "") {
    return "http://" + user + "127.0.0.1:" + std::to_string(camera.HttpPort()) + "/";
}

} // namespace

TEST(Viewer, StartRunOutcomesAsTheUserSeesThem) {
    tavrel::test::CameraProcess open;
    tavrel::test::CameraProcess full({"--max-users", "2", "--current-users", "2"});
    ASSERT_TRUE(open.Started() && full.Started());

    ViewerRun ok = RunViewer({"--headless", CameraUrl(open)});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "StartRun -> \"1\"\n");
    EXPECT_EQ(ok.err.find("[box]"), std::string::npos) << ok.err;

    ViewerRun crowded = RunViewer({"--headless", CameraUrl(full)});
    EXPECT_EQ(crowded.out, "StartRun -> \"0\"\n");
    EXPECT_NE(
        crowded.err.find("[box] VORevuro: There are too many people accessing the IP camera at "
                         "this time. Please try it later.\\r\\n\n"),
        std::string::npos)
        << crowded.err;

    ViewerRun noIp = RunViewer({"--headless", "--param", "Port=80"});
    EXPECT_EQ(noIp.out, "StartRun -> \"0\"\n");
    EXPECT_NE(noIp.err.find("[box] VORevuro: Reading parameters from html was failed\n"),
              std::string::npos);
}

TEST(Viewer, EncodedCodeOpensAProtectedCameraFromAPage) {
    tavrel::test::CameraProcess camera(
        {"--user", "op\xc3\xa9rateur", "--password", "s e c r e t", "--auth", "digest"});
    ASSERT_TRUE(camera.Started());
    ViewerRun code = RunViewer({"--encode-code", "op\xc3\xa9rateur", "s e c r e t"});
    ASSERT_EQ(code.status, 0);
    ASSERT_FALSE(code.out.empty());
    code.out.pop_back(); // newline

    const std::string page = TempPath("page.html");
    std::ofstream(page) << "<html><object classid=\"clsid:6F1C2B3A-8E4D-4C7B-9A2E-5D3B7C1E0F42\">\n"
                        << "<param name=\"IP\" value=\"127.0.0.1\">\n"
                        << "<param name=\"Port\" value=\"\">\n"
                        << "<param name=\"WebPort\" value=\"" << camera.HttpPort() << "\">\n"
                        << "<param name=\"Code\" value=\"" << code.out << "\">\n"
                        << "</object></html>\n";
    // The calls come line by line from standard input, as a page's script would.
    ViewerRun run =
        RunViewer({"--headless", "--page", page, "--script", "-"}, "# start\nsleep 10\nStartRun\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "StartRun -> \"1\"\n") << run.err;
}

TEST(Viewer, MuteCommandAndTalkCalls) {
    tavrel::test::CameraProcess camera;
    ASSERT_TRUE(camera.Started());
    // A command alone acts on a started window: StartRun runs first.
    ViewerRun mute = RunViewer({"--headless", "--command", "32769", CameraUrl(camera)});
    EXPECT_EQ(mute.status, 0) << mute.err;
    EXPECT_EQ(mute.out, "StartRun -> \"1\"\ncommand 32769 -> 1\n") << mute.err;

    ViewerRun script = RunViewer({"--headless", "--script", "-", CameraUrl(camera)},
                                 "StartRun\nStartSpeak\ncommand 32769\ncommand 4\nStopSpeak\n");
    EXPECT_EQ(script.status, 0) << script.err;
    EXPECT_EQ(
        script.out,
        "StartRun -> \"1\"\nStartSpeak ->\ncommand 32769 -> 1\ncommand 4 -> 0\nStopSpeak ->\n")
        << script.err;
}

TEST(Viewer, FoldersAndSnapshotsFromCallLines) {
    tavrel::test::CameraProcess camera;
    ASSERT_TRUE(camera.Started());
    const std::string shots = TempPath("viewer-shots");
    const std::string records = TempPath("viewer-records");
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    ViewerRun run = RunViewer(
        {"--headless", "--snapshot-dir", shots, "--record-dir", records, "--script", "-",
         CameraUrl(camera)},
        "getSnapshotPath\ngetRecordPath\nIsProtectMode\nStartRun\nsaveSnapshot shot\nsleep "
        "1500\nsaveSnapshot ../escape\nsleep 1500\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "getSnapshotPath -> \"" + shots + "\"\ngetRecordPath -> \"" + records +
                           "\"\nIsProtectMode -> \"0\"\nStartRun -> \"1\"\nsaveSnapshot "
                           "->\nsaveSnapshot ->\n")
        << run.err;
    EXPECT_NE(run.err.find("[box] Message: Snapshot has been saved as " + shots + "/shot.jpg\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("[box] : The path of saving file is wrong.\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(shots + "/shot.jpg").substr(0, 2), "\xff\xd8");
    EXPECT_FALSE(std::filesystem::exists(TempPath("escape.jpg")));

    // Without the options: the XDG pictures and videos folders, made if missing.
    const std::string home = TempPath("viewer-home");
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home + "/.config");
    std::ofstream(home + "/.config/user-dirs.dirs")
        << "XDG_PICTURES_DIR=\"$HOME/P\"\nXDG_VIDEOS_DIR=\"$HOME/V\"\n";
    tavrel::test::ChildProcess defaults(
        tavrel::test::BinPath("tavrel-viewer"),
        {"--headless", "--call", "getSnapshotPath", "--call", "getRecordPath", CameraUrl(camera)},
        "", {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
    EXPECT_EQ(defaults.Wait(60000), 0) << defaults.Stderr();
    EXPECT_EQ(defaults.Stdout(),
              "getSnapshotPath -> \"" + home + "/P\"\ngetRecordPath -> \"" + home + "/V\"\n");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/P"));
}

// Page text on call lines: invalid UTF-8, NUL, printf conversions and 32 KiB
// come back as given in results, traces and boxes, an invalid byte as U+FFFD
// everywhere and NUL as \x00 in results and traces.
TEST(Viewer, PageTextOnCallLinesComesBackAsGiven) {
    using namespace std::string_literals;
    tavrel::test::CameraProcess camera;
    ASSERT_TRUE(camera.Started());
    const std::string shots = TempPath("viewer-page-text");
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    const std::string big(32 * 1024, 'q');
    const std::string fffd = "\xef\xbf\xbd";
    const auto lines = [](std::initializer_list<std::string> each) {
        std::string text;
        for (const std::string& line : each)
            text += line + "\n";
        return text;
    };
    const std::string script =
        lines({"setRecordPath a\xff"s + "b\0c%s%n%x"s, "getRecordPath", "setRecordPath " + big,
               "getRecordPath", "setSnapshotPath " + shots, "StartRun", "saveSnapshot %s%n%x\xfe",
               "sleep 1500", "setRecordPath /nonexistent/%s%n%x", "recordAVI %n%s", "sleep 300"});
    ViewerRun run =
        RunViewer({"--headless", "--trace", "--script", "-", CameraUrl(camera)}, script);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, lines({"setRecordPath ->", "getRecordPath -> \"a" + fffd + "b\\x00c%s%n%x\"",
                              "setRecordPath ->", "getRecordPath -> \"" + big + "\"",
                              "setSnapshotPath ->", "StartRun -> \"1\"", "saveSnapshot ->",
                              "setRecordPath ->", "recordAVI -> -1"}));
    for (const std::string& line :
         {"control: setRecordPath(a" + fffd + "b\\x00c%s%n%x)\n",
          "control: setRecordPath(" + big + ")\n", "control: saveSnapshot(%s%n%x" + fffd + ")\n",
          "[box] Message: Snapshot has been saved as " + shots + "/%s%n%x" + fffd + ".jpg\n",
          "control: recordAVI(%n%s)\n"s, "[box] VORevuro: Record File Path is not exist\n"s})
        EXPECT_NE(run.err.find(line), std::string::npos) << line.substr(0, 80) << "\n" << run.err;
    EXPECT_EQ(ReadFile(shots + "/%s%n%x" + fffd + ".jpg").substr(0, 2), "\xff\xd8");
}

TEST(Viewer, QuitSignalsEndTheViewerAsClosingTheWindowDoes) {
    tavrel::test::CameraProcess camera({"--log"});
    ASSERT_TRUE(camera.Started());
    std::size_t streams = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        tavrel::test::ChildProcess viewer(tavrel::test::BinPath("tavrel-viewer"),
                                          {"--headless", "--quit-after", "60", CameraUrl(camera)});
        ASSERT_TRUE(viewer.Started());
        ASSERT_TRUE(camera.WaitForLines("GET /mjpg/video.mjpg", ++streams, 10000));
        viewer.Kill(signal);
        EXPECT_EQ(viewer.Wait(10000), 0) << viewer.Stderr();
        EXPECT_EQ(viewer.Stdout(), "StartRun -> \"1\"\n");
    }
}

TEST(Viewer, ScreenshotOfTheHeadlessWindow) {
    tavrel::test::CameraProcess camera;
    ASSERT_TRUE(camera.Started());
    const std::string shot = TempPath("shot.png");
    std::remove(shot.c_str());
    ViewerRun run = RunViewer({"--headless", "--size", "320x240", "--screenshot", shot,
                               "--quit-after", "0.5", CameraUrl(camera)});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string png = ReadFile(shot);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Width and height in the IHDR chunk, big-endian.
    auto be32 = [&](std::size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 320u);
    EXPECT_EQ(be32(20), 240u);
}

TEST(Viewer, UsageErrorsExitWithStatus2) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--nope"}, {"--size", "big"}, {"not-a-url"}}) {
        ViewerRun run = RunViewer(args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_NE(run.err.find("tavrel-viewer:"), std::string::npos);
    }
    EXPECT_EQ(RunViewer({"--help"}).status, 0);
}
