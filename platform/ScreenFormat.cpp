/*
 * Reads the primary screen's depth and size through Qt, with an environment override for the
 * depth.
 */
#include "platform/ScreenFormat.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

namespace tavrel::platform {

ScreenFormat QueryScreenFormat() {
    ScreenFormat format;
    const QScreen* screen = QGuiApplication::primaryScreen();
    int depth = screen ? screen->depth() : 32;
    if (screen) {
        format.width = screen->geometry().width();
        format.height = screen->geometry().height();
    }
    // A set, non-empty override is taken as given, even 24, and skips the 24-to-32 mapping; text
    // that isn't a number gives 0.
    if (const char* forced = std::getenv("TAVREL_DISPLAY_DEPTH"); forced && *forced) {
        format.bitsPerPixel = std::atoi(forced);
        return format;
    }
    // Depth 24 and 32 screens both keep 4 bytes per pixel in memory.
    format.bitsPerPixel = depth == 24 ? 32 : depth;
    return format;
}

} // namespace tavrel::platform
