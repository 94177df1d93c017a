/*
 * Runs the Motion JPEG display thread. An outer loop connects to the camera's stream, waiting
 * between failed attempts. An inner loop reads one JPEG picture into the pipeline's JPEG memory,
 * passes it to CompressedPictureTaken and then to Show, which reads its size and decodes it into
 * the presenter's surface through PresentPicture. The one buffer is reused for every picture, so
 * each picture is fully handled before the next read overwrites it.
 */
#include "video/MjpegDisplayThread.h"

#include "platform/FaultSwitches.h"
#include "platform/MessageBoxes.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/JpegDecoder.h"
#include "video/LivePipeline.h"
#include "video/PresentPicture.h"

#include <pthread.h>

#include <chrono>

namespace tavrel::video {
namespace {

// Stores the picture's size on the pipeline before decoding, so mjpegWidth and mjpegHeight change
// even when the decode then fails. A picture whose size cannot be read is dropped with a trace.
void Show(LivePipeline& pipeline, JpegDecoder& decoder, const uint8_t* jpeg, int length,
          std::chrono::steady_clock::time_point lastByte) {
    int width = 0;
    int height = 0;
    if (!decoder.ReadSize(jpeg, length, width, height)) {
        platform::Trace("mjpeg", "Could not load image (hr failure.)\r\n");
        return;
    }
    pipeline.mjpegWidth = width;
    pipeline.mjpegHeight = height;
    const PixelFormat format =
        present::PixelFormatForDepth(static_cast<int32_t>(pipeline.Presenter().bpp));
    PresentPicture(pipeline, width, height, lastByte, pipeline.probe.load(),
                   [&](uint8_t* pixels, int32_t pitch, int32_t rows) {
                       if (decoder.Decode(jpeg, length, format, pixels, pitch, width, rows))
                           return true;
                       platform::Trace("mjpeg", "Render failed\r\n");
                       return false;
                   });
}

} // namespace

void MjpegDisplayThread(LivePipeline* pipeline) {
    pthread_setname_np(pthread_self(), "mjpeg-display");
    // The picture buffer is the JPEG memory the start-up allocated.
    uint8_t* jpeg = platform::FaultSwitchOn("alloc-jpeg-buffer") ? nullptr : pipeline->JpegMemory();
    if (!jpeg) {
        platform::ShowApplicationBox(u"Failed to allocate JPEG buffer");
        return;
    }

    net::CameraConnection& camera = pipeline->Camera();
    const std::u16string host = pipeline->settings.host;
    // Only the low 16 bits are kept, so a webPort of 65616 becomes 80.
    const auto port = static_cast<uint16_t>(pipeline->settings.webPort & 0xFFFF);
    JpegDecoder decoder;

    while (pipeline->running) {
        if (!camera.ConnectStream(host, port)) {
            platform::Trace("mjpeg", "no connection to the camera; retrying");
            // The stop wakes this wait at once.
            camera.WaitUnlessAborted(platform::CurrentTiming().reconnectMs);
            continue;
        }
        platform::Trace("mjpeg", "connected");
        pipeline->HideConnectingText();
        while (pipeline->running) {
            const int length = camera.ReadImagePart(jpeg, kJpegBufferBytes);
            // Stamped as soon as the read returns, and passed through Show to PresentPicture as
            // the time the picture's last byte arrived.
            const auto lastByte = std::chrono::steady_clock::now();
            // Zero or less ends this stream and closes its sockets. -2 stops the thread, and any
            // other value reconnects without the wait that a failed connect takes.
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
            pipeline->CompressedPictureTaken(jpeg, length);
            Show(*pipeline, decoder, jpeg, length, lastByte);
        }
    }
}

} // namespace tavrel::video
