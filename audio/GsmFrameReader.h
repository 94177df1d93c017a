#pragma once
// Reads the camera's GSM audio connection: after the three head lines it is
// nothing but 33-byte frames back to back, without any way to find a frame's
// start again. So a frame cut short by a close or a failed receive leaves the
// connection out of step for good: it counts as broken, and the caller stops
// reading it until it is opened again.
#include "audio/AudioFormats.h"
#include "net/ByteSource.h"

#include <cstdint>
#include <span>

namespace tavrel::audio {

enum class GsmFrameRead {
    Frame,   // 33 bytes arrived
    Stalled, // the receive failed, timed out or was aborted before any byte of the
             // frame: the connection is still in step and may be read again
    Broken,  // the peer closed, or the receive failed after part of the frame: the
             // connection carries no more frames
};

// Reads one frame into `frame` (whose contents are unspecified unless Frame).
GsmFrameRead ReadGsmFrame(net::ByteSource& source, std::span<uint8_t, kGsmFrameBytes> frame);

} // namespace tavrel::audio
