#include "video/Mpeg4DecodeThread.h"

#include "platform/MessageBoxes.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/LivePipeline.h"
#include "video/Mpeg4Decoder.h"
#include "video/PresentPicture.h"
#include "video/ThreadCpuTime.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <new>

namespace tavrel::video {
namespace {

// A frame that opens with a visual object (00 00 01 00), visual object
// sequence (B0) or group of VOPs (B3) start code: a place the display can
// start from.
bool StartsWithEntryCode(const uint8_t* entry, int length) {
    return length >= 4 && entry[0] == 0 && entry[1] == 0 && entry[2] == 1 &&
           (entry[3] == 0x00 || entry[3] == 0xB0 || entry[3] == 0xB3);
}

} // namespace

void Mpeg4DecodeThread(LivePipeline* pipeline) {
    pthread_setname_np(pthread_self(), "mpeg4-decode");
    // Each entry is copied out of its slot under the ring lock and decoded
    // from here: xvidcore reads a few words past the end of its input, which
    // in the ring would be the next slot, one the receiver may be filling.
    // The copy is small beside the decode, and the slot is free at once.
    std::unique_ptr<uint8_t[]> entry(
        new (std::nothrow) uint8_t[FrameRing::kSlotBytes + Mpeg4Decoder::kInputPadding]());
    if (!entry)
        return;

    Mpeg4Decoder decoder;
    const present::PixelFormat format =
        present::PixelFormatForDepth(static_cast<int32_t>(pipeline->Presenter().bpp));
    if (decoder.SetUp(format) != 0) {
        platform::ShowApplicationBox(u"XVID Decoder initial failed!");
        return;
    }

    net::CameraConnection& camera = pipeline->Camera();
    const auto idle = std::chrono::milliseconds(platform::CurrentTiming().idleMs);
    int sizedWidth = 0;
    int sizedHeight = 0;
    while (pipeline->running) {
        if (pipeline->videoRing.CountHint() <= 0 || !camera.playing) {
            pipeline->videoSignal.WaitFor(idle);
            continue;
        }
        int length = 0;
        std::chrono::steady_clock::time_point arrived;
        {
            std::lock_guard lock(pipeline->ringLock);
            const int32_t index = pipeline->videoRing.Take();
            if (index == FrameRing::kNoEntry)
                continue;
            length = pipeline->videoRing.Length(index);
            arrived = pipeline->videoRing.Arrived(index);
            std::memcpy(entry.get(), pipeline->videoRing.SlotData(index),
                        static_cast<size_t>(length));
            pipeline->CompressedPictureTaken(entry.get(), length);
            pipeline->videoRing.Release(index);
        }
        // Zero the padding the last entry may have left bytes in.
        std::memset(entry.get() + length, 0, Mpeg4Decoder::kInputPadding);

        // A VOL header and the picture after it take one call each.
        PipelineProbe* probe = pipeline->probe.load();
        const auto cpuBefore = probe ? ThreadCpuTime() : std::chrono::nanoseconds{};
        const auto wallBefore =
            probe ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        bool decoded = false;
        int offset = 0;
        int used = decoder.Decode(entry.get(), length);
        while (used > 0 && camera.playing) {
            decoded = decoded || decoder.LastType() > 0;
            offset += used;
            if (offset >= length)
                break;
            used = decoder.Decode(entry.get() + offset, length - offset);
        }
        if (probe && decoded)
            probe->PictureDecoded(ThreadCpuTime() - cpuBefore,
                                  std::chrono::steady_clock::now() - wallBefore,
                                  StartsWithEntryCode(entry.get(), length));
        // Width and height are compared, not their product: 320x240 followed
        // by 240x320 is a new size.
        if (decoder.Width() != sizedWidth || decoder.Height() != sizedHeight ||
            !pipeline->sizeKnown) {
            sizedWidth = decoder.Width();
            sizedHeight = decoder.Height();
            pipeline->mpeg4Width = sizedWidth;
            pipeline->mpeg4Height = sizedHeight;
            pipeline->sizeKnown = sizedWidth > 0 && sizedHeight > 0;
        }

        if (!pipeline->displayStarted) {
            if (!StartsWithEntryCode(entry.get(), length))
                continue;
            pipeline->displayStarted = true;
        }
        // Every entry from here on is shown, a new picture or not; nothing
        // is shown before the first picture of the current size.
        if (!decoder.HasPicture())
            continue;
        PresentPicture(*pipeline, decoder.Width(), decoder.Height(), arrived, probe,
                       [&](uint8_t* pixels, int32_t pitch, int32_t rows) {
                           decoder.CopyTo(pixels, pitch, decoder.Width(), rows);
                           return true;
                       });
    }
}

} // namespace tavrel::video
