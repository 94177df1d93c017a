#pragma once
// The readers every camera protocol is built on: one text line, exactly n
// bytes, and one JPEG picture of a Motion JPEG stream or still-image answer.
// They are pure: all they know of the connection is a ByteSource, and they run
// on the thread that owns that source.
#include "net/ByteSource.h"

#include <cstdint>

namespace tavrel::net {

inline constexpr int kLineBufferBytes = 128;
// The longest line stored by one ReadLine; a longer line comes out in pieces.
inline constexpr int kLineMaxBytes = 126;
// The picture buffer of both users of ReadImagePart (display thread and region
// editor): the largest picture the viewer shows.
inline constexpr int kImageBufferBytes = 393216;

// Reads one line, byte by byte, into `line`. The result counts the way the
// camera protocols expect:
//   - a line ending in LF: the bytes stored, LF (and any CR) included;
//   - a line cut at 126 bytes without LF: 127 (the next call goes on with the
//     rest of that line);
//   - the peer closed after k bytes (k >= 1) without LF: k + 1;
//   - the peer closed before any byte: 0;
//   - an error, time-out or abort: -1, and the line is not terminated.
// In every result above 0 the stored bytes are followed by a zero byte.
int ReadLine(ByteSource& source, char (&line)[kLineBufferBytes]);

// Reads exactly `count` bytes into `buffer`. Returns `count` when all arrived,
// else the Receive result that stopped it (0: closed, -1: error, time-out or
// abort), whatever had arrived before. 0 when `count` is 0 or negative.
int ReadExact(ByteSource& source, uint8_t* buffer, int count);

// Cuts the next picture out of a Motion JPEG stream (or a still-image answer)
// by its Content-Length. Lines are skipped until one contains
// "Content-Length: "; the decimal value after it (atoi-style, saturating at
// 2^31 - 1) is the length n. The one line after it is skipped (normally the
// empty line that ends the part header; if it is another header line, the
// empty line becomes the picture's first bytes), then n bytes are read.
// Results:
//   n (1..capacity)  n picture bytes are at the start of `buffer`;
//   n > capacity     the part was longer than the buffer: its n bytes were read
//                    and thrown away so that the next call finds the next part,
//                    and the buffer holds no picture (its contents are
//                    unspecified). The caller skips the picture. Nothing is
//                    written past `capacity` bytes;
//   0                the part announced a length of 0;
//   -1               the stream closed, failed, timed out or was aborted before
//                    the part was complete (the line after the Content-Length
//                    line included), or the length was negative;
//   -2               a line holds "HTTP/1.1 401 Unauthorized\r\n": the camera
//                    refused the credentials. The application message box
//                    "HTTP/1.1 401 Unauthorized" has been shown (it blocks this
//                    thread until dismissed).
// A line holding both texts counts as the Content-Length line.
int ReadImagePart(ByteSource& source, uint8_t* buffer, int capacity);

} // namespace tavrel::net
