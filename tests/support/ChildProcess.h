#pragma once
// A program of ours run as a user runs it, for tests: arguments, standard
// input from a text, standard output and error into files read back at will.
#include <string>
#include <vector>

#include <sys/types.h>

namespace tavrel::test {

class ChildProcess {
  public:
    // Starts `program` (a path) with `args`; standard input reads `input`.
    // `environment` entries ("NAME=value") are added to (or replace those of)
    // this process's environment.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& input = "", const std::vector<std::string>& environment = {});
    ~ChildProcess(); // kills a child still running

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Waits for the exit: the exit status, 128 + the signal that ended it, or
    // -1 when it still runs after timeoutMs.
    int Wait(int timeoutMs = 30000);
    void Kill(int signal);
    std::string Stdout() const;
    std::string Stderr() const;

  private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_in, m_out, m_err;
};

// The path of one of our built programs: $TAVREL_BIN_DIR/<name>.
std::string BinPath(const std::string& name);

// A fresh path in the test's temporary folder.
std::string TempPath(const std::string& name);

} // namespace tavrel::test
