// What the MPEG-4 decoder's generic code paths cost: xvidcore decoding the
// camera's stream to B,G,R,x through our wrapper (generic paths, as the viewer
// runs it) against xvidcore with the processor's own SIMD paths, picture by
// picture on the same bytes, in one run.
//
// The stream: the camera's test pattern with texture and sensor noise laid
// over it (a flat pattern codes to almost nothing), MPEG-4 part 2 from the
// camera's encoder at 30 pictures per second and a camera's rate (3 Mbit/s at
// 1280x720, in proportion to the pixels below it), a key picture every 30.
#include "camera/TestPattern.h"
#include "camera/VideoEncoder.h"
#include "video/Mpeg4Decoder.h"

#include <benchmark/benchmark.h>

#include <xvid.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tavrel;
using Bytes = std::vector<uint8_t>;

constexpr int kPictures = 60;

// The coded pictures of a width x height stream, each followed by the padding
// the decoder may read.
const std::vector<Bytes>& StreamOf(int width, int height) {
    static std::map<std::pair<int, int>, std::vector<Bytes>> made;
    std::vector<Bytes>& frames = made[{width, height}];
    if (!frames.empty())
        return frames;
    camera::VideoEncoder encoder;
    std::string error;
    encoder.SetBitRate(static_cast<int>(3000LL * width * height / (1280 * 720)));
    if (!encoder.Open(camera::VideoCodec::Mpeg4, width, height, 30, 30, error))
        return frames;
    const camera::TestPattern pattern(width, height);
    camera::YuvPicture picture;
    for (int i = 0; i < kPictures; ++i) {
        pattern.Render(i, "12:00:00.000 #" + std::to_string(i), picture);
        camera::Roughen(picture, static_cast<uint32_t>(i));
        const std::string_view coded = encoder.Encode(picture, error);
        Bytes frame(coded.begin(), coded.end());
        frame.resize(frame.size() + video::Mpeg4Decoder::kInputPadding, 0);
        frames.push_back(std::move(frame));
    }
    return frames;
}

size_t CodedBytes(const Bytes& frame) {
    return frame.size() - video::Mpeg4Decoder::kInputPadding;
}

// Our wrapper, as the decoding thread drives it: call after call per picture.
void Ours(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto& frames = StreamOf(width, height);
    video::Mpeg4Decoder decoder;
    if (frames.empty() || decoder.SetUp(present::PixelFormat::Bgrx32) != 0) {
        state.SkipWithError("no stream or no decoder");
        return;
    }
    size_t next = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const Bytes& frame = frames[next];
        next = (next + 1) % frames.size();
        const int length = static_cast<int>(CodedBytes(frame));
        int offset = 0;
        int used = decoder.Decode(frame.data(), length);
        while (used > 0 && (offset += used) < length)
            used = decoder.Decode(frame.data() + offset, length - offset);
        bytes += length;
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel("generic paths (the viewer's)");
}

// xvidcore driven directly, after a global initialisation with `cpuFlags`
// (0: the processor's own paths).
void Direct(benchmark::State& state, unsigned cpuFlags, const char* label) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto& frames = StreamOf(width, height);
    xvid_gbl_init_t init;
    std::memset(&init, 0, sizeof init);
    init.version = XVID_VERSION;
    init.cpu_flags = cpuFlags;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    xvid_dec_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_VERSION;
    if (frames.empty() || xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) != 0) {
        state.SkipWithError("no stream or no decoder");
        return;
    }
    std::vector<uint8_t> output(static_cast<size_t>(width) * height * 4 + 64);
    size_t next = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const Bytes& frame = frames[next];
        next = (next + 1) % frames.size();
        const int length = static_cast<int>(CodedBytes(frame));
        int offset = 0;
        for (;;) {
            xvid_dec_frame_t decode;
            std::memset(&decode, 0, sizeof decode);
            decode.version = XVID_VERSION;
            decode.bitstream = const_cast<uint8_t*>(frame.data() + offset);
            decode.length = length - offset;
            decode.output.csp = XVID_CSP_BGRA;
            decode.output.plane[0] = output.data();
            decode.output.stride[0] = width * 4;
            xvid_dec_stats_t stats;
            std::memset(&stats, 0, sizeof stats);
            stats.version = XVID_VERSION;
            const int used = xvid_decore(create.handle, XVID_DEC_DECODE, &decode, &stats);
            if (used <= 0 || (offset += used) >= length)
                break;
        }
        bytes += length;
    }
    xvid_decore(create.handle, XVID_DEC_DESTROY, nullptr, nullptr);
    state.SetBytesProcessed(bytes);
    state.SetLabel(label);
}

void XvidSimd(benchmark::State& state) {
    Direct(state, 0, "xvidcore, SIMD paths");
}
// Last, and again generic: later benchmarks in this process see generic paths.
void XvidGeneric(benchmark::State& state) {
    Direct(state, XVID_CPU_FORCE, "xvidcore, generic paths");
}

} // namespace

// Ours first: its decoder initialises xvidcore once, for generic paths.
BENCHMARK(Ours)->Args({1280, 720})->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK(XvidSimd)->Args({1280, 720})->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK(XvidGeneric)->Args({1280, 720})->Args({640, 480})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
