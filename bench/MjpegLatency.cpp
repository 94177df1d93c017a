// mjpeg-latency: how long a Motion JPEG picture takes from its last byte on
// the socket to its first paint in the video window, measured on the real
// control, video window and display thread against tavrel-camera.
//
//   mjpeg-latency [--seconds N] [--modes blit,painter] [--depths 16,24,32|screen]
//                 [--size WxH] [--fps N] [--json FILE]
//
// Each mode at each depth is one run: a fresh camera and a fresh control
// started against it, a second of warm-up, then N seconds (default 20) measured. Depths are
// forced through TAVREL_DISPLAY_DEPTH; "screen" takes the screen's own. The Qt
// platform is offscreen unless QT_QPA_PLATFORM names another (run it under
// xvfb-run with QT_QPA_PLATFORM=xcb to include the X server).
//
// The paint is timed when the window's paint event has drawn the frame into
// the backing store; the flush of the backing store to the screen follows it.
#include "bench/BenchSupport.h"
#include "control/CTavrelPlugInCtrl.h"
#include "platform/MessageBoxes.h"
#include "platform/PropertyBag.h"
#include "tests/support/CameraProcess.h"
#include "video/MainWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>

namespace {

using tavrel::bench::Percentile;
using tavrel::bench::Wait;

using namespace tavrel;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUpMs = 1000;
// After the measured time, late paints of pictures that came inside it.
constexpr int kDrainMs = 300;

struct Options {
    int seconds = 20;
    std::vector<std::string> modes = {"blit", "painter"};
    std::vector<std::string> depths = {"16", "24", "32"};
    int width = 640;
    int height = 480;
    int fps = 30;
    std::string json;
};

class LatencyProbe final : public video::PipelineProbe {
  public:
    void PicturePresented(uint64_t sequence, Clock::time_point lastByte) override {
        std::lock_guard lock(m_mutex);
        Entry& entry = m_entries[sequence];
        entry.presented = true;
        entry.lastByte = lastByte;
    }

    void FramePainted(uint64_t sequence) override {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_mutex);
        // The paint may come before the display thread reports the present:
        // the repaint is posted inside the present, the report follows it.
        Entry& entry = m_entries[sequence];
        if (!entry.painted) {
            entry.painted = true;
            entry.firstPaint = now;
        }
    }

    struct Counts {
        int presented = 0; // pictures read, decoded and handed over
        int painted = 0;   // of those, painted at least once
        std::vector<double> latencyMs;
    };

    // The pictures whose last byte came in [from, to).
    Counts Collect(Clock::time_point from, Clock::time_point to) const {
        Counts counts;
        std::lock_guard lock(m_mutex);
        for (const auto& [sequence, entry] : m_entries) {
            if (!entry.presented || entry.lastByte < from || entry.lastByte >= to)
                continue;
            ++counts.presented;
            if (!entry.painted)
                continue;
            ++counts.painted;
            counts.latencyMs.push_back(
                std::chrono::duration<double, std::milli>(entry.firstPaint - entry.lastByte)
                    .count());
        }
        return counts;
    }

    bool AnyPresented() const {
        std::lock_guard lock(m_mutex);
        return !m_entries.empty();
    }

  private:
    struct Entry {
        Clock::time_point lastByte{};
        Clock::time_point firstPaint{};
        bool presented = false;
        bool painted = false;
    };
    mutable std::mutex m_mutex;
    std::map<uint64_t, Entry> m_entries; // guarded by m_mutex
};

struct RunResult {
    std::string mode;
    std::string depth;
    std::string backend;
    int bitsPerPixel = 0;
    int sent = 0;      // the camera's rate times the measured time
    int presented = 0; // read, decoded and handed over
    int painted = 0;   // of those, painted at least once
    double median = 0, p90 = 0, p99 = 0, max = 0;
    std::string error;
};

// False once the process has ended (a zombie counts as ended).
bool ProcessRunning(pid_t pid) {
    char path[64] = {};
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    char state = 0;
    // pid (comm) state ...: the state follows the last ')'.
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (const char* end = read ? std::strrchr(line, ')') : nullptr; end && end[1] == ' ')
        state = end[2];
    return state != 0 && state != 'Z' && state != 'X';
}

RunResult Run(const Options& options, const std::string& mode, const std::string& depth) {
    RunResult result;
    result.mode = mode;
    result.depth = depth;
    // A camera per run, so that one run's stream leaves nothing behind for the next.
    test::CameraProcess camera(
        {"--size", std::to_string(options.width) + "x" + std::to_string(options.height), "--fps",
         std::to_string(options.fps)});
    if (!camera.Started()) {
        result.error = "the camera did not start: " + camera.Error();
        return result;
    }
    // The video window reads the depth when the control makes it.
    if (depth == "screen")
        unsetenv("TAVREL_DISPLAY_DEPTH");
    else
        setenv("TAVREL_DISPLAY_DEPTH", depth.c_str(), 1);

    platform::PropertyBag bag;
    bag.Add(u"IP", u"127.0.0.1");
    bag.Add(u"Port", u"80");
    const std::string port = std::to_string(camera.HttpPort());
    bag.Add(u"WebPort", std::u16string(port.begin(), port.end()));
    bag.Add(u"Encryption", u"0");
    bag.Add(u"PaintingMode", mode == "painter" ? u"3" : u"1");

    LatencyProbe probe;
    auto control = std::make_unique<control::CTavrelPlugInCtrl>();
    control->LoadProperties(bag);
    control->SetObjectRects({0, 0, options.width, options.height},
                            {0, 0, options.width, options.height});
    control->show();
    video::MainWindow* window = control->MainWindowObject();
    window->Pipeline().probe = &probe;
    if (control->StartRun() != u"1") {
        result.error = "StartRun failed";
        return result;
    }
    result.backend = std::string(window->Presenter()->ActiveBackend());
    result.bitsPerPixel = static_cast<int>(window->Presenter()->bpp);

    const Clock::time_point waitUntil = Clock::now() + std::chrono::seconds(5);
    while (!probe.AnyPresented() && Clock::now() < waitUntil)
        Wait(20);
    if (!probe.AnyPresented()) {
        result.error = "no picture within 5 s";
        return result;
    }
    Wait(kWarmUpMs);
    const Clock::time_point from = Clock::now();
    Wait(options.seconds * 1000);
    const Clock::time_point to = Clock::now();
    Wait(kDrainMs);
    const bool cameraRan = ProcessRunning(camera.Pid());
    // The stop joins the display thread before the probe goes.
    control.reset();
    const int cameraStatus = camera.Stop();
    if (!cameraRan) {
        // Something outside this program ended it: the counts would mislead.
        result.error =
            "the camera ended during the run (status " + std::to_string(cameraStatus) + ")";
        return result;
    }

    LatencyProbe::Counts counts = probe.Collect(from, to);
    std::sort(counts.latencyMs.begin(), counts.latencyMs.end());
    result.sent =
        static_cast<int>(options.fps * std::chrono::duration<double>(to - from).count() + 0.5);
    result.presented = counts.presented;
    result.painted = counts.painted;
    result.median = Percentile(counts.latencyMs, 50);
    result.p90 = Percentile(counts.latencyMs, 90);
    result.p99 = Percentile(counts.latencyMs, 99);
    result.max = counts.latencyMs.empty() ? 0 : counts.latencyMs.back();
    return result;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value)
            return false;
        ++i;
        if (arg == "--seconds")
            options.seconds = std::max(1, std::atoi(value));
        else if (arg == "--modes")
            options.modes = SplitList(value);
        else if (arg == "--depths")
            options.depths = SplitList(value);
        else if (arg == "--fps")
            options.fps = std::max(1, std::atoi(value));
        else if (arg == "--size") {
            if (std::sscanf(value, "%dx%d", &options.width, &options.height) != 2)
                return false;
        } else if (arg == "--json")
            options.json = value;
        else
            return false;
    }
    for (const std::string& mode : options.modes)
        if (mode != "blit" && mode != "painter")
            return false;
    return !options.modes.empty() && !options.depths.empty();
}

void WriteJson(const Options& options, const std::string& platformName,
               const std::vector<RunResult>& results) {
    FILE* file = std::fopen(options.json.c_str(), "w");
    if (!file) {
        std::fprintf(stderr, "mjpeg-latency: cannot write %s\n", options.json.c_str());
        return;
    }
    std::fprintf(file,
                 "{\n  \"camera\": {\"width\": %d, \"height\": %d, \"fps\": %d},\n"
                 "  \"seconds\": %d,\n  \"platform\": \"%s\",\n  \"runs\": [\n",
                 options.width, options.height, options.fps, options.seconds, platformName.c_str());
    for (size_t i = 0; i < results.size(); ++i) {
        const RunResult& r = results[i];
        std::fprintf(file,
                     "    {\"mode\": \"%s\", \"depth\": \"%s\", \"backend\": \"%s\", "
                     "\"bits_per_pixel\": %d, \"sent\": %d, \"presented\": %d, \"painted\": %d, "
                     "\"median_ms\": %.3f, \"p90_ms\": %.3f, \"p99_ms\": %.3f, \"max_ms\": %.3f, "
                     "\"error\": \"%s\"}%s\n",
                     r.mode.c_str(), r.depth.c_str(), r.backend.c_str(), r.bitsPerPixel, r.sent,
                     r.presented, r.painted, r.median, r.p90, r.p99, r.max, r.error.c_str(),
                     i + 1 < results.size() ? "," : "");
    }
    std::fprintf(file, "  ]\n}\n");
    std::fclose(file);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: mjpeg-latency [--seconds N] [--modes blit,painter] "
                             "[--depths 16,24,32|screen] [--size WxH] [--fps N] [--json FILE]\n");
        return 2;
    }
    const auto boxes = bench::SetUpBenchProcess().boxes;
    QApplication app(argc, argv);

    const std::string platformName = QGuiApplication::platformName().toStdString();
    const QScreen* screen = QGuiApplication::primaryScreen();
    std::printf("mjpeg-latency: tavrel-camera %dx%d at %d fps, %d s per run after %d ms of "
                "warm-up; Qt platform %s, screen depth %d\n",
                options.width, options.height, options.fps, options.seconds, kWarmUpMs,
                platformName.c_str(), screen ? screen->depth() : 0);
    std::printf("Latency: a picture's last byte read -> its first paint in the video window.\n"
                "sent: the camera's rate times the measured time; presented: pictures read,\n"
                "decoded and handed over; painted: of those, painted at least once.\n\n");
    std::printf("%-8s %-6s %-8s %5s %6s %9s %8s %9s %8s %8s %8s\n", "mode", "depth", "backend",
                "bpp", "sent", "presented", "painted", "median ms", "p90 ms", "p99 ms", "max ms");
    std::fflush(stdout);

    std::vector<RunResult> results;
    bool failed = false;
    for (const std::string& depth : options.depths) {
        for (const std::string& mode : options.modes) {
            const RunResult r = Run(options, mode, depth);
            results.push_back(r);
            if (!r.error.empty()) {
                std::printf("%-8s %-6s %s\n", mode.c_str(), depth.c_str(), r.error.c_str());
                failed = true;
                continue;
            }
            std::printf("%-8s %-6s %-8s %5d %6d %9d %8d %9.2f %8.2f %8.2f %8.2f\n", r.mode.c_str(),
                        r.depth.c_str(), r.backend.c_str(), r.bitsPerPixel, r.sent, r.presented,
                        r.painted, r.median, r.p90, r.p99, r.max);
            std::fflush(stdout);
        }
    }
    if (!options.json.empty())
        WriteJson(options, platformName, results);
    if (!boxes->Records().empty())
        failed = true;
    return failed ? 1 : 0;
}
