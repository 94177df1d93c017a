/*
 * Wraps TurboJPEG compression. The constructor makes one compressor handle. Each Encode checks
 * that handle, sizes a reusable output buffer for the picture, and compresses the three planes
 * into it without letting the library reallocate.
 */
#include "camera/JpegEncoder.h"

#include <turbojpeg.h>

namespace tavrel::camera {

void JpegEncoder::HandleDeleter::operator()(void* handle) const {
    tjDestroy(handle);
}

void JpegEncoder::BufferDeleter::operator()(unsigned char* buffer) const {
    tjFree(buffer);
}

JpegEncoder::JpegEncoder() : m_handle(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() = default;

std::string_view JpegEncoder::Encode(const YuvPicture& picture, int quality, std::string& error) {
    // A failed tjInitCompress in the constructor leaves the handle null, so every call on this
    // encoder fails here.
    if (!m_handle) {
        error = "tjInitCompress failed";
        return {};
    }
    // The worst case for this size, so that TurboJPEG never reallocates.
    const unsigned long needed = tjBufSize(picture.width, picture.height, TJSAMP_420);
    if (needed == static_cast<unsigned long>(-1)) {
        error = "no JPEG buffer size for " + std::to_string(picture.width) + "x" +
                std::to_string(picture.height);
        return {};
    }
    // The buffer only grows, so a 640x480 picture after a 1280x720 one reuses it. Zero capacity
    // after a failed allocation makes the next call try again.
    if (needed > m_capacity) {
        m_buffer.reset(tjAlloc(static_cast<int>(needed)));
        m_capacity = m_buffer ? needed : 0;
        if (!m_buffer) {
            error = "tjAlloc failed";
            return {};
        }
    }
    const unsigned char* planes[3] = {picture.planes[0].data(), picture.planes[1].data(),
                                      picture.planes[2].data()};
    unsigned char* out = m_buffer.get();
    unsigned long size = m_capacity;
    // Fast integer DCT: the camera shares the machine with the viewer, and the
    // difference does not show at this quality.
    if (tjCompressFromYUVPlanes(m_handle.get(), planes, picture.width, picture.strides,
                                picture.height, TJSAMP_420, &out, &size, quality,
                                TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
        error = tjGetErrorStr2(m_handle.get());
        return {};
    }
    // This view points into the reused buffer, so the next Encode overwrites these bytes.
    return {reinterpret_cast<const char*>(out), size};
}

} // namespace tavrel::camera
