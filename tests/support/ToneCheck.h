#pragma once
// Finds a tone in 8 kHz samples: the Goertzel filter's estimate of the
// amplitude of one frequency, and the run of samples that isn't silence.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>

namespace tavrel::test {

// The amplitude of the sine at `hz` in `samples` (a full-scale sine: 32767).
inline double ToneAmplitude(std::span<const int16_t> samples, double hz, double rate = 8000.0) {
    if (samples.empty())
        return 0.0;
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (const int16_t sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

// The samples from the first to the last one louder than `threshold`.
inline std::span<const int16_t> Audible(std::span<const int16_t> samples, int threshold = 64) {
    std::size_t first = 0;
    while (first < samples.size() && std::abs(samples[first]) <= threshold)
        ++first;
    std::size_t end = samples.size();
    while (end > first && std::abs(samples[end - 1]) <= threshold)
        --end;
    return samples.subspan(first, end - first);
}

} // namespace tavrel::test
