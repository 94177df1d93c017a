// rtsp-pipeline: what the live RTSP picture path costs, on the real control,
// video window, receive thread and decoding thread against tavrel-camera, and
// what ffmpeg costs on the same stream.
//
//   rtsp-pipeline [--encoding h264|mpeg4] [--size WxH] [--fps N] [--kbits N]
//                 [--seconds N] [--no-anchor] [--json FILE] [--record FOLDER]
//                 [--painting MODES] [--starts N] [--trace]
//
// One run per painting mode of MODES (a comma-separated list of 1 blit, 2
// OpenGL, 3 painter; default 3), one after the other on the same camera
// settings: the camera sends a noisy test picture (so the encoder spends its
// bits as on a real scene) at the given rate; the control shows it in that
// mode (in OpenGL mode H.264 pictures are converted in a shader instead of on
// the decoding thread). After a warm-up, for N seconds (default 20):
//   - CPU: the processor time of the rtp-receive and decoding threads (their
//     scheduler statistics, in ns) per second of video, and the part of it
//     spent inside the decoder's calls (each call timed on the thread's own
//     clock): the rest is our overhead (receive, reassembly, ring, rebuild,
//     conversion, hand-over); the GUI thread, Mesa's llvmpipe threads (the
//     work a GPU does on a machine with one) and the whole process apart;
//   - latency: from a picture's last packet leaving the receiver into the ring
//     to its hand-over to the window, median and 99th percentile, key
//     pictures apart, and the same minus the picture's decode time;
//   - the present: each update the GUI thread runs that shows a frame (the
//     widget's paint and its copy to the screen, or the OpenGL window's draw
//     and buffer swap) timed around the event, wall and thread time; pacing:
//     frames shown again while a newer one was already handed over (must be
//     0), frames handed over but never shown (a newer one replaced them
//     first), the interval between frames shown, median and p99; and the
//     latency from a picture's last byte to the end of its first present.
// With --starts N, each mode is then started N times on a camera that drops
// each session's first key picture, so the first picture that can be shown
// is the next key picture, one second (--key-interval frames) later: the time
// from StartRun to the end of the first present, median, with the wait for
// that key picture (its last byte's arrival after StartRun) apart.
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
#include "platform/Trace.h"
#include "present/VideoPresenter.h"
#include "tests/support/CameraProcess.h"
#include "video/MainWindow.h"
#include "video/ThreadCpuTime.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <mutex>
#include <optional>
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
    std::vector<std::string> paintings = {"3"}; // PaintingMode: 1 blit, 2 OpenGL, 3 painter
    int starts = 0;
    std::string recordFolder;
};

const char* ModeName(const std::string& mode) {
    return mode == "1" ? "blit" : mode == "2" ? "OpenGL" : "painter";
}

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
    void PicturePresented(uint64_t sequence, Clock::time_point arrived) override {
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard lock(m_mutex);
            m_pictures.push_back(
                {sequence, arrived, now, now - arrived, m_pendingWall, m_pendingCpu, m_pendingKey});
        }
        m_latestHandedOver.store(sequence);
    }
    // GUI thread, inside the update that BeginPresent/EndPresent frame.
    void FramePainted(uint64_t sequence) override { m_paintedInUpdate = sequence; }

    struct Picture {
        uint64_t sequence;
        Clock::time_point arrived;
        Clock::time_point handedOver;
        Ns latency;
        Ns decodeWall;
        Ns decodeCpu;
        bool key;
    };
    // A GUI-thread update that showed frame `sequence`.
    struct Present {
        uint64_t sequence;
        Clock::time_point end;
        Ns wall;
        Ns cpu;
        bool first; // the frame's first showing
        bool stale; // a newer frame had been handed over before the update began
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
    // The first picture handed over, if any.
    bool First(Picture& out) const {
        std::lock_guard lock(m_mutex);
        if (m_pictures.empty())
            return false;
        out = m_pictures.front();
        return true;
    }
    // The hand-over of `sequence`, if it was seen.
    bool Find(uint64_t sequence, Picture& out) const {
        std::lock_guard lock(m_mutex);
        for (const Picture& p : m_pictures)
            if (p.sequence == sequence) {
                out = p;
                return true;
            }
        return false;
    }

    // GUI thread: an update begins and ends; it counts as a present when it
    // painted a frame.
    void BeginPresent() {
        m_paintedInUpdate = 0;
        m_latestAtBegin = m_latestHandedOver.load();
    }
    void EndPresent(Ns wall, Ns cpu) {
        if (m_paintedInUpdate == 0)
            return;
        const uint64_t sequence = m_paintedInUpdate;
        m_presents.push_back({sequence, Clock::now(), wall, cpu, sequence > m_lastShown,
                              sequence < m_latestAtBegin});
        m_lastShown = std::max(m_lastShown, sequence);
    }
    const std::vector<Present>& Presents() const { return m_presents; }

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
    std::atomic<uint64_t> m_latestHandedOver{0};
    // GUI thread only.
    uint64_t m_paintedInUpdate = 0;
    uint64_t m_latestAtBegin = 0;
    uint64_t m_lastShown = 0;
    std::vector<Present> m_presents;
};

// Times every update the GUI thread runs (a widget's paint and flush, or an
// OpenGL window's draw and swap) for the probe set here.
class BenchApplication final : public QApplication {
  public:
    using QApplication::QApplication;
    CostProbe* presentProbe = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!presentProbe || event->type() != QEvent::UpdateRequest || m_inUpdate)
            return QApplication::notify(receiver, event);
        m_inUpdate = true;
        presentProbe->BeginPresent();
        const Ns cpuBefore = video::ThreadCpuTime();
        const Clock::time_point before = Clock::now();
        const bool done = QApplication::notify(receiver, event);
        presentProbe->EndPresent(Clock::now() - before, video::ThreadCpuTime() - cpuBefore);
        m_inUpdate = false;
        return done;
    }

  private:
    bool m_inUpdate = false;
};

// The run time of this process's threads whose names `match`, in ns.
Ns ThreadsCpu(const std::function<bool(const std::string& name, pid_t tid)>& match) {
    Ns sum{};
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string comm = ReadFirstLine(task.path().string() + "/comm");
        const pid_t tid = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
        if (!match(comm, tid))
            continue;
        sum += Ns(
            std::strtoll(ReadFirstLine(task.path().string() + "/schedstat").c_str(), nullptr, 10));
    }
    return sum;
}
Ns ThreadsCpu(const std::vector<std::string>& names) {
    return ThreadsCpu([&](const std::string& name, pid_t) {
        return std::find(names.begin(), names.end(), name) != names.end();
    });
}
Ns GuiThreadCpu() {
    return ThreadsCpu([](const std::string&, pid_t tid) { return tid == getpid(); });
}
// Mesa's software renderer's threads.
Ns LlvmpipeCpu() {
    return ThreadsCpu(
        [](const std::string& name, pid_t) { return name.rfind("llvmpipe", 0) == 0; });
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

// A control on the camera in `mode`, shown at the picture's size up to 960 x
// 540; null after printing why when it can't be made.
std::unique_ptr<control::CTavrelPlugInCtrl>
MakeControl(const Options& options, const test::CameraProcess& camera, const std::string& mode) {
    platform::PropertyBag bag;
    bag.Add(u"IP", u"127.0.0.1");
    bag.Add(u"Port", u"80");
    const std::string port = std::to_string(camera.HttpPort());
    bag.Add(u"WebPort", std::u16string(port.begin(), port.end()));
    bag.Add(u"Encryption", u"0");
    bag.Add(u"EncodingMode", options.encoding == "mpeg4" ? u"1" : u"2");
    bag.Add(u"PaintingMode", std::u16string(mode.begin(), mode.end()));
    auto control = std::make_unique<control::CTavrelPlugInCtrl>();
    control->LoadProperties(bag);
    const int width = std::min(options.width, 960);
    const int height = std::min(options.height, 540);
    control->SetObjectRects({0, 0, width, height}, {0, 0, width, height});
    control->show();
    return control;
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

struct PresentFigures {
    int presents = 0;
    double wallMedian = 0, wallP99 = 0, cpuMean = 0; // ms per present on the GUI thread
    int shownAgainWhileNewer = 0;                    // a frame shown again while a newer one waited
    int shownLate = 0; // a frame's first showing while a newer one waited
    int handedOver = 0;
    int neverShown = 0;
    double intervalMedian = 0, intervalP99 = 0; // ms between frames shown
    double latencyMedian = 0, latencyP99 = 0;   // ms, last byte to the end of the first present
};

PresentFigures PresentsIn(const CostProbe& probe, Clock::time_point from, Clock::time_point to) {
    PresentFigures f;
    std::vector<double> wall, interval, latency;
    double cpu = 0;
    std::map<uint64_t, Clock::time_point> firstShown;
    Clock::time_point previous{};
    for (const auto& p : probe.Presents()) {
        if (p.first)
            firstShown[p.sequence] = p.end;
        if (p.end < from || p.end >= to)
            continue;
        ++f.presents;
        wall.push_back(Ms(p.wall));
        cpu += Ms(p.cpu);
        f.shownAgainWhileNewer += !p.first && p.stale;
        f.shownLate += p.first && p.stale;
        if (!p.first)
            continue;
        if (previous != Clock::time_point{})
            interval.push_back(Ms(p.end - previous));
        previous = p.end;
        if (CostProbe::Picture picture; probe.Find(p.sequence, picture))
            latency.push_back(Ms(p.end - picture.arrived));
    }
    // Frames handed over in the window (but not in its last 300 ms, whose
    // present may come after it) that no update showed.
    for (const auto& picture : probe.Pictures(from, to - std::chrono::milliseconds(300))) {
        ++f.handedOver;
        f.neverShown += firstShown.count(picture.sequence) == 0;
    }
    f.wallMedian = Percentile(wall, 50);
    f.wallP99 = Percentile(wall, 99);
    f.cpuMean = f.presents ? cpu / f.presents : 0;
    f.intervalMedian = Percentile(interval, 50);
    f.intervalP99 = Percentile(interval, 99);
    f.latencyMedian = Percentile(latency, 50);
    f.latencyP99 = Percentile(latency, 99);
    return f;
}

struct PipelineResult {
    std::string error;
    std::string mode;
    std::string backend; // the presenter's back end that ran
    double seconds = 0;
    int pictures = 0;
    double threadsCpuPerSecond = 0;  // receive + decoding thread
    double decodeCpuPerSecond = 0;   // inside the decoder's calls
    double guiCpuPerSecond = 0;      // the GUI thread
    double llvmpipeCpuPerSecond = 0; // Mesa's renderer threads
    double processCpuPerSecond = 0;  // the whole viewer process, painting included
    LatencyFigures delta, key;
    PresentFigures present;
};

PipelineResult RunPipeline(const Options& options, const std::string& mode, BenchApplication& app) {
    PipelineResult result;
    result.mode = mode;
    test::CameraProcess camera(CameraArguments(options));
    if (!camera.Started()) {
        result.error = "the camera did not start: " + camera.Error();
        return result;
    }
    CostProbe probe;
    auto control = MakeControl(options, camera, mode);
    video::MainWindow* window = control->MainWindowObject();
    window->Pipeline().probe = &probe;
    app.presentProbe = &probe;
    struct Detach {
        BenchApplication& app;
        ~Detach() { app.presentProbe = nullptr; }
    } detach{app};
    if (control->StartRun() != u"1") {
        result.error = "StartRun failed";
        return result;
    }
    if (window->Presenter())
        result.backend = std::string(window->Presenter()->ActiveBackend());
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
    const Ns guiBefore = GuiThreadCpu();
    const Ns llvmpipeBefore = LlvmpipeCpu();
    const Ns processBefore = ProcessCpu(getpid());
    const Clock::time_point from = Clock::now();
    Wait(options.seconds * 1000);
    const Clock::time_point to = Clock::now();
    const Ns threadsCpu = ThreadsCpu(threads) - threadsBefore;
    const Ns guiCpu = GuiThreadCpu() - guiBefore;
    const Ns llvmpipeCpu = LlvmpipeCpu() - llvmpipeBefore;
    const Ns processCpu = ProcessCpu(getpid()) - processBefore;
    if (!options.recordFolder.empty()) {
        window->StopRecording();
        std::filesystem::remove(std::filesystem::path(options.recordFolder) /
                                "rtsp-pipeline-bench.avi");
    }
    Wait(300);
    app.presentProbe = nullptr;
    control.reset();
    camera.Stop();

    result.seconds = Seconds(to - from);
    const auto pictures = probe.Pictures(from, to);
    result.pictures = static_cast<int>(pictures.size());
    result.threadsCpuPerSecond = Seconds(threadsCpu) / result.seconds;
    result.decodeCpuPerSecond = Seconds(probe.DecodeCpu(from, to)) / result.seconds;
    result.guiCpuPerSecond = Seconds(guiCpu) / result.seconds;
    result.llvmpipeCpuPerSecond = Seconds(llvmpipeCpu) / result.seconds;
    result.processCpuPerSecond = Seconds(processCpu) / result.seconds;
    result.delta = Figures(pictures, false);
    result.key = Figures(pictures, true);
    result.present = PresentsIn(probe, from, to);
    return result;
}

struct StartFigures {
    std::string error;
    int starts = 0;
    int failed = 0;             // starts that showed no picture within 10 s
    int firstNotKey = 0;        // starts whose first picture handed over was not a key picture
    double startRunMedian = 0;  // ms until StartRun returned
    double shownMedian = 0;     // ms from StartRun to the end of the first present
    double keyWaitMedian = 0;   // ms from StartRun to the first picture's last byte
    double afterWaitMedian = 0; // ms from that last byte to the end of the first present
    double shownMax = 0;
};

// `count` starts of a control in `mode` on one camera that drops each
// session's first key picture.
StartFigures RunStarts(const Options& options, const std::string& mode, int count,
                       BenchApplication& app) {
    StartFigures f;
    std::vector<std::string> arguments = CameraArguments(options);
    arguments.push_back("--drop-first-key");
    arguments.push_back("--log");
    test::CameraProcess camera(arguments);
    if (!camera.Started()) {
        f.error = "the camera did not start: " + camera.Error();
        return f;
    }
    std::vector<double> startRun, shown, keyWait, afterWait;
    for (int i = 0; i < count; ++i) {
        CostProbe probe;
        auto control = MakeControl(options, camera, mode);
        Wait(300); // shown and settled before the clock starts
        control->MainWindowObject()->Pipeline().probe = &probe;
        app.presentProbe = &probe;
        const Clock::time_point begin = Clock::now();
        const bool started = control->StartRun() == u"1";
        const Clock::time_point returned = Clock::now();
        const Clock::time_point giveUp = returned + std::chrono::seconds(10);
        // The first picture handed over is the key picture the start waited
        // for (the first shown may be a newer one that replaced it). The
        // window may paint before it (its waiting text), so the start ends at
        // the first showing of a picture handed over since.
        CostProbe::Picture first{};
        std::optional<CostProbe::Present> shownFirst;
        auto firstShown = [&] {
            if (!probe.First(first))
                return false;
            for (const auto& p : probe.Presents())
                if (p.first && p.sequence >= first.sequence) {
                    shownFirst = p;
                    return true;
                }
            return false;
        };
        while (started && !firstShown() && Clock::now() < giveUp)
            Wait(5);
        app.presentProbe = nullptr;
        const bool any = shownFirst.has_value();
        if (!started || !any) {
            // Counted and told; the other starts still give their figures.
            ++f.failed;
            std::printf("start %d, %s mode: %s\n", i + 1, ModeName(mode),
                        !started      ? "StartRun failed"
                        : probe.Any() ? "pictures handed over, none shown within 10 s"
                                      : "no picture handed over within 10 s");
            // What the camera did last, to tell a stalled stream from one
            // the pipeline did not show.
            const std::vector<std::string> lines = camera.Lines();
            for (size_t l = lines.size() > 6 ? lines.size() - 6 : 0; l < lines.size(); ++l)
                std::printf("  camera: %s\n", lines[l].c_str());
            std::fflush(stdout);
            control.reset();
            Wait(300);
            continue;
        }
        const Clock::time_point end = shownFirst->end;
        startRun.push_back(Ms(returned - begin));
        shown.push_back(Ms(end - begin));
        keyWait.push_back(Ms(first.arrived - begin));
        afterWait.push_back(Ms(end - first.arrived));
        f.firstNotKey += first.key ? 0 : 1;
        control.reset();
        Wait(300);
    }
    f.starts = count - f.failed;
    if (f.starts == 0)
        f.error = "no start showed a picture";
    f.startRunMedian = Percentile(startRun, 50);
    f.shownMedian = Percentile(shown, 50);
    f.keyWaitMedian = Percentile(keyWait, 50);
    f.afterWaitMedian = Percentile(afterWait, 50);
    f.shownMax = Percentile(shown, 100);
    return f;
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
        if (arg == "--trace") {
            platform::EnableTraceToStderr(true);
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
        else if (arg == "--painting") {
            options.paintings.clear();
            std::istringstream list(value);
            for (std::string mode; std::getline(list, mode, ',');)
                options.paintings.push_back(mode);
        } else if (arg == "--starts")
            options.starts = std::max(0, std::atoi(value.c_str()));
        else if (arg == "--record")
            options.recordFolder = value;
        else
            return false;
    }
    const bool modesKnown =
        !options.paintings.empty() &&
        std::all_of(options.paintings.begin(), options.paintings.end(),
                    [](const std::string& m) { return m == "1" || m == "2" || m == "3"; });
    return (options.encoding == "h264" || options.encoding == "mpeg4") && modesKnown;
}

void PrintRun(const PipelineResult& r) {
    const double overhead =
        r.decodeCpuPerSecond > 0
            ? (r.threadsCpuPerSecond - r.decodeCpuPerSecond) / r.decodeCpuPerSecond
            : 0;
    std::printf("\n[%s mode, presenter %s] pictures handed over: %d in %.1f s\n", ModeName(r.mode),
                r.backend.c_str(), r.pictures, r.seconds);
    std::printf("CPU-s per s of video: receive+decode threads %.4f, of which in the decoder %.4f "
                "(our overhead %.1f %% of the decode); GUI thread %.4f; llvmpipe threads %.4f; "
                "whole viewer process %.4f\n",
                r.threadsCpuPerSecond, r.decodeCpuPerSecond, overhead * 100, r.guiCpuPerSecond,
                r.llvmpipeCpuPerSecond, r.processCpuPerSecond);
    for (const auto& [name, f] : {std::pair{"delta", r.delta}, std::pair{"key", r.key}})
        std::printf("latency to hand-over, %-5s pictures (%4d): median %.2f ms, p99 %.2f ms; "
                    "minus decode: median %.2f ms, p99 %.2f ms; decode median %.2f ms\n",
                    name, f.count, f.median, f.p99, f.overMedian, f.overP99, f.decodeMedian);
    const PresentFigures& p = r.present;
    std::printf("present on the GUI thread (%d): wall median %.2f ms, p99 %.2f ms; thread CPU "
                "mean %.2f ms\n",
                p.presents, p.wallMedian, p.wallP99, p.cpuMean);
    std::printf("pacing: shown again while a newer one waited %d, shown late %d; never shown %d "
                "of %d; interval between frames shown median %.1f ms, p99 %.1f ms\n",
                p.shownAgainWhileNewer, p.shownLate, p.neverShown, p.handedOver, p.intervalMedian,
                p.intervalP99);
    std::printf("latency to the end of the first present: median %.2f ms, p99 %.2f ms\n",
                p.latencyMedian, p.latencyP99);
    std::fflush(stdout);
}

void PrintStarts(const std::string& mode, const StartFigures& f) {
    if (!f.error.empty()) {
        std::printf("starts, %s mode: %s\n", ModeName(mode), f.error.c_str());
        return;
    }
    std::printf("starts, %s mode (%d shown, %d failed; first key picture dropped): StartRun "
                "returns after %.1f ms; "
                "first picture on screen %.1f ms after StartRun (max %.1f); wait for the key "
                "picture (its last byte) %.1f ms; from there to the end of the first present %.1f "
                "ms; first picture not a key picture: %d\n",
                ModeName(mode), f.starts, f.failed, f.startRunMedian, f.shownMedian, f.shownMax,
                f.keyWaitMedian, f.afterWaitMedian, f.firstNotKey);
    std::fflush(stdout);
}

void WriteJson(const Options& options, const std::vector<PipelineResult>& runs,
               const std::vector<std::pair<std::string, StartFigures>>& starts, double ffmpegCpu) {
    FILE* file = std::fopen(options.json.c_str(), "w");
    if (!file)
        return;
    std::fprintf(file,
                 "{\"encoding\": \"%s\", \"width\": %d, \"height\": %d, \"fps\": %d, "
                 "\"kbits\": %d, \"ffmpeg_cpu_per_s\": %.5f, \"runs\": [",
                 options.encoding.c_str(), options.width, options.height, options.fps,
                 options.kbits, ffmpegCpu);
    for (size_t i = 0; i < runs.size(); ++i) {
        const PipelineResult& r = runs[i];
        const PresentFigures& p = r.present;
        const double overhead =
            r.decodeCpuPerSecond > 0
                ? (r.threadsCpuPerSecond - r.decodeCpuPerSecond) / r.decodeCpuPerSecond
                : 0;
        std::fprintf(
            file,
            "%s{\"mode\": \"%s\", \"presenter\": \"%s\", \"seconds\": %.3f, "
            "\"pictures\": %d, \"threads_cpu_per_s\": %.5f, \"decode_cpu_per_s\": %.5f, "
            "\"overhead\": %.4f, \"gui_cpu_per_s\": %.5f, \"llvmpipe_cpu_per_s\": %.5f, "
            "\"process_cpu_per_s\": %.5f, "
            "\"delta\": {\"count\": %d, \"median_ms\": %.3f, \"p99_ms\": %.3f, "
            "\"over_decode_median_ms\": %.3f, \"over_decode_p99_ms\": %.3f, "
            "\"decode_median_ms\": %.3f}, "
            "\"key\": {\"count\": %d, \"median_ms\": %.3f, \"p99_ms\": %.3f, "
            "\"over_decode_median_ms\": %.3f, \"over_decode_p99_ms\": %.3f, "
            "\"decode_median_ms\": %.3f}, "
            "\"present\": {\"count\": %d, \"wall_median_ms\": %.3f, \"wall_p99_ms\": %.3f, "
            "\"cpu_mean_ms\": %.3f, \"shown_again_while_newer\": %d, \"shown_late\": %d, "
            "\"handed_over\": %d, \"never_shown\": %d, \"interval_median_ms\": %.2f, "
            "\"interval_p99_ms\": %.2f, \"latency_median_ms\": %.3f, "
            "\"latency_p99_ms\": %.3f}}",
            i ? ", " : "", ModeName(r.mode), r.backend.c_str(), r.seconds, r.pictures,
            r.threadsCpuPerSecond, r.decodeCpuPerSecond, overhead, r.guiCpuPerSecond,
            r.llvmpipeCpuPerSecond, r.processCpuPerSecond, r.delta.count, r.delta.median,
            r.delta.p99, r.delta.overMedian, r.delta.overP99, r.delta.decodeMedian, r.key.count,
            r.key.median, r.key.p99, r.key.overMedian, r.key.overP99, r.key.decodeMedian,
            p.presents, p.wallMedian, p.wallP99, p.cpuMean, p.shownAgainWhileNewer, p.shownLate,
            p.handedOver, p.neverShown, p.intervalMedian, p.intervalP99, p.latencyMedian,
            p.latencyP99);
    }
    std::fprintf(file, "], \"starts\": [");
    for (size_t i = 0; i < starts.size(); ++i) {
        const StartFigures& f = starts[i].second;
        std::fprintf(file,
                     "%s{\"mode\": \"%s\", \"count\": %d, \"failed\": %d, "
                     "\"start_run_median_ms\": %.2f, "
                     "\"shown_median_ms\": %.2f, \"shown_max_ms\": %.2f, "
                     "\"key_wait_median_ms\": %.2f, \"after_wait_median_ms\": %.2f, "
                     "\"first_not_key\": %d}",
                     i ? ", " : "", ModeName(starts[i].first), f.starts, f.failed, f.startRunMedian,
                     f.shownMedian, f.shownMax, f.keyWaitMedian, f.afterWaitMedian, f.firstNotKey);
    }
    std::fprintf(file, "]}\n");
    std::fclose(file);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: rtsp-pipeline [--encoding h264|mpeg4] [--size WxH] [--fps N] "
                             "[--kbits N] [--seconds N] [--no-anchor] [--json FILE] "
                             "[--record FOLDER] [--painting 1|2|3[,...]] [--starts N] "
                             "[--trace]\n");
        return 2;
    }
    // 32-bit pixels, as ffmpeg's bgra.
    const auto boxes = bench::SetUpBenchProcess({.displayDepth = 32}).boxes;
    BenchApplication app(argc, argv);

    std::printf(
        "rtsp-pipeline: %s %dx%d at %d fps, %d kbit/s, %d s measured after %d ms of warm-up\n",
        options.encoding.c_str(), options.width, options.height, options.fps, options.kbits,
        options.seconds, kWarmUpMs);
    std::fflush(stdout);
    std::vector<PipelineResult> runs;
    for (const std::string& mode : options.paintings) {
        runs.push_back(RunPipeline(options, mode, app));
        if (!runs.back().error.empty()) {
            std::printf("pipeline, %s mode: %s\n", ModeName(mode), runs.back().error.c_str());
            return 1;
        }
        PrintRun(runs.back());
    }
    std::vector<std::pair<std::string, StartFigures>> starts;
    if (options.starts > 0) {
        std::printf("\n");
        for (const std::string& mode : options.paintings) {
            starts.emplace_back(mode, RunStarts(options, mode, options.starts, app));
            PrintStarts(mode, starts.back().second);
        }
    }

    AnchorResult anchor;
    if (options.anchor) {
        anchor = RunAnchor(options);
        if (anchor.error.empty()) {
            std::printf("\nanchor: ffmpeg -threads 1 ... -pix_fmt bgra -f null: %.4f CPU-s per s",
                        anchor.cpuPerSecond);
            for (const PipelineResult& r : runs)
                std::printf("; %s ours/ffmpeg %.2f", ModeName(r.mode),
                            r.threadsCpuPerSecond / anchor.cpuPerSecond);
            std::printf("\n");
        } else {
            std::printf("anchor: %s\n", anchor.error.c_str());
        }
    }
    if (!options.json.empty())
        WriteJson(options, runs, starts, anchor.cpuPerSecond);
    return boxes->Records().empty() ? 0 : 1;
}
