#include "video/MainWindow.h"

#include "control/Dispatch.h"
#include "control/ParamQueries.h"
#include "platform/FaultSwitches.h"
#include "platform/MessageBoxes.h"
#include "platform/ScreenFormat.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "present/FramePainter.h"
#include "res/DialogBuilder.h"
#include "video/H264DecodeThread.h"
#include "video/HttpAudioReceiveThread.h"
#include "video/MjpegAudioThread.h"
#include "video/MjpegDisplayThread.h"
#include "video/Mpeg4DecodeThread.h"
#include "video/RtpReceiveThread.h"
#include "video/RtspAudioThread.h"
#include "video/TalkThread.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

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
      m_pipeline(std::make_unique<LivePipeline>(ScreenDisplay())) {
    m_pipeline->SetWindow(this);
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
    m_pipeline->snapshots.SetSavedText(m_texts.snapshotSaved);
    m_pipeline->snapshots.SetOwner(static_cast<QWidget*>(this));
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

    // The zoom window is set up here once it exists.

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

    // The context menu is loaded here once window modes exist.

    // The about window, hidden, without a parent.
    m_aboutWindow.Create();

    // The zoom and full-screen windows are created here once they exist.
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
    // The cursor is shown again here once window modes exist.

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
}

void MainWindow::DestroyZoomWindow() {}

bool MainWindow::OnCommand(int32_t commandId) {
    switch (commandId) {
    case control::kCommandMute:
        ToggleMute();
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
    // The menu item's check mark follows the flag once the context menu exists.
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
    if (!presenter)
        return;
    QPainter painter(this);
    const uint64_t sequence = present::PaintPresentedFrame(painter, *presenter);
    if (PipelineProbe* p = m_pipeline->probe.load(); p && sequence != 0)
        p->FramePainted(sequence);
}

} // namespace tavrel::video
