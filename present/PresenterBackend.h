#pragma once
// One way of putting pictures on the screen. VideoPresenter keeps its back
// ends in one ordered list (gpu, blit, painter); automatic mode takes the
// first that AutoSelectable() allows. Init and Release run on the GUI thread
// while no decoding thread runs.
#include <cstdint>
#include <string_view>

namespace tavrel::present {

class VideoPresenter;

struct BackendInit {
    bool ok = false;
    std::string_view failure; // the traced reason when !ok; drives the caller's fallback
};

class PresenterBackend {
  public:
    virtual ~PresenterBackend() = default;

    virtual std::string_view Name() const = 0;
    virtual int32_t PaintingMode() const = 0;
    // May automatic mode choose this back end on this machine?
    virtual bool AutoSelectable() const = 0;

    // Prepares what the mode needs; on failure what was made so far stays
    // until Release.
    virtual BackendInit Init(VideoPresenter& presenter) = 0;
    // Frees everything; safe in any state and more than once.
    virtual void Release() = 0;
};

} // namespace tavrel::present
