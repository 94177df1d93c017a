// The viewer as a user sees it on 16-bit and 24-bit X screens: the camera's
// picture in the screenshot, in blit, OpenGL and painter modes; full window;
// the digital zoom's preview beside the zoomed video.
#include "tests/support/CameraProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/XServer.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

using namespace tavrel::test;

namespace {

bool Near(QColor c, int r, int g, int b) {
    return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 &&
           std::abs(c.blue() - b) < 40;
}

// The bar colour at column x on either of two rows across the bars (the
// camera's moving square can cover one of them, never both).
bool BarAt(const QImage& image, int x, int row1, int row2, int r, int g, int b) {
    return Near(image.pixelColor(x, row1), r, g, b) || Near(image.pixelColor(x, row2), r, g, b);
}

// The trace line naming the back end a PaintingMode runs.
std::string PresenterLine(const std::string& mode) {
    return mode == "1" ? "presenter: blit" : mode == "2" ? "presenter: gpu" : "presenter: painter";
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::string XDoTool(const XServer& x, const std::vector<std::string>& args) {
    ChildProcess tool("/usr/bin/xdotool", args, "", {"DISPLAY=" + x.Display()});
    tool.Wait(10000);
    return tool.Stdout();
}

// The whole screen of `x` as its server holds it (every window, GL or not).
QImage GrabScreen(const XServer& x, int width, int height) {
    const std::string shot = TempPath("screen.png");
    ChildProcess grab("/usr/bin/ffmpeg",
                      {"-loglevel", "error", "-f", "x11grab", "-video_size",
                       std::to_string(width) + "x" + std::to_string(height), "-i", x.Display(),
                       "-frames:v", "1", "-y", shot},
                      "", {});
    grab.Wait(15000);
    QImage image(QString::fromStdString(shot));
    std::remove(shot.c_str());
    return image;
}

// A viewer on `x` with `options` against `url`, run to its end, and the
// screenshot it saved.
struct ViewerShot {
    int status = -1;
    QImage image;
    std::string log; // the viewer's standard error
};
ViewerShot RunViewerForScreenshot(const XServer& x, std::vector<std::string> options,
                                  const std::string& url) {
    const std::string shot = TempPath("shot.png");
    options.insert(options.end(), {"--screenshot", shot, url});
    ChildProcess viewer(BinPath("tavrel-viewer"), options, "",
                        {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"});
    ViewerShot result;
    result.status = viewer.Wait(30000);
    result.log = viewer.Stderr();
    result.image = QImage(QString::fromStdString(shot));
    std::remove(shot.c_str());
    return result;
}

} // namespace

TEST(LiveScreenshot, CameraPictureAtEachDepthAndMode) {
    CameraProcess camera({"--size", "640x480", "--fps", "20"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/";
    for (int depth : {16, 24}) {
        XServer x(1024, 768, depth);
        ASSERT_TRUE(x.Started()) << "Xvfb at depth " << depth;
        for (const char* mode : {"1", "2", "3"}) {
            const ViewerShot run = RunViewerForScreenshot(
                x,
                {"--trace", "--quit-after", "1.5", "--param", std::string("PaintingMode=") + mode},
                url);
            ASSERT_EQ(run.status, 0) << run.log;
            const QImage& image = run.image;
            ASSERT_FALSE(image.isNull()) << run.log;
            EXPECT_EQ(image.size(), QSize(640, 480));
            // A 24-bit X screen keeps 32-bit pixels.
            const std::string bits =
                depth == 16 ? "display: 16 bits per pixel" : "display: 32 bits per pixel";
            EXPECT_NE(run.log.find(bits), std::string::npos) << run.log;
            EXPECT_NE(run.log.find(PresenterLine(mode)), std::string::npos) << run.log;
            EXPECT_TRUE(BarAt(image, 45, 120, 250, 192, 192, 192))
                << "depth " << depth << " mode " << mode;
            EXPECT_TRUE(BarAt(image, 137, 120, 250, 192, 192, 0))
                << "depth " << depth << " mode " << mode;
            EXPECT_TRUE(BarAt(image, 229, 120, 250, 0, 192, 192))
                << "depth " << depth << " mode " << mode;
            EXPECT_TRUE(BarAt(image, 594, 120, 250, 0, 0, 192))
                << "depth " << depth << " mode " << mode;
        }
    }
}

// On a 16-bit screen OpenGL mode's pixels are within one 5-6-5 step of the
// painter's (the CPU path), for a picture uploaded as it is (Motion JPEG) and
// for one the shader converts (H.264).
TEST(LiveScreenshot, OpenGlAtDepth16IsWithinOneStepOfTheCpuPath) {
    CameraProcess camera({"--size", "640x480", "--fps", "20"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/";
    XServer x(1024, 768, 16);
    ASSERT_TRUE(x.Started()) << "Xvfb at depth 16";
    // The bars' centres, and their colours.
    const struct {
        int x, r, g, b;
    } bars[] = {{45, 192, 192, 192}, {137, 192, 192, 0}, {229, 0, 192, 192}, {594, 0, 0, 192}};
    for (const char* encoding : {"mjpeg", "h264"}) {
        SCOPED_TRACE(encoding);
        std::vector<QColor> shown[2];
        for (int m = 0; m < 2; ++m) {
            const std::string mode = m == 0 ? "3" : "2";
            const ViewerShot run =
                RunViewerForScreenshot(x,
                                       {"--trace", "--quit-after", "2", "--encoding", encoding,
                                        "--param", "PaintingMode=" + mode},
                                       url);
            ASSERT_EQ(run.status, 0) << run.log;
            const QImage& image = run.image;
            ASSERT_FALSE(image.isNull()) << run.log;
            EXPECT_NE(run.log.find(PresenterLine(mode)), std::string::npos);
            // The row of the two the camera's moving square leaves free.
            for (const auto& bar : bars) {
                const QColor upper = image.pixelColor(bar.x, 120);
                shown[m].push_back(Near(upper, bar.r, bar.g, bar.b) ? upper
                                                                    : image.pixelColor(bar.x, 250));
            }
        }
        for (size_t i = 0; i < shown[0].size(); ++i) {
            const QColor cpu = shown[0][i], gl = shown[1][i];
            EXPECT_LE(std::abs(cpu.red() - gl.red()), 8) << "bar " << i;
            EXPECT_LE(std::abs(cpu.green() - gl.green()), 4) << "bar " << i;
            EXPECT_LE(std::abs(cpu.blue() - gl.blue()), 8) << "bar " << i;
        }
    }
}

// In full window (OpenGL mode: the full-screen window) the picture fills the
// whole screen, and the screenshot, taken from the X server, is the whole
// screen.
TEST(LiveScreenshot, FullWindowFillsTheScreen) {
    CameraProcess camera({"--size", "640x480", "--fps", "20"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/";
    for (int depth : {16, 24}) {
        XServer x(1024, 768, depth);
        ASSERT_TRUE(x.Started()) << "Xvfb at depth " << depth;
        for (const char* mode : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string("depth ") + std::to_string(depth) + " mode " + mode);
            const ViewerShot run = RunViewerForScreenshot(
                x,
                {"--trace", "--quit-after", "1.5", "--param", std::string("PaintingMode=") + mode,
                 "--call", "StartRun", "--call", "IsFullWindow"},
                url);
            ASSERT_EQ(run.status, 0) << run.log;
            const QImage& image = run.image;
            ASSERT_FALSE(image.isNull()) << run.log;
            EXPECT_NE(run.log.find(PresenterLine(mode)), std::string::npos);
            EXPECT_EQ(image.size(), QSize(1024, 768));
            // The bars of the 640 x 480 picture, scaled by 1.6 both ways.
            EXPECT_TRUE(BarAt(image, 72, 192, 400, 192, 192, 192));
            EXPECT_TRUE(BarAt(image, 219, 192, 400, 192, 192, 0));
            EXPECT_TRUE(BarAt(image, 366, 192, 400, 0, 192, 192));
            EXPECT_TRUE(BarAt(image, 950, 192, 400, 0, 0, 192));
        }
    }
}

// The digital zoom at 400 %, set as a user does (Enable, then the slider's
// End key): the zoom window's preview holds the whole picture with the green
// selection over its top-left corner, while the video window shows only that
// selection, the picture's top-left 160 x 120 enlarged four times.
TEST(LiveScreenshot, ZoomPreviewHoldsThePictureAndTheVideoTheSelection) {
    CameraProcess camera({"--size", "640x480", "--fps", "20"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/";
    for (int depth : {16, 24}) {
        XServer x(1024, 768, depth);
        ASSERT_TRUE(x.Started()) << "Xvfb at depth " << depth;
        for (const char* mode : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string("depth ") + std::to_string(depth) + " mode " + mode);
            const bool failedBefore = HasFailure();
            ChildProcess viewer(BinPath("tavrel-viewer"),
                                {"--trace", "--quit-after", "30", "--param",
                                 std::string("PaintingMode=") + mode, "--call", "StartRun",
                                 "--call", "IsZoom", url},
                                "", {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"});
            std::string zoom;
            ASSERT_TRUE(WaitFor(
                [&] {
                    return !(zoom = XDoTool(
                                 x, {"search", "--onlyvisible", "--name", "^Digital Zoom$"}))
                                .empty();
                },
                15000))
                << viewer.Stderr();
            zoom = zoom.substr(0, zoom.find('\n'));
            // Enable (box 243), then the slider (control 241) to its end.
            XDoTool(x, {"mousemove", "--window", zoom, "20", "118", "click", "1"});
            XDoTool(x, {"mousemove", "--window", zoom, "90", "60", "click", "1"});
            XDoTool(x, {"windowfocus", "--sync", zoom});
            XDoTool(x, {"key", "End"});

            // The control at the screen's top left (640 x 480), the zoom
            // window's top left at the screen's centre and its preview at
            // (180, 20) inside it.
            const QPoint preview(1024 / 2 + 180, 768 / 2 + 20);
            QImage screen;
            auto zoomed = [&] {
                screen = GrabScreen(x, 1024, 768);
                // Grey reaches x 365 of the video at 400 % (at 100 %, x 300
                // is green and x 500 magenta).
                return !screen.isNull() && Near(screen.pixelColor(45, 120), 192, 192, 192) &&
                       Near(screen.pixelColor(300, 120), 192, 192, 192) &&
                       Near(screen.pixelColor(500, 120), 192, 192, 0);
            };
            EXPECT_TRUE(WaitFor(zoomed, 10000)) << viewer.Stderr();
            ASSERT_FALSE(screen.isNull());
            // The preview: the bars of the whole picture at a quarter, below
            // the selection's frame, at two rows (the moving square can
            // cover one of them); the frame's right edge, green.
            auto bar = [&](int x, int r, int g, int b) {
                return BarAt(screen, preview.x() + x, preview.y() + 40, preview.y() + 70, r, g, b);
            };
            EXPECT_TRUE(bar(11, 192, 192, 192));
            EXPECT_TRUE(bar(34, 192, 192, 0));
            EXPECT_TRUE(bar(57, 0, 192, 192));
            EXPECT_TRUE(bar(148, 0, 0, 192));
            EXPECT_EQ(screen.pixelColor(preview.x() + 39, preview.y() + 15), QColor(0, 255, 0));
            EXPECT_NE(viewer.Stderr().find(PresenterLine(mode)), std::string::npos);
            if (HasFailure() && !failedBefore)
                screen.save(QString::fromStdString(TempPath("zoom-failed.png")));
            viewer.Kill(SIGTERM);
            EXPECT_EQ(viewer.Wait(10000), 0) << viewer.Stderr();
        }
    }
}
