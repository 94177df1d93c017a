#pragma once
// The Qt pointer shape of a rectangle tracker's cursor, for the windows that
// drag with a RectTracker (the zoom window, the region editor).
#include "platform/RectTracker.h"

#include <QtCore/qnamespace.h>

namespace tavrel::platform {

inline Qt::CursorShape QtCursorShape(TrackerCursor cursor) {
    switch (cursor) {
    case TrackerCursor::SizeFDiag:
        return Qt::SizeFDiagCursor;
    case TrackerCursor::SizeBDiag:
        return Qt::SizeBDiagCursor;
    case TrackerCursor::SizeVer:
        return Qt::SizeVerCursor;
    case TrackerCursor::SizeHor:
        return Qt::SizeHorCursor;
    case TrackerCursor::SizeAll:
        return Qt::SizeAllCursor;
    case TrackerCursor::Default:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace tavrel::platform
