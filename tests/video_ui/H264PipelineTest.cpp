// The H.264 pipeline against our camera's RTSP server: live pictures, the
// refusals at start and the stall restart. (The TEARDOWN bytes are checked
// against a scripted server in tests/net: our camera, busy sending, may stop
// on the closing connection before it reads the request.)
#include "tests/video_ui/PipelineFixture.h"

#include <QLabel>
#include <QTest>

using namespace tavrel;
using test::PipelineFixture;

namespace {

// The camera's colours within a few steps: a range mix-up (studio against
// full) is 13 off.
constexpr int kColourTolerance = 10;

class H264Pipeline : public PipelineFixture {
protected:
    std::u16string StartH264(const test::CameraProcess& camera, const char16_t* paintingMode = u"1") {
        return Start(&camera, {{u"EncodingMode", u"2"}, {u"PaintingMode", paintingMode}});
    }
};

} // namespace

TEST_F(H264Pipeline, LivePicturesInBlitAndPainterModes) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "30", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    for (const char16_t* mode : {u"1", u"3"}) {
        ASSERT_EQ(StartH264(camera, mode), u"1");
        QTRY_VERIFY_WITH_TIMEOUT(Window()->ConnectingText()->isHidden(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(ShowsColourBars(kColourTolerance), 5000);
        EXPECT_TRUE(Window()->displayStarted);
        m_ctrl.reset();
    }
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(H264Pipeline, RefusedSessionFailsTheStart) {
    test::CameraProcess camera({"--rtsp-406", "SETUP"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    EXPECT_EQ(StartH264(camera), u"0");
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::u16string>{
                  u"There are too many people accessing the IP camera at this time. Please try it later.\r\n",
                  u"Connecting to zedur for RTSP is failed."}));
}

TEST_F(H264Pipeline, StalledStreamRestartsTheSession) {
    test::CameraProcess camera({"--size", "160x120", "--fps", "30", "--silent-after", "10", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(StartH264(camera), u"1");
    QTRY_VERIFY_WITH_TIMEOUT(TraceCount("restarting the session") >= 1, 5000);
    // The new session plays again: a second PLAY, and pictures keep coming.
    EXPECT_TRUE(camera.WaitForLines("PLAY", 2));
    QTRY_VERIFY_WITH_TIMEOUT(ShowsColourBars(kColourTolerance), 5000);
}
