#pragma once
// Interleaved RTP and RTCP packets as the viewer reads them: '$', the channel, a
// 16-bit length, a 12-byte RTP header, the payload. Pure functions that append
// to a byte string, so that a whole frame leaves in one write and tests can take
// the bytes apart.
//
// The viewer's receiver (and so this packetiser) works by frames: a frame is the
// payloads from the packet after one marker through the next packet with the
// marker, less its last two bytes. In H.264 mode the first packet of a frame is
// taken whole and every later one loses its first two bytes (an FU-A
// continuation's indicator and header), and the frame is decoded as one NAL unit.
// Hence:
// - every H.264 NAL unit is a frame of its own, its last packet carrying the
//   marker: one packet when it fits (single NAL unit packet), FU-A fragments
//   otherwise;
// - the last packet of every frame ends with two zero bytes more, which the
//   viewer drops (trailing zero bytes are legal after an H.264 NAL unit and an
//   MPEG-4 frame, so other receivers decode them too).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::camera {

// Payload bytes per RTP packet, trailing zero bytes aside.
constexpr std::size_t kMaxRtpPayload = 1400;
constexpr uint8_t kVideoPayloadType = 96;
constexpr uint8_t kAudioPayloadType = 8; // G.711 A-law, 8 kHz
constexpr uint8_t kFuA = 28;

// One RTP stream of a session: its channel and identity, and the counts that its
// sender reports carry.
struct RtpStream {
    uint8_t channel = 0;
    uint8_t payloadType = 0;
    uint32_t ssrc = 0;
    uint16_t sequence = 0;
    uint32_t packets = 0;
    uint32_t octets = 0;
};

// One interleaved RTP packet with the payload `payload` followed by `tail`.
void AppendRtpPacket(std::string& out, RtpStream& stream, bool marker, uint32_t timestamp,
                     std::string_view payload, std::string_view tail = {});

// The NAL units of an Annex B byte stream, without their start codes (trailing
// zero bytes before a start code stay with the unit before it).
std::vector<std::string_view> SplitAnnexB(std::string_view bytes);

// One H.264 NAL unit as one viewer frame (above). Units of at most
// maxPayload bytes go in one packet; larger ones as FU-A fragments.
void AppendH264Nal(std::string& out, RtpStream& stream, uint32_t timestamp, std::string_view nal,
                   std::size_t maxPayload = kMaxRtpPayload);

// One frame of another codec (MPEG-4 part 2): its bytes cut into packets of
// maxPayload, the marker and the two zero bytes on the last.
void AppendVideoFrame(std::string& out, RtpStream& stream, uint32_t timestamp,
                      std::string_view frame, std::size_t maxPayload = kMaxRtpPayload);

// An RTCP sender report with an SDES CNAME, on `channel`, for `stream`.
// `ntpTime` is the wall clock as a 64-bit NTP time stamp; `rtpTimestamp` the
// stream's time stamp at that moment.
void AppendSenderReport(std::string& out, uint8_t channel, const RtpStream& stream,
                        uint64_t ntpTime, uint32_t rtpTimestamp);

} // namespace tavrel::camera
