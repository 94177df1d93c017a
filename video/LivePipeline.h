#pragma once
// What the worker threads of one video window share: the two rings and their
// lock, the flags, the camera connection, the presenter, the sound output, the
// GSM states, the capture queue, the probe and the settings the threads read.
// Qt-free: the threads build and test without any widget. The video window
// owns one, fills its settings, starts the threads with it and joins them.
//
// Threads. The window's thread sets the settings and creates the objects
// before any worker starts, and releases them after every worker has joined;
// between the two the workers use them as their comments say. Fields marked
// atomic name who writes them; the rings are guarded by ringLock.
//
// Per-picture work attaches at three named steps, each called by every thread
// that has such a picture or block:
//   - CompressedPictureTaken: each compressed picture as its thread takes it,
//     before decoding (under the ring lock where it comes from a ring);
//   - AudioBlockTaken: each audio block as its playback thread takes it,
//     under the ring lock;
//   - PictureShown: each picture after its fill and present, with a way to
//     fill it again into a buffer of one's own.
#include "audio/AudioOutput.h"
#include "audio/CaptureQueue.h"
#include "audio/GsmState.h"
#include "control/ConnectionSettings.h"
#include "net/CameraConnection.h"
#include "present/VideoPresenter.h"
#include "video/EntrySignal.h"
#include "video/FrameRing.h"
#include "video/PipelineProbe.h"
#include "video/Recorder.h"
#include "video/SaveTargets.h"
#include "video/SnapshotWriter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tavrel::video {

// A Motion JPEG picture is at most this long; longer parts are skipped.
inline constexpr int32_t kJpegBufferBytes = 393216;

// What the pipeline asks of the window that owns it. Called from worker
// threads; each returns at once (the window queues the work to its thread).
class PipelineWindow {
  public:
    virtual ~PipelineWindow() = default;
    // Hides the waiting text: the first media arrived.
    virtual void HideConnectingText() = 0;
    // Shows the recording's box (roll-over, failed write) in the window's
    // application box, queued so that the media thread goes on at once.
    virtual void ShowRecordingBox(const std::u16string& text) = 0;
};

// A shown picture's fill, callable again: writes the decoded picture in the
// display's format into `pixels` (at most `rows` rows, `pitch` bytes apart).
struct PictureFill {
    void* context = nullptr;
    bool (*fill)(void* context, uint8_t* pixels, int32_t pitch, int32_t rows) = nullptr;
    bool operator()(uint8_t* pixels, int32_t pitch, int32_t rows) const {
        return fill && fill(context, pixels, pitch, rows);
    }
};

class LivePipeline {
  public:
    // The objects are made here: a connection, the presenter for `display`
    // and a closed sound output.
    explicit LivePipeline(const present::DisplayInfo& display);
    ~LivePipeline();
    LivePipeline(const LivePipeline&) = delete;
    LivePipeline& operator=(const LivePipeline&) = delete;

    // --- the window's thread, while no worker runs ---

    // Makes the GSM decoder and encoder states.
    void CreateGsmStates();
    // Destroys them.
    void DestroyGsmStates();
    // Motion JPEG mode: the display thread's picture buffer of
    // kJpegBufferBytes. False when memory is short (or `fail`, a test fault).
    bool AllocateJpegMemory(bool fail = false);
    void FreeJpegMemory() { m_jpegMemory.reset(); }
    // Null unless allocated; the display thread's alone while it runs.
    uint8_t* JpegMemory() const { return m_jpegMemory.get(); }
    // Deletes the sound output and the camera connection once the workers
    // have ended. The presenter is kept (released) so that a late paint
    // finds it empty rather than gone.
    void DeleteWorkerObjects();

    // --- the objects, for the workers between start and join ---

    net::CameraConnection& Camera() { return *m_connection; }
    const net::CameraConnection* Connection() const { return m_connection.get(); }
    present::VideoPresenter& Presenter() { return *m_presenter; }
    present::VideoPresenter* PresenterObject() const { return m_presenter.get(); }
    // The output is used by one playback thread; the decoder only by the
    // Motion JPEG audio playback thread and the encoder only by the talk
    // thread; the capture queue is filled by the microphone's thread and
    // emptied by the talk thread.
    audio::AudioOutput& AudioOut() { return *m_audioOutput; }
    const audio::AudioOutput* AudioOutputObject() const { return m_audioOutput.get(); }
    audio::GsmState& GsmDecoder() { return *m_gsmDecoder; }
    audio::GsmState& GsmEncoder() { return *m_gsmEncoder; }
    audio::CaptureQueue& Capture() { return m_captureQueue; }

    // The window that owns this pipeline, or null (tests): set before start.
    void SetWindow(PipelineWindow* window) { m_window = window; }
    // Any thread: asks the window to hide its waiting text.
    void HideConnectingText();
    // A playback thread, after a block that arrived at `arrived` was queued:
    // tells the probe, if any, how much audio plays before it.
    void ReportAudioQueued(std::chrono::steady_clock::time_point arrived);

    // --- per-picture steps ---

    // A compressed picture as its thread takes it, before it is decoded:
    // the Motion JPEG display thread's JPEG, the RTSP decoders' ring entry
    // (under the ring lock). In Motion JPEG mode a waiting snapshot takes
    // the camera's bytes here first; then the recorder writes it.
    void CompressedPictureTaken(const uint8_t* data, int32_t length) {
        if (!rtspMode && saveTargets.SnapshotRequested())
            ServeJpegSnapshot(data, length);
        m_recorder.VideoTaken(data, length);
    }
    // An audio block as its playback thread takes it from the ring, under
    // the ring lock, whether or not it is played (mute or a missing sound
    // device never stops a recording). The recorder writes it.
    void AudioBlockTaken(const uint8_t* data, int32_t length) {
        m_recorder.AudioTaken(data, length);
    }
    // A width x height picture was filled and presented (`presented`: a frame
    // reached the window). In the RTSP modes a waiting snapshot takes the
    // decoded picture here, through `fill`, never from a presenter surface.
    // The zoom preview attaches here too.
    void PictureShown(int32_t width, int32_t height, bool presented, const PictureFill& fill) {
        (void)presented;
        if (rtspMode && saveTargets.SnapshotRequested())
            ServeBmpSnapshot(width, height, fill);
    }

    // --- recording ---

    // The window's thread: starts a recording into the record folder under
    // the record name of saveTargets (a taken name gets "_1", ...), its video
    // format from the encoding mode (Motion JPEG: the last picture's size;
    // MPEG-4: the last VOL header's; H.264: the window's client size). A
    // roll-over sets a new time-stamped record name there. 0 or -1 as
    // Recorder::StartRecording.
    int32_t StartRecording();
    int32_t StopRecording() { return m_recorder.StopRecording(); }
    bool Recording() const { return m_recorder.Recording(); }
    Recorder& RecorderObject() { return m_recorder; }

    // --- settings the threads read: set before start, read-only after ---

    control::ConnectionSettings settings;
    // The control's client size, set by StartRun.
    int32_t windowClientWidth = 0;
    int32_t windowClientHeight = 0;
    // Set at start when EncodingMode is 1 or 2.
    bool rtspMode = false;

    // --- flags ---

    // The stop signal of every worker thread: atomic, written by the
    // window's start and stop only.
    std::atomic<bool> running{false};
    // The talk switch. Atomic, written by StartSpeak and StopSpeak (GUI
    // thread) and cleared at start; the talk thread reads it once per
    // captured block.
    std::atomic<bool> talkOn{false};
    // Atomic, written by the decoding thread (cleared at start): the first
    // key picture was shown.
    std::atomic<bool> displayStarted{false};
    // Atomic, written by the decoding thread: the output is sized for the
    // current picture size.
    std::atomic<bool> sizeKnown{false};
    // Atomic, written by the Motion JPEG display thread: the last picture's size.
    std::atomic<int32_t> mjpegWidth{0};
    std::atomic<int32_t> mjpegHeight{0};
    // Atomic, written by the MPEG-4 decoding thread: the last VOL header's size.
    std::atomic<int32_t> mpeg4Width{0};
    std::atomic<int32_t> mpeg4Height{0};
    // Atomic, written by the GUI thread (FitWindow): the area fitted into;
    // starts at the display size.
    std::atomic<int32_t> fitWidth;
    std::atomic<int32_t> fitHeight;
    // Atomic, written by the GUI thread: the full-screen window's fit flag
    // and whether that window is hidden (it always is until full screen exists).
    std::atomic<int32_t> fullScreenFitFlag{0};
    std::atomic<int32_t> fullScreenHidden{1};
    // Null unless a developer measures the pipeline; set before start.
    std::atomic<PipelineProbe*> probe{nullptr};

    // --- the rings ---

    // The two rings and the one lock that guards both.
    std::mutex ringLock;
    FrameRing videoRing; // guarded by ringLock
    FrameRing audioRing; // guarded by ringLock
    // Wakes the video decoder's idle wait when the receiver puts a frame.
    EntrySignal videoSignal;

    // --- recording and snapshots ---

    // The folders, names and the snapshot request: guarded inside.
    SaveTargets saveTargets;
    // Writes the snapshots the media threads take, on its own thread; the
    // window's stop ends it.
    SnapshotWriter snapshots;

  private:
    // A media thread serves a waiting snapshot request with its picture.
    void ServeJpegSnapshot(const uint8_t* data, int32_t length);
    void ServeBmpSnapshot(int32_t width, int32_t height, const PictureFill& fill);

    std::unique_ptr<net::CameraConnection> m_connection;
    std::unique_ptr<present::VideoPresenter> m_presenter;
    std::unique_ptr<audio::AudioOutput> m_audioOutput;
    std::unique_ptr<audio::GsmState> m_gsmDecoder;
    std::unique_ptr<audio::GsmState> m_gsmEncoder;
    // The microphone's blocks for the talk thread; stopped for good by the
    // window's stop, as a pipeline starts once.
    audio::CaptureQueue m_captureQueue;
    std::unique_ptr<uint8_t[]> m_jpegMemory;
    PipelineWindow* m_window = nullptr; // set before start
    Recorder m_recorder;
};

} // namespace tavrel::video
