#pragma once
// An Xvfb server of its own for one test, at a chosen depth. The server picks
// a free display number itself (-displayfd); it counts as started once it runs
// and its display takes connections, since two servers started side by side
// can settle on one number and the loser exits.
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
