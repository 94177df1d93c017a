#pragma once
// The loop both audio playback threads run: every idle pass (10 ms) it takes
// the oldest block of the audio ring and, holding the ring lock so the
// receiver can't refill the slot meanwhile, hands it to the pipeline's
// audio-block step, plays it with `play(block, length)` and releases it. A
// `play` that queued the block returns true, and the probe hears of it. Ends
// when the pipeline's running flag clears.
#include "platform/Timing.h"
#include "video/LivePipeline.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavrel::video {

template <typename Play> void RunAudioPlayback(LivePipeline& pipeline, Play&& play) {
    const auto idle = std::chrono::milliseconds(platform::CurrentTiming().idleMs);
    while (pipeline.running) {
        {
            std::lock_guard lock(pipeline.ringLock);
            const int32_t index = pipeline.audioRing.Take();
            if (index != FrameRing::kNoEntry) {
                const uint8_t* block = pipeline.audioRing.SlotData(index);
                const int32_t length = pipeline.audioRing.Length(index);
                pipeline.AudioBlockTaken(block, length);
                if (play(block, length))
                    pipeline.ReportAudioQueued(pipeline.audioRing.Arrived(index));
                pipeline.audioRing.Release(index);
            }
        }
        std::this_thread::sleep_for(idle);
    }
}

} // namespace tavrel::video
