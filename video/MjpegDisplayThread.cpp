#include "video/MjpegDisplayThread.h"

#include "platform/FaultSwitches.h"
#include "platform/MessageBoxes.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/JpegDecoder.h"
#include "video/MainWindow.h"

#include <pthread.h>

#include <chrono>
#include <memory>
#include <new>

namespace tavrel::video {
namespace {

constexpr int kThumbnailWidth = 160;
constexpr int kThumbnailHeight = 120;

void Show(MainWindow& window, JpegDecoder& decoder, const uint8_t* jpeg, int length) {
    present::VideoPresenter& presenter = window.PresenterRef();
    int width = 0;
    int height = 0;
    if (!decoder.ReadSize(jpeg, length, width, height)) {
        platform::Trace("mjpeg", "Could not load image (hr failure.)\r\n");
        return;
    }
    window.mjpegWidth = width;
    window.mjpegHeight = height;
    presenter.fitArea.Store(present::FitArea{window.fitWidth, window.fitHeight});
    presenter.fitEnabled = window.fullScreenFitFlag.load();
    presenter.fullScreenHidden = window.fullScreenHidden.load();

    const PixelFormat format = present::PixelFormatForDepth(static_cast<int32_t>(presenter.bpp));
    int32_t pitch = 0;
    switch (presenter.paintingMode.load()) {
    case present::kPaintingPainter: {
        uint8_t* pixels = presenter.LockPictureSurface(width, height, &pitch);
        if (!pixels)
            return;
        if (!decoder.Decode(jpeg, length, format, pixels, pitch, width, height)) {
            platform::Trace("mjpeg", "Render failed\r\n");
            return;
        }
        presenter.PresentPictureSurface(width, height);
        // The zoom preview is drawn here once the zoom window exists.
        break;
    }
    case present::kPaintingGpu:
        // The GPU back end has no set-up yet, so start-up never leaves this mode.
        break;
    default: {
        // Blit mode: only the five surface widths are shown.
        int32_t rows = 0;
        uint8_t* pixels = presenter.LockCameraSurface(width, &pitch, &rows);
        if (!pixels)
            return;
        if (!decoder.Decode(jpeg, length, format, pixels, pitch, width, rows)) {
            platform::Trace("mjpeg", "Render failed\r\n");
            return;
        }
        presenter.PresentCameraSurface(width, height);
        // The zoom preview is updated here once the zoom window exists.
        break;
    }
    }
}

} // namespace

void MjpegDisplayThread(MainWindow* window) {
    pthread_setname_np(pthread_self(), "mjpeg-display");
    std::unique_ptr<uint8_t[]> jpeg(platform::FaultSwitchOn("alloc-jpeg-buffer")
                                        ? nullptr
                                        : new (std::nothrow) uint8_t[kJpegBufferBytes]);
    if (!jpeg) {
        platform::ShowApplicationBox(u"Failed to allocate JPEG buffer");
        return;
    }
    // The 160 x 120 picture of the zoom preview in painter mode.
    std::unique_ptr<uint8_t[]> thumbnail(new (std::nothrow)
                                             uint8_t[kThumbnailWidth * kThumbnailHeight * 4]);
    if (!thumbnail)
        return;

    net::CameraConnection& camera = window->CameraLink();
    const std::u16string host = window->Settings().host;
    const auto port = static_cast<uint16_t>(window->Settings().webPort & 0xFFFF);
    JpegDecoder decoder;

    while (window->running) {
        if (!camera.ConnectStream(host, port)) {
            platform::Trace("mjpeg", "no connection to the camera; retrying");
            // The stop wakes this wait at once.
            camera.WaitUnlessAborted(platform::CurrentTiming().reconnectMs);
            continue;
        }
        platform::Trace("mjpeg", "connected");
        window->PostHideConnectingText();
        while (window->running) {
            const int length = camera.ReadImagePart(jpeg.get(), kJpegBufferBytes);
            const auto lastByte = std::chrono::steady_clock::now();
            if (length < 1) {
                camera.CloseStreamSockets();
                if (length == -2)
                    return; // the login was refused: the video stays stopped
                break;      // reconnect at once
            }
            if (length > kJpegBufferBytes) {
                // Its bytes were read and dropped: no snapshot, recording or show.
                platform::Trace("mjpeg", "Receing data for MJPEG is wrong.\r\n");
                continue;
            }
            // A requested snapshot is saved here, then the picture is recorded,
            // once snapshots and recording exist.
            const uint64_t before = window->PresenterRef().PresentedSequence();
            Show(*window, decoder, jpeg.get(), length);
            const uint64_t after = window->PresenterRef().PresentedSequence();
            if (PipelineProbe* probe = window->probe.load(); probe && after != before)
                probe->PicturePresented(after, lastByte);
        }
    }
}

} // namespace tavrel::video
