// The platform's audio pieces that need no device: the G.711 A-law table and
// the bounded sample queue, with a camera whose clock runs fast.
#include "platform/G711.h"
#include "platform/SampleQueue.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <numeric>
#include <vector>

namespace tavrel::platform {
namespace {

TEST(G711, TheAlawTableMatchesLibavcodecForEveryByte) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCM_ALAW);
    ASSERT_NE(codec, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = 8000;
    av_channel_layout_default(&context->ch_layout, 1);
    ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
    std::vector<uint8_t> codes(256 + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::iota(codes.begin(), codes.begin() + 256, 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    packet->data = codes.data();
    packet->size = 256;
    ASSERT_EQ(avcodec_send_packet(context, packet), 0);
    ASSERT_EQ(avcodec_receive_frame(context, frame), 0);
    ASSERT_EQ(frame->nb_samples, 256);
    const auto* reference = reinterpret_cast<const int16_t*>(frame->data[0]);
    int16_t decoded[256];
    DecodeAlaw(codes.data(), 256, decoded);
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(AlawToLinear(static_cast<uint8_t>(code)), reference[code]) << code;
        EXPECT_EQ(decoded[code], reference[code]) << code;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

std::vector<int16_t> Count(int from, int to) {
    std::vector<int16_t> values;
    for (int v = from; v <= to; ++v)
        values.push_back(static_cast<int16_t>(v));
    return values;
}

std::vector<int16_t> PopAll(SampleQueue& queue) {
    std::vector<int16_t> out(queue.Size());
    EXPECT_EQ(queue.Pop(out.data(), out.size()), out.size());
    return out;
}

TEST(SampleQueue, KeepsOrderAcrossTheWrap) {
    SampleQueue queue(10, 10);
    EXPECT_EQ(queue.Push(Count(1, 6).data(), 6), 0u);
    int16_t out[10] = {};
    EXPECT_EQ(queue.Pop(out, 4), 4u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), Count(1, 4));
    EXPECT_EQ(queue.Push(Count(7, 14).data(), 8), 0u); // wraps, fills it exactly
    EXPECT_EQ(queue.Pop(out, 3), 3u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 3), Count(5, 7));
    EXPECT_EQ(PopAll(queue), Count(8, 14));
    EXPECT_EQ(queue.Pop(out, 5), 0u);
}

TEST(SampleQueue, AnOverflowDropsTheOldestDownToTheKeepMark) {
    const struct {
        const char* name;
        std::size_t capacity, keep;
        int queued; // 1..queued are waiting (after some pops, to sit across the wrap)
        int pushed; // then queued+1..queued+pushed arrive
        std::size_t dropped;
        int firstKept;
    } cases[] = {
        {"fits", 10, 5, 7, 3, 0, 1},
        {"over: down to the mark", 10, 5, 8, 3, 6, 7},
        {"push longer than the mark", 10, 2, 10, 5, 10, 11},
        {"push longer than the capacity", 4, 2, 1, 6, 3, 4},
    };
    for (const auto& c : cases) {
        SampleQueue queue(c.capacity, c.keep);
        // Move the start away from index 0 first.
        int16_t scratch[3] = {};
        queue.Push(scratch, 3);
        queue.Pop(scratch, 3);
        queue.Push(Count(1, c.queued).data(), c.queued);
        EXPECT_EQ(queue.Push(Count(c.queued + 1, c.queued + c.pushed).data(), c.pushed), c.dropped)
            << c.name;
        EXPECT_EQ(PopAll(queue), Count(c.firstKept, c.queued + c.pushed)) << c.name;
    }
}

// A camera whose clock runs 5 % fast for two minutes, sending 20 ms blocks to a
// device that plays 8000 samples a second in 20 ms pieces: the delay (what is
// queued) stays under the bound, where an unbounded queue grows by 6 s.
struct DriftResult {
    double maxDelayMs = 0;
    double endDelayMs = 0;
    int skips = 0;
};

DriftResult RunDrift(std::size_t capacity, std::size_t keep) {
    SampleQueue queue(capacity, keep);
    DriftResult result;
    const int16_t block[160] = {};
    int16_t played[160];
    const double blockEveryUs = 20000.0 / 1.05;
    double nextBlockUs = 0;
    for (long deviceUs = 0; deviceUs <= 120'000'000; deviceUs += 20000) {
        for (; nextBlockUs <= deviceUs; nextBlockUs += blockEveryUs)
            result.skips += queue.Push(block, 160) > 0;
        result.maxDelayMs = std::max(result.maxDelayMs, queue.Size() / 8.0);
        queue.Pop(played, 160);
    }
    result.endDelayMs = queue.Size() / 8.0;
    return result;
}

TEST(SampleQueue, AFastCameraClockBuildsNoDelay) {
    const DriftResult bounded = RunDrift(1600, 800);
    EXPECT_LE(bounded.maxDelayMs, 200.0);
    // 6 s too much, cut 100 to 120 ms at a time: one skip every 2.4 s or so,
    // rather than a click with every block.
    EXPECT_GE(bounded.skips, 45);
    EXPECT_LE(bounded.skips, 55);

    const DriftResult unbounded = RunDrift(8000 * 10, 8000 * 10);
    EXPECT_GT(unbounded.endDelayMs, 5500.0);
}

} // namespace
} // namespace tavrel::platform
