#pragma once
// The OpenGL back end (painting mode 2). Not built yet: its set-up fails as it
// will where no OpenGL context can be made, so the start-up fallback moves on
// to the blit back end, and automatic mode never chooses it.
#include "present/PresenterBackend.h"

namespace tavrel::present {

class GpuBackend final : public PresenterBackend {
  public:
    std::string_view Name() const override { return "gpu"; }
    int32_t PaintingMode() const override;
    bool AutoSelectable() const override { return false; }
    BackendInit Init(VideoPresenter& presenter) override;
    void Release() override {}
};

} // namespace tavrel::present
