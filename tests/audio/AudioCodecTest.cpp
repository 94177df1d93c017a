// libgsm through our wrapper, the GSM frame reader over a byte stream cut every
// way, the talk encoder's channel choice and the capture queue's bound.
#include "audio/CaptureQueue.h"
#include "audio/GsmFrameReader.h"
#include "audio/GsmState.h"
#include "audio/TalkEncoder.h"
#include "tests/audio/AudioTest.h"
#include "tests/support/ToneCheck.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace tavrel::audio {
namespace {

using Frame = std::array<uint8_t, kGsmFrameBytes>;
using Samples = std::array<int16_t, kGsmFrameSamples>;

// Encodes `samples` (a multiple of 160) and decodes the frames again.
std::vector<int16_t> ThroughGsm(const std::vector<int16_t>& samples) {
    // Separate encoder and decoder states stand for the two ends of a link. Each frame is encoded
    // and decoded at once, so the output holds 160 samples for every whole frame in the input.
    GsmState encoder;
    GsmState decoder;
    std::vector<int16_t> out;
    // The bound `at + 160 <= size` stops before a partial frame, so trailing samples are dropped.
    // For the 4000 samples below it runs 25 times.
    for (std::size_t at = 0; at + kGsmFrameSamples <= samples.size(); at += kGsmFrameSamples) {
        Frame frame{};
        // The fixed-extent span is built from a raw pointer. The loop bound is what guarantees
        // that 160 samples remain from `at`.
        EXPECT_TRUE(
            encoder.Encode(std::span<const int16_t, kGsmFrameSamples>(&samples[at], 160), frame));
        Samples decoded{};
        EXPECT_TRUE(decoder.Decode(frame, decoded));
        out.insert(out.end(), decoded.begin(), decoded.end());
    }
    return out;
}

TEST(GsmState, CarriesAToneAndRejectsFramesWithoutTheSignature) {
    // 25 frames of 440 Hz at amplitude 8000 make 4000 samples, and all 4000 come back out.
    const std::vector<int16_t> decoded = ThroughGsm(test::Sine(440.0, 8000.0, 160 * 25));
    // Past the codec's start-up, the tone is there and little else.
    const std::span<const int16_t> settled(decoded.data() + 800, decoded.size() - 800);
    // Skipping the first 800 samples (five frames) leaves 3200. The 2000 tolerance allows for the
    // codec's loss, and the 1000 Hz bound shows that no strong second tone appears.
    EXPECT_NEAR(test::ToneAmplitude(settled, 440.0), 8000.0, 2000.0);
    EXPECT_LT(test::ToneAmplitude(settled, 1000.0), 400.0);

    GsmState decoder;
    Samples samples{};
    // None of these first bytes has the high nibble 0xD, so the decoder refuses each one. The 0xD0
    // below has it, and its all-zero payload still decodes.
    for (const uint8_t first : {0x00, 0xC7, 0xE0, 0xFF}) {
        Frame frame{};
        frame[0] = first;
        EXPECT_FALSE(decoder.Decode(frame, samples)) << int(first);
    }
    Frame signed_{};
    signed_[0] = 0xD0;
    EXPECT_TRUE(decoder.Decode(signed_, samples));
}

// Three frames 0x11..., 0x22..., 0x33... as the camera's connection carries them.
std::string ThreeFrames() {
    // The frames are filled with 0x11, 0x22 and 0x33, so the loop below can rebuild frame n as
    // 0x11 * (n + 1).
    std::string bytes;
    for (char c : {'\x11', '\x22', '\x33'})
        bytes.append(kGsmFrameBytes, c);
    return bytes;
}

TEST(GsmFrameReader, ACutFrameBreaksTheConnection) {
    const std::string three = ThreeFrames();
    // Each case feeds `bytes` through a memory source in reads of at most `chunk` bytes, then ends
    // with `endResult` (0 for a close, -1 for a time-out). `frames` is the number of whole frames
    // expected, and `last` is the result that ends the loop.
    const struct {
        const char* name;
        std::string bytes;
        int chunk;
        int endResult;
        int frames;
        GsmFrameRead last;
    } cases[] = {
        {"whole frames, then a close", three, 1 << 30, 0, 3, GsmFrameRead::Broken},
        {"in 1-byte pieces, then a close", three, 1, 0, 3, GsmFrameRead::Broken},
        {"in 10-byte pieces, then a time-out", three, 10, -1, 3, GsmFrameRead::Stalled},
        {"cut mid-frame, then a close", three.substr(0, 80), 7, 0, 2, GsmFrameRead::Broken},
        {"cut mid-frame, then a time-out", three.substr(0, 34), 1 << 30, -1, 1,
         GsmFrameRead::Broken},
        {"nothing, then a time-out", "", 1, -1, 0, GsmFrameRead::Stalled},
    };
    // A time-out on a frame boundary gives Stalled. A close, or a time-out inside a frame, gives
    // Broken. 80 bytes are two 33-byte frames with 14 left over, and 34 bytes are one frame plus 1
    // byte.
    for (const auto& c : cases) {
        net::MemorySource source(c.bytes, c.chunk, c.endResult);
        Frame frame{};
        int frames = 0;
        GsmFrameRead read = GsmFrameRead::Frame;
        while ((read = ReadGsmFrame(source, frame)) == GsmFrameRead::Frame) {
            Frame expected{};
            // Frame n, counted from 0, holds 0x11 * (n + 1), matching ThreeFrames.
            expected.fill(static_cast<uint8_t>(0x11 * (frames + 1)));
            EXPECT_EQ(frame, expected) << c.name << ", frame " << frames;
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.name;
        EXPECT_EQ(read, c.last) << c.name;
    }
}

TEST(TalkEncoder, SendsOnlyTheRightChannel) {
    // 25 blocks of 16-bit stereo: a tone on one channel, silence on the other.
    const std::vector<int16_t> tone = test::Sine(440.0, 8000.0, 160 * 25);
    // The tone is placed on each side in turn. It must come through from the right and vanish from
    // the left, which shows that only the right channel is encoded.
    for (const bool toneOnRight : {true, false}) {
        GsmState encoder;
        GsmState decoder;
        TalkEncoder talk(encoder);
        std::vector<int16_t> decoded;
        for (std::size_t block = 0; block < 25; ++block) {
            // A block holds 160 stereo frames of 4 bytes each, little-endian, left then right. The
            // tone sample therefore goes at i * 4, plus 2 for the right channel.
            uint8_t stereo[kCaptureBlockBytes] = {};
            for (std::size_t i = 0; i < 160; ++i) {
                const auto sample = static_cast<uint16_t>(tone[block * 160 + i]);
                uint8_t* channel = stereo + i * 4 + (toneOnRight ? 2 : 0);
                channel[0] = static_cast<uint8_t>(sample);
                channel[1] = static_cast<uint8_t>(sample >> 8);
            }
            Frame frame{};
            ASSERT_TRUE(talk.Encode(stereo, sizeof stereo, frame));
            // Each encoded frame starts with the GSM signature nibble 0xD.
            EXPECT_EQ(frame[0] >> 4, 0xD);
            Samples samples{};
            ASSERT_TRUE(decoder.Decode(frame, samples));
            decoded.insert(decoded.end(), samples.begin(), samples.end());
        }
        const std::span<const int16_t> settled(decoded.data() + 800, decoded.size() - 800);
        if (toneOnRight) {
            EXPECT_NEAR(test::ToneAmplitude(settled, 440.0), 8000.0, 2000.0);
        } else {
            // Every decoded sample is checked, start-up included. The limit of 32 allows for the
            // codec's small output on silence.
            for (const int16_t sample : decoded)
                ASSERT_LE(std::abs(sample), 32) << "a left-only microphone must send silence";
        }
    }

    // A short or long block is not encoded, and the frame stays as it was.
    GsmState encoder;
    TalkEncoder talk(encoder);
    // The buffer is 4 bytes longer than a block, so the long call stays within it. Only an exact
    // block length is encoded.
    uint8_t stereo[kCaptureBlockBytes + 4] = {};
    Frame frame{};
    frame.fill(0x5A);
    EXPECT_FALSE(talk.Encode(stereo, kCaptureBlockBytes - 4, frame));
    EXPECT_FALSE(talk.Encode(stereo, kCaptureBlockBytes + 4, frame));
    // The first byte still being 0x5A shows that neither refused call wrote the frame.
    EXPECT_EQ(frame[0], 0x5A);
}

TEST(CaptureQueue, KeepsTheNewestEightBlocks) {
    CaptureQueue queue;
    // Eleven blocks go into a queue that keeps eight. Blocks 0 to 2 are dropped, and the count of
    // 3 is reported once, on the oldest block kept.
    for (int i = 0; i < 11; ++i) {
        uint8_t bytes[kCaptureBlockBytes];
        std::fill(std::begin(bytes), std::end(bytes), static_cast<uint8_t>(i));
        queue.Push(bytes, i == 10 ? 100 : kCaptureBlockBytes); // the last one came short
    }
    CapturedBlock block;
    for (int i = 3; i < 11; ++i) {
        ASSERT_EQ(queue.TakeBlock(block, 0), CaptureQueue::Take::Block);
        EXPECT_EQ(block.bytes[0], i);
        // The short last block keeps its length of 100 rather than being padded to a full block.
        EXPECT_EQ(block.length, i == 10 ? 100u : kCaptureBlockBytes);
        EXPECT_EQ(block.droppedBefore, i == 3 ? 3u : 0u);
    }
    // Once the queue is empty, a 5 ms wait returns TimedOut.
    EXPECT_EQ(queue.TakeBlock(block, 5), CaptureQueue::Take::TimedOut);
}

TEST(CaptureQueue, StopWakesTheWaitingTalkThread) {
    CaptureQueue queue;
    CaptureQueue::Take result = CaptureQueue::Take::Block;
    // The thread waits up to 60 s, so only Stop can end it within the 1 s bound checked below.
    std::thread talk([&] {
        CapturedBlock block;
        result = queue.TakeBlock(block, 60000);
    });
    // The 20 ms sleep gives the thread time to enter its wait before Stop is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto before = std::chrono::steady_clock::now();
    queue.Stop();
    talk.join();
    EXPECT_EQ(result, CaptureQueue::Take::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    // After Stop a pushed byte is not delivered. TakeBlock keeps returning Stopped even with a
    // zero wait.
    const uint8_t byte = 0;
    queue.Push(&byte, 1);
    CapturedBlock block;
    EXPECT_EQ(queue.TakeBlock(block, 0), CaptureQueue::Take::Stopped);
}

} // namespace
} // namespace tavrel::audio
