/*
 * Runs a program with posix_spawn, with its standard input, output and error tied to three
 * temporary files of its own, and collects its exit status by polling. The constructor writes the
 * input file, builds argv and a merged environment, then spawns. Wait polls waitpid until a
 * deadline and caches the status, Kill signals only while that status is unknown, and the
 * destructor kills a child still running before removing the files. Stdout and Stderr read the
 * files back, so they also work after the child has exited.
 */
#include "tests/support/ChildProcess.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tavrel::test {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

std::string BinPath(const std::string& name) {
    const char* binDir = std::getenv("TAVREL_BIN_DIR");
    return std::string(binDir ? binDir : ".") + "/" + name;
}

std::string TempPath(const std::string& name) {
    // Static and atomic, so each call in this process gets a new number. Together with the pid,
    // paths stay apart across test processes too: pid 1234 gives "tavrel-test-1234-0-in", then
    // "tavrel-test-1234-1-out".
    static std::atomic<int> counter{0};
    // An unset or empty TMPDIR falls back to /tmp.
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/tavrel-test-" + std::to_string(getpid()) +
           "-" + std::to_string(counter++) + "-" + name;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input, const std::vector<std::string>& environment)
    : m_in(TempPath("in")), m_out(TempPath("out")), m_err(TempPath("err")) {
    // The temporary stream is flushed and closed at the end of this statement, before the spawn,
    // so the child reads the whole input.
    std::ofstream(m_in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens run in the child before exec, replacing descriptors 0, 1 and 2. The output files
    // are created fresh with mode 0600.
    posix_spawn_file_actions_addopen(&actions, 0, m_in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // argv[0] is the program path itself; posix_spawn takes char* const[], hence the casts. The
    // strings outlive the spawn call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The caller's entries come first; inherited entries follow only where no caller entry has the
    // same name.
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // The name keeps its '=', so "PATH=/usr/bin" yields "PATH=". A caller entry "PATH=/x" then
        // replaces it, while "PATHX=1" does not.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& own : environment)
            replaced = replaced || own.compare(0, name.size(), name) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // On failure m_pid becomes -1, so Started is false, Wait returns -1 and Kill does nothing.
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // Only a child not yet reaped is killed; waiting afterwards reaps it.
    if (m_pid > 0 && m_status < 0) {
        Kill(SIGKILL);
        Wait(5000);
    }
    std::remove(m_in.c_str());
    std::remove(m_out.c_str());
    std::remove(m_err.c_str());
}

int ChildProcess::Wait(int timeoutMs) {
    // A reaped child returns its cached status, and one that never started returns -1.
    if (m_pid <= 0 || m_status >= 0)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        // WNOHANG lets the loop check the deadline between polls. A successful waitpid reaps the
        // child, so its status must be kept in m_status.
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // A child ended by SIGKILL (signal 9) yields 128 + 9 = 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::Kill(int signal) {
    // No signal goes out once the child is reaped, since its pid may by then belong to another
    // process.
    if (m_pid > 0 && m_status < 0)
        kill(m_pid, signal);
}

// Reads the file as it is now, which for a running child is the output so far.
std::string ChildProcess::Stdout() const {
    return ReadFile(m_out);
}
std::string ChildProcess::Stderr() const {
    return ReadFile(m_err);
}

} // namespace tavrel::test
