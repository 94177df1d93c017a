#pragma once
// Collects the trace lines written while it lives, and restores the sink
// before it.
#include "platform/Trace.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::test {

class TraceLines {
  public:
    TraceLines() {
        m_old = platform::SetTraceSink([this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~TraceLines() { platform::SetTraceSink(m_old); }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    bool Contains(std::string_view part) {
        std::lock_guard lock(m_mutex);
        for (const std::string& line : m_lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    // The lines so far; the collection starts again empty.
    std::vector<std::string> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }

  private:
    platform::TraceSink m_old;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace tavrel::test
