#pragma once
// The one object through which a window talks to the camera. It owns every
// socket to the camera, the credentials of the HTTP connections and the RTSP
// session state. One per video window and one per region editor; it lives on
// the window's thread, and the worker threads use it as their window's
// stop/start sequence allows.
//
// This first form holds what the start-up needs: the credentials and the RTSP
// port and path read from the camera. The sockets and protocol operations join
// it with the live pipeline.
#include "net/CameraCredentials.h"

#include <cstdint>

namespace tavrel::net {

inline constexpr std::size_t kRtspPortBytes = 6;   // at most 5 digits
inline constexpr std::size_t kRtspPathBytes = 130; // at most 127 characters
inline constexpr std::size_t kRtspPathMaxChars = 127;

class CameraConnection {
public:
    CameraConnection();

    CameraCredentials credentials;

    // RTSP port as decimal text and the stream path, from the camera's
    // Network.RTSP parameters. Until the camera supplies them: "554" and "".
    char rtspPort[kRtspPortBytes] = {};
    char rtspPath[kRtspPathBytes] = {};

    // Set by the video window when the stream is H.264.
    int32_t h264Stream = 0;
};

} // namespace tavrel::net
