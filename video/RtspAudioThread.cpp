/*
 * Plays the audio ring by giving RunAudioPlayback a callback that queues one A-law block on the
 * sound output. The callback returns true only when the output accepted the block.
 */
#include "video/RtspAudioThread.h"

#include "audio/AudioFormats.h"
#include "platform/Trace.h"
#include "video/AudioPlayback.h"

#include <pthread.h>

namespace tavrel::video {

void RtspAudioThread(LivePipeline* pipeline) {
    pthread_setname_np(pthread_self(), "rtsp-audio");
    net::CameraConnection& camera = pipeline->Camera();
    audio::AudioOutput& output = pipeline->AudioOut();
    RunAudioPlayback(*pipeline, [&](const uint8_t* block, int32_t) {
        // A muted output or a session that is not playing skips the block without touching the
        // device.
        if (output.Muted() || !camera.playing)
            return false;
        // An unopened device fails each block; that is traced only.
        if (output.Play_Audio(block, static_cast<int>(audio::kAlawBlockBytes)))
            return true;
        platform::Trace("audio", "Play Audio Error.\r\n");
        return false;
    });
}

} // namespace tavrel::video
