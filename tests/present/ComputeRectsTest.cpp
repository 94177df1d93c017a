#include "present/VideoPresenter.h"
#include "tests/present/FakeTarget.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tavrel::present {
std::ostream& operator<<(std::ostream& out, const IntRect& r) {
    return out << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}
} // namespace tavrel::present

using namespace tavrel::present;

namespace {

constexpr DisplayInfo kDisplay{32, 1280, 1024, true};
constexpr IntRect kClient{100, 100, 740, 580}; // 640 x 480 at (100, 100)
constexpr FitArea kNoFit{-1, -1};              // fitting off

struct Case {
    const char* name;
    int32_t mode;
    IntRect client;
    ZoomRect zoom;
    FitArea fit; // kNoFit: fitEnabled 0
    int32_t width;
    int32_t height;
    bool visible;
    IntRect src;
    IntRect dst;
    bool fullScreenShown = false;
    bool gdiPicture = false;
};

} // namespace

// Each case: a presenter on a 1280 x 1024 display bound to a window at
// `client`, one ComputeRects, and the rectangles it leaves.
TEST(ComputeRects, Table) {
    // clang-format off
    const Case cases[] = {
        // name, mode, client, zoom, fit, width, height -> visible, src, dst
        // The zoom selection covering the preview selects the whole picture.
        {"full preview", kPaintingBlit, kClient, kFullPreview, kNoFit, 640, 480,
         true, {0, 0, 640, 480}, kClient},
        {"zoomed to the lower right quarter", kPaintingBlit, kClient, {140, 260, 340, 80}, kNoFit, 640, 480,
         true, {320, 240, 640, 480}, kClient},
        // 1280 x 1024: the vertical factor is 1024 / 120, not 8.
        {"1280 x 1024 full preview", kPaintingBlit, {0, 0, 1280, 1024}, kFullPreview, kNoFit, 1280, 1024,
         true, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
        {"1280 zoomed", kPaintingBlit, {0, 0, 1280, 1024}, {140, 260, 340, 80}, kNoFit, 1280, 1024,
         true, {640, 512, 1280, 1024}, {0, 0, 1280, 1024}},
        // Every axis scales by its own factor, so a 16:9 picture is whole at
        // the full preview and halves at 200 %.
        {"1920 x 1080 full preview", kPaintingPainter, kClient, kFullPreview, kNoFit, 1920, 1080,
         true, {0, 0, 1920, 1080}, kClient},
        {"640 x 360 full preview", kPaintingBlit, kClient, kFullPreview, kNoFit, 640, 360,
         true, {0, 0, 640, 360}, kClient},
        {"640 x 360 zoomed to the top-left quarter", kPaintingBlit, kClient, {80, 180, 260, 20}, kNoFit, 640, 360,
         true, {0, 0, 320, 180}, kClient},
        // A negative product truncates toward zero (-1.25 -> -1); the painter
        // takes the source unclipped.
        {"truncation toward zero", kPaintingPainter, kClient, {140, 179, 340, 20}, kNoFit, 200, 150,
         true, {-1, 0, 200, 150}, kClient},

        // Fitting: W = fit width - 23, H = fit height - 115.
        {"fit 663 x 595", kPaintingBlit, {0, 0, 1000, 800}, kFullPreview, {663, 595}, 640, 480,
         true, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"fit below the minimum", kPaintingBlit, {0, 0, 1000, 800}, kFullPreview, {150, 200}, 640, 480,
         true, {0, 0, 640, 480}, {0, 0, 160, 120}},
        {"fit: width limits, height truncated", kPaintingBlit, {0, 0, 800, 400}, kFullPreview, {624, 1000}, 640, 480,
         true, {0, 0, 640, 480}, {0, 0, 601, 450}},
        {"fit: height limits, width truncated", kPaintingBlit, {0, 0, 400, 800}, kFullPreview, {1000, 416}, 640, 480,
         true, {0, 0, 640, 480}, {0, 0, 401, 301}},
        {"fit 1280: 5 : 4 aspect", kPaintingBlit, {0, 0, 1280, 1024}, kFullPreview, {1023, 815}, 1280, 1024,
         true, {0, 0, 1280, 1024}, {0, 0, 875, 700}},
        {"fit larger than the window", kPaintingBlit, kClient, kFullPreview, {2000, 2000}, 640, 480,
         true, {0, 0, 640, 480}, kClient},
        {"no fit while full screen is shown", kPaintingBlit, {0, 0, 1000, 800}, kFullPreview, {663, 595}, 640, 480,
         true, {0, 0, 640, 480}, {0, 0, 1000, 800}, true},

        // Clipping to the display shrinks the source in proportion.
        {"half off the left edge", kPaintingBlit, {-320, 100, 320, 580}, kFullPreview, kNoFit, 640, 480,
         true, {320, 0, 640, 480}, {0, 100, 320, 580}},
        {"off the right edge", kPaintingBlit, {1000, 100, 1640, 580}, kFullPreview, kNoFit, 640, 480,
         true, {0, 0, 280, 480}, {1000, 100, 1280, 580}},
        {"off the bottom, source truncated", kPaintingBlit, {0, 901, 640, 1381}, kFullPreview, kNoFit, 320, 240,
         true, {0, 0, 320, 61}, {0, 901, 640, 1024}},
        {"off the top", kPaintingBlit, {0, -240, 640, 240}, kFullPreview, kNoFit, 640, 480,
         true, {0, 240, 640, 480}, {0, 0, 640, 240}},
        {"entirely off the left", kPaintingBlit, {-700, 100, -60, 580}, kFullPreview, kNoFit, 640, 480,
         false, {700, 0, 640, 480}, {0, 100, -60, 580}},
        {"entirely below", kPaintingBlit, {0, 1100, 640, 1580}, kFullPreview, kNoFit, 640, 480,
         false, {0, 0, 640, -76}, {0, 1100, 640, 1024}},
        {"touching the left edge from outside", kPaintingBlit, {-640, 100, 0, 580}, kFullPreview, kNoFit, 640, 480,
         false, {640, 0, 640, 480}, {0, 100, 0, 580}},

        // An empty destination is not visible, and nothing divides by its size.
        {"empty width", kPaintingBlit, {100, 100, 100, 580}, kFullPreview, kNoFit, 640, 480,
         false, {0, 0, 640, 480}, {100, 100, 100, 580}},
        {"empty width left of the screen", kPaintingBlit, {-50, 100, -50, 580}, kFullPreview, kNoFit, 640, 480,
         false, {0, 0, 640, 480}, {-50, 100, -50, 580}},
        {"empty height below the screen", kPaintingBlit, {0, 2000, 640, 2000}, kFullPreview, kNoFit, 640, 480,
         false, {0, 0, 640, 480}, {0, 2000, 640, 2000}},

        // The painter and gdiPicture skip the clipping.
        {"painter: not clipped", kPaintingPainter, {-320, 100, 320, 580}, kFullPreview, kNoFit, 640, 480,
         true, {0, 0, 640, 480}, {-320, 100, 320, 580}},
        {"gdiPicture: not clipped", kPaintingBlit, {-320, 100, 320, 580}, kFullPreview, kNoFit, 640, 480,
         true, {0, 0, 640, 480}, {-320, 100, 320, 580}, false, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeTarget target(c.client);
        VideoPresenter presenter(kDisplay, c.mode);
        ASSERT_TRUE(presenter.InitPresenter(&target));
        presenter.zoomRect.Store(c.zoom);
        if (!(c.fit == kNoFit)) {
            presenter.fitArea.Store(c.fit);
            presenter.fitEnabled = 1;
        }
        presenter.fullScreenHidden = c.fullScreenShown ? 0 : 1;
        presenter.gdiPicture = c.gdiPicture;

        EXPECT_EQ(presenter.ComputeRects(c.width, c.height), c.visible);
        EXPECT_EQ(presenter.srcRect, c.src);
        EXPECT_EQ(presenter.dstRect, c.dst);
        if (!(c.fit == kNoFit) && !c.fullScreenShown) {
            EXPECT_EQ(presenter.fitRect, c.dst);
        }
    }
}

TEST(ComputeRects, WithoutAWindowNothingIsVisible) {
    VideoPresenter presenter(kDisplay, kPaintingBlit);
    EXPECT_FALSE(presenter.ComputeRects(640, 480));
    EXPECT_EQ(presenter.dstRect, IntRect{});
}
