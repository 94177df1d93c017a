// The window methods' inputs: FitWindow's and IsFitWindow's texts, cut at 63
// bytes as the dispatch table cuts them, and the zoom selection under any
// sequence of presses, moves, releases, slider moves and Enable clicks.
#include "control/FitText.h"
#include "fuzz/FuzzCheck.h"
#include "platform/Numbers.h"
#include "present/ZoomSelection.h"

#include <cstdint>
#include <string_view>

using tavrel::present::ZoomSelection;

namespace {

void CheckSelection(const ZoomSelection& z) {
    const auto r = z.Rect();
    FUZZ_CHECK(r.left >= ZoomSelection::kPreviewLeft && r.top >= ZoomSelection::kPreviewTop);
    FUZZ_CHECK(r.right <= ZoomSelection::kPreviewRight &&
               r.bottom <= ZoomSelection::kPreviewBottom);
    FUZZ_CHECK(r.Width() >= ZoomSelection::kMinWidth && r.Height() >= ZoomSelection::kMinHeight);
    FUZZ_CHECK(z.Slider() >= 100 && z.Slider() <= 400);
    FUZZ_CHECK(z.Label() == z.Slider());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size < 63 ? size : 63);
    (void)tavrel::control::ReadFitText(text);
    (void)tavrel::platform::ParseLong(text, 10);

    // Four bytes per step: the operation, x, y (offset so that the pointer
    // reaches past every side of the preview), and a spare for the slider.
    ZoomSelection z;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const int32_t x = 120 + data[i + 1];
        const int32_t y = -20 + data[i + 2];
        switch (data[i] % 5) {
        case 0:
            z.Press(x, y);
            break;
        case 1:
            z.Move(x, y);
            break;
        case 2:
            z.Release();
            break;
        case 3:
            z.MoveSlider(80 + data[i + 1] + data[i + 3]);
            break;
        case 4:
            z.SetEnabled(data[i + 3] & 1);
            break;
        }
        CheckSelection(z);
        if (!z.Enabled())
            FUZZ_CHECK(!z.Dragging());
    }
    return 0;
}
