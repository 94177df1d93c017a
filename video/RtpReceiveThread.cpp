/*
 * Runs the RTSP receive loop. It builds a sink over the pipeline's two rings and a reassembler for
 * the configured codec, then hands each packet to the reassembler. The loop ends when the
 * connection is aborted or the running flag clears. A result that carries a restart reason
 * triggers an RTSP session restart, retried after each reconnect wait.
 */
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
    // Any encoding mode other than MPEG-4 is reassembled as H.264.
    net::RtpReassembler reassembler(pipeline->settings.encodingMode == control::kEncodingMpeg4
                                        ? net::RtpVideoCodec::Mpeg4
                                        : net::RtpVideoCodec::H264,
                                    sink);
    if (pipeline->Presenter().paintingMode != present::kPaintingGpu)
        pipeline->HideConnectingText();

    using Result = net::CameraConnection::ReceiveResult;
    while (pipeline->running) {
        const Result result = camera.ReceivePacket(reassembler);
        if (result == Result::Aborted)
            return;
        const char* restart = net::CameraConnection::RestartReason(result);
        // A null reason means the result needs no restart, so the loop goes straight on to the
        // next packet.
        if (!restart)
            continue;
        platform::TraceF("rtp", "%s: restarting the session", restart);
        // Restarts repeat until one succeeds or running clears; a reconnect wait cut short by the
        // abort ends the thread at once.
        while (pipeline->running && !camera.RestartRtspSession())
            if (!camera.WaitUnlessAborted(platform::CurrentTiming().reconnectMs))
                return;
    }
}

} // namespace tavrel::video
