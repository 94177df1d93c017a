#include "video/RtpReceiveThread.h"

#include "control/ConnectionSettings.h"
#include "video/RingFrameSink.h"
#include "net/RtpReassembler.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/LivePipeline.h"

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
            while (pipeline->running && !camera.RestartRtspSession())
                if (!camera.WaitUnlessAborted(platform::CurrentTiming().reconnectMs))
                    return;
            break;
        }
    }
}

} // namespace tavrel::video
