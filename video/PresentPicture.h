#pragma once
// The RTSP decoding threads' last step: a decoded width x height picture into
// the presenter's back surface and handed to the window, in painter or blit
// mode. `fill(pixels, pitch, rows)` writes the picture into the locked
// surface (at most `rows` rows). The probe, when set, hears of the hand-over.
#include "video/MainWindow.h"

#include <chrono>
#include <cstdint>

namespace tavrel::video {

template <typename Fill>
void PresentPicture(MainWindow& window, int width, int height,
                    std::chrono::steady_clock::time_point arrived, PipelineProbe* probe,
                    Fill&& fill) {
    present::VideoPresenter& presenter = window.PresenterRef();
    presenter.fitArea.Store(present::FitArea{window.fitWidth, window.fitHeight});
    presenter.fitEnabled = window.fullScreenFitFlag.load();
    presenter.fullScreenHidden = window.fullScreenHidden.load();
    const uint64_t before = presenter.PresentedSequence();
    int32_t pitch = 0;
    if (presenter.paintingMode == present::kPaintingPainter) {
        uint8_t* pixels = presenter.LockPictureSurface(width, height, &pitch);
        if (!pixels)
            return;
        fill(pixels, pitch, height);
        presenter.PresentPictureSurface(width, height);
    } else if (presenter.paintingMode == present::kPaintingBlit) {
        int32_t rows = 0;
        uint8_t* pixels = presenter.LockCameraSurface(width, &pitch, &rows);
        if (!pixels)
            return; // no surface of this width: the picture is not shown
        fill(pixels, pitch, rows);
        presenter.PresentCameraSurface(width, height);
    }
    // The zoom preview and snapshots are served here once they exist.
    const uint64_t after = presenter.PresentedSequence();
    if (probe && after != before)
        probe->PicturePresented(after, arrived);
}

} // namespace tavrel::video
