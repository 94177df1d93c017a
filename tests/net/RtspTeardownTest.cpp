// TEARDOWN at the close of a playing session, against our camera as a
// process: the viewer's receiver reads the stream for a while, stops reading
// (as it does when the stop is raised), and the close sends TEARDOWN. The
// camera, meanwhile streaming into the connection, must read every one: it
// logs each TEARDOWN it receives.
#include "net/CameraConnection.h"
#include "net/RtpReassembler.h"
#include "tests/net/NetTest.h"
#include "tests/support/CameraProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace tavrel;
using Clock = std::chrono::steady_clock;

namespace {

struct NullSink final : net::RtpFrameSink {
    void VideoFrame(const uint8_t*, int32_t) override { ++frames; }
    void AudioBlock(const uint8_t*, int32_t) override {}
    int frames = 0;
};

int CountLines(const test::CameraProcess& camera, std::string_view text) {
    int n = 0;
    for (const std::string& line : camera.Lines())
        n += line.find(text) != std::string::npos;
    return n;
}

} // namespace

class RtspTeardownTest : public test::NetTest {};

// 20 closes in each encoding. A large picture at a high rate keeps the
// connection full, so the camera is often in the middle of a write when the
// TEARDOWN comes, and the viewer has bytes unread when it closes.
TEST_F(RtspTeardownTest, EveryCloseOfAPlayingSessionReachesTheCamera) {
    constexpr int kCloses = 20;
    for (const bool h264 : {true, false}) {
        SCOPED_TRACE(h264 ? "H.264" : "MPEG-4");
        test::CameraProcess camera(
            {"--size", "1920x1080", "--fps", "60", "--key-interval", "2", "--log"});
        ASSERT_TRUE(camera.Started()) << camera.Error();
        int64_t slowestCloseMs = 0;
        for (int i = 0; i < kCloses; ++i) {
            SCOPED_TRACE(i);
            net::CameraConnection connection;
            ASSERT_TRUE(connection.OpenNetwork());
            std::snprintf(connection.rtspPort, sizeof connection.rtspPort, "%u",
                          static_cast<unsigned>(camera.RtspPort()));
            std::snprintf(connection.rtspPath, sizeof connection.rtspPath, "%s",
                          h264 ? "h264/media.amp" : "mpeg4/media.amp");
            connection.h264Stream = h264 ? 1 : 0;
            ASSERT_TRUE(connection.StartRtspSession(u"127.0.0.1"));

            // The receiver reads for a while (longer each round, so the close
            // meets the camera at many points of its frames), then stops.
            NullSink sink;
            net::RtpReassembler reassembler(
                h264 ? net::RtpVideoCodec::H264 : net::RtpVideoCodec::Mpeg4, sink);
            const Clock::time_point readUntil =
                Clock::now() + std::chrono::milliseconds(20 + 7 * i);
            while (Clock::now() < readUntil &&
                   connection.ReadInterleavedHeader() == net::CameraConnection::HeaderResult::Read)
                reassembler.ReadPacket(connection.rtspSocket, connection.PacketFlags());
            // The stop: the receiver has left, the other threads are joined.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            connection.Abort();
            const Clock::time_point close = Clock::now();
            connection.CloseNetwork();
            slowestCloseMs = std::max(slowestCloseMs, MillisecondsSince(close));
        }
        camera.WaitForLines("rtsp: TEARDOWN ", kCloses, 3000);
        EXPECT_EQ(CountLines(camera, "rtsp: PLAY "), kCloses);
        EXPECT_EQ(CountLines(camera, "rtsp: TEARDOWN "), kCloses);
        // The stop stays well under a second.
        EXPECT_LT(slowestCloseMs, 600);
    }
}
