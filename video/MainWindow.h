#pragma once
// The live-video window (dialog 101): a child of the control that owns one
// control's whole pipeline: the rings and their lock, the worker threads, the
// presenter, the camera connection and the windows it opens. The control
// constructs it with itself, fills its settings from the page, creates its
// window in StartRun and starts it with StartPipeline; at teardown it calls
// StopPipeline and deletes it.
//
// Threads. Widgets are touched on the GUI thread only. The worker threads
// read the members below marked "atomic"; each says who writes it. The rings
// are guarded by ringLock. The presenter and the camera connection are used
// by the workers between StartPipeline and the join in StopPipeline, and
// deleted only after it; so are the sound output and the GSM states.
#include "audio/AudioOutput.h"
#include "audio/CaptureQueue.h"
#include "audio/GsmState.h"
#include "control/ConnectionSettings.h"
#include "net/CameraConnection.h"
#include "present/PresenterTarget.h"
#include "present/VideoPresenter.h"
#include "ui/AboutWindow.h"
#include "ui/InterfaceTexts.h"
#include "video/EntrySignal.h"
#include "video/FrameRing.h"

#include <QDialog>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QLabel;

namespace tavrel::video {

// A developer's probe of the picture path (bench/ measures latency with it).
class PipelineProbe {
  public:
    virtual ~PipelineProbe() = default;
    // Decoding thread: the frame `sequence` was handed over; its picture's
    // last byte had arrived at `lastByte`.
    virtual void PicturePresented(uint64_t sequence,
                                  std::chrono::steady_clock::time_point lastByte) = 0;
    // RTSP decoding threads, before PicturePresented: the decoder's calls for
    // the picture took `cpu` of the thread's processor time and `wall` of
    // real time; `key` for a key picture.
    virtual void PictureDecoded(std::chrono::nanoseconds cpu, std::chrono::nanoseconds wall,
                                bool key) {
        (void)cpu, (void)wall, (void)key;
    }
    // GUI thread: the frame `sequence` was painted (repaints report it again).
    virtual void FramePainted(uint64_t sequence) = 0;
    // Audio playback threads: a block whose last byte had arrived at `arrived`
    // was queued on the sound output behind `ahead` of audio that plays first.
    virtual void AudioQueued(std::chrono::steady_clock::time_point arrived,
                             std::chrono::microseconds ahead) {
        (void)arrived, (void)ahead;
    }
};

// A Motion JPEG picture is at most this long; longer parts are skipped.
inline constexpr int32_t kJpegBufferBytes = 393216;

class MainWindow : public QDialog, public present::PresenterTarget {
    Q_OBJECT
  public:
    MainWindow();
    ~MainWindow() override;

    // Takes the page's settings: host, ports, modes, language and the
    // credentials of the camera connection.
    void ApplySettings(const control::ConnectionSettings& settings);

    // Creates the window from template 101 as a child of `parent`. False when
    // the window can't be created; the object must then be deleted unused.
    bool Create(QWidget* parent);

    // Asks the camera for its viewer counts: 1 go ahead, 0 no free slot, 2 a
    // wrong account (MaxUsers above 50 or negative).
    int32_t CheckUser();
    // Reads the RTSP port and path of the stream kind into the connection.
    bool GetRtspParameters();
    // Copies the texts of the page's language into this window and the windows
    // it owns.
    void SelectWindowTexts();

    // Starts the presenter, network and worker threads of the encoding:
    // 1 running, 0 not started (what was set up stays until StopPipeline).
    // GUI thread, once, after the window is shown.
    int32_t StartPipeline();
    // Wakes and joins every worker thread, then releases the network, rings
    // and presenter. Safe when StartPipeline never ran or failed. GUI thread,
    // once; returns well within a second wherever the threads are.
    void StopPipeline();
    // Destroys the digital-zoom window's window, first at teardown.
    // Placeholder until the zoom window exists.
    void DestroyZoomWindow();

    // A context-menu command (control/Dispatch.h's kCommandMute, ...), sent
    // by the host until the menu exists. True when the window handles it.
    // GUI thread.
    bool OnCommand(int32_t commandId);
    // The mute command: toggles the sound output's muted flag. Reception goes
    // on; a new start unmutes.
    void ToggleMute();

    // PresenterTarget: called by the decoding thread.
    void RequestPaint() override;
    // The repaint a RequestPaint posted, on the GUI thread.
    Q_INVOKABLE void OnPaintRequested();
    present::IntRect ClientRectOnScreen() const override;

    QLabel* ConnectingText() const { return m_connectingText; }
    const net::CameraConnection* Connection() const { return m_connection.get(); }
    present::VideoPresenter* Presenter() const { return m_presenter.get(); }
    const ui::WindowTexts& Texts() const { return m_texts; }
    ui::AboutWindow& About() { return m_aboutWindow; }
    const control::ConnectionSettings& Settings() const { return m_settings; }
    // Hides control 221 from any thread: the hide runs on the GUI thread.
    void PostHideConnectingText();

    // Composed by StartRun from the host and web port text.
    std::u16string userCountUrl;
    std::u16string rtspQueryUrl;
    // The control's client size, set by StartRun.
    int32_t windowClientWidth = 0;
    int32_t windowClientHeight = 0;
    // The primary screen's size at construction.
    const int32_t screenWidth;
    const int32_t screenHeight;

    // The stop signal of every worker thread: atomic, written by StartPipeline
    // and StopPipeline only.
    std::atomic<bool> running{false};
    // Atomic, written by the Motion JPEG display thread: the last picture's size.
    std::atomic<int32_t> mjpegWidth{0};
    std::atomic<int32_t> mjpegHeight{0};
    // Atomic, written by the GUI thread (FitWindow): the area fitted into;
    // starts at the screen size.
    std::atomic<int32_t> fitWidth;
    std::atomic<int32_t> fitHeight;
    // Atomic, written by the GUI thread: the full-screen window's fit flag
    // and whether that window is hidden (it always is until full screen exists).
    std::atomic<int32_t> fullScreenFitFlag{0};
    std::atomic<int32_t> fullScreenHidden{1};
    // Set by StartPipeline when EncodingMode is 1 or 2.
    bool rtspMode = false;
    // The talk switch. Atomic, written by StartSpeak and StopSpeak (GUI
    // thread) and cleared by StartPipeline; the talk thread reads it once per
    // captured block.
    std::atomic<bool> talkOn{false};
    // Atomic, written by the decoding thread (cleared by StartPipeline): the
    // first key picture was shown.
    std::atomic<bool> displayStarted{false};
    // Atomic, written by the decoding thread: the output is sized for the
    // current picture size.
    std::atomic<bool> sizeKnown{false};
    // Null unless a developer measures the pipeline; set before StartPipeline.
    std::atomic<PipelineProbe*> probe{nullptr};

    // The two rings and the one lock that guards both.
    std::mutex ringLock;
    FrameRing videoRing; // guarded by ringLock
    FrameRing audioRing; // guarded by ringLock
    // Wakes the video decoder's idle wait when the receiver puts a frame.
    EntrySignal videoSignal;

    // The camera connection and presenter, for the worker threads.
    net::CameraConnection& CameraLink() { return *m_connection; }
    present::VideoPresenter& PresenterRef() { return *m_presenter; }
    // The audio threads' objects, between StartPipeline and the join in
    // StopPipeline. The output is used by one playback thread; the decoder
    // only by the Motion JPEG audio playback thread and the encoder only by
    // the talk thread; the capture queue is filled by the microphone's thread
    // and emptied by the talk thread.
    audio::AudioOutput& AudioOut() { return *m_audioOutput; }
    const audio::AudioOutput* AudioOutputObject() const { return m_audioOutput.get(); }
    audio::GsmState& GsmDecoder() { return *m_gsmDecoder; }
    audio::GsmState& GsmEncoder() { return *m_gsmEncoder; }
    audio::CaptureQueue& Capture() { return m_captureQueue; }
    // A playback thread, after a block that arrived at `arrived` was queued:
    // tells the probe, if any, how much audio plays before it.
    void ReportAudioQueued(std::chrono::steady_clock::time_point arrived);

  protected:
    // Esc must not close the video window (it leaves full-window view instead).
    void reject() override {}
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    const net::CameraCredentials* QueryCredentials() const;
    void PublishGeometry();
    void JoinWorker(std::thread& thread, const char* name);

    control::ConnectionSettings m_settings;
    std::unique_ptr<net::CameraConnection> m_connection;
    std::unique_ptr<present::VideoPresenter> m_presenter;
    std::unique_ptr<audio::AudioOutput> m_audioOutput;
    // Created by StartPipeline (step 9), destroyed by StopPipeline.
    std::unique_ptr<audio::GsmState> m_gsmDecoder;
    std::unique_ptr<audio::GsmState> m_gsmEncoder;
    // The microphone's blocks for the talk thread; stopped for good by
    // StopPipeline, as a window starts once.
    audio::CaptureQueue m_captureQueue;
    ui::WindowTexts m_texts;
    ui::AboutWindow m_aboutWindow;
    QLabel* m_connectingText = nullptr; // control 221
    // Kept for the picture path; allocated by StartPipeline in Motion JPEG mode.
    std::unique_ptr<uint8_t[]> m_jpegMemory;

    // The worker threads; joinable only between start and stop.
    std::thread m_h264DecodeThread;
    std::thread m_mpeg4DecodeThread;
    std::thread m_mjpegDisplayThread;
    std::thread m_rtpReceiveThread;
    std::thread m_rtspAudioThread;
    std::thread m_httpAudioReceiveThread;
    std::thread m_mjpegAudioThread;
    std::thread m_talkThread;

    // The client rectangle on the screen, published by the GUI thread.
    mutable std::mutex m_geometryMutex;
    present::IntRect m_clientOnScreen; // guarded by m_geometryMutex
    // Atomic: a repaint is posted and not yet run (decoding thread sets it,
    // GUI thread clears it), so frames never pile up events.
    std::atomic<bool> m_paintPosted{false};
};

} // namespace tavrel::video
