#include "video/MjpegAudioThread.h"

#include "audio/AudioFormats.h"
#include "platform/ThreadPriority.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/MainWindow.h"

#include <pthread.h>

#include <array>
#include <chrono>
#include <span>
#include <thread>

namespace tavrel::video {

void MjpegAudioThread(MainWindow* window) {
    pthread_setname_np(pthread_self(), "mjpeg-audio");
    platform::RaiseThreadPriority("mjpeg-audio");
    net::CameraConnection& camera = window->CameraLink();
    audio::AudioOutput& output = window->AudioOut();
    audio::GsmState& decoder = window->GsmDecoder();
    const auto idle = std::chrono::milliseconds(platform::CurrentTiming().idleMs);
    std::array<int16_t, audio::kGsmFrameSamples> samples{};

    while (window->running) {
        {
            std::lock_guard lock(window->ringLock);
            const int32_t index = window->audioRing.Take();
            if (index != FrameRing::kNoEntry) {
                // Recording placeholder: once recording exists, the frame joins
                // the recording's GSM pair buffer here, and every second frame
                // completes a 65-byte block for the AVI audio stream.
                if (window->audioRing.Length(index) ==
                        static_cast<int32_t>(audio::kGsmFrameBytes) &&
                    output.Opened() && !output.Muted() && (camera.playing || camera.streamOpen)) {
                    const std::span<const uint8_t, audio::kGsmFrameBytes> frame(
                        window->audioRing.SlotData(index), audio::kGsmFrameBytes);
                    if (!decoder.Decode(frame, samples))
                        platform::Trace("audio", "a frame without the GSM signature: not played");
                    else if (!output.Play_Audio(reinterpret_cast<const uint8_t*>(samples.data()),
                                                static_cast<int>(audio::kPcmBlockBytes)))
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
