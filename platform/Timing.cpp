/*
 * Holds the process-wide Timing as a plain global handed out by reference, and the roll-over limit
 * in an atomic that starts from Limits' default.
 */
#include "platform/Timing.h"

#include <atomic>

namespace tavrel::platform {
namespace {
Timing g_timing;
std::atomic<int64_t> g_rollOverBytes{Limits{}.recordRollOverBytes};
} // namespace

const Timing& CurrentTiming() {
    return g_timing;
}
void SetTiming(const Timing& timing) {
    g_timing = timing;
}

Limits CurrentLimits() {
    Limits limits;
    // Relaxed ordering suffices because only this one value is shared.
    limits.recordRollOverBytes = g_rollOverBytes.load(std::memory_order_relaxed);
    return limits;
}
void SetLimits(const Limits& limits) {
    g_rollOverBytes.store(limits.recordRollOverBytes, std::memory_order_relaxed);
}

} // namespace tavrel::platform
