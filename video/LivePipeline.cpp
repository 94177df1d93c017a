/*
 * Builds and tears down the objects one video window's worker threads share. The constructor makes
 * the connection, presenter and audio output, and hooks the recorder to saveTargets for creating
 * files and to the window, or an application box, for notices. The other methods create or release
 * the GSM states and the JPEG buffer and serve waiting snapshot requests from the media threads.
 * They also report audio delay to the probe and pick a recording's size from the encoding mode.
 */
#include "video/LivePipeline.h"

#include "platform/MessageBoxes.h"

#include <new>

namespace tavrel::video {

LivePipeline::LivePipeline(const present::DisplayInfo& display)
    : fitWidth(display.width), fitHeight(display.height),
      m_connection(std::make_unique<net::CameraConnection>()),
      m_presenter(std::make_unique<present::VideoPresenter>(display)),
      m_audioOutput(std::make_unique<audio::AudioOutput>()) {
    // Files are made from the shared record of folders and names, checked
    // there; a roll-over names its file there first.
    m_recorder.SetOpener([this](const RecordingSetup&, bool rollOver) {
        // On a roll-over a new record name is made before the file is created, so the new file
        // does not reuse the old name.
        if (rollOver)
            saveTargets.NewRecordName();
        SaveFile made = saveTargets.CreateRecordFile();
        // An empty OpenedFile tells the recorder that no file could be made.
        if (!made.Ok())
            return Recorder::OpenedFile{};
        // The descriptor is released out of made and passed on with the file's name.
        return Recorder::OpenedFile{made.file.fd.Release(), made.file.name};
    });
    m_recorder.SetNotice([this](const std::u16string& text) {
        // Without a window, as in tests, the notice goes to an application box instead.
        if (m_window)
            m_window->ShowRecordingBox(text);
        else
            platform::ShowApplicationBox(text);
    });
}

LivePipeline::~LivePipeline() = default;

void LivePipeline::CreateGsmStates() {
    m_gsmDecoder = std::make_unique<audio::GsmState>();
    m_gsmEncoder = std::make_unique<audio::GsmState>();
}

void LivePipeline::DestroyGsmStates() {
    m_gsmDecoder.reset();
    m_gsmEncoder.reset();
}

bool LivePipeline::AllocateJpegMemory(bool fail) {
    // fail skips the allocation so the failure path can be exercised; a failed nothrow new
    // likewise leaves the buffer null.
    m_jpegMemory.reset(fail ? nullptr : new (std::nothrow) uint8_t[kJpegBufferBytes]);
    return m_jpegMemory != nullptr;
}

void LivePipeline::DeleteWorkerObjects() {
    // The presenter is left in place; only the sound output and the connection are deleted.
    m_audioOutput.reset();
    m_connection.reset();
}

void LivePipeline::HideConnectingText() {
    if (m_window)
        m_window->HideConnectingText();
}

void LivePipeline::ServeJpegSnapshot(const uint8_t* data, int32_t length) {
    // With no waiting request, the picture is not saved.
    if (std::optional<SnapshotRequest> request = saveTargets.TakeSnapshotRequest())
        snapshots.SaveJpegSnapshot(std::move(*request), data, length);
}

void LivePipeline::ServeBmpSnapshot(int32_t width, int32_t height, const PictureFill& fill) {
    std::optional<SnapshotRequest> request = saveTargets.TakeSnapshotRequest();
    if (!request)
        return;
    // The bitmap is written at the presenter's bit depth through the shown picture's fill.
    snapshots.SaveBmpSnapshot(std::move(*request), static_cast<int32_t>(m_presenter->bpp), width,
                              height, [&fill](uint8_t* pixels, int32_t pitch, int32_t rows) {
                                  return fill(pixels, pitch, rows);
                              });
}

void LivePipeline::ReportAudioQueued(std::chrono::steady_clock::time_point arrived) {
    PipelineProbe* p = probe.load();
    if (!p || !m_audioOutput)
        return;
    // The block itself is the last audio queued; what is ahead of it plays first.
    const std::size_t queued = m_audioOutput->QueuedSamples();
    // At most one frame queued gives zero; with 1000 samples more than one frame queued at 8000
    // samples per second, the probe gets 125000 microseconds.
    const std::size_t ahead =
        queued > audio::kGsmFrameSamples ? queued - audio::kGsmFrameSamples : 0;
    p->AudioQueued(arrived, std::chrono::microseconds(ahead * 1'000'000 /
                                                      m_audioOutput->Format().samplesPerSec));
}

int32_t LivePipeline::StartRecording() {
    RecordingSetup setup;
    setup.folder = FolderText(saveTargets.RecordFolder());
    setup.name = saveTargets.RecordName();
    setup.encodingMode = settings.encodingMode;
    // MPEG-4 and Motion JPEG take the last sizes their threads stored; H.264 takes the window's
    // client size; any other mode is treated as Motion JPEG.
    if (settings.encodingMode == control::kEncodingMpeg4) {
        setup.width = mpeg4Width;
        setup.height = mpeg4Height;
    } else if (settings.encodingMode == control::kEncodingH264) {
        setup.width = windowClientWidth;
        setup.height = windowClientHeight;
    } else {
        setup.width = mjpegWidth;
        setup.height = mjpegHeight;
    }
    return m_recorder.StartRecording(setup);
}

} // namespace tavrel::video
