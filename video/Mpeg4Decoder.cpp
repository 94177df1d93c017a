#include "video/Mpeg4Decoder.h"

#include "platform/Trace.h"

#include <xvid.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace tavrel::video {
namespace {

// The interface version the decoder is driven with (xvidcore 1.1's); the
// structures are those of the installed header, which keeps their layout.
constexpr int kInterfaceVersion = 0x10183;

int XvidColourSpace(present::PixelFormat format) {
    switch (format) {
    case present::PixelFormat::Rgb565:
        return XVID_CSP_RGB565;
    case present::PixelFormat::Bgr24:
        return XVID_CSP_BGR;
    case present::PixelFormat::Bgrx32:
        return XVID_CSP_BGRA;
    case present::PixelFormat::None:
        break;
    }
    return XVID_CSP_NULL;
}

int PixelBytes(present::PixelFormat format) {
    switch (format) {
    case present::PixelFormat::Rgb565:
        return 2;
    case present::PixelFormat::Bgr24:
        return 3;
    case present::PixelFormat::Bgrx32:
        return 4;
    case present::PixelFormat::None:
        break;
    }
    return 0;
}

// The global initialisation sets xvidcore's process-wide function table. It
// runs once: every decoder asks for the same generic paths, and writing the
// table again while another window's thread decodes would race with it.
void InitialiseXvid() {
    static std::once_flag once;
    std::call_once(once, [] {
        xvid_gbl_init_t init;
        std::memset(&init, 0, sizeof init);
        init.version = kInterfaceVersion;
        init.cpu_flags = XVID_CPU_FORCE; // no feature bit: generic code only
        xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    });
}

} // namespace

Mpeg4Decoder::Mpeg4Decoder() = default;

Mpeg4Decoder::~Mpeg4Decoder() {
    Destroy();
}

void Mpeg4Decoder::Destroy() {
    if (m_handle)
        xvid_decore(m_handle, XVID_DEC_DESTROY, nullptr, nullptr);
    m_handle = nullptr;
}

int Mpeg4Decoder::SetUp(present::PixelFormat format) {
    Destroy();
    InitialiseXvid();
    m_format = format;
    m_bytesPerPixel = PixelBytes(format);
    m_width = m_height = m_pitch = 0;
    m_havePicture = false;
    m_lastType = kTypeNothing;

    xvid_dec_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = kInterfaceVersion;
    create.width = 0; // both taken from the stream
    create.height = 0;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) != 0 || !create.handle)
        return -1;
    m_handle = create.handle;
    return 0;
}

// Makes room for width x height pictures. xvidcore's converters work on
// pixel pairs, so an odd width or height is written rounded up to even: the
// buffer's pitch and rows cover that. Until a size fits, m_pitch stays 0 and
// nothing is output.
void Mpeg4Decoder::SizeBuffer(int width, int height) {
    m_width = width;
    m_height = height;
    m_pitch = 0;
    m_havePicture = false;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        m_bytesPerPixel == 0) {
        platform::TraceF("video", "MPEG-4: %dx%d pictures are not shown", width, height);
        return;
    }
    const int evenWidth = (width + 1) & ~1;
    const int evenHeight = (height + 1) & ~1;
    const size_t pitch = static_cast<size_t>(evenWidth) * static_cast<size_t>(m_bytesPerPixel);
    const size_t needed =
        std::max(pitch * static_cast<size_t>(evenHeight),
                 static_cast<size_t>(kLeastBufferPixels) * static_cast<size_t>(m_bytesPerPixel));
    if (needed > m_bufferBytes) {
        m_buffer.reset(new (std::nothrow) uint8_t[needed]());
        m_bufferBytes = m_buffer ? needed : 0;
        if (!m_buffer) {
            platform::TraceF("video", "MPEG-4: no memory for %dx%d pictures", width, height);
            return;
        }
    }
    m_pitch = static_cast<int>(pitch);
}

int Mpeg4Decoder::Decode(const uint8_t* data, int length) {
    m_lastType = kTypeNothing;
    if (!m_handle || !data || length <= 0)
        return 0;
    xvid_dec_frame_t frame;
    std::memset(&frame, 0, sizeof frame);
    frame.version = kInterfaceVersion;
    frame.general = 0;
    frame.bitstream = const_cast<uint8_t*>(data);
    frame.length = length;
    frame.brightness = 0;
    if (m_pitch > 0) {
        frame.output.csp = XvidColourSpace(m_format);
        frame.output.plane[0] = m_buffer.get();
        frame.output.stride[0] = m_pitch;
    } else {
        frame.output.csp = XVID_CSP_NULL;
    }
    xvid_dec_stats_t stats;
    std::memset(&stats, 0, sizeof stats);
    stats.version = kInterfaceVersion;

    const int used = xvid_decore(m_handle, XVID_DEC_DECODE, &frame, &stats);
    m_lastType = stats.type;
    if (stats.type == kTypeVol) {
        // A new size is made room for before the next call decodes a picture
        // of it; a VOL of the same size changes nothing.
        if (stats.data.vol.width != m_width || stats.data.vol.height != m_height || m_pitch == 0)
            SizeBuffer(stats.data.vol.width, stats.data.vol.height);
    } else if (stats.type > 0 && m_pitch > 0) {
        m_havePicture = true;
    }
    return used;
}

void Mpeg4Decoder::CopyTo(uint8_t* dst, int pitch, int maxWidth, int maxRows) const {
    if (!m_havePicture || !dst)
        return;
    const int width = std::min(maxWidth, m_width);
    const int rows = std::min(maxRows, m_height);
    if (width <= 0 || rows <= 0)
        return;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(m_bytesPerPixel);
    if (static_cast<size_t>(pitch) == rowBytes && m_pitch == pitch) {
        std::memcpy(dst, m_buffer.get(), rowBytes * static_cast<size_t>(rows));
        return;
    }
    for (int y = 0; y < rows; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                    m_buffer.get() + static_cast<size_t>(y) * static_cast<size_t>(m_pitch),
                    rowBytes);
}

} // namespace tavrel::video
