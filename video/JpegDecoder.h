#pragma once
// Decodes one JPEG picture straight into a caller's pixel buffer in the
// display's format, row by row, so that a picture taller or wider than the
// destination is cut to it rather than written past it. A decode error is a
// result, never a crash or an exit. One object per thread.
#include "present/PresenterTypes.h"

#include <cstdint>
#include <memory>

namespace tavrel::video {

using present::PixelFormat;

// 2 for RGB 5-6-5, 3 for B,G,R, 4 for B,G,R,x; 0 for None.
int BytesPerPixel(PixelFormat format);

class JpegDecoder {
  public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The picture's size from its header; false when it is not a JPEG.
    bool ReadSize(const uint8_t* data, int length, int& width, int& height);

    // Decodes into `pixels` (rows `pitch` bytes apart), writing at most
    // maxWidth pixels of each of at most maxRows rows. False on a decode
    // error (or PixelFormat::None); rows already written then stay as they are.
    bool Decode(const uint8_t* data, int length, PixelFormat format, uint8_t* pixels, int pitch,
                int maxWidth, int maxRows);

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tavrel::video
