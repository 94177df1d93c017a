// The RTSP pipelines (H.264 and MPEG-4) against our camera's RTSP server: live
// pictures, resolution changes, the DESCRIBE retry, the refusals at start and
// the stall restart. (The TEARDOWN bytes are checked against a scripted server
// in tests/net: our camera, busy sending, may stop on the closing connection
// before it reads the request.)
#include "tests/video_ui/PipelineFixture.h"

#include <QLabel>
#include "tests/qtsupport/WaitFor.h"

using namespace tavrel;
using test::PipelineFixture;

namespace {

// The camera's colours within a few steps: a range mix-up (studio against
// full) is 13 off.
constexpr int kColourTolerance = 10;

struct Encoding {
    const char* name;
    const char16_t* mode; // EncodingMode
};
constexpr Encoding kEncodings[] = {{"H.264", u"2"}, {"MPEG-4", u"1"}};

class RtspPipeline : public PipelineFixture {
  protected:
    std::u16string StartRtsp(const test::CameraProcess& camera, const Encoding& encoding,
                             const char16_t* paintingMode = u"1") {
        return Start(&camera, {{u"EncodingMode", encoding.mode}, {u"PaintingMode", paintingMode}});
    }
    // The camera's log lines that contain `text`, once `count` have arrived.
    static int LinesWith(const test::CameraProcess& camera, std::string_view text, int count) {
        camera.WaitForLines(text, static_cast<std::size_t>(count));
        int n = 0;
        for (const std::string& line : camera.Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }
};

} // namespace

TEST_F(RtspPipeline, LivePicturesInBlitAndPainterModes) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "30", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    for (const Encoding& encoding : kEncodings) {
        for (const char16_t* mode : {u"1", u"3"}) {
            SCOPED_TRACE(std::string(encoding.name) + (mode[0] == u'1' ? " blit" : " painter"));
            ASSERT_EQ(StartRtsp(camera, encoding, mode), u"1");
            ASSERT_SOON(Window()->ConnectingText()->isHidden(), 5000);
            ASSERT_SOON(ShowsColourBars(kColourTolerance), 5000);
            EXPECT_TRUE(Window()->Pipeline().displayStarted);
            m_ctrl.reset();
        }
    }
    EXPECT_TRUE(BoxTexts().empty());
}

// The session's first key picture never arrives: the pictures after it are
// decoded but nothing is shown until the next key picture.
TEST_F(RtspPipeline, ShowsNothingBeforeTheFirstKeyPicture) {
    test::CameraProcess camera(
        {"--size", "160x120", "--fps", "30", "--key-interval", "45", "--drop-first-key", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        ASSERT_EQ(StartRtsp(camera, encoding), u"1");
        ASSERT_TRUE(camera.WaitForLines("fault: drop-first-key", encoding.mode[0] == u'2' ? 1 : 2));
        // Half a second of predicted pictures (the next key picture is 1.5 s away).
        QTest::qWait(500);
        EXPECT_FALSE(Window()->Pipeline().displayStarted);
        EXPECT_EQ(Window()->Presenter()->PresentedSequence(), 0u);
        ASSERT_SOON(Window()->Pipeline().displayStarted, 5000);
        ASSERT_SOON(ShowsColourBars(kColourTolerance), 5000);
        m_ctrl.reset();
    }
}

// 320x240 becomes 240x320: the same pixel count in another shape, which must
// still re-size the output.
TEST_F(RtspPipeline, FollowsResolutionChanges) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "30", "--key-interval", "10",
                                "--resize-after", "15", "240x320", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        ASSERT_EQ(StartRtsp(camera, encoding, u"3"), u"1");
        ASSERT_SOON_EQ(PaintedPictureSize(), QSize(240, 320), 8000);
        ASSERT_SOON(ShowsColourBars(kColourTolerance), 5000);
        m_ctrl.reset();
    }
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RtspPipeline, DescribeIsRepeatedWhileTheCameraAnswers404) {
    platform::Timing timing = platform::CurrentTiming();
    timing.describeRetryMs = 50;
    timing.describeRetries = 5;
    platform::SetTiming(timing);
    {
        // Three 404s: the fourth DESCRIBE is answered and the video plays.
        test::CameraProcess camera({"--size", "160x120", "--describe-404", "3", "--log"});
        ASSERT_TRUE(camera.Started()) << camera.Error();
        ASSERT_EQ(StartRtsp(camera, kEncodings[0]), u"1");
        EXPECT_EQ(LinesWith(camera, "fault: describe-404 3: 404 for", 3), 3);
        ASSERT_SOON(ShowsColourBars(kColourTolerance), 5000);
        m_ctrl.reset();
    }
    {
        // More 404s than the start waits for: it gives up with the message.
        test::CameraProcess camera({"--describe-404", "100", "--log"});
        ASSERT_TRUE(camera.Started()) << camera.Error();
        EXPECT_EQ(StartRtsp(camera, kEncodings[1]), u"0");
        EXPECT_EQ(LinesWith(camera, "fault: describe-404 100: 404 for", 6), 6);
        EXPECT_EQ(BoxTexts(),
                  std::vector<std::u16string>{u"Connecting to zedur for RTSP is failed."});
    }
}

TEST_F(RtspPipeline, RefusedSessionFailsTheStart) {
    test::CameraProcess camera({"--rtsp-406", "SETUP"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    EXPECT_EQ(StartRtsp(camera, kEncodings[0]), u"0");
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::u16string>{u"There are too many people accessing the IP camera at "
                                           u"this time. Please try it later.\r\n",
                                           u"Connecting to zedur for RTSP is failed."}));
}

TEST_F(RtspPipeline, StalledStreamRestartsTheSession) {
    test::CameraProcess camera(
        {"--size", "160x120", "--fps", "30", "--silent-after", "10", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(StartRtsp(camera, kEncodings[0]), u"1");
    ASSERT_SOON(TraceCount("restarting the session") >= 1, 5000);
    // The new session plays again: a second PLAY, and pictures keep coming.
    EXPECT_TRUE(camera.WaitForLines("PLAY", 2));
    ASSERT_SOON(ShowsColourBars(kColourTolerance), 5000);
}

// Most cameras sold today send pictures no blit surface fits, 1920 x 1080
// among them: automatic mode (blit) shows them through the painter instead of
// a blank window.
TEST_F(RtspPipeline, AutomaticModeShowsA1920WideCamera) {
    test::CameraProcess camera({"--size", "1920x1080", "--fps", "10"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(StartRtsp(camera, kEncodings[0], u"0"), u"1");
    EXPECT_EQ(Window()->Presenter()->ActiveBackend(), "blit");
    ASSERT_SOON(ShowsColourBars(kColourTolerance), 10000);
    EXPECT_EQ(PaintedPictureSize(), QSize(1920, 1080));
    EXPECT_EQ(TraceCount("blit can't show 1920x1080 pictures"), 1);
    EXPECT_TRUE(BoxTexts().empty());
}
