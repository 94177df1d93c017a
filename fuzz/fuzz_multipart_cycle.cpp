// The Motion JPEG display thread's transport loop over any bytes: pictures are
// read until a read fails, then the thread "reconnects" and reads on from the
// bytes that are left, as a camera would send them on the new connection. A
// 401 answer ends the loop. Checks: nothing is read or written past the
// picture buffer (ASan stops at the first byte past it), a shown picture lies
// inside it, and every connection consumes bytes, so the loop ends.
//
// Input: byte 0 says how each connection's stream is cut into receives (below
// 0x80: pieces of 1 to 16 bytes; otherwise whole); byte 1 is the size of a
// second, small buffer; the rest is what the camera sends over all
// connections, one after another. Each input runs with the 393,216-byte
// buffer of the viewer, then with the small one.
#include "fuzz/DropBoxes.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/GuardedBuffer.h"
#include "net/ByteSource.h"
#include "net/StreamReaders.h"

#include <cstdint>
#include <string_view>

using namespace tavrel;

namespace {

void DisplayLoop(std::string_view sent, int chunk, int capacity) {
    static fuzz::GuardedBuffer picture(net::kImageBufferBytes);
    uint8_t* const buffer = picture.Open(static_cast<std::size_t>(capacity));
    volatile uint32_t shown = 0; // what showing a picture reads of it
    std::string_view remaining = sent;
    while (!remaining.empty()) {
        net::MemorySource source(remaining, chunk);
        int result = 0;
        do {
            result = net::ReadImagePart(source, buffer, capacity);
            FUZZ_CHECK(result >= -2);
            // Longer than the buffer: the display thread skips the picture.
            if (result >= 1 && result <= capacity)
                shown = shown + buffer[0] + buffer[result - 1];
        } while (result >= 1);
        if (result == -2)
            break;
        FUZZ_CHECK(source.Rest().size() < remaining.size());
        remaining = source.Rest();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    fuzz::DropBoxes::Install(); // a 401 answer raises a box
    const int chunk = data[0] < 0x80 ? 1 + data[0] % 16 : 1 << 30;
    const std::string_view sent(reinterpret_cast<const char*>(data + 2), size - 2);
    DisplayLoop(sent, chunk, net::kImageBufferBytes);
    DisplayLoop(sent, chunk, data[1]);
    return 0;
}
