#pragma once
// Draws the presenter's newest frame into a paint device: the front buffer
// wrapped without a copy, drawn from srcRect into the frame's window
// rectangle, nearest pixel or smooth as the frame says. The video window's
// paint uses it, and so will the full-window and zoom windows; the benchmarks
// measure it. GUI thread.
#include "present/PresenterTypes.h"

#include <QImage>

#include <cstdint>

class QPainter;

namespace tavrel::present {

class VideoPresenter;

// The QImage format of a surface's pixel format; Format_Invalid for None.
QImage::Format QtImageFormat(PixelFormat format);

// Draws one acquired frame with `painter`; false when it can't be drawn.
bool DrawFrame(QPainter& painter, const PaintFrame& frame);

// Acquires the newest frame (or the one painted last) and draws it. The
// frame's sequence number, or 0 when there was nothing to draw.
uint64_t PaintPresentedFrame(QPainter& painter, VideoPresenter& presenter);

} // namespace tavrel::present
