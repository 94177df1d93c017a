/*
 * Builds the five RTSP requests and parses the camera's answers into fixed buffers.
 * FormatRtspRequest prints each request with snprintf and refuses one that would not fit.
 * ReadRtspResponse collects whole header lines from ReadLine and picks a status code;
 * ExtractSession and ContentLength then search that collected text. ReadParameterSets wraps the
 * source in a BoundedSource limited to the description's length, finds the sprop line and hands
 * its SPS and PPS halves to FillParameterSet, which decodes each with DecodeBase64.
 */
#include "net/RtspMessages.h"

#include "net/StreamReaders.h"
#include "platform/MessageBoxes.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace tavrel::net {
namespace {

constexpr char kOk[] = "RTSP/1.0 200 OK\r\n";
constexpr char kNotAcceptable[] = "RTSP/1.0 406 Not Acceptable\r\n";
constexpr char kNotFound[] = "RTSP/1.0 404 Not Found\r\n";
constexpr char kSessionName[] = "Session: ";
constexpr char kSprop[] = "sprop-parameter-sets=";

// The value of a sprop line is collected up to this many characters; two texts
// of the field's size and their comma fit.
constexpr std::size_t kSpropValueMaxChars = 2 * kParameterSetTextMaxChars + 1;

// The bytes ReadLine stored for the result `n` (> 0): a line ending in LF
// counts exactly, a cut or closed line counts one more than it stored.
int StoredBytes(const char (&line)[kLineBufferBytes], int n) {
    // For a line "ab\n", n is 3 and line[2] is LF, so 3 bytes were stored. For a 126-byte cut
    // piece, n is 127 and line[126] is the terminator, so 126 were stored.
    return line[n - 1] == '\n' ? n : n - 1;
}

// A source that reports the stream closed after `limit` bytes; a negative
// limit passes everything through.
class BoundedSource final : public ByteSource {
  public:
    BoundedSource(ByteSource& inner, int32_t limit) : m_inner(inner), m_left(limit) {}
    // Asks the inner source for at most m_left bytes, so it is never read past the limit; a failed
    // or empty receive leaves the count unchanged.
    int Receive(uint8_t* buffer, int count) override {
        if (m_left < 0)
            return m_inner.Receive(buffer, count);
        // An exhausted limit reads as a closed stream, which ReadLine reports as 0.
        if (m_left == 0)
            return 0;
        const int n = m_inner.Receive(buffer, std::min(count, m_left));
        if (n > 0)
            m_left -= n;
        return n;
    }

  private:
    ByteSource& m_inner;
    int32_t m_left;
};

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Returns -1 for any character outside the standard alphabet, '=' included, so that DecodeBase64
// skips it.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Fills one parameter set from its text, or leaves it empty (see the header).
void FillParameterSet(std::string_view text, bool cut, const char* name,
                      char (&field)[kParameterSetCapacity], uint8_t (&bytes)[kParameterSetCapacity],
                      int32_t& length) {
    // `cut` means the collected sprop value overflowed inside this half; such a text is left empty
    // rather than stored cut.
    if (cut || text.size() > static_cast<std::size_t>(kParameterSetTextMaxChars)) {
        platform::TraceF("rtsp", "%s text longer than %d characters; left empty", name,
                         kParameterSetTextMaxChars);
        return;
    }
    // An absent PPS is an empty view without data, which memcpy must not see.
    if (!text.empty())
        std::memcpy(field, text.data(), text.size());
    // The size is at most 127 here, so the terminator still fits in the 128-byte field.
    field[text.size()] = '\0';
    const int decoded = DecodeBase64(text, bytes, kParameterSetCapacity);
    // A text of at most 127 characters decodes to at most 95 bytes, below the capacity; a text
    // that yields no bytes leaves the length at 0 while the text field is still filled.
    length = decoded > 0 ? decoded : 0;
}

} // namespace

int FormatRtspRequest(RtspRequest request, std::string_view host, std::string_view port,
                      std::string_view path, std::string_view session,
                      char (&out)[kRtspRequestBytes]) {
    // The views need not be zero-terminated, so they are copied into strings that %s can print.
    const std::string h(host), p(port), a(path), s(session);
    int length = -1;
    // The switch has no default: an unlisted value leaves length at -1 and `out` unwritten, and
    // the check below then empties `out`.
    switch (request) {
    case RtspRequest::SetupVideo:
        length = std::snprintf(out, sizeof out,
                               "SETUP rtsp://%s:%s/%s/track0 RTSP/1.0\r\nCSeq: 0\r\n"
                               "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;"
                               "client_port=5555-5556\r\n\r\n",
                               h.c_str(), p.c_str(), a.c_str());
        break;
    case RtspRequest::SetupAudio:
        length = std::snprintf(out, sizeof out,
                               "SETUP rtsp://%s:%s/%s/track1 RTSP/1.0\r\nCSeq: 0\r\n"
                               "Transport: RTP/AVP/TCP;unicast;interleaved=2-3;"
                               "client_port=5557-5558\r\nSession: %s\r\n\r\n",
                               h.c_str(), p.c_str(), a.c_str(), s.c_str());
        break;
    case RtspRequest::Describe:
        length = std::snprintf(
            out, sizeof out, "DESCRIBE rtsp://%s:%s/%s RTSP/1.0\r\nCSeq: 1\r\nSession: %s\r\n\r\n",
            h.c_str(), p.c_str(), a.c_str(), s.c_str());
        break;
    case RtspRequest::Play:
        length = std::snprintf(out, sizeof out,
                               "PLAY rtsp://%s:%s/%s RTSP/1.0\r\nCSeq: 2\r\nSession: %s\r\n"
                               "Range: npt=0\r\n\r\n",
                               h.c_str(), p.c_str(), a.c_str(), s.c_str());
        break;
    case RtspRequest::Teardown:
        length = std::snprintf(
            out, sizeof out, "TEARDOWN rtsp://%s:%s/%s RTSP/1.0\r\nCSeq: 3\r\nSession: %s\r\n\r\n",
            h.c_str(), p.c_str(), a.c_str(), s.c_str());
        break;
    }
    // snprintf returns the length it would have written, so a result of 646 or more means the text
    // was cut to fit the 646-byte buffer.
    if (length < 0 || length >= kRtspRequestBytes) {
        out[0] = '\0';
        return -1;
    }
    return length;
}

int ReadRtspResponse(ByteSource& source, char (&buffer)[kRtspResponseBytes]) {
    // Zeroing first keeps the buffer terminated whatever part of the header is kept.
    std::memset(buffer, 0, sizeof buffer);
    int code = kRtspFailed;
    std::size_t used = 0;      // bytes kept in buffer
    std::size_t lineStart = 0; // where the line now being read begins in buffer
    bool keeping = true;
    bool midLine = false; // the previous piece was cut before its LF
    char line[kLineBufferBytes] = {};
    for (;;) {
        const int n = ReadLine(source, line);
        if (n <= 0)
            break;
        const int stored = StoredBytes(line, n);
        if (std::strstr(line, kOk)) {
            code = kRtspOk;
        } else if (std::strstr(line, kNotAcceptable)) {
            platform::ShowApplicationBox(u"There are too many people accessing the IP camera at "
                                         u"this time. Please try it later.\r\n");
            return kRtspFailed;
        } else if (std::strstr(line, kNotFound)) {
            code = kRtspNotFound;
        }
        // lineStart moves only at the first piece of a line, so the rollback below removes every
        // piece of a long line that does not fit, not just its last one.
        if (!midLine)
            lineStart = used;
        if (keeping) {
            // The strict comparison keeps at least one zero byte at the end. Example: with 1000
            // bytes kept, a 30-byte line makes 1030, which does not fit, so the buffer is cut back
            // to that line's start and keeping stops for the rest of the header.
            if (used + static_cast<std::size_t>(stored) < sizeof buffer) {
                std::memcpy(buffer + used, line, static_cast<std::size_t>(stored));
                used += static_cast<std::size_t>(stored);
            } else {
                // Only whole lines are kept: a cut Session line would give a
                // wrong session.
                std::memset(buffer + lineStart, 0, sizeof buffer - lineStart);
                used = lineStart;
                keeping = false;
            }
        }
        const bool endsLine = line[stored - 1] == '\n';
        // Only a fresh line of exactly CR LF ends the header; a lone LF line does not.
        if (!midLine && stored == 2 && line[0] == '\r' && line[1] == '\n')
            break;
        midLine = !endsLine;
    }
    return code;
}

SessionValue ExtractSession(const char* response, char (&session)[kSessionMaxChars + 1]) {
    const char* found = std::strstr(response, kSessionName);
    if (!found)
        return SessionValue::Missing;
    // sizeof counts the terminator, so subtracting 1 steps over exactly "Session: ".
    const char* value = found + sizeof kSessionName - 1;
    const std::size_t length = std::strcspn(value, "\r\n");
    if (length > kSessionMaxChars)
        return SessionValue::TooLong;
    std::memcpy(session, value, length);
    // The rest of the field is zeroed, so no tail of an earlier, longer session survives.
    std::memset(session + length, 0, sizeof session - length);
    return SessionValue::Found;
}

int32_t ContentLength(const char* response) {
    constexpr char kName[] = "content-length:";
    // Every position is tried, so the name is found anywhere in the text; only the first match
    // decides the result.
    for (const char* p = response; *p; ++p) {
        if (strncasecmp(p, kName, sizeof kName - 1) != 0)
            continue;
        p += sizeof kName - 1;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return -1;
        int64_t value = 0;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
            value = std::min<int64_t>(value * 10 + (*p - '0'), INT32_MAX);
        return static_cast<int32_t>(value);
    }
    return -1;
}

// Each character adds 6 bits and a byte is emitted once 8 are held. Three characters give 18 bits:
// a byte at 12 bits and another at 18, and the last 2 bits are dropped.
int DecodeBase64(std::string_view text, uint8_t* out, int capacity) {
    uint32_t bits = 0;
    int bitCount = 0;
    int written = 0;
    for (const char c : text) {
        const int value = Base64Value(c);
        if (value < 0)
            continue;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            // The check comes before the store, so nothing is written past `capacity`.
            if (written == capacity)
                return -1;
            out[written++] = static_cast<uint8_t>(bits >> bitCount);
            // Only the unsent bits stay (fewer than 8), so `bits` stays below 2^14 and never
            // overflows.
            bits &= (1u << bitCount) - 1;
        }
    }
    return written;
}

bool ReadParameterSets(ByteSource& source, int32_t descriptionBytes, ParameterSets& sets) {
    sets = ParameterSets{};
    // A descriptionBytes of -1 makes the bounded source pass everything through.
    BoundedSource description(source, descriptionBytes);
    char line[kLineBufferBytes] = {};
    for (;;) {
        int n = ReadLine(description, line);
        if (n <= 0) {
            platform::Trace("rtsp", "the session description has no sprop-parameter-sets");
            return false;
        }
        const char* found = std::strstr(line, kSprop);
        if (!found)
            continue;

        std::string value;
        bool overflow = false;
        const char* p = found + sizeof kSprop - 1;
        for (;;) {
            // A value longer than kSpropValueMaxChars is still read to its end, but the extra
            // characters are only flagged as overflow.
            for (; *p && !IsSpace(*p); ++p) {
                if (value.size() < kSpropValueMaxChars)
                    value.push_back(*p);
                else
                    overflow = true;
            }
            // The value goes on in the next piece only when this one was cut
            // right in the middle of it.
            const int stored = StoredBytes(line, n);
            const bool cut = n == kLineMaxBytes + 1 && line[stored - 1] != '\n';
            // The value goes on only when the copy stopped at the piece's terminator, at the end
            // of the stored bytes, and the piece was cut; a piece ending in white space or LF ends
            // it.
            if (*p || !cut || p != line + stored)
                break;
            n = ReadLine(description, line);
            if (n <= 0)
                break;
            p = line;
        }

        // With overflow, a comma in the kept text means the overflow came after it, so it is the
        // PPS that was cut; without a comma it is the SPS.
        const std::size_t comma = value.find(',');
        const std::string_view all(value);
        const std::string_view spsText = all.substr(0, comma);
        // The default view has no data, which FillParameterSet checks before its memcpy.
        const std::string_view ppsText =
            comma == std::string::npos ? std::string_view() : all.substr(comma + 1);
        FillParameterSet(spsText, overflow && comma == std::string::npos, "SPS", sets.spsText,
                         sets.sps, sets.spsLength);
        FillParameterSet(ppsText, overflow && comma != std::string::npos, "PPS", sets.ppsText,
                         sets.pps, sets.ppsLength);
        // True as soon as the first sprop line is handled, even when both sets came out empty.
        return true;
    }
}

} // namespace tavrel::net
