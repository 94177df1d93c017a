#pragma once
// Encodes 4:2:0 pictures to baseline JPEG with TurboJPEG, straight from the
// Y'CbCr planes (no colour conversion) into a buffer that is allocated once per
// picture size.
//
// One encoder per stream: it is used by one thread at a time.
#include "camera/YuvPicture.h"

#include <memory>
#include <string>
#include <string_view>

namespace tavrel::camera {

class JpegEncoder {
  public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // The JPEG bytes of the picture at `quality` (1 to 100). They stay valid
    // until the next call. Empty on failure, with the reason in `error`.
    std::string_view Encode(const YuvPicture& picture, int quality, std::string& error);

  private:
    struct HandleDeleter {
        void operator()(void* handle) const;
    };
    struct BufferDeleter {
        void operator()(unsigned char* buffer) const;
    };
    std::unique_ptr<void, HandleDeleter> m_handle;
    std::unique_ptr<unsigned char, BufferDeleter> m_buffer;
    unsigned long m_capacity = 0;
};

} // namespace tavrel::camera
