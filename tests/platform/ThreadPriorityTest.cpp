// "Above normal" priority: raised where the process may, refused and traced
// where it may not. Each case runs in a child process, so the suite's own
// priority and capabilities stay as they were.
#include "platform/ThreadPriority.h"
#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrel::platform {
namespace {

int ThreadNice() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

bool HasSysNice() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return syscall(SYS_capget, &header, data) == 0 &&
           (data[CAP_TO_INDEX(CAP_SYS_NICE)].effective & CAP_TO_MASK(CAP_SYS_NICE)) != 0;
}

// Takes CAP_SYS_NICE away from this process for good, and the nice limit with it.
bool DropSysNice() {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NICE, &none) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    data[CAP_TO_INDEX(CAP_SYS_NICE)].permitted &= ~CAP_TO_MASK(CAP_SYS_NICE);
    data[CAP_TO_INDEX(CAP_SYS_NICE)].inheritable &= ~CAP_TO_MASK(CAP_SYS_NICE);
    return syscall(SYS_capset, &header, data) == 0 && !HasSysNice();
}

// Runs `body` in a forked child; its exit status (0: passed, else a code that
// says which check failed).
template <typename Body> int InChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(ThreadPriority, ARefusalIsTracedAndTheThreadRunsAtNormalPriority) {
    const int result = InChild([] {
        if (!DropSysNice())
            return 1;
        std::string traced;
        SetTraceSink([&traced](std::string_view line) { traced += line; });
        const int before = ThreadNice();
        if (RaiseThreadPriority("audio"))
            return 2;
        if (ThreadNice() != before)
            return 3;
        if (traced.rfind("audio: can't raise the thread's priority", 0) != 0 ||
            traced.find("it runs at normal priority") == std::string::npos)
            return 4;
        return 0;
    });
    EXPECT_EQ(result, 0) << "1: no way to drop CAP_SYS_NICE, 2: raised anyway, "
                            "3: priority changed, 4: not traced";
}

TEST(ThreadPriority, RaisesTheCallingThreadWhereAllowed) {
    if (!HasSysNice())
        GTEST_SKIP() << "this process may not raise priorities (no CAP_SYS_NICE)";
    const int result = InChild([] {
        const int before = ThreadNice();
        if (!RaiseThreadPriority("audio"))
            return 1;
        return ThreadNice() == std::max(before - kAboveNormalNiceStep, -20) ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
} // namespace tavrel::platform
