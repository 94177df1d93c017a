// multi-stream: how many camera streams two cores carry, in one viewer with N
// controls in a grid, against N ffmpeg processes on the same streams.
//
//   multi-stream [--kind h264|mjpeg|both] [--counts N,N,...] [--max-streams N]
//                [--seconds N] [--tile WxH] [--aligned] [--no-anchor] [--json FILE]
//                [--quick]
//
// Streams (tavrel-camera --replay, so that many streams cost the camera little):
//   h264   1920x1080, 30 fps, 5000 kbit/s, noise, a key picture every 30
//   mjpeg  640x480, 30 fps, quality 80, noise
// For N = 1, 2, 4, 8, 12, 16, 20, then every 4 more (or --counts), up to
// --max-streams, until streams fall behind on that side at two counts in a
// row (one alone may be another process taking the cores for a moment):
//   ours    N controls of the real control in one window, laid out as the
//           viewer's grid (rows of ceil(sqrt N)), painter mode, 32-bit pixels,
//           Qt offscreen; every tile but the first muted, as the viewer's grid
//           starts them;
//   ffmpeg  N `ffmpeg -threads 1 [-rtsp_transport tcp] -i URL -pix_fmt bgra -f
//           null -` at once.
// Each of our runs is a child process of its own (--run-ours KIND N), so
// that it starts afresh and its RSS is its own. Each side gets its own camera. The streams start
// one after another over one key interval (1 s), as independent cameras' key pictures fall, or with
// --aligned all at once; 2 s of warm-up after every stream has its first
// picture, then --seconds (default 20) measured. --quick: 5 s, up to 4 streams.
//
// A stream is carried when it got every picture the camera sent in the
// measured time: at least fps x seconds less 1 % (the window's edges cut
// pictures; ffmpeg, which writes its count every 0.1 s, 0.2 s more), the
// camera's pace, and for ours with a 99th-percentile latency under 100 ms from
// the picture's last byte to its hand-over. A camera that falls behind sends
// fewer pictures, so a side that slows it fails too. A side whose pictures
// sent and not decoded grow by more than 0.2 s per stream, on average, over
// the window has fallen behind: none of its streams counts as carried.
// Reported per N and side: streams carried; CPU-s per second per stream (ours:
// per thread name and for the whole process; ffmpeg: its process); pictures
// the camera sent, handed over (ffmpeg: its frame count) and painted per tile;
// RSS per stream; the camera's own CPU.
#include "bench/BenchSupport.h"
#include "control/CTavrelPlugInCtrl.h"
#include "control/Dispatch.h"
#include "platform/PropertyBag.h"
#include "tests/support/CameraProcess.h"
#include "video/MainWindow.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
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
constexpr int kFps = 30;
constexpr double kLatencyLimitMs = 100;
// Growth of the pictures sent and not yet decoded, per stream, over the
// window, beyond which a side has fallen behind: the latency limit, and 0.1 s
// for ffmpeg's count, which it writes every 0.1 s. (The growth, not the end
// value: pictures a stream never decoded before the window, such as those of
// a session the viewer restarted, are a constant offset, not a lag.)
constexpr double kBacklogLimit = 0.2 * 30;
constexpr int kReplaySeconds = 2;
// The H.264 streams' key interval: 30 pictures.
constexpr int kKeyIntervalMs = 1000;

struct Options {
    std::vector<std::string> kinds = {"h264", "mjpeg"};
    std::vector<int> counts; // empty: 1, 2, 4, 8, 12, 16, 20, 24, ...
    int maxStreams = 64;
    int seconds = 20;
    int tileWidth = 0; // 0: 480x270 for h264, 320x240 for mjpeg
    int tileHeight = 0;
    bool anchor = true;
    // Every stream starts at once, so that the replayed streams' key pictures
    // arrive together; else the starts spread over one key interval, as the key
    // pictures of independent cameras fall.
    bool aligned = false;
    std::string json;
    std::string runOursKind; // set in a child that runs one of our runs
    int runOursStreams = 0;
};

struct Kind {
    std::string name;
    std::vector<std::string> cameraArguments;
    std::vector<std::string> pipelineThreads; // the receive and decoding threads
    int tileWidth, tileHeight;
};

Kind KindFor(const std::string& name, const Options& options) {
    Kind kind;
    kind.name = name;
    const std::vector<std::string> common = {"--fps",    std::to_string(kFps),           "--noise",
                                             "--replay", std::to_string(kReplaySeconds), "--log"};
    if (name == "h264") {
        kind.cameraArguments = {"--size", "1920x1080", "--kbits", "5000", "--key-interval", "30"};
        kind.pipelineThreads = {"rtp-receive", "h264-decode"};
        kind.tileWidth = 480;
        kind.tileHeight = 270;
    } else {
        kind.cameraArguments = {"--size", "640x480", "--quality", "80"};
        kind.pipelineThreads = {"mjpeg-display"};
        kind.tileWidth = 320;
        kind.tileHeight = 240;
    }
    kind.cameraArguments.insert(kind.cameraArguments.end(), common.begin(), common.end());
    // A Motion JPEG tile holds two HTTP connections (pictures and sound): past
    // the camera's usual 64, a grid of 33 would meet its busy answer.
    kind.cameraArguments.insert(kind.cameraArguments.end(), {"--max-connections", "1024"});
    if (options.tileWidth > 0) {
        kind.tileWidth = options.tileWidth;
        kind.tileHeight = options.tileHeight;
    }
    return kind;
}

// Each thread of this process: its name and run time in ns, by thread id.
std::map<std::string, std::pair<std::string, Ns>> ThreadTimes() {
    std::map<std::string, std::pair<std::string, Ns>> out;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string dir = task.path().string();
        out[task.path().filename().string()] = {
            ReadFirstLine(dir + "/comm"),
            Ns(std::strtoll(ReadFirstLine(dir + "/schedstat").c_str(), nullptr, 10))};
    }
    return out;
}

// The run time between two snapshots, summed by thread name. A thread that
// began meanwhile counts from zero.
std::map<std::string, Ns> TimeByName(const std::map<std::string, std::pair<std::string, Ns>>& from,
                                     const std::map<std::string, std::pair<std::string, Ns>>& to) {
    std::map<std::string, Ns> out;
    for (const auto& [tid, named] : to) {
        const auto before = from.find(tid);
        // SDL numbers its audio threads (SDLAudioP2, SDLAudioP3, ...): one name.
        std::string name = named.first;
        if (name.rfind("SDLAudio", 0) == 0)
            name.erase(name.find_last_not_of("0123456789") + 1);
        out[name] += named.second - (before != from.end() ? before->second.second : Ns{});
    }
    return out;
}

// The resident set of a process in MiB.
double RssMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double Seconds(Ns ns) {
    return std::chrono::duration<double>(ns).count();
}
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The video frames the camera has logged as sent, over all its streams.
std::size_t FramesSent(const test::CameraProcess& camera) {
    std::size_t count = 0;
    for (const std::string& line : camera.Lines())
        if (line.rfind("video: frame ", 0) == 0)
            ++count;
    return count;
}

// One control's pictures: hand-overs (decoding thread) and paints (GUI thread).
class TileProbe final : public video::PipelineProbe {
  public:
    void PicturePresented(uint64_t, Clock::time_point lastByte) override {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_mutex);
        m_presented.push_back({lastByte, now - lastByte});
    }
    void FramePainted(uint64_t sequence) override {
        if (sequence == m_lastPainted)
            return; // a repaint
        m_lastPainted = sequence;
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_mutex);
        m_painted.push_back(now);
    }
    bool Any() const {
        std::lock_guard lock(m_mutex);
        return !m_presented.empty();
    }
    std::size_t Presented() const {
        std::lock_guard lock(m_mutex);
        return m_presented.size();
    }
    // Pictures whose last byte arrived in [from, to), and their latencies in ms.
    std::vector<double> Latencies(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(m_mutex);
        std::vector<double> out;
        for (const auto& [arrived, latency] : m_presented)
            if (arrived >= from && arrived < to)
                out.push_back(Ms(latency));
        return out;
    }
    int Painted(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count_if(m_painted.begin(), m_painted.end(),
                                              [&](auto at) { return at >= from && at < to; }));
    }

  private:
    uint64_t m_lastPainted = 0; // GUI thread only
    mutable std::mutex m_mutex;
    std::vector<std::pair<Clock::time_point, Clock::duration>> m_presented; // guarded
    std::vector<Clock::time_point> m_painted;                               // guarded
};

struct SideResult {
    std::string side; // "ours" or "ffmpeg"
    std::string error;
    int streams = 0;
    int carried = 0;
    double seconds = 0;
    double expected = 0;      // pictures per stream at the camera's pace
    double sentPerStream = 0; // the camera's log, over all streams, per stream
    // At the window's end: pictures the camera had sent and the side had not yet
    // decoded (handed over), per stream; a side that falls behind builds it up.
    double backlogPerStream = 0;
    double backlogGrowth = 0; // the same at the end less at the start
    double handedPerStream = 0, minHanded = 0;
    double paintedPerTile = 0, minPainted = 0;
    double p50Ms = 0, p99Ms = 0, worstP99Ms = 0; // over all pictures; the worst stream's
    double processCpuPerStream = 0;              // ours: the whole viewer; ffmpeg: its processes
    double pipelineCpuPerStream = 0;             // ours: receive and decoding threads
    std::map<std::string, double> threadCpuPerStream;
    double rssPerStreamMiB = 0;
    double rssTotalMiB = 0;
    double cameraCpu = 0; // CPU-s per s, the whole camera
    int soundless = 0;    // ours: tiles whose sound output did not open
};

// A stream's count against the camera's pace, less 1 % for the window's edges
// (at least two: one at each edge) and `slack` pictures for how the count was sampled.
bool Carried(double count, double expected, double slack) {
    return count >= expected - std::max(2.0, 0.01 * expected) - slack;
}

SideResult RunOurs(const Kind& kind, int n, const Options& options) {
    SideResult result;
    result.side = "ours";
    result.streams = n;
    test::CameraProcess camera(kind.cameraArguments, 120000);
    if (!camera.Started()) {
        result.error = "the camera did not start: " + camera.Error();
        return result;
    }
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    const int rows = (n + columns - 1) / columns;
    // The probes outlive the grid, whose controls' threads report to them
    // until the controls are gone, on every way out of this function.
    std::vector<std::unique_ptr<TileProbe>> probes;
    auto grid = std::make_unique<QWidget>();
    grid->resize(columns * kind.tileWidth, rows * kind.tileHeight);
    grid->show();
    std::vector<control::CTavrelPlugInCtrl*> controls; // owned by the grid
    const std::string port = std::to_string(camera.HttpPort());
    for (int i = 0; i < n; ++i) {
        platform::PropertyBag bag;
        bag.Add(u"IP", u"127.0.0.1");
        bag.Add(u"Port", u"80");
        bag.Add(u"WebPort", std::u16string(port.begin(), port.end()));
        bag.Add(u"Encryption", u"0");
        bag.Add(u"EncodingMode", kind.name == "h264" ? u"2" : u"0");
        bag.Add(u"PaintingMode", u"3");
        auto* control = new control::CTavrelPlugInCtrl(grid.get());
        control->LoadProperties(bag);
        const int left = i % columns * kind.tileWidth;
        const int top = i / columns * kind.tileHeight;
        control->SetObjectRects({left, top, left + kind.tileWidth, top + kind.tileHeight},
                                {left, top, left + kind.tileWidth, top + kind.tileHeight});
        control->show();
        probes.push_back(std::make_unique<TileProbe>());
        control->MainWindowObject()->Pipeline().probe = probes.back().get();
        controls.push_back(control);
    }
    for (int i = 0; i < n; ++i) {
        if (controls[i]->StartRun() != u"1") {
            result.error = "StartRun failed on tile " + std::to_string(i + 1);
            return result;
        }
        if (i > 0)
            controls[i]->SendCommand(control::kCommandMute);
        if (!options.aligned)
            Wait(kKeyIntervalMs / n);
    }
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
    auto allStarted = [&] {
        return std::all_of(probes.begin(), probes.end(), [](const auto& p) { return p->Any(); });
    };
    while (!allStarted() && Clock::now() < giveUp)
        Wait(50);
    if (!allStarted()) {
        result.error = "not every tile had a picture within 30 s";
        return result;
    }
    Wait(kWarmUpMs);

    const auto threadsBefore = ThreadTimes();
    const Ns processBefore = ProcessCpu(getpid());
    const Ns cameraBefore = ProcessCpu(camera.Pid());
    const std::size_t sentBefore = FramesSent(camera);
    std::size_t handedBefore = 0;
    for (const auto& probe : probes)
        handedBefore += probe->Presented();
    const Clock::time_point from = Clock::now();
    Wait(options.seconds * 1000);
    const Clock::time_point to = Clock::now();
    const auto threadsAfter = ThreadTimes();
    const Ns processCpu = ProcessCpu(getpid()) - processBefore;
    const Ns cameraCpu = ProcessCpu(camera.Pid()) - cameraBefore;
    const std::size_t sentTotal = FramesSent(camera);
    std::size_t handedTotal = 0;
    for (const auto& probe : probes)
        handedTotal += probe->Presented();
    const std::size_t sent = sentTotal - sentBefore;
    result.backlogPerStream =
        (static_cast<double>(sentTotal) - static_cast<double>(handedTotal)) / n;
    result.backlogGrowth =
        result.backlogPerStream -
        (static_cast<double>(sentBefore) - static_cast<double>(handedBefore)) / n;
    // The whole process, Qt and the libraries included, as ffmpeg's processes are.
    result.rssTotalMiB = RssMiB(getpid());
    result.rssPerStreamMiB = result.rssTotalMiB / n;

    result.seconds = Seconds(to - from);
    result.expected = kFps * result.seconds;
    result.sentPerStream = static_cast<double>(sent) / n;
    std::vector<double> all;
    result.minHanded = 1e18;
    result.minPainted = 1e18;
    for (const auto& probe : probes) {
        const std::vector<double> latencies = probe->Latencies(from, to);
        const double p99 = Percentile(latencies, 99);
        const int painted = probe->Painted(from, to);
        result.handedPerStream += static_cast<double>(latencies.size()) / n;
        result.minHanded = std::min(result.minHanded, static_cast<double>(latencies.size()));
        result.paintedPerTile += static_cast<double>(painted) / n;
        result.minPainted = std::min(result.minPainted, static_cast<double>(painted));
        result.worstP99Ms = std::max(result.worstP99Ms, p99);
        all.insert(all.end(), latencies.begin(), latencies.end());
        if (Carried(static_cast<double>(latencies.size()), result.expected, 0) &&
            p99 < kLatencyLimitMs)
            ++result.carried;
    }
    if (result.backlogGrowth > kBacklogLimit)
        result.carried = 0; // which streams lag is not known: none counts as carried
    result.p50Ms = Percentile(all, 50);
    result.p99Ms = Percentile(all, 99);
    const double perStream = result.seconds * n;
    result.processCpuPerStream = Seconds(processCpu) / perStream;
    result.cameraCpu = Seconds(cameraCpu) / result.seconds;
    for (const auto& [name, ns] : TimeByName(threadsBefore, threadsAfter)) {
        if (name == "camera-stdout") {
            // The bench's reader of the camera's log is not the viewer's.
            result.processCpuPerStream -= Seconds(ns) / perStream;
            continue;
        }
        if (Seconds(ns) / perStream < 0.0005)
            continue; // idle threads
        result.threadCpuPerStream[name] = Seconds(ns) / perStream;
        if (std::find(kind.pipelineThreads.begin(), kind.pipelineThreads.end(), name) !=
            kind.pipelineThreads.end())
            result.pipelineCpuPerStream += Seconds(ns) / perStream;
    }
    grid.reset(); // the controls end their pipelines
    Wait(200);
    camera.Stop();
    return result;
}

// The last "frame=" of an ffmpeg progress file; -1 when there is none yet.
long LastFrame(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    long frame = -1;
    while (std::getline(in, line))
        if (line.rfind("frame=", 0) == 0)
            frame = std::atol(line.c_str() + 6);
    return frame;
}

SideResult RunFfmpeg(const Kind& kind, int n, const Options& options) {
    SideResult result;
    result.side = "ffmpeg";
    result.streams = n;
    test::CameraProcess camera(kind.cameraArguments, 120000);
    if (!camera.Started()) {
        result.error = "the camera did not start: " + camera.Error();
        return result;
    }
    const std::string url =
        kind.name == "h264"
            ? "rtsp://127.0.0.1:" + std::to_string(camera.RtspPort()) + "/h264/media.amp"
            : "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/mjpg/video.mjpg";
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("multi-stream-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<pid_t> pids;
    std::vector<std::string> progress;
    for (int i = 0; i < n; ++i) {
        progress.push_back((folder / ("progress-" + std::to_string(i) + ".txt")).string());
        std::filesystem::remove(progress.back());
        std::vector<std::string> args = {"ffmpeg",    "-nostdin",      "-loglevel",     "error",
                                         "-progress", progress.back(), "-stats_period", "0.1"};
        if (kind.name == "h264")
            args.insert(args.end(), {"-rtsp_transport", "tcp"});
        args.insert(args.end(),
                    {"-threads", "1", "-i", url, "-pix_fmt", "bgra", "-f", "null", "-"});
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execvp("ffmpeg", argv.data());
            _exit(127);
        }
        if (pid > 0)
            pids.push_back(pid);
        if (!options.aligned)
            std::this_thread::sleep_for(std::chrono::milliseconds(kKeyIntervalMs / n));
    }
    auto stopAll = [&] {
        for (pid_t pid : pids)
            kill(pid, SIGTERM);
        for (pid_t pid : pids)
            waitpid(pid, nullptr, 0);
        std::filesystem::remove_all(folder);
        camera.Stop();
    };
    if (static_cast<int>(pids.size()) != n) {
        result.error = "fork failed";
        stopAll();
        return result;
    }
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
    auto allStarted = [&] {
        return std::all_of(progress.begin(), progress.end(),
                           [](const std::string& p) { return LastFrame(p) > 0; });
    };
    while (!allStarted() && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!allStarted()) {
        result.error = "not every ffmpeg decoded a picture within 30 s (is ffmpeg installed?)";
        stopAll();
        return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kWarmUpMs));

    auto cpuOfAll = [&] {
        Ns sum{};
        for (pid_t pid : pids)
            sum += ProcessCpu(pid);
        return sum;
    };
    std::vector<long> framesBefore;
    for (const std::string& p : progress)
        framesBefore.push_back(LastFrame(p));
    const Ns before = cpuOfAll();
    const Ns cameraBefore = ProcessCpu(camera.Pid());
    const std::size_t sentBefore = FramesSent(camera);
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    const Clock::time_point to = Clock::now();
    const Ns cpu = cpuOfAll() - before;
    const Ns cameraCpu = ProcessCpu(camera.Pid()) - cameraBefore;
    const std::size_t sentTotal = FramesSent(camera);
    long decodedTotal = 0;
    for (const std::string& p : progress)
        decodedTotal += LastFrame(p);
    const std::size_t sent = sentTotal - sentBefore;
    result.backlogPerStream =
        (static_cast<double>(sentTotal) - static_cast<double>(decodedTotal)) / n;
    long decodedBefore = 0;
    for (const long frames : framesBefore)
        decodedBefore += frames;
    result.backlogGrowth =
        result.backlogPerStream -
        (static_cast<double>(sentBefore) - static_cast<double>(decodedBefore)) / n;
    for (pid_t pid : pids)
        result.rssTotalMiB += RssMiB(pid);
    result.rssPerStreamMiB = result.rssTotalMiB / n;
    int ended = 0;
    for (pid_t pid : pids)
        ended += waitpid(pid, nullptr, WNOHANG) == pid ? 1 : 0;

    result.seconds = Seconds(to - from);
    result.expected = kFps * result.seconds;
    result.sentPerStream = static_cast<double>(sent) / n;
    result.minHanded = 1e18;
    for (int i = 0; i < n; ++i) {
        const double frames = static_cast<double>(LastFrame(progress[i]) - framesBefore[i]);
        result.handedPerStream += frames / n;
        result.minHanded = std::min(result.minHanded, frames);
        // ffmpeg writes its count every 0.1 s: each end of the window may miss
        // up to 0.1 s of pictures.
        if (Carried(frames, result.expected, 2 * 0.1 * kFps))
            ++result.carried;
    }
    if (result.backlogGrowth > kBacklogLimit)
        result.carried = 0; // which streams lag is not known: none counts as carried
    result.processCpuPerStream = Seconds(cpu) / (result.seconds * n);
    result.pipelineCpuPerStream = result.processCpuPerStream;
    result.cameraCpu = Seconds(cameraCpu) / result.seconds;
    if (ended > 0)
        result.error = std::to_string(ended) + " ffmpeg processes ended early";
    stopAll();
    return result;
}

void Print(const Kind& kind, const SideResult& r) {
    if (!r.error.empty()) {
        std::printf("%-5s N=%-3d %-6s error: %s\n", kind.name.c_str(), r.streams, r.side.c_str(),
                    r.error.c_str());
        if (r.seconds == 0)
            return;
    }
    std::printf("%-5s N=%-3d %-6s carried %d/%d; per stream: sent %.1f, %s %.1f (min %.0f) of "
                "%.0f",
                kind.name.c_str(), r.streams, r.side.c_str(), r.carried, r.streams, r.sentPerStream,
                r.side == "ours" ? "handed over" : "decoded", r.handedPerStream, r.minHanded,
                r.expected);
    if (r.side == "ours")
        std::printf(", painted %.1f (min %.0f), latency median %.1f ms, p99 %.1f ms (worst "
                    "stream %.1f)",
                    r.paintedPerTile, r.minPainted, r.p50Ms, r.p99Ms, r.worstP99Ms);
    std::printf("; backlog at the end %.1f (grew %.1f)", r.backlogPerStream, r.backlogGrowth);
    std::printf("\n      CPU-s/s per stream: %s %.4f", r.side == "ours" ? "pipeline" : "ffmpeg",
                r.pipelineCpuPerStream);
    if (r.side == "ours") {
        std::printf(", whole process %.4f; by thread:", r.processCpuPerStream);
        for (const auto& [name, cpu] : r.threadCpuPerStream)
            std::printf(" %s %.4f", name.c_str(), cpu);
    }
    if (r.soundless > 0)
        std::printf("\n      tiles without sound (their sound output did not open): %d",
                    r.soundless);
    std::printf("\n      RSS %.1f MiB per stream (%.1f MiB in all); camera %.3f CPU-s/s\n",
                r.rssPerStreamMiB, r.rssTotalMiB, r.cameraCpu);
    std::fflush(stdout);
}

std::string Json(const Kind& kind, const SideResult& r) {
    std::string error = r.error;
    std::replace(error.begin(), error.end(), '"', '\'');
    std::replace(error.begin(), error.end(), '\\', '/');
    std::ostringstream out;
    out << "{\"kind\": \"" << kind.name << "\", \"side\": \"" << r.side
        << "\", \"streams\": " << r.streams << ", \"carried\": " << r.carried << ", \"error\": \""
        << error << "\", \"seconds\": " << r.seconds << ", \"expected_per_stream\": " << r.expected
        << ", \"sent_per_stream\": " << r.sentPerStream
        << ", \"backlog_per_stream\": " << r.backlogPerStream
        << ", \"backlog_growth\": " << r.backlogGrowth
        << ", \"handed_per_stream\": " << r.handedPerStream << ", \"min_handed\": " << r.minHanded
        << ", \"painted_per_tile\": " << r.paintedPerTile << ", \"min_painted\": " << r.minPainted
        << ", \"p50_ms\": " << r.p50Ms << ", \"p99_ms\": " << r.p99Ms
        << ", \"worst_p99_ms\": " << r.worstP99Ms
        << ", \"pipeline_cpu_per_stream\": " << r.pipelineCpuPerStream
        << ", \"process_cpu_per_stream\": " << r.processCpuPerStream << ", \"threads\": {";
    bool first = true;
    for (const auto& [name, cpu] : r.threadCpuPerStream) {
        out << (first ? "" : ", ") << "\"" << name << "\": " << cpu;
        first = false;
    }
    out << "}, \"rss_per_stream_mib\": " << r.rssPerStreamMiB
        << ", \"rss_total_mib\": " << r.rssTotalMiB << ", \"camera_cpu\": " << r.cameraCpu
        << ", \"soundless\": " << r.soundless << "}";
    return out.str();
}

std::vector<int> Counts(const Options& options) {
    if (!options.counts.empty())
        return options.counts;
    std::vector<int> out = {1, 2, 4, 8, 12, 16, 20};
    while (out.back() + 4 <= options.maxStreams)
        out.push_back(out.back() + 4);
    out.erase(std::remove_if(out.begin(), out.end(), [&](int n) { return n > options.maxStreams; }),
              out.end());
    return out;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-anchor") {
            options.anchor = false;
            continue;
        }
        if (arg == "--aligned") {
            options.aligned = true;
            continue;
        }
        if (arg == "--quick") {
            options.seconds = 5;
            options.maxStreams = 4;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--run-ours") {
            // A child's one run: --run-ours KIND N.
            if (i + 1 >= argc)
                return false;
            options.runOursKind = value;
            options.runOursStreams = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--kind") {
            if (value == "both")
                options.kinds = {"h264", "mjpeg"};
            else if (value == "h264" || value == "mjpeg")
                options.kinds = {value};
            else
                return false;
        } else if (arg == "--counts") {
            options.counts.clear();
            std::istringstream list(value);
            std::string item;
            while (std::getline(list, item, ','))
                if (const int n = std::atoi(item.c_str()); n > 0)
                    options.counts.push_back(n);
            if (options.counts.empty())
                return false;
        } else if (arg == "--max-streams") {
            options.maxStreams = std::clamp(std::atoi(value.c_str()), 1, 256);
        } else if (arg == "--seconds") {
            options.seconds = std::max(1, std::atoi(value.c_str()));
        } else if (arg == "--tile") {
            if (std::sscanf(value.c_str(), "%dx%d", &options.tileWidth, &options.tileHeight) != 2 ||
                options.tileWidth < 8 || options.tileHeight < 8)
                return false;
        } else if (arg == "--json") {
            options.json = value;
        } else {
            return false;
        }
    }
    return true;
}

// The value after `"key": ` in a JSON line of ours; empty when absent.
std::string JsonValue(const std::string& line, const std::string& key) {
    const std::string marker = "\"" + key + "\": ";
    const std::size_t at = line.find(marker);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + marker.size();
    if (line[start] == '"')
        return line.substr(start + 1, line.find('"', start + 1) - start - 1);
    return line.substr(start, line.find_first_of(",}", start) - start);
}

// One of our runs in a child process of its own, so that each starts from a
// fresh process and its RSS is its own. Relays the child's lines and returns
// its JSON line (empty when it gave none).
std::string RunOursInChild(const Kind& kind, int n, const Options& options) {
    std::string command =
        std::filesystem::read_symlink("/proc/self/exe").string() + " --run-ours " + kind.name +
        " " + std::to_string(n) + " --seconds " + std::to_string(options.seconds) + " --tile " +
        std::to_string(kind.tileWidth) + "x" + std::to_string(kind.tileHeight) + " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return {};
    std::string json;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, child)) {
        std::string line = buffer;
        if (line.rfind("json: ", 0) == 0) {
            json = line.substr(6);
            while (!json.empty() && json.back() == '\n')
                json.pop_back();
        } else if (line.rfind("CRITICAL: ", 0) != 0 && line.rfind("QStandardPaths: ", 0) != 0) {
            // (SDL's disk device and Qt's runtime folder announce themselves.)
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
    }
    if (pclose(child) != 0 && json.empty())
        std::printf("%-5s N=%-3d ours   error: the run ended without a result\n", kind.name.c_str(),
                    n);
    return json;
}

int RunOursHere(const Options& options, int argc, char** argv) {
    // Every control opens the sound output: SDL's disk device into /dev/null
    // opens as often as asked, and no microphone keeps the talk thread out.
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    setenv("SDL_DISKAUDIOFILEIN", "/nonexistent/tavrel-microphone.raw", 0);
    // 32-bit pixels, as ffmpeg's bgra.
    const auto boxes = bench::SetUpBenchProcess({.displayDepth = 32}).boxes;
    QApplication app(argc, argv);
    const Kind kind = KindFor(options.runOursKind, options);
    SideResult result = RunOurs(kind, options.runOursStreams, options);
    // SDL 2 keeps at most 16 audio devices open: in a larger grid the later
    // tiles say so in a box and go on without sound. That is counted, not a
    // failed run; any other box is.
    for (const platform::BoxRecord& box : boxes->Records()) {
        if (box.text == u"Can't initialize sound device")
            ++result.soundless;
        else if (result.error.empty())
            result.error = "a message box came up";
    }
    Print(kind, result);
    std::printf("json: %s\n", Json(kind, result).c_str());
    return result.error.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options) ||
        (!options.runOursKind.empty() && options.runOursKind != "h264" &&
         options.runOursKind != "mjpeg")) {
        std::fprintf(stderr, "usage: multi-stream [--kind h264|mjpeg|both] [--counts N,N,...] "
                             "[--max-streams N] [--seconds N] [--tile WxH] [--aligned] "
                             "[--no-anchor] [--json FILE] [--quick]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    if (!options.runOursKind.empty())
        return RunOursHere(options, argc, argv);
    // The cameras are this program's neighbours, unless TAVREL_BIN_DIR names a folder.
    setenv("TAVREL_BIN_DIR", std::filesystem::read_symlink("/proc/self/exe").parent_path().c_str(),
           0);

    std::printf("multi-stream: %d s measured after %d ms of warm-up, %d fps, replay loop %d s; "
                "load average %s\n",
                options.seconds, kWarmUpMs, kFps, kReplaySeconds,
                ReadFirstLine("/proc/loadavg").c_str());
    std::fflush(stdout);
    std::vector<std::string> json;
    int status = 0;
    for (const std::string& name : options.kinds) {
        const Kind kind = KindFor(name, options);
        // A side stops after two counts in a row at which a stream fell behind
        // (one alone may be another process taking the cores for a moment), or
        // at an error; counts given with --counts all run.
        const int stopAfterMisses = options.counts.empty() ? 2 : 1 << 30;
        int oursMisses = 0, anchorMisses = options.anchor ? 0 : stopAfterMisses;
        int oursMost = 0, anchorMost = 0;
        for (const int n : Counts(options)) {
            if (oursMisses >= stopAfterMisses && anchorMisses >= stopAfterMisses)
                break;
            if (oursMisses < stopAfterMisses) {
                const std::string ours = RunOursInChild(kind, n, options);
                if (!ours.empty())
                    json.push_back(ours);
                const bool clean = !ours.empty() && JsonValue(ours, "error").empty();
                if (clean && JsonValue(ours, "carried") == std::to_string(n)) {
                    oursMisses = 0;
                    oursMost = n;
                } else {
                    oursMisses = clean ? oursMisses + 1 : stopAfterMisses;
                }
                if (!clean)
                    status = 1;
            }
            if (anchorMisses < stopAfterMisses) {
                const SideResult anchor = RunFfmpeg(kind, n, options);
                Print(kind, anchor);
                json.push_back(Json(kind, anchor));
                if (anchor.error.empty() && anchor.carried == n) {
                    anchorMisses = 0;
                    anchorMost = n;
                } else {
                    anchorMisses = anchor.error.empty() ? anchorMisses + 1 : stopAfterMisses;
                }
                if (!anchor.error.empty())
                    status = 1;
            }
        }
        std::printf("%s: the most streams all carried, of the counts tried: ours %d", name.c_str(),
                    oursMost);
        if (options.anchor)
            std::printf(", ffmpeg %d", anchorMost);
        std::printf("\n\n");
        std::fflush(stdout);
    }
    if (!options.json.empty()) {
        if (FILE* file = std::fopen(options.json.c_str(), "w")) {
            std::fprintf(file, "[\n");
            for (std::size_t i = 0; i < json.size(); ++i)
                std::fprintf(file, "  %s%s\n", json[i].c_str(), i + 1 < json.size() ? "," : "");
            std::fprintf(file, "]\n");
            std::fclose(file);
        }
    }
    return status;
}
