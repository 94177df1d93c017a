/*
 * Fetches one still picture through CameraConnection: it connects the image feed, runs the
 * callback, reads one part and then closes the stream sockets whether or not the connection
 * worked.
 */
#include "net/StillImageFetch.h"

#include "platform/Trace.h"

namespace tavrel::net {

std::optional<int> FetchStillImage(CameraConnection& camera, std::u16string_view host,
                                   uint16_t port, uint8_t* buffer, int capacity,
                                   const std::function<void()>& onConnected) {
    // The result stays empty unless ConnectImageFeed succeeds, which tells the caller a failed
    // connection from a failed read.
    std::optional<int> result;
    if (camera.ConnectImageFeed(host, port)) {
        if (onConnected)
            onConnected();
        result = camera.ReadImagePart(buffer, capacity);
        if (*result < 0)
            platform::TraceF("net", "len%d \r\n", *result);
    } else {
        platform::Trace("net", "Failed to connect to VEDida... Reconnecting... \r\n");
    }
    camera.CloseStreamSockets();
    return result;
}

} // namespace tavrel::net
