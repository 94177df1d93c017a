#pragma once
// The RTSP session's texts: the five requests the viewer sends, and the
// readers of what the camera answers (a response header, the Session value,
// the H.264 parameter sets of the session description). They are pure: all
// they know of the connection is a ByteSource, so they run the same over the
// RTSP socket and over bytes in memory (tests, fuzzers). CameraConnection runs
// the session with them on the RTSP socket.
//
// Sizes are those of the camera connection's fixed fields; no input, however
// long, writes past them. What happens at each limit is written beside the
// function that meets it.
#include "net/ByteSource.h"
#include "net/CameraHost.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrel::net {

// The longest field each request may carry: the host (net/CameraHost.h), the
// port's digits, the stream path (the parameter query keeps at most 127
// characters) and the Session value.
inline constexpr std::size_t kRtspHostMaxChars = kCameraHostMaxChars; // 253
inline constexpr std::size_t kRtspPortMaxChars = 5;
inline constexpr std::size_t kRtspPathMaxChars = 127;
inline constexpr std::size_t kSessionMaxChars = 135;
// The longest request's own text, every field empty: SETUP audio.
inline constexpr std::size_t kRtspRequestFixedMaxChars = 125;
// A request is formatted into this: every request with every field at its
// longest fits (645 characters and the terminating zero), so none the
// connection can make is refused or cut.
inline constexpr int kRtspRequestBytes =
    static_cast<int>(kRtspRequestFixedMaxChars + kRtspHostMaxChars + kRtspPortMaxChars +
                     kRtspPathMaxChars + kSessionMaxChars + 1);
inline constexpr int kRtspResponseBytes = 1024;   // a response header is collected into this
inline constexpr int kParameterSetCapacity = 128; // decoded SPS/PPS bytes, and text bytes
inline constexpr int kParameterSetTextMaxChars = kParameterSetCapacity - 1;

// Result codes of one response.
inline constexpr int kRtspFailed = 0;
inline constexpr int kRtspOk = 1;       // "RTSP/1.0 200 OK"
inline constexpr int kRtspNotFound = 2; // "RTSP/1.0 404 Not Found"

enum class RtspRequest { SetupVideo, SetupAudio, Describe, Play, Teardown };

// Formats one request into `out`: "rtsp://host:port/path" and, except for
// SETUP video, the session. Every request carries a fixed CSeq (0 for both
// SETUPs, 1 for DESCRIBE, 2 for PLAY, 3 for TEARDOWN); there is no Accept,
// User-Agent or authorisation header.
// Returns the request's length, or -1 when it would not fit in
// kRtspRequestBytes - 1 (645) bytes, which only fields longer than the limits
// above can make: a request is never sent cut short (a cut URL or session
// would address another stream, or none), so the step that needs it fails
// instead. `out` then holds an empty text.
int FormatRtspRequest(RtspRequest request, std::string_view host, std::string_view port,
                      std::string_view path, std::string_view session,
                      char (&out)[kRtspRequestBytes]);

// Reads one response header, line by line (ReadLine), into `buffer` and
// returns its code:
//   kRtspOk        a line contains "RTSP/1.0 200 OK\r\n";
//   kRtspNotFound  a line contains "RTSP/1.0 404 Not Found\r\n";
//   kRtspFailed    any other status (401, 500, ...), no status line, or a line
//                  containing "RTSP/1.0 406 Not Acceptable\r\n": that one
//                  shows the application box "There are too many people
//                  accessing the IP camera at this time. Please try it
//                  later.\r\n" (it blocks this thread until dismissed) and
//                  ends the reading at once.
// The lines are checked in order and a later status line overrides an earlier
// one. The reading ends after the empty line, or when ReadLine returns 0 or
// less (closed, time-out, abort); the code found so far is returned then.
// A body is not read.
//
// Limits. A header line longer than ReadLine's 126 bytes arrives in pieces;
// the "\r\n" piece that ends such a line is not taken for the empty line. The
// buffer keeps the header's whole lines while they fit in 1023 bytes and is
// always terminated; a longer header is still read to its empty line and
// every line of it is still checked for a status, but its lines past the
// buffer are not kept (a Session line among them is not seen).
int ReadRtspResponse(ByteSource& source, char (&buffer)[kRtspResponseBytes]);

enum class SessionValue { Found, Missing, TooLong };

// Takes the session from a collected response header: the rest of the line
// after the first "Session: ", up to CR, LF or the end of the text, unchanged
// (a ";timeout=" suffix included). Found: `session` holds it, terminated.
// Missing (no "Session: "): `session` is left as it was. TooLong (over 135
// characters): `session` is left as it was; a cut value would name another
// session, so the caller fails the step.
SessionValue ExtractSession(const char* response, char (&session)[kSessionMaxChars + 1]);

// The value after "Content-Length:" in a collected header (name matched in any
// case, spaces skipped), or -1 when the header has none or no digits follow.
int32_t ContentLength(const char* response);

// Decodes Base64 (standard alphabet). Characters outside the alphabet, "="
// included, are skipped; each group of up to four characters yields the whole
// bytes of its bits (4 → 3, 3 → 2, 2 → 1, 1 → 0). Returns the number of bytes
// written, or -1 when they would exceed `capacity` (nothing past it is
// written).
int DecodeBase64(std::string_view text, uint8_t* out, int capacity);

// The out-of-band H.264 parameter sets: the Base64 texts and the decoded NAL
// units (without start codes).
struct ParameterSets {
    char spsText[kParameterSetCapacity] = {};
    char ppsText[kParameterSetCapacity] = {};
    uint8_t sps[kParameterSetCapacity] = {};
    uint8_t pps[kParameterSetCapacity] = {};
    int32_t spsLength = 0;
    int32_t ppsLength = 0;
};

// Reads the session description line by line until a line contains
// "sprop-parameter-sets=", and fills `sets` from its value (the text after it
// up to the first white space): the SPS text before the first comma, the PPS
// text after it, each decoded with DecodeBase64. Returns true when the line
// was found. `sets` is cleared first, so every way out leaves it consistent.
//
// Where the search ends without the line: when `descriptionBytes` (the DESCRIBE
// answer's Content-Length, -1 when unknown) bytes have been read, or at the
// first read that fails (closed, time-out, abort). So a description without
// the line costs no wait when its length is known, and at most one receive
// time-out when it is not; it never hangs the start. Both sets then stay
// empty (length 0).
//
// A value that a 126-byte line cut in pieces is followed into the next piece.
// A value without a comma is all SPS: the PPS stays empty. A text longer than
// 127 characters (the field's size) is not cut: that set stays empty, since a
// cut text would decode to a wrong NAL unit. The bytes of the description
// after the sprop line stay unread.
bool ReadParameterSets(ByteSource& source, int32_t descriptionBytes, ParameterSets& sets);

} // namespace tavrel::net
