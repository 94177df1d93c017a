// The viewer in a real X window, driven as a person would: the camera refuses,
// a message box appears, and a key press on it lets the start-up finish; the
// Mute, Talk and Record buttons clicked. Each test has an X server of its own: on the
// display that the other GUI tests share, another test's window could lie
// over the viewer's and take the clicks.
#include "tests/support/CameraProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MediaCheck.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

using namespace tavrel::test;

namespace {

// Runs xdotool with `args` on `x`; its standard output.
std::string XDoTool(const XServer& x, const std::vector<std::string>& args) {
    ChildProcess tool("/usr/bin/xdotool", args, "", {"DISPLAY=" + x.Display()});
    tool.Wait(10000);
    return tool.Stdout();
}

// The environment that puts a program on `x`.
std::vector<std::string> On(const XServer& x) {
    return {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"};
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

TEST(ViewerX, RefusalBoxWaitsForTheUserThenStartRunEnds) {
    XServer x(1024, 768, 24);
    ASSERT_TRUE(x.Started());
    CameraProcess camera({"--max-users", "1", "--current-users", "1"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ChildProcess viewer(
        BinPath("tavrel-viewer"),
        {"--quit-after", "30", "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/"}, "",
        On(x));
    ASSERT_TRUE(viewer.Started());

    std::string box;
    ASSERT_TRUE(WaitFor(
        [&] {
            return !(box = XDoTool(x, {"search", "--onlyvisible", "--name", "^VORevuro$"})).empty();
        },
        15000))
        << viewer.Stderr();
    box = box.substr(0, box.find('\n'));
    // The box holds the start-up: nothing is printed while it is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(viewer.Stdout(), "");

    XDoTool(x, {"windowfocus", "--sync", box});
    XDoTool(x, {"key", "--window", box, "Return"});
    EXPECT_TRUE(WaitFor([&] { return viewer.Stdout() == "StartRun -> \"0\"\n"; }, 10000))
        << viewer.Stdout();
    viewer.Kill(SIGTERM);
    viewer.Wait(5000);
}

TEST(ViewerX, ButtonsSendTheCommandAndTheCalls) {
    XServer x(1024, 768, 24);
    ASSERT_TRUE(x.Started());
    CameraProcess camera;
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ChildProcess viewer(BinPath("tavrel-viewer"),
                        {"--quit-after", "30", "--size", "320x240",
                         "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/"},
                        "", On(x));
    ASSERT_TRUE(viewer.Started());
    std::string window;
    ASSERT_TRUE(WaitFor(
        [&] {
            return !(window = XDoTool(x, {"search", "--onlyvisible", "--name", "^Tavrel Viewer$"}))
                        .empty();
        },
        15000))
        << viewer.Stderr();
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(WaitFor([&] { return viewer.Stdout() == "StartRun -> \"1\"\n"; }, 10000))
        << viewer.Stdout();

    // The buttons sit in a row under the 320 x 240 control: Mute, then Talk.
    auto click = [&](int column) {
        XDoTool(x, {"mousemove", "--window", window, std::to_string(column), "258", "click", "1"});
    };
    click(44);
    EXPECT_TRUE(WaitFor(
        [&] { return viewer.Stdout().find("command 32769 -> 1\n") != std::string::npos; }, 5000))
        << viewer.Stdout();
    click(128);
    EXPECT_TRUE(
        WaitFor([&] { return viewer.Stdout().find("StartSpeak ->\n") != std::string::npos; }, 5000))
        << viewer.Stdout();
    click(128);
    EXPECT_TRUE(
        WaitFor([&] { return viewer.Stdout().find("StopSpeak ->\n") != std::string::npos; }, 5000))
        << viewer.Stdout();
    // Then Fit (eighth: the control's size, then on), Zoom (seventh) and Full
    // (sixth, last, since its window covers the screen).
    auto saw = [&](const char* line) {
        return WaitFor([&] { return viewer.Stdout().find(line) != std::string::npos; }, 5000);
    };
    click(632);
    EXPECT_TRUE(saw("FitWindow ->\nIsFitWindow ->\n")) << viewer.Stdout();
    click(548);
    EXPECT_TRUE(saw("IsZoom ->\n")) << viewer.Stdout();
    click(464);
    EXPECT_TRUE(saw("IsFullWindow ->\n")) << viewer.Stdout();
    viewer.Kill(SIGTERM);
    viewer.Wait(5000);
}

TEST(ViewerX, SnapshotButtonSavesThePictureAndASignalDismissesTheBox) {
    XServer x(1024, 768, 24);
    ASSERT_TRUE(x.Started());
    CameraProcess camera;
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const std::string shots = TempPath("x-shots");
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    ChildProcess viewer(BinPath("tavrel-viewer"),
                        {"--quit-after", "60", "--size", "320x240", "--snapshot-dir", shots,
                         "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/"},
                        "", On(x));
    ASSERT_TRUE(viewer.Started());
    std::string window;
    ASSERT_TRUE(WaitFor(
        [&] {
            return !(window = XDoTool(x, {"search", "--onlyvisible", "--name", "^Tavrel Viewer$"}))
                        .empty();
        },
        15000))
        << viewer.Stderr();
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(WaitFor([&] { return viewer.Stdout() == "StartRun -> \"1\"\n"; }, 10000))
        << viewer.Stdout();

    // Snapshot is the third button in the row under the control.
    XDoTool(x, {"mousemove", "--window", window, "212", "258", "click", "1"});
    EXPECT_TRUE(WaitFor(
        [&] { return viewer.Stdout().find("saveSnapshot ->\n") != std::string::npos; }, 5000))
        << viewer.Stdout();
    // The saved box stays up until someone answers it; the file is there.
    EXPECT_TRUE(WaitFor(
        [&] {
            return !XDoTool(x, {"search", "--onlyvisible", "--name", "^Message$"}).empty();
        },
        10000));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(shots))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("Snapshot_", 0), 0u) << names[0];
    EXPECT_EQ(names[0].substr(names[0].size() - 4), ".jpg") << names[0];

    // A signal with the box still open: the viewer ends at once, as if closed.
    viewer.Kill(SIGTERM);
    EXPECT_EQ(viewer.Wait(10000), 0) << viewer.Stderr();
}

// The Record button starts a recording under a time-stamped name; SIGTERM
// while it runs finishes the file (index and rates written) and the stop's
// box is printed and dismissed.
TEST(ViewerX, RecordButtonRecordsAndASignalFinishesTheFile) {
    XServer x(1024, 768, 24);
    ASSERT_TRUE(x.Started());
    CameraProcess camera({"--size", "320x240", "--fps", "25"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const std::string records = TempPath("x-records");
    std::filesystem::remove_all(records);
    std::filesystem::create_directories(records);
    ChildProcess viewer(BinPath("tavrel-viewer"),
                        {"--quit-after", "60", "--size", "320x240", "--record-dir", records,
                         "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/"},
                        "", On(x));
    ASSERT_TRUE(viewer.Started());
    std::string window;
    ASSERT_TRUE(WaitFor(
        [&] {
            return !(window = XDoTool(x, {"search", "--onlyvisible", "--name", "^Tavrel Viewer$"}))
                        .empty();
        },
        15000))
        << viewer.Stderr();
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(WaitFor([&] { return viewer.Stdout() == "StartRun -> \"1\"\n"; }, 10000))
        << viewer.Stdout();

    // Record is the fourth button in the row under the control.
    XDoTool(x, {"mousemove", "--window", window, "296", "258", "click", "1"});
    ASSERT_TRUE(WaitFor(
        [&] { return viewer.Stdout().find("recordAVI -> 0\n") != std::string::npos; }, 5000))
        << viewer.Stdout() << viewer.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    viewer.Kill(SIGTERM);
    EXPECT_EQ(viewer.Wait(10000), 0) << viewer.Stderr();
    EXPECT_NE(viewer.Stderr().find("Recording has been stopped."), std::string::npos)
        << viewer.Stderr();

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(records))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("Record_", 0), 0u);
    ExpectReadable(files[0].string());
    EXPECT_GE(CountFrames(files[0].string(), "v:0"), 20);
}

// Two cameras in a grid: a click on a tile selects it, and the Talk and Mute
// buttons then reach only that tile's control and camera.
TEST(ViewerX, AClickedTileIsTheOneTheButtonsActOn) {
    XServer x(1024, 768, 24);
    ASSERT_TRUE(x.Started());
    CameraProcess first({"--log"});
    CameraProcess second({"--log"});
    ASSERT_TRUE(first.Started() && second.Started());
    std::vector<std::string> environment = On(x);
    environment.push_back("SDL_DISKAUDIOFILEIN=/dev/zero"); // a silent microphone
    ChildProcess viewer(BinPath("tavrel-viewer"),
                        {"--quit-after", "30", "--size", "320x240",
                         "http://127.0.0.1:" + std::to_string(first.HttpPort()) + "/",
                         "http://127.0.0.1:" + std::to_string(second.HttpPort()) + "/"},
                        "", environment);
    ASSERT_TRUE(viewer.Started());
    std::string window;
    ASSERT_TRUE(WaitFor(
        [&] {
            return !(window = XDoTool(x, {"search", "--onlyvisible", "--name", "^Tavrel Viewer$"}))
                        .empty();
        },
        15000))
        << viewer.Stderr();
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(WaitFor(
        [&] { return viewer.Stdout().find("@2 command 32769 -> 1\n") != std::string::npos; },
        10000))
        << viewer.Stdout();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    // Tiles of 320 x 240 in 326 x 246 cells; the buttons under them: Mute, Talk.
    auto click = [&](int column, int row) {
        XDoTool(x, {"mousemove", "--window", window, std::to_string(column), std::to_string(row),
                    "click", "1"});
    };
    click(480, 120); // the second tile
    click(128, 264); // Talk
    EXPECT_TRUE(WaitFor(
        [&] { return viewer.Stdout().find("@2 StartSpeak ->\n") != std::string::npos; }, 5000))
        << viewer.Stdout();
    EXPECT_TRUE(second.WaitForLine("talk: 1 open"));
    click(44, 264); // Mute: the second tile was muted at start, so this unmutes it
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string out = viewer.Stdout();
            return out.find("@2 command 32769 -> 1\n") != out.rfind("@2 command 32769 -> 1\n");
        },
        5000))
        << viewer.Stdout();
    EXPECT_EQ(viewer.Stdout().find("@1 StartSpeak"), std::string::npos);
    EXPECT_EQ(viewer.Stdout().find("@1 command"), std::string::npos);
    for (const std::string& line : first.Lines())
        EXPECT_EQ(line.find("talk:"), std::string::npos) << line;

    click(160, 120); // the first tile: its own, unchecked Talk state
    click(128, 264);
    EXPECT_TRUE(WaitFor(
        [&] { return viewer.Stdout().find("@1 StartSpeak ->\n") != std::string::npos; }, 5000))
        << viewer.Stdout();
    viewer.Kill(SIGTERM);
    viewer.Wait(5000);
}

namespace {

// The size of the top-level window under the pointer, as "WxH".
std::string WindowSizeUnderPointer(const XServer& x) {
    const std::string location = XDoTool(x, {"getmouselocation", "--shell"});
    const std::size_t at = location.find("WINDOW=");
    if (at == std::string::npos)
        return {};
    const std::string window = location.substr(at + 7, location.find('\n', at) - at - 7);
    const std::string geometry = XDoTool(x, {"getwindowgeometry", "--shell", window});
    auto value = [&](const std::string& key) {
        const std::size_t p = geometry.find(key + "=");
        return p == std::string::npos ? std::string()
                                      : geometry.substr(p + key.size() + 1, geometry.find('\n', p) -
                                                                                p - key.size() - 1);
    };
    return value("WIDTH") + "x" + value("HEIGHT");
}

// The sizes of the viewer's top-level windows shown on `x`, as "WxH", in the
// server's order.
std::vector<std::string> ViewerWindowSizes(const XServer& x) {
    std::vector<std::string> sizes;
    std::istringstream windows(
        XDoTool(x, {"search", "--onlyvisible", "--maxdepth", "1", "--class", "^tavrel-viewer$"}));
    for (std::string window; std::getline(windows, window);) {
        const std::string geometry = XDoTool(x, {"getwindowgeometry", window});
        const std::size_t at = geometry.find("Geometry: ");
        if (at != std::string::npos)
            sizes.push_back(geometry.substr(at + 10, geometry.find('\n', at) - at - 10));
    }
    return sizes;
}

// A viewer showing the camera in a 640 x 480 control on `x`, in blit mode
// unless `paintingMode` names another; its window id.
std::string StartViewer(const XServer& x, const CameraProcess& camera,
                        std::unique_ptr<ChildProcess>& viewer,
                        const std::string& paintingMode = "1") {
    viewer = std::make_unique<ChildProcess>(
        BinPath("tavrel-viewer"),
        std::vector<std::string>{"--quit-after", "30", "--trace", "--param",
                                 "PaintingMode=" + paintingMode,
                                 "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/"},
        "", On(x));
    std::string window;
    if (!WaitFor(
            [&] {
                return !(window =
                             XDoTool(x, {"search", "--onlyvisible", "--name", "^Tavrel Viewer$"}))
                            .empty();
            },
            15000))
        return {};
    if (!WaitFor([&] { return viewer->Stdout() == "StartRun -> \"1\"\n"; }, 10000))
        return {};
    return window.substr(0, window.find('\n'));
}

} // namespace

// A double click on the video fills the screen with it; Esc brings it back.
TEST(ViewerX, DoubleClickEntersFullWindowAndEscLeaves) {
    XServer x(1024, 768, 24);
    ASSERT_TRUE(x.Started());
    CameraProcess camera;
    ASSERT_TRUE(camera.Started()) << camera.Error();
    std::unique_ptr<ChildProcess> viewer;
    const std::string window = StartViewer(x, camera, viewer);
    ASSERT_FALSE(window.empty()) << viewer->Stderr();

    XDoTool(x, {"mousemove", "--window", window, "300", "200"});
    EXPECT_EQ(WindowSizeUnderPointer(x), "640x516");
    XDoTool(x, {"click", "--repeat", "2", "--delay", "50", "1"});
    EXPECT_TRUE(WaitFor([&] { return WindowSizeUnderPointer(x) == "1024x768"; }, 5000))
        << WindowSizeUnderPointer(x);
    XDoTool(x, {"key", "Escape"});
    EXPECT_TRUE(WaitFor([&] { return WindowSizeUnderPointer(x) == "640x516"; }, 5000))
        << WindowSizeUnderPointer(x);
    viewer->Kill(SIGTERM);
    viewer->Wait(5000);
}

// OpenGL mode: the double click on the video (its OpenGL child takes the
// clicks) shows the full-screen window over the screen; Esc hides it and the
// video window is where it was.
TEST(ViewerX, GpuModeDoubleClickShowsTheFullScreenWindowAndEscLeaves) {
    XServer x(1024, 768, 24);
    ASSERT_TRUE(x.Started());
    CameraProcess camera;
    ASSERT_TRUE(camera.Started()) << camera.Error();
    std::unique_ptr<ChildProcess> viewer;
    const std::string window = StartViewer(x, camera, viewer, "2");
    ASSERT_FALSE(window.empty()) << viewer->Stderr();
    ASSERT_NE(viewer->Stderr().find("presenter: gpu"), std::string::npos) << viewer->Stderr();
    // The OpenGL child shows with the first picture.
    ASSERT_TRUE(WaitFor(
        [&] { return viewer->Stderr().find("gpu: back buffer") != std::string::npos; }, 10000))
        << viewer->Stderr();

    // (The pointer's window can't be asked here: over an OpenGL child
    // xdotool names none.)
    using Sizes = std::vector<std::string>;
    EXPECT_EQ(ViewerWindowSizes(x), Sizes{"640x516"});
    XDoTool(x, {"mousemove", "--window", window, "300", "200", "click", "--repeat", "2", "--delay",
                "50", "1"});
    EXPECT_TRUE(WaitFor(
        [&] {
            return ViewerWindowSizes(x) == Sizes{"640x516", "1024x768"};
        },
        5000))
        << ::testing::PrintToString(ViewerWindowSizes(x));
    XDoTool(x, {"key", "Escape"});
    EXPECT_TRUE(WaitFor([&] { return ViewerWindowSizes(x) == Sizes{"640x516"}; }, 5000))
        << ::testing::PrintToString(ViewerWindowSizes(x));
    viewer->Kill(SIGTERM);
    EXPECT_EQ(viewer->Wait(10000), 0) << viewer->Stderr();
}

// A right click opens the context menu; its first item, Mute, mutes.
TEST(ViewerX, RightClickThenMuteMutes) {
    XServer x(1024, 768, 24);
    ASSERT_TRUE(x.Started());
    CameraProcess camera;
    ASSERT_TRUE(camera.Started()) << camera.Error();
    std::unique_ptr<ChildProcess> viewer;
    const std::string window = StartViewer(x, camera, viewer);
    ASSERT_FALSE(window.empty()) << viewer->Stderr();

    XDoTool(x, {"mousemove", "--window", window, "300", "200", "click", "3"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XDoTool(x, {"mousemove_relative", "20", "10", "click", "1"});
    EXPECT_TRUE(
        WaitFor([&] { return viewer->Stderr().find("audio: muted") != std::string::npos; }, 5000))
        << viewer->Stderr();
    viewer->Kill(SIGTERM);
    viewer->Wait(5000);
}
