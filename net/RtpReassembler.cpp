/*
 * Decodes the 16-byte interleaved header and turns packet payloads into video frames and audio
 * blocks. ReadInterleavedHeader fills the flags that then drive one ReadPacket call. ReadPacket
 * carries a frame across calls through m_assembled, m_stripNext and m_dropping, and reads every
 * payload in full, even one it throws away, so the next header starts at a packet boundary.
 */
#include "net/RtpReassembler.h"

#include "net/StreamReaders.h"
#include "platform/Trace.h"

namespace tavrel::net {
namespace {

constexpr int kFuHeaderBytes = 2;
// The bytes of a frame that are not passed on: the last two of its last packet.
constexpr int32_t kFrameTailBytes = 2;

} // namespace

void ApplyInterleavedHeader(const uint8_t (&header)[kInterleavedHeaderBytes],
                            RtpPacketFlags& flags) {
    // Bytes 2 and 3 are the big-endian interleaved length, which includes the 12-byte RTP header:
    // 0x05 0xDC is 1500, a payload of 1488.
    const int32_t length = (static_cast<int32_t>(header[2]) << 8) | header[3];
    flags.payloadLength = length - 12;
    if (length < 12)
        platform::Trace("rtp", "Receiving RTP header length is wrong.\r\n");
    switch (header[5]) {
    case 0x60:
        flags.endOfFrame = 0;
        flags.audioPacket = 0;
        break;
    case 0xE0:
        flags.endOfFrame = 1;
        flags.audioPacket = 0;
        break;
    case 0x08:
        flags.endOfFrame = 0;
        flags.audioPacket = 1;
        break;
    default:
        break;
    }
    flags.dataPacket = header[1] != 1 && header[1] != 3;
}

int ReadInterleavedHeader(ByteSource& source, RtpPacketFlags& flags) {
    uint8_t header[kInterleavedHeaderBytes] = {};
    // One byte first, so a stream out of step is noticed without consuming 15 more bytes.
    const int first = source.Receive(header, 1);
    if (first <= 0) {
        platform::Trace("rtp", "Receiving RTP header is failed.\r\n");
        return first;
    }
    if (header[0] != '$') {
        platform::TraceF("rtp", "out of step: a packet starts with 0x%02X, not '$'", header[0]);
        return kInterleavedOutOfStep;
    }
    constexpr int kRest = kInterleavedHeaderBytes - 1;
    if (ReadExact(source, header + 1, kRest) != kRest) {
        platform::Trace("rtp", "Receiving RTP header is failed.\r\n");
        platform::Trace("rtp", "out of step: the header stopped part way");
        return kInterleavedOutOfStep;
    }
    ApplyInterleavedHeader(header, flags);
    return kInterleavedHeaderBytes;
}

bool PacketReadFailed(RtpPacketResult result) {
    return result == RtpPacketResult::RtcpFailed || result == RtpPacketResult::StripFailed ||
           result == RtpPacketResult::PayloadFailed;
}

RtpReassembler::RtpReassembler(RtpVideoCodec codec, RtpFrameSink& sink)
    : m_codec(codec), m_sink(sink),
      m_frame(std::make_unique_for_overwrite<uint8_t[]>(kRtpFrameBufferBytes)),
      m_scratch(std::make_unique_for_overwrite<uint8_t[]>(kRtpFrameBufferBytes)) {}

void RtpReassembler::Reset() {
    m_assembled = 0;
    m_stripNext = false;
    m_dropping = false;
}

RtpPacketResult RtpReassembler::ReadPacket(ByteSource& source, const RtpPacketFlags& flags) {
    int32_t payloadLength = flags.payloadLength;
    if (!flags.dataPacket) {
        // RTCP is consumed into scratch so the next header starts at a packet boundary; a negative
        // length fails without any read.
        if (payloadLength < 0 ||
            ReadExact(source, m_scratch.get(), payloadLength) != payloadLength) {
            platform::Trace("rtp", "Receiving RTCP data is timeout!");
            return RtpPacketResult::RtcpFailed;
        }
        return RtpPacketResult::Rtcp;
    }

    const bool video = !flags.audioPacket;
    if (video && m_stripNext) {
        if (ReadExact(source, m_scratch.get(), kFuHeaderBytes) != kFuHeaderBytes) {
            platform::Trace("rtp", "Receiving RTP data error!");
            return RtpPacketResult::StripFailed;
        }
        // A 1400-byte payload becomes 1398 once the two FU bytes are read off.
        payloadLength -= kFuHeaderBytes;
        m_stripNext = false;
    }

    // A payload that does not fit behind the frame so far is read into the
    // scratch buffer (RTP lengths stop at 65,523, far below its size) and the
    // frame is given up.
    const bool fits = payloadLength <= kRtpFrameBufferBytes - m_assembled;
    // Audio, a frame being dropped and a payload that would overflow all land in scratch; only a
    // fitting video payload goes behind the assembled bytes.
    uint8_t* target = m_scratch.get();
    if (video && fits && !m_dropping)
        target = m_frame.get() + m_assembled;
    if (payloadLength == 0) {
        platform::Trace("rtp", "Receiving RTP data is timeout!");
        return RtpPacketResult::PayloadEmpty;
    }
    // An RTP length below 12, or a payload below 2 bytes before the strip, is negative here and
    // fails before any read.
    if (payloadLength < 0 || ReadExact(source, target, payloadLength) != payloadLength) {
        platform::Trace("rtp", "Receiving RTP data is timeout!");
        return RtpPacketResult::PayloadFailed;
    }

    if (!video) {
        if (payloadLength != kAudioBlockBytes)
            return RtpPacketResult::AudioDropped;
        m_sink.AudioBlock(m_scratch.get(), payloadLength);
        return RtpPacketResult::Audio;
    }

    // Only the first payload that fails to fit sets m_dropping, so the trace appears once per
    // frame; later payloads of that frame go to scratch.
    if (!fits && !m_dropping) {
        platform::TraceF("rtp", "frame over %d bytes dropped",
                         static_cast<int>(kRtpFrameBufferBytes));
        m_dropping = true;
    }
    if (!flags.endOfFrame) {
        if (!m_dropping)
            m_assembled += payloadLength;
        // Every H.264 fragment arms the strip for the packet after it, the marker packet included.
        if (m_codec == RtpVideoCodec::H264)
            m_stripNext = true;
        return RtpPacketResult::Fragment;
    }

    // Assembled 3000 plus a last payload of 1200 gives 4198 bytes; clearing m_assembled here makes
    // every outcome below start the next frame empty.
    const int32_t frameLength = m_assembled + payloadLength - kFrameTailBytes;
    m_assembled = 0;
    if (m_dropping) {
        m_dropping = false;
        return RtpPacketResult::FrameDropped;
    }
    // A single packet with a 1-byte payload gives 1 - 2 = -1, which is not handed on.
    if (frameLength <= 0)
        return RtpPacketResult::FrameEmpty;
    m_sink.VideoFrame(m_frame.get(), frameLength);
    return RtpPacketResult::Frame;
}

} // namespace tavrel::net
