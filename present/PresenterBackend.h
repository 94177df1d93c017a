#pragma once
// One way of putting pictures on the screen. VideoPresenter keeps its back
// ends in one ordered list (gpu, blit, painter by default); automatic mode
// takes the first that AutoSelectable() allows, a failed set-up walks on
// through the list, and the last entry takes any picture the active one
// cannot show. Init and Release run on the GUI thread while no decoding
// thread runs; LockSurface and PresentSurface on the decoding thread.
#include "present/PresenterTypes.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrel::present {

class VideoPresenter;

// The display as a back end draws it: the clipping bounds and the pixel
// layout the decoders write.
struct DisplayFormat {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bpp = 0;
    int32_t bytesPerPixel = 0;
    int32_t csp = 0;
};

struct BackendInit {
    bool ok = false;
    std::string_view failure; // the traced reason when !ok
    // The display format this back end draws in, when it states one; the
    // presenter takes it over (also from a set-up that failed on the depth).
    std::optional<DisplayFormat> format;
};

// A locked back buffer: `rows` rows of `pitch` bytes. Null when there is none.
struct SurfaceLock {
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    int32_t rows = 0;
};

class PresenterBackend {
  public:
    virtual ~PresenterBackend() = default;

    virtual std::string_view Name() const = 0;
    virtual int32_t PaintingMode() const = 0;
    // May automatic mode choose this back end on this machine?
    virtual bool AutoSelectable() const = 0;
    // Traced by the presenter when this back end was chosen and its set-up
    // failed, before it tries the next one; empty for none.
    virtual std::string_view FallbackText() const { return {}; }

    // Prepares what the mode needs; on failure what was made so far stays
    // until Release.
    virtual BackendInit Init(VideoPresenter& presenter) = 0;
    // Frees everything; safe in any state and more than once.
    virtual void Release() = 0;

    // Decoding thread. Can this back end show a width x height picture at
    // all? When it can't, the presenter hands that picture to the last back
    // end of its list instead.
    virtual bool Shows(int32_t width, int32_t height) const { return width > 0 && height > 0; }
    // The buffer to write the next width x height picture into. Rows beyond
    // `rows` must not be written.
    virtual SurfaceLock LockSurface(VideoPresenter& presenter, int32_t width, int32_t height) = 0;
    // Shows the picture just written into the locked buffer.
    virtual void PresentSurface(VideoPresenter& presenter, int32_t width, int32_t height) = 0;
    // Decoding thread. Does this back end show decoded YUV planes itself
    // (converting them on the GPU)? Then PresentPlanes shows one picture.
    virtual bool TakesPlanes() const { return false; }
    virtual void PresentPlanes(VideoPresenter& presenter, const PlanarPicture& picture) {}
};

} // namespace tavrel::present
