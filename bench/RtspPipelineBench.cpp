// rtsp-pipeline: what the live RTSP picture path costs, on the real control,
// video window, receive thread and decoding thread against tavrel-camera, and
// what ffmpeg costs on the same stream.
//
//   rtsp-pipeline [--encoding h264|mpeg4] [--size WxH] [--fps N] [--kbits N]
//                 [--seconds N] [--no-anchor] [--json FILE] [--record FOLDER]
//                 [--painting 3|2]
//
// One run: the camera sends a noisy test picture (so the encoder spends its
// bits as on a real scene) at the given rate; the control shows it in painter
// mode (or, with --painting 2, OpenGL mode, where H.264 pictures are converted
// in a shader instead of on the decoding thread). After a warm-up, for N
// seconds (default 20):
//   - CPU: the processor time of the rtp-receive and decoding threads (their
//     scheduler statistics, in ns) per second of video, and the part of it
//     spent inside the decoder's calls (each call timed on the thread's own
//     clock): the rest is our overhead (receive, reassembly, ring, rebuild,
//     conversion, hand-over);
//   - latency: from a picture's last packet leaving the receiver into the ring
//     to its hand-over to the window, median and 99th percentile, key
//     pictures apart, and the same minus the picture's decode time.
// With --record, the control records into FOLDER from the end of the warm-up
// to the end of the measurement (the file is removed afterwards), so that the
// CPU figures include what recording costs the threads.
// Then, unless --no-anchor, `ffmpeg -rtsp_transport tcp -threads 1 -i URL
// -pix_fmt <bgra> -f null -` on a fresh camera with the same settings, for the
// same time: its processor time per second of video.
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
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tavrel::bench::Percentile;
using tavrel::bench::ProcessCpu;
using tavrel::bench::ReadFirstLine;
using tavrel::bench::Wait;

using namespace tavrel;
using Clock = std::chrono::steady_clock;
using Ns = std::chrono::nanoseconds;

constexpr int kWarmUpMs = 2000;

struct Options {
    std::string encoding = "h264";
    int width = 1920;
    int height = 1080;
    int fps = 30;
    int kbits = 5000;
    int seconds = 20;
    bool anchor = true;
    std::string json;
    std::string painting = "3"; // PaintingMode: 3 painter, 2 OpenGL
    std::string recordFolder;
};

class CostProbe final : public video::PipelineProbe {
  public:
    // Decoding thread: the decode report comes right before its hand-over.
    void PictureDecoded(Ns cpu, Ns wall, bool key) override {
        m_pendingCpu = cpu;
        m_pendingWall = wall;
        m_pendingKey = key;
        std::lock_guard lock(m_mutex);
        m_decodes.push_back({Clock::now(), cpu});
    }
    void PicturePresented(uint64_t, Clock::time_point arrived) override {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_mutex);
        m_pictures.push_back({arrived, now - arrived, m_pendingWall, m_pendingCpu, m_pendingKey});
    }
    void FramePainted(uint64_t) override {}

    struct Picture {
        Clock::time_point arrived;
        Ns latency;
        Ns decodeWall;
        Ns decodeCpu;
        bool key;
    };
    std::vector<Picture> Pictures(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(m_mutex);
        std::vector<Picture> out;
        for (const Picture& p : m_pictures)
            if (p.arrived >= from && p.arrived < to)
                out.push_back(p);
        return out;
    }
    // The decoder's processor time in calls that ended in [from, to).
    Ns DecodeCpu(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(m_mutex);
        Ns sum{};
        for (const auto& d : m_decodes)
            if (d.at >= from && d.at < to)
                sum += d.cpu;
        return sum;
    }
    bool Any() const {
        std::lock_guard lock(m_mutex);
        return !m_pictures.empty();
    }

  private:
    struct Decode {
        Clock::time_point at;
        Ns cpu;
    };
    // Decoding thread only.
    Ns m_pendingCpu{};
    Ns m_pendingWall{};
    bool m_pendingKey = false;
    mutable std::mutex m_mutex;
    std::vector<Picture> m_pictures; // guarded by m_mutex
    std::vector<Decode> m_decodes;   // guarded by m_mutex
};

// The run time of this process's threads with these names, in ns.
Ns ThreadsCpu(const std::vector<std::string>& names) {
    Ns sum{};
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string comm = ReadFirstLine(task.path().string() + "/comm");
        if (std::find(names.begin(), names.end(), comm) == names.end())
            continue;
        sum += Ns(
            std::strtoll(ReadFirstLine(task.path().string() + "/schedstat").c_str(), nullptr, 10));
    }
    return sum;
}

double Ms(Ns ns) {
    return std::chrono::duration<double, std::milli>(ns).count();
}
double Seconds(Ns ns) {
    return std::chrono::duration<double>(ns).count();
}

std::vector<std::string> CameraArguments(const Options& options) {
    return {"--size",  std::to_string(options.width) + "x" + std::to_string(options.height),
            "--fps",   std::to_string(options.fps),
            "--kbits", std::to_string(options.kbits),
            "--noise"};
}

struct LatencyFigures {
    int count = 0;
    double median = 0, p99 = 0;         // ms, arrival to hand-over
    double overMedian = 0, overP99 = 0; // ms, the same minus the decode's wall time
    double decodeMedian = 0;            // ms of wall time in the decoder
};

LatencyFigures Figures(const std::vector<CostProbe::Picture>& pictures, bool key) {
    LatencyFigures f;
    std::vector<double> latency, over, decode;
    for (const auto& p : pictures) {
        if (p.key != key)
            continue;
        latency.push_back(Ms(p.latency));
        over.push_back(Ms(p.latency - p.decodeWall));
        decode.push_back(Ms(p.decodeWall));
    }
    f.count = static_cast<int>(latency.size());
    f.median = Percentile(latency, 50);
    f.p99 = Percentile(latency, 99);
    f.overMedian = Percentile(over, 50);
    f.overP99 = Percentile(over, 99);
    f.decodeMedian = Percentile(decode, 50);
    return f;
}

struct PipelineResult {
    std::string error;
    double seconds = 0;
    int pictures = 0;
    double threadsCpuPerSecond = 0; // receive + decoding thread
    double decodeCpuPerSecond = 0;  // inside the decoder's calls
    double processCpuPerSecond = 0; // the whole viewer process, painting included
    LatencyFigures delta, key;
};

PipelineResult RunPipeline(const Options& options) {
    PipelineResult result;
    test::CameraProcess camera(CameraArguments(options));
    if (!camera.Started()) {
        result.error = "the camera did not start: " + camera.Error();
        return result;
    }
    platform::PropertyBag bag;
    bag.Add(u"IP", u"127.0.0.1");
    bag.Add(u"Port", u"80");
    const std::string port = std::to_string(camera.HttpPort());
    bag.Add(u"WebPort", std::u16string(port.begin(), port.end()));
    bag.Add(u"Encryption", u"0");
    bag.Add(u"EncodingMode", options.encoding == "mpeg4" ? u"1" : u"2");
    bag.Add(u"PaintingMode", options.painting == "2" ? u"2" : u"3");

    CostProbe probe;
    auto control = std::make_unique<control::CTavrelPlugInCtrl>();
    control->LoadProperties(bag);
    control->SetObjectRects({0, 0, 960, 540}, {0, 0, 960, 540});
    control->show();
    video::MainWindow* window = control->MainWindowObject();
    window->Pipeline().probe = &probe;
    if (control->StartRun() != u"1") {
        result.error = "StartRun failed";
        return result;
    }
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
    while (!probe.Any() && Clock::now() < giveUp)
        Wait(20);
    if (!probe.Any()) {
        result.error = "no picture within 10 s";
        return result;
    }
    Wait(kWarmUpMs);
    if (!options.recordFolder.empty()) {
        window->Pipeline().saveTargets.SetRecordFolder(platform::Variant::FromText(
            std::u16string(options.recordFolder.begin(), options.recordFolder.end())));
        window->Pipeline().saveTargets.SetRecordName("rtsp-pipeline-bench.avi");
        if (window->StartRecording() != 0) {
            result.error = "the recording did not start in " + options.recordFolder;
            return result;
        }
    }
    const std::vector<std::string> threads = {
        "rtp-receive", options.encoding == "mpeg4" ? "mpeg4-decode" : "h264-decode"};
    const Ns threadsBefore = ThreadsCpu(threads);
    const Ns processBefore = ProcessCpu(getpid());
    const Clock::time_point from = Clock::now();
    Wait(options.seconds * 1000);
    const Clock::time_point to = Clock::now();
    const Ns threadsCpu = ThreadsCpu(threads) - threadsBefore;
    const Ns processCpu = ProcessCpu(getpid()) - processBefore;
    if (!options.recordFolder.empty()) {
        window->StopRecording();
        std::filesystem::remove(std::filesystem::path(options.recordFolder) /
                                "rtsp-pipeline-bench.avi");
    }
    Wait(300);
    control.reset();
    camera.Stop();

    result.seconds = Seconds(to - from);
    const auto pictures = probe.Pictures(from, to);
    result.pictures = static_cast<int>(pictures.size());
    result.threadsCpuPerSecond = Seconds(threadsCpu) / result.seconds;
    result.decodeCpuPerSecond = Seconds(probe.DecodeCpu(from, to)) / result.seconds;
    result.processCpuPerSecond = Seconds(processCpu) / result.seconds;
    result.delta = Figures(pictures, false);
    result.key = Figures(pictures, true);
    return result;
}

struct AnchorResult {
    std::string error;
    double cpuPerSecond = 0;
};

AnchorResult RunAnchor(const Options& options) {
    AnchorResult result;
    test::CameraProcess camera(CameraArguments(options));
    if (!camera.Started()) {
        result.error = "the camera did not start: " + camera.Error();
        return result;
    }
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(camera.RtspPort()) + "/" +
                            (options.encoding == "mpeg4" ? "mpeg4/media.amp" : "h264/media.amp");
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp",
               "-threads", "1", "-i", url.c_str(), "-pix_fmt", "bgra", "-f", "null", "-",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        result.error = "fork failed";
        return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kWarmUpMs + 1000));
    const Ns before = ProcessCpu(pid);
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    const Ns after = ProcessCpu(pid);
    const Clock::time_point to = Clock::now();
    int status = 0;
    const bool ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    camera.Stop();
    if (ended) {
        result.error = "ffmpeg ended early (is it installed?), status " + std::to_string(status);
        return result;
    }
    result.cpuPerSecond = Seconds(after - before) / Seconds(to - from);
    return result;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-anchor") {
            options.anchor = false;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--encoding")
            options.encoding = value;
        else if (arg == "--size") {
            if (std::sscanf(value.c_str(), "%dx%d", &options.width, &options.height) != 2)
                return false;
        } else if (arg == "--fps")
            options.fps = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--kbits")
            options.kbits = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--seconds")
            options.seconds = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--json")
            options.json = value;
        else if (arg == "--painting")
            options.painting = value;
        else if (arg == "--record")
            options.recordFolder = value;
        else
            return false;
    }
    return (options.encoding == "h264" || options.encoding == "mpeg4") &&
           (options.painting == "2" || options.painting == "3");
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: rtsp-pipeline [--encoding h264|mpeg4] [--size WxH] [--fps N] "
                             "[--kbits N] [--seconds N] [--no-anchor] [--json FILE] "
                             "[--record FOLDER] [--painting 3|2]\n");
        return 2;
    }
    // 32-bit pixels, as ffmpeg's bgra.
    const auto boxes = bench::SetUpBenchProcess({.displayDepth = 32}).boxes;
    QApplication app(argc, argv);

    std::printf(
        "rtsp-pipeline: %s %dx%d at %d fps, %d kbit/s, %d s measured after %d ms of warm-up\n",
        options.encoding.c_str(), options.width, options.height, options.fps, options.kbits,
        options.seconds, kWarmUpMs);
    std::fflush(stdout);
    const PipelineResult ours = RunPipeline(options);
    if (!ours.error.empty()) {
        std::printf("pipeline: %s\n", ours.error.c_str());
        return 1;
    }
    const double overhead =
        ours.decodeCpuPerSecond > 0
            ? (ours.threadsCpuPerSecond - ours.decodeCpuPerSecond) / ours.decodeCpuPerSecond
            : 0;
    std::printf("pictures handed over: %d in %.1f s\n", ours.pictures, ours.seconds);
    std::printf("CPU-s per s of video: receive+decode threads %.4f, of which in the decoder %.4f "
                "(our overhead %.1f %% of the decode); whole viewer process %.4f\n",
                ours.threadsCpuPerSecond, ours.decodeCpuPerSecond, overhead * 100,
                ours.processCpuPerSecond);
    for (const auto& [name, f] : {std::pair{"delta", ours.delta}, std::pair{"key", ours.key}})
        std::printf("latency, %-5s pictures (%4d): median %.2f ms, p99 %.2f ms; minus decode: "
                    "median %.2f ms, "
                    "p99 %.2f ms; decode median %.2f ms\n",
                    name, f.count, f.median, f.p99, f.overMedian, f.overP99, f.decodeMedian);
    std::fflush(stdout);

    AnchorResult anchor;
    if (options.anchor) {
        anchor = RunAnchor(options);
        if (anchor.error.empty())
            std::printf("anchor: ffmpeg -threads 1 ... -pix_fmt bgra -f null: %.4f CPU-s per s; "
                        "ours/ffmpeg %.2f\n",
                        anchor.cpuPerSecond, ours.threadsCpuPerSecond / anchor.cpuPerSecond);
        else
            std::printf("anchor: %s\n", anchor.error.c_str());
    }
    if (!options.json.empty()) {
        if (FILE* file = std::fopen(options.json.c_str(), "w")) {
            std::fprintf(
                file,
                "{\"encoding\": \"%s\", \"width\": %d, \"height\": %d, \"fps\": %d, \"kbits\": %d, "
                "\"seconds\": %.3f, \"pictures\": %d, \"threads_cpu_per_s\": %.5f, "
                "\"decode_cpu_per_s\": %.5f, \"process_cpu_per_s\": %.5f, \"overhead\": %.4f, "
                "\"delta\": {\"count\": %d, \"median_ms\": %.3f, \"p99_ms\": %.3f, "
                "\"over_decode_median_ms\": %.3f, \"over_decode_p99_ms\": %.3f, "
                "\"decode_median_ms\": %.3f}, "
                "\"key\": {\"count\": %d, \"median_ms\": %.3f, \"p99_ms\": %.3f, "
                "\"over_decode_median_ms\": %.3f, \"over_decode_p99_ms\": %.3f, "
                "\"decode_median_ms\": %.3f}, "
                "\"ffmpeg_cpu_per_s\": %.5f}\n",
                options.encoding.c_str(), options.width, options.height, options.fps, options.kbits,
                ours.seconds, ours.pictures, ours.threadsCpuPerSecond, ours.decodeCpuPerSecond,
                ours.processCpuPerSecond, overhead, ours.delta.count, ours.delta.median,
                ours.delta.p99, ours.delta.overMedian, ours.delta.overP99, ours.delta.decodeMedian,
                ours.key.count, ours.key.median, ours.key.p99, ours.key.overMedian,
                ours.key.overP99, ours.key.decodeMedian, anchor.cpuPerSecond);
            std::fclose(file);
        }
    }
    return boxes->Records().empty() ? 0 : 1;
}
