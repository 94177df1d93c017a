#pragma once
// Interleaved RTP packets for the receiver tests, made field by field:
// "$", channel, big-endian length (12 + payload), then an RTP header of
// version 2 (0x80), the marker/payload-type byte, sequence number 0x0102,
// timestamp 0x03040506 and SSRC 0x0708090A, then the payload.
#include <cstdint>
#include <string>

namespace tavrel::test {

inline std::string RtpPacket(uint8_t channel, uint8_t markerAndType, const std::string& payload) {
    const std::size_t length = 12 + payload.size();
    std::string packet = {'$', static_cast<char>(channel), static_cast<char>(length >> 8),
                          static_cast<char>(length & 0xFF)};
    packet += std::string("\x80", 1) + static_cast<char>(markerAndType) +
              std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10);
    return packet + payload;
}

// `count` bytes counting up from `first` (mod 256), so that every cut and
// join of payloads shows in the frame.
inline std::string Counting(std::size_t count, uint8_t first = 0) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(static_cast<uint8_t>(first + i));
    return bytes;
}

} // namespace tavrel::test
