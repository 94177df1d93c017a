// The camera audio paths' processor time per second of audio, side by side in
// one run, and the delay a camera with a fast clock builds up.
//
//   AudioCpu/gsm-decode       50 GSM 06.10 frames through GsmState::Decode
//                             (the Motion JPEG playback thread's decode)
//   AudioCpu/alaw-decode      50 blocks of 160 A-law bytes through the G.711 table
//   AudioCpu/play-queue-pcm   50 Play_Audio calls of 320 bytes of PCM on the real
//                             output device (SDL's dummy driver): the slot copy,
//                             the device lock and the queue
//   AudioCpu/play-queue-alaw  the same with 160-byte A-law blocks, decoded in the
//                             device's write
//   AudioCpu/talk-encode      50 microphone blocks through TalkEncoder (right
//                             channel, gsm_encode)
//
// One iteration is one second of audio, so its processor time is the cost of a
// second of sound. The blocks are the camera's 440 Hz tone.
//
//   AudioDelay/<bounded|unbounded>   two minutes of a camera whose clock runs
//                             5 % fast into the output queue, played at 8 kHz in
//                             20 ms pieces, simulated: counters max_delay_ms,
//                             end_delay_ms and skips
#include "audio/AudioOutput.h"
#include "audio/GsmState.h"
#include "audio/TalkEncoder.h"
#include "platform/G711.h"
#include "platform/SampleQueue.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

using namespace tavrel;

namespace {

constexpr int kBlocksPerSecond = 50;

std::vector<int16_t> Tone(std::size_t count) {
    std::vector<int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(
            std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 8000.0)));
    return samples;
}

// A second of the tone as GSM frames and as A-law blocks.
struct Second {
    std::vector<int16_t> pcm = Tone(8000);
    std::vector<std::array<uint8_t, audio::kGsmFrameBytes>> gsm;
    std::vector<uint8_t> alaw;

    Second() {
        audio::GsmState encoder;
        gsm.resize(kBlocksPerSecond);
        for (int i = 0; i < kBlocksPerSecond; ++i)
            encoder.Encode(std::span<const int16_t, 160>(&pcm[i * 160], 160), gsm[i]);
        for (int16_t sample : pcm)
            alaw.push_back(platform::LinearToAlaw(sample));
    }
};

const Second& TheSecond() {
    static const Second second;
    return second;
}

void GsmDecode(benchmark::State& state) {
    const Second& second = TheSecond();
    audio::GsmState decoder;
    std::array<int16_t, 160> samples{};
    for (auto _ : state) {
        for (const auto& frame : second.gsm)
            benchmark::DoNotOptimize(decoder.Decode(frame, samples));
        benchmark::ClobberMemory();
    }
}

void AlawDecode(benchmark::State& state) {
    const Second& second = TheSecond();
    int16_t samples[160];
    for (auto _ : state) {
        for (int i = 0; i < kBlocksPerSecond; ++i) {
            platform::DecodeAlaw(&second.alaw[i * 160], 160, samples);
            benchmark::DoNotOptimize(samples);
        }
        benchmark::ClobberMemory();
    }
}

void PlayQueue(benchmark::State& state, audio::AudioMode mode) {
    const Second& second = TheSecond();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio::AudioOutput output;
    std::string error;
    if (!output.Open(mode, error)) {
        state.SkipWithError(("no output device: " + error).c_str());
        return;
    }
    const bool alaw = mode == audio::AudioMode::Rtsp;
    const auto* bytes =
        alaw ? second.alaw.data() : reinterpret_cast<const uint8_t*>(second.pcm.data());
    const int blockBytes = alaw ? 160 : 320;
    for (auto _ : state) {
        for (int i = 0; i < kBlocksPerSecond; ++i)
            benchmark::DoNotOptimize(output.Play_Audio(bytes + i * blockBytes, blockBytes));
    }
    output.Close();
}

void TalkEncode(benchmark::State& state) {
    const Second& second = TheSecond();
    std::vector<uint8_t> stereo(8000 * 4);
    for (std::size_t i = 0; i < 8000; ++i)
        std::memcpy(&stereo[i * 4 + 2], &second.pcm[i], 2);
    audio::GsmState encoder;
    audio::TalkEncoder talk(encoder);
    std::array<uint8_t, audio::kGsmFrameBytes> frame{};
    for (auto _ : state) {
        for (int i = 0; i < kBlocksPerSecond; ++i)
            benchmark::DoNotOptimize(talk.Encode(&stereo[i * 640], 640, frame));
        benchmark::ClobberMemory();
    }
}

void Delay(benchmark::State& state, bool bounded) {
    // The output device's queue: 200 ms, dropped to 100 ms on an overflow.
    const std::size_t capacity = bounded ? 1600 : 8000 * 60;
    double maxDelayMs = 0;
    double endDelayMs = 0;
    int skips = 0;
    for (auto _ : state) {
        platform::SampleQueue queue(capacity, bounded ? capacity / 2 : capacity);
        const int16_t block[160] = {};
        int16_t played[160];
        const double blockEveryUs = 20000.0 / 1.05;
        double nextBlockUs = 0;
        maxDelayMs = 0;
        skips = 0;
        for (long deviceUs = 0; deviceUs <= 120'000'000; deviceUs += 20000) {
            for (; nextBlockUs <= deviceUs; nextBlockUs += blockEveryUs)
                skips += queue.Push(block, 160) > 0;
            maxDelayMs = std::max(maxDelayMs, queue.Size() / 8.0);
            queue.Pop(played, 160);
        }
        endDelayMs = queue.Size() / 8.0;
    }
    state.counters["max_delay_ms"] = maxDelayMs;
    state.counters["end_delay_ms"] = endDelayMs;
    state.counters["skips"] = skips;
}

} // namespace

BENCHMARK(GsmDecode)->Name("AudioCpu/gsm-decode")->Unit(benchmark::kMicrosecond);
BENCHMARK(AlawDecode)->Name("AudioCpu/alaw-decode")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PlayQueue, pcm, audio::AudioMode::MotionJpeg)
    ->Name("AudioCpu/play-queue-pcm")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PlayQueue, alaw, audio::AudioMode::Rtsp)
    ->Name("AudioCpu/play-queue-alaw")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(TalkEncode)->Name("AudioCpu/talk-encode")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Delay, bounded, true)->Name("AudioDelay/bounded")->Iterations(1);
BENCHMARK_CAPTURE(Delay, unbounded, false)->Name("AudioDelay/unbounded")->Iterations(1);

BENCHMARK_MAIN();
