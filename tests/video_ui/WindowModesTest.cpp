// The video window's view modes and input against our camera: full window
// and back by double click, Enter, Esc, IsFullWindow and closing; the delayed
// single click; the pointer hiding over the video; the context menu; and the
// digital-zoom window. Waits come from a shortened Timing.
#include "control/Dispatch.h"
#include "present/D3DFullScreen.h"
#include "present/ZoomWnd.h"
#include "tests/qtsupport/PointerMove.h"
#include "tests/qtsupport/WaitFor.h"
#include "tests/video_ui/PipelineFixture.h"
#include "ui/InterfaceTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QTimer>

using namespace tavrel;
using test::PipelineFixture;

namespace {

constexpr int kClickMs = 150;
constexpr int kHoverMs = 150;

class WindowModes : public PipelineFixture {
  protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        platform::Timing timing = platform::CurrentTiming();
        timing.clickMs = kClickMs;
        timing.hoverMs = kHoverMs;
        platform::SetTiming(timing);
    }

    void StartCamera(const char16_t* paintingMode, const char16_t* lang = u"0") {
        m_camera = std::make_unique<test::CameraProcess>(
            std::vector<std::string>{"--size", "320x240", "--fps", "15"});
        ASSERT_TRUE(m_camera->Started()) << m_camera->Error();
        ASSERT_EQ(Start(m_camera.get(), {{u"PaintingMode", paintingMode}, {u"Lang", lang}}), u"1");
    }

    bool CursorBlank() const { return Window()->cursor().shape() == Qt::BlankCursor; }

    // Rests the pointer over the video until it hides.
    void HidePointer(QPoint at = {100, 100}) {
        ASSERT_TRUE(test::MovePointer(Window(), at + QPoint(3, 3)));
        ASSERT_TRUE(test::MovePointer(Window(), at));
        ASSERT_SOON(Window()->CursorHidden(), 3000);
    }

    void Invoke(int32_t id) { m_ctrl->Invoke(id, {}); }

    // The part of the picture the last frame shows.
    present::IntRect PaintedSource() {
        present::PaintFrame frame;
        if (!Window()->Presenter()->AcquireFrameForPaint(frame))
            return {};
        return frame.srcRect;
    }

    // Top-level widgets still shown (the test's own control aside).
    int VisibleTopLevels() const {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->isVisible() && w != m_ctrl.get();
        return n;
    }

    std::unique_ptr<test::CameraProcess> m_camera;
};

enum class Act { DoubleClick, Enter, Esc, IsFullWindow, Close };

const char* Name(Act a) {
    switch (a) {
    case Act::DoubleClick:
        return "double click";
    case Act::Enter:
        return "Enter";
    case Act::Esc:
        return "Esc";
    case Act::IsFullWindow:
        return "IsFullWindow";
    case Act::Close:
        return "close";
    }
    return "";
}

} // namespace

// Each way in and out of full window, in blit and painter mode: the window
// leaves the control for a frameless stay-on-top window over the screen and
// comes back to its place. Enter, Esc and closing also show a hidden pointer;
// a double click and IsFullWindow leave it hidden.
TEST_F(WindowModes, FullWindowInAndOut) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        Act in, out;
        bool pointerShownAfter;
    } cases[] = {
        {Act::DoubleClick, Act::DoubleClick, false},
        {Act::Enter, Act::Enter, true},
        {Act::IsFullWindow, Act::Esc, true},
        {Act::DoubleClick, Act::IsFullWindow, false},
        {Act::Enter, Act::Close, true},
    };
    for (const char16_t* mode : {u"1", u"3"}) {
        StartCamera(mode);
        video::MainWindow* w = Window();
        const QRect embedded = w->geometry();
        auto act = [&](Act a) {
            switch (a) {
            case Act::DoubleClick:
                QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(50, 50));
                break;
            case Act::Enter:
                QTest::keyClick(w, Qt::Key_Return);
                break;
            case Act::Esc:
                QTest::keyClick(w, Qt::Key_Escape);
                break;
            case Act::IsFullWindow:
                Invoke(control::kIsFullWindow);
                break;
            case Act::Close:
                w->close();
                break;
            }
        };
        // Esc and closing do nothing in the embedded view.
        act(Act::Esc);
        act(Act::Close);
        EXPECT_EQ(w->parentWidget(), m_ctrl.get());
        EXPECT_TRUE(w->isVisible());

        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(Name(c.in)) + " / " + Name(c.out) + " mode " +
                         (mode[0] == u'1' ? "1" : "3"));
            act(c.in);
            EXPECT_FALSE(w->Pipeline().fullScreenHidden);
            EXPECT_EQ(w->parentWidget(), nullptr);
            EXPECT_TRUE(w->isWindow());
            EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
            EXPECT_EQ(w->geometry(), screen);
            EXPECT_TRUE(w->isVisible());
            ASSERT_SOON(ShowsColourBars(), 5000);
            HidePointer();
            EXPECT_TRUE(CursorBlank());

            act(c.out);
            EXPECT_TRUE(w->Pipeline().fullScreenHidden);
            EXPECT_EQ(w->parentWidget(), m_ctrl.get());
            EXPECT_FALSE(w->isWindow());
            EXPECT_EQ(w->geometry(), embedded);
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(w->CursorHidden(), !c.pointerShownAfter);
            EXPECT_EQ(CursorBlank(), !c.pointerShownAfter);
            // The next case starts with the pointer shown: a single click.
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(200, 200));
            ASSERT_SOON(!w->CursorHidden(), 3000);
        }
        m_ctrl.reset();
    }
    EXPECT_TRUE(BoxTexts().empty());
}

// GPU mode: the video window keeps its place and the full-screen window the
// GPU back end handed over is shown and hidden, sharing the blank pointer.
// Without one (a start that failed before making it) nothing switches.
TEST_F(WindowModes, GpuModeSwitchesTheFullScreenWindow) {
    StartCamera(u"3");
    video::MainWindow* w = Window();
    w->Presenter()->paintingMode = present::kPaintingGpu;
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(w->Pipeline().fullScreenHidden);
    EXPECT_EQ(TraceCount("full window: no full-screen window"), 1);

    QWidget fullScreen;
    w->SetFullScreenWindow(&fullScreen);
    HidePointer();
    w->AddCursorWidget(&fullScreen);
    EXPECT_EQ(fullScreen.cursor().shape(), Qt::BlankCursor);
    const QRect embedded = w->geometry();
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_TRUE(fullScreen.isVisible());
    EXPECT_FALSE(w->Pipeline().fullScreenHidden);
    EXPECT_EQ(w->parentWidget(), m_ctrl.get());
    EXPECT_EQ(w->geometry(), embedded);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(fullScreen.isVisible());
    EXPECT_TRUE(w->Pipeline().fullScreenHidden);
    EXPECT_NE(fullScreen.cursor().shape(), Qt::BlankCursor);
}

// GPU mode with OpenGL: full window shows the OpenGL full-screen window over
// the primary screen, and Esc there hides it again; the video window stays.
TEST_F(WindowModes, GpuModeShowsItsOwnFullScreenWindow) {
    StartCamera(u"2");
    video::MainWindow* w = Window();
    ASSERT_EQ(w->Presenter()->paintingMode, present::kPaintingGpu);
    present::D3DFullScreen* full = w->FullScreen();
    ASSERT_NE(full, nullptr);
    const QRect embedded = w->geometry();
    Invoke(control::kIsFullWindow);
    EXPECT_TRUE(full->isVisible());
    EXPECT_EQ(full->FullScreenHidden(), 0);
    EXPECT_FALSE(w->Pipeline().fullScreenHidden);
    EXPECT_EQ(full->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(w->parentWidget(), m_ctrl.get());
    EXPECT_EQ(w->geometry(), embedded);
    QTest::keyClick(full, Qt::Key_Escape);
    EXPECT_FALSE(full->isVisible());
    EXPECT_TRUE(w->Pipeline().fullScreenHidden);
    Invoke(control::kIsFullWindow);
    EXPECT_TRUE(full->isVisible());
    Invoke(control::kIsFullWindow);
    EXPECT_FALSE(full->isVisible());
}

// A single click acts after clickMs: it focuses the window and shows the
// pointer. A double click cancels it.
TEST_F(WindowModes, SingleClickActsAfterTheDelay) {
    StartCamera(u"3");
    video::MainWindow* w = Window();
    HidePointer();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(w->CursorHidden()); // not yet
    ASSERT_SOON(!w->CursorHidden(), 2000);
    EXPECT_FALSE(CursorBlank());

    HidePointer();
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(w->FullWindowOn());
    QTest::qWait(kClickMs * 3);
    EXPECT_TRUE(w->CursorHidden());
    EXPECT_TRUE(CursorBlank());
}

// The pointer hides after resting; only a move in both directions shows it.
// On the window's top or left edge it stays, though it counts as hidden.
TEST_F(WindowModes, PointerHidesAfterRestingOverTheVideo) {
    // A longer rest, so that the pointer shown by the diagonal move cannot
    // hide again before it is looked at on a loaded machine. Set before the
    // camera starts: the pipeline's threads read the timing.
    platform::Timing timing = platform::CurrentTiming();
    timing.hoverMs = 1000;
    platform::SetTiming(timing);
    StartCamera(u"1");
    video::MainWindow* w = Window();
    HidePointer({100, 100});
    EXPECT_TRUE(CursorBlank());
    // Each move is waited for, so Qt cannot merge the two straight ones.
    ASSERT_TRUE(test::MovePointer(w, QPoint(130, 100))); // straight
    ASSERT_TRUE(test::MovePointer(w, QPoint(160, 100))); // straight
    EXPECT_TRUE(w->CursorHidden());
    EXPECT_TRUE(CursorBlank());
    ASSERT_TRUE(test::MovePointer(w, QPoint(150, 160))); // diagonal
    EXPECT_FALSE(w->CursorHidden());
    EXPECT_FALSE(CursorBlank());

    HidePointer({0, 50});
    EXPECT_FALSE(CursorBlank());
}

// The context menu in the page's language: Mute checked from the muted flag,
// whoever toggled it; About greyed in full window; either item's command.
TEST_F(WindowModes, ContextMenuInThePagesLanguage) {
    constexpr int32_t kLang = 2;
    ui::WindowTexts texts;
    ui::SelectWindowTexts(kLang, texts);
    ASSERT_NE(texts.mute, u"Mute");
    StartCamera(u"3", u"2");
    video::MainWindow* w = Window();
    struct Seen {
        QString mute, about;
        bool muteChecked = false, aboutEnabled = false, shown = false;
    };
    auto openMenu = [&] {
        Seen seen;
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            const auto actions = menu->actions();
            seen = {actions[0]->text(), actions[1]->text(), actions[0]->isChecked(),
                    actions[1]->isEnabled(), true};
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                w->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(w, &event);
        return seen;
    };

    Seen seen = openMenu();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.mute.toStdU16String(), texts.mute);
    EXPECT_EQ(seen.about.toStdU16String(), texts.about);
    EXPECT_FALSE(seen.muteChecked);
    EXPECT_TRUE(seen.aboutEnabled);

    // Muted by the host's command: the menu shows it.
    EXPECT_TRUE(m_ctrl->SendCommand(control::kCommandMute));
    EXPECT_TRUE(openMenu().muteChecked);
    // Unmuted from the menu itself.
    w->ContextMenu()->actions()[0]->trigger();
    EXPECT_FALSE(w->AudioOutputObject()->Muted());

    Invoke(control::kIsFullWindow);
    seen = openMenu();
    EXPECT_FALSE(seen.aboutEnabled);
    Invoke(control::kIsFullWindow);

    EXPECT_TRUE(m_ctrl->SendCommand(control::kCommandAbout));
    EXPECT_TRUE(w->About().isVisible());
}

// IsZoom shows the zoom window at the screen's centre; closing hides it and
// the next IsZoom shows it again. Enabled, its slider zooms the video; the
// preview holds the picture.
TEST_F(WindowModes, ZoomWindowTogglesAndZooms) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    StartCamera(u"3");
    present_ui::ZoomWnd* zoom = Window()->ZoomWindow();
    ASSERT_NE(zoom, nullptr);
    EXPECT_FALSE(zoom->isVisible());

    Invoke(control::kIsZoom);
    EXPECT_TRUE(zoom->isVisible());
    EXPECT_TRUE(zoom->shown);
    EXPECT_EQ(zoom->pos(), QPoint(screen.width() / 2, screen.height() / 2));
    EXPECT_EQ(zoom->size(), QSize(370, 185));
    EXPECT_TRUE(zoom->windowFlags() & Qt::Tool);
    EXPECT_EQ(zoom->parentWidget(), nullptr);
    // The preview fills with the camera's bars.
    ASSERT_SOON(zoom->Preview().pixelColor(160 / 14, 30).red() > 150, 5000);

    zoom->close();
    EXPECT_FALSE(zoom->isVisible());
    Invoke(control::kIsZoom);
    EXPECT_TRUE(zoom->isVisible());
    Invoke(control::kIsZoom);
    EXPECT_FALSE(zoom->isVisible());

    Invoke(control::kIsZoom);
    // The slider is disabled until Enable is checked.
    EXPECT_FALSE(zoom->Slider()->isEnabled());
    zoom->EnableBox()->setChecked(true);
    zoom->Slider()->setValue(200);
    EXPECT_EQ(zoom->PercentLabel()->text(), QStringLiteral("200"));
    EXPECT_EQ(Window()->Presenter()->zoomRect.Load(), (present::ZoomRect{80, 180, 260, 20}));
    ASSERT_SOON(PaintedSource() == (present::IntRect{0, 0, 160, 120}), 3000);
    // Dragging the bottom-right corner back to the full preview: the slider,
    // its label and the presenter follow; the corner shows its arrows.
    ASSERT_TRUE(test::MovePointer(zoom, QPoint(258, 78)));
    EXPECT_EQ(zoom->cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mousePress(zoom, Qt::LeftButton, {}, QPoint(258, 78));
    QTest::mouseMove(zoom, QPoint(339, 139));
    QTest::mouseRelease(zoom, Qt::LeftButton, {}, QPoint(339, 139));
    EXPECT_EQ(zoom->Slider()->value(), 100);
    EXPECT_EQ(zoom->PercentLabel()->text(), QStringLiteral("100"));
    EXPECT_EQ(Window()->Presenter()->zoomRect.Load(), present::kFullPreview);

    zoom->Slider()->setValue(400);
    zoom->EnableBox()->setChecked(false);
    EXPECT_EQ(zoom->Slider()->value(), 100);
    EXPECT_EQ(Window()->Presenter()->zoomRect.Load(), present::kFullPreview);
}

// Teardown in full window and with the zoom shown leaves no window behind
// and no blank pointer.
TEST_F(WindowModes, TeardownLeavesNoWindow) {
    StartCamera(u"1");
    Invoke(control::kIsZoom);
    Invoke(control::kIsFullWindow);
    HidePointer();
    EXPECT_GE(VisibleTopLevels(), 2);
    m_ctrl.reset();
    EXPECT_EQ(VisibleTopLevels(), 0);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->cursor().shape(), Qt::BlankCursor);
}

// The zoom window's set-up failures are told and the video runs without it;
// IsZoom then does nothing.
TEST_F(WindowModes, ZoomSetUpFailures) {
    struct Case {
        const char* fault;
        std::vector<std::u16string> boxes;
    } cases[] = {
        {"create-zoom-image",
         {u"Can't create zoom image buffer.", u"Can't initialize zoom window."}},
        {"create-zoom-window", {u"Creating zoom window failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        setenv("TAVREL_FAULTS", c.fault, 1);
        m_boxes = std::make_shared<platform::HeadlessMessageBoxes>();
        platform::SetMessageBoxPolicy(m_boxes);
        StartCamera(u"3");
        EXPECT_EQ(BoxTexts(), c.boxes);
        ASSERT_SOON(ShowsColourBars(), 5000);
        if (std::string(c.fault) == "create-zoom-window") {
            Invoke(control::kIsZoom);
            EXPECT_FALSE(Window()->ZoomWindow()->isVisible());
            EXPECT_EQ(TraceCount("zoom: no zoom window"), 1);
        }
        m_ctrl.reset();
        unsetenv("TAVREL_FAULTS");
    }
}
