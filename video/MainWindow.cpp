#include "video/MainWindow.h"

#include "control/Dispatch.h"
#include "control/ParamQueries.h"
#include "platform/FaultSwitches.h"
#include "platform/MessageBoxes.h"
#include "platform/ScreenFormat.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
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
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <chrono>
#include <new>

namespace tavrel::video {
namespace {

present::DisplayInfo ScreenDisplay() {
    const platform::ScreenFormat screen = platform::QueryScreenFormat();
    return {screen.bitsPerPixel, screen.width, screen.height, screen.rgb565};
}

QImage::Format QtFormat(present::PixelFormat format) {
    switch (format) {
    case present::PixelFormat::Rgb565:
        return QImage::Format_RGB16;
    case present::PixelFormat::Bgr24:
        return QImage::Format_BGR888;
    case present::PixelFormat::Bgrx32:
        return QImage::Format_RGB32;
    case present::PixelFormat::None:
        break;
    }
    return QImage::Format_Invalid;
}

} // namespace

MainWindow::MainWindow()
    : screenWidth(platform::QueryScreenFormat().width),
      screenHeight(platform::QueryScreenFormat().height), fitWidth(screenWidth),
      fitHeight(screenHeight), m_connection(std::make_unique<net::CameraConnection>()),
      m_presenter(std::make_unique<present::VideoPresenter>(ScreenDisplay())),
      m_audioOutput(std::make_unique<audio::AudioOutput>()) {}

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
    m_settings = settings;
    m_connection->credentials = settings.credentials;
    m_presenter->paintingMode = settings.paintingMode;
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
    return m_settings.anonymMode == 1 ? nullptr : &m_connection->credentials;
}

int32_t MainWindow::CheckUser() {
    return control::CheckUser(userCountUrl, QueryCredentials());
}

bool MainWindow::GetRtspParameters() {
    return control::GetRtspParameters(rtspQueryUrl, QueryCredentials(), m_settings.encodingMode,
                                      *m_connection);
}

void MainWindow::SelectWindowTexts() {
    ui::SelectWindowTexts(m_settings.lang, m_texts);
    m_aboutWindow.setInformationText(m_texts.aboutInfo);
    m_aboutWindow.setCaptionText(m_texts.aboutCaption);
}

int32_t MainWindow::StartPipeline() {
    // Step 1: the stream kind.
    rtspMode = m_settings.encodingMode == control::kEncodingMpeg4 ||
               m_settings.encodingMode == control::kEncodingH264;
    if (m_settings.encodingMode == control::kEncodingH264)
        m_connection->h264Stream = 1;

    // Step 2: the display depth.
    if (!m_presenter->QueryDisplayDepth()) {
        platform::Trace("video", "Get BPP and CSP failed.");
        return 0;
    }
    platform::TraceF("video", "display: %u bits per pixel", m_presenter->bpp);

    // Step 3: the presenter, falling back blit <-> GPU and then to the painter.
    PublishGeometry();
    if (!m_presenter->InitPresenter(this)) {
        m_presenter->ReleasePresenter();
        const int32_t mode = m_presenter->paintingMode;
        if (mode == present::kPaintingBlit) {
            platform::Trace("video", "Can't initialize DirectX.");
            m_presenter->paintingMode = present::kPaintingGpu;
        } else if (mode == present::kPaintingGpu) {
            platform::Trace("video", "Can't initialize Direct3D.");
            m_presenter->paintingMode = present::kPaintingBlit;
        }
        if (!m_presenter->InitPresenter(this)) {
            m_presenter->ReleasePresenter();
            m_presenter->paintingMode = present::kPaintingPainter;
            m_presenter->InitPresenter(this);
        }
    }
    platform::TraceF("video", "presenter: %s", std::string(m_presenter->ActiveBackend()).c_str());

    // Step 4: texts of the page's language.
    SelectWindowTexts();

    // Step 5: the sound output in the mode's format (Open clears muted). Video
    // runs on without sound when it can't be opened.
    if (std::string error; !m_audioOutput->Open(
            rtspMode ? audio::AudioMode::Rtsp : audio::AudioMode::MotionJpeg, error)) {
        platform::TraceF("audio", "can't open the sound output: %s", error.c_str());
        platform::ShowWindowBox(this, u"Can't initialize sound device", u"Error");
    }

    // Step 6: the network.
    if (!m_connection->OpenNetwork()) {
        platform::ShowWindowBox(this, u"Can't initialize network connection.", u"Error");
        return 0;
    }

    // Step 7: the zoom window's set-up. Placeholder until the zoom window exists.

    // Step 8: talk off, running.
    talkOn = false;
    running = true;

    // Step 9: the GSM decoder, then the encoder.
    m_gsmDecoder = std::make_unique<audio::GsmState>();
    m_gsmEncoder = std::make_unique<audio::GsmState>();

    if (rtspMode) {
        // Step 10: the RTSP parameters, the session, then its threads.
        displayStarted = false;
        if (!GetRtspParameters())
            return 0;
        if (!m_connection->StartRtspSession(m_settings.host)) {
            platform::ShowApplicationBox(u"Connecting to zedur for RTSP is failed.");
            return 0;
        }
        m_rtpReceiveThread = std::thread(RtpReceiveThread, this);
        m_rtspAudioThread = std::thread(RtspAudioThread, this);
        if (m_settings.encodingMode == control::kEncodingH264)
            m_h264DecodeThread = std::thread(H264DecodeThread, this);
        else
            m_mpeg4DecodeThread = std::thread(Mpeg4DecodeThread, this);
    } else {
        // Step 11: the Motion JPEG memory and threads.
        m_jpegMemory.reset(platform::FaultSwitchOn("alloc-jpeg-memory")
                               ? nullptr
                               : new (std::nothrow) uint8_t[kJpegBufferBytes]);
        if (!m_jpegMemory) {
            platform::Trace("video", "Could not allocate memory for image");
            return 0;
        }
        m_mjpegDisplayThread = std::thread(MjpegDisplayThread, this);
        m_httpAudioReceiveThread = std::thread(HttpAudioReceiveThread, this);
        m_mjpegAudioThread = std::thread(MjpegAudioThread, this);
    }

    // Step 12: the talk thread.
    m_talkThread = std::thread(TalkThread, this);
    // Step 13: the context menu. Placeholder until window modes exist.

    // Step 14: the about window, hidden, without a parent.
    m_aboutWindow.Create();

    // Steps 15 and 16: the zoom and full-screen windows. Placeholders until
    // they exist.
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
    // Steps 1 and 2: cursor and recording. Placeholders until window modes
    // and recording exist.
    // Step 3 would close the sound output here in RTSP mode, while the RTSP
    // audio playback thread may still queue blocks on it; it is closed in
    // step 7 instead, after that thread has ended.

    // Step 4: tell every thread to end, and wake those that wait: in a
    // receive, a connect, the retry and talk start waits, a message box, or
    // the microphone's next block.
    running = false;
    if (m_connection) {
        m_connection->streamOpen = false;
        m_connection->Abort();
    }
    platform::DismissMessageBoxes();
    m_captureQueue.Stop();

    // Step 5: join the threads in order.
    JoinWorker(m_mpeg4DecodeThread, "mpeg4-decode");
    JoinWorker(m_h264DecodeThread, "h264-decode");
    JoinWorker(m_mjpegDisplayThread, "mjpeg-display");
    JoinWorker(m_httpAudioReceiveThread, "audio-receive");
    JoinWorker(m_rtspAudioThread, "rtsp-audio");
    JoinWorker(m_talkThread, "talk");
    JoinWorker(m_rtpReceiveThread, "rtp-receive");
    JoinWorker(m_mjpegAudioThread, "mjpeg-audio");

    // Step 7: the sound output, now that no thread plays on it.
    if (m_audioOutput)
        m_audioOutput->Close();

    // Step 8: the network.
    if (m_connection)
        m_connection->CloseNetwork();

    // Step 10: both rings.
    {
        std::lock_guard lock(ringLock);
        videoRing.Clear();
        audioRing.Clear();
    }
    // Step 11: the presenter.
    if (m_presenter)
        m_presenter->ReleasePresenter();
    m_jpegMemory.reset();

    // Step 12: the GSM states.
    m_gsmDecoder.reset();
    m_gsmEncoder.reset();

    // Step 13: the objects the threads used. The presenter is kept (released)
    // so that a late paint finds it empty rather than gone.
    m_audioOutput.reset();
    m_connection.reset();
}

void MainWindow::DestroyZoomWindow() {}

void MainWindow::ReportAudioQueued(std::chrono::steady_clock::time_point arrived) {
    PipelineProbe* p = probe.load();
    if (!p || !m_audioOutput)
        return;
    // The block itself is the last audio queued; what is ahead of it plays first.
    const std::size_t queued = m_audioOutput->QueuedSamples();
    const std::size_t ahead =
        queued > audio::kGsmFrameSamples ? queued - audio::kGsmFrameSamples : 0;
    p->AudioQueued(arrived, std::chrono::microseconds(ahead * 1'000'000 /
                                                      m_audioOutput->Format().samplesPerSec));
}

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
    if (!m_audioOutput)
        return;
    // The menu item's check mark follows the flag once the context menu exists.
    m_audioOutput->SetMuted(!m_audioOutput->Muted());
    platform::TraceF("audio", "%s", m_audioOutput->Muted() ? "muted" : "unmuted");
}

// Queued calls from worker threads carry no data and name their slot: the
// event is then made inside Qt, and what the call acts on is shared through
// our own atomics and locks.
void MainWindow::PostHideConnectingText() {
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

void MainWindow::PublishGeometry() {
    const QPoint origin = mapToGlobal(QPoint(0, 0));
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
    if (!m_presenter)
        return;
    present::PaintFrame frame;
    if (!m_presenter->AcquireFrameForPaint(frame))
        return;
    const QImage::Format format = QtFormat(frame.format);
    if (format == QImage::Format_Invalid || !frame.pixels)
        return;
    const QImage image(frame.pixels, frame.width, frame.height, frame.pitch, format);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, frame.smooth);
    const present::IntRect& src = frame.srcRect;
    const present::IntRect& dst = frame.windowRect;
    painter.drawImage(QRect(dst.left, dst.top, dst.Width(), dst.Height()), image,
                      QRect(src.left, src.top, src.Width(), src.Height()));
    if (PipelineProbe* p = probe.load())
        p->FramePainted(frame.sequence);
}

} // namespace tavrel::video
