#include "video/H264DecodeThread.h"

#include "platform/MessageBoxes.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/AnnexB.h"
#include "video/H264Decoder.h"
#include "video/MainWindow.h"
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

void Idle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(platform::CurrentTiming().idleMs));
}

} // namespace

void H264DecodeThread(MainWindow* window) {
    pthread_setname_np(pthread_self(), "h264-decode");
    std::unique_ptr<uint8_t[]> unit(new (std::nothrow) uint8_t[kUnitBufferBytes]);
    if (!unit)
        return;
    H264Decoder decoder;
    if (decoder.SetUp(window->windowClientWidth, window->windowClientHeight) != 0)
        platform::ShowApplicationBox(u"nDec init failed!");
    // Without a decoder the thread still empties the ring, so the receiver
    // never stalls on it, but nothing is decoded.
    const bool canDecode = decoder.Ready();

    net::CameraConnection& camera = window->CameraLink();
    while (window->running && !camera.playing)
        Idle();

    // The parameter sets of the session description, as Annex B units.
    if (canDecode) {
        for (const auto& [set, length] :
             {std::pair{camera.sps, camera.spsLength}, std::pair{camera.pps, camera.ppsLength}}) {
            if (length <= 0 || length > static_cast<int32_t>(net::kParameterSetBytes))
                continue;
            if (const int unitLength = BuildAnnexBUnit(set, length, unit.get(), kUnitBufferBytes))
                decoder.Decode(unit.get(), unitLength);
        }
    }

    int sizedWidth = 0;
    int sizedHeight = 0;
    while (window->running) {
        if (window->videoRing.CountHint() <= 0 || !camera.playing) {
            window->videoSignal.WaitFor(
                std::chrono::milliseconds(platform::CurrentTiming().idleMs));
            continue;
        }
        int unitLength = 0;
        std::chrono::steady_clock::time_point arrived;
        {
            std::lock_guard lock(window->ringLock);
            const int32_t index = window->videoRing.Take();
            if (index == FrameRing::kNoEntry)
                continue;
            arrived = window->videoRing.Arrived(index);
            unitLength =
                BuildAnnexBUnit(window->videoRing.SlotData(index), window->videoRing.Length(index),
                                unit.get(), kUnitBufferBytes);
            window->videoRing.Release(index);
            // The unit is recorded here, under the lock, once recording exists.
        }
        if (!canDecode || unitLength <= kStartCodeBytes)
            continue;

        PipelineProbe* probe = window->probe.load();
        const auto cpuBefore = probe ? ThreadCpuTime() : std::chrono::nanoseconds{};
        const auto wallBefore =
            probe ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        const bool got = decoder.Decode(unit.get(), unitLength);
        if (probe && got)
            probe->PictureDecoded(ThreadCpuTime() - cpuBefore,
                                  std::chrono::steady_clock::now() - wallBefore, unit[4] == 0x65);
        if (decoder.Width() != sizedWidth || decoder.Height() != sizedHeight ||
            !window->sizeKnown) {
            sizedWidth = decoder.Width();
            sizedHeight = decoder.Height();
            window->sizeKnown = true;
        }
        if (!window->displayStarted) {
            if (unit[4] != 0x65)
                continue;
            window->displayStarted = true;
        }
        if (!got)
            continue;
        const present::PixelFormat format =
            present::PixelFormatForDepth(static_cast<int32_t>(window->PresenterRef().bpp));
        PresentPicture(*window, decoder.Width(), decoder.Height(), arrived, probe,
                       [&](uint8_t* pixels, int32_t pitch, int32_t rows) {
                           decoder.ConvertTo(format, pixels, pitch, decoder.Width(), rows);
                       });
    }
}

} // namespace tavrel::video
