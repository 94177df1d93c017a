#include "video/MainWindow.h"

#include "control/Dispatch.h"
#include "control/FitText.h"
#include "control/ParamQueries.h"
#include "platform/FaultSwitches.h"
#include "platform/MessageBoxes.h"
#include "platform/Numbers.h"
#include "platform/ScreenFormat.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "present/D3DFullScreen.h"
#include "present/FramePainter.h"
#include "present/ZoomWnd.h"
#include "present/GlBackend.h"
#include "present/GlPictureWindow.h"
#include "res/DialogBuilder.h"
#include "res/Menus.h"
#include "video/H264DecodeThread.h"
#include "video/HttpAudioReceiveThread.h"
#include "video/MjpegAudioThread.h"
#include "video/MjpegDisplayThread.h"
#include "video/Mpeg4DecodeThread.h"
#include "video/RtpReceiveThread.h"
#include "video/RtspAudioThread.h"
#include "video/TalkThread.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScreen>

#include <chrono>

namespace tavrel::video {
namespace {

present::DisplayInfo ScreenDisplay() {
    const platform::ScreenFormat screen = platform::QueryScreenFormat();
    return {screen.bitsPerPixel, screen.width, screen.height, screen.rgb565};
}

} // namespace

MainWindow::MainWindow()
    : screenWidth(platform::QueryScreenFormat().width),
      screenHeight(platform::QueryScreenFormat().height),
      m_pipeline(std::make_unique<LivePipeline>(ScreenDisplay())),
      m_zoomWindow(std::make_unique<present_ui::ZoomWnd>()) {
    m_pipeline->SetWindow(this);
    // Enter and Esc reach keyPressEvent, and moves arrive without a button
    // held, for the pointer's rest.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    m_clickTimer.setSingleShot(true);
    connect(&m_clickTimer, &QTimer::timeout, this, [this] {
        if (m_pendingClick)
            SingleClick();
    });
    m_hoverTimer.setSingleShot(true);
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] { MouseHover(); });
    // The OpenGL back end in place of the Qt-free placeholder.
    m_pipeline->Presenter().RegisterBackend(std::make_unique<present::GlBackend>());
}

MainWindow::~MainWindow() {
    // StopPipeline has joined the workers; this only guards a window deleted
    // without a stop.
    for (const std::thread* thread :
         {&m_h264DecodeThread, &m_mpeg4DecodeThread, &m_mjpegDisplayThread, &m_rtpReceiveThread,
          &m_rtspAudioThread, &m_httpAudioReceiveThread, &m_mjpegAudioThread, &m_talkThread})
        if (thread->joinable()) {
            StopPipeline();
            break;
        }
    // The full-screen window has no parent to take it along.
    DestroyGlView();
}

void MainWindow::ApplySettings(const control::ConnectionSettings& settings) {
    m_pipeline->settings = settings;
    m_pipeline->Camera().credentials = settings.credentials;
    m_pipeline->Presenter().paintingMode = settings.paintingMode;
}

bool MainWindow::Create(QWidget* parent) {
    const res::DialogTemplate* dialogTemplate = res::FindDialogTemplate(res::kMainWindowDialog);
    if (!dialogTemplate || platform::FaultSwitchOn("create-main-window"))
        return false;
    setParent(parent);
    auto controls = res::ApplyDialogTemplate(*this, *dialogTemplate);
    m_connectingText = static_cast<QLabel*>(controls.at(res::kMainConnectingText));
    return true;
}

const net::CameraCredentials* MainWindow::QueryCredentials() const {
    const net::CameraConnection* connection = m_pipeline->Connection();
    return m_pipeline->settings.anonymMode == 1 || !connection ? nullptr : &connection->credentials;
}

int32_t MainWindow::CheckUser() {
    return control::CheckUser(userCountUrl, QueryCredentials());
}

bool MainWindow::GetRtspParameters() {
    return control::GetRtspParameters(rtspQueryUrl, QueryCredentials(),
                                      m_pipeline->settings.encodingMode, m_pipeline->Camera());
}

void MainWindow::SelectWindowTexts() {
    ui::SelectWindowTexts(m_pipeline->settings.lang, m_texts);
    m_aboutWindow.setInformationText(m_texts.aboutInfo);
    m_aboutWindow.setCaptionText(m_texts.aboutCaption);
    m_zoomWindow->enableText = m_texts.zoomEnable;
    m_zoomWindow->factorText = m_texts.zoomFactor;
    m_zoomWindow->captionText = m_texts.digitalZoom;
    m_pipeline->snapshots.SetSavedText(m_texts.snapshotSaved);
    m_pipeline->snapshots.SetOwner(static_cast<QWidget*>(this));
    m_pipeline->RecorderObject().SetDialogOwner(static_cast<QWidget*>(this));
}

int32_t MainWindow::StartPipeline() {
    LivePipeline& pipeline = *m_pipeline;
    const control::ConnectionSettings& settings = pipeline.settings;
    net::CameraConnection& camera = pipeline.Camera();
    present::VideoPresenter& presenter = pipeline.Presenter();

    pipeline.rtspMode = settings.encodingMode == control::kEncodingMpeg4 ||
                        settings.encodingMode == control::kEncodingH264;
    if (settings.encodingMode == control::kEncodingH264)
        camera.h264Stream = 1;

    // Without a depth the decoders can write, nothing can be shown.
    if (!presenter.QueryDisplayDepth()) {
        platform::Trace("video", "Get BPP and CSP failed.");
        return 0;
    }
    platform::TraceF("video", "display: %u bits per pixel", presenter.bpp);

    // The presenter walks its back ends until one sets up; the painter needs
    // nothing but the depth checked above.
    PublishGeometry();
    presenter.InitWithFallback(this);
    platform::TraceF("video", "presenter: %s", std::string(presenter.ActiveBackend()).c_str());
    if (presenter.paintingMode == present::kPaintingGpu)
        CreateGlView();

    SelectWindowTexts();

    // The sound output in the stream kind's format (Open clears muted). Video
    // runs on without sound when it can't be opened.
    if (std::string error; !pipeline.AudioOut().Open(
            pipeline.rtspMode ? audio::AudioMode::Rtsp : audio::AudioMode::MotionJpeg, error)) {
        platform::TraceF("audio", "can't open the sound output: %s", error.c_str());
        platform::ShowWindowBox(this, u"Can't initialize sound device", u"Error");
    }

    if (!camera.OpenNetwork()) {
        platform::ShowWindowBox(this, u"Can't initialize network connection.", u"Error");
        return 0;
    }

    // The zoom preview in the display's depth, the selection handed to the
    // presenter. Without it the video runs unzoomed.
    if (!m_zoomWindow->InitZoom(presenter.bpp, pipeline.windowClientWidth,
                                pipeline.windowClientHeight, &presenter, presenter.paintingMode))
        platform::ShowWindowBox(this, u"Can't initialize zoom window.", u"Error");

    pipeline.talkOn = false;
    pipeline.running = true;
    pipeline.CreateGsmStates();

    if (pipeline.rtspMode) {
        // The session plays before any thread starts, so a camera that
        // refuses it leaves no thread behind.
        pipeline.displayStarted = false;
        if (!GetRtspParameters())
            return 0;
        if (!camera.StartRtspSession(settings.host)) {
            platform::ShowApplicationBox(u"Connecting to zedur for RTSP is failed.");
            return 0;
        }
        m_rtpReceiveThread = std::thread(RtpReceiveThread, &pipeline);
        m_rtspAudioThread = std::thread(RtspAudioThread, &pipeline);
        if (settings.encodingMode == control::kEncodingH264)
            m_h264DecodeThread = std::thread(H264DecodeThread, &pipeline);
        else
            m_mpeg4DecodeThread = std::thread(Mpeg4DecodeThread, &pipeline);
    } else {
        // The display thread reads each picture into this memory.
        if (!pipeline.AllocateJpegMemory(platform::FaultSwitchOn("alloc-jpeg-memory"))) {
            platform::Trace("video", "Could not allocate memory for image");
            return 0;
        }
        m_mjpegDisplayThread = std::thread(MjpegDisplayThread, &pipeline);
        m_httpAudioReceiveThread = std::thread(HttpAudioReceiveThread, &pipeline);
        m_mjpegAudioThread = std::thread(MjpegAudioThread, &pipeline);
    }
    m_talkThread = std::thread(TalkThread, &pipeline);

    LoadContextMenu();

    // The about window, hidden, without a parent.
    m_aboutWindow.Create();

    // The zoom window, hidden, without a parent. Video goes on without it.
    if (!m_zoomWindow->Create())
        platform::ShowWindowBox(this, u"Creating zoom window failed", u"Error");

    // GPU mode's full-screen window was made with the OpenGL view, which
    // hands it over to full window.
    m_pipelineStarted = true;
    return 1;
}

void MainWindow::JoinWorker(std::thread& thread, const char* name) {
    if (!thread.joinable())
        return;
    // Every wait of the workers is woken by the stop, so the join is short;
    // no thread is left behind, whatever it takes.
    const auto start = std::chrono::steady_clock::now();
    thread.join();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (ms > platform::CurrentTiming().joinMs)
        platform::TraceF("video", "%s took %lld ms to end", name, static_cast<long long>(ms));
}

void MainWindow::StopPipeline() {
    LivePipeline& pipeline = *m_pipeline;
    m_pipelineStarted = false;
    m_clickTimer.stop();
    m_hoverTimer.stop();
    if (m_cursorHidden)
        ShowCursorAgain();

    // No file opens from here on (a roll-over on a video thread included);
    // a running recording is finished before the threads are told to end.
    // The box is raised with no lock held, so the media threads go on.
    pipeline.RecorderObject().BeginTeardown();
    if (pipeline.Recording()) {
        pipeline.StopRecording();
        platform::ShowWindowBox(this, u"Recording has been stopped.", u"Warning");
    }

    // Tell every thread to end, and wake those that wait: in a receive, a
    // connect, the retry and talk start waits, a message box, or the
    // microphone's next block. The sound output stays open until the
    // playback threads have ended: the RTSP audio thread may still queue
    // blocks on it.
    pipeline.running = false;
    if (pipeline.Connection()) {
        pipeline.Camera().streamOpen = false;
        pipeline.Camera().Abort();
    }
    platform::DismissMessageBoxes();
    pipeline.Capture().Stop();

    JoinWorker(m_mpeg4DecodeThread, "mpeg4-decode");
    JoinWorker(m_h264DecodeThread, "h264-decode");
    JoinWorker(m_mjpegDisplayThread, "mjpeg-display");
    JoinWorker(m_httpAudioReceiveThread, "audio-receive");
    JoinWorker(m_rtspAudioThread, "rtsp-audio");
    JoinWorker(m_talkThread, "talk");
    JoinWorker(m_rtpReceiveThread, "rtp-receive");
    JoinWorker(m_mjpegAudioThread, "mjpeg-audio");
    // A file that a late roll-over left open is finished now that no thread writes.
    pipeline.StopRecording();
    // Snapshots the threads took are still written; their boxes are dismissed.
    pipeline.snapshots.Stop();

    // No thread plays on the output now.
    if (pipeline.AudioOutputObject())
        pipeline.AudioOut().Close();

    // Closing the network sends TEARDOWN when a session plays.
    if (pipeline.Connection())
        pipeline.Camera().CloseNetwork();

    {
        std::lock_guard lock(pipeline.ringLock);
        pipeline.videoRing.Clear();
        pipeline.audioRing.Clear();
    }
    if (pipeline.PresenterObject())
        pipeline.Presenter().ReleasePresenter();
    pipeline.FreeJpegMemory();
    pipeline.DestroyGsmStates();
    pipeline.DeleteWorkerObjects();
    DestroyGlView();
}

void MainWindow::CreateGlView() {
    if (m_glWindow)
        return;
    m_glWindow = new present::GlPictureWindow(m_pipeline->Presenter(), this);
    m_glWindow->framePainted = [this](uint64_t sequence) {
        if (PipelineProbe* p = m_pipeline->probe.load())
            p->FramePainted(sequence);
    };
    // The zoom preview: the whole picture, reduced on the GPU after each
    // successful draw, only while the zoom window is shown.
    m_glWindow->previewWanted = [this] { return m_zoomWindow && m_zoomWindow->shown; };
    m_glWindow->previewDrawn = [this](const uint8_t* pixels, int32_t width, int32_t height,
                                      int32_t pitch) {
        m_zoomWindow->UpdatePreview(pixels, width, height, pitch, present::PixelFormat::Bgrx32);
    };
    // The container owns the OpenGL window. This window never re-parents in
    // GPU mode, so the OpenGL window and its context live until the stop.
    m_glContainer = QWidget::createWindowContainer(m_glWindow, this);
    m_glContainer->setGeometry(rect());
    // The native child covers its siblings: it shows with the first picture,
    // once the connecting text is gone.
    m_glContainer->hide();

    m_fullScreen = new present::D3DFullScreen(m_pipeline->Presenter());
    m_fullScreen->hiddenChanged = [this](bool hidden) {
        m_pipeline->fullScreenHidden = hidden ? 1 : 0;
    };
    // Full window in GPU mode shows this window over the screen.
    SetFullScreenWindow(m_fullScreen);
}

void MainWindow::DestroyGlView() {
    if (m_fullScreen && !m_fullScreen->FullScreenHidden())
        m_fullScreen->HideFullScreen();
    delete m_fullScreen;
    m_fullScreen = nullptr;
    delete m_glContainer;
    m_glContainer = nullptr;
    m_glWindow = nullptr;
}

void MainWindow::DestroyZoomWindow() {
    // Only hidden here: the threads that serve its preview still run until
    // StopPipeline has joined them, and the object goes with this window.
    if (m_zoomWindow)
        m_zoomWindow->HideWindow();
}

bool MainWindow::OnCommand(int32_t commandId) {
    switch (commandId) {
    case control::kCommandMute:
        ToggleMute();
        return true;
    case control::kCommandAbout:
        ShowAbout();
        return true;
    default:
        platform::TraceF("video", "command %d: no handler", commandId);
        return false;
    }
}

void MainWindow::ToggleMute() {
    if (!m_pipeline->AudioOutputObject())
        return;
    audio::AudioOutput& output = m_pipeline->AudioOut();
    // The menu's check mark is read from the flag each time the menu opens,
    // so it holds whoever toggled it (the menu, the host's button).
    output.SetMuted(!output.Muted());
    platform::TraceF("audio", "%s", output.Muted() ? "muted" : "unmuted");
}

// Queued calls from worker threads carry no data and name their slot: the
// event is then made inside Qt, and what the call acts on is shared through
// our own atomics and locks.
int32_t MainWindow::StartRecording() {
    return m_pipeline->StartRecording();
}

int32_t MainWindow::StopRecording() {
    return m_pipeline->StopRecording();
}

void MainWindow::ShowRecordingBox(const std::u16string& text) {
    {
        std::lock_guard lock(m_recordingBoxMutex);
        m_recordingBoxes.push_back(text);
    }
    QMetaObject::invokeMethod(this, "OnRecordingBox", Qt::QueuedConnection);
}

void MainWindow::OnRecordingBox() {
    // One box per call, in the order they were raised; a box is modal, so
    // the next one waits for it.
    std::u16string text;
    {
        std::lock_guard lock(m_recordingBoxMutex);
        if (m_recordingBoxes.empty())
            return;
        text = std::move(m_recordingBoxes.front());
        m_recordingBoxes.pop_front();
    }
    platform::ShowApplicationBox(text);
}

void MainWindow::HideConnectingText() {
    if (m_connectingText)
        QMetaObject::invokeMethod(m_connectingText, "hide", Qt::QueuedConnection);
}

void MainWindow::RequestPaint() {
    if (m_paintPosted.exchange(true))
        return;
    QMetaObject::invokeMethod(this, "OnPaintRequested", Qt::QueuedConnection);
}

void MainWindow::OnPaintRequested() {
    m_paintPosted = false;
    if (m_glWindow) {
        if (m_glContainer->isHidden()) {
            if (m_connectingText)
                m_connectingText->hide();
            m_glContainer->show();
        }
        m_glWindow->update();
        if (m_fullScreen)
            m_fullScreen->RequestPaint();
        return;
    }
    update();
}

present::IntRect MainWindow::ClientRectOnScreen() const {
    std::lock_guard lock(m_geometryMutex);
    return m_clientOnScreen;
}

present::IntRect MainWindow::VisibleRectOnScreen() const {
    // The blit draws inside this widget, wherever its screen lies on the
    // desktop, so its rectangles are clipped to the widget; the painter then
    // clips to what of the widget is visible.
    return ClientRectOnScreen();
}

void MainWindow::SetScreenOffsetForTest(int32_t x, int32_t y) {
    m_screenOffsetX = x;
    m_screenOffsetY = y;
    PublishGeometry();
}

void MainWindow::PublishGeometry() {
    const QPoint origin = mapToGlobal(QPoint(0, 0)) + QPoint(m_screenOffsetX, m_screenOffsetY);
    std::lock_guard lock(m_geometryMutex);
    m_clientOnScreen = {origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    PublishGeometry();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_glContainer)
        m_glContainer->setGeometry(rect());
    PublishGeometry();
}

void MainWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Moving the top-level window moves this one on the screen without a
    // move event of its own.
    if (QWidget* top = window(); top != this)
        top->installEventFilter(this);
    PublishGeometry();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        PublishGeometry();
    return QDialog::eventFilter(watched, event);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    present::VideoPresenter* presenter = m_pipeline->PresenterObject();
    // In GPU mode the OpenGL window takes the frames.
    if (!presenter || m_glWindow)
        return;
    QPainter painter(this);
    present::PaintFrame frame;
    if (!presenter->AcquireFrameForPaint(frame) || !present::DrawFrame(painter, frame))
        return;
    // The zoom preview shows the picture this paint drew, reduced here on
    // the GUI thread, only while the zoom window is shown.
    if (m_zoomWindow && m_zoomWindow->shown)
        m_zoomWindow->UpdatePreview(frame.pixels, frame.width, frame.height, frame.pitch,
                                    frame.format);
    if (PipelineProbe* p = m_pipeline->probe.load(); p && frame.sequence != 0)
        p->FramePainted(frame.sequence);
}

// --- view modes and input ---

void MainWindow::FitWindow(std::string_view text) {
    const control::FitText fit = control::ReadFitText(text);
    if (fit.width)
        m_pipeline->fitWidth = *fit.width;
    if (fit.height)
        m_pipeline->fitHeight = *fit.height;
}

void MainWindow::IsFitWindow(std::string_view text) {
    m_pipeline->fullScreenFitFlag = platform::ParseLong(text, 10);
}

bool MainWindow::GpuMode() const {
    const present::VideoPresenter* presenter = m_pipeline->PresenterObject();
    return presenter && presenter->paintingMode == present::kPaintingGpu;
}

void MainWindow::ToggleFullWindow() {
    LivePipeline& pipeline = *m_pipeline;
    if (GpuMode()) {
        // The video window keeps its place; the full-screen window covers the
        // screen instead. A start that failed before making it leaves nothing
        // to switch.
        if (!m_fullScreenWindow) {
            platform::Trace("video", "full window: no full-screen window");
            return;
        }
        // Our own full-screen window places itself over the primary screen and
        // reports its state through hiddenChanged.
        if (m_fullScreen && m_fullScreenWindow == m_fullScreen) {
            if (pipeline.fullScreenHidden != 0)
                m_fullScreen->ShowFullScreen();
            else
                m_fullScreen->HideFullScreen();
            return;
        }
        if (pipeline.fullScreenHidden != 0) {
            m_fullScreenWindow->show();
            m_fullScreenWindow->raise();
            pipeline.fullScreenHidden = 0;
        } else {
            m_fullScreenWindow->hide();
            pipeline.fullScreenHidden = 1;
        }
        return;
    }
    if (pipeline.fullScreenHidden != 0)
        EnterFullWindow();
    else
        LeaveFullWindow();
}

void MainWindow::EnterFullWindow() {
    const QScopedValueRollback switching(m_switchingView, true);
    if (QWidget* parent = parentWidget()) {
        m_savedParent = parent;
        m_savedRect = geometry();
        // Without a window manager nothing resizes a window on request, so
        // the primary screen's geometry is set explicitly.
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    setGeometry(origin.x(), origin.y(), screenWidth, screenHeight);
    m_pipeline->fullScreenHidden = 0;
    show();
    raise();
    activateWindow();
    setFocus();
}

void MainWindow::LeaveFullWindow() {
    if (m_pipeline->fullScreenHidden != 0)
        return;
    if (GpuMode()) {
        if (m_fullScreen && m_fullScreenWindow == m_fullScreen)
            m_fullScreen->HideFullScreen();
        else if (m_fullScreenWindow)
            m_fullScreenWindow->hide();
    } else if (m_savedParent) {
        const QScopedValueRollback switching(m_switchingView, true);
        setParent(m_savedParent, windowFlags() & ~(Qt::WindowType_Mask | Qt::FramelessWindowHint |
                                                   Qt::WindowStaysOnTopHint));
        setGeometry(m_savedRect);
        show();
        setFocus();
    }
    m_pipeline->fullScreenHidden = 1;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const bool wasFull = FullWindowOn();
        ToggleFullWindow();
        if (wasFull && !FullWindowOn() && m_cursorHidden)
            ShowCursorAgain();
    } break;
    case Qt::Key_Escape:
        if (m_pipeline->fullScreenHidden == 0) {
            LeaveFullWindow();
            ShowCursorAgain();
        }
        break;
    default:
        // Other keys go to the control, not to QDialog's default button.
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the full window (Alt+F4, a window manager's close) would hide
    // the video for good: it leaves full window instead. The embedded window
    // is never closed this way.
    event->ignore();
    if (m_pipeline->fullScreenHidden == 0) {
        LeaveFullWindow();
        ShowCursorAgain();
    }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    // A click acts only once no second click made it a double click.
    m_lastMouse = event->position().toPoint();
    m_pendingClick = true;
    m_clickTimer.start(platform::CurrentTiming().clickMs);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mouseDoubleClickEvent(event);
        return;
    }
    m_pendingClick = false;
    m_clickTimer.stop();
    ToggleFullWindow();
}

void MainWindow::SingleClick() {
    m_pendingClick = false;
    setFocus();
    if (m_cursorHidden)
        ShowCursorAgain();
    m_hoverTimer.start(platform::CurrentTiming().hoverMs);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    m_lastMouse = p;
    // Only a move in both directions shows the pointer: a jitter along one
    // axis (a mouse resting on a table edge) keeps it hidden.
    if (p.x() != m_hoverX && p.y() != m_hoverY && m_cursorHidden)
        ShowCursorAgain();
    m_hoverTimer.start(platform::CurrentTiming().hoverMs);
    QDialog::mouseMoveEvent(event);
}

void MainWindow::MouseHover() {
    // Where the pointer came to rest: the last move (or click) seen.
    const QPoint p = m_lastMouse;
    const bool repeat = m_cursorHidden && p.x() == m_hoverX && p.y() == m_hoverY;
    m_hoverX = p.x();
    m_hoverY = p.y();
    // On the window's top or left edge the pointer stays, though it counts as
    // hidden from here on.
    if (p.x() > 0 && p.y() > 0)
        HideCursor();
    m_cursorHidden = true;
    // One more look shortly after; a pointer still where it was needs no
    // further looks until it moves again.
    if (!repeat)
        m_hoverTimer.start(10);
}

void MainWindow::leaveEvent(QEvent* event) {
    // Re-parenting hides and shows this window under a resting pointer: that
    // is no leave.
    if (m_switchingView) {
        QDialog::leaveEvent(event);
        return;
    }
    m_hoverTimer.stop();
    if (m_hoverX != 0 && m_hoverY != 0 && m_cursorHidden)
        ShowCursorAgain();
    QDialog::leaveEvent(event);
}

void MainWindow::AddCursorWidget(QWidget* widget) {
    m_cursorWidgets.push_back(widget);
    if (m_cursorHidden)
        widget->setCursor(Qt::BlankCursor);
}

// The pointer is blank over this window and its own widgets only, so
// nothing else on the desktop loses it, whichever window goes first.
void MainWindow::HideCursor() {
    setCursor(Qt::BlankCursor);
    for (const QPointer<QWidget>& widget : m_cursorWidgets)
        if (widget)
            widget->setCursor(Qt::BlankCursor);
}

void MainWindow::ShowCursorAgain() {
    unsetCursor();
    for (const QPointer<QWidget>& widget : m_cursorWidgets)
        if (widget)
            widget->unsetCursor();
    m_cursorHidden = false;
}

void MainWindow::LoadContextMenu() {
    const res::MenuTemplate* menu = res::FindMenuTemplate(res::kContextMenu);
    if (!menu || menu->popups.empty() || menu->popups.front().items.size() < 2) {
        platform::Trace("video", "menu 203 missing");
        return;
    }
    m_contextMenu = new QMenu(this);
    for (const res::MenuItemTemplate& item : menu->popups.front().items) {
        QAction* action = m_contextMenu->addAction(QString::fromUtf16(item.text));
        const int32_t command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    }
    // The first two items carry the page's language.
    const QList<QAction*> actions = m_contextMenu->actions();
    m_muteAction = actions.at(0);
    m_aboutAction = actions.at(1);
    m_muteAction->setText(QString::fromStdU16String(m_texts.mute));
    m_muteAction->setCheckable(true);
    m_aboutAction->setText(QString::fromStdU16String(m_texts.about));
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    ShowCursorAgain();
    if (!m_contextMenu)
        return;
    const audio::AudioOutput* output = m_pipeline->AudioOutputObject();
    m_muteAction->setChecked(output && output->Muted());
    m_aboutAction->setEnabled(m_pipeline->fullScreenHidden != 0);
    m_contextMenu->exec(event->globalPos());
}

void MainWindow::ShowAbout() {
    m_aboutWindow.show();
    m_aboutWindow.raise();
}

void MainWindow::ToggleZoomWindow() {
    if (!m_zoomWindow || !m_zoomWindow->created) {
        platform::Trace("video", "zoom: no zoom window");
        return;
    }
    if (m_zoomShown && m_zoomWindow->shown) {
        m_zoomShown = false;
        m_zoomWindow->HideWindow();
    } else {
        m_zoomShown = true;
        m_zoomWindow->ShowWindow();
    }
}

} // namespace tavrel::video
