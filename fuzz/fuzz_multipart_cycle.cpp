// The Motion JPEG display thread's transport loop over any bytes: pictures are
// read until a read fails, then the thread "reconnects" and reads on from the
// bytes that are left, as a camera would send them on the new connection. A
// 401 answer ends the loop. Checks: nothing is written past the picture
// buffer, a shown picture lies inside it, and every connection consumes bytes,
// so the loop ends.
//
// Input: byte 0 says how each connection's stream is cut into receives (below
// 0x80: pieces of 1 to 16 bytes; otherwise whole); byte 1 is the size of a
// second, small buffer; the rest is what the camera sends over all
// connections, one after another. Each input runs with the 393,216-byte
// buffer of the viewer, then with the small one.
#include "fuzz/FuzzCheck.h"
#include "net/ByteSource.h"
#include "net/StreamReaders.h"
#include "platform/MessageBoxes.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

using namespace tavrel;

namespace {

constexpr std::size_t kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0x5A;

class DropBoxes final : public platform::MessageBoxPolicy {
  public:
    void Show(const platform::BoxRecord&, void*) override {}
};

uint8_t* Memory() {
    static const std::unique_ptr<uint8_t[]> memory = [] {
        platform::SetMessageBoxPolicy(std::make_shared<DropBoxes>());
        return std::make_unique<uint8_t[]>(net::kImageBufferBytes + kGuardBytes);
    }();
    return memory.get();
}

void DisplayLoop(std::string_view sent, int chunk, int capacity) {
    uint8_t* buffer = Memory();
    std::memset(buffer + capacity, kGuardByte, kGuardBytes);
    volatile uint32_t shown = 0; // what showing a picture reads of it
    std::string_view remaining = sent;
    while (!remaining.empty()) {
        net::MemorySource source(remaining, chunk);
        int result = 0;
        do {
            result = net::ReadImagePart(source, buffer, capacity);
            for (std::size_t i = 0; i < kGuardBytes; ++i)
                FUZZ_CHECK(buffer[static_cast<std::size_t>(capacity) + i] == kGuardByte);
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
    const int chunk = data[0] < 0x80 ? 1 + data[0] % 16 : 1 << 30;
    const std::string_view sent(reinterpret_cast<const char*>(data + 2), size - 2);
    DisplayLoop(sent, chunk, net::kImageBufferBytes);
    DisplayLoop(sent, chunk, data[1]);
    return 0;
}
