/*
 * Receives GSM audio over the camera's lent HTTP socket. Each pass borrows the socket, reads one
 * frame and hands the socket back with whether the read broke. A complete frame then goes into the
 * audio ring under ringLock, stamped with its arrival time.
 */
#include "video/HttpAudioReceiveThread.h"

#include "audio/AudioFormats.h"
#include "audio/GsmFrameReader.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/LivePipeline.h"

#include <pthread.h>

#include <array>
#include <chrono>
#include <thread>

namespace tavrel::video {

void HttpAudioReceiveThread(LivePipeline* pipeline) {
    pthread_setname_np(pthread_self(), "audio-receive");
    net::CameraConnection& camera = pipeline->Camera();
    // The idle period is read once at start, so a later timing change does not reach this thread.
    const auto idle = std::chrono::milliseconds(platform::CurrentTiming().idleMs);
    std::array<uint8_t, audio::kGsmFrameBytes> frame{};

    while (pipeline->running) {
        net::ByteSource* socket = camera.BeginAudioReceive();
        if (!socket) {
            std::this_thread::sleep_for(idle);
            continue;
        }
        const audio::GsmFrameRead read = audio::ReadGsmFrame(*socket, frame);
        // The socket is handed back before the ring lock is taken, so the lock is never held while
        // the socket is borrowed.
        camera.EndAudioReceive(read == audio::GsmFrameRead::Broken);
        if (read == audio::GsmFrameRead::Frame) {
            std::lock_guard lock(pipeline->ringLock);
            pipeline->audioRing.Put(frame.data(), static_cast<int32_t>(frame.size()),
                                    std::chrono::steady_clock::now());
            continue;
        }
        if (read == audio::GsmFrameRead::Broken)
            platform::Trace("audio",
                            "the audio connection broke off; waiting for the stream to reconnect");
        // Every read that gave no frame, broken or not, sleeps before the next try.
        std::this_thread::sleep_for(idle);
    }
}

} // namespace tavrel::video
