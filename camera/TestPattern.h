#pragma once
// The camera's moving test picture: colour bars over a grey ramp, a square that
// bounces across them, and a line of text (a clock and the picture number) at the
// bottom left. Pictures are made in 4:2:0 Y'CbCr, which the JPEG encoder takes
// without a colour conversion per picture.
//
// The background is drawn once, at construction; Render copies it and draws the
// moving parts. Render is const, so one pattern serves every stream at once.
#include "camera/YuvPicture.h"

#include <cstdint>
#include <string_view>

namespace tavrel::camera {

class TestPattern {
  public:
    // Any size of at least 1 x 1; the square and the text are clipped to it.
    TestPattern(int width, int height);

    int Width() const { return m_background.width; }
    int Height() const { return m_background.height; }

    // Draws picture `number` into `picture` (resized to the pattern's size). The
    // square's place follows from the number alone. `text` may hold digits and
    // ": . # x"; other characters are drawn as blanks.
    void Render(int64_t number, std::string_view text, YuvPicture& picture) const;

  private:
    YuvPicture m_background;
};

// Lays a fine woven texture (like fabric or foliage at a distance) and sensor
// noise over a picture, different for each seed. A flat test picture codes to
// almost nothing and decodes faster than anything a camera sends; this one
// makes the encoders spend their bits as on a real scene. Deterministic.
void Roughen(YuvPicture& picture, uint32_t seed);

} // namespace tavrel::camera
