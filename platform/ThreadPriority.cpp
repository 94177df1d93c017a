/*
 * Lowers the calling thread's nice value by kAboveNormalNiceStep, tracing the reason when it
 * can't.
 */
#include "platform/ThreadPriority.h"

#include "platform/Trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrel::platform {

bool RaiseThreadPriority(std::string_view object) {
    // PRIO_PROCESS with a thread id acts on that one thread on Linux.
    const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
    // -1 is also a valid nice value, so only an errno set by the call marks a failure.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) {
        TraceF(object, "can't read the thread's priority (%s); it runs at normal priority",
               std::strerror(errno));
        return false;
    }
    // Nice can't go below -20: 0 becomes -5, and -18 becomes -20.
    const int wanted = std::max(current - kAboveNormalNiceStep, -20);
    if (setpriority(PRIO_PROCESS, thread, wanted) == 0)
        return true;
    // errno is saved before TraceF can change it.
    const int error = errno;
    TraceF(object, "can't raise the thread's priority to nice %d (%s); it runs at normal priority",
           wanted, std::strerror(error));
    return false;
}

} // namespace tavrel::platform
