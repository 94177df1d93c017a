#include "video/RtspAudioThread.h"

#include "audio/AudioFormats.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/MainWindow.h"

#include <pthread.h>

#include <chrono>
#include <thread>

namespace tavrel::video {

void RtspAudioThread(MainWindow* window) {
    pthread_setname_np(pthread_self(), "rtsp-audio");
    net::CameraConnection& camera = window->CameraLink();
    audio::AudioOutput& output = window->AudioOut();
    const auto idle = std::chrono::milliseconds(platform::CurrentTiming().idleMs);

    while (window->running) {
        {
            // Held while the block is recorded and queued, so the receiver
            // can't refill its slot meanwhile.
            std::lock_guard lock(window->ringLock);
            const int32_t index = window->audioRing.Take();
            if (index != FrameRing::kNoEntry) {
                const uint8_t* block = window->audioRing.SlotData(index);
                // Recording placeholder: once recording exists, the 160 samples
                // go to the AVI audio stream here while a recording runs and
                // has seen its first key frame.
                if (!output.Muted() && camera.playing) {
                    // An unopened device fails each block; that is traced only.
                    if (!output.Play_Audio(block, static_cast<int>(audio::kAlawBlockBytes)))
                        platform::Trace("audio", "Play Audio Error.\r\n");
                    else
                        window->ReportAudioQueued(window->audioRing.Arrived(index));
                }
                window->audioRing.Release(index);
            }
        }
        std::this_thread::sleep_for(idle);
    }
}

} // namespace tavrel::video
