// The colour converter for SSSE3 (pshufb packs the 24-bit pixels).
// Built with only this instruction set's flags; called after the CPU check.
#include "video/ColourConverterKernels.h"

namespace tavrel::video::detail {

namespace {

template <int Bpp>
void Convert(const YuvPlanes& planes, int width, int height, uint8_t* dst, ptrdiff_t pitch) {
    ForEachRow(planes, width, height, dst, pitch,
               [](const uint8_t* y, const uint8_t* u, const uint8_t* v, int w, uint8_t* out) {
                   ConvertRowFrom<Bpp, true>(y, u, v, 0, w, out);
               });
}

} // namespace

void ConvertSsse3(const YuvPlanes& planes, int width, int height, int bytesPerPixel, uint8_t* dst,
                  ptrdiff_t pitch) {
    if (bytesPerPixel == 2)
        Convert<2>(planes, width, height, dst, pitch);
    else if (bytesPerPixel == 3)
        Convert<3>(planes, width, height, dst, pitch);
    else
        Convert<4>(planes, width, height, dst, pitch);
}

} // namespace tavrel::video::detail
