/*
 * Rotates a triple-buffered surface's buffer roles under one mutex: Publish files the written back
 * buffer as ready, and Acquire moves ready to front and keeps that surface in m_painting for
 * painting.
 */
#include "present/FrameHandOver.h"

#include <utility>

namespace tavrel::present {

void FrameHandOver::Publish(const std::shared_ptr<FrameSurface>& surface, const FrameInfo& info) {
    std::lock_guard lock(m_mutex);
    FrameSurface& s = *surface;
    s.m_info[s.m_back] = info;
    // From back 0, ready 1, front 2, this leaves back 1 and ready 0; the next Acquire then makes
    // front 0 and ready 2.
    std::swap(s.m_back, s.m_ready);
    s.m_fresh = true;
    m_latest = surface;
}

bool FrameHandOver::Acquire(PaintFrame& frame) {
    {
        std::lock_guard lock(m_mutex);
        if (m_latest && m_latest->m_fresh) {
            std::swap(m_latest->m_ready, m_latest->m_front);
            m_latest->m_fresh = false;
            m_painting = m_latest;
        }
    }
    if (!m_painting)
        return false;
    // m_front changes only on this thread, so it is read here without the lock.
    const FrameSurface& s = *m_painting;
    const FrameInfo& info = s.m_info[s.m_front];
    frame.pixels = s.m_buffers[s.m_front];
    frame.width = info.width;
    frame.height = info.height;
    frame.pitch = s.m_pitch;
    frame.bytesPerPixel = s.m_bytesPerPixel;
    frame.format = s.m_format;
    frame.srcRect = info.srcRect;
    frame.dstRect = info.dstRect;
    frame.windowRect = info.windowRect;
    frame.smooth = info.smooth;
    frame.sequence = info.sequence;
    // The hold keeps the surface alive while the GUI thread draws from it.
    frame.hold = m_painting;
    return true;
}

void FrameHandOver::Reset() {
    std::lock_guard lock(m_mutex);
    m_latest.reset();
    m_painting.reset();
}

} // namespace tavrel::present
