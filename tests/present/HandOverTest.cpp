// The hand-over of frames from the decoding thread to the GUI thread.
#include "present/VideoPresenter.h"
#include "tests/present/FakeTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace tavrel::present;
using tavrel::present::test::FakeTarget;

namespace {

constexpr DisplayInfo kDisplay32{32, 1280, 1024, true};

// Every 32-bit pixel of the frame carries the frame's number.
void Fill(uint8_t* pixels, int32_t pitch, int32_t width, int32_t rows, uint32_t number) {
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(row + x * 4, &number, 4);
    }
}

// The number every pixel carries, or 0 when they disagree (a torn frame).
uint32_t Number(const PaintFrame& frame) {
    uint32_t first = 0;
    std::memcpy(&first, frame.pixels, 4);
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t* row = frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch;
        for (int32_t x = 0; x < frame.width; ++x) {
            uint32_t value = 0;
            std::memcpy(&value, row + x * 4, 4);
            if (value != first)
                return 0;
        }
    }
    return first;
}

void PresentNumbered(VideoPresenter& presenter, int32_t width, uint32_t number) {
    int32_t pitch = 0;
    int32_t rows = 0;
    uint8_t* pixels = presenter.LockCameraSurface(width, &pitch, &rows);
    ASSERT_NE(pixels, nullptr);
    Fill(pixels, pitch, width, rows, number);
    presenter.PresentCameraSurface(width, rows);
}

} // namespace

// One thread: the newest frame wins, and presenting never touches the frame
// the GUI thread is painting.
TEST(HandOver, NewestFrameWinsAndThePaintedFrameStaysIntact) {
    FakeTarget target;
    VideoPresenter presenter(kDisplay32, kPaintingBlit);
    ASSERT_TRUE(presenter.InitPresenter(&target));

    PresentNumbered(presenter, 320, 1);
    PaintFrame painting;
    ASSERT_TRUE(presenter.AcquireFrameForPaint(painting));
    ASSERT_EQ(Number(painting), 1u);

    // Many frames while the paint of frame 1 is still going on: none waits,
    // none writes into the painted buffer.
    for (uint32_t n = 2; n <= 10; ++n) {
        PresentNumbered(presenter, 320, n);
        EXPECT_EQ(Number(painting), 1u) << "after frame " << n;
    }
    EXPECT_EQ(target.paints, 10);

    PaintFrame next;
    ASSERT_TRUE(presenter.AcquireFrameForPaint(next));
    EXPECT_EQ(next.sequence, 10u);
    EXPECT_EQ(Number(next), 10u);

    // A switch of picture width hands over from the other surface.
    PresentNumbered(presenter, 160, 11);
    ASSERT_TRUE(presenter.AcquireFrameForPaint(next));
    EXPECT_EQ(next.width, 160);
    EXPECT_EQ(Number(next), 11u);
    PresentNumbered(presenter, 320, 12);
    ASSERT_TRUE(presenter.AcquireFrameForPaint(next));
    EXPECT_EQ(next.width, 320);
    EXPECT_EQ(Number(next), 12u);
}

// A decoding thread presents numbered frames, switching picture width now and
// then; the GUI thread acquires and "paints" them. Every frame painted must be
// whole and newer than the one before, and the decoding thread must keep
// presenting while a paint holds a frame for a long time.
TEST(HandOver, TwoThreadsNeverTearAndNeverWaitForThePaint) {
    constexpr uint32_t kFrames = 600;
    FakeTarget target;
    VideoPresenter presenter(kDisplay32, kPaintingBlit);
    ASSERT_TRUE(presenter.InitPresenter(&target));

    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        for (uint32_t n = 1; n <= kFrames; ++n)
            PresentNumbered(presenter, (n / 50) % 2 ? 160 : 320, n);
        writerDone = true;
    });

    uint64_t last = 0;
    int painted = 0;
    int torn = 0;
    int older = 0;
    int stalls = 0; // long paints during which the writer made no progress
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const bool done = writerDone;
        // The GUI thread's own writes, read by the decoding thread per frame.
        presenter.zoomRect.Store(kFullPreview);
        presenter.fitArea.Store({1280, 1024});
        presenter.fullScreenHidden = 1;

        PaintFrame frame;
        if (!presenter.AcquireFrameForPaint(frame)) {
            std::this_thread::yield();
            continue;
        }
        if (frame.sequence != last) {
            ++painted;
            const uint32_t number = Number(frame);
            if (number != frame.sequence)
                ++torn;
            if (frame.sequence < last)
                ++older;
            last = frame.sequence;
            // Now and then a long paint: the writer must get on meanwhile, and
            // the frame must not change under it.
            if (painted % 25 == 0 && !done) {
                const int before = target.paints;
                const auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (target.paints < before + 3 && !writerDone &&
                       std::chrono::steady_clock::now() < wait)
                    std::this_thread::yield();
                if (target.paints < before + 3 && !writerDone)
                    ++stalls;
                if (Number(frame) != number)
                    ++torn;
            }
        }
        if (done && last == kFrames)
            break;
    }
    writer.join();

    EXPECT_EQ(last, kFrames);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(older, 0);
    EXPECT_GT(painted, 1);
    EXPECT_EQ(stalls, 0);
    EXPECT_EQ(target.paints, static_cast<int>(kFrames));
}
