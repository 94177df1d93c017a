#pragma once
// The picture threads' last step, shared by the Motion JPEG display thread
// and both RTSP decoding threads: a decoded width x height picture into the
// presenter's back buffer (whatever the back end), handed to the window, then
// the pipeline's shown-picture step. `fill(pixels, pitch, rows)` writes the
// picture into the locked buffer (at most `rows` rows) and says whether it
// could; a failed fill presents nothing. The probe, when set, hears of the
// hand-over. True when the picture was filled.
#include "video/LivePipeline.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace tavrel::video {

template <typename Fill>
bool PresentPicture(LivePipeline& pipeline, int width, int height,
                    std::chrono::steady_clock::time_point arrived, PipelineProbe* probe,
                    Fill&& fill) {
    present::VideoPresenter& presenter = pipeline.Presenter();
    presenter.fitArea.Store(present::FitArea{pipeline.fitWidth, pipeline.fitHeight});
    presenter.fitEnabled = pipeline.fullScreenFitFlag.load();
    presenter.fullScreenHidden = pipeline.fullScreenHidden.load();
    using FillType = std::remove_reference_t<Fill>;
    const PictureFill again{const_cast<void*>(static_cast<const void*>(&fill)),
                            [](void* context, uint8_t* pixels, int32_t pitch, int32_t rows) {
                                return (*static_cast<FillType*>(context))(pixels, pitch, rows);
                            }};
    const uint64_t before = presenter.PresentedSequence();
    const present::SurfaceLock lock = presenter.LockSurface(width, height);
    if (!lock.pixels) {
        // No surface for this size (the blit back end's unsupported widths):
        // the decoded picture is still there for the shown-picture step.
        pipeline.PictureShown(width, height, false, again);
        return false;
    }
    if (!fill(lock.pixels, lock.pitch, lock.rows))
        return false;
    presenter.PresentSurface(width, height);
    const uint64_t after = presenter.PresentedSequence();
    pipeline.PictureShown(width, height, after != before, again);
    if (probe && after != before)
        probe->PicturePresented(after, arrived);
    return true;
}

} // namespace tavrel::video
