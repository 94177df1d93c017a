#include "video/RtpReceiveThread.h"

#include "control/ConnectionSettings.h"
#include "net/RingFrameSink.h"
#include "net/RtpReassembler.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/MainWindow.h"

#include <pthread.h>

namespace tavrel::video {

void RtpReceiveThread(MainWindow* window) {
    pthread_setname_np(pthread_self(), "rtp-receive");
    net::CameraConnection& camera = window->CameraLink();
    net::RingFrameSink sink(window->videoRing, window->audioRing, window->ringLock,
                            &window->videoSignal);
    net::RtpReassembler reassembler(window->Settings().encodingMode == control::kEncodingMpeg4
                                        ? net::RtpVideoCodec::Mpeg4
                                        : net::RtpVideoCodec::H264,
                                    sink);
    if (window->PresenterRef().paintingMode != present::kPaintingGpu)
        window->PostHideConnectingText();

    using Result = net::CameraConnection::HeaderResult;
    while (window->running) {
        // Why the session restarts; null: go on with the next packet.
        const char* restart = nullptr;
        switch (camera.ReadInterleavedHeader()) {
        case Result::Read:
            if (net::PacketReadFailed(
                    reassembler.ReadPacket(camera.rtspSocket, camera.PacketFlags())))
                restart = "packet cut short";
            break;
        case Result::Failed:
            break;
        case Result::Aborted:
            return;
        case Result::OutOfStep:
            restart = "out of step";
            break;
        case Result::Stalled:
        case Result::Closed:
            restart = "no data";
            break;
        }
        if (!restart)
            continue;
        if (camera.Aborted())
            return;
        // The frame under way would join bytes of two sessions.
        reassembler.Reset();
        platform::TraceF("rtp", "%s: restarting the session", restart);
        while (window->running && !camera.RestartRtspSession())
            if (!camera.WaitUnlessAborted(platform::CurrentTiming().reconnectMs))
                return;
    }
}

} // namespace tavrel::video
