#pragma once
// The viewer's call lines, from --call, --script FILE or standard input, one
// per line:
//   Method rest-of-line   a scripting call; the rest is its argument
//   @N Method …           the same, for control N of a grid (1 = the first)
//   command ID            a window command to the control (also after @N)
//   sleep MS              wait before the next line
//   # …                   a comment; empty lines are skipped too
// Numbers are read as the C library reads them, saturating at 32 bits. A line
// longer than 64 KiB is refused whole. Qt-free.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::host {

inline constexpr std::size_t kMaxScriptLineBytes = 64 * 1024;

struct ScriptLine {
    enum class Kind { Skip, Call, Command, Sleep, Refused };
    Kind kind = Kind::Skip;
    int target = 1;                      // the control, counted from 1
    std::string method;                  // Call: the method's name as written
    std::optional<std::string> argument; // Call: the rest of the line after one space
    int32_t number = 0;                  // Command: the id; Sleep: milliseconds (never negative)
    std::string error;                   // Refused: why
};

// One line without its end (a trailing CR is dropped).
ScriptLine ReadScriptLine(std::string_view line);

// Cuts a byte stream into lines, holding at most 64 KiB of a line: a longer
// one is dropped as it arrives and handed on as an empty text with `tooLong`.
class ScriptLineSplitter {
  public:
    using Sink = std::function<void(std::string_view line, bool tooLong)>;
    explicit ScriptLineSplitter(Sink sink) : m_sink(std::move(sink)) {}
    void Feed(std::string_view bytes);
    // Hands on a last line without its end.
    void Finish();

  private:
    Sink m_sink;
    std::string m_line;
    bool m_tooLong = false;
};

} // namespace tavrel::host
