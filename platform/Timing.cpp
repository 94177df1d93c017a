#include "platform/Timing.h"

namespace tavrel::platform {
namespace {
Timing g_timing;
}

const Timing& CurrentTiming() {
    return g_timing;
}
void SetTiming(const Timing& timing) {
    g_timing = timing;
}

} // namespace tavrel::platform
