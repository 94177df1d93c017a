// The H.264 path's colour converter, each instruction set, against libswscale's
// YUV 4:2:0 to RGB conversion, side by side in one run.
//
//   Convert/<size>/<format>/<isa>      ConvertYuv420 with that instruction set
//   Convert/<size>/<format>/swscale    sws_scale, YUV420P to RGB565LE, BGR24 or
//                                      BGR0 at the same size, SWS_FAST_BILINEAR
//                                      (its unscaled SIMD converters)
//
// Sizes 640x480, 1280x720, 1920x1080. The planes are laid out as libavcodec
// lays out a decoded picture (strides rounded up to 64 bytes), the destination
// rows are packed. Each swscale case runs right after the AVX2 case of the
// same format, so an AVX2 path that left the upper ymm state dirty would show
// as a slow swscale. Counter: Mpix/s.
#include "video/ColourConverter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using tavrel::video::ConverterIsa;
using tavrel::video::ConvertYuv420;
using tavrel::video::IsaName;
using tavrel::video::IsaSupported;
using tavrel::video::PixelFormat;
using tavrel::video::YuvPlanes;

namespace {

struct Size {
    int width, height;
};

struct Format {
    PixelFormat ours;
    AVPixelFormat theirs;
    int bytesPerPixel;
    const char* name;
};

constexpr Format kFormats[] = {
    {PixelFormat::Rgb565, AV_PIX_FMT_RGB565LE, 2, "rgb565"},
    {PixelFormat::Bgr24, AV_PIX_FMT_BGR24, 3, "bgr24"},
    {PixelFormat::Bgrx32, AV_PIX_FMT_BGR0, 4, "bgrx32"},
};

int Align64(int n) {
    return (n + 63) & ~63;
}

// A picture with some structure and noise: gradients and a checker in the
// chroma, so that no path sees constant data.
struct Picture {
    int width = 0, height = 0, yStride = 0, cStride = 0;
    std::vector<uint8_t> y, u, v;

    explicit Picture(Size s)
        : width(s.width), height(s.height), yStride(Align64(s.width)),
          cStride(Align64((s.width + 1) / 2)) {
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        y.resize(static_cast<size_t>(yStride) * height);
        u.resize(static_cast<size_t>(cStride) * ch);
        v.resize(u.size());
        std::mt19937 random(7);
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x)
                y[static_cast<size_t>(row) * yStride + x] =
                    static_cast<uint8_t>((x + row) / 4 + random() % 24);
        for (int row = 0; row < ch; ++row)
            for (int x = 0; x < cw; ++x) {
                u[static_cast<size_t>(row) * cStride + x] =
                    static_cast<uint8_t>(((x / 16 + row / 16) & 1 ? 90 : 170) + random() % 8);
                v[static_cast<size_t>(row) * cStride + x] = static_cast<uint8_t>(row * 255 / ch);
            }
    }
};

void SetRate(benchmark::State& state, Size size) {
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(size.width) * size.height *
                                                      static_cast<double>(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void Ours(benchmark::State& state, Size size, Format format, ConverterIsa isa) {
    if (!IsaSupported(isa)) {
        state.SkipWithError("not available on this CPU");
        return;
    }
    const Picture p(size);
    const YuvPlanes planes{p.y.data(), p.yStride, p.u.data(), p.cStride, p.v.data(), p.cStride};
    const int pitch = size.width * format.bytesPerPixel;
    std::vector<uint8_t> out(static_cast<size_t>(pitch) * size.height);
    for (auto _ : state) {
        ConvertYuv420(planes, size.width, size.height, format.ours, out.data(), pitch, isa);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetRate(state, size);
}

void Swscale(benchmark::State& state, Size size, Format format) {
    const Picture p(size);
    SwsContext* sws =
        sws_getContext(size.width, size.height, AV_PIX_FMT_YUV420P, size.width, size.height,
                       format.theirs, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const uint8_t* const src[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
    const int srcStride[4] = {p.yStride, p.cStride, p.cStride, 0};
    const int pitch = size.width * format.bytesPerPixel;
    std::vector<uint8_t> out(static_cast<size_t>(pitch) * size.height);
    uint8_t* const dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {pitch, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, size.height, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    SetRate(state, size);
}

} // namespace

int main(int argc, char** argv) {
    const Size sizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
    for (const Size size : sizes)
        for (const Format& format : kFormats) {
            const std::string prefix = "Convert/" + std::to_string(size.width) + "x" +
                                       std::to_string(size.height) + "/" + format.name + "/";
            for (ConverterIsa isa : {ConverterIsa::Scalar, ConverterIsa::Sse2, ConverterIsa::Ssse3,
                                     ConverterIsa::Avx2})
                benchmark::RegisterBenchmark((prefix + IsaName(isa)).c_str(), Ours, size, format,
                                             isa)
                    ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((prefix + "swscale").c_str(), Swscale, size, format)
                ->Unit(benchmark::kMicrosecond);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
