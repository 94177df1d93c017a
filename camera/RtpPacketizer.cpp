/*
 * Builds RTP and RTCP packets framed for interleaving on the RTSP connection: '$', a channel byte
 * and a 16-bit length. AppendRtpPacket writes the 12-byte RTP header, advances the stream's
 * sequence number and counts the packets and payload octets that AppendSenderReport later reports.
 * SplitAnnexB cuts an H.264 byte stream into NAL units. AppendH264Nal sends each unit whole or as
 * FU-A fragments, and AppendVideoFrame cuts other frames into plain pieces. Every function only
 * appends to `out`.
 */
#include "camera/RtpPacketizer.h"

#include <algorithm>

namespace tavrel::camera {
namespace {

// These two zero bytes follow the last packet of each NAL unit or frame, and they are counted in
// that packet's length and octets.
constexpr std::string_view kTrailingZeros("\0\0", 2);
constexpr std::string_view kCname = "tavrel-camera";

// Big-endian; only the low 16 bits of `value` are written.
void Put16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

void Put32(std::string& out, uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

} // namespace

void AppendRtpPacket(std::string& out, RtpStream& stream, bool marker, uint32_t timestamp,
                     std::string_view payload, std::string_view tail) {
    const std::size_t payloadBytes = payload.size() + tail.size();
    out.push_back('$');
    out.push_back(static_cast<char>(stream.channel));
    // The length covers the 12-byte header plus payload and tail, and only its low 16 bits are
    // written. Header, payload and tail together must therefore fit in 65535 bytes.
    Put16(out, static_cast<uint32_t>(12 + payloadBytes));
    out.push_back(static_cast<char>(0x80)); // version 2, no padding, extension or CSRC
    // The marker is the top bit, and the payload type keeps its low 7 bits.
    out.push_back(static_cast<char>((marker ? 0x80 : 0) | (stream.payloadType & 0x7F)));
    // Only the low 16 bits of the sequence number go on the wire; each packet advances it by one.
    Put16(out, stream.sequence++);
    Put32(out, timestamp);
    Put32(out, stream.ssrc);
    out.append(payload);
    out.append(tail);
    ++stream.packets;
    // Only payload and tail bytes are counted, not the RTP header or the four framing bytes.
    stream.octets += static_cast<uint32_t>(payloadBytes);
}

std::vector<std::string_view> SplitAnnexB(std::string_view bytes) {
    std::vector<std::string_view> units;
    std::size_t start = std::string_view::npos;
    std::size_t i = 0;
    // For the bytes "00 00 00 01 67 .. 00 00 01 68 ..", the first start code is found at i = 1 and
    // the unit starts at 4. The second start code ends that unit, and the result is [67 ..] and
    // [68 ..].
    while (i + 3 <= bytes.size()) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            if (start != std::string_view::npos) {
                // A four-byte start code's leading zero belongs to it, not to the unit.
                std::size_t end = i;
                // Only one zero byte is trimmed, the extra one of a four-byte start code.
                if (end > start && bytes[end - 1] == 0)
                    --end;
                units.push_back(bytes.substr(start, end - start));
            }
            i += 3;
            start = i;
            continue;
        }
        ++i;
    }
    // The last unit runs to the end of the bytes, and bytes before the first start code are
    // dropped.
    if (start != std::string_view::npos && start < bytes.size())
        units.push_back(bytes.substr(start));
    // Adjacent start codes leave empty units, and these are removed.
    units.erase(std::remove_if(units.begin(), units.end(),
                               [](std::string_view unit) { return unit.empty(); }),
                units.end());
    return units;
}

void AppendH264Nal(std::string& out, RtpStream& stream, uint32_t timestamp, std::string_view nal,
                   std::size_t maxPayload) {
    if (nal.empty())
        return;
    if (nal.size() <= maxPayload) {
        // A NAL unit that fits goes in one packet with the marker set and the trailing zeros.
        AppendRtpPacket(out, stream, true, timestamp, nal, kTrailingZeros);
        return;
    }
    const auto header = static_cast<uint8_t>(nal[0]);
    // The FU indicator keeps the F and NRI bits of the NAL header, with kFuA as its type.
    const char indicator = static_cast<char>((header & 0xE0) | kFuA);
    // Two bytes of each packet go to the FU indicator and FU header. With maxPayload 1400, a
    // 3001-byte NAL unit loses its header byte, and the remaining 3000 bytes go out as pieces of
    // 1398, 1398 and 204.
    const std::size_t chunk = std::max<std::size_t>(1, maxPayload - 2);
    // The original header byte is not sent; its type travels in the low 5 bits of each FU header.
    std::string_view rest = nal.substr(1);
    bool first = true;
    std::string fragment;
    while (!rest.empty()) {
        const std::string_view piece = rest.substr(0, chunk);
        rest.remove_prefix(piece.size());
        const bool last = rest.empty();
        fragment.assign(1, indicator);
        fragment.push_back(
            static_cast<char>((first ? 0x80 : 0) | (last ? 0x40 : 0) | (header & 0x1F)));
        fragment.append(piece);
        // Only the last fragment carries the marker and the trailing zeros.
        AppendRtpPacket(out, stream, last, timestamp, fragment,
                        last ? kTrailingZeros : std::string_view());
        first = false;
    }
}

void AppendVideoFrame(std::string& out, RtpStream& stream, uint32_t timestamp,
                      std::string_view frame, std::size_t maxPayload) {
    const std::size_t chunk = std::max<std::size_t>(1, maxPayload);
    // With do/while an empty frame still sends one marked packet holding only the trailing zeros.
    // The chunk of at least 1 makes every pass consume bytes.
    do {
        const std::string_view piece = frame.substr(0, chunk);
        frame.remove_prefix(piece.size());
        const bool last = frame.empty();
        AppendRtpPacket(out, stream, last, timestamp, piece,
                        last ? kTrailingZeros : std::string_view());
    } while (!frame.empty());
}

void AppendSenderReport(std::string& out, uint8_t channel, const RtpStream& stream,
                        uint64_t ntpTime, uint32_t rtpTimestamp) {
    // The RTCP bytes are built apart from `out` so that their total length is known for the
    // framing.
    std::string rtcp;
    // Sender report: 28 bytes, length in 32-bit words less one.
    rtcp.push_back(static_cast<char>(0x80));
    rtcp.push_back(static_cast<char>(200));
    // 6 is 28 bytes, seven words, less one.
    Put16(rtcp, 6);
    Put32(rtcp, stream.ssrc);
    // The 64-bit NTP time is written as its high and then its low 32 bits.
    Put32(rtcp, static_cast<uint32_t>(ntpTime >> 32));
    Put32(rtcp, static_cast<uint32_t>(ntpTime));
    Put32(rtcp, rtpTimestamp);
    // These counts come from AppendRtpPacket on the same stream.
    Put32(rtcp, stream.packets);
    Put32(rtcp, stream.octets);
    // SDES with one chunk: the SSRC, the CNAME item, and a null ending padded to a word.
    const std::size_t itemBytes = 2 + kCname.size();
    // With the 13-byte CNAME, itemBytes is 15, and 4 + 15 + 1 = 20 is already a whole number of
    // words, so chunkBytes is 20 and one null byte ends the chunk.
    const std::size_t chunkBytes = (4 + itemBytes + 1 + 3) / 4 * 4;
    // 0x81 is version 2 with one chunk, and 202 is SDES.
    rtcp.push_back(static_cast<char>(0x81));
    rtcp.push_back(static_cast<char>(202));
    // The SDES packet is its 4-byte header plus the chunk, so the chunk's word count, 5, is
    // already its length in words less one.
    Put16(rtcp, static_cast<uint32_t>(chunkBytes / 4));
    Put32(rtcp, stream.ssrc);
    rtcp.push_back(1); // CNAME
    rtcp.push_back(static_cast<char>(kCname.size()));
    rtcp.append(kCname);
    rtcp.append(chunkBytes - 4 - itemBytes, '\0');

    // The sender report and SDES go out as one interleaved unit on `channel`, which the caller
    // gives apart from stream.channel.
    out.push_back('$');
    out.push_back(static_cast<char>(channel));
    Put16(out, static_cast<uint32_t>(rtcp.size()));
    out.append(rtcp);
}

} // namespace tavrel::camera
