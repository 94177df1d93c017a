// The camera's RTSP server in this process, driven by the viewer's exact request
// texts and read as the viewer reads: answers line by line, the parameter sets
// from the description, interleaved packets assembled into frames the viewer's
// way (FU-A headers stripped, the last two bytes dropped), then decoded with
// libavcodec. Small pictures at a high rate keep it fast.
#include "camera/CameraServer.h"
#include "camera/Tone.h"
#include "camera/RtpPacketizer.h"
#include "tests/camera/RtspViewer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace tavrel::camera {
namespace {

using namespace std::chrono_literals;
using test::RtpPacket;
using test::RtspViewer;
using test::ViewerAssembler;

// Stream paths the viewer opens, relative to the server's root URL.
constexpr const char* kH264Path = "h264/media.amp";
constexpr const char* kMpeg4Path = "mpeg4/media.amp";

// A camera on free ports from a command line, logging into a list.
class RtspCamera {
  public:
    // The case's own arguments follow the small-picture defaults in the list handed to
    // ParseCameraOptions.
    explicit RtspCamera(std::vector<std::string> args, RtspServerSettings settings = {}) {
        // The encoders' reports, and the decoder's about units without a picture.
        av_log_set_level(AV_LOG_FATAL);
        std::vector<std::string> all = {"--size", "160x120", "--fps", "100", "--key-interval", "5"};
        all.insert(all.end(), args.begin(), args.end());
        const ParsedOptions parsed = ParseCameraOptions(all);
        EXPECT_EQ(parsed.outcome, ParsedOptions::Outcome::Run) << parsed.error;
        CameraOptions options = parsed.options;
        // Port 0 lets the system choose; Port() reports the RTSP port the server actually bound.
        options.httpPort = 0;
        options.rtspPort = 0;
        // Logging must be on, or CountLog would never see the lines the tests look for.
        options.log = true;
        m_camera = std::make_unique<CameraServer>(
            options,
            [this](std::string_view line) {
                std::lock_guard lock(m_mutex);
                m_log.emplace_back(line);
            },
            HttpServerSettings{}, settings);
        std::string error;
        // EXPECT rather than ASSERT, because a constructor cannot return from the test body.
        EXPECT_TRUE(m_camera->Start(error)) << error;
    }
    uint16_t Port() const { return m_camera->RtspPort(); }
    void Stop() { m_camera->Stop(); }
    // Counts the lines that contain the text at least once, not the total number of occurrences.
    int CountLog(std::string_view text) {
        std::lock_guard lock(m_mutex);
        int count = 0;
        for (const std::string& line : m_log)
            count += line.find(text) != std::string::npos;
        return count;
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_log; // guarded by m_mutex
    std::unique_ptr<CameraServer> m_camera;
};

// libavcodec's decoder for one stream, fed one buffer at a time.
class Decoder {
  public:
    explicit Decoder(AVCodecID id) {
        const AVCodec* codec = avcodec_find_decoder(id);
        m_context = avcodec_alloc_context3(codec);
        // Single-threaded decoding makes each picture come out of the same Decode call that fed
        // it, so per-call results can be counted.
        m_context->thread_count = 1; // a picture per input, without a threads' delay
        EXPECT_EQ(avcodec_open2(m_context, codec, nullptr), 0);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
    }
    ~Decoder() {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_context);
    }
    // The sizes of the pictures that came out.
    std::vector<std::pair<int, int>> Decode(const std::string& bytes) {
        // libavcodec requires AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes past the data, so the copy
        // is padded. The packet only borrows this buffer, which lives through the send.
        std::vector<uint8_t> padded(bytes.begin(), bytes.end());
        padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        m_packet->data = padded.data();
        // The size excludes the padding.
        m_packet->size = static_cast<int>(bytes.size());
        std::vector<std::pair<int, int>> sizes;
        // A unit the decoder rejects gives an empty result instead of failing the test.
        if (avcodec_send_packet(m_context, m_packet) < 0)
            return sizes;
        // Drains every picture the input produced; the loop ends when the decoder wants more input
        // or reports an error.
        while (avcodec_receive_frame(m_context, m_frame) == 0)
            sizes.emplace_back(m_frame->width, m_frame->height);
        return sizes;
    }

  private:
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
};

// What the viewer's receiver got from a session until `frames` video frames, a
// time-out or the camera's close.
struct Received {
    std::vector<std::string> frames;
    // Counts only packets whose type byte, channel and length all match.
    int audioBlocks = 0;        // 160-byte payloads, type byte 0x08, on channel 2
    int otherAudio = 0;         // audio packets of another length or channel
    std::set<int> rtcpChannels; // channels of packets whose type byte is 200 (SR)
    // Each entry is the type byte ORed with channel << 8, so a video packet on channel 0 appears
    // as the bare byte, and any other channel shows up as a distinct value.
    std::set<int> videoTypeBytes;
    std::string firstAudio;
    test::ViewerReader::End end = test::ViewerReader::End::None;
};

// Reads interleaved packets until the wanted number of frames is assembled or a read fails; on
// failure, end records whether the stream timed out or was closed.
Received Receive(RtspViewer& viewer, bool h264, std::size_t frames) {
    Received got;
    ViewerAssembler assembler(h264);
    RtpPacket packet;
    while (got.frames.size() < frames) {
        if (!viewer.ReadPacket(packet)) {
            got.end = viewer.Reader().LastEnd();
            break;
        }
        // Channels 1 and 3 are treated as control channels; of those, only sender reports are
        // recorded.
        if (packet.channel == 1 || packet.channel == 3) {
            if (packet.typeByte == 200)
                got.rtcpChannels.insert(packet.channel);
        } else if (packet.typeByte == 0x08) {
            if (packet.channel == 2 && packet.payload.size() == kAlawBlockBytes) {
                ++got.audioBlocks;
                if (got.firstAudio.empty())
                    got.firstAudio = packet.payload;
            } else {
                ++got.otherAudio;
            }
        } else {
            got.videoTypeBytes.insert(packet.typeByte | (packet.channel << 8));
        }
        // Every packet, control and audio included, is offered to the assembler; only its
        // completed frames are kept.
        if (auto frame = assembler.Add(packet))
            got.frames.push_back(std::move(*frame));
    }
    return got;
}

// Decodes frames as the viewer's thread of that mode does; the picture sizes.
std::vector<std::pair<int, int>> DecodeAsTheViewer(bool h264, const RtspViewer& viewer,
                                                   const std::vector<std::string>& frames) {
    // For H.264, the SPS and PPS from the description go in first so later slices can decode; they
    // yield no picture, so their results are dropped.
    Decoder decoder(h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
    std::vector<std::pair<int, int>> sizes;
    if (h264) {
        decoder.Decode(test::ViewerAnnexB(viewer.sps));
        decoder.Decode(test::ViewerAnnexB(viewer.pps));
    }
    for (const std::string& frame : frames) {
        // MPEG-4 frames are fed as received. H.264 units first get a four-byte start code from
        // ViewerAnnexB.
        for (const auto& size : decoder.Decode(h264 ? test::ViewerAnnexB(frame) : frame))
            sizes.push_back(size);
    }
    return sizes;
}

TEST(RtspServer, BothStreamsPlayAsTheViewerReadsThemUntilTeardown) {
    // One camera serves both streams, one viewer after the other.
    RtspCamera camera({});
    for (const bool h264 : {true, false}) {
        SCOPED_TRACE(h264 ? "H.264" : "MPEG-4");
        RtspViewer viewer(camera.Port(), h264 ? kH264Path : kMpeg4Path);
        ASSERT_TRUE(viewer.Start(h264)) << viewer.failedStep;
        EXPECT_FALSE(viewer.Session().empty());
        // The session id handed back must not carry the line's CR.
        EXPECT_EQ(viewer.Session().find("\r"), std::string::npos);
        if (h264) {
            ASSERT_GE(viewer.sps.size(), 4u);
            // The first bytes are the NAL header bytes of a sequence and a picture parameter set;
            // sps[1] holds the profile.
            EXPECT_EQ(static_cast<uint8_t>(viewer.sps[0]), 0x67);
            ASSERT_FALSE(viewer.pps.empty());
            EXPECT_EQ(static_cast<uint8_t>(viewer.pps[0]), 0x68);
            EXPECT_EQ(static_cast<uint8_t>(viewer.sps[1]), 66) << "baseline profile";
        }

        const Received got = Receive(viewer, h264, 20);
        ASSERT_EQ(got.frames.size(), 20u);
        // Video only as 0x60 and 0xE0 on channel 0.
        EXPECT_EQ(got.videoTypeBytes, (std::set<int>{0x60, 0xE0}));
        EXPECT_GT(got.audioBlocks, 0);
        EXPECT_EQ(got.otherAudio, 0);
        // Sender reports must arrive on both the video and the audio control channel.
        EXPECT_EQ(got.rtcpChannels, (std::set<int>{1, 3}));

        if (h264) {
            // The display starts at the first unit whose header byte is 0x65.
            const auto idr = std::find_if(got.frames.begin(), got.frames.end(), [](const auto& f) {
                // Index 4 skips the four-byte start code added by ViewerAnnexB and reads the
                // unit's header byte.
                return static_cast<uint8_t>(test::ViewerAnnexB(f)[4]) == 0x65;
            });
            ASSERT_NE(idr, got.frames.end());
        } else {
            // The first MPEG-4 frame must open with the 0xB0 start code, so decoding can begin at
            // frame one.
            EXPECT_EQ(got.frames.front().substr(0, 4), std::string("\0\0\1\xB0", 4));
        }
        const auto sizes = DecodeAsTheViewer(h264, viewer, got.frames);
        // In H.264 each NAL unit counts as a frame and parameter sets give no picture, so fewer
        // than 20 pictures can come out; at least 10 are required.
        EXPECT_GE(sizes.size(), 10u);
        for (const auto& size : sizes)
            EXPECT_EQ(size, std::make_pair(160, 120));

        // TEARDOWN: packets in flight, the answer, then nothing more.
        viewer.Send(viewer.Request("TEARDOWN"));
        std::string first;
        bool answered = false;
        // Reads byte by byte. A '$' starts an interleaved packet still in flight, which is
        // skipped; any other byte begins the text answer.
        while (!answered && viewer.Reader().ReadExact(first, 1) == 1) {
            if (first == "$") {
                std::string rest;
                ASSERT_EQ(viewer.Reader().ReadExact(rest, 3), 3);
                // Interleaved header after '$': a channel byte, then a two-byte big-endian length,
                // followed by that many bytes.
                const int length =
                    (static_cast<uint8_t>(rest[1]) << 8) | static_cast<uint8_t>(rest[2]);
                ASSERT_EQ(viewer.Reader().ReadExact(rest, length), length);
                continue;
            }
            std::string line;
            viewer.Reader().ReadLine(line);
            EXPECT_EQ(first + line, "RTSP/1.0 200 OK\r\n");
            // Only an answer carrying CSeq 3 counts as the TEARDOWN's answer; any other answer
            // keeps the loop reading.
            answered = viewer.ReadAnswer().text.find("CSeq: 3\r\n") != std::string::npos;
        }
        EXPECT_TRUE(answered);
        std::this_thread::sleep_for(100ms); // ten frame periods
        // After the answer, the connection must stay open but deliver no further bytes.
        EXPECT_TRUE(viewer.Reader().IsOpenAndQuiet());
    }
}

TEST(RtpPacketizer, PacketsReassembleAsTheViewerReadsThem) {
    for (const bool h264 : {true, false}) {
        // Unit sizes from one byte up to several packets.
        for (const std::size_t size : {1u, 2u, 100u, 1399u, 1400u, 1401u, 2797u, 5000u}) {
            SCOPED_TRACE((h264 ? "H.264 unit of " : "MPEG-4 frame of ") + std::to_string(size));
            // A slice header byte with nal_ref_idc 3 (0x65), then counting bytes.
            std::string unit(size, '\0');
            for (std::size_t i = 0; i < size; ++i)
                unit[i] = static_cast<char>(i == 0 ? 0x65 : i % 251);
            // The sequence number starts at 65534, so any run of two or more packets wraps it past
            // 65535.
            RtpStream stream{0, kVideoPayloadType, 0x1234, 65534, 0, 0};
            std::string wire;
            if (h264)
                AppendH264Nal(wire, stream, 90000, unit);
            else
                AppendVideoFrame(wire, stream, 90000, unit);

            ViewerAssembler assembler(h264);
            std::vector<std::string> frames;
            int packets = 0;
            // Walks the wire bytes one interleaved packet at a time: '$', channel, two-byte
            // length, then a 12-byte RTP header; the payload starts 16 bytes after the '$'.
            for (std::size_t at = 0; at < wire.size(); ++packets) {
                ASSERT_EQ(wire[at], '$');
                const std::size_t length =
                    (static_cast<uint8_t>(wire[at + 2]) << 8) | static_cast<uint8_t>(wire[at + 3]);
                ASSERT_GE(length, 12u);
                // Two bytes over kMaxRtpPayload leave room for the FU-A indicator and header on
                // H.264 fragments.
                ASSERT_LE(length - 12, kMaxRtpPayload + 2);
                // The type byte is the second RTP header byte, whose high bit is the marker.
                RtpPacket packet{static_cast<uint8_t>(wire[at + 1]),
                                 static_cast<uint8_t>(wire[at + 5]),
                                 wire.substr(at + 16, length - 12)};
                at += 4 + length;
                // Only the last packet carries the marker.
                EXPECT_EQ(packet.typeByte, at == wire.size() ? 0xE0 : 0x60);
                if (auto frame = assembler.Add(packet))
                    frames.push_back(*frame);
            }
            // The packetizer's own packet count must match what was parsed off the wire.
            EXPECT_EQ(static_cast<uint32_t>(packets), stream.packets);
            // The uint16_t cast wraps the sum: three packets give 65537, which is 1.
            EXPECT_EQ(stream.sequence, static_cast<uint16_t>(65534 + packets)); // wraps
            // However many packets the unit took, the assembler must give back exactly one frame.
            ASSERT_EQ(frames.size(), 1u);
            if (h264)
                EXPECT_EQ(test::ViewerAnnexB(frames[0]), std::string("\0\0\0\1", 4) + unit);
            else
                EXPECT_EQ(frames[0], unit);
        }
    }
}

TEST(RtpPacketizer, SplitsAnAnnexBStreamIntoItsUnits) {
    // Four-byte and three-byte start codes, as encoders write them.
    const std::string stream("\0\0\0\1\x67\x42\0\x0c\0\0\0\1\x68\xce\0\0\1\x65\x88\x84\0\0", 22);
    const std::vector<std::string_view> units = SplitAnnexB(stream);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0], std::string_view("\x67\x42\0\x0c", 4));
    EXPECT_EQ(units[1], std::string_view("\x68\xce", 2));
    // The trailing zero bytes have no 1 after them, so they stay part of the last unit instead of
    // being read as a start code.
    EXPECT_EQ(units[2], std::string_view("\x65\x88\x84\0\0", 5));
}

TEST(G711, ALawMatchesLibavcodecsDecoderWithinOneStep) {
    // Known points of the A-law scale (G.711's table, even bits inverted).
    const struct {
        int16_t sample;
        uint8_t alaw;
    } known[] = {{0, 0xD5},  {-1, 0x55},    {-8, 0x55},    {8, 0xD5},
                 {16, 0xD4}, {32767, 0xAA}, {-32768, 0x2A}};
    for (const auto& k : known)
        EXPECT_EQ(LinearToAlaw(k.sample), k.alaw) << k.sample;

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCM_ALAW);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = 8000;
    // 8 kHz mono, so each A-law byte is one sample.
    av_channel_layout_default(&context->ch_layout, 1);
    ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
    std::vector<uint8_t> encoded(65536 + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    // Every 16-bit value is encoded in ascending order; value v sits at index v + 32768.
    for (int v = -32768; v <= 32767; ++v)
        encoded[static_cast<std::size_t>(v + 32768)] = LinearToAlaw(static_cast<int16_t>(v));
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    packet->data = encoded.data();
    // The size excludes the padding, so exactly 65536 samples go in.
    packet->size = 65536;
    ASSERT_EQ(avcodec_send_packet(context, packet), 0);
    // v follows the input value each decoded sample came from, across however many frames the
    // decoder returns.
    int v = -32768;
    int worst = 0;
    while (avcodec_receive_frame(context, frame) == 0) {
        const auto* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i, ++v) {
            // Half a step of the sample's segment: 8 in the two lowest, then |v|/32.
            const int allowed = std::max(8, std::abs(v) / 32) + 1;
            const int error = std::abs(samples[i] - v);
            // worst stays at or below 0 only if every sample is within its allowance.
            worst = std::max(worst, error - allowed);
        }
    }
    // Ending at 32768 shows that exactly 65536 samples came out, in order.
    EXPECT_EQ(v, 32768);
    EXPECT_LE(worst, 0);

    // The tone decodes to a sine of its amplitude, continuous over blocks.
    AlawTone tone(400.0, 8000.0);
    std::string blocks;
    // Three 160-byte blocks are 480 samples, which the count below checks; the sine must continue
    // across block boundaries.
    for (int i = 0; i < 3; ++i) {
        const auto block = tone.NextBlock();
        blocks.append(reinterpret_cast<const char*>(block.data()), block.size());
    }
    std::vector<uint8_t> tonePadded(blocks.begin(), blocks.end());
    tonePadded.resize(blocks.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    // The same decoder context is reused for the tone.
    packet->data = tonePadded.data();
    packet->size = static_cast<int>(blocks.size());
    ASSERT_EQ(avcodec_send_packet(context, packet), 0);
    int n = 0;
    while (avcodec_receive_frame(context, frame) == 0) {
        const auto* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i, ++n) {
            const double expected = 8000.0 * std::sin(2.0 * M_PI * 400.0 * n / 8000.0);
            // The tolerance of 8000 / 32 + 9 = 259 is the allowance formula above, applied at the
            // tone's peak.
            EXPECT_NEAR(samples[i], expected, 8000.0 / 32 + 9) << n;
        }
    }
    EXPECT_EQ(n, 480);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

// Sends one request on a fresh connection and returns the answer's status line.
std::string StatusLine(uint16_t port, const std::string& request) {
    test::ViewerReader reader(port, request, 3000);
    std::string line;
    // A closed connection or a time-out before any line gives "<nothing>", which never matches an
    // expected status.
    if (reader.ReadLine(line) <= 0)
        return "<nothing>";
    return line.substr(0, line.find("\r\n"));
}

TEST(RtspServer, AnswersOtherRequestsSensibly) {
    RtspCamera camera({});
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(camera.Port()) + "/";
    // Each case runs on its own connection. The cases cover an unknown path, an unknown track, a
    // non-interleaved transport, an unknown or missing session, an unsupported method, another
    // RTSP version, and heads that are not RTSP.
    const struct {
        std::string request;
        std::string status;
    } cases[] = {
        {"OPTIONS * RTSP/1.0\r\nCSeq: 5\r\n\r\n", "RTSP/1.0 200 OK"},
        {"DESCRIBE " + url + "h264/media.amp RTSP/1.0\r\nCSeq: 1\r\n\r\n", "RTSP/1.0 200 OK"},
        {"DESCRIBE " + url + "nothing/here RTSP/1.0\r\nCSeq: 1\r\n\r\n", "RTSP/1.0 404 Not Found"},
        {"SETUP " + url +
             "h264/media.amp/track2 RTSP/1.0\r\nCSeq: 0\r\n"
             "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n",
         "RTSP/1.0 404 Not Found"},
        {"SETUP " + url +
             "h264/media.amp/track0 RTSP/1.0\r\nCSeq: 0\r\n"
             "Transport: RTP/AVP;unicast;client_port=5555-5556\r\n\r\n",
         "RTSP/1.0 461 Unsupported Transport"},
        {"SETUP " + url +
             "h264/media.amp/track0 RTSP/1.0\r\nCSeq: 0\r\nSession: 1234\r\n"
             "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n",
         "RTSP/1.0 454 Session Not Found"},
        {"PLAY " + url + "h264/media.amp RTSP/1.0\r\nCSeq: 2\r\n\r\n",
         "RTSP/1.0 454 Session Not Found"},
        {"ANNOUNCE " + url + "h264/media.amp RTSP/1.0\r\nCSeq: 1\r\n\r\n",
         "RTSP/1.0 501 Not Implemented"},
        {"DESCRIBE " + url + "h264/media.amp RTSP/2.0\r\nCSeq: 1\r\n\r\n",
         "RTSP/1.0 505 RTSP Version Not Supported"},
        {"GET / HTTP/1.1\r\n\r\n", "RTSP/1.0 400 Bad Request"},
        {std::string("\x16\x03\x01\x02\0\x01\r\n\r\n", 10), "RTSP/1.0 400 Bad Request"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusLine(camera.Port(), c.request), c.status) << c.request;

    // The log records each request line once; an unparseable head is logged with a "bad request"
    // prefix.
    EXPECT_EQ(camera.CountLog("rtsp: OPTIONS * RTSP/1.0"), 1);
    EXPECT_EQ(camera.CountLog("rtsp: bad request: GET / HTTP/1.1"), 1);
}

// The fault switches as the viewer meets them.
TEST(RtspServer, FaultSwitchesOnTheWire) {
    using End = test::ViewerReader::End;
    // Each case gets its own camera with its fault switches, plus a viewer for one stream, and
    // runs its own check.
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool h264;
        std::function<void(RtspViewer&, RtspCamera&)> check;
    } cases[] = {
        {"describe-404 2",
         {"--describe-404", "2"},
         true,
         [](RtspViewer& viewer, RtspCamera& camera) {
             ASSERT_TRUE(viewer.Start(true)) << viewer.failedStep;
             EXPECT_EQ(viewer.describeCodes, (std::vector<int>{2, 2, 1}));
             // Start succeeds although the log shows two DESCRIBEs refused with 404.
             EXPECT_EQ(camera.CountLog("fault: describe-404 2: 404 for h264/media.amp"), 2);
         }},
        {"rtsp-406 SETUP",
         {"--rtsp-406", "SETUP"},
         true,
         [](RtspViewer& viewer, RtspCamera&) {
             EXPECT_FALSE(viewer.Start(true));
             EXPECT_TRUE(viewer.saw406);
             // The H.264 viewer fails at its first SETUP, the video one.
             EXPECT_EQ(viewer.failedStep, "SETUP video");
         }},
        {"rtsp-406 PLAY",
         {"--rtsp-406", "PLAY"},
         false,
         [](RtspViewer& viewer, RtspCamera& camera) {
             EXPECT_FALSE(viewer.Start(false));
             EXPECT_TRUE(viewer.saw406);
             EXPECT_EQ(viewer.failedStep, "PLAY");
             EXPECT_EQ(camera.CountLog("fault: rtsp-406: 406 for PLAY"), 1);
         }},
        {"refuse-login",
         {"--refuse-login"},
         true,
         [](RtspViewer& viewer, RtspCamera&) {
             EXPECT_FALSE(viewer.Start(true));
             EXPECT_EQ(viewer.failedStep, "DESCRIBE");
             // rfind with position 0 tests whether the text starts with the status line.
             EXPECT_EQ(viewer.describeText.rfind("RTSP/1.0 401 Unauthorized\r\n", 0), 0u);
         }},
        {"no-sprop",
         {"--no-sprop"},
         true,
         [](RtspViewer& viewer, RtspCamera&) {
             // A short time-out makes the missing parameter sets fail quickly; the description
             // itself is still served as SDP.
             viewer.Reader().SetTimeout(300);
             EXPECT_FALSE(viewer.Start(true));
             EXPECT_EQ(viewer.failedStep, "sprop-parameter-sets");
             EXPECT_NE(viewer.describeText.find("application/sdp"), std::string::npos);
         }},
        {"silent-after 3 (a stall)",
         {"--silent-after", "3"},
         true,
         [](RtspViewer& viewer, RtspCamera&) {
             ASSERT_TRUE(viewer.Start(true));
             // With the short time-out, the stall ends Receive as a time-out while the connection
             // stays open.
             viewer.Reader().SetTimeout(300);
             const Received got = Receive(viewer, true, 100);
             EXPECT_EQ(got.end, End::TimedOut);
             // In H.264 each NAL unit is a frame: SPS, PPS, and the IDR's units first.
             EXPECT_EQ(got.frames.size(), 3u + 3u) << "SPS, PPS, SEI, IDR, P, P";
             EXPECT_TRUE(viewer.Reader().IsOpenAndQuiet());
         }},
        {"close-after 3",
         {"--close-after", "3"},
         false,
         [](RtspViewer& viewer, RtspCamera&) {
             ASSERT_TRUE(viewer.Start(false));
             const Received got = Receive(viewer, false, 100);
             EXPECT_EQ(got.end, End::Closed);
             // The connection closes after three complete MPEG-4 frames.
             EXPECT_EQ(got.frames.size(), 3u);
         }},
        {"close-mid-picture on frame 2",
         {"--close-mid-picture", "--fault-picture", "2"},
         false,
         [](RtspViewer& viewer, RtspCamera& camera) {
             ASSERT_TRUE(viewer.Start(false));
             const Received got = Receive(viewer, false, 100);
             EXPECT_EQ(got.end, End::Closed);
             // The close comes inside frame 2, so only frame 1 is assembled.
             EXPECT_EQ(got.frames.size(), 1u);
             EXPECT_EQ(camera.CountLog("fault: close-mid-picture: closed frame 2 of mpeg4"), 1);
         }},
        {"huge-length on frame 2",
         {"--huge-length", "1000000", "--fault-picture", "2"},
         false,
         [](RtspViewer& viewer, RtspCamera&) {
             ASSERT_TRUE(viewer.Start(false));
             const Received got = Receive(viewer, false, 3);
             ASSERT_EQ(got.frames.size(), 3u);
             // Only the faulted frame carries the huge length; the frames before and after it stay
             // under the viewer's limit, and the stream goes on.
             EXPECT_LT(got.frames[0].size(), 983040u);
             EXPECT_EQ(got.frames[1].size(), 1000000u); // over the viewer's 983,040
             EXPECT_LT(got.frames[2].size(), 983040u);
         }},
        {"rtp-pause-mid-payload 400 on frame 3",
         {"--rtp-pause-mid-payload", "400", "--fault-picture", "3", "--fps", "50"},
         false,
         [](RtspViewer& viewer, RtspCamera& camera) {
             ASSERT_TRUE(viewer.Start(false));
             const auto start = std::chrono::steady_clock::now();
             // Frames 1 and 2 come at once and 20 ms apart; frame 3 waits 400 ms
             // in the middle of its first packet and then comes whole, and the
             // stream goes on.
             const Received got = Receive(viewer, false, 6);
             ASSERT_EQ(got.frames.size(), 6u);
             // The whole run takes at least the pause.
             EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
             // All six frames decode, so the paused frame arrived intact.
             EXPECT_EQ(DecodeAsTheViewer(false, viewer, got.frames).size(), 6u);
             EXPECT_EQ(camera.CountLog("fault: rtp-pause-mid-payload 400: paused frame 3 of "
                                       "mpeg4/media.amp after "),
                       1);
         }},
        {"faulty-requests 1",
         {"--rtsp-406", "SETUP", "--faulty-requests", "1"},
         true,
         [](RtspViewer& first, RtspCamera& camera) {
             EXPECT_FALSE(first.Start(true));
             // With the fault spent on the first session, a second viewer on the same camera must
             // start normally.
             RtspViewer second(camera.Port(), kH264Path);
             EXPECT_TRUE(second.Start(true)) << second.failedStep;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RtspCamera camera(c.args);
        RtspViewer viewer(camera.Port(), c.h264 ? kH264Path : kMpeg4Path);
        c.check(viewer, camera);
    }
}

TEST(RtspServer, ResizeAfterChangesThePictureSizeMidStream) {
    for (const bool h264 : {true, false}) {
        SCOPED_TRACE(h264 ? "H.264" : "MPEG-4");
        RtspCamera camera({"--resize-after", "4", "96x64"});
        RtspViewer viewer(camera.Port(), h264 ? kH264Path : kMpeg4Path);
        ASSERT_TRUE(viewer.Start(h264)) << viewer.failedStep;
        // H.264 reads more frames because each NAL unit counts as a frame.
        const Received got = Receive(viewer, h264, h264 ? 16 : 8);
        const auto sizes = DecodeAsTheViewer(h264, viewer, got.frames);
        ASSERT_GE(sizes.size(), 6u);
        EXPECT_EQ(sizes.front(), std::make_pair(160, 120));
        // The first picture has the starting size and the last has the new size, and the resize is
        // logged once.
        EXPECT_EQ(sizes.back(), std::make_pair(96, 64));
        EXPECT_EQ(camera.CountLog("fault: resize-after 4: 96x64 on "), 1);
    }
}

// A viewer that stopped reading sends TEARDOWN while the camera is blocked
// writing a frame into the full connection, and closes at once, with bytes
// unread (a reset). The camera has read the request while it waited for room,
// and logs it when the write fails.
TEST(RtspServer, TeardownIsLoggedWhenTheViewerResetsABlockedWrite) {
    for (const bool h264 : {true, false}) {
        SCOPED_TRACE(h264 ? "H.264" : "MPEG-4");
        // A first frame of 8 MB fills the socket buffers of a viewer that never reads.
        RtspCamera camera({"--huge-length", "8000000"});
        // Held through a unique_ptr so it can be destroyed, closing the connection, at a chosen
        // moment.
        auto viewer = std::make_unique<RtspViewer>(camera.Port(), h264 ? kH264Path : kMpeg4Path);
        ASSERT_TRUE(viewer->Start(h264)) << viewer->failedStep;
        // Gives the camera time to fill the socket buffers and block in its write.
        std::this_thread::sleep_for(200ms);
        viewer->Send(viewer->Request("TEARDOWN"));
        std::this_thread::sleep_for(100ms);
        // Closes with bytes unread, after the TEARDOWN has had time to arrive.
        viewer.reset();
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        // Polls for up to three seconds, since the log line comes only when the blocked write
        // fails.
        while (camera.CountLog("rtsp: TEARDOWN ") == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // Exactly one TEARDOWN line is logged.
        EXPECT_EQ(camera.CountLog("rtsp: TEARDOWN "), 1);
    }
}

TEST(RtspServer, StopEndsASessionBlockedInAWrite) {
    // A first frame of 8 MB fills the socket buffers of a viewer that never reads.
    RtspCamera camera({"--huge-length", "8000000"});
    RtspViewer viewer(camera.Port(), kMpeg4Path);
    ASSERT_TRUE(viewer.Start(false));
    std::this_thread::sleep_for(200ms);
    const auto before = std::chrono::steady_clock::now();
    camera.Stop();
    // Stop must return promptly even though the session is blocked writing to a viewer that never
    // reads.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

} // namespace
} // namespace tavrel::camera
