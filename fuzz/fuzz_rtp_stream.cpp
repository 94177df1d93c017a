// The RTP-over-TCP receiver over any interleaved stream: header after header
// and packet after packet into the reassembler, in both video modes. Frames
// handed on fit a ring slot, audio blocks are 160 bytes, the assembled count
// stays inside the frame buffer, and the reads end. AddressSanitizer watches
// the frame buffer itself.
//
// Input: byte 0 says how the stream is cut into receives (below 0x80: pieces
// of 1 to 16 bytes; otherwise whole) and whether it ends in a close or an
// error (bit 0x40); bit 0x20 selects H.264 (else MPEG-4). Byte 1 with bit
// 0x80 repeats the rest 256 times, so that short inputs can grow a frame past
// the 983,040-byte buffer. The rest is the bytes of the RTSP connection after
// PLAY.
//
// One reassembler per codec serves every input, reset before each, and the
// stream is built in one guarded buffer: allocating the reassembler's two
// buffers and the repeated stream afresh took most of each run.
#include "fuzz/FuzzCheck.h"
#include "fuzz/GuardedBuffer.h"
#include "net/ByteSource.h"
#include "net/RtpReassembler.h"

#include <cstdint>
#include <cstring>
#include <string_view>

using namespace tavrel;

namespace {

class CheckingSink final : public net::RtpFrameSink {
  public:
    void VideoFrame(const uint8_t* bytes, int32_t length) override {
        FUZZ_CHECK(bytes != nullptr);
        FUZZ_CHECK(length >= 1 && length <= net::kRtpFrameBufferBytes);
        // Read both ends, so that ASan sees a frame that is not all inside.
        volatile uint8_t edge = bytes[0];
        edge = bytes[length - 1];
        (void)edge;
    }
    void AudioBlock(const uint8_t* bytes, int32_t length) override {
        FUZZ_CHECK(bytes != nullptr);
        FUZZ_CHECK(length == net::kAudioBlockBytes);
    }
};

struct Receivers {
    CheckingSink sink;
    net::RtpReassembler mpeg4{net::RtpVideoCodec::Mpeg4, sink};
    net::RtpReassembler h264{net::RtpVideoCodec::H264, sink};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int chunk = data[0] < 0x80 ? 1 + data[0] % 16 : 1 << 30;
    const int endResult = (data[0] & 0x40) ? -1 : 0;
    const auto codec = (data[0] & 0x20) ? net::RtpVideoCodec::H264 : net::RtpVideoCodec::Mpeg4;
    const std::size_t restBytes = size - 2;
    const std::size_t streamBytes = restBytes * ((data[1] & 0x80) ? 256 : 1);
    static fuzz::GuardedBuffer streamBuffer(streamBytes);
    uint8_t* const stream = streamBuffer.Open(streamBytes);
    for (std::size_t at = 0; at < streamBytes; at += restBytes)
        std::memcpy(stream + at, data + 2, restBytes);

    static Receivers receivers;
    net::RtpReassembler& reassembler =
        codec == net::RtpVideoCodec::H264 ? receivers.h264 : receivers.mpeg4;
    // What one input leaves must not reach the next, or runs would not replay.
    reassembler.Reset();
    FUZZ_CHECK(reassembler.Assembled() == 0 && !reassembler.StripNext() && !reassembler.Dropping());
    net::MemorySource source(std::string_view(reinterpret_cast<const char*>(stream), streamBytes),
                             chunk, endResult);
    net::RtpPacketFlags flags;
    for (;;) {
        const std::size_t before = source.Rest().size();
        if (net::ReadInterleavedHeader(source, flags) != net::kInterleavedHeaderBytes)
            break;
        FUZZ_CHECK(flags.payloadLength >= -12 && flags.payloadLength <= 65523);
        // A failed read restarts the session in the receive thread, which
        // resets the reassembler; here the same bytes go on.
        if (net::PacketReadFailed(reassembler.ReadPacket(source, flags))) {
            reassembler.Reset();
            FUZZ_CHECK(reassembler.Assembled() == 0 && !reassembler.StripNext() &&
                       !reassembler.Dropping());
        }
        FUZZ_CHECK(reassembler.Assembled() >= 0 &&
                   reassembler.Assembled() <= net::kRtpFrameBufferBytes);
        FUZZ_CHECK(before - source.Rest().size() >=
                   static_cast<std::size_t>(net::kInterleavedHeaderBytes));
    }
    return 0;
}
