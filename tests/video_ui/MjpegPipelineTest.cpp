// The Motion JPEG pipeline against our camera: live pictures on the window,
// reconnects, refusals and stops, with the waits of Timing shortened.
#include "tests/video_ui/PipelineFixture.h"

#include <QLabel>
#include "tests/qtsupport/WaitFor.h"

#include <chrono>

using namespace tavrel;
using test::PipelineFixture;

namespace {

class MjpegPipeline : public PipelineFixture {};

} // namespace

TEST_F(MjpegPipeline, LivePicturesInEveryMode) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "30"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    // Automatic mode takes OpenGL where a context can be made, as here.
    const std::pair<const char16_t*, std::string_view> modes[] = {
        {u"1", "blit"}, {u"3", "painter"}, {u"2", "gpu"}, {u"0", "gpu"}};
    for (const auto& [mode, backend] : modes) {
        ASSERT_EQ(Start(&camera, {{u"PaintingMode", mode}}), u"1");
        EXPECT_EQ(Window()->Presenter()->ActiveBackend(), backend);
        ASSERT_SOON(Window()->ConnectingText()->isHidden(), 5000);
        ASSERT_SOON(ShowsColourBars(), 5000);
        EXPECT_EQ(Window()->Pipeline().mjpegWidth, 320);
        EXPECT_EQ(Window()->Pipeline().mjpegHeight, 240);
        m_ctrl.reset();
    }
    EXPECT_TRUE(BoxTexts().empty());
}

// Sizes no blit surface fits (SVGA, CIF): blit mode shows them through the
// painter rather than a blank window.
TEST_F(MjpegPipeline, BlitModeShowsSizesItHasNoSurfaceFor) {
    const std::pair<const char*, QSize> sizes[] = {{"800x600", {800, 600}},
                                                   {"352x288", {352, 288}}};
    for (const auto& [size, expected] : sizes) {
        SCOPED_TRACE(size);
        test::CameraProcess camera({"--size", size, "--fps", "30"});
        ASSERT_TRUE(camera.Started()) << camera.Error();
        ASSERT_EQ(Start(&camera, {{u"PaintingMode", u"1"}}), u"1");
        ASSERT_SOON(ShowsColourBars(), 5000);
        EXPECT_EQ(PaintedPictureSize(), expected);
        m_ctrl.reset();
    }
    EXPECT_TRUE(BoxTexts().empty());
}

// A window on a screen that does not start at the desktop's origin (a second
// monitor to the right of a 1280-wide primary one): blit still shows the
// whole picture, clipped to the window rather than to the primary screen.
TEST_F(MjpegPipeline, BlitShowsTheWholePictureOnASecondScreen) {
    test::CameraProcess camera({"--size", "640x480", "--fps", "30"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(&camera, {{u"PaintingMode", u"1"}}), u"1");
    Window()->SetScreenOffsetForTest(1920, 0);
    const uint64_t before = Window()->Presenter()->PresentedSequence();
    ASSERT_SOON(Window()->Presenter()->PresentedSequence() > before + 1, 5000);
    present::PaintFrame frame;
    ASSERT_TRUE(Window()->Presenter()->AcquireFrameForPaint(frame));
    EXPECT_EQ(frame.srcRect, (present::IntRect{0, 0, 640, 480}));
    EXPECT_EQ(frame.windowRect, (present::IntRect{0, 0, 640, 480}));
    ASSERT_SOON(ShowsColourBars(), 5000);
}

TEST_F(MjpegPipeline, DroppedStreamReconnectsAtOnce) {
    // Each stream ends after two pictures; with no wait between, many
    // connections follow one another well within one retry interval each.
    test::CameraProcess camera(
        {"--size", "160x120", "--fps", "100", "--close-after", "2", "--log"});
    ASSERT_TRUE(camera.Started());
    platform::Timing slow = platform::CurrentTiming();
    slow.reconnectMs = 60000;
    platform::SetTiming(slow);
    ASSERT_EQ(Start(&camera), u"1");
    EXPECT_TRUE(camera.WaitForLines("GET /mjpg/video.mjpg", 4, 5000));
    EXPECT_EQ(TraceCount("retrying"), 0);
}

TEST_F(MjpegPipeline, UnreachableCameraIsRetriedEachInterval) {
    // The user check needs a camera; the stream goes to a port nobody serves.
    test::CameraProcess camera;
    ASSERT_TRUE(camera.Started());
    ASSERT_EQ(Start(&camera), u"1");
    // Point the display thread at a dead port by stopping the camera.
    camera.Stop();
    QTest::qWait(1200);
    const int attempts = TraceCount("no connection to the camera; retrying");
    // 200 ms apart: about 5 in 1.2 s, give or take scheduling.
    EXPECT_GE(attempts, 3);
    EXPECT_LE(attempts, 8);
}

TEST_F(MjpegPipeline, RefusedLoginStopsTheVideoForGood) {
    test::CameraProcess camera({"--refuse-login", "--log"});
    ASSERT_TRUE(camera.Started());
    ASSERT_EQ(Start(&camera), u"1");
    ASSERT_SOON_EQ(BoxTexts(), std::vector<std::u16string>{u"HTTP/1.1 401 Unauthorized"}, 5000);
    QTest::qWait(500);
    // One stream request, no reconnect after the refusal.
    int requests = 0;
    for (const auto& line : camera.Lines())
        requests += line.find("GET /mjpg/video.mjpg") != std::string::npos;
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(BoxTexts().size(), 1u);
}

TEST_F(MjpegPipeline, OversizePictureIsSkippedAndTheStreamStaysInStep) {
    test::CameraProcess camera(
        {"--size", "160x120", "--fps", "60", "--huge-length", "500000", "--fault-picture", "2"});
    ASSERT_TRUE(camera.Started());
    ASSERT_EQ(Start(&camera), u"1");
    ASSERT_SOON(TraceCount("Receing data for MJPEG is wrong.") == 1, 5000);
    // Pictures after the long one are shown: the window has the bars.
    ASSERT_SOON(ShowsColourBars(), 5000);
    EXPECT_EQ(TraceCount("no connection"), 0);
}

TEST_F(MjpegPipeline, StopEndsQuicklyWhereverTheThreadWaits) {
    struct Case {
        const char* what;
        std::vector<std::string> cameraArgs;
        bool stopCamera;
    } cases[] = {
        {"blocked in a receive", {"--silent-after", "1"}, false},
        {"in the retry wait", {}, true},
    };
    for (const Case& c : cases) {
        platform::Timing t = platform::CurrentTiming();
        t.reconnectMs = 60000;
        platform::SetTiming(t);
        test::CameraProcess camera(c.cameraArgs);
        ASSERT_TRUE(camera.Started());
        ASSERT_EQ(Start(&camera), u"1") << c.what;
        if (c.stopCamera) {
            camera.Stop();
            ASSERT_SOON(TraceCount("retrying") >= 1, 5000);
        } else {
            ASSERT_SOON(TraceCount("connected") >= 1, 5000);
            QTest::qWait(300); // the first picture came, then silence
        }
        const auto start = std::chrono::steady_clock::now();
        m_ctrl.reset();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_LT(ms, 1000) << c.what;
        ClearTraces();
    }
}

TEST_F(MjpegPipeline, StartFailuresAndFallbacks) {
    test::CameraProcess camera;
    ASSERT_TRUE(camera.Started());

    setenv("TAVREL_DISPLAY_DEPTH", "8", 1);
    EXPECT_EQ(Start(&camera), u"0");
    EXPECT_EQ(TraceCount("Get BPP and CSP failed."), 1);
    EXPECT_TRUE(BoxTexts().empty());
    m_ctrl.reset();
    unsetenv("TAVREL_DISPLAY_DEPTH");

    setenv("TAVREL_FAULTS", "alloc-jpeg-memory", 1);
    EXPECT_EQ(Start(&camera), u"0");
    EXPECT_EQ(TraceCount("Could not allocate memory for image"), 1);
}
