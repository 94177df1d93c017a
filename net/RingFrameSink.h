#pragma once
// The receive thread's sink in the video window: complete frames into the video
// ring and audio blocks into the audio ring, each under the window's ring lock,
// held only for the full-check and the copy. A full ring (or a slot still
// reserved by its consumer) drops the new entry and keeps the waiting ones.
// A video entry that lands wakes the decoder's idle wait.
//
// Header-only, so the Qt-free net library does not link the rings; whoever
// uses it links tavrel::video.
#include "net/RtpReassembler.h"
#include "video/EntrySignal.h"
#include "video/FrameRing.h"

#include <chrono>
#include <mutex>

namespace tavrel::net {

class RingFrameSink final : public RtpFrameSink {
  public:
    // The rings and the lock belong to the video window and outlive the sink.
    RingFrameSink(video::FrameRing& videoRing, video::FrameRing& audioRing, std::mutex& ringLock,
                  video::EntrySignal* videoSignal = nullptr)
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
    video::FrameRing& m_videoRing;
    video::FrameRing& m_audioRing;
    std::mutex& m_ringLock;
    video::EntrySignal* m_videoSignal;
};

} // namespace tavrel::net
