// tavrel-camera: parses the options, announces the bound ports on the first line
// of stdout, and serves until SIGINT or SIGTERM.
#include "camera/CameraOptions.h"
#include "camera/CameraServer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>

namespace {

std::mutex g_stdoutMutex;

void PrintLine(std::string_view line) {
    std::lock_guard lock(g_stdoutMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    using tavrel::camera::ParsedOptions;
    const ParsedOptions parsed = tavrel::camera::ParseCameraOptions({argv + 1, argv + argc});
    if (parsed.outcome == ParsedOptions::Outcome::Help) {
        std::fputs(tavrel::camera::CameraUsage().c_str(), stdout);
        return 0;
    }
    if (parsed.outcome == ParsedOptions::Outcome::Error) {
        std::fprintf(stderr, "tavrel-camera: %s\nTry 'tavrel-camera --help'.\n",
                     parsed.error.c_str());
        return 2;
    }

    // Blocked before any thread starts, so every thread inherits the mask and only
    // sigwait below receives the stop signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // The encoders' own reports would bury the camera's lines.
    av_log_set_level(AV_LOG_ERROR);
    tavrel::camera::CameraServer camera(parsed.options, PrintLine);
    std::string error;
    if (!camera.Open(error)) {
        std::fprintf(stderr, "tavrel-camera: %s\n", error.c_str());
        return 1;
    }
    PrintLine("tavrel-camera listening http=" + std::to_string(camera.HttpPort()) +
              " rtsp=" + std::to_string(camera.RtspPort()));
    camera.Serve();

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    camera.Stop();
    return 0;
}
