#pragma once
// A tavrel-camera process for tests that need a camera outside their own process.
//
// The constructor starts $TAVREL_BIN_DIR/tavrel-camera with the given arguments
// followed by "--port 0" (ctest sets TAVREL_BIN_DIR), and waits for the first line
// of its stdout, "tavrel-camera listening http=PORT rtsp=PORT". Later stdout lines
// (the --log lines) are collected by a reader thread. The destructor stops the
// camera with SIGTERM and reaps it.
//
// One test thread drives the object; Lines and WaitForLine may be called from any
// thread.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tavrel::test {

class CameraProcess {
  public:
    explicit CameraProcess(std::vector<std::string> arguments = {}, int startTimeoutMs = 10000);
    ~CameraProcess();
    CameraProcess(const CameraProcess&) = delete;
    CameraProcess& operator=(const CameraProcess&) = delete;

    // True once the first line arrived and named both ports.
    bool Started() const { return m_started; }
    // Why the start failed (for test messages); empty after a good start.
    const std::string& Error() const { return m_error; }

    uint16_t HttpPort() const { return m_httpPort; }
    uint16_t RtspPort() const { return m_rtspPort; }
    const std::string& FirstLine() const { return m_firstLine; }
    pid_t Pid() const { return m_pid; }

    // The stdout lines after the first one, so far, without their newlines.
    std::vector<std::string> Lines() const;
    // Waits until a line after the first one contains `text`; false on time-out.
    bool WaitForLine(std::string_view text, int timeoutMs = 5000) const {
        return WaitForLines(text, 1, timeoutMs);
    }
    // Waits until at least `count` such lines have arrived. The camera logs a
    // request before it answers, but its lines reach this process later than the
    // answer may: wait for every line a check counts.
    bool WaitForLines(std::string_view text, std::size_t count, int timeoutMs = 5000) const;

    // Sends SIGTERM, waits for the exit (SIGKILL after 5 s) and returns the exit
    // status, or 128 + the signal that ended it. Later calls return the same
    // status. A camera that did not start gets up to 1 s to exit by itself
    // first, so Stop also reads the status of a refused command line.
    int Stop();

  private:
    void Spawn(const std::vector<std::string>& arguments, int startTimeoutMs);
    void ReadRest(std::string pending);

    pid_t m_pid = -1;
    int m_stdoutFd = -1;
    bool m_started = false;
    std::string m_error;
    std::string m_firstLine;
    uint16_t m_httpPort = 0;
    uint16_t m_rtspPort = 0;
    std::optional<int> m_exitStatus;
    std::thread m_reader; // "camera-stdout": reads the lines after the first

    mutable std::mutex m_linesMutex;
    mutable std::condition_variable m_linesChanged;
    std::vector<std::string> m_lines; // guarded by m_linesMutex
};

} // namespace tavrel::test
