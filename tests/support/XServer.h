#pragma once
// An Xvfb server of its own for one test, at a chosen depth. The server picks
// a free display number itself (-displayfd) and never resets when its last
// client leaves (-noreset); it counts as started once an X client's handshake
// on that display succeeds while it runs, and another is started when one
// exits early.
#include <string>

#include <sys/types.h>

namespace tavrel::test {

class XServer {
  public:
    // Starts Xvfb with one screen of width x height at `depth` bits.
    XServer(int width, int height, int depth);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Started() const { return !m_display.empty(); }
    // ":N", for DISPLAY.
    const std::string& Display() const { return m_display; }

  private:
    void Start(int width, int height, int depth);
    void Stop();

    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace tavrel::test
