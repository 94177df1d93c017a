#pragma once
// The calling thread's processor time, for the pipeline probe's figures.
#include <chrono>

#include <time.h>

namespace tavrel::video {

inline std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace tavrel::video
