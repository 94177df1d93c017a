// ReadImagePart over any stream, called until it fails: nothing is read or
// written past the picture buffer (ASan stops at the first byte past it),
// every result is in range, a picture never counts more bytes than were read,
// and the reads end.
//
// Input: byte 0 says how the stream is cut into receives (below 0x80: pieces
// of 1 to 16 bytes; otherwise whole) and whether it ends in a close or an
// error (bit 0x40); byte 1 is the size of a second, small buffer; the rest is
// the bytes of the video connection. Each input runs with the 393,216-byte
// buffer of the viewer, then with the small one, whose edge short inputs can
// reach.
#include "fuzz/DropBoxes.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/GuardedBuffer.h"
#include "net/ByteSource.h"
#include "net/StreamReaders.h"

#include <cstdint>
#include <string_view>

using namespace tavrel;

namespace {

void ReadAll(std::string_view stream, int chunk, int endResult, int capacity) {
    static fuzz::GuardedBuffer picture(net::kImageBufferBytes);
    uint8_t* const buffer = picture.Open(static_cast<std::size_t>(capacity));
    net::MemorySource source(stream, chunk, endResult);
    for (;;) {
        const std::size_t before = source.Rest().size();
        const int result = net::ReadImagePart(source, buffer, capacity);
        const std::size_t consumed = before - source.Rest().size();
        FUZZ_CHECK(result >= -2);
        // A Content-Length line, the line after it, then the picture.
        FUZZ_CHECK(result < 1 || consumed > static_cast<std::size_t>(result));
        if (result < 1)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    fuzz::DropBoxes::Install(); // a 401 answer raises a box
    const int chunk = data[0] < 0x80 ? 1 + data[0] % 16 : 1 << 30;
    const int endResult = (data[0] & 0x40) ? -1 : 0;
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
    ReadAll(stream, chunk, endResult, net::kImageBufferBytes);
    ReadAll(stream, chunk, endResult, data[1]);
    return 0;
}
