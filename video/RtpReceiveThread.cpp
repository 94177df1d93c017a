#include "video/RtpReceiveThread.h"

#include "control/ConnectionSettings.h"
#include "net/RtpReassembler.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/LivePipeline.h"
#include "video/RingFrameSink.h"

#include <pthread.h>

namespace tavrel::video {

void RtpReceiveThread(LivePipeline* pipeline) {
    pthread_setname_np(pthread_self(), "rtp-receive");
    net::CameraConnection& camera = pipeline->Camera();
    video::RingFrameSink sink(pipeline->videoRing, pipeline->audioRing, pipeline->ringLock,
                              &pipeline->videoSignal);
    net::RtpReassembler reassembler(pipeline->settings.encodingMode == control::kEncodingMpeg4
                                        ? net::RtpVideoCodec::Mpeg4
                                        : net::RtpVideoCodec::H264,
                                    sink);
    if (pipeline->Presenter().paintingMode != present::kPaintingGpu)
        pipeline->HideConnectingText();

    using Result = net::CameraConnection::HeaderResult;
    while (pipeline->running) {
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
        while (pipeline->running && !camera.RestartRtspSession())
            if (!camera.WaitUnlessAborted(platform::CurrentTiming().reconnectMs))
                return;
    }
}

} // namespace tavrel::video
