#pragma once
// "Above normal" thread priority. On Linux a thread's priority is its nice
// value; the calling thread asks for 5 below the process's (nice -5 from the
// usual 0), which an unprivileged process is normally refused (it needs
// CAP_SYS_NICE or an RLIMIT_NICE that allows it). A refusal is traced and the
// thread goes on at normal priority: sound that plays a little later is better
// than none. Real-time scheduling (SCHED_RR) is not asked for: a busy decoder
// at real-time priority could starve the desktop.
#include <string_view>

namespace tavrel::platform {

inline constexpr int kAboveNormalNiceStep = 5;

// Raises the calling thread's priority by kAboveNormalNiceStep. True when it
// was raised; false after tracing the refusal as "<object>: ...".
bool RaiseThreadPriority(std::string_view object);

} // namespace tavrel::platform
