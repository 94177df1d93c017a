#include "platform/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace tavrel::platform {
namespace {

std::mutex g_traceMutex;
TraceSink g_sink; // guarded by g_traceMutex

// One line of text: CR and LF by their letters, other control bytes (NUL
// among them, which would end the line early in a C string) as \xHH.
std::string Escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if ((byte < 0x20 && c != '\t') || byte == 0x7f)
            out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        else
            out += c;
    }
    return out;
}

} // namespace

void EnableTraceToStderr(bool on) {
    if (on)
        SetTraceSink([](std::string_view line) {
            std::string out(line);
            out += '\n';
            std::fwrite(out.data(), 1, out.size(), stderr);
        });
    else
        SetTraceSink({});
}

TraceSink SetTraceSink(TraceSink sink) {
    std::lock_guard lock(g_traceMutex);
    std::swap(sink, g_sink);
    return sink;
}

bool TraceEnabled() {
    std::lock_guard lock(g_traceMutex);
    return static_cast<bool>(g_sink);
}

void Trace(std::string_view object, std::string_view text) {
    std::lock_guard lock(g_traceMutex);
    if (!g_sink)
        return;
    std::string line(object);
    line += ": ";
    line += Escape(text);
    g_sink(line);
}

void TraceF(std::string_view object, const char* format, ...) {
    if (!TraceEnabled())
        return;
    char buffer[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Trace(object, buffer);
}

} // namespace tavrel::platform
