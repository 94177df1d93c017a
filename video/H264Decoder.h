#pragma once
// The H.264 decoder wrapper: libavcodec's decoder on its send/receive
// interface, one Annex B unit per call, single-threaded so each picture comes
// out of the call that completes it. Pictures are converted by our own
// converter straight into the caller's destination, reading the decoder's
// planes at their own strides. One per decoding thread.
#include "present/PresenterTypes.h"

#include <cstdint>
#include <memory>

namespace tavrel::video {

class H264Decoder {
  public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // Finds the decoder and opens it on a default context; `width` and
    // `height` are the size until the stream gives its own. 0, or -1 when
    // any step fails (the decoder must then not be used).
    int SetUp(int width, int height);
    bool Ready() const;

    // Decodes one unit; true when a picture came out. A unit the decoder
    // refuses is dropped (an SPS or PPS alone is answered with "invalid data"
    // but kept by the decoder: that is not a failure).
    bool Decode(const uint8_t* unit, int length);

    // The current picture size: the stream's once it has given one.
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // A reference to the last picture's planes (av_frame_ref: the decoder
    // writes later pictures elsewhere while it lives); false without a
    // 4:2:0 picture or when memory is short.
    bool ReferencePicture(present::PlanarPicture& picture) const;
    // Converts the last picture into `dst`: at most maxWidth x maxRows pixels.
    void ConvertTo(present::PixelFormat format, uint8_t* dst, int pitch, int maxWidth,
                   int maxRows) const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
    int m_width = 0;
    int m_height = 0;
};

} // namespace tavrel::video
