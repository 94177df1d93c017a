#pragma once
// Small helpers the whole-pipeline benchmarks share.
#include "platform/MessageBoxes.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tavrel::bench {

// The p-th percentile of `values` by nearest rank; 0 when there are none.
inline double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size()) + 0.5);
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The first line of a file (of /proc, mostly); empty when it can't be read.
inline std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// User and system time of a whole process (every thread); zero when it can't
// be read.
inline std::chrono::nanoseconds ProcessCpu(pid_t pid) {
    const std::string stat = ReadFirstLine("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    for (int number = 3; fields >> field && number <= 15; ++number) {
        if (number == 14)
            utime = std::atoll(field.c_str());
        if (number == 15)
            stime = std::atoll(field.c_str());
    }
    return std::chrono::nanoseconds((utime + stime) * 1000000000LL / sysconf(_SC_CLK_TCK));
}

// Runs Qt's events for `ms`. A coarse timer may end up to 5 % late; the
// measured time must be as asked.
inline void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Where the benchmark's sound goes when SDL_AUDIODRIVER does not say.
enum class BenchSound {
    Null,     // SDL's dummy device: no sound card needed, and no box that would end the run
    DiskFile, // SDL's disk device into a temporary file, and no microphone, so that
              // the talk thread stays out of the measurement
};

struct BenchSetup {
    BenchSound sound = BenchSound::Null;
    int displayDepth = 0; // TAVREL_DISPLAY_DEPTH to impose; 0 leaves it
};

struct BenchProcess {
    // Every box, printed as it comes: a box would stop a worker until
    // dismissed, so it is recorded and dismissed, and the run counts as failed.
    std::shared_ptr<platform::HeadlessMessageBoxes> boxes;
    std::string soundFile; // the disk device's file, for the caller to remove; else empty
};

// The set-up of a benchmark process before its QApplication: Qt's offscreen
// platform and the sound device unless the environment names others, the
// display depth if asked, the folder of tavrel-camera (this program's own,
// unless TAVREL_BIN_DIR names one), and the headless box policy.
inline BenchProcess SetUpBenchProcess(const BenchSetup& setup = {}) {
    BenchProcess process;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (setup.sound == BenchSound::Null) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    } else {
        if (!std::getenv("SDL_AUDIODRIVER")) {
            process.soundFile =
                (std::filesystem::temp_directory_path() /
                 (self.filename().string() + "-" + std::to_string(getpid()) + ".raw"))
                    .string();
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", process.soundFile.c_str(), 1);
        }
        setenv("SDL_DISKAUDIOFILEIN", "/nonexistent/tavrel-microphone.raw", 1);
    }
    if (setup.displayDepth != 0)
        setenv("TAVREL_DISPLAY_DEPTH", std::to_string(setup.displayDepth).c_str(), 1);
    if (!std::getenv("TAVREL_BIN_DIR"))
        setenv("TAVREL_BIN_DIR", self.parent_path().c_str(), 1);
    process.boxes = std::make_shared<platform::HeadlessMessageBoxes>(true);
    platform::SetMessageBoxPolicy(process.boxes);
    return process;
}

} // namespace tavrel::bench
