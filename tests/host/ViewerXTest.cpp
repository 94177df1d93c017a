// The viewer in a real X window, driven as a person would: the camera refuses,
// a message box appears, and a key press on it lets the start-up finish.
#include "tests/support/CameraProcess.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace tavrel::test;

namespace {

// Runs xdotool with `args`; its standard output.
std::string XDoTool(const std::vector<std::string>& args) {
    ChildProcess tool("/usr/bin/xdotool", args);
    tool.Wait(10000);
    return tool.Stdout();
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
    CameraProcess camera({"--max-users", "1", "--current-users", "1"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ChildProcess viewer(BinPath("tavrel-viewer"),
                        {"--quit-after", "30", "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/"});
    ASSERT_TRUE(viewer.Started());

    std::string box;
    ASSERT_TRUE(WaitFor([&] { return !(box = XDoTool({"search", "--onlyvisible", "--name", "^VORevuro$"})).empty(); },
                        15000))
        << viewer.Stderr();
    box = box.substr(0, box.find('\n'));
    // The box holds the start-up: nothing is printed while it is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(viewer.Stdout(), "");

    XDoTool({"windowfocus", "--sync", box});
    XDoTool({"key", "--window", box, "Return"});
    EXPECT_TRUE(WaitFor([&] { return viewer.Stdout() == "StartRun -> 0\n"; }, 10000)) << viewer.Stdout();
    viewer.Kill(SIGTERM);
    viewer.Wait(5000);
}

TEST(ViewerX, MuteAndTalkButtonsSendTheCommandAndTheCalls) {
    CameraProcess camera;
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ChildProcess viewer(BinPath("tavrel-viewer"), {"--quit-after", "30", "--size", "320x240",
                                                   "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/"});
    ASSERT_TRUE(viewer.Started());
    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = XDoTool({"search", "--onlyvisible", "--name", "^Tavrel Viewer$"})).empty(); },
                        15000))
        << viewer.Stderr();
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(WaitFor([&] { return viewer.Stdout() == "StartRun -> 1\n"; }, 10000)) << viewer.Stdout();

    // The buttons sit in a row under the 320 x 240 control: Mute, then Talk.
    auto click = [&](int x) { XDoTool({"mousemove", "--window", window, std::to_string(x), "258", "click", "1"}); };
    click(44);
    EXPECT_TRUE(WaitFor([&] { return viewer.Stdout().find("command 32769 -> 1\n") != std::string::npos; }, 5000))
        << viewer.Stdout();
    click(128);
    EXPECT_TRUE(WaitFor([&] { return viewer.Stdout().find("StartSpeak ->\n") != std::string::npos; }, 5000))
        << viewer.Stdout();
    click(128);
    EXPECT_TRUE(WaitFor([&] { return viewer.Stdout().find("StopSpeak ->\n") != std::string::npos; }, 5000))
        << viewer.Stdout();
    viewer.Kill(SIGTERM);
    viewer.Wait(5000);
}
