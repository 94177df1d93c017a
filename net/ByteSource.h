#pragma once
// Where the protocol readers get their bytes. A camera socket is one source
// (net/CameraSocket.h); a block of memory is another, for tests and fuzzers.
// The readers of net/StreamReaders.h see nothing else, so they behave the same
// over both.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavrel::net {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to `count` bytes (count >= 1) into `buffer`. Returns the number
    // read (> 0), 0 when the peer has closed the stream, or -1 on an error, a
    // receive time-out or an abort. Blocks until one of these happens.
    virtual int Receive(uint8_t* buffer, int count) = 0;
};

// A stream held in memory. It hands out at most `chunk` bytes per Receive, so
// a test can cut the stream at every boundary it wants, and ends with
// `endResult` (0: the peer closed; -1: an error or time-out) on every Receive
// after the last byte. The bytes are not copied: they must outlive the source.
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::string_view bytes, int chunk = 1 << 30, int endResult = 0)
        : m_bytes(bytes), m_chunk(std::max(chunk, 1)), m_endResult(endResult) {}

    int Receive(uint8_t* buffer, int count) override {
        const std::size_t left = m_bytes.size() - m_position;
        if (left == 0)
            return m_endResult;
        const std::size_t n = std::min({left, static_cast<std::size_t>(std::max(count, 0)),
                                        static_cast<std::size_t>(m_chunk)});
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return static_cast<int>(n);
    }

    // The bytes not handed out yet.
    std::string_view Rest() const { return m_bytes.substr(m_position); }

  private:
    std::string_view m_bytes;
    std::size_t m_position = 0;
    int m_chunk;
    int m_endResult;
};

} // namespace tavrel::net
