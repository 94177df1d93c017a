// The receiver's socket side against scripted RTSP cameras: packets that
// arrive with PLAY's answer, the stall with a shortened stallMs and the
// restart on a new connection, the restart when the stream gets out of step
// (a time-out in the middle of a payload or of a header, garbage bytes), a
// camera that closes, and Abort() during the stall wait. The loop below is
// the receive thread's, cut down to what the connection offers it.
#include "net/CameraConnection.h"
#include "video/RingFrameSink.h"
#include "tests/net/NetTest.h"
#include "tests/net/RtpPackets.h"
#include "tests/net/RtspScriptServer.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The receive thread's loop up to the point where it restarts the session (or
// leaves): returns why. A header read that got no byte goes on.
std::string ReadUntilRestart(net::CameraConnection& connection, net::RtpReassembler& reassembler) {
    using Receive = net::CameraConnection::ReceiveResult;
    for (;;) {
        switch (connection.ReceivePacket(reassembler)) {
        case Receive::Packet:
        case Receive::Nothing:
            break;
        case Receive::Aborted:
            return "aborted";
        case Receive::PacketCutShort:
            return "packet cut short";
        case Receive::OutOfStep:
            return "out of step";
        case Receive::Stalled:
            return "stalled";
        case Receive::Closed:
            return "closed";
        }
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

void SetStall(int32_t stallMs, int32_t receiveTimeoutMs = 2000) {
    platform::Timing timing = platform::CurrentTiming();
    timing.stallMs = stallMs;
    timing.receiveTimeoutMs = receiveTimeoutMs;
    platform::SetTiming(timing);
}

} // namespace

class RtpReceiveTest : public test::NetTest {};

TEST_F(RtpReceiveTest, StallRestartsOnANewConnectionWithAFreshFrame) {
    SetStall(300);
    // FU-A fragments of one NAL unit: 0x7C 0x85 starts it, 0x7C 0x45 ends it;
    // the last packet closes with two zero bytes that the frame loses.
    const std::string first = RtpPacket(0, 0x60,
                                        "\x7C\x85"
                                        "abc") +
                              RtpPacket(2, 0x08, Counting(160));
    const std::string second = RtpPacket(0, 0x60,
                                         "\x7C\x85"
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
    EXPECT_EQ(ReadUntilRestart(receiver.connection, receiver.reassembler), "stalled");
    const int64_t stalled = MillisecondsSince(start);
    EXPECT_GE(stalled, 280);
    EXPECT_LT(stalled, 2000);
    EXPECT_EQ(receiver.sink.audioBlocks, 1);
    EXPECT_EQ(receiver.reassembler.Assembled(), 0) << "the restart drops the frame under way";
    EXPECT_FALSE(receiver.reassembler.StripNext());

    ASSERT_TRUE(receiver.connection.RestartRtspSession());
    EXPECT_TRUE(receiver.connection.playing);
    EXPECT_EQ(ReadUntilRestart(receiver.connection, receiver.reassembler), "stalled");
    // The new session's frame alone: nothing of the old one in front of it.
    EXPECT_EQ(receiver.sink.frames, std::vector<std::string>{"\x7C\x85"
                                                             "defghi"});
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].size(), 4u);
}

// The stream gets out of step in the first session in each way the receiver
// can notice; the session restarts at once (well before the stall time), the
// frame under way is dropped, and the next session's frame comes out whole.
TEST_F(RtpReceiveTest, OutOfStepRestartsTheSession) {
    SetStall(5000, 300);
    const std::string fragment = RtpPacket(0, 0x60, "\x7C\x85" + Counting(40));
    const std::string cut = RtpPacket(0, 0x60, "\x7C\x05" + Counting(40, 100));
    const std::string fresh = RtpPacket(0, 0xE0,
                                        std::string("\x7C\x85"
                                                    "fresh\0\0",
                                                    9));
    // A packet of 8 payload bytes whose header announces 4: the reader takes
    // "efgh" for the next header.
    std::string shortened = RtpPacket(0, 0x60, "abcdefgh");
    shortened[3] = static_cast<char>(shortened[3] - 4);
    struct Case {
        const char* name;
        std::string media; // what the first session sends after PLAY's answer
        const char* why;
        int64_t minMs; // when the restart comes
        int64_t maxMs;
        const char* trace;
    };
    const Case cases[] = {
        {"a time-out in the middle of a payload", fragment + cut.substr(0, 30), "packet cut short",
         280, 2000, "rtp: Receiving RTP data is timeout!"},
        {"a time-out in the middle of the FU header strip", fragment + cut.substr(0, 17),
         "packet cut short", 280, 2000, "rtp: Receiving RTP data error!"},
        {"a time-out in the middle of a header", fragment + cut.substr(0, 7), "out of step", 280,
         2000, "rtp: out of step: the header stopped part way"},
        {"garbage bytes after a packet", fragment + "GARBAGE, NOT A PACKET", "out of step", 0, 250,
         "rtp: out of step: a packet starts with 0x47, not '$'"},
        {"a packet longer than its header says", fragment + shortened, "out of step", 0, 250,
         "rtp: out of step: a packet starts with 0x65, not '$'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTraces();
        RtspScriptServer server(
            {{{kSetup, kOk, kOk, kOk + c.media}, {kSetup, kOk, kOk, kOk + fresh}}});
        Receiver receiver(server.Port());
        ASSERT_TRUE(receiver.connection.StartRtspSession(kLoopback));
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(ReadUntilRestart(receiver.connection, receiver.reassembler), c.why);
        const int64_t elapsed = MillisecondsSince(start);
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LT(elapsed, c.maxMs);
        EXPECT_EQ(receiver.reassembler.Assembled(), 0);
        EXPECT_FALSE(receiver.reassembler.StripNext());
        const std::vector<std::string> traces = Traces();
        EXPECT_NE(std::find(traces.begin(), traces.end(), c.trace), traces.end());

        ASSERT_TRUE(receiver.connection.RestartRtspSession());
        const Clock::time_point again = Clock::now();
        while (receiver.sink.frames.empty() && MillisecondsSince(again) < 2000) {
            ASSERT_EQ(receiver.connection.ReadInterleavedHeader(), Result::Read);
            receiver.reassembler.ReadPacket(receiver.connection.rtspSocket,
                                            receiver.connection.PacketFlags());
        }
        EXPECT_EQ(receiver.sink.frames, std::vector<std::string>{"\x7C\x85"
                                                                 "fresh"});
        EXPECT_EQ(server.Requests().size(), 2u);
    }
}

TEST_F(RtpReceiveTest, ClosedConnectionAndClosedSocket) {
    SetStall(300);
    RtspScriptServer server(
        {{{kSetup, kOk, kOk, kOk + RtpPacket(2, 0x08, Counting(160))}}, false, true});
    Receiver receiver(server.Port());
    ASSERT_TRUE(receiver.connection.StartRtspSession(kLoopback));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(ReadUntilRestart(receiver.connection, receiver.reassembler), "closed");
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
