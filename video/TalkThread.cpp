#include "video/TalkThread.h"

#include "audio/AudioFormats.h"
#include "audio/CaptureQueue.h"
#include "audio/TalkEncoder.h"
#include "platform/AudioDevices.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/LivePipeline.h"

#include <pthread.h>

#include <array>
#include <string>

namespace tavrel::video {
namespace {

// The stop wakes the block wait; its limit only makes the thread look at the
// running flag now and then should the microphone deliver nothing.
constexpr int kBlockWaitMs = 1000;

} // namespace

void TalkThread(LivePipeline* pipeline) {
    pthread_setname_np(pthread_self(), "talk");
    net::CameraConnection& camera = pipeline->Camera();
    if (!camera.WaitUnlessAborted(platform::CurrentTiming().talkStartMs) || !pipeline->running)
        return;

    audio::CaptureQueue& queue = pipeline->Capture();
    const auto microphone = platform::CreateSdlAudioInput();
    std::string error;
    if (!microphone->Open(
            audio::CaptureFormat(), audio::kCaptureBlockBytes,
            [&queue](const uint8_t* block, std::size_t length) { queue.Push(block, length); },
            error)) {
        platform::Trace("talk", "waveInOpen failed\r\n");
        platform::TraceF("talk", "no microphone: %s", error.c_str());
        return;
    }

    const std::u16string host = pipeline->settings.host;
    const auto port = static_cast<uint16_t>(pipeline->settings.webPort & 0xFFFF);
    audio::TalkEncoder encoder(pipeline->GsmEncoder());
    audio::CapturedBlock block;
    std::array<uint8_t, audio::kGsmFrameBytes> frame{};
    for (;;) {
        const audio::CaptureQueue::Take taken = queue.TakeBlock(block, kBlockWaitMs);
        if (taken == audio::CaptureQueue::Take::Stopped)
            break;
        if (taken == audio::CaptureQueue::Take::Block) {
            if (block.droppedBefore > 0)
                platform::TraceF("talk", "fell behind: dropped the %zu oldest blocks",
                                 block.droppedBefore);
            if (block.length == audio::kCaptureBlockBytes) {
                // The switch is looked at once per block.
                if (pipeline->talkOn) {
                    if (camera.OpenTalkChannel(host, port) &&
                        encoder.Encode(block.bytes.data(), block.length, frame) &&
                        camera.talkSocket.IsOpen())
                        camera.talkSocket.Send(frame.data(), frame.size()); // not checked
                } else if (camera.talkSocket.IsOpen()) {
                    camera.talkSocket.Close();
                }
            }
        }
        if (!pipeline->running)
            break;
    }
    // The device stops calling into the queue before it is gone.
    microphone->Close();
}

} // namespace tavrel::video
