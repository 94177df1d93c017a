// The viewer as a user sees it on 16-bit and 24-bit X screens: the camera's
// picture in the screenshot, in blit and painter modes.
#include "tests/support/CameraProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/XServer.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>

using namespace tavrel::test;

namespace {

bool Near(QColor c, int r, int g, int b) {
    return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 &&
           std::abs(c.blue() - b) < 40;
}

} // namespace

TEST(LiveScreenshot, CameraPictureAtEachDepthAndMode) {
    CameraProcess camera({"--size", "640x480", "--fps", "20"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/";
    for (int depth : {16, 24}) {
        XServer x(1024, 768, depth);
        ASSERT_TRUE(x.Started()) << "Xvfb at depth " << depth;
        for (const char* mode : {"1", "3"}) {
            const std::string shot = TempPath("live.png");
            ChildProcess viewer(BinPath("tavrel-viewer"),
                                {"--trace", "--quit-after", "1.5", "--param",
                                 std::string("PaintingMode=") + mode, "--screenshot", shot, url},
                                "", {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"});
            ASSERT_EQ(viewer.Wait(30000), 0) << viewer.Stderr();
            QImage image(QString::fromStdString(shot));
            std::remove(shot.c_str());
            ASSERT_FALSE(image.isNull()) << viewer.Stderr();
            EXPECT_EQ(image.size(), QSize(640, 480));
            // A 24-bit X screen keeps 32-bit pixels.
            const std::string bits =
                depth == 16 ? "display: 16 bits per pixel" : "display: 32 bits per pixel";
            EXPECT_NE(viewer.Stderr().find(bits), std::string::npos) << viewer.Stderr();
            const int y = 120;
            EXPECT_TRUE(Near(image.pixelColor(45, y), 192, 192, 192))
                << "depth " << depth << " mode " << mode;
            EXPECT_TRUE(Near(image.pixelColor(137, y), 192, 192, 0))
                << "depth " << depth << " mode " << mode;
            EXPECT_TRUE(Near(image.pixelColor(229, y), 0, 192, 192))
                << "depth " << depth << " mode " << mode;
            EXPECT_TRUE(Near(image.pixelColor(594, y), 0, 0, 192))
                << "depth " << depth << " mode " << mode;
        }
    }
}

// In full window the picture fills the whole screen, and the screenshot,
// taken from the X server, is the whole screen.
TEST(LiveScreenshot, FullWindowFillsTheScreen) {
    CameraProcess camera({"--size", "640x480", "--fps", "20"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/";
    for (int depth : {16, 24}) {
        XServer x(1024, 768, depth);
        ASSERT_TRUE(x.Started()) << "Xvfb at depth " << depth;
        for (const char* mode : {"1", "3"}) {
            SCOPED_TRACE(std::string("depth ") + std::to_string(depth) + " mode " + mode);
            const std::string shot = TempPath("full.png");
            ChildProcess viewer(BinPath("tavrel-viewer"),
                                {"--quit-after", "1.5", "--param",
                                 std::string("PaintingMode=") + mode, "--call", "StartRun",
                                 "--call", "IsFullWindow", "--screenshot", shot, url},
                                "", {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"});
            ASSERT_EQ(viewer.Wait(30000), 0) << viewer.Stderr();
            QImage image(QString::fromStdString(shot));
            std::remove(shot.c_str());
            ASSERT_FALSE(image.isNull()) << viewer.Stderr();
            EXPECT_EQ(image.size(), QSize(1024, 768));
            // The bars of the 640 x 480 picture, scaled by 1.6 both ways.
            const int y = 192;
            EXPECT_TRUE(Near(image.pixelColor(72, y), 192, 192, 192));
            EXPECT_TRUE(Near(image.pixelColor(219, y), 192, 192, 0));
            EXPECT_TRUE(Near(image.pixelColor(366, y), 0, 192, 192));
            EXPECT_TRUE(Near(image.pixelColor(950, y), 0, 0, 192));
        }
    }
}
