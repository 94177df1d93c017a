#pragma once
// Reads a connection to the camera the way the viewer does, so that the tests see
// the stream as the viewer will:
// - ReadLine stores bytes up to and including LF, at most 126 (a longer line comes
//   out in pieces);
// - ReadExact takes exactly n bytes, or fails;
// - ReadImagePart skips lines until one contains "Content-Length: ", takes the
//   number after it, skips exactly one more line, then takes that many bytes; a
//   line holding "HTTP/1.1 401 Unauthorized\r\n" gives -2.
// Reads go through a buffer; the results are those of one receive per byte.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::camera::test {

// The viewer's request for `path` with Basic credentials "user:password".
std::string ViewerRequest(std::string_view path, std::string_view user = "",
                          std::string_view password = "");

class ViewerReader {
  public:
    // Why the last failing read failed.
    enum class End { None, Closed, TimedOut, Failed };

    // Connects to 127.0.0.1:port and sends `request` in one write; Connected()
    // tells whether that worked.
    ViewerReader(uint16_t port, std::string_view request, int timeoutMs = 5000);
    ~ViewerReader();
    ViewerReader(const ViewerReader&) = delete;
    ViewerReader& operator=(const ViewerReader&) = delete;

    bool Connected() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void SetTimeout(int timeoutMs);

    // The viewer's results: the number of bytes stored (127 for a line cut at 126
    // bytes), 0 when the peer closed before any byte, -1 on an error or time-out.
    int ReadLine(std::string& line);
    // n when n bytes arrived; else 0 (closed) or -1, with PartialBytes() set.
    int ReadExact(std::string& out, int n);
    // n >= 0 with the picture in `picture`, -1 on failure, -2 for a 401 answer.
    int ReadImagePart(std::string& picture);

    End LastEnd() const { return m_end; }
    // Bytes that the last failing ReadExact got before it failed.
    std::size_t PartialBytes() const { return m_partial; }
    // Lines that ReadLine has cut at the 126-byte limit so far.
    int CutLines() const { return m_cutLines; }
    // True when nothing is waiting and the peer has not closed (no blocking).
    bool IsOpenAndQuiet();

  private:
    // Receives more bytes into the buffer: false at the end, with m_end set.
    bool Fill();

    int m_fd = -1;
    std::string m_buffer;
    std::size_t m_offset = 0; // first byte of m_buffer not yet read
    End m_end = End::None;
    std::size_t m_partial = 0;
    int m_cutLines = 0;
};

} // namespace tavrel::camera::test
