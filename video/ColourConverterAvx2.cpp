// The colour converter for AVX2: 32 pixels at a time, then the 128-bit kernels
// (VEX-encoded here) for the rest of the row. Built with only -mavx2; called
// after the CPU check.
//
// The way out must clear the upper halves of the ymm registers (vzeroupper):
// left dirty, they make every later SSE routine, swscale's included, run 2-3x
// slower on these machines. GCC inserts vzeroupper itself only when it
// optimises; at -O0 the helpers below are real functions that return with
// the upper halves dirty. So ConvertAvx2 ends with an explicit
// _mm256_zeroupper(). Checked with objdump -d (GCC 12): at -O2 everything is
// inlined into ConvertAvx2, whose single exit runs vzeroupper before ret; at
// -O0 the helpers have none, and ConvertAvx2's own runs before its ret.
#include "video/ColourConverterKernels.h"

namespace tavrel::video::detail {

namespace {

struct Rgb32 {
    __m256i r, g, b; // one byte per pixel, pixels 0..31 in order
};

inline __m256i LumaTerm256(__m256i yMinus16Words) {
    return _mm256_mulhi_epi16(_mm256_slli_epi16(yMinus16Words, 3), _mm256_set1_epi16(kYGain));
}

inline Rgb32 Convert32(const uint8_t* y, const uint8_t* u, const uint8_t* v) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bias = _mm256_set1_epi16(128);
    // Chroma samples 0..15 in order, one per 16-bit lane.
    const __m256i uw = _mm256_slli_epi16(
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))),
                         bias),
        3);
    const __m256i vw = _mm256_slli_epi16(
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))),
                         bias),
        3);
    const __m256i rv = _mm256_mulhi_epi16(vw, _mm256_set1_epi16(kRFromV));
    const __m256i guv = _mm256_adds_epi16(_mm256_mulhi_epi16(uw, _mm256_set1_epi16(kGFromU)),
                                          _mm256_mulhi_epi16(vw, _mm256_set1_epi16(kGFromV)));
    const __m256i bu = _mm256_mulhi_epi16(uw, _mm256_set1_epi16(kBFromU));

    // The unpacks work within each 128-bit lane: the A vectors hold pixels 0-7
    // and 16-23, the B vectors 8-15 and 24-31, and the doubled chroma terms
    // line up the same way, so the final pack gives the pixels in order.
    const __m256i ys = _mm256_subs_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y)),
                                        _mm256_set1_epi8(16));
    const __m256i yA = LumaTerm256(_mm256_unpacklo_epi8(ys, zero));
    const __m256i yB = LumaTerm256(_mm256_unpackhi_epi8(ys, zero));

    Rgb32 out;
    out.r = _mm256_packus_epi16(_mm256_adds_epi16(yA, _mm256_unpacklo_epi16(rv, rv)),
                                _mm256_adds_epi16(yB, _mm256_unpackhi_epi16(rv, rv)));
    out.g = _mm256_packus_epi16(_mm256_adds_epi16(yA, _mm256_unpacklo_epi16(guv, guv)),
                                _mm256_adds_epi16(yB, _mm256_unpackhi_epi16(guv, guv)));
    out.b = _mm256_packus_epi16(_mm256_adds_epi16(yA, _mm256_unpacklo_epi16(bu, bu)),
                                _mm256_adds_epi16(yB, _mm256_unpackhi_epi16(bu, bu)));
    return out;
}

inline void Store256(uint8_t* out, __m256i value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), value);
}

template <int Bpp> inline void Store32(const Rgb32& c, uint8_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    if constexpr (Bpp == 2) {
        // Each word's two bytes worked out on bytes, as the 128-bit Split565.
        const __m256i low = _mm256_or_si256(
            _mm256_and_si256(_mm256_slli_epi16(c.g, 3), _mm256_set1_epi8(static_cast<char>(0xC0))),
            _mm256_and_si256(_mm256_srli_epi16(c.b, 3), _mm256_set1_epi8(0x1F)));
        const __m256i high =
            _mm256_or_si256(_mm256_and_si256(c.r, _mm256_set1_epi8(static_cast<char>(0xF8))),
                            _mm256_and_si256(_mm256_srli_epi16(c.g, 5), _mm256_set1_epi8(0x07)));
        const __m256i wA = _mm256_unpacklo_epi8(low, high); // 0-7 | 16-23
        const __m256i wB = _mm256_unpackhi_epi8(low, high); // 8-15 | 24-31
        Store256(out, _mm256_permute2x128_si256(wA, wB, 0x20));
        Store256(out + 32, _mm256_permute2x128_si256(wA, wB, 0x31));
    } else {
        const __m256i bgLo = _mm256_unpacklo_epi8(c.b, c.g);
        const __m256i bgHi = _mm256_unpackhi_epi8(c.b, c.g);
        const __m256i r0Lo = _mm256_unpacklo_epi8(c.r, zero);
        const __m256i r0Hi = _mm256_unpackhi_epi8(c.r, zero);
        __m256i q0 = _mm256_unpacklo_epi16(bgLo, r0Lo); // pixels 0-3 | 16-19
        __m256i q1 = _mm256_unpackhi_epi16(bgLo, r0Lo); // 4-7 | 20-23
        __m256i q2 = _mm256_unpacklo_epi16(bgHi, r0Hi); // 8-11 | 24-27
        __m256i q3 = _mm256_unpackhi_epi16(bgHi, r0Hi); // 12-15 | 28-31
        if constexpr (Bpp == 4) {
            Store256(out, _mm256_permute2x128_si256(q0, q1, 0x20));
            Store256(out + 32, _mm256_permute2x128_si256(q2, q3, 0x20));
            Store256(out + 64, _mm256_permute2x128_si256(q0, q1, 0x31));
            Store256(out + 96, _mm256_permute2x128_si256(q2, q3, 0x31));
        } else {
            const __m256i compact =
                _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, //
                                 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
            q0 = _mm256_shuffle_epi8(q0, compact);
            q1 = _mm256_shuffle_epi8(q1, compact);
            q2 = _mm256_shuffle_epi8(q2, compact);
            q3 = _mm256_shuffle_epi8(q3, compact);
            Store48(out, _mm256_castsi256_si128(q0), _mm256_castsi256_si128(q1),
                    _mm256_castsi256_si128(q2), _mm256_castsi256_si128(q3));
            Store48(out + 48, _mm256_extracti128_si256(q0, 1), _mm256_extracti128_si256(q1, 1),
                    _mm256_extracti128_si256(q2, 1), _mm256_extracti128_si256(q3, 1));
        }
    }
}

template <int Bpp>
void Convert(const YuvPlanes& planes, int width, int height, uint8_t* dst, ptrdiff_t pitch) {
    ForEachRow(planes, width, height, dst, pitch,
               [](const uint8_t* y, const uint8_t* u, const uint8_t* v, int w, uint8_t* out) {
                   int x = 0;
                   for (; x + 32 <= w; x += 32)
                       Store32<Bpp>(Convert32(y + x, u + x / 2, v + x / 2),
                                    out + static_cast<ptrdiff_t>(x) * Bpp);
                   ConvertRowFrom<Bpp, true>(y, u, v, x, w, out);
               });
}

} // namespace

void ConvertAvx2(const YuvPlanes& planes, int width, int height, int bytesPerPixel, uint8_t* dst,
                 ptrdiff_t pitch) {
    if (bytesPerPixel == 2)
        Convert<2>(planes, width, height, dst, pitch);
    else if (bytesPerPixel == 3)
        Convert<3>(planes, width, height, dst, pitch);
    else
        Convert<4>(planes, width, height, dst, pitch);
    _mm256_zeroupper();
}

} // namespace tavrel::video::detail
