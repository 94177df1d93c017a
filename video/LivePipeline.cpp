#include "video/LivePipeline.h"

#include "platform/MessageBoxes.h"

#include <new>

namespace tavrel::video {

LivePipeline::LivePipeline(const present::DisplayInfo& display)
    : fitWidth(display.width), fitHeight(display.height),
      m_connection(std::make_unique<net::CameraConnection>()),
      m_presenter(std::make_unique<present::VideoPresenter>(display)),
      m_audioOutput(std::make_unique<audio::AudioOutput>()) {
    m_recorder.SetNotice([this](const std::u16string& text) {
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
    m_jpegMemory.reset(fail ? nullptr : new (std::nothrow) uint8_t[kJpegBufferBytes]);
    return m_jpegMemory != nullptr;
}

void LivePipeline::DeleteWorkerObjects() {
    m_audioOutput.reset();
    m_connection.reset();
}

void LivePipeline::HideConnectingText() {
    if (m_window)
        m_window->HideConnectingText();
}

void LivePipeline::ReportAudioQueued(std::chrono::steady_clock::time_point arrived) {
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

int32_t LivePipeline::StartRecording(const std::string& folder, const std::string& name) {
    RecordingSetup setup;
    setup.folder = folder;
    setup.name = name;
    setup.encodingMode = settings.encodingMode;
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
