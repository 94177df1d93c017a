#pragma once
// An Xvfb server of its own for one test, at a chosen depth. The server picks
// a free display number itself (-displayfd), so tests running side by side
// never race for one.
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
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace tavrel::test
