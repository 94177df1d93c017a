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
        switch (camera.ReadInterleavedHeader()) {
        case Result::Read:
            reassembler.ReadPacket(camera.rtspSocket, camera.PacketFlags());
            break;
        case Result::Failed:
            break;
        case Result::Aborted:
            return;
        case Result::Stalled:
        case Result::Closed:
            platform::Trace("rtp", "no data: restarting the session");
            while (window->running && !camera.RestartRtspSession())
                if (!camera.WaitUnlessAborted(platform::CurrentTiming().reconnectMs))
                    return;
            break;
        }
    }
}

} // namespace tavrel::video
