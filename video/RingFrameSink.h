#pragma once
// The receive thread's sink in the pipeline: complete frames into the video
// ring and audio blocks into the audio ring, each under the pipeline's ring lock,
// held only for the full-check and the copy. A full ring (or a slot still
// reserved by its consumer) drops the new entry and keeps the waiting ones.
// A video entry that lands wakes the decoder's idle wait.
#include "net/RtpReassembler.h"
#include "video/EntrySignal.h"
#include "video/FrameRing.h"

#include <chrono>
#include <mutex>

namespace tavrel::video {

class RingFrameSink final : public net::RtpFrameSink {
  public:
    // The rings and the lock belong to the pipeline and outlive the sink.
    RingFrameSink(FrameRing& videoRing, FrameRing& audioRing, std::mutex& ringLock,
                  EntrySignal* videoSignal = nullptr)
        : m_videoRing(videoRing), m_audioRing(audioRing), m_ringLock(ringLock),
          m_videoSignal(videoSignal) {}

    void VideoFrame(const uint8_t* bytes, int32_t length) override {
        bool put = false;
        {
            std::lock_guard lock(m_ringLock);
            put = m_videoRing.Put(bytes, length, std::chrono::steady_clock::now());
        }
        if (put && m_videoSignal)
            m_videoSignal->Notify();
    }
    void AudioBlock(const uint8_t* bytes, int32_t length) override {
        std::lock_guard lock(m_ringLock);
        m_audioRing.Put(bytes, length, std::chrono::steady_clock::now());
    }

  private:
    FrameRing& m_videoRing;
    FrameRing& m_audioRing;
    std::mutex& m_ringLock;
    EntrySignal* m_videoSignal;
};

} // namespace tavrel::video
