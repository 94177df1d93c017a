// The worker threads on the pipeline alone: no window, no camera. A decoding
// thread takes a ring filled from a file and presents through the capture back
// end, which keeps what would have reached the screen.
#include "present/CaptureBackend.h"
#include "tests/present/FakeTarget.h"
#include "video/H264DecodeThread.h"
#include "video/LivePipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

using namespace tavrel;

namespace {

constexpr present::DisplayInfo kDisplay{32, 1280, 1024, true};

// The NAL units of an Annex B file, without their start codes.
std::vector<std::vector<uint8_t>> ReadNalUnits(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    std::vector<std::vector<uint8_t>> units;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 3 <= bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            std::size_t end = i;
            while (end > start && bytes[end - 1] == 0)
                --end; // the leading zero of a four-byte start code
            if (start > 0 && end > start)
                units.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
            start = i + 3;
        }
    }
    if (start > 0 && start < bytes.size())
        units.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    return units;
}

// The 32-bit pixel (B, G, R, x) at (x, y) of a captured frame.
void ExpectColour(const present::CapturedFrame& frame, int x, int y, int r, int g, int b) {
    const uint8_t* p =
        frame.pixels.data() + (static_cast<std::size_t>(y) * frame.width + x) * frame.bytesPerPixel;
    SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
    EXPECT_NEAR(p[2], r, 20);
    EXPECT_NEAR(p[1], g, 20);
    EXPECT_NEAR(p[0], b, 20);
}

} // namespace

TEST(LivePipeline, H264ThreadPresentsARingFilledFromAFile) {
    const auto units = ReadNalUnits(TAVREL_VIDEO_DATA_DIR "/bars-352x288.h264");
    ASSERT_GE(units.size(), 8u); // SPS, PPS, SEI, IDR and five P pictures

    video::LivePipeline pipeline(kDisplay);
    pipeline.settings.encodingMode = 2;
    present::VideoPresenter& presenter = pipeline.Presenter();
    presenter.paintingMode = present::kPaintingBlit;
    auto owned = std::make_unique<present::CaptureBackend>(present::kPaintingBlit);
    present::CaptureBackend* capture = owned.get();
    presenter.RegisterBackend(std::move(owned));
    present::test::FakeTarget target({0, 0, 352, 288});
    ASSERT_TRUE(presenter.QueryDisplayDepth());
    ASSERT_TRUE(presenter.InitWithFallback(&target));
    ASSERT_EQ(presenter.ActiveBackend(), "capture");

    {
        std::lock_guard lock(pipeline.ringLock);
        const auto now = std::chrono::steady_clock::now();
        for (const auto& unit : units)
            ASSERT_TRUE(
                pipeline.videoRing.Put(unit.data(), static_cast<int32_t>(unit.size()), now));
    }
    pipeline.Camera().playing = true;
    pipeline.running = true;
    std::thread decoder(video::H264DecodeThread, &pipeline);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (capture->Count() < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pipeline.running = false;
    decoder.join();

    // The key picture and the five after it, each shown once, in order.
    EXPECT_EQ(capture->Count(), 6u);
    EXPECT_TRUE(pipeline.displayStarted);
    const std::vector<present::CapturedFrame> frames = capture->Frames();
    ASSERT_FALSE(frames.empty());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].sequence, i + 1);
    const present::CapturedFrame& last = frames.back();
    ASSERT_EQ(last.width, 352);
    ASSERT_EQ(last.height, 288);
    EXPECT_EQ(last.format, present::PixelFormat::Bgrx32);
    // The test picture's grey, yellow and cyan bars across its upper part.
    const int y = last.height / 4;
    ExpectColour(last, last.width * 1 / 14, y, 192, 192, 192);
    ExpectColour(last, last.width * 3 / 14, y, 192, 192, 0);
    ExpectColour(last, last.width * 5 / 14, y, 0, 192, 192);
    EXPECT_EQ(target.paints, 6);
}
