/*
 * Runs the Motion JPEG audio thread. RunAudioPlayback hands each block to a callback, which checks
 * it, decodes it with the pipeline's GSM decoder into a shared sample array and queues the PCM on
 * the audio output. The callback returns true only when the block was played.
 */
#include "video/MjpegAudioThread.h"

#include "audio/AudioFormats.h"
#include "platform/ThreadPriority.h"
#include "platform/Trace.h"
#include "video/AudioPlayback.h"

#include <pthread.h>

#include <array>
#include <span>

namespace tavrel::video {

void MjpegAudioThread(LivePipeline* pipeline) {
    pthread_setname_np(pthread_self(), "mjpeg-audio");
    platform::RaiseThreadPriority("mjpeg-audio");
    net::CameraConnection& camera = pipeline->Camera();
    audio::AudioOutput& output = pipeline->AudioOut();
    audio::GsmState& decoder = pipeline->GsmDecoder();
    // Reused for every block. The callback captures it by reference, which is valid because it is
    // a local that outlives the RunAudioPlayback call.
    std::array<int16_t, audio::kGsmFrameSamples> samples{};
    RunAudioPlayback(*pipeline, [&](const uint8_t* block, int32_t length) {
        // A block of any other length is dropped without decoding, as is any block while the
        // output is closed or muted, or while the camera is neither playing nor has a stream open.
        if (length != static_cast<int32_t>(audio::kGsmFrameBytes) || !output.Opened() ||
            output.Muted() || !(camera.playing || camera.streamOpen))
            return false;
        const std::span<const uint8_t, audio::kGsmFrameBytes> frame(block, audio::kGsmFrameBytes);
        if (!decoder.Decode(frame, samples)) {
            platform::Trace("audio", "a frame without the GSM signature: not played");
            return false;
        }
        if (output.Play_Audio(reinterpret_cast<const uint8_t*>(samples.data()),
                              static_cast<int>(audio::kPcmBlockBytes)))
            return true;
        platform::Trace("audio", "Play Audio Error.\r\n");
        return false;
    });
}

} // namespace tavrel::video
