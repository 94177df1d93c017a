#include "present/FrameSurface.h"

namespace tavrel::present {

std::shared_ptr<FrameSurface> FrameSurface::Create(int32_t width, int32_t height,
                                                   PixelFormat format, int32_t bytesPerPixel,
                                                   Buffering buffering) {
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide || bytesPerPixel < 1 ||
        bytesPerPixel > 4)
        return nullptr;
    // Rows start on 4-byte boundaries, as QImage and DIBs expect.
    const int32_t pitch = (width * bytesPerPixel + 3) & ~3;
    const int buffers = buffering == Buffering::Triple ? 3 : 1;
    const std::size_t bufferBytes =
        static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height);

    std::shared_ptr<FrameSurface> surface(new FrameSurface);
    // Zeroed pages: a surface shows black until written, and the pages of a
    // surface that is never used cost nothing.
    surface->m_memory.reset(static_cast<uint8_t*>(std::calloc(buffers, bufferBytes)));
    if (!surface->m_memory)
        return nullptr;
    surface->m_width = width;
    surface->m_height = height;
    surface->m_pitch = pitch;
    surface->m_bytesPerPixel = bytesPerPixel;
    surface->m_format = format;
    for (int i = 0; i < 3; ++i)
        surface->m_buffers[i] = surface->m_memory.get() + (i < buffers ? i : 0) * bufferBytes;
    return surface;
}

} // namespace tavrel::present
