#pragma once
// The H.264 path's colour converter: a decoded YUV 4:2:0 planar picture to the
// display's RGB format, with BT.601 studio-range coefficients in 16-bit
// integer arithmetic (the same bytes on every CPU).
//
// Per pixel, with Y, U, V the samples (U, V shared by a 2 x 2 block), every
// product a signed 16 x 16-bit multiply keeping the high 16 bits (an
// arithmetic shift: rounds towards minus infinity) and every addition
// saturating at the signed 16-bit limits:
//
//   y = (max(Y - 16, 0) * 8 * 9576) >> 16
//   u = (U - 128) * 8,  v = (V - 128) * 8
//   R = clamp(y + ((v * 13123) >> 16))
//   G = clamp(y + (((u * -3218) >> 16) + ((v * -6686) >> 16)))
//   B = clamp(y + ((u * 16591) >> 16))                       clamp: 0..255
//
// (1.164, 1.596, -0.391, -0.813 and 2.018 scaled by 8192.) Mid-grey, Y = U =
// V = 128, gives R = G = B = 130. Pixel layouts: Bgrx32 is B, G, R, 0; Bgr24
// is B, G, R; Rgb565 is one little-endian word ((R & 0xF8) << 8) |
// ((G & 0xF8) << 3) | (B >> 3), so its bit 5 is always 0 (green keeps 5 bits).
//
// Rows are written top row first. The chroma row advances after every second
// luma row. The vector paths work on groups of 8 pixels (16 or 32 at a time);
// the pixels after the last full group of a row are converted too, with the
// same arithmetic. (The converter we replaced left them as whatever the
// destination held before: the right edge of a picture 100 wide showed 4
// columns of stale pixels.)
//
// Any thread may call it; it keeps no state beyond the CPU check of BestIsa.
#include "present/PresenterTypes.h"

#include <cstdint>

namespace tavrel::video {

using present::PixelFormat;

// One decoded picture's planes, read where the decoder left them. The Y plane
// holds height rows of width samples; U and V hold (height + 1) / 2 rows of
// (width + 1) / 2 samples. Strides are bytes from one row's start to the
// next, at least the row's samples.
struct YuvPlanes {
    const uint8_t* y = nullptr;
    int yStride = 0;
    const uint8_t* u = nullptr;
    int uStride = 0;
    const uint8_t* v = nullptr;
    int vStride = 0;
};

// Instruction sets with a converter of their own. All give the same bytes.
enum class ConverterIsa { Scalar, Sse2, Ssse3, Avx2 };

// Whether this CPU runs `isa` (Scalar always).
bool IsaSupported(ConverterIsa isa);

// The fastest converter this CPU runs: Avx2, then Ssse3, Sse2, Scalar.
ConverterIsa BestIsa();

// Converts the width x height picture into `dst`, whose rows are dstPitch bytes
// apart (at least width x bytes per pixel: 2 for Rgb565, 3 for Bgr24, 4 for
// Bgrx32). Only the width x bytes per pixel bytes of each row are written.
// Nothing is written for PixelFormat::None or a size of 0. An `isa` this CPU
// does not run is replaced by BestIsa(). `dst` must not overlap the planes.
void ConvertYuv420(const YuvPlanes& planes, int width, int height, PixelFormat format, uint8_t* dst,
                   int dstPitch, ConverterIsa isa = BestIsa());

// "scalar", "sse2", "ssse3" or "avx2", for test and bench names.
const char* IsaName(ConverterIsa isa);

} // namespace tavrel::video
