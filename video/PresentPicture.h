#pragma once
// The picture threads' last step, shared by the Motion JPEG display thread
// and both RTSP decoding threads: a decoded width x height picture into the
// presenter's back buffer (whatever the back end), handed to the window, then
// the pipeline's shown-picture step. `fill(pixels, pitch, rows)` writes the
// picture into the locked buffer (at most `rows` rows) and says whether it
// could; a failed fill presents nothing. The probe, when set, hears of the
// hand-over. True when the picture was filled. GPU mode's H.264 pictures take
// PresentPlanarPicture instead.
#include "video/LivePipeline.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace tavrel::video {

namespace detail {

inline void CopyFitValues(LivePipeline& pipeline) {
    present::VideoPresenter& presenter = pipeline.Presenter();
    presenter.fitArea.Store(present::FitArea{pipeline.fitWidth, pipeline.fitHeight});
    presenter.fitEnabled = pipeline.fullScreenFitFlag.load();
    presenter.fullScreenHidden = pipeline.fullScreenHidden.load();
}

// The fill again, for the shown-picture step.
template <typename Fill> PictureFill Again(Fill& fill) {
    using FillType = std::remove_reference_t<Fill>;
    return PictureFill{const_cast<void*>(static_cast<const void*>(&fill)),
                       [](void* context, uint8_t* pixels, int32_t pitch, int32_t rows) {
                           return (*static_cast<FillType*>(context))(pixels, pitch, rows);
                       }};
}

// The shown-picture step and the probe, once the picture is presented.
template <typename Fill>
void PictureDone(LivePipeline& pipeline, int width, int height, uint64_t before,
                 std::chrono::steady_clock::time_point arrived, PipelineProbe* probe, Fill& fill) {
    const uint64_t after = pipeline.Presenter().PresentedSequence();
    pipeline.PictureShown(width, height, after != before, Again(fill));
    if (probe && after != before)
        probe->PicturePresented(after, arrived);
}

} // namespace detail

template <typename Fill>
bool PresentPicture(LivePipeline& pipeline, int width, int height,
                    std::chrono::steady_clock::time_point arrived, PipelineProbe* probe,
                    Fill&& fill) {
    present::VideoPresenter& presenter = pipeline.Presenter();
    detail::CopyFitValues(pipeline);
    const uint64_t before = presenter.PresentedSequence();
    const present::SurfaceLock lock = presenter.LockSurface(width, height);
    if (!lock.pixels) {
        // No surface for this size (the blit back end's unsupported widths):
        // the decoded picture is still there for the shown-picture step.
        pipeline.PictureShown(width, height, false, detail::Again(fill));
        return false;
    }
    if (!fill(lock.pixels, lock.pitch, lock.rows))
        return false;
    presenter.PresentSurface(width, height);
    detail::PictureDone(pipeline, width, height, before, arrived, probe, fill);
    return true;
}

// The same for a back end that converts YUV pictures itself (GPU mode): the
// planes (with a reference that keeps them) go to the window unconverted;
// `fill` still converts the picture on the CPU for whoever asks for it at the
// shown-picture step (a snapshot).
template <typename Fill>
void PresentPlanarPicture(LivePipeline& pipeline, const present::PlanarPicture& picture,
                          std::chrono::steady_clock::time_point arrived, PipelineProbe* probe,
                          Fill&& fill) {
    present::VideoPresenter& presenter = pipeline.Presenter();
    detail::CopyFitValues(pipeline);
    const uint64_t before = presenter.PresentedSequence();
    presenter.PresentPlanes(picture);
    detail::PictureDone(pipeline, picture.width, picture.height, before, arrived, probe, fill);
}

} // namespace tavrel::video
