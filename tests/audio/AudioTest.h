#pragma once
// What the audio suites share: a trace recorder, test tones, and SDL's disk
// driver in place of the sound card (the output lands in a file, the input
// reads one, both paced in real time).
#include "platform/Trace.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::test {

// Collects the trace lines while it lives.
class TraceRecorder {
  public:
    TraceRecorder() {
        m_old = platform::SetTraceSink([this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~TraceRecorder() { platform::SetTraceSink(m_old); }

    std::vector<std::string> Lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    int Count(std::string_view text) const {
        int count = 0;
        for (const std::string& line : Lines())
            count += line.find(text) != std::string::npos;
        return count;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

  private:
    platform::TraceSink m_old;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// `count` samples of a sine, from sample `first` on.
inline std::vector<int16_t> Sine(double hz, double amplitude, std::size_t count,
                                 std::size_t first = 0) {
    std::vector<int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(std::lround(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * double(first + i) / 8000.0)));
    return samples;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline std::vector<int16_t> ReadSamples(const std::string& path) {
    const std::string bytes = ReadFile(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

// SDL's disk driver for the test's devices: the output writes `outputPath`,
// the input reads `inputPath`. SDL reads these at each open.
class DiskAudio : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", outputPath.c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", inputPath.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIOFILEIN");
        std::remove(outputPath.c_str());
        std::remove(inputPath.c_str());
    }

    // Waits until the output file holds at least `samples` samples.
    bool WaitForOutput(std::size_t samples, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::ifstream file(outputPath, std::ios::binary | std::ios::ate);
            if (file && static_cast<std::size_t>(file.tellg()) >= samples * 2)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    const std::string outputPath = TempPath("sdl-out.raw");
    const std::string inputPath = TempPath("sdl-in.raw");
    TraceRecorder trace;
};

} // namespace tavrel::test
