/*
 * Runs the H.264 decode loop of one pipeline. It names its thread, allocates one unit buffer and
 * sets up a decoder at the window's client size. It then waits for the camera to play and feeds
 * the session's parameter sets to the recorder and decoder. Each later pass takes one entry from
 * the video ring under the ring lock, rebuilds it into an Annex B unit, passes it to
 * CompressedPictureTaken and releases the slot, then decodes outside the lock. Pictures are shown
 * from the first unit whose byte 4 is 0x65 on, either as referenced planes or converted into the
 * presenter's buffer.
 */
#include "video/H264DecodeThread.h"

#include "platform/MessageBoxes.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/AnnexB.h"
#include "video/H264Decoder.h"
#include "video/LivePipeline.h"
#include "video/PresentPicture.h"
#include "video/ThreadCpuTime.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace tavrel::video {
namespace {

// Room for the largest ring entry behind its start code.
constexpr int kUnitBufferBytes = FrameRing::kSlotBytes + kStartCodeBytes;

// Sleeps for the timing's idle period; used only while waiting for the camera to start playing.
void Idle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(platform::CurrentTiming().idleMs));
}

} // namespace

void H264DecodeThread(LivePipeline* pipeline) {
    pthread_setname_np(pthread_self(), "h264-decode");
    // One buffer is reused for every unit, the parameter sets included; a failed allocation ends
    // the thread before any decoder is made.
    std::unique_ptr<uint8_t[]> unit(new (std::nothrow) uint8_t[kUnitBufferBytes]);
    if (!unit)
        return;
    H264Decoder decoder;
    // A failed set-up only shows a box; the loops below still run with canDecode false.
    if (decoder.SetUp(pipeline->windowClientWidth, pipeline->windowClientHeight) != 0)
        platform::ShowApplicationBox(u"nDec init failed!");
    // Without a decoder the thread still empties the ring, so the receiver
    // never stalls on it, but nothing is decoded.
    const bool canDecode = decoder.Ready();

    net::CameraConnection& camera = pipeline->Camera();
    // If running clears first, the parameter sets below are still fed and the main loop then ends
    // at once.
    while (pipeline->running && !camera.playing)
        Idle();

    // The parameter sets of the session description, as Annex B units: for
    // the decoder and for the sample that starts every recording (until the
    // stream brings newer ones).
    for (const auto& [set, length] :
         {std::pair{camera.sps, camera.spsLength}, std::pair{camera.pps, camera.ppsLength}}) {
        // Skips an empty set or one longer than the connection's parameter-set buffer; a set
        // BuildAnnexBUnit cannot build (result 0) is skipped too.
        if (length <= 0 || length > static_cast<int32_t>(net::kParameterSetBytes))
            continue;
        if (const int unitLength = BuildAnnexBUnit(set, length, unit.get(), kUnitBufferBytes)) {
            // The recorder sees each set even when no decoder is ready.
            pipeline->RecorderObject().ParameterSetSeen(unit.get(), unitLength);
            if (canDecode)
                decoder.Decode(unit.get(), unitLength);
        }
    }

    int sizedWidth = 0;
    int sizedHeight = 0;
    while (pipeline->running) {
        // The count hint is read without the lock; an empty ring or a stopped stream waits on
        // videoSignal for at most the idle period, so a put wakes it early and a cleared running
        // flag is noticed within that period.
        if (pipeline->videoRing.CountHint() <= 0 || !camera.playing) {
            pipeline->videoSignal.WaitFor(
                std::chrono::milliseconds(platform::CurrentTiming().idleMs));
            continue;
        }
        int unitLength = 0;
        std::chrono::steady_clock::time_point arrived;
        {
            std::lock_guard lock(pipeline->ringLock);
            // Take can still find nothing, since the hint was read outside the lock; then the pass
            // starts over.
            const int32_t index = pipeline->videoRing.Take();
            if (index == FrameRing::kNoEntry)
                continue;
            arrived = pipeline->videoRing.Arrived(index);
            // The entry is copied into unit while the slot is held, so Release can return the slot
            // before the slow decode; the snapshot and recorder step sees the bytes under the
            // lock.
            unitLength =
                BuildAnnexBUnit(pipeline->videoRing.SlotData(index),
                                pipeline->videoRing.Length(index), unit.get(), kUnitBufferBytes);
            pipeline->CompressedPictureTaken(unit.get(), unitLength);
            pipeline->videoRing.Release(index);
        }
        // A unit no longer than the start code has no payload; with decoding off, the ring is
        // still emptied above but nothing else happens.
        if (!canDecode || unitLength <= kStartCodeBytes)
            continue;

        PipelineProbe* probe = pipeline->probe.load();
        // Timings are taken only when a probe is set, and the probe hears only of units that gave
        // a picture, with whether byte 4 is 0x65.
        const auto cpuBefore = probe ? ThreadCpuTime() : std::chrono::nanoseconds{};
        const auto wallBefore =
            probe ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        const bool got = decoder.Decode(unit.get(), unitLength);
        if (probe && got)
            probe->PictureDecoded(ThreadCpuTime() - cpuBefore,
                                  std::chrono::steady_clock::now() - wallBefore, unit[4] == 0x65);
        // Records the decoder's size and raises sizeKnown on the first pass or when that size
        // changes; this runs whether or not this unit gave a picture.
        if (decoder.Width() != sizedWidth || decoder.Height() != sizedHeight ||
            !pipeline->sizeKnown) {
            sizedWidth = decoder.Width();
            sizedHeight = decoder.Height();
            pipeline->sizeKnown = true;
        }
        // Nothing is shown until a unit whose byte 4 is 0x65 arrives; that unit sets
        // displayStarted even if it gave no picture, and every later unit may be shown.
        if (!pipeline->displayStarted) {
            if (unit[4] != 0x65)
                continue;
            pipeline->displayStarted = true;
        }
        if (!got)
            continue;
        const present::PixelFormat format =
            present::PixelFormatForDepth(static_cast<int32_t>(pipeline->Presenter().bpp));
        // The fill for both present paths: converts the decoder's last picture at its own width
        // and the rows asked for, and always reports success.
        auto convert = [&](uint8_t* pixels, int32_t pitch, int32_t rows) {
            decoder.ConvertTo(format, pixels, pitch, decoder.Width(), rows);
            return true;
        };
        // GPU mode converts on the GPU: the window gets a reference to the
        // decoder's picture; other modes convert into the back buffer here.
        present::PlanarPicture planes;
        // ReferencePicture fails for a picture that is not 4:2:0 or when memory is short, which
        // falls back to the converting path.
        if (pipeline->Presenter().TakesPlanes() && decoder.ReferencePicture(planes))
            PresentPlanarPicture(*pipeline, planes, arrived, probe, convert);
        else
            PresentPicture(*pipeline, decoder.Width(), decoder.Height(), arrived, probe, convert);
    }
}

} // namespace tavrel::video
