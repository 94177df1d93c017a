/*
 * Maps surface pixel formats to QImage formats, and draws an acquired frame by wrapping its buffer
 * in a QImage and scaling srcRect into windowRect.
 */
#include "present/FramePainter.h"

#include "present/VideoPresenter.h"

#include <QPainter>

namespace tavrel::present {

QImage::Format QtImageFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat::Rgb565:
        return QImage::Format_RGB16;
    case PixelFormat::Bgr24:
        return QImage::Format_BGR888;
    case PixelFormat::Bgrx32:
        return QImage::Format_RGB32;
    case PixelFormat::None:
        break;
    }
    return QImage::Format_Invalid;
}

bool DrawFrame(QPainter& painter, const PaintFrame& frame) {
    const QImage::Format format = QtImageFormat(frame.format);
    if (format == QImage::Format_Invalid || !frame.pixels)
        return false;
    // This QImage constructor refers to the pixels without copying them, and the pitch gives the
    // row stride.
    const QImage image(frame.pixels, frame.width, frame.height, frame.pitch, format);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, frame.smooth);
    const IntRect& src = frame.srcRect;
    const IntRect& dst = frame.windowRect;
    painter.drawImage(QRect(dst.left, dst.top, dst.Width(), dst.Height()), image,
                      QRect(src.left, src.top, src.Width(), src.Height()));
    return true;
}

uint64_t PaintPresentedFrame(QPainter& painter, VideoPresenter& presenter) {
    PaintFrame frame;
    // Both an empty acquire and an unknown pixel format yield 0.
    if (!presenter.AcquireFrameForPaint(frame) || !DrawFrame(painter, frame))
        return 0;
    return frame.sequence;
}

} // namespace tavrel::present
