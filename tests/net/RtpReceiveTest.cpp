// The receiver's socket side against scripted RTSP cameras: packets that
// arrive with PLAY's answer, the stall with a shortened stallMs and the
// restart on a new connection, a camera that closes, and Abort() during the
// stall wait. The loop below is the receive thread's, cut down to what the
// connection offers it.
#include "net/CameraConnection.h"
#include "video/RingFrameSink.h"
#include "tests/net/NetTest.h"
#include "tests/net/RtpPackets.h"
#include "tests/net/RtspScriptServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace tavrel;
using test::Counting;
using test::RtpPacket;
using test::RtspScriptServer;
using Clock = std::chrono::steady_clock;
using Result = net::CameraConnection::HeaderResult;

namespace {

constexpr char16_t kLoopback[] = u"127.0.0.1";
const std::string kOk = "RTSP/1.0 200 OK\r\nCSeq: 0\r\n\r\n";
const std::string kSetup = "RTSP/1.0 200 OK\r\nCSeq: 0\r\nSession: 77\r\n\r\n";

struct RecordingSink final : net::RtpFrameSink {
    void VideoFrame(const uint8_t* bytes, int32_t length) override {
        frames.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }
    void AudioBlock(const uint8_t*, int32_t) override { ++audioBlocks; }
    std::vector<std::string> frames;
    int audioBlocks = 0;
};

// Reads packets until the header read returns something other than Read.
Result ReadUntilNotRead(net::CameraConnection& connection, net::RtpReassembler& reassembler) {
    for (;;) {
        const Result result = connection.ReadInterleavedHeader();
        if (result != Result::Read)
            return result;
        reassembler.ReadPacket(connection.rtspSocket, connection.PacketFlags());
    }
}

class Receiver {
  public:
    explicit Receiver(uint16_t port) {
        std::snprintf(connection.rtspPort, sizeof connection.rtspPort, "%u",
                      static_cast<unsigned>(port));
        connection.h264Stream = 0;
    }
    net::CameraConnection connection;
    RecordingSink sink;
    net::RtpReassembler reassembler{net::RtpVideoCodec::H264, sink};
};

void SetStall(int32_t stallMs) {
    platform::Timing timing = platform::CurrentTiming();
    timing.stallMs = stallMs;
    platform::SetTiming(timing);
}

} // namespace

class RtpReceiveTest : public test::NetTest {};

TEST_F(RtpReceiveTest, StallRestartsOnANewConnectionAndTheFrameGoesOn) {
    SetStall(300);
    // FU-A fragments of one NAL unit: 0x7C 0x85 starts it, 0x7C 0x45 ends it;
    // the last packet closes with two zero bytes that the frame loses.
    const std::string first = RtpPacket(0, 0x60,
                                        "\x7C\x85"
                                        "abc") +
                              RtpPacket(2, 0x08, Counting(160));
    const std::string second = RtpPacket(0, 0x60,
                                         "\x7C\x05"
                                         "def") +
                               RtpPacket(0, 0xE0,
                                         std::string("\x7C\x45"
                                                     "ghi\0\0",
                                                     7));
    // The packets come in the same segment as PLAY's answer, so they wait in
    // the socket's buffer, not in the kernel's.
    RtspScriptServer server({{{kSetup, kOk, kOk, kOk + first}, {kSetup, kOk, kOk, kOk + second}}});
    Receiver receiver(server.Port());
    ASSERT_TRUE(receiver.connection.StartRtspSession(kLoopback));

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(ReadUntilNotRead(receiver.connection, receiver.reassembler), Result::Stalled);
    const int64_t stalled = MillisecondsSince(start);
    EXPECT_GE(stalled, 280);
    EXPECT_LT(stalled, 2000);
    EXPECT_EQ(receiver.sink.audioBlocks, 1);
    EXPECT_EQ(receiver.reassembler.Assembled(), 5);

    ASSERT_TRUE(receiver.connection.RestartRtspSession());
    EXPECT_TRUE(receiver.connection.playing);
    EXPECT_EQ(ReadUntilNotRead(receiver.connection, receiver.reassembler), Result::Stalled);
    // The bytes assembled before the stall stay at the front of the frame.
    EXPECT_EQ(receiver.sink.frames, std::vector<std::string>{"\x7C\x85"
                                                             "abcdefghi"});
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].size(), 4u);
}

TEST_F(RtpReceiveTest, ClosedConnectionAndClosedSocket) {
    SetStall(300);
    RtspScriptServer server(
        {{{kSetup, kOk, kOk, kOk + RtpPacket(2, 0x08, Counting(160))}}, false, true});
    Receiver receiver(server.Port());
    ASSERT_TRUE(receiver.connection.StartRtspSession(kLoopback));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(ReadUntilNotRead(receiver.connection, receiver.reassembler), Result::Closed);
    EXPECT_LT(MillisecondsSince(start), 250) << "a close needs no stall wait";
    EXPECT_EQ(receiver.sink.audioBlocks, 1);

    // After a failed restart the socket is closed: the wait runs out as a
    // stall again instead of spinning.
    receiver.connection.rtspSocket.Close();
    const Clock::time_point again = Clock::now();
    EXPECT_EQ(receiver.connection.ReadInterleavedHeader(), Result::Stalled);
    EXPECT_GE(MillisecondsSince(again), 280);
}

TEST_F(RtpReceiveTest, AbortEndsTheStallWaitAndTheRestart) {
    SetStall(20000);
    RtspScriptServer server({{{kSetup, kOk, kOk, kOk}}});
    Receiver receiver(server.Port());
    ASSERT_TRUE(receiver.connection.StartRtspSession(kLoopback));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        receiver.connection.Abort();
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(receiver.connection.ReadInterleavedHeader(), Result::Aborted);
    EXPECT_LT(MillisecondsSince(start), 1500);
    stopper.join();
    EXPECT_FALSE(receiver.connection.RestartRtspSession());
    EXPECT_FALSE(receiver.connection.WaitUnlessAborted(20000));
    EXPECT_EQ(server.Requests().size(), 1u) << "no new connection after the abort";
}
