// The HTTP audio receive connection after its three head lines, read frame by
// frame as the receive thread reads it: every whole frame comes out in order,
// a stream that ends inside a frame is a broken connection (never a frame out
// of step), a failure between frames leaves it in step, and the reads end.
//
// Input: byte 0 says how the stream is cut into receives (below 0x80: pieces
// of 1 to 16 bytes; otherwise whole) and whether it ends in a close or an
// error (bit 0x40); the rest is the bytes of the connection.
#include "audio/GsmFrameReader.h"
#include "audio/GsmState.h"
#include "fuzz/FuzzCheck.h"
#include "net/ByteSource.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

using namespace tavrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int chunk = data[0] < 0x80 ? 1 + data[0] % 16 : 1 << 30;
    const int endResult = (data[0] & 0x40) ? -1 : 0;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    net::MemorySource source(stream, chunk, endResult);
    audio::GsmState decoder;
    std::array<uint8_t, audio::kGsmFrameBytes> frame{};
    std::array<int16_t, audio::kGsmFrameSamples> samples{};
    size_t frames = 0;
    audio::GsmFrameRead read = audio::GsmFrameRead::Frame;
    while ((read = audio::ReadGsmFrame(source, frame)) == audio::GsmFrameRead::Frame) {
        FUZZ_CHECK(std::memcmp(frame.data(), stream.data() + frames * frame.size(), frame.size()) ==
                   0);
        ++frames;
        decoder.Decode(frame, samples);
    }
    FUZZ_CHECK(frames == stream.size() / audio::kGsmFrameBytes);
    FUZZ_CHECK(source.Rest().empty());
    const bool cut = stream.size() % audio::kGsmFrameBytes != 0;
    const auto expected =
        cut || endResult == 0 ? audio::GsmFrameRead::Broken : audio::GsmFrameRead::Stalled;
    FUZZ_CHECK(read == expected);
    return 0;
}
