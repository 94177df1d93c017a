/*
 * Calls Receive until 33 bytes fill the frame, judging a zero or negative return by whether any
 * byte of this frame had already arrived.
 */
#include "audio/GsmFrameReader.h"

namespace tavrel::audio {

GsmFrameRead ReadGsmFrame(net::ByteSource& source, std::span<uint8_t, kGsmFrameBytes> frame) {
    int received = 0;
    constexpr int kFrameBytes = static_cast<int>(kGsmFrameBytes);
    while (received < kFrameBytes) {
        const int n = source.Receive(frame.data() + received, kFrameBytes - received);
        // A zero return means the peer closed, even before the first byte.
        if (n == 0)
            return GsmFrameRead::Broken;
        if (n < 0)
            return received == 0 ? GsmFrameRead::Stalled : GsmFrameRead::Broken;
        received += n;
    }
    return GsmFrameRead::Frame;
}

} // namespace tavrel::audio
