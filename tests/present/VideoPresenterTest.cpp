/*
 * Tests of VideoPresenter outside rectangle computing: the colour space taken from the display
 * depth, which back end InitPresenter and InitWithFallback set up and what they trace when they
 * fail, the camera, picture and snapshot surfaces, the hand-over of a presented frame to
 * AcquireFrameForPaint, release in any state, and the handle squares of HandleRect. Each test
 * builds its own FakeTarget and presenter, and a TraceCapture collects the trace lines while it
 * lives. The usual sequence is InitPresenter, a surface lock, WritePicture into the locked buffer,
 * a present, then AcquireFrameForPaint as the window's paint would call it, with PixelAt reading
 * single pixels back.
 */
#include "platform/Trace.h"
#include "present/CaptureBackend.h"
#include "present/VideoPresenter.h"
#include "tests/present/FakeTarget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tavrel::present;
using tavrel::present::test::FakeTarget;

namespace {

// The last field tells 5-6-5 from 5-5-5 at 16 bits, as the depth cases below show by setting it
// true or false.
constexpr DisplayInfo kDisplay32{32, 1280, 1024, true};

// Collects the trace while it lives.
class TraceCapture {
  public:
    // Keeps the sink it replaces so the destructor can restore it. Each line is copied into an
    // owned string rather than keeping the view.
    TraceCapture() {
        m_old = tavrel::platform::SetTraceSink(
            [this](std::string_view line) { lines.emplace_back(line); });
    }
    // The installed lambda captures this, so a capture must be destroyed before the test ends,
    // which its scope ensures.
    ~TraceCapture() { tavrel::platform::SetTraceSink(m_old); }
    // Exact match of a whole line: a line that only contains the text does not count.
    bool Has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    // In order of arrival, so failure tests read back() for the last line a set-up traced.
    std::vector<std::string> lines;

  private:
    tavrel::platform::TraceSink m_old;
};

// Writes a picture whose 32-bit pixel at (x, y) is seed + y * 65536 + x.
void WritePicture(uint8_t* pixels, int32_t pitch, int32_t width, int32_t rows, uint32_t seed) {
    // Every pixel gets its own value, so a read-back shows both the picture and the position. For
    // example, seed 7 at (639, 479) gives 7 + 479 * 65536 + 639. Rows start pitch bytes apart, and
    // bytes past width * 4 are left alone.
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t value =
                seed + static_cast<uint32_t>(y) * 65536u + static_cast<uint32_t>(x);
            // memcpy writes the four bytes without needing the address to be aligned for uint32_t.
            std::memcpy(pixels + y * pitch + x * 4, &value, 4);
        }
    }
}

// Same layout as WritePicture, so a value read here can be compared with the formula used to write
// it.
uint32_t PixelAt(const uint8_t* pixels, int32_t pitch, int32_t x, int32_t y) {
    uint32_t value = 0;
    std::memcpy(&value, pixels + y * pitch + x * 4, 4);
    return value;
}

} // namespace

// For each depth, QueryDisplayDepth reports success and sets csp and bytesPerPixel. A refused
// depth gets csp -1 and exactly the one depth trace line, yet bpp still records the depth as
// given. bytesPerPixel is bits / 8 truncated, so 15 bits gives 1 and 0 bits gives 0.
TEST(VideoPresenter, DisplayDepthGivesTheDecoderColourSpace) {
    struct Case {
        int bits;
        bool ok;
        int32_t csp;
        int32_t bytesPerPixel;
    } cases[] = {
        {16, true, 2048, 2}, {24, true, 512, 3}, {32, true, 64, 4},
        {8, false, -1, 1},   {15, false, -1, 1}, {0, false, -1, 0},
    };
    for (const Case& c : cases) {
        // A fresh capture per case, so Has sees only the lines of this case.
        TraceCapture trace;
        VideoPresenter presenter({c.bits, 1280, 1024, true});
        EXPECT_EQ(presenter.QueryDisplayDepth(), c.ok) << c.bits;
        EXPECT_EQ(presenter.csp, c.csp) << c.bits;
        EXPECT_EQ(presenter.bpp, static_cast<uint32_t>(c.bits));
        EXPECT_EQ(presenter.bytesPerPixel, c.bytesPerPixel) << c.bits;
        EXPECT_EQ(trace.Has("presenter: DirectX: Color depth must be 16bit, 24bit or 32bit."),
                  !c.ok)
            << c.bits;
    }
    // A 16-bit 5-5-5 display passes the query; the blit set-up refuses it.
    VideoPresenter presenter({16, 1280, 1024, false});
    // The 5-5-5 flag plays no part in the query: it passes and gets the same csp as 5-6-5.
    EXPECT_TRUE(presenter.QueryDisplayDepth());
    EXPECT_EQ(presenter.csp, 2048);
}

// InitPresenter sets up the one back end of the painting mode and does not fall back. Mode 0 and
// the out-of-range 7 both end as blit (mode 1). A refused set-up keeps the mode asked for, leaves
// no active back end, and traces its reason as the last line. Refused depths expect csp -1, while
// the unavailable gpu case expects 0.
TEST(VideoPresenter, InitChoosesTheBackEndOfThePaintingMode) {
    const std::string depthText = "presenter: DirectX: Color depth must be 16bit, 24bit or 32bit.";
    struct Case {
        const char* name;
        int32_t mode;
        DisplayInfo display;
        bool ok;
        int32_t modeAfter;
        const char* backend;
        std::string failure; // last trace line of a failed set-up
        int32_t csp;
    } cases[] = {
        {"automatic takes blit", 0, kDisplay32, true, 1, "blit", "", 64},
        {"out of range is automatic", 7, kDisplay32, true, 1, "blit", "", 64},
        {"blit, 16-bit 5-6-5", 1, {16, 800, 600, true}, true, 1, "blit", "", 2048},
        {"blit, 24-bit", 1, {24, 800, 600, true}, true, 1, "blit", "", 512},
        {"blit, 16-bit 5-5-5", 1, {16, 800, 600, false}, false, 1, "", depthText, -1},
        {"blit, 8-bit", 1, {8, 800, 600, true}, false, 1, "", depthText, -1},
        {"gpu: not available", 2, kDisplay32, false, 2, "",
         "presenter: DirectX: cannot load d3d9.dll", 0},
        {"painter", 3, kDisplay32, true, 3, "painter", "", 64},
        {"painter, 8-bit",
         3,
         {8, 800, 600, true},
         false,
         3,
         "",
         "presenter: Get BPP and CSP failed.",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCapture trace;
        FakeTarget target;
        VideoPresenter presenter(c.display, c.mode);
        EXPECT_EQ(presenter.InitPresenter(&target), c.ok);
        EXPECT_EQ(presenter.paintingMode, c.modeAfter);
        EXPECT_EQ(presenter.ActiveBackend(), c.backend);
        EXPECT_EQ(presenter.csp, c.csp);
        // Only failures are checked against the last trace line; a successful set-up may trace
        // anything.
        if (!c.ok) {
            ASSERT_FALSE(trace.lines.empty());
            EXPECT_EQ(trace.lines.back(), c.failure);
        }
        // A successful blit set-up takes the display width and bytes per pixel from the display it
        // was given.
        if (c.ok && c.modeAfter == kPaintingBlit) {
            EXPECT_EQ(presenter.displayWidth, c.display.width);
            EXPECT_EQ(presenter.bytesPerPixel, c.display.bitsPerPixel / 8);
        }
    }
}

// FailSurfaceAllocation(n) makes the set-up fail at the surface that texts[n] names. n 0 to 4 are
// the camera surfaces from 160 to 1280 wide, with 1024 and 1280 sharing the XVGA text, and 5 is
// the snapshot surface. Because of the doubled backslash, each expected text ends in a backslash
// followed by n, not in a newline.
TEST(VideoPresenter, BlitSetUpFailsOnlyForWantOfMemory) {
    const char* texts[] = {
        "presenter: DirectX: Can't create camera surface (QQVGA)\\n",
        "presenter: DirectX: Can't create camera surface (QVGA)\\n",
        "presenter: DirectX: Can't create camera surface (VGA)\\n",
        "presenter: DirectX: Can't create camera surface (XVGA)\\n",
        "presenter: DirectX: Can't create camera surface (XVGA)\\n", // the 1280 surface too
        "presenter: DirectX: Can't create Snapshot surface.\\n",
    };
    for (int32_t n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        TraceCapture trace;
        FakeTarget target;
        VideoPresenter presenter(kDisplay32, kPaintingBlit);
        presenter.FailSurfaceAllocation(n);
        EXPECT_FALSE(presenter.InitPresenter(&target));
        ASSERT_FALSE(trace.lines.empty());
        EXPECT_EQ(trace.lines.back(), texts[n]);
        int32_t pitch = -1;
        // After a failed set-up no camera surface is handed out, and pitch is written as 0 rather
        // than left at -1.
        EXPECT_EQ(presenter.LockCameraSurface(160, &pitch), nullptr);
        EXPECT_EQ(pitch, 0);
        // The fallback releases what was made, and may do so twice.
        presenter.ReleasePresenter();
        presenter.ReleasePresenter();
        EXPECT_TRUE(presenter.InitPresenter(&target));
    }
}

// Only five widths have a camera surface, each with a fixed height from 160 x 120 up to 1280 x
// 1024. Every other width, including 0, negatives and 1281, has height 0 and no surface. Pitch is
// width times bytes per pixel with no padding, and the format follows the display depth.
TEST(VideoPresenter, CameraSurfacesByWidth) {
    struct Case {
        int32_t width;
        int32_t height; // 0: no surface
    } cases[] = {{160, 120}, {320, 240}, {640, 480}, {1024, 768}, {1280, 1024},
                 {800, 0},   {352, 0},   {0, 0},     {-160, 0},   {1281, 0}};
    struct Display {
        DisplayInfo info;
        int32_t bytesPerPixel;
        PixelFormat format;
    } displays[] = {{{16, 1280, 1024, true}, 2, PixelFormat::Rgb565},
                    {{24, 1280, 1024, true}, 3, PixelFormat::Bgr24},
                    {kDisplay32, 4, PixelFormat::Bgrx32}};
    for (const Display& d : displays) {
        FakeTarget target;
        VideoPresenter presenter(d.info, kPaintingBlit);
        ASSERT_TRUE(presenter.InitPresenter(&target));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.width << " at " << d.info.bitsPerPixel << " bits");
            int32_t pitch = -1;
            int32_t rows = -1;
            uint8_t* pixels = presenter.LockCameraSurface(c.width, &pitch, &rows);
            EXPECT_EQ(VideoPresenter::CameraSurfaceHeight(c.width), c.height);
            // An unsupported width also resets pitch and rows to 0, not just the returned pointer.
            if (c.height == 0) {
                EXPECT_EQ(pixels, nullptr);
                EXPECT_EQ(presenter.CameraSurfaceFor(c.width), nullptr);
                EXPECT_EQ(pitch, 0);
                EXPECT_EQ(rows, 0);
                continue;
            }
            ASSERT_NE(pixels, nullptr);
            EXPECT_EQ(pitch, c.width * d.bytesPerPixel);
            EXPECT_EQ(rows, c.height);
            const FrameSurface* surface = presenter.CameraSurfaceFor(c.width);
            ASSERT_NE(surface, nullptr);
            EXPECT_EQ(surface->Format(), d.format);
            // The whole buffer is writable (ASan checks the last byte).
            pixels[static_cast<std::size_t>(pitch) * rows - 1] = 0xFF;
        }
        // An unsupported width is decoded but never shown.
        presenter.PresentCameraSurface(800, 600);
        // Presenting an unsupported width requests no repaint.
        EXPECT_EQ(target.paints, 0);
    }
    // Without the blit back end there are no camera surfaces.
    FakeTarget target;
    // The painter back end has no camera surfaces, so the lock fails the same way, with pitch
    // reset.
    VideoPresenter painter(kDisplay32, kPaintingPainter);
    ASSERT_TRUE(painter.InitPresenter(&target));
    int32_t pitch = -1;
    EXPECT_EQ(painter.LockCameraSurface(640, &pitch), nullptr);
    EXPECT_EQ(pitch, 0);
}

// A blit present hands the paint the camera surface itself, along with the rectangles of the clip.
// The window spans x -320 to 320 and is clipped to 0 to 320, so the source keeps the right half,
// 320 to 640. windowRect is the destination shifted by the window's top-left corner: (0 + 320, 100
// - 100) gives (320, 0).
TEST(VideoPresenter, BlitPresentHandsTheFrameToThePaint) {
    // Half off the left edge of the screen: the destination is clipped, and
    // the window draws it at its own coordinates.
    FakeTarget target({-320, 100, 320, 580});
    VideoPresenter presenter(kDisplay32, kPaintingBlit);
    ASSERT_TRUE(presenter.InitPresenter(&target));
    PaintFrame frame;
    // Nothing presented yet, so there is nothing to paint.
    EXPECT_FALSE(presenter.AcquireFrameForPaint(frame));

    int32_t pitch = 0;
    uint8_t* pixels = presenter.LockCameraSurface(640, &pitch);
    WritePicture(pixels, pitch, 640, 480, 7);
    presenter.PresentCameraSurface(640, 480);
    EXPECT_EQ(target.paints, 1);

    ASSERT_TRUE(presenter.AcquireFrameForPaint(frame));
    // The same pointer as the locked buffer: the paint reads the camera surface in place, with no
    // copy.
    EXPECT_EQ(frame.pixels, pixels);
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 480);
    // 2560 = 640 * 4 bytes, with no padding.
    EXPECT_EQ(frame.pitch, 2560);
    EXPECT_EQ(frame.bytesPerPixel, 4);
    EXPECT_EQ(frame.format, PixelFormat::Bgrx32);
    EXPECT_EQ(frame.srcRect, (IntRect{320, 0, 640, 480}));
    EXPECT_EQ(frame.dstRect, (IntRect{0, 100, 320, 580}));
    EXPECT_EQ(frame.windowRect, (IntRect{320, 0, 640, 480}));
    // Blit frames are not smoothed; frames from the painter and pictures sent through it are.
    EXPECT_FALSE(frame.smooth);
    EXPECT_EQ(frame.sequence, 1u);
    EXPECT_EQ(PixelAt(frame.pixels, frame.pitch, 639, 479), 7u + 479u * 65536u + 639u);

    // The snapshot surface holds the picture reduced to 160 x 120, nearest pixel.
    int32_t snapshotPitch = 0;
    const uint8_t* snapshot = presenter.SnapshotSurface(&snapshotPitch);
    ASSERT_NE(snapshot, nullptr);
    // 640 = 160 * 4 bytes.
    EXPECT_EQ(snapshotPitch, 640);
    // Nearest pixel: snapshot (x, y) takes source (4x, 4y), since 640 / 160 and 480 / 120 are both
    // 4. For example, (80, 59) reads source (320, 236).
    for (int32_t y : {0, 1, 59, 119})
        for (int32_t x : {0, 1, 80, 159})
            EXPECT_EQ(PixelAt(snapshot, snapshotPitch, x, y),
                      7u + static_cast<uint32_t>(y * 4) * 65536u + static_cast<uint32_t>(x * 4))
                << x << "," << y;

    // A repaint with nothing newer shows the same frame again.
    PaintFrame again;
    // Without a newer present, acquiring again returns the same sequence and buffer.
    ASSERT_TRUE(presenter.AcquireFrameForPaint(again));
    EXPECT_EQ(again.sequence, 1u);
    EXPECT_EQ(again.pixels, frame.pixels);

    // Off screen: the snapshot still follows the picture, but nothing is handed over.
    target.Move({-900, 100, -260, 580});
    // The window is now wholly left of the screen, so ComputeRects reports the picture not
    // visible.
    pixels = presenter.LockCameraSurface(640, &pitch);
    WritePicture(pixels, pitch, 640, 480, 1000);
    presenter.PresentCameraSurface(640, 480);
    // Still one repaint: the invisible frame is not handed over, yet the snapshot below holds the
    // new picture.
    EXPECT_EQ(target.paints, 1);
    EXPECT_EQ(PixelAt(presenter.SnapshotSurface(&snapshotPitch), snapshotPitch, 0, 0), 1000u);
    ASSERT_TRUE(presenter.AcquireFrameForPaint(again));
    // The paint keeps the last visible frame.
    EXPECT_EQ(again.sequence, 1u);
}

// A 1280 x 1100 picture goes into a surface of 1024 rows. The rectangles are computed for 1100
// rows and then cut so that the source ends at row 1024. The presenter's own srcRect is updated to
// match the frame's.
TEST(VideoPresenter, APictureTallerThanItsSurfaceIsCutAtTheSurface) {
    FakeTarget target({0, 0, 1280, 1024});
    VideoPresenter presenter(kDisplay32, kPaintingBlit);
    ASSERT_TRUE(presenter.InitPresenter(&target));
    int32_t pitch = 0;
    int32_t rows = 0;
    uint8_t* pixels = presenter.LockCameraSurface(1280, &pitch, &rows);
    ASSERT_EQ(rows, 1024);
    WritePicture(pixels, pitch, 1280, rows, 0);
    // 1280 x 1100: the source computed for the picture reaches row 1100.
    presenter.PresentCameraSurface(1280, 1100);
    PaintFrame frame;
    ASSERT_TRUE(presenter.AcquireFrameForPaint(frame));
    EXPECT_EQ(frame.height, 1024);
    EXPECT_EQ(frame.srcRect, (IntRect{0, 0, 1280, 1024}));
    EXPECT_EQ(presenter.srcRect, frame.srcRect);
}

// bltFailed is sticky. Once it is set, AcquireFrameForPaint refuses every frame and presents
// request no repaint. Neither ReleasePresenter nor a new InitPresenter resets it, though surfaces
// can still be locked.
TEST(VideoPresenter, AfterABlitFailureNoFrameIsShownAgain) {
    FakeTarget target;
    VideoPresenter presenter(kDisplay32, kPaintingBlit);
    ASSERT_TRUE(presenter.InitPresenter(&target));
    int32_t pitch = 0;
    presenter.LockCameraSurface(320, &pitch);
    presenter.PresentCameraSurface(320, 240);
    PaintFrame frame;
    ASSERT_TRUE(presenter.AcquireFrameForPaint(frame));

    presenter.bltFailed = true; // as a window that could not draw would set it
    EXPECT_FALSE(presenter.AcquireFrameForPaint(frame));
    presenter.LockCameraSurface(320, &pitch);
    presenter.PresentCameraSurface(320, 240);
    // Still the single repaint from before bltFailed was set.
    EXPECT_EQ(target.paints, 1);

    // Neither a release nor a new set-up clears it.
    presenter.ReleasePresenter();
    ASSERT_TRUE(presenter.InitPresenter(&target));
    EXPECT_TRUE(presenter.bltFailed);
    ASSERT_NE(presenter.LockCameraSurface(320, &pitch), nullptr);
    presenter.PresentCameraSurface(320, 240);
    EXPECT_EQ(target.paints, 1);
    EXPECT_FALSE(presenter.AcquireFrameForPaint(frame));
}

// ReleasePresenter works on a presenter that was never set up, and when called twice. A frame
// acquired before the release stays readable after it, so a buffer the paint holds outlives the
// presenter's surfaces.
TEST(VideoPresenter, ReleaseIsSafeInAnyStateAndKeepsPaintedPixelsAlive) {
    FakeTarget target;
    VideoPresenter never(kDisplay32);
    never.ReleasePresenter();
    never.ReleasePresenter();

    VideoPresenter presenter(kDisplay32, kPaintingBlit);
    ASSERT_TRUE(presenter.InitPresenter(&target));
    int32_t pitch = 0;
    uint8_t* pixels = presenter.LockCameraSurface(160, &pitch);
    WritePicture(pixels, pitch, 160, 120, 42);
    presenter.PresentCameraSurface(160, 120);
    PaintFrame frame;
    ASSERT_TRUE(presenter.AcquireFrameForPaint(frame));

    presenter.ReleasePresenter();
    presenter.ReleasePresenter();
    // After release no back end is active, and every lock, snapshot and acquire fails.
    EXPECT_EQ(presenter.ActiveBackend(), "");
    EXPECT_EQ(presenter.LockCameraSurface(160, &pitch), nullptr);
    EXPECT_EQ(presenter.SnapshotSurface(&pitch), nullptr);
    PaintFrame after;
    EXPECT_FALSE(presenter.AcquireFrameForPaint(after));
    // The frame taken before the release still reads (ASan would see a freed buffer).
    EXPECT_EQ(PixelAt(frame.pixels, frame.pitch, 159, 119), 42u + 119u * 65536u + 159u);

    // A second set-up after the release works as the first.
    ASSERT_TRUE(presenter.InitPresenter(&target));
    EXPECT_NE(presenter.LockCameraSurface(160, &pitch), nullptr);
}

// The painter takes pictures of any size through LockPictureSurface and does no clipping: dstRect
// stays the window's screen rectangle even when half of it is off screen. Pitch is width * 4, so
// 352 * 4 = 1408.
TEST(VideoPresenter, PainterShowsPicturesOfAnySizeUnclipped) {
    FakeTarget target({-320, 100, 320, 580});
    VideoPresenter presenter(kDisplay32, kPaintingPainter);
    ASSERT_TRUE(presenter.InitPresenter(&target));

    int32_t pitch = 0;
    uint8_t* pixels = presenter.LockPictureSurface(352, 288, &pitch);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pitch, 1408);
    WritePicture(pixels, pitch, 352, 288, 5);
    presenter.PresentPictureSurface(352, 288);
    // A picture present sets gdiPicture, which makes ComputeRects skip clipping.
    EXPECT_TRUE(presenter.gdiPicture);
    EXPECT_EQ(target.paints, 1);

    PaintFrame small;
    ASSERT_TRUE(presenter.AcquireFrameForPaint(small));
    EXPECT_EQ(small.width, 352);
    EXPECT_EQ(small.height, 288);
    EXPECT_TRUE(small.smooth);
    // The full preview selects the whole picture, each axis by its own factor.
    EXPECT_EQ(small.srcRect, (IntRect{0, 0, 352, 288}));
    EXPECT_EQ(small.dstRect, (IntRect{-320, 100, 320, 580}));
    // windowRect is dstRect shifted by the window's top-left corner: (-320, 100)-(320, 580)
    // becomes (0, 0)-(640, 480).
    EXPECT_EQ(small.windowRect, (IntRect{0, 0, 640, 480}));

    // A new size gets new buffers; the frame being painted keeps its own.
    uint8_t* large = presenter.LockPictureSurface(640, 480, &pitch);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(pitch, 2560);
    WritePicture(large, pitch, 640, 480, 9);
    presenter.PresentPictureSurface(352, 288); // not the size locked: ignored
    EXPECT_EQ(target.paints, 1);
    presenter.PresentPictureSurface(640, 480);
    // The held small frame still reads its own pixels after a present of another size.
    EXPECT_EQ(PixelAt(small.pixels, small.pitch, 351, 287), 5u + 287u * 65536u + 351u);
    PaintFrame frame;
    ASSERT_TRUE(presenter.AcquireFrameForPaint(frame));
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(PixelAt(frame.pixels, frame.pitch, 639, 479), 9u + 479u * 65536u + 639u);

    // The same size keeps its buffers: three of them, in turn.
    uint8_t* again = presenter.LockPictureSurface(640, 480, &pitch);
    EXPECT_NE(again, nullptr);
    // The next lock of the same size never returns the buffer that the paint holds.
    EXPECT_NE(again, frame.pixels);

    struct Refused {
        int32_t width;
        int32_t height;
        int32_t failAllocation;
    } refused[] = {{0, 480, -1}, {640, 0, -1}, {20000, 10, -1}, {100, 100, 0}};
    for (const Refused& r : refused) {
        presenter.FailSurfaceAllocation(r.failAllocation);
        pitch = -1;
        EXPECT_EQ(presenter.LockPictureSurface(r.width, r.height, &pitch), nullptr) << r.width;
        EXPECT_EQ(pitch, 0);
    }

    // The blit back end has no picture surface.
    VideoPresenter blit(kDisplay32, kPaintingBlit);
    ASSERT_TRUE(blit.InitPresenter(&target));
    EXPECT_EQ(blit.LockPictureSurface(352, 288, &pitch), nullptr);
    EXPECT_EQ(pitch, 0);
}

// HandleRect gives the square of handle 0 to 7 on a rectangle. Handles 0 to 3 are the corners
// clockwise from top-left, and 4 to 7 the edge midpoints top, right, bottom and left; any other
// index gives an empty rectangle. BySize uses a side of 1280 / 40 = 32, Fixed a side of 4. For
// handle 4 BySize on (100, 50)-(300, 200): the middle is 200, and 200 - 16 = 184, so x runs 184 to
// 216 from the top edge 50.
TEST(HandleRect, SquaresOfTheEightHandles) {
    struct Case {
        int32_t index;
        HandleScale scale;
        IntRect rect;
        IntRect expected;
    } cases[] = {
        // backWidth 1280: side 32.
        {0, HandleScale::BySize, {100, 50, 300, 200}, {100, 50, 132, 82}},
        {1, HandleScale::BySize, {100, 50, 300, 200}, {268, 50, 300, 82}},
        {2, HandleScale::BySize, {100, 50, 300, 200}, {268, 168, 300, 200}},
        {3, HandleScale::BySize, {100, 50, 300, 200}, {100, 168, 132, 200}},
        {4, HandleScale::BySize, {100, 50, 300, 200}, {184, 50, 216, 82}},
        {5, HandleScale::BySize, {100, 50, 300, 200}, {268, 109, 300, 141}},
        {6, HandleScale::BySize, {100, 50, 300, 200}, {184, 168, 216, 200}},
        {7, HandleScale::BySize, {100, 50, 300, 200}, {100, 109, 132, 141}},
        // Fixed side 4.
        {4, HandleScale::Fixed, {100, 50, 300, 200}, {198, 50, 202, 54}},
        {5, HandleScale::Fixed, {100, 50, 300, 200}, {296, 123, 300, 127}},
        // Halves truncate toward zero: (1 - 4) / 2 is -1, not -2.
        {4, HandleScale::Fixed, {10, 10, 11, 11}, {9, 10, 13, 14}},
        {7, HandleScale::Fixed, {10, 10, 11, 11}, {10, 9, 14, 13}},
        {8, HandleScale::Fixed, {100, 50, 300, 200}, {}},
        {-1, HandleScale::BySize, {100, 50, 300, 200}, {}},
    };
    // Only read for its display width; handles need no set-up.
    const VideoPresenter presenter(kDisplay32);
    for (const Case& c : cases) {
        const IntRect& r = c.rect;
        EXPECT_EQ(HandleRect(c.index, presenter, c.scale, r.left, r.top, r.right, r.bottom),
                  c.expected)
            << "handle " << c.index;
    }
    // The side is backWidth / 40, truncated.
    VideoPresenter narrow({32, 1279, 1024, true});
    // 1279 / 40 = 31.975, truncated to a side of 31.
    EXPECT_EQ(HandleRect(0, narrow, HandleScale::BySize, 0, 0, 100, 100), (IntRect{0, 0, 31, 31}));
}

// A back end that fails its set-up, to walk the fallback past it.
class FailingBackend final : public PresenterBackend {
  public:
    // Reports the mode it was made with, so it is registered in that mode's place. Init always
    // fails with its own reason, and LockSurface hands out an empty lock.
    explicit FailingBackend(int32_t mode) : m_mode(mode) {}
    std::string_view Name() const override { return "failing"; }
    int32_t PaintingMode() const override { return m_mode; }
    bool AutoSelectable() const override { return true; }
    std::string_view FallbackText() const override { return "failing: fall back"; }
    BackendInit Init(VideoPresenter&) override { return {false, "failing: no device", {}}; }
    void Release() override {}
    SurfaceLock LockSurface(VideoPresenter&, int32_t, int32_t) override { return {}; }
    void PresentSurface(VideoPresenter&, int32_t, int32_t) override {}

  private:
    int32_t m_mode;
};

// InitWithFallback tries the mode asked for, then walks on from the back end that failed. In these
// cases only the fallback text of the back end first asked is traced: when gpu and blit both fail,
// the failing back end's text does not appear.
TEST(VideoPresenter, FallbackWalksTheListFromTheFailedBackEnd) {
    struct Case {
        const char* name;
        int32_t mode;
        bool blitFails; // the blit back end replaced by one that fails
        const char* backend;
        int32_t modeAfter;
        std::vector<std::string> fallbackTraces;
    } cases[] = {
        {"gpu, not available, falls to blit",
         2,
         false,
         "blit",
         1,
         {"presenter: Can't initialize Direct3D."}},
        {"blit works", 1, false, "blit", 1, {}},
        {"automatic works", 0, false, "blit", 1, {}},
        {"painter works", 3, false, "painter", 3, {}},
        {"blit fails: gpu, then the painter",
         1,
         true,
         "painter",
         3,
         {"presenter: failing: fall back"}},
        {"gpu and blit fail: the painter",
         2,
         true,
         "painter",
         3,
         {"presenter: Can't initialize Direct3D."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCapture trace;
        FakeTarget target;
        VideoPresenter presenter(kDisplay32, c.mode);
        // Registering a back end of the blit mode takes blit's place in the list.
        if (c.blitFails)
            presenter.RegisterBackend(std::make_unique<FailingBackend>(kPaintingBlit));
        EXPECT_TRUE(presenter.InitWithFallback(&target));
        EXPECT_EQ(presenter.ActiveBackend(), c.backend);
        EXPECT_EQ(presenter.paintingMode, c.modeAfter);
        std::vector<std::string> fallbacks;
        // Keeps only lines that mark a fallback; set-up reasons such as the failing back end's "no
        // device" match neither pattern.
        for (const std::string& line : trace.lines)
            if (line.find("fall back") != std::string::npos ||
                line.find("Can't initialize") != std::string::npos)
                fallbacks.push_back(line);
        EXPECT_EQ(fallbacks, c.fallbackTraces);
    }
    // On an 8-bit display nothing can be set up.
    TraceCapture trace;
    FakeTarget target;
    VideoPresenter presenter({8, 800, 600, true}, kPaintingBlit);
    // At 8 bits blit and painter refuse the depth and gpu is unavailable, so the walk ends with no
    // back end active.
    EXPECT_FALSE(presenter.InitWithFallback(&target));
    EXPECT_EQ(presenter.ActiveBackend(), "");
}

// Under blit, LockSurface and PresentSurface send a picture whose width has no camera surface
// through painter-style buffers. The frame comes back smoothed at its own size, while
// ActiveBackend stays blit. A width that has a camera surface still locks that surface's Back()
// buffer.
TEST(VideoPresenter, BlitSendsAPictureItHasNoSurfaceForThroughThePainter) {
    TraceCapture trace;
    FakeTarget target({0, 0, 640, 480});
    VideoPresenter presenter(kDisplay32, kPaintingBlit);
    ASSERT_TRUE(presenter.InitPresenter(&target));
    for (int i = 0; i < 3; ++i) {
        // 1920 x 1080, 800 x 600: no blit surface of these widths.
        for (auto [width, height] : {std::pair{1920, 1080}, std::pair{800, 600}}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height);
            const SurfaceLock lock = presenter.LockSurface(width, height);
            ASSERT_NE(lock.pixels, nullptr);
            EXPECT_EQ(lock.rows, height);
            WritePicture(lock.pixels, lock.pitch, width, height, 5);
            presenter.PresentSurface(width, height);
            PaintFrame frame;
            ASSERT_TRUE(presenter.AcquireFrameForPaint(frame));
            EXPECT_EQ(frame.width, width);
            EXPECT_EQ(frame.height, height);
            EXPECT_TRUE(frame.smooth);
            EXPECT_EQ(frame.windowRect, (IntRect{0, 0, 640, 480}));
            EXPECT_EQ(PixelAt(frame.pixels, frame.pitch, width - 1, height - 1),
                      5u + static_cast<uint32_t>(height - 1) * 65536u +
                          static_cast<uint32_t>(width - 1));
        }
    }
    // A picture of a blit width still goes through the blit surfaces.
    const SurfaceLock lock = presenter.LockSurface(640, 480);
    EXPECT_EQ(lock.pixels, presenter.CameraSurfaceFor(640)->Back());
    presenter.PresentSurface(640, 480);
    EXPECT_EQ(presenter.ActiveBackend(), "blit");
    int fallbackLines = 0;
    for (const std::string& line : trace.lines)
        fallbackLines += line.find("can't show") != std::string::npos;
    // One "can't show" line over all six unsupported presents, although two sizes alternated.
    EXPECT_EQ(fallbackLines, 1);
}

// A window on a screen to the right of the primary one: the blit clips to the
// window's own area, so the whole picture is shown.
class OffsetTarget final : public PresenterTarget {
  public:
    void RequestPaint() override {}
    // The client area starts at x 2020, beyond the 1280-pixel display. The visible rectangle is
    // the same area, so nothing of it counts as clipped.
    IntRect ClientRectOnScreen() const override { return {1920 + 100, 50, 1920 + 740, 530}; }
    IntRect VisibleRectOnScreen() const override { return ClientRectOnScreen(); }
};

// Clipping to the display would leave nothing of this window. The whole source and an unshifted
// window rectangle show that the visible rectangle bounds the blit instead.
TEST(VideoPresenter, BlitClipsToTheWindowNotToThePrimaryScreen) {
    OffsetTarget target;
    VideoPresenter presenter(kDisplay32, kPaintingBlit);
    ASSERT_TRUE(presenter.InitPresenter(&target));
    const SurfaceLock lock = presenter.LockSurface(640, 480);
    ASSERT_NE(lock.pixels, nullptr);
    presenter.PresentSurface(640, 480);
    PaintFrame frame;
    ASSERT_TRUE(presenter.AcquireFrameForPaint(frame));
    EXPECT_EQ(frame.srcRect, (IntRect{0, 0, 640, 480}));
    EXPECT_EQ(frame.windowRect, (IntRect{0, 0, 640, 480}));
}

// A CaptureBackend registered for the blit mode is chosen in automatic mode. Count tallies every
// present, while Frames keeps copies of only the newest two, oldest first. The copies are read
// back at pitch 352 * 4.
TEST(VideoPresenter, CaptureBackEndKeepsEveryPresentedFrame) {
    FakeTarget target;
    VideoPresenter presenter(kDisplay32, kPaintingAutomatic);
    auto owned = std::make_unique<CaptureBackend>(kPaintingBlit, 2);
    CaptureBackend* capture = owned.get();
    presenter.RegisterBackend(std::move(owned));
    ASSERT_TRUE(presenter.InitWithFallback(&target));
    EXPECT_EQ(presenter.ActiveBackend(), "capture");
    for (uint32_t seed : {1u, 2u, 3u}) {
        const SurfaceLock lock = presenter.LockSurface(352, 288);
        ASSERT_NE(lock.pixels, nullptr);
        WritePicture(lock.pixels, lock.pitch, 352, 288, seed);
        presenter.PresentSurface(352, 288);
    }
    EXPECT_EQ(capture->Count(), 3u);
    const std::vector<CapturedFrame> frames = capture->Frames();
    ASSERT_EQ(frames.size(), 2u); // the newest two
    EXPECT_EQ(frames[1].sequence, 3u);
    EXPECT_EQ(frames[1].format, PixelFormat::Bgrx32);
    EXPECT_EQ(PixelAt(frames[1].pixels.data(), 352 * 4, 351, 287), 3u + 287u * 65536u + 351u);
    EXPECT_EQ(PixelAt(frames[0].pixels.data(), 352 * 4, 0, 0), 2u);
    // The capture back end still requests one repaint per present.
    EXPECT_EQ(target.paints, 3);
}
