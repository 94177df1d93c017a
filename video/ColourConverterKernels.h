#pragma once
// Pieces shared by the colour converter's translation units: the per-pixel
// arithmetic (the reference, and the tail of every row in the vector paths)
// and the 128-bit kernels that the SSE2, SSSE3 and AVX2 units all use.
//
// Everything here has internal linkage on purpose. Each unit is compiled with
// its own ISA flags; an inline function with external linkage would be merged
// by the linker into one copy, perhaps the AVX2 unit's, which baseline code
// would then call. For the same reason the vector units use no std templates.
#include "video/ColourConverter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tavrel::video::detail {

// Entry points of the vector units; same contract as ConvertYuv420, with a
// checked size, bytesPerPixel 2, 3 or 4 and a CPU that runs them.
void ConvertSse2(const YuvPlanes& planes, int width, int height, int bytesPerPixel, uint8_t* dst,
                 ptrdiff_t pitch);
void ConvertSsse3(const YuvPlanes& planes, int width, int height, int bytesPerPixel, uint8_t* dst,
                  ptrdiff_t pitch);
void ConvertAvx2(const YuvPlanes& planes, int width, int height, int bytesPerPixel, uint8_t* dst,
                 ptrdiff_t pitch);

namespace {

// BT.601 studio range, scaled by 8192 (the samples are scaled by 8 before the
// high-half multiply, 8 x 8192 = 65536).
constexpr int kYGain = 9576;   // 1.164
constexpr int kRFromV = 13123; // 1.596
constexpr int kGFromU = -3218; // -0.391
constexpr int kGFromV = -6686; // -0.813
constexpr int kBFromU = 16591; // 2.018

// The high 16 bits of a signed 16 x 16-bit product (pmulhw): the operands are
// 16-bit values, so the product fits an int, and >> on a negative int is an
// arithmetic shift in C++20.
inline int MulHigh(int a, int b) {
    return (a * b) >> 16;
}

inline int AddSaturate(int a, int b) {
    const int sum = a + b;
    return sum > 32767 ? 32767 : (sum < -32768 ? -32768 : sum);
}

inline int ClampByte(int value) {
    return value > 255 ? 255 : (value < 0 ? 0 : value);
}

template <int Bpp> inline void StorePixel(uint8_t* p, int r, int g, int b) {
    if constexpr (Bpp == 2) {
        const unsigned word = ((r & 0xF8u) << 8) | ((g & 0xF8u) << 3) | (unsigned(b) >> 3);
        p[0] = static_cast<uint8_t>(word);
        p[1] = static_cast<uint8_t>(word >> 8);
    } else {
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        if constexpr (Bpp == 4)
            p[3] = 0;
    }
}

// Pixels [from, to) of one row; u and v are the row's chroma samples.
template <int Bpp>
inline void ConvertRowScalar(const uint8_t* y, const uint8_t* u, const uint8_t* v, int from, int to,
                             uint8_t* out) {
    for (int x = from; x < to; ++x) {
        const int luma = y[x] > 16 ? y[x] - 16 : 0;
        const int yy = MulHigh(luma * 8, kYGain);
        const int uu = (u[x / 2] - 128) * 8;
        const int vv = (v[x / 2] - 128) * 8;
        const int r = AddSaturate(yy, MulHigh(vv, kRFromV));
        const int g = AddSaturate(yy, AddSaturate(MulHigh(uu, kGFromU), MulHigh(vv, kGFromV)));
        const int b = AddSaturate(yy, MulHigh(uu, kBFromU));
        StorePixel<Bpp>(out + static_cast<ptrdiff_t>(x) * Bpp, ClampByte(r), ClampByte(g),
                        ClampByte(b));
    }
}

// The picture, row by row, with Row(y, u, v, width, out) converting one row.
template <class Row>
inline void ForEachRow(const YuvPlanes& p, int width, int height, uint8_t* dst, ptrdiff_t pitch,
                       Row row) {
    for (int line = 0; line < height; ++line) {
        const ptrdiff_t chromaLine = line / 2;
        row(p.y + line * static_cast<ptrdiff_t>(p.yStride), p.u + chromaLine * p.uStride,
            p.v + chromaLine * p.vStride, width, dst + line * pitch);
    }
}

#if defined(__SSE2__)

// R, G and B of up to 16 pixels, one byte each, in pixel order.
struct Rgb16 {
    __m128i r, g, b;
};

// Luma term of 8 pixels from their max(Y - 16, 0) in 16-bit lanes (psubusb
// has done the subtraction on the bytes).
inline __m128i LumaTerm(__m128i yMinus16Words) {
    return _mm_mulhi_epi16(_mm_slli_epi16(yMinus16Words, 3), _mm_set1_epi16(kYGain));
}

// 16 pixels from 16 Y bytes and the 8 U and 8 V bytes in the low halves of
// `u8` and `v8`. For 8 pixels the upper halves are don't-care and only the
// first 8 results count.
inline Rgb16 Convert16(__m128i y16, __m128i u8, __m128i v8) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i u = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(u8, zero), bias), 3);
    const __m128i v = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), bias), 3);
    // One term per chroma sample, then each doubled for its two pixels.
    const __m128i rv = _mm_mulhi_epi16(v, _mm_set1_epi16(kRFromV));
    const __m128i guv = _mm_adds_epi16(_mm_mulhi_epi16(u, _mm_set1_epi16(kGFromU)),
                                       _mm_mulhi_epi16(v, _mm_set1_epi16(kGFromV)));
    const __m128i bu = _mm_mulhi_epi16(u, _mm_set1_epi16(kBFromU));

    const __m128i ys = _mm_subs_epu8(y16, _mm_set1_epi8(16));
    const __m128i yLo = LumaTerm(_mm_unpacklo_epi8(ys, zero));
    const __m128i yHi = LumaTerm(_mm_unpackhi_epi8(ys, zero));

    Rgb16 out;
    out.r = _mm_packus_epi16(_mm_adds_epi16(yLo, _mm_unpacklo_epi16(rv, rv)),
                             _mm_adds_epi16(yHi, _mm_unpackhi_epi16(rv, rv)));
    out.g = _mm_packus_epi16(_mm_adds_epi16(yLo, _mm_unpacklo_epi16(guv, guv)),
                             _mm_adds_epi16(yHi, _mm_unpackhi_epi16(guv, guv)));
    out.b = _mm_packus_epi16(_mm_adds_epi16(yLo, _mm_unpacklo_epi16(bu, bu)),
                             _mm_adds_epi16(yHi, _mm_unpackhi_epi16(bu, bu)));
    return out;
}

// The two bytes of each pixel's RGB 5-6-5 word, worked out on bytes: the low
// byte is G's bits 3-4 over B's top five (the converter's 16-bit green keeps
// five bits, bit 5 of the word stays clear), the high byte R's top five over G's
// bits 5-7. (The 16-bit shifts carry bits across bytes; the masks drop them.)
// Interleaving the two gives the words, with fewer steps than widening each
// channel to 16 bits first.
inline void Split565(const Rgb16& c, __m128i& low, __m128i& high) {
    low =
        _mm_or_si128(_mm_and_si128(_mm_slli_epi16(c.g, 3), _mm_set1_epi8(static_cast<char>(0xC0))),
                     _mm_and_si128(_mm_srli_epi16(c.b, 3), _mm_set1_epi8(0x1F)));
    high = _mm_or_si128(_mm_and_si128(c.r, _mm_set1_epi8(static_cast<char>(0xF8))),
                        _mm_and_si128(_mm_srli_epi16(c.g, 5), _mm_set1_epi8(0x07)));
}

// B, G, R, 0 of pixels 4k .. 4k+3 in bgrx[k].
inline void PackBgrx(const Rgb16& c, __m128i bgrx[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(c.b, c.g);
    const __m128i bgHi = _mm_unpackhi_epi8(c.b, c.g);
    const __m128i r0Lo = _mm_unpacklo_epi8(c.r, zero);
    const __m128i r0Hi = _mm_unpackhi_epi8(c.r, zero);
    bgrx[0] = _mm_unpacklo_epi16(bgLo, r0Lo);
    bgrx[1] = _mm_unpackhi_epi16(bgLo, r0Lo);
    bgrx[2] = _mm_unpacklo_epi16(bgHi, r0Hi);
    bgrx[3] = _mm_unpackhi_epi16(bgHi, r0Hi);
}

// 4 B,G,R,0 pixels to their 12 B,G,R bytes, the top 4 bytes zero.
template <bool Ssse3> inline __m128i CompactBgr(__m128i bgrx) {
#if defined(__SSSE3__)
    if constexpr (Ssse3)
        return _mm_shuffle_epi8(
            bgrx, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
#endif
    // Without pshufb: close each 64-bit half's gap, then the gap between halves.
    const __m128i low3 = _mm_and_si128(bgrx, _mm_set1_epi64x(0x0000000000FFFFFF));
    const __m128i high3 =
        _mm_and_si128(_mm_srli_epi64(bgrx, 8), _mm_set1_epi64x(0x0000FFFFFF000000));
    const __m128i six = _mm_or_si128(low3, high3);
    return _mm_or_si128(_mm_move_epi64(six),
                        _mm_slli_si128(_mm_unpackhi_epi64(six, _mm_setzero_si128()), 6));
}

// 16 pixels' 48 bytes from four 12-byte pieces.
inline void Store48(uint8_t* out, __m128i c0, __m128i c1, __m128i c2, __m128i c3) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                     _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                     _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
}

// Stores the first Pixels (8 or 16) pixels of `c` at `out`.
template <int Bpp, int Pixels, bool Ssse3> inline void StorePixels(const Rgb16& c, uint8_t* out) {
    if constexpr (Bpp == 2) {
        __m128i low, high;
        Split565(c, low, high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(low, high));
        if constexpr (Pixels == 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(low, high));
    } else {
        __m128i bgrx[4];
        PackBgrx(c, bgrx);
        if constexpr (Bpp == 4) {
            for (int k = 0; k < Pixels / 4; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), bgrx[k]);
        } else if constexpr (Pixels == 16) {
            Store48(out, CompactBgr<Ssse3>(bgrx[0]), CompactBgr<Ssse3>(bgrx[1]),
                    CompactBgr<Ssse3>(bgrx[2]), CompactBgr<Ssse3>(bgrx[3]));
        } else {
            const __m128i c0 = CompactBgr<Ssse3>(bgrx[0]);
            const __m128i c1 = CompactBgr<Ssse3>(bgrx[1]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(c1, 4));
        }
    }
}

inline __m128i Load4(const uint8_t* p) {
    int32_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return _mm_cvtsi32_si128(word);
}

// Pixels [x, width) of one row (x even): 16 at a time, then one group of 8,
// then the rest one by one. Reads no sample past the row's end.
template <int Bpp, bool Ssse3>
inline void ConvertRowFrom(const uint8_t* y, const uint8_t* u, const uint8_t* v, int x, int width,
                           uint8_t* out) {
    for (; x + 16 <= width; x += 16) {
        const Rgb16 c = Convert16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)));
        StorePixels<Bpp, 16, Ssse3>(c, out + static_cast<ptrdiff_t>(x) * Bpp);
    }
    if (x + 8 <= width) {
        const Rgb16 c = Convert16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)),
                                  Load4(u + x / 2), Load4(v + x / 2));
        StorePixels<Bpp, 8, Ssse3>(c, out + static_cast<ptrdiff_t>(x) * Bpp);
        x += 8;
    }
    ConvertRowScalar<Bpp>(y, u, v, x, width, out);
}

#endif // __SSE2__

} // namespace
} // namespace tavrel::video::detail
