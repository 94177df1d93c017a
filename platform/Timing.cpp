#include "platform/Timing.h"

namespace tavrel::platform {
namespace {
Timing g_timing;
Limits g_limits;
} // namespace

const Timing& CurrentTiming() {
    return g_timing;
}
void SetTiming(const Timing& timing) {
    g_timing = timing;
}

const Limits& CurrentLimits() {
    return g_limits;
}
void SetLimits(const Limits& limits) {
    g_limits = limits;
}

} // namespace tavrel::platform
