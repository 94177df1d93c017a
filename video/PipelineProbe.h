#pragma once
// A developer's probe of the picture and sound paths (bench/ measures latency
// with it). Set on the pipeline before it starts; each call comes from the
// thread named beside it.
#include <chrono>
#include <cstdint>

namespace tavrel::video {

class PipelineProbe {
  public:
    virtual ~PipelineProbe() = default;
    // Decoding thread: the frame `sequence` was handed over; its picture's
    // last byte had arrived at `lastByte`.
    virtual void PicturePresented(uint64_t sequence,
                                  std::chrono::steady_clock::time_point lastByte) = 0;
    // RTSP decoding threads, before PicturePresented: the decoder's calls for
    // the picture took `cpu` of the thread's processor time and `wall` of
    // real time; `key` for a key picture.
    virtual void PictureDecoded(std::chrono::nanoseconds cpu, std::chrono::nanoseconds wall,
                                bool key) {
        (void)cpu, (void)wall, (void)key;
    }
    // GUI thread: the frame `sequence` was painted (repaints report it again).
    virtual void FramePainted(uint64_t sequence) = 0;
    // Audio playback threads: a block whose last byte had arrived at `arrived`
    // was queued on the sound output behind `ahead` of audio that plays first.
    virtual void AudioQueued(std::chrono::steady_clock::time_point arrived,
                             std::chrono::microseconds ahead) {
        (void)arrived, (void)ahead;
    }
};

} // namespace tavrel::video
