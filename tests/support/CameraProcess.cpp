/*
 * Starts the tavrel-camera program from TAVREL_BIN_DIR with the caller's arguments plus "--port
 * 0", reads its standard output through a pipe and takes the HTTP and RTSP ports from its first
 * line. Output after that line goes to a reader thread, which splits it into lines under
 * m_linesMutex and wakes m_linesChanged, so tests can copy Lines() or block in WaitForLines().
 * Stop() ends the process, caches its status, joins the reader and closes the pipe. The destructor
 * calls Stop(), so the reader thread never outlives the object.
 */
#include "tests/support/CameraProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrel::test {
namespace {

using Clock = std::chrono::steady_clock;

// Time allowed after the SIGTERM point before SIGKILL is sent.
constexpr int kStopGraceMs = 5000;
// Time a camera that never announced its ports gets to exit by itself before it is sent SIGTERM.
constexpr int kExitWaitMs = 1000;

// Gives a shell-like code: the exit code, 128 plus the signal number for a signal death (SIGTERM
// gives 143), otherwise -1.
int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Clamped at zero because a negative poll timeout would wait forever.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

CameraProcess::CameraProcess(std::vector<std::string> arguments, int startTimeoutMs) {
    Spawn(arguments, startTimeoutMs);
}

CameraProcess::~CameraProcess() {
    Stop();
}

// Failures set m_error and leave m_started false; the reader thread starts whenever the pipe was
// opened, even after a timeout or a bad first line.
void CameraProcess::Spawn(const std::vector<std::string>& arguments, int startTimeoutMs) {
    const char* binDir = std::getenv("TAVREL_BIN_DIR");
    if (!binDir || !*binDir) {
        m_error = "TAVREL_BIN_DIR is not set";
        return;
    }
    const std::string program = std::string(binDir) + "/tavrel-camera";
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The ports actually used are not known here; they are taken from the first line the camera
    // prints.
    args.push_back("--port");
    args.push_back("0");
    // argv points into the strings of args, so args must stay alive until posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Close-on-exec, so that no other child started meanwhile keeps the pipe open;
    // dup2 into the camera's stdout clears the flag there.
    int pipeFds[2] = {-1, -1};
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_error = std::string("pipe2: ") + std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int spawnError =
        posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, or read would never see end-of-file once the camera exits.
    close(pipeFds[1]);
    if (spawnError != 0) {
        m_pid = -1;
        close(pipeFds[0]);
        m_error = "posix_spawn " + program + ": " + std::strerror(spawnError);
        return;
    }
    m_stdoutFd = pipeFds[0];

    std::string received;
    const auto deadline = Clock::now() + std::chrono::milliseconds(startTimeoutMs);
    std::size_t newline = std::string::npos;
    // Reads until a newline arrives; any bytes after it stay in received and are passed on to the
    // reader thread.
    while ((newline = received.find('\n')) == std::string::npos) {
        pollfd pfd{m_stdoutFd, POLLIN, 0};
        const int ready = poll(&pfd, 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            m_error = "no first line within " + std::to_string(startTimeoutMs) + " ms";
            break;
        }
        char chunk[512];
        // A poll error other than EINTR gives n = -1 and falls into the end-of-output branch
        // below.
        const ssize_t n = ready < 0 ? -1 : read(m_stdoutFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Stop() waits for the process to exit here; the reader has not started yet, so there
            // is nothing to join.
            m_error = "the camera ended its output before the first line (status " +
                      std::to_string(Stop()) + ")";
            break;
        }
        received.append(chunk, static_cast<std::size_t>(n));
    }
    if (newline != std::string::npos) {
        m_firstLine = received.substr(0, newline);
        received.erase(0, newline + 1);
        unsigned http = 0;
        unsigned rtsp = 0;
        char end = 0;
        // A trailing character fills end and makes the count 3, so only a line ending right after
        // the RTSP number passes: "tavrel-camera listening http=8080 rtsp=8554" gives 2.
        if (std::sscanf(m_firstLine.c_str(), "tavrel-camera listening http=%u rtsp=%u%c", &http,
                        &rtsp, &end) == 2 &&
            http > 0 && http < 65536 && rtsp > 0 && rtsp < 65536) {
            m_httpPort = static_cast<uint16_t>(http);
            m_rtspPort = static_cast<uint16_t>(rtsp);
            m_started = true;
        } else {
            m_error = "unexpected first line '" + m_firstLine + "'";
        }
    }
    if (m_stdoutFd >= 0)
        m_reader = std::thread([this, pending = std::move(received)]() mutable {
            pthread_setname_np(pthread_self(), "camera-stdout");
            ReadRest(std::move(pending));
        });
}

// Runs until end-of-file; a last piece without a newline gets one appended, so it is still kept as
// a line.
void CameraProcess::ReadRest(std::string pending) {
    // Waiters are notified only when at least one whole line was added.
    auto takeLines = [this, &pending] {
        std::size_t newline = 0;
        bool any = false;
        std::lock_guard lock(m_linesMutex);
        while ((newline = pending.find('\n')) != std::string::npos) {
            m_lines.push_back(pending.substr(0, newline));
            pending.erase(0, newline + 1);
            any = true;
        }
        if (any)
            m_linesChanged.notify_all();
    };
    takeLines();
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(m_stdoutFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(chunk, static_cast<std::size_t>(n));
        takeLines();
    }
    if (!pending.empty()) {
        pending += '\n';
        takeLines();
    }
}

std::vector<std::string> CameraProcess::Lines() const {
    std::lock_guard lock(m_linesMutex);
    return m_lines;
}

// Counts the lines containing text again on each wake-up; with count 2 and one matching line it
// keeps waiting and returns false at timeoutMs.
bool CameraProcess::WaitForLines(std::string_view text, std::size_t count, int timeoutMs) const {
    std::unique_lock lock(m_linesMutex);
    return m_linesChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        std::size_t found = 0;
        for (const std::string& line : m_lines)
            found += line.find(text) != std::string::npos;
        return found >= count;
    });
}

int CameraProcess::Stop() {
    // The cached status lets repeated calls and the destructor return at once without waiting
    // again.
    if (m_exitStatus)
        return *m_exitStatus;
    if (m_pid <= 0)
        return -1;
    // A camera that did not announce itself is most likely ending on its own
    // (--help, a bad option): let it, so that its own status is the one returned.
    const auto termAt = Clock::now() + std::chrono::milliseconds(m_started ? 0 : kExitWaitMs);
    bool termSent = false;
    int waitStatus = 0;
    const auto deadline = termAt + std::chrono::milliseconds(kStopGraceMs);
    for (;;) {
        if (!termSent && Clock::now() >= termAt) {
            kill(m_pid, SIGTERM);
            termSent = true;
        }
        const pid_t done = waitpid(m_pid, &waitStatus, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR))
            break;
        if (Clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
            // After SIGKILL the wait blocks, and is retried only when interrupted.
            while (waitpid(m_pid, &waitStatus, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        // Reaping is polled every 5 ms, so the SIGTERM and SIGKILL deadlines are checked between
        // polls.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_exitStatus = StatusOf(waitStatus);
    // The camera has gone, so its end of the pipe is closed and the reader ends.
    if (m_reader.joinable())
        m_reader.join();
    if (m_stdoutFd >= 0) {
        close(m_stdoutFd);
        m_stdoutFd = -1;
    }
    return *m_exitStatus;
}

} // namespace tavrel::test
