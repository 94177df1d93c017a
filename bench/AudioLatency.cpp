// audio-latency: how long the camera's sound takes from a block's arrival to
// the sound device, measured on the real control, video window and audio
// threads against tavrel-camera, in both stream kinds.
//
//   audio-latency [--seconds N] [--modes mjpeg,h264]
//
// Each mode is one run: a fresh camera and control, a second of warm-up, then
// N seconds (default 20) measured. For every block played the probe records
//   ring:   its last byte read (GSM frame off the HTTP audio connection, or
//           A-law block out of the RTP packet) -> queued on the output by the
//           playback thread (the audio ring and the 10 ms playback pass);
//   queue:  the audio queued on the output ahead of it, which the device
//           plays first (bounded at 200 ms);
//   total:  ring + queue, when the device takes the block's first sample.
// SDL's own device buffer (20 ms) and the sound server come after this.
//
// The output is SDL's disk driver into a temporary file unless SDL_AUDIODRIVER
// names another. It consumes the audio at about real time, as a sound card
// does, but by its own sleeps, a little slower than the camera's clock: the
// program reports the rate it played at, from the file's growth, since a
// device slower than the camera keeps the output queue near its bound.
#include "bench/BenchSupport.h"
#include "control/CTavrelPlugInCtrl.h"
#include "platform/MessageBoxes.h"
#include "platform/PropertyBag.h"
#include "tests/support/CameraProcess.h"
#include "video/MainWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using tavrel::bench::Percentile;
using tavrel::bench::Wait;

using namespace tavrel;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUpMs = 1000;

struct Options {
    int seconds = 20;
    std::vector<std::string> modes = {"mjpeg", "h264"};
};

class AudioProbe final : public video::PipelineProbe {
  public:
    void PicturePresented(uint64_t, Clock::time_point) override {}
    void FramePainted(uint64_t) override {}
    void AudioQueued(Clock::time_point arrived, std::chrono::microseconds ahead) override {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_mutex);
        if (!m_measuring)
            return;
        const double ringMs = std::chrono::duration<double, std::milli>(now - arrived).count();
        const double queueMs = std::chrono::duration<double, std::milli>(ahead).count();
        m_ringMs.push_back(ringMs);
        m_queueMs.push_back(queueMs);
        m_totalMs.push_back(ringMs + queueMs);
    }

    void Measure(bool on) {
        std::lock_guard lock(m_mutex);
        m_measuring = on;
    }
    int Blocks() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_totalMs.size());
    }
    void Take(std::vector<double>& ring, std::vector<double>& queue, std::vector<double>& total) {
        std::lock_guard lock(m_mutex);
        ring = m_ringMs;
        queue = m_queueMs;
        total = m_totalMs;
    }

  private:
    mutable std::mutex m_mutex;
    bool m_measuring = false;      // guarded by m_mutex
    std::vector<double> m_ringMs;  // guarded by m_mutex
    std::vector<double> m_queueMs; // guarded by m_mutex
    std::vector<double> m_totalMs; // guarded by m_mutex
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            options.seconds = std::atoi(argv[++i]);
            if (options.seconds < 1)
                return false;
        } else if (a == "--modes" && i + 1 < argc) {
            options.modes.clear();
            std::stringstream list(argv[++i]);
            for (std::string mode; std::getline(list, mode, ',');) {
                if (mode != "mjpeg" && mode != "h264")
                    return false;
                options.modes.push_back(mode);
            }
        } else {
            return false;
        }
    }
    return true;
}

void Row(const char* name, const std::vector<double>& values) {
    std::printf("  %-6s median %6.1f ms  p90 %6.1f ms  p99 %6.1f ms  max %6.1f ms\n", name,
                Percentile(values, 50), Percentile(values, 90), Percentile(values, 99),
                values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()));
}

// Bytes in the disk driver's output file; 0 without one.
std::uintmax_t PlayedBytes() {
    const char* path = std::getenv("SDL_DISKAUDIOFILE");
    std::error_code error;
    const std::uintmax_t size = path ? std::filesystem::file_size(path, error) : 0;
    return error ? 0 : size;
}

bool Run(const Options& options, const std::string& mode) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "15"});
    if (!camera.Started()) {
        std::printf("%s: the camera did not start: %s\n", mode.c_str(), camera.Error().c_str());
        return false;
    }
    platform::PropertyBag bag;
    bag.Add(u"IP", u"127.0.0.1");
    bag.Add(u"Port", u"80");
    const std::string port = std::to_string(camera.HttpPort());
    bag.Add(u"WebPort", std::u16string(port.begin(), port.end()));
    bag.Add(u"Encryption", u"0");
    bag.Add(u"EncodingMode", mode == "h264" ? u"2" : u"0");

    AudioProbe probe;
    auto control = std::make_unique<control::CTavrelPlugInCtrl>();
    control->LoadProperties(bag);
    control->SetObjectRects({0, 0, 320, 240}, {0, 0, 320, 240});
    control->show();
    control->MainWindowObject()->Pipeline().probe = &probe;
    if (control->StartRun() != u"1") {
        std::printf("%s: StartRun failed\n", mode.c_str());
        return false;
    }
    Wait(kWarmUpMs);
    probe.Measure(true);
    const std::uintmax_t playedBefore = PlayedBytes();
    const Clock::time_point from = Clock::now();
    Wait(options.seconds * 1000);
    const std::uintmax_t playedAfter = PlayedBytes();
    const double elapsed = std::chrono::duration<double>(Clock::now() - from).count();
    probe.Measure(false);
    control.reset(); // joins the playback thread before the probe goes

    std::vector<double> ring, queue, total;
    probe.Take(ring, queue, total);
    const int expected = options.seconds * 50;
    std::printf("%s: %zu blocks played of %d sent", mode.c_str(), total.size(), expected);
    if (playedAfter > playedBefore)
        std::printf("; the device played %.0f samples a second",
                    static_cast<double>(playedAfter - playedBefore) / 2.0 / elapsed);
    std::printf("\n");
    if (total.empty())
        return false;
    Row("ring", ring);
    Row("queue", queue);
    Row("total", total);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: audio-latency [--seconds N] [--modes mjpeg,h264]\n");
        return 2;
    }
    const auto [boxes, diskFile] = bench::SetUpBenchProcess({.sound = bench::BenchSound::DiskFile});
    QApplication app(argc, argv);

    std::printf(
        "audio-latency: tavrel-camera's 440 Hz tone, %d s per mode after %d ms of warm-up,\n"
        "output SDL driver %s. ring: last byte read -> queued on the output; queue: audio\n"
        "ahead of it in the output; total: the device takes its first sample.\n\n",
        options.seconds, kWarmUpMs, std::getenv("SDL_AUDIODRIVER"));
    bool failed = false;
    for (const std::string& mode : options.modes)
        failed |= !Run(options, mode);
    if (!diskFile.empty())
        std::filesystem::remove(diskFile);
    return failed || !boxes->Records().empty() ? 1 : 0;
}
