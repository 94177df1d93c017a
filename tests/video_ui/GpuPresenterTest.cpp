// The OpenGL back end and its window with real GL (Mesa under Xvfb): the
// reset on a new size, the zoom selection's source rectangle, the texture
// limit's texts, a lost context; the pipelines in GPU mode; and the colour
// conversion shader against the CPU converter.
#include "present/D3DFullScreen.h"
#include "present/GlBackend.h"
#include "present/GlPictureWindow.h"
#include "present/GlYuvPass.h"
#include "present/VideoPresenter.h"
#include "tests/qtsupport/PointerMove.h"
#include "tests/qtsupport/WaitFor.h"
#include "tests/video_ui/PipelineFixture.h"
#include "video/ColourConverter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLVertexArrayObject>
#include <QScreen>
#include <QWindow>

#include <cstring>
#include <QTest>
#include <random>

using namespace tavrel;
using present::IntRect;

namespace {

// Four quadrants of distinct colours, as (r, g, b).
constexpr QRgb kQuadrants[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                qRgb(255, 255, 255)};

QRgb QuadrantColour(int x, int y, int width, int height) {
    return kQuadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
}

struct FixedTarget : present::PresenterTarget {
    IntRect client;
    void RequestPaint() override {}
    IntRect ClientRectOnScreen() const override { return client; }
};

// A presenter in GPU mode on a 32-bit display, its window shown at (0, 0),
// with the test thread acting as the decoding thread.
class GpuPresenter : public ::testing::Test {
  protected:
    void SetUp() override {
        m_boxes = std::make_shared<platform::HeadlessMessageBoxes>();
        m_oldPolicy = platform::SetMessageBoxPolicy(m_boxes);
        m_oldTiming = platform::CurrentTiming();
    }
    void TearDown() override {
        m_window.reset();
        m_presenter.reset();
        present::GlBackend::SetMaxTextureSizeForTest(0);
        platform::SetMessageBoxPolicy(m_oldPolicy);
        platform::SetTiming(m_oldTiming);
    }

    void Open(int width, int height) {
        m_presenter = std::make_unique<present::VideoPresenter>(
            present::DisplayInfo{32, 1280, 1024, true}, present::kPaintingGpu);
        m_presenter->RegisterBackend(std::make_unique<present::GlBackend>());
        m_target.client = {0, 0, width, height};
        ASSERT_TRUE(m_presenter->InitPresenter(&m_target));
        ASSERT_EQ(m_presenter->ActiveBackend(), "gpu");
        m_window = std::make_unique<present::GlPictureWindow>(*m_presenter, nullptr);
        m_window->setFlags(Qt::FramelessWindowHint);
        m_window->setGeometry(0, 0, width, height);
        m_window->show();
        ASSERT_SOON(m_window->isExposed(), 5000);
    }

    // Writes the quadrant picture and presents it; true when handed over.
    bool Present(int width, int height) {
        const present::SurfaceLock lock = m_presenter->LockSurface(width, height);
        if (!lock.pixels)
            return false;
        for (int y = 0; y < std::min(height, lock.rows); ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb c = QuadrantColour(x, y, width, height);
                uint8_t* p = lock.pixels + y * lock.pitch + x * 4;
                p[0] = qBlue(c), p[1] = qGreen(c), p[2] = qRed(c), p[3] = 0;
            }
        const uint64_t before = m_presenter->PresentedSequence();
        m_presenter->PresentSurface(width, height);
        return m_presenter->PresentedSequence() != before;
    }

    // Asks the window to paint and waits for the draw.
    bool Paint() {
        const uint64_t drawn = m_window->FramesDrawn();
        const uint64_t skipped = m_window->FramesSkipped();
        m_window->update();
        return TAVREL_WAIT_FOR(
            m_window->FramesDrawn() != drawn || m_window->FramesSkipped() != skipped, 5000);
    }

    // The window as the X server shows it.
    QImage Shown() const {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, m_window->width(), m_window->height())
            .toImage();
    }

    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> texts;
        for (const auto& box : m_boxes->Records())
            texts.push_back(box.text);
        return texts;
    }

    std::unique_ptr<present::VideoPresenter> m_presenter;
    std::unique_ptr<present::GlPictureWindow> m_window;
    FixedTarget m_target;
    std::shared_ptr<platform::HeadlessMessageBoxes> m_boxes;
    std::shared_ptr<platform::MessageBoxPolicy> m_oldPolicy;
    platform::Timing m_oldTiming;
};

} // namespace

// A new picture size remakes the back buffer at that size, and it holds the
// picture exactly; the window shows the whole of it.
TEST_F(GpuPresenter, NewSizeRemakesTheBackBuffer) {
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    for (const QSize size : {QSize(640, 480), QSize(320, 240), QSize(321, 239)}) {
        SCOPED_TRACE(size.width());
        const int resets = m_window->Resets();
        ASSERT_TRUE(Present(size.width(), size.height()));
        ASSERT_TRUE(Paint());
        EXPECT_EQ(m_window->Resets(), resets + 1);
        EXPECT_EQ(m_window->BackBufferSize(), size);
        EXPECT_EQ(m_presenter->backWidth, size.width());
        EXPECT_EQ(m_presenter->backHeight, size.height());
        const QImage back = m_window->GrabBackBuffer();
        ASSERT_EQ(back.size(), size);
        for (const QPoint p :
             {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
              QPoint(size.width() - 1, size.height() - 1),
              QPoint(size.width() / 2 - 1, size.height() / 2)})
            EXPECT_EQ(back.pixel(p) & 0xFFFFFF,
                      QuadrantColour(p.x(), p.y(), size.width(), size.height()) & 0xFFFFFF)
                << p.x() << "," << p.y();
        // The window (320 x 240) shows each quadrant in its own quarter.
        const QImage shown = Shown();
        for (int q = 0; q < 4; ++q) {
            const QPoint p(q % 2 ? 240 : 80, q / 2 ? 180 : 60);
            EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, kQuadrants[q] & 0xFFFFFF) << q;
        }
    }
    // The same size again makes nothing new.
    const int resets = m_window->Resets();
    ASSERT_TRUE(Present(321, 239));
    ASSERT_TRUE(Paint());
    EXPECT_EQ(m_window->Resets(), resets);
}

// The bottom-right quarter selected in the zoom window: the source is
// (320, 240, 640, 480) of a 640 x 480 picture and fills the window, while the
// zoom preview, asked for, holds the whole picture at 160 x 120.
TEST_F(GpuPresenter, ZoomSelectionIsTheSourceRectangleAndThePreviewTheWholePicture) {
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    bool wanted = false;
    QImage preview;
    int previews = 0;
    m_window->previewWanted = [&] { return wanted; };
    m_window->previewDrawn = [&](const uint8_t* pixels, int32_t width, int32_t height,
                                 int32_t pitch) {
        preview = QImage(pixels, width, height, pitch, QImage::Format_RGB32).copy();
        ++previews;
    };
    m_presenter->zoomRect.Store(present::ZoomRect{140, 260, 340, 80});
    ASSERT_TRUE(Present(640, 480));
    EXPECT_EQ(m_presenter->srcRect, (IntRect{320, 240, 640, 480}));
    ASSERT_TRUE(Paint());
    EXPECT_EQ(previews, 0);
    wanted = true;
    ASSERT_TRUE(Present(640, 480));
    ASSERT_TRUE(Paint());
    EXPECT_EQ(previews, 1);
    const QImage shown = Shown();
    for (const QPoint p : {QPoint(2, 2), QPoint(160, 120), QPoint(317, 237)})
        EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, kQuadrants[3] & 0xFFFFFF) << p.x() << "," << p.y();
    ASSERT_EQ(preview.size(), QSize(160, 120));
    // Picture row 0 at the top; each quadrant in its own quarter, up to the
    // corners and the pixels either side of the middle.
    for (const QPoint p : {QPoint(0, 0), QPoint(79, 59), QPoint(80, 0), QPoint(159, 59),
                           QPoint(0, 60), QPoint(79, 119), QPoint(80, 60), QPoint(159, 119)})
        EXPECT_EQ(preview.pixel(p) & 0xFFFFFF, QuadrantColour(p.x(), p.y(), 160, 120) & 0xFFFFFF)
            << p.x() << "," << p.y();
    // No preview once the zoom window is gone.
    wanted = false;
    ASSERT_TRUE(Present(640, 480));
    ASSERT_TRUE(Paint());
    EXPECT_EQ(previews, 1);
}

// A picture over the texture limit shows its two texts once, however many
// frames come, and draws nothing; a size within the limit shows again.
TEST_F(GpuPresenter, PictureOverTheTextureLimitShowsItsTextsOnce) {
    present::GlBackend::SetMaxTextureSizeForTest(400);
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Present(640, 480));
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::u16string>{u"DirectX: Failed to create texture.",
                                           u"DirectX: Direct3DVoutResetDevice() failed."}));
    EXPECT_TRUE(Present(320, 240));
    ASSERT_TRUE(Paint());
    EXPECT_EQ(m_window->BackBufferSize(), QSize(320, 240));
    // A new size over the limit is a new reset: its texts once more.
    EXPECT_FALSE(Present(400, 401));
    EXPECT_EQ(BoxTexts().size(), 4u);
}

// A lost context skips the frame; the next paint makes the objects again and
// shows the picture.
TEST_F(GpuPresenter, LostContextSkipsFramesUntilTheRestore) {
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    ASSERT_TRUE(Present(320, 240));
    ASSERT_TRUE(Paint());
    const int resets = m_window->Resets();
    m_window->LoseContextForTest();
    ASSERT_TRUE(Present(320, 240));
    ASSERT_TRUE(Paint());
    EXPECT_EQ(m_window->FramesSkipped(), 1u);
    EXPECT_EQ(m_window->BackBufferSize(), QSize());
    ASSERT_TRUE(Present(320, 240));
    ASSERT_TRUE(Paint());
    EXPECT_EQ(m_window->Resets(), resets + 1);
    EXPECT_EQ(Shown().pixel(80, 60) & 0xFFFFFF, kQuadrants[0] & 0xFFFFFF);
}

// The full-screen window: parentless, frameless, on top, over the whole
// primary screen, with the picture stretched over it; each way out hides it
// (never deletes it) and shows the pointer.
TEST_F(GpuPresenter, FullScreenWindowShowsThePictureAndEachWayOutHidesIt) {
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    present::D3DFullScreen full(*m_presenter);
    std::vector<bool> told;
    full.hiddenChanged = [&](bool hidden) { told.push_back(hidden); };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    const struct {
        const char* what;
        std::function<void()> leave;
    } ways[] = {
        {"Esc", [&] { QTest::keyClick(&full, Qt::Key_Escape); }},
        {"Enter on the OpenGL window", [&] { QTest::keyClick(full.GlWindow(), Qt::Key_Return); }},
        {"double click", [&] { QTest::mouseDClick(&full, Qt::LeftButton, {}, QPoint(50, 50)); }},
        {"close", [&] { full.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        told.clear();
        full.ShowFullScreen();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&full));
        EXPECT_EQ(full.FullScreenHidden(), 0);
        EXPECT_EQ(full.geometry(), screen);
        EXPECT_EQ(full.parentWidget(), nullptr);
        const Qt::WindowFlags flags = full.windowFlags();
        EXPECT_TRUE(flags & Qt::FramelessWindowHint);
        EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(full.testAttribute(Qt::WA_DeleteOnClose));

        ASSERT_TRUE(Present(640, 480));
        const uint64_t drawn = full.GlWindow()->FramesDrawn();
        full.RequestPaint();
        ASSERT_SOON(full.GlWindow()->FramesDrawn() > drawn, 5000);
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, 0, 0, screen.width(), screen.height())
                                 .toImage();
        for (int q = 0; q < 4; ++q) {
            const QPoint p(q % 2 ? screen.width() * 3 / 4 : screen.width() / 4,
                           q / 2 ? screen.height() * 3 / 4 : screen.height() / 4);
            EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, kQuadrants[q] & 0xFFFFFF) << q;
        }

        way.leave();
        EXPECT_EQ(full.FullScreenHidden(), 1);
        EXPECT_TRUE(full.isHidden());
        EXPECT_FALSE(full.CursorHidden());
        EXPECT_EQ(told, (std::vector<bool>{false, true}));
    }
}

// The pointer hides after resting; a diagonal move shows it, a straight one
// does not. A single click is delayed so that a double click cancels it.
TEST_F(GpuPresenter, FullScreenPointerAndDelayedClick) {
    platform::Timing fast = m_oldTiming;
    fast.hoverMs = 100;
    fast.clickMs = 100;
    platform::SetTiming(fast);
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    present::D3DFullScreen full(*m_presenter);
    full.ShowFullScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&full));

    ASSERT_TRUE(test::MovePointer(&full, QPoint(200, 200)));
    EXPECT_SOON(full.CursorHidden(), 2000);
    EXPECT_EQ(full.cursor().shape(), Qt::BlankCursor);
    ASSERT_TRUE(test::MovePointer(&full, QPoint(260, 200))); // straight
    EXPECT_TRUE(full.CursorHidden());
    // The pointer hides again 100 ms after the diagonal move, so the move's
    // effect is waited for rather than looked at once.
    QTest::mouseMove(&full, QPoint(300, 240)); // diagonal
    EXPECT_SOON(!full.CursorHidden(), 2000);
    EXPECT_SOON(full.CursorHidden(), 2000);

    // A single click shows the pointer, but only after the click time.
    QTest::mouseClick(&full, Qt::LeftButton, {}, QPoint(300, 240));
    EXPECT_TRUE(full.CursorHidden());
    EXPECT_SOON(!full.CursorHidden(), 2000);
    EXPECT_EQ(full.FullScreenHidden(), 0);
}

namespace {

class GpuPipeline : public test::PipelineFixture {};

} // namespace

// H.264 in GPU mode: the receive thread leaves the connecting text to the
// first picture, which hides it and shows the OpenGL window; the pictures
// come as planes that the shader converts. A teardown while the full-screen
// window is shown leaves no window behind.
TEST_F(GpuPipeline, FirstPictureReplacesTheConnectingText) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "30"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(&camera, {{u"EncodingMode", u"2"}, {u"PaintingMode", u"2"}}), u"1");
    ASSERT_EQ(Window()->Presenter()->ActiveBackend(), "gpu");
    ASSERT_NE(Window()->GlWindow(), nullptr);
    EXPECT_FALSE(Window()->GlContainer()->isVisible());
    ASSERT_SOON(Window()->GlContainer()->isVisible(), 10000);
    EXPECT_TRUE(Window()->ConnectingText()->isHidden());
    ASSERT_SOON(ShowsColourBars(), 5000);
    EXPECT_EQ(Window()->GlWindow()->BackBufferSize(), QSize(320, 240));
    EXPECT_GT(Window()->GlWindow()->PlanarFramesDrawn(), 0u);
    EXPECT_EQ(Window()->GlWindow()->PlanarFramesDrawn(), Window()->GlWindow()->FramesDrawn());

    present::D3DFullScreen* full = Window()->FullScreen();
    ASSERT_NE(full, nullptr);
    full->ShowFullScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(full));
    EXPECT_EQ(Window()->Pipeline().fullScreenHidden, 0);
    const uint64_t drawn = full->GlWindow()->FramesDrawn();
    ASSERT_SOON(full->GlWindow()->FramesDrawn() > drawn + 2, 5000);
    m_ctrl.reset();
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<present::D3DFullScreen*>(widget), nullptr);
    for (QWindow* window : QGuiApplication::allWindows())
        EXPECT_EQ(qobject_cast<present::GlPictureWindow*>(window), nullptr);
    EXPECT_TRUE(BoxTexts().empty());
}

namespace {

// Random planes, their rows `pad` bytes longer than the samples.
struct TestPlanes {
    int width, height, pad;
    std::vector<uint8_t> y, u, v;
    TestPlanes(int w, int h, int padding, std::mt19937& random, int fixed = -1)
        : width(w), height(h), pad(padding) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        y.resize(static_cast<size_t>((w + pad) * h));
        u.resize(static_cast<size_t>((cw + pad) * ch));
        v.resize(u.size());
        for (auto* plane : {&y, &u, &v})
            for (uint8_t& sample : *plane)
                sample = static_cast<uint8_t>(fixed >= 0 ? fixed : random() & 0xFF);
    }
    present::PlanarPicture Picture() const {
        const int cw = (width + 1) / 2;
        return {y.data(), u.data(), v.data(), width + pad, cw + pad, cw + pad, width, height, {}};
    }
    video::YuvPlanes Planes() const {
        const int cw = (width + 1) / 2;
        return {y.data(), width + pad, u.data(), cw + pad, v.data(), cw + pad};
    }
};

} // namespace

// The shader against the CPU converter's scalar path, read back from a render
// target: every channel within one step (the arithmetic is the same, so in
// practice equal), for random pictures, odd sizes, padded strides and grey.
TEST(GpuColourConversion, ShaderMatchesTheScalarConverter) {
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    QOpenGLExtraFunctions* gl = context.extraFunctions();
    QOpenGLVertexArrayObject vao;
    vao.create();
    vao.bind();
    present::GlYuvPass pass;
    ASSERT_TRUE(pass.Init(&context));

    std::mt19937 random(11);
    const struct {
        const char* what;
        int width, height, pad, fixed;
    } cases[] = {{"random", 64, 48, 0, -1},
                 {"odd size", 33, 17, 0, -1},
                 {"padded strides", 70, 30, 13, -1},
                 {"odd and padded", 1, 7, 5, -1},
                 {"grey 128", 16, 8, 0, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TestPlanes planes(c.width, c.height, c.pad, random, c.fixed);
        std::vector<uint8_t> cpu(static_cast<size_t>(c.width * c.height * 4));
        video::ConvertYuv420(planes.Planes(), c.width, c.height, present::PixelFormat::Bgrx32,
                             cpu.data(), c.width * 4, video::ConverterIsa::Scalar);

        QOpenGLFramebufferObject target(c.width, c.height, QOpenGLFramebufferObject::NoAttachment,
                                        GL_TEXTURE_2D, GL_RGBA8);
        ASSERT_TRUE(target.bind());
        gl->glViewport(0, 0, c.width, c.height);
        ASSERT_TRUE(pass.Upload(planes.Picture()));
        pass.Draw();
        std::vector<uint8_t> gpu(cpu.size());
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl->glReadPixels(0, 0, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, gpu.data());
        target.release();

        int worst = 0;
        for (int i = 0; i < c.width * c.height; ++i)
            for (int channel = 0; channel < 3; ++channel) // gpu RGBA, cpu BGRX
                worst = std::max(worst, std::abs(gpu[i * 4 + channel] - cpu[i * 4 + 2 - channel]));
        EXPECT_LE(worst, 1);
        if (c.fixed == 128) {
            EXPECT_EQ(gpu[0], 130) << "mid-grey gives 130";
        }
    }
    pass.Release();
    vao.destroy();
    context.doneCurrent();
}
