#pragma once
// The primary screen's pixel format as the presenter needs it: bits per pixel
// of the pixels in memory (an X screen of depth 24 stores 32-bit pixels, so it
// is a 32-bit display; depth 16 is RGB 5-6-5) and the screen's size.
// Tests may force the depth with TAVREL_DISPLAY_DEPTH=16|24|32|<other>, where
// 24 means packed B,G,R and any other value an unsupported display.
// GUI thread only.

namespace tavrel::platform {

struct ScreenFormat {
    int bitsPerPixel = 32;
    int width = 0;
    int height = 0;
    bool rgb565 = true; // a 16-bit display's layout is 5-6-5
};

ScreenFormat QueryScreenFormat();

} // namespace tavrel::platform
