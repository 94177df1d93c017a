#pragma once
// The command line of tavrel-camera, parsed without side effects so that tests
// can drive it.
#include "camera/Authenticator.h"
#include "camera/FaultSwitches.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::camera {

// The most coded bytes one kind of replayed video may hold (each RTSP codec, and
// Motion JPEG): a start that would exceed it fails with a message rather than
// taking the machine's memory.
inline constexpr std::size_t kMaxReplayBytes = std::size_t{1} << 30;

struct CameraOptions {
    uint16_t httpPort = 8080;                     // 0: a free port
    uint16_t rtspPort = 0;                        // 0: a free port
    std::optional<CameraCredentials> credentials; // none: the camera is open
    AuthScheme authScheme = AuthScheme::Basic;
    int32_t maxUsers = 10; // any 32-bit value, so that a test can list 51 or -1
    int32_t currentUsers = 0;
    std::string rtspPath = "mpeg4/media.amp";
    std::string h264Path = "h264/media.amp";
    bool log = false; // print each request line and each fault that fires to stdout

    int pictureWidth = 640; // the test picture, 8 to 4096 each way
    int pictureHeight = 480;
    int fps = 15;         // Motion JPEG pictures and RTSP video frames per second, 1 to 1000
    int jpegQuality = 80; // TurboJPEG quality, 1 to 100
    int keyInterval = 30; // RTSP video: a key frame (H.264: an IDR) every this many frames
    int videoKbits =
        0; // RTSP video: mean bit rate in kbit/s (0: the codec's quality-based control)
    bool noAudio = false; // send no sound: RTSP audio tracks stay silent, the GSM route answers 404
    bool noise = false;   // texture and sensor noise laid over the test picture (video, MJPEG)
    // This many seconds encoded once at start, then looped: by every RTSP session
    // with its own timestamps (rounded up to whole key intervals), and by every
    // Motion JPEG stream; 0: off.
    int replaySeconds = 0;
    std::string talkWav; // the talk uploads' sound goes to this WAV file (empty: nowhere)
    // The regions are listed as stored, "1,150,60,300,200,70", instead of
    // "1, 150, 60, 300, 200, 70".
    bool mdListCompact = false;
    // --md NAME=VALUE: region values to start with, checked as updates are.
    std::vector<std::pair<std::string, std::string>> mdSeeds;
    FaultSwitches faults;
};

struct ParsedOptions {
    enum class Outcome { Run, Help, Error };
    Outcome outcome = Outcome::Run;
    CameraOptions options; // on Run
    std::string error;     // on Error: one line, without the program name
};

// `args` are the arguments after the program name. Options take their value as
// the next argument or after '=' ("--port 0", "--port=0"); a later option
// overrides an earlier one.
ParsedOptions ParseCameraOptions(const std::vector<std::string>& args);

// The --help text.
std::string CameraUsage();

} // namespace tavrel::camera
