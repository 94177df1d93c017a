// The RTP-over-TCP receiver's reading over bytes in memory: the header's
// classification table, frames of MPEG-4 and of H.264 FU-A fragments, audio
// blocks, RTCP, failed reads and frames larger than the frame buffer; and the
// ring sink.
#include "video/RingFrameSink.h"
#include "net/RtpReassembler.h"
#include "tests/net/NetTest.h"
#include "tests/net/RtpPackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tavrel;
using net::RtpPacketResult;
using test::Counting;
using test::RtpPacket;
using namespace std::string_literals;

namespace {

// Copies every frame and audio block into its own string, in the order they are delivered, so the
// expectations compare whole byte sequences after the call has returned.
struct RecordingSink final : net::RtpFrameSink {
    void VideoFrame(const uint8_t* bytes, int32_t length) override {
        frames.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }
    void AudioBlock(const uint8_t* bytes, int32_t length) override {
        audio.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }
    std::vector<std::string> frames;
    std::vector<std::string> audio;
};

// Reads headers and packets as the receive thread does, until the stream ends.
std::vector<RtpPacketResult> Feed(const std::string& stream, net::RtpReassembler& reassembler,
                                  int chunk = 1 << 30) {
    // `chunk` caps how many bytes each receive from the source hands out: the default gives the
    // whole stream in one receive, and a small value splits headers and payloads across several
    // receives.
    net::MemorySource source(stream, chunk);
    net::RtpPacketFlags flags;
    std::vector<RtpPacketResult> results;
    // Stops at the first header read that does not return the full 16 bytes: the stream's end, a
    // failure or an out-of-step start. So `results` has one entry for each packet whose header was
    // read whole, in stream order.
    while (net::ReadInterleavedHeader(source, flags) == net::kInterleavedHeaderBytes)
        results.push_back(reassembler.ReadPacket(source, flags));
    return results;
}

} // namespace

class RtpReassemblerTest : public test::NetTest {};

// Each case starts from the flags in `before` and checks all four fields after
// ApplyInterleavedHeader, in the order dataPacket, endOfFrame, audioPacket, payloadLength. This
// shows which fields a header overwrites and which it leaves as they were.
TEST_F(RtpReassemblerTest, HeaderClassification) {
    struct Case {
        const char* name;
        uint8_t header[16]; // written out byte by byte
        net::RtpPacketFlags before;
        net::RtpPacketFlags after;
    };
    // Two opposite starting states. A case that must keep a flag starts from the state in which
    // that flag is set, so a header that wrongly cleared it would show.
    const net::RtpPacketFlags ended{1, 1, 0, 7};
    const net::RtpPacketFlags audio{1, 0, 1, 7};
    // payloadLength is the big-endian length in bytes 3 and 4 minus the 12-byte RTP header; for
    // example 0x00AC = 172 gives 160, and 0xFFFF gives 65523. A length below 12 gives -1. With an
    // unlisted byte 5 (0x61, 0x88), endOfFrame and audioPacket keep their values from `before`.
    // Channels 1 and 3 come out as non-data with endOfFrame set, whatever their byte 5.
    const Case cases[] = {
        // "$", channel 0, length 0x03E8 + 12 = 1012, V=2, 0x60, seq, ts, ssrc
        {"video, frame continues",
         {'$', 0, 0x03, 0xF4, 0x80, 0x60, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         ended,
         {1, 0, 0, 1000}},
        {"video, marker",
         {'$', 0, 0x00, 0x0E, 0x80, 0xE0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         audio,
         {1, 1, 0, 2}},
        {"audio on channel 2",
         {'$', 2, 0x00, 0xAC, 0x80, 0x08, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         ended,
         {1, 0, 1, 160}},
        {"other byte keeps a marker",
         {'$', 0, 0x00, 0x10, 0x80, 0x61, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         ended,
         {1, 1, 0, 4}},
        {"other byte keeps audio",
         {'$', 0, 0x00, 0x10, 0x80, 0x88, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         audio,
         {1, 0, 1, 4}},
        {"RTCP on channel 1 (sender report 0xC8)",
         {'$', 1, 0x00, 0x1C, 0x80, 0xC8, 0, 6, 0, 0, 0, 2, 0, 0, 0, 3},
         ended,
         {0, 1, 0, 16}},
        {"RTCP on channel 3 with a marker byte",
         {'$', 3, 0x00, 0x0C, 0x80, 0xE0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         audio,
         {0, 1, 0, 0}},
        {"channel 4 is data",
         {'$', 4, 0x00, 0x0C, 0x80, 0x60, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         ended,
         {1, 0, 0, 0}},
        {"length below 12",
         {'$', 0, 0x00, 0x0B, 0x80, 0x60, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         ended,
         {1, 0, 0, -1}},
        {"largest length",
         {'$', 0, 0xFF, 0xFF, 0x80, 0x60, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         ended,
         {1, 0, 0, 65523}},
        {"magic not checked",
         {'#', 0, 0x00, 0x0D, 0x80, 0x60, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         ended,
         {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the trace log so that each case's trace check sees only the lines from its own
        // header.
        ClearTraces();
        net::RtpPacketFlags flags = c.before;
        net::ApplyInterleavedHeader(c.header, flags);
        EXPECT_EQ(flags.dataPacket, c.after.dataPacket);
        EXPECT_EQ(flags.endOfFrame, c.after.endOfFrame);
        EXPECT_EQ(flags.audioPacket, c.after.audioPacket);
        EXPECT_EQ(flags.payloadLength, c.after.payloadLength);
        // A negative expected length marks the one case that must log the wrong-length line. Every
        // other case must log nothing at all.
        const bool wrong = c.after.payloadLength < 0;
        EXPECT_EQ(Traces(),
                  wrong
                      ? std::vector<std::string>{"rtp: Receiving RTP header length is wrong.\\r\\n"}
                      : std::vector<std::string>{});
    }
}

// The flags start at {1, 0, 1, 33} and are checked unchanged after every case, so a header read
// that fails or goes out of step never touches them. A read that gets no byte returns the source's
// own end result, 0 or -1. A partial header or a wrong first byte returns kInterleavedOutOfStep
// whether the stream then closes or times out.
TEST_F(RtpReassemblerTest, HeaderReadsOutOfStepOrFailed) {
    struct Case {
        const char* name;
        std::string bytes;
        int endResult; // what Receive gives after the bytes: 0 closed, -1 time-out
        int result;
        const char* trace; // the last trace line
    };
    const std::string packet = RtpPacket(0, 0xE0, "ab");
    const Case cases[] = {
        {"nothing, then a time-out: a plain failure", "", -1, -1,
         "rtp: Receiving RTP header is failed.\\r\\n"},
        {"nothing, then a close", "", 0, 0, "rtp: Receiving RTP header is failed.\\r\\n"},
        {"15 of 16 bytes, then a close", packet.substr(0, 15), 0, net::kInterleavedOutOfStep,
         "rtp: out of step: the header stopped part way"},
        {"1 of 16 bytes, then a time-out", "$", -1, net::kInterleavedOutOfStep,
         "rtp: out of step: the header stopped part way"},
        {"a whole header without the '$'", "#" + packet.substr(1), 0, net::kInterleavedOutOfStep,
         "rtp: out of step: a packet starts with 0x23, not '$'"},
        {"garbage text", "GARBAGE GARBAGE GARBAGE", 0, net::kInterleavedOutOfStep,
         "rtp: out of step: a packet starts with 0x47, not '$'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTraces();
        // The third argument is what each receive returns once the bytes run out: 0 for a close,
        // -1 for a time-out.
        net::MemorySource source(c.bytes, 1 << 30, c.endResult);
        net::RtpPacketFlags flags{1, 0, 1, 33};
        EXPECT_EQ(net::ReadInterleavedHeader(source, flags), c.result);
        EXPECT_EQ(flags.dataPacket, 1);
        EXPECT_EQ(flags.endOfFrame, 0);
        EXPECT_EQ(flags.audioPacket, 1);
        EXPECT_EQ(flags.payloadLength, 33);
        ASSERT_FALSE(Traces().empty());
        EXPECT_EQ(Traces().back(), c.trace);
    }
    // A wrong first byte is known without reading on: the rest stays unread.
    const std::string wrong = "#" + packet.substr(1);
    // The source built here uses its defaults, so its bytes are all available in one receive.
    // Rest() then shows how many of them the failed read consumed.
    net::MemorySource source(wrong);
    net::RtpPacketFlags flags;
    EXPECT_EQ(net::ReadInterleavedHeader(source, flags), net::kInterleavedOutOfStep);
    EXPECT_EQ(source.Rest(), packet.substr(1));
}

// Each scenario runs twice: once with the stream in a single receive, and once in 5-byte receives.
// The frames and audio must not depend on where the receives split the bytes. Assembled() of 0 at
// the end shows that no partial frame is left over.
TEST_F(RtpReassemblerTest, FramesAndAudio) {
    struct Scenario {
        const char* name;
        net::RtpVideoCodec codec;
        std::string stream;
        std::vector<std::string> frames;
        std::vector<std::string> audio;
    };
    // Each payload counts from a different start, so a lost, doubled or moved byte changes the
    // expected string.
    const std::string a = Counting(1000, 0), b = Counting(1000, 100), c = Counting(500, 200);
    const std::string tone = Counting(160, 7);
    const auto mpeg4 = net::RtpVideoCodec::Mpeg4;
    const auto h264 = net::RtpVideoCodec::H264;
    // An FU-A start fragment: FU indicator 0x7C (type 28, NRI 3), FU header 0x85
    // (start bit, type 5), then the NAL unit's bytes; continuations carry 0x7C
    // 0x05 and the end fragment 0x7C 0x45.
    const std::string fuStart = "\x7C\x85" + Counting(300, 1);
    const std::string fuMiddle = "\x7C\x05" + Counting(300, 2);
    // The expected frame of the FU-A scenario is fuStart whole, then fuMiddle and fuEnd without
    // their first two bytes, and without the two zero bytes that end fuEnd.
    const std::string fuEnd = std::string("\x7C\x45", 2) + Counting(100, 3) + std::string(2, '\0');
    // Worked example for the first two scenarios: MPEG-4 keeps 1000 + 1000 + 500 bytes and loses
    // the marker packet's last 2, giving 2498. H.264 also strips the first 2 bytes of each packet
    // after the frame's first, giving 1000 + 998 + 498 - 2 = 2494. The RTCP scenario shows that a
    // channel-1 packet with a marker byte does not end the frame: "one " + "two.." gives "one
    // two".
    const Scenario scenarios[] = {
        {"MPEG-4: three packets of 1000, 1000 and 500 give 2498 bytes",
         mpeg4,
         RtpPacket(0, 0x60, a) + RtpPacket(0, 0x60, b) + RtpPacket(0, 0xE0, c),
         {(a + b + c).substr(0, 2498)},
         {}},
        {"H.264: the same packets give 1000 + 998 + 498 - 2",
         h264,
         RtpPacket(0, 0x60, a) + RtpPacket(0, 0x60, b) + RtpPacket(0, 0xE0, c),
         {(a + b.substr(2) + c.substr(2)).substr(0, 2494)},
         {}},
        {"H.264 FU-A with audio between fragments",
         h264,
         RtpPacket(0, 0x60, fuStart) + RtpPacket(2, 0x08, tone) + RtpPacket(0, 0x60, fuMiddle) +
             RtpPacket(2, 0x08, tone) + RtpPacket(0, 0xE0, fuEnd),
         {fuStart + fuMiddle.substr(2) + fuEnd.substr(2, fuEnd.size() - 4)},
         {tone, tone}},
        {"H.264 single-packet frame passes whole but its last two bytes",
         h264,
         RtpPacket(0, 0xE0, "\x65\x88\x84XYZ\0\0"s) + RtpPacket(0, 0xE0, "\x41\x9A\x02\0\0"s),
         {"\x65\x88\x84XYZ", "\x41\x9A\x02"},
         {}},
        {"2-byte single-packet frame gives nothing, the next one is whole",
         mpeg4,
         RtpPacket(0, 0xE0, "\0\0"s) + RtpPacket(0, 0xE0, "next\0\0"s),
         {"next"},
         {}},
        {"RTCP between fragments is dropped whatever its byte 5",
         mpeg4,
         RtpPacket(0, 0x60, "one ") + RtpPacket(1, 0xC8, Counting(16)) +
             RtpPacket(3, 0x08, Counting(8)) + RtpPacket(1, 0xE0, "") + RtpPacket(0, 0xE0, "two.."),
         {"one two"},
         {}},
        {"audio of 160 bytes passes, other lengths are dropped",
         mpeg4,
         RtpPacket(2, 0x08, Counting(320)) + RtpPacket(2, 0x08, tone) +
             RtpPacket(2, 0x08, Counting(159)),
         {},
         {tone}},
        {"an unknown byte continues the packet before: audio",
         mpeg4,
         RtpPacket(2, 0x08, tone) + RtpPacket(2, 0x09, tone),
         {},
         {tone, tone}},
        {"an unknown byte continues the packet before: last video packet",
         mpeg4,
         RtpPacket(0, 0xE0, "ab\0\0"s) + RtpPacket(0, 0x7F, "cd\0\0"s),
         {"ab", "cd"},
         {}},
    };
    for (const Scenario& s : scenarios) {
        for (const int chunk : {1 << 30, 5}) {
            SCOPED_TRACE(std::string(s.name) + (chunk == 5 ? " (5-byte receives)" : ""));
            RecordingSink sink;
            net::RtpReassembler reassembler(s.codec, sink);
            Feed(s.stream, reassembler, chunk);
            EXPECT_EQ(sink.frames, s.frames);
            EXPECT_EQ(sink.audio, s.audio);
            // A frame ends only at a marker packet on a data channel, so after each scenario's
            // last marker nothing may stay assembled.
            EXPECT_EQ(reassembler.Assembled(), 0);
        }
    }
}

// Follows one H.264 frame through failed reads. The start fragment assembles 7 bytes and sets
// strip-next. A failed strip leaves the flag set. A payload cut by a close clears the flag but
// adds none of its bytes. An empty packet adds nothing either. All 7 bytes survive to lead the
// frame that the next marker ends.
TEST_F(RtpReassemblerTest, FailedReadsKeepWhatWasAssembled) {
    RecordingSink sink;
    net::RtpReassembler reassembler(net::RtpVideoCodec::H264, sink);
    EXPECT_EQ(Feed(RtpPacket(0, 0x60,
                             "\x7C\x85"
                             "first"),
                   reassembler),
              std::vector<RtpPacketResult>{RtpPacketResult::Fragment});
    EXPECT_TRUE(reassembler.StripNext());

    // A packet of length 12 with strip-next set, and then the stream closes:
    // the 2 FU header bytes never arrive.
    const std::string strip = RtpPacket(0, 0x60, "");
    net::MemorySource source(strip);
    net::RtpPacketFlags flags;
    // 16 is the interleaved header: 4 framing bytes and the 12-byte RTP header.
    ASSERT_EQ(net::ReadInterleavedHeader(source, flags), 16);
    EXPECT_EQ(reassembler.ReadPacket(source, flags), RtpPacketResult::StripFailed);
    EXPECT_TRUE(reassembler.StripNext()) << "only a strip that arrived clears the flag";

    // The payload is cut by a close: the frame so far stays.
    const std::string cut = RtpPacket(0, 0x60,
                                      "\x7C\x05"
                                      "second");
    // The last 3 bytes of "second" are missing, so the payload read meets the close part way.
    EXPECT_EQ(Feed(cut.substr(0, cut.size() - 3), reassembler),
              std::vector<RtpPacketResult>{RtpPacketResult::PayloadFailed});
    EXPECT_FALSE(reassembler.StripNext());
    EXPECT_EQ(reassembler.Assembled(), 7);

    // Length 12 without strip: nothing to read. The stream is still in step,
    // so that is no failed read.
    EXPECT_EQ(Feed(RtpPacket(0, 0x60, ""), reassembler),
              std::vector<RtpPacketResult>{RtpPacketResult::PayloadEmpty});
    EXPECT_EQ(reassembler.Assembled(), 7);
    const std::vector<std::string> traces = Traces();
    EXPECT_NE(std::find(traces.begin(), traces.end(), "rtp: Receiving RTP data error!"),
              traces.end());
    EXPECT_NE(std::find(traces.begin(), traces.end(), "rtp: Receiving RTP data is timeout!"),
              traces.end());

    // Without a reset, the bytes assembled before the failures would lead the
    // next frame.
    EXPECT_EQ(Feed(RtpPacket(0, 0xE0, "!!\0\0"s), reassembler),
              std::vector<RtpPacketResult>{RtpPacketResult::Frame});
    EXPECT_EQ(sink.frames, std::vector<std::string>{"\x7C\x85"
                                                    "first!!"});

    // RTCP whose payload does not arrive.
    const std::string rtcp = RtpPacket(1, 0xC8, Counting(20));
    // 30 bytes are the 16-byte header and 14 of the 20 RTCP payload bytes.
    EXPECT_EQ(Feed(rtcp.substr(0, 30), reassembler),
              std::vector<RtpPacketResult>{RtpPacketResult::RtcpFailed});
}

// PacketReadFailed is true for exactly the three failed-read results listed first, and false for
// the eight others.
TEST_F(RtpReassemblerTest, FailedReadsAreReportedAndResetStartsAFreshFrame) {
    using R = RtpPacketResult;
    for (const R result : {R::RtcpFailed, R::StripFailed, R::PayloadFailed})
        EXPECT_TRUE(net::PacketReadFailed(result)) << static_cast<int>(result);
    for (const R result : {R::Rtcp, R::PayloadEmpty, R::Fragment, R::Frame, R::FrameEmpty,
                           R::FrameDropped, R::Audio, R::AudioDropped})
        EXPECT_FALSE(net::PacketReadFailed(result)) << static_cast<int>(result);

    // A time-out in the middle of an H.264 fragment's payload, as the receive
    // thread meets it: the read fails, the thread resets, and the next
    // session's first frame comes out whole, its FU header kept.
    RecordingSink sink;
    net::RtpReassembler reassembler(net::RtpVideoCodec::H264, sink);
    const std::string first = RtpPacket(0, 0x60, "\x7C\x85" + Counting(40));
    const std::string cut = RtpPacket(0, 0x60, "\x7C\x05" + Counting(40, 100));
    {
        const std::string stream = first + cut.substr(0, 30);
        // After the 30 bytes, which are 16 header bytes and 14 of the 42 payload bytes, the source
        // reports a time-out.
        net::MemorySource source(stream, 1 << 30, -1);
        net::RtpPacketFlags flags;
        ASSERT_EQ(net::ReadInterleavedHeader(source, flags), 16);
        EXPECT_EQ(reassembler.ReadPacket(source, flags), R::Fragment);
        ASSERT_EQ(net::ReadInterleavedHeader(source, flags), 16);
        EXPECT_TRUE(net::PacketReadFailed(reassembler.ReadPacket(source, flags)));
    }
    // 42 is the first fragment's 2 FU bytes plus its 40 payload bytes; the cut packet adds
    // nothing.
    EXPECT_EQ(reassembler.Assembled(), 42);
    reassembler.Reset();
    EXPECT_EQ(reassembler.Assembled(), 0);
    EXPECT_FALSE(reassembler.StripNext());
    EXPECT_FALSE(reassembler.Dropping());
    const std::string next = "\x7C\x85"
                             "whole" +
                             std::string(2, '\0');
    EXPECT_EQ(Feed(RtpPacket(0, 0xE0, next), reassembler), std::vector<R>{R::Frame});
    EXPECT_EQ(sink.frames, std::vector<std::string>{"\x7C\x85"
                                                    "whole"});

    // A reset also ends a frame being dropped for its size: the next one passes.
    std::string huge;
    // 16 full packets, 1,048,368 bytes, pass the 983,040-byte buffer. No marker follows, so the
    // reassembler is still dropping when the stream ends.
    for (int i = 0; i < 16; ++i)
        huge += RtpPacket(0, 0x60, Counting(65523));
    Feed(huge, reassembler);
    EXPECT_TRUE(reassembler.Dropping());
    reassembler.Reset();
    EXPECT_EQ(Feed(RtpPacket(0, 0xE0, next), reassembler), std::vector<R>{R::Frame});
    // One frame from before the first reset, and this one.
    EXPECT_EQ(sink.frames.size(), 2u);
}

// With 195 bytes the marker packet fills the buffer exactly. The delivered frame is then 983,040 -
// 2 = 983,038 bytes, since a marker packet loses its last two bytes.
TEST_F(RtpReassemblerTest, OversizeFrameIsDroppedUpToItsMarker) {
    // 15 packets of 65,523 bytes (the largest RTP payload) hold 982,845
    // bytes; a last packet of 195 fills the 983,040-byte buffer exactly and
    // one of 196 does not.
    const std::string full = Counting(65523);
    std::string body;
    for (int i = 0; i < 15; ++i)
        body += RtpPacket(0, 0x60, full);
    struct Case {
        const char* name;
        net::RtpVideoCodec codec;
        std::string stream;
        std::size_t firstFrame; // 0: dropped
    };
    // Both "over" cases pass the buffer before the marker arrives: 16 or 17 full packets. They
    // check that dropping lasts until the marker, and that for H.264 the next frame is not
    // stripped.
    const Case cases[] = {
        {"exactly the buffer", net::RtpVideoCodec::Mpeg4, body + RtpPacket(0, 0xE0, Counting(195)),
         983038},
        {"one byte over, at the marker", net::RtpVideoCodec::Mpeg4,
         body + RtpPacket(0, 0xE0, Counting(196)), 0},
        {"over before the marker", net::RtpVideoCodec::Mpeg4,
         body + RtpPacket(0, 0x60, full) + RtpPacket(0, 0x60, full) + RtpPacket(0, 0xE0, "end"), 0},
        {"H.264: over, and the next frame starts with its FU header", net::RtpVideoCodec::H264,
         body + RtpPacket(0, 0x60, full) + RtpPacket(0, 0xE0, "end"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTraces();
        RecordingSink sink;
        net::RtpReassembler reassembler(c.codec, sink);
        // The next frame, after the marker, arrives whole.
        const std::string next("\x7C\x85"
                               "next frame\0\0",
                               14);
        // Every stream is followed by one audio block and one whole frame. So results[size - 3] is
        // the result of the first frame's marker packet.
        const std::vector<RtpPacketResult> results = Feed(
            c.stream + RtpPacket(2, 0x08, Counting(160)) + RtpPacket(0, 0xE0, next), reassembler);
        ASSERT_GE(results.size(), 3u);
        EXPECT_EQ(results[results.size() - 3],
                  c.firstFrame ? RtpPacketResult::Frame : RtpPacketResult::FrameDropped);
        // One dropped frame leaves only the frame that comes after it.
        ASSERT_EQ(sink.frames.size(), c.firstFrame ? 2u : 1u);
        if (c.firstFrame) {
            EXPECT_EQ(sink.frames[0].size(), c.firstFrame);
        }
        EXPECT_EQ(sink.frames.back(), "\x7C\x85"
                                      "next frame");
        EXPECT_EQ(sink.audio.size(), 1u);
        // The marker that ends a dropped frame also ends the dropping, so the frame after it is
        // delivered.
        EXPECT_FALSE(reassembler.Dropping());
        const std::vector<std::string> traces = Traces();
        // The drop line is logged once for each dropped frame, not once for each packet dropped.
        EXPECT_EQ(std::count(traces.begin(), traces.end(), "rtp: frame over 983040 bytes dropped"),
                  c.firstFrame ? 0 : 1);
    }
}

// Offers 13 one-packet frames and 13 audio blocks, and checks that each ring keeps 12 of them. The
// oldest frame and block are the ones still there, so the thirteenth of each was refused; it did
// not overwrite the oldest.
TEST_F(RtpReassemblerTest, RingSinkDropsWhenTheRingIsFull) {
    video::FrameRing videoRing, audioRing;
    std::mutex ringLock;
    video::RingFrameSink sink(videoRing, audioRing, ringLock);
    net::RtpReassembler reassembler(net::RtpVideoCodec::Mpeg4, sink);
    std::string stream;
    for (int i = 0; i < 13; ++i)
        stream += RtpPacket(0, 0xE0, "frame" + std::to_string(i) + std::string(2, '\0')) +
                  RtpPacket(2, 0x08, Counting(160, static_cast<uint8_t>(i)));
    Feed(stream, reassembler);

    // The rings are read under the same mutex that the sink was built with.
    std::lock_guard lock(ringLock);
    EXPECT_EQ(videoRing.Count(), 12);
    EXPECT_EQ(audioRing.Count(), 12);
    // Take() returns a slot number, which SlotData() and Length() then use to read that entry's
    // bytes and length.
    const int32_t oldest = videoRing.Take();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(videoRing.SlotData(oldest)),
                          videoRing.Length(oldest)),
              "frame0");
    const int32_t block = audioRing.Take();
    EXPECT_EQ(audioRing.Length(block), 160);
    // Block 0 counts up from 0, so its first byte of 0 shows that the first block offered is the
    // oldest one kept.
    EXPECT_EQ(audioRing.SlotData(block)[0], 0);
}
