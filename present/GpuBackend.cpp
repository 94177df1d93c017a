#include "present/GpuBackend.h"

#include "present/PresenterTypes.h"

namespace tavrel::present {

int32_t GpuBackend::PaintingMode() const {
    return kPaintingGpu;
}

BackendInit GpuBackend::Init(VideoPresenter&) {
    // The text the real back end traces when no OpenGL context can be made.
    return {false, "DirectX: cannot load d3d9.dll", std::nullopt};
}

} // namespace tavrel::present
