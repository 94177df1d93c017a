// The RTSP session's readers over any answer of a camera: response headers
// one after the other, the Session value of each, then the session
// description's parameter sets, as the start reads them. Every field stays
// inside its fixed buffer and terminated, every result is in range, and the
// reads end.
//
// Input: byte 0 says how the stream is cut into receives (below 0x80: pieces
// of 1 to 16 bytes; otherwise whole) and whether it ends in a close or an
// error (bit 0x40); bit 0x20 bounds the description by the last header's
// Content-Length, as the start does, else by nothing. The rest is the bytes
// of the RTSP connection.
#include "fuzz/DropBoxes.h"
#include "fuzz/FuzzCheck.h"
#include "net/ByteSource.h"
#include "net/RtspMessages.h"

#include <cstdint>
#include <cstring>
#include <string_view>

using namespace tavrel;
using tavrel::fuzz::Terminated;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // A 406 answer raises a box.
    fuzz::DropBoxes::Install();
    const int chunk = data[0] < 0x80 ? 1 + data[0] % 16 : 1 << 30;
    const int endResult = (data[0] & 0x40) ? -1 : 0;
    const bool bounded = (data[0] & 0x20) != 0;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    net::MemorySource source(stream, chunk, endResult);

    char response[net::kRtspResponseBytes];
    char session[net::kSessionMaxChars + 1] = {};
    // SETUP video, SETUP audio, DESCRIBE and a few repeats, as a start reads them.
    for (int i = 0; i < 6; ++i) {
        const std::size_t before = source.Rest().size();
        const int code = net::ReadRtspResponse(source, response);
        FUZZ_CHECK(code >= 0 && code <= 2);
        FUZZ_CHECK(Terminated(response, sizeof response));
        FUZZ_CHECK(stream.substr(stream.size() - before).starts_with(response));
        const net::SessionValue value = net::ExtractSession(response, session);
        FUZZ_CHECK(Terminated(session, sizeof session));
        FUZZ_CHECK(value != net::SessionValue::Found || std::strchr(session, '\r') == nullptr);
        char request[net::kRtspRequestBytes];
        const int length =
            net::FormatRtspRequest(net::RtspRequest::SetupAudio, "192.168.100.200", "65535",
                                   "axis-media/media.amp", session, request);
        FUZZ_CHECK(length == -1 ? request[0] == '\0'
                                : length < net::kRtspRequestBytes &&
                                      std::strlen(request) == static_cast<std::size_t>(length));
        if (source.Rest().size() == before)
            break;
    }

    const int32_t descriptionBytes = bounded ? net::ContentLength(response) : -1;
    FUZZ_CHECK(descriptionBytes >= -1);
    const std::size_t before = source.Rest().size();
    net::ParameterSets sets;
    const bool found = net::ReadParameterSets(source, descriptionBytes, sets);
    FUZZ_CHECK(descriptionBytes < 0 ||
               before - source.Rest().size() <= static_cast<std::size_t>(descriptionBytes));
    FUZZ_CHECK(Terminated(sets.spsText, sizeof sets.spsText));
    FUZZ_CHECK(Terminated(sets.ppsText, sizeof sets.ppsText));
    FUZZ_CHECK(sets.spsLength >= 0 && sets.spsLength <= net::kParameterSetCapacity);
    FUZZ_CHECK(sets.ppsLength >= 0 && sets.ppsLength <= net::kParameterSetCapacity);
    // Four characters give at most three bytes.
    FUZZ_CHECK(static_cast<std::size_t>(sets.spsLength) <= std::strlen(sets.spsText) * 3 / 4);
    FUZZ_CHECK(static_cast<std::size_t>(sets.ppsLength) <= std::strlen(sets.ppsText) * 3 / 4);
    FUZZ_CHECK(found || (sets.spsLength == 0 && sets.ppsLength == 0));
    return 0;
}
