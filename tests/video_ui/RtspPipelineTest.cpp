// The RTSP pipelines (H.264 and MPEG-4) against our camera's RTSP server: live
// pictures and a TEARDOWN at each close, resolution changes, the DESCRIBE
// retry, the refusals at start, the stall restart, the restart after a pause
// in the middle of a packet, a camera reached by a long host name, and 20
// closes of a playing control in each encoding. (The TEARDOWN bytes are
// checked against a scripted server in tests/net.)
#include "tests/support/ChildProcess.h"
#include "tests/video_ui/PipelineFixture.h"

#include <QLabel>
#include "tests/qtsupport/WaitFor.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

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

TEST_F(RtspPipeline, LivePicturesInEveryMode) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "30", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    for (const Encoding& encoding : kEncodings) {
        for (const char16_t* mode : {u"1", u"3", u"2"}) {
            SCOPED_TRACE(std::string(encoding.name) + " mode " + static_cast<char>(mode[0]));
            ASSERT_EQ(StartRtsp(camera, encoding, mode), u"1");
            ASSERT_SOON(Window()->ConnectingText()->isHidden(), 5000);
            ASSERT_SOON(ShowsColourBars(kColourTolerance), 5000);
            EXPECT_TRUE(Window()->Pipeline().displayStarted);
            m_ctrl.reset();
        }
    }
    EXPECT_TRUE(BoxTexts().empty());
    // Each close reached the camera.
    EXPECT_EQ(LinesWith(camera, "rtsp: TEARDOWN ", 6), 6);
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
// among them: blit mode shows them through the painter instead of a blank
// window; automatic mode takes OpenGL here, which shows them itself.
TEST_F(RtspPipeline, BlitAndAutomaticModesShowA1920WideCamera) {
    test::CameraProcess camera({"--size", "1920x1080", "--fps", "10"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const struct {
        const char16_t* mode;
        std::string_view backend;
        int painterTraces;
    } cases[] = {{u"1", "blit", 1}, {u"0", "gpu", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend);
        ClearTraces();
        ASSERT_EQ(StartRtsp(camera, kEncodings[0], c.mode), u"1");
        EXPECT_EQ(Window()->Presenter()->ActiveBackend(), c.backend);
        // A long wait: 1080p pictures decode slowly in the sanitizer builds.
        ASSERT_SOON(ShowsColourBars(kColourTolerance), 30000);
        EXPECT_EQ(PaintedPictureSize(), QSize(1920, 1080));
        EXPECT_EQ(TraceCount("can't show 1920x1080 pictures"), c.painterTraces);
        m_ctrl.reset();
    }
    EXPECT_TRUE(BoxTexts().empty());
}

// The camera holds the connection still in the middle of a video packet's
// payload for longer than the receive time-out, then goes on. The payload read
// fails at the time-out and the session restarts at once (the stall time is
// far off), so the bytes after the pause are never read as a header; the
// restarted session's pictures are right. Only the first session pauses.
TEST_F(RtspPipeline, PauseInTheMiddleOfAPayloadRestartsTheSession) {
    platform::Timing timing = platform::CurrentTiming();
    timing.receiveTimeoutMs = 500;
    timing.stallMs = 20000;
    platform::SetTiming(timing);
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        ClearTraces();
        test::CameraProcess camera({"--size", "160x120", "--fps", "30", "--rtp-pause-mid-payload",
                                    "2000", "--fault-picture", "20", "--faulty-requests", "1",
                                    "--log"});
        ASSERT_TRUE(camera.Started()) << camera.Error();
        ASSERT_EQ(StartRtsp(camera, encoding), u"1");
        ASSERT_SOON(ShowsColourBars(kColourTolerance), 5000);
        ASSERT_TRUE(camera.WaitForLine("fault: rtp-pause-mid-payload 2000: paused frame 20 of "));
        ASSERT_SOON(TraceCount("packet cut short: restarting the session") == 1, 3000);
        EXPECT_TRUE(camera.WaitForLines("rtsp: PLAY ", 2));
        // The new session's pictures arrive and show the camera's picture.
        const uint64_t before = Window()->Presenter()->PresentedSequence();
        ASSERT_SOON(Window()->Presenter()->PresentedSequence() >= before + 20, 5000);
        ASSERT_SOON(ShowsColourBars(kColourTolerance), 5000);
        EXPECT_EQ(TraceCount("restarting the session"), 1);
        EXPECT_EQ(TraceCount("stalled"), 0);
        m_ctrl.reset();
        EXPECT_EQ(LinesWith(camera, "rtsp: PLAY ", 2), 2);
    }
    EXPECT_TRUE(BoxTexts().empty());
}

// A camera named by a host of 30 characters plays H.264: the parameter
// queries (libcurl) and the RTSP start (getaddrinfo) both reach it by name.
//
// How the name resolves, without network and without touching the system's
// /etc/hosts: the test runs itself again inside a private mount namespace
// (`unshare -m`, as root), where a hosts file of its own, naming the loopback
// camera, is bind-mounted over /etc/hosts; the mount goes with the namespace.
// glibc's HOSTALIASES does not do (its aliases are looked up in DNS only), and
// names under .localhost reach the camera through libcurl (which answers them
// itself) but not through getaddrinfo, which the RTSP start uses. Where a mount
// namespace is not permitted (no CAP_SYS_ADMIN, no unshare), the test skips
// and says why.
TEST_F(RtspPipeline, ThirtyCharacterHostPlaysH264) {
    const std::string name = "camera-of-thirty-chars.example";
    ASSERT_EQ(name.size(), 30u);
    if (!std::getenv("TAVREL_HOSTS_NAMESPACE")) {
        const std::string hosts = test::TempPath("hosts");
        std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.0.1 " << name << "\n";
        char self[4096] = {};
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(length, 0);
        const std::string filter = std::string("--gtest_filter=") +
                                   testing::UnitTest::GetInstance()->current_test_suite()->name() +
                                   "." +
                                   testing::UnitTest::GetInstance()->current_test_info()->name();
        // The probe: can this process make a mount namespace and mount in it?
        test::ChildProcess probe("/usr/bin/unshare",
                                 {"-m", "sh", "-c", "mount --bind \"$0\" /etc/hosts", hosts});
        const int probed = probe.Started() ? probe.Wait(10000) : -1;
        if (probed != 0) {
            unlink(hosts.c_str());
            GTEST_SKIP() << "a private mount namespace with its own /etc/hosts is not permitted "
                            "here (unshare -m and a bind mount need root with CAP_SYS_ADMIN): "
                         << probe.Stderr();
        }
        test::ChildProcess child("/usr/bin/unshare",
                                 {"-m", "sh", "-c",
                                  "mount --bind \"$0\" /etc/hosts && exec \"$1\" \"$2\"", hosts,
                                  self, filter},
                                 "", {"TAVREL_HOSTS_NAMESPACE=1"});
        ASSERT_TRUE(child.Started());
        const int status = child.Wait(60000);
        unlink(hosts.c_str());
        EXPECT_EQ(status, 0) << child.Stdout() << child.Stderr();
        EXPECT_NE(child.Stdout().find("[  PASSED  ] 1 test"), std::string::npos) << child.Stdout();
        return;
    }

    // Inside the namespace: the name resolves to the loopback camera.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    ASSERT_EQ(getaddrinfo(name.c_str(), nullptr, &hints, &found), 0);
    freeaddrinfo(found);
    test::CameraProcess camera({"--size", "320x240", "--fps", "30", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    m_host = std::u16string(name.begin(), name.end());
    ASSERT_EQ(StartRtsp(camera, kEncodings[0]), u"1");
    ASSERT_SOON(ShowsColourBars(kColourTolerance), 5000);
    // Every request carried the whole name.
    EXPECT_EQ(LinesWith(camera, "rtsp: SETUP rtsp://" + name + ":", 2), 2);
    EXPECT_EQ(LinesWith(camera, "rtsp: PLAY rtsp://" + name + ":", 1), 1);
    m_ctrl.reset();
    EXPECT_EQ(LinesWith(camera, "rtsp: TEARDOWN rtsp://" + name + ":", 1), 1);
    EXPECT_TRUE(BoxTexts().empty());
}

// The user closes a playing control while the camera streams: the camera reads
// the TEARDOWN of every close, 20 in each encoding.
TEST_F(RtspPipeline, EveryCloseOfAPlayingControlReachesTheCamera) {
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        test::CameraProcess camera({"--size", "640x480", "--fps", "30", "--log"});
        ASSERT_TRUE(camera.Started()) << camera.Error();
        for (int close = 0; close < 20; ++close) {
            ASSERT_EQ(StartRtsp(camera, encoding), u"1");
            // Media flows into the viewer's socket before the close.
            QTest::qWait(100);
            m_ctrl.reset();
        }
        EXPECT_EQ(LinesWith(camera, "rtsp: TEARDOWN ", 20), 20);
    }
    EXPECT_TRUE(BoxTexts().empty());
}
