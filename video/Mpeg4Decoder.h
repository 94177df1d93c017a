#pragma once
// The MPEG-4 part 2 decoder wrapper: xvidcore on its generic code paths,
// decoding straight into the display's pixel format. The wrapper owns the
// buffer pictures are decoded into and sizes it from every VOL header the
// stream carries, before the next picture is decoded, so no picture is ever
// written past it. One per decoding thread.
#include "present/PresenterTypes.h"

#include <cstdint>
#include <memory>

namespace tavrel::video {

class Mpeg4Decoder {
  public:
    // xvidcore's statistics types that the thread reads.
    static constexpr int kTypeVol = -1;
    static constexpr int kTypeNothing = 0;
    // The decode buffer holds at least this many pixels (1024 x 768), more
    // when the stream's pictures are larger.
    static constexpr int32_t kLeastBufferPixels = 786432;
    // Pictures wider or taller than this are decoded but not output.
    static constexpr int32_t kMaxSide = 4096;
    // xvidcore's bit reader fetches whole words ahead of its position: every
    // input to Decode must be followed by this many readable bytes.
    static constexpr int32_t kInputPadding = 64;

    Mpeg4Decoder();
    ~Mpeg4Decoder();
    Mpeg4Decoder(const Mpeg4Decoder&) = delete;
    Mpeg4Decoder& operator=(const Mpeg4Decoder&) = delete;

    // Destroys any decoder, initialises xvidcore for its generic code paths
    // and creates a decoder that takes the picture size from the stream.
    // Pictures come out in `format`. 0, or -1 when the creation fails.
    int SetUp(present::PixelFormat format);
    bool Ready() const { return m_handle != nullptr; }

    // One decoder call on `length` bytes at `data` (kInputPadding more bytes
    // must be readable). Returns the bytes used, 0 or less when nothing more
    // can be decoded. LastType() then tells what the call met: a VOL header
    // (kTypeVol), nothing, or a picture (> 0).
    int Decode(const uint8_t* data, int length);
    int LastType() const { return m_lastType; }

    // The size of the last VOL header, 0 x 0 before the first one.
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // True once a picture of the current size has been decoded.
    bool HasPicture() const { return m_havePicture; }

    // Copies the current picture into `dst`, row by row at `pitch`: at most
    // maxWidth x maxRows pixels.
    void CopyTo(uint8_t* dst, int pitch, int maxWidth, int maxRows) const;

  private:
    void Destroy();
    void SizeBuffer(int width, int height);

    void* m_handle = nullptr;
    present::PixelFormat m_format = present::PixelFormat::None;
    int m_bytesPerPixel = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_bufferBytes = 0;
    int m_pitch = 0; // of the decode buffer; 0 while nothing may be output
    int m_width = 0;
    int m_height = 0;
    int m_lastType = kTypeNothing;
    bool m_havePicture = false;
};

} // namespace tavrel::video
