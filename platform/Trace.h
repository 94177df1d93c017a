#pragma once
// Developer trace. Silent unless enabled (the viewer's --trace); tests capture it
// with a sink. Each line is prefixed by the object that writes it ("rtsp: ...").
// Never pass a credential to it. Any thread may call it.
#include <functional>
#include <string>
#include <string_view>

namespace tavrel::platform {

using TraceSink = std::function<void(std::string_view line)>;

// Sends every later line to stderr (on) or nowhere (off).
void EnableTraceToStderr(bool on);
// Replaces the destination; an empty sink silences the trace. Returns the old sink.
TraceSink SetTraceSink(TraceSink sink);
bool TraceEnabled();

// One line, "<object>: <text>". CR and LF inside text are written as \r and
// \n, other control bytes but TAB as \xHH.
void Trace(std::string_view object, std::string_view text);
// printf-style convenience; the formatted text is cut at 1024 bytes.
void TraceF(std::string_view object, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace tavrel::platform
