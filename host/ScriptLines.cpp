/*
 * Parses the viewer's script lines and cuts byte streams into lines. ReadScriptLine refuses
 * over-long lines and drops a trailing CR. It skips blanks and comments, reads an optional @N
 * target, then makes a command, a sleep or a method call. ScriptLineSplitter keeps a partial line
 * across Feed calls and hands each finished one to its sink; Finish flushes what is left.
 */
#include "host/ScriptLines.h"

#include "platform/Numbers.h"

namespace tavrel::host {
namespace {

std::string_view TrimLeft(std::string_view text) {
    // Only spaces and tabs are trimmed; an all-blank line becomes empty.
    const std::size_t start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The first word and, after one space, the rest.
std::pair<std::string_view, std::optional<std::string_view>> Split(std::string_view text) {
    // Only the first space splits: "Set  a b" gives "Set" and " a b", keeping the extra space in
    // the argument.
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return {text, std::nullopt};
    return {text.substr(0, space), text.substr(space + 1)};
}

} // namespace

ScriptLine ReadScriptLine(std::string_view line) {
    ScriptLine out;
    if (line.size() > kMaxScriptLineBytes) {
        out.kind = ScriptLine::Kind::Refused;
        out.error = "a line longer than 64 KiB was refused";
        return out;
    }
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string_view rest = TrimLeft(line);
    // The default ScriptLine is of kind Skip.
    if (rest.empty() || rest.front() == '#')
        return out;
    if (rest.front() == '@') {
        auto [target, after] = Split(rest);
        const std::string_view digits = target.substr(1);
        std::size_t used = 0;
        // The checks that follow, beyond the parse, refuse "@+3", "@3x", "@" and "@0".
        const int32_t n = platform::ParseLong(digits, 10, &used);
        if (digits.empty() || used != digits.size() ||
            digits.find_first_not_of("0123456789") != std::string_view::npos || n < 1) {
            out.kind = ScriptLine::Kind::Refused;
            out.error = "'@' needs a control number from 1";
            return out;
        }
        out.target = n;
        rest = TrimLeft(after.value_or(std::string_view()));
        // A comment after @N returns a fresh Skip line, not one carrying the target.
        if (!rest.empty() && rest.front() == '#')
            return ScriptLine{}; // a comment about control N
        if (rest.empty()) {
            out.kind = ScriptLine::Kind::Refused;
            out.error = "'@N' needs a call after it";
            return out;
        }
    }
    auto [word, argument] = Split(rest);
    // Compared exactly, so "Command" or "SLEEP" are taken as method calls.
    if (word == "command" || word == "sleep") {
        out.kind = word == "command" ? ScriptLine::Kind::Command : ScriptLine::Kind::Sleep;
        // A missing number reads as 0, and a negative sleep is clamped, so "sleep -5" waits 0 ms.
        out.number = argument ? platform::ParseLong(*argument) : 0;
        if (out.kind == ScriptLine::Kind::Sleep && out.number < 0)
            out.number = 0;
        return out;
    }
    out.kind = ScriptLine::Kind::Call;
    out.method = std::string(word);
    // The argument exists only when a space followed the name, so "Method " gives an empty
    // argument.
    if (argument)
        out.argument = std::string(*argument);
    return out;
}

void ScriptLineSplitter::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        // Each part is the text up to the next newline, or the rest of the chunk when there is
        // none.
        const std::string_view part = bytes.substr(0, end);
        if (!m_tooLong) {
            // Once a line passes the cap, its buffer is freed and the rest of it is discarded up
            // to the newline. For example, 60 KiB held plus a 5 KiB part sets tooLong.
            if (m_line.size() + part.size() > kMaxScriptLineBytes) {
                m_tooLong = true;
                m_line.clear();
                m_line.shrink_to_fit();
            } else {
                m_line.append(part);
            }
        }
        if (end == std::string_view::npos)
            return;
        bytes.remove_prefix(end + 1);
        // A too-long line reaches the sink as empty text with tooLong set; a CR left on the line
        // is dropped later by ReadScriptLine.
        m_sink(m_line, m_tooLong);
        m_line.clear();
        m_tooLong = false;
    }
}

void ScriptLineSplitter::Finish() {
    // Nothing is emitted when the stream ended right after a newline.
    if (!m_line.empty() || m_tooLong)
        m_sink(m_line, m_tooLong);
    m_line.clear();
    m_tooLong = false;
}

} // namespace tavrel::host
