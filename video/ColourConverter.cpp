// The scalar reference converter and the choice of a vector one. Compiled for
// baseline x86-64: the vector units are only called after the CPU check.
#include "video/ColourConverter.h"

#include "video/ColourConverterKernels.h"

namespace tavrel::video {

namespace {

// Bpp is fixed at compile time, so ConvertYuv420 picks one of three instantiations (2, 3 or 4
// bytes per pixel) and each row converts without a format branch.
template <int Bpp>
void ConvertScalar(const YuvPlanes& planes, int width, int height, uint8_t* dst, ptrdiff_t pitch) {
    detail::ForEachRow(planes, width, height, dst, pitch,
                       [](const uint8_t* y, const uint8_t* u, const uint8_t* v, int w,
                          uint8_t* out) { detail::ConvertRowScalar<Bpp>(y, u, v, 0, w, out); });
}

// Checks the strongest set first, so the first match is the best; builds for other CPUs go
// straight to Scalar.
ConverterIsa DetectIsa() {
#if defined(__x86_64__) || defined(__i386__)
    // Fills in the CPU model data that the supports checks below read.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return ConverterIsa::Avx2;
    if (__builtin_cpu_supports("ssse3"))
        return ConverterIsa::Ssse3;
    if (__builtin_cpu_supports("sse2"))
        return ConverterIsa::Sse2;
#endif
    return ConverterIsa::Scalar;
}

} // namespace

ConverterIsa BestIsa() {
    // A function-local static, so detection runs once, even with several threads calling; later
    // calls return the cached answer.
    static const ConverterIsa best = DetectIsa();
    return best;
}

// The sets form a chain here (every AVX2 CPU has SSSE3, every SSSE3 one SSE2),
// so one comparison with the best answers for all.
bool IsaSupported(ConverterIsa isa) {
    // Holds only while the enumerators are declared weakest to strongest: with Ssse3 best, asking
    // for Avx2 gives false and for Sse2 true.
    return static_cast<int>(isa) <= static_cast<int>(BestIsa());
}

const char* IsaName(ConverterIsa isa) {
    switch (isa) {
    case ConverterIsa::Scalar:
        return "scalar";
    case ConverterIsa::Sse2:
        return "sse2";
    case ConverterIsa::Ssse3:
        return "ssse3";
    case ConverterIsa::Avx2:
        return "avx2";
    }
    // Reached only for a value outside the named enumerators, since every case returns.
    return "?";
}

void ConvertYuv420(const YuvPlanes& planes, int width, int height, PixelFormat format, uint8_t* dst,
                   int dstPitch, ConverterIsa isa) {
    int bytesPerPixel = 0;
    switch (format) {
    case PixelFormat::Rgb565:
        bytesPerPixel = 2;
        break;
    case PixelFormat::Bgr24:
        bytesPerPixel = 3;
        break;
    case PixelFormat::Bgrx32:
        bytesPerPixel = 4;
        break;
    case PixelFormat::None:
        return;
    }
    // An empty or negative size leaves dst untouched.
    if (width <= 0 || height <= 0)
        return;
    // An unsupported request falls back rather than failing: Avx2 asked on an SSE2-only CPU
    // converts with Sse2.
    if (!IsaSupported(isa))
        isa = BestIsa();
    const ptrdiff_t pitch = dstPitch;

    switch (isa) {
    case ConverterIsa::Avx2:
        detail::ConvertAvx2(planes, width, height, bytesPerPixel, dst, pitch);
        return;
    case ConverterIsa::Ssse3:
        detail::ConvertSsse3(planes, width, height, bytesPerPixel, dst, pitch);
        return;
    case ConverterIsa::Sse2:
        detail::ConvertSse2(planes, width, height, bytesPerPixel, dst, pitch);
        return;
    case ConverterIsa::Scalar:
        break;
    }
    // bytesPerPixel can only be 2, 3 or 4 here, so the last branch takes 4.
    if (bytesPerPixel == 2)
        ConvertScalar<2>(planes, width, height, dst, pitch);
    else if (bytesPerPixel == 3)
        ConvertScalar<3>(planes, width, height, dst, pitch);
    else
        ConvertScalar<4>(planes, width, height, dst, pitch);
}

} // namespace tavrel::video
