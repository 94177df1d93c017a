#pragma once
// Re-packs GSM 06.10 frames into the Microsoft GSM 6.10 (WAV49) layout that
// AVI and WAV files carry: two frames per 65-byte block. A standard frame is a
// 4-bit signature and 260 parameter bits, each parameter most significant bit
// first. WAV49 keeps the same 76 parameters in the same order but writes each
// least significant bit first, filling every byte from its least significant
// bit upwards, without a signature: 260 bits per frame, so the first frame of
// a block ends in the low half of byte 32 and the second starts in its high
// half. Pure; no state beyond the caller's block.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrel::audio {

inline constexpr std::size_t kWav49BlockBytes = 65;
inline constexpr std::size_t kWav49FrameBits = 260;

// Writes `frame` (33 bytes, standard layout) as frame `half` (0 or 1) of the
// 65-byte `block`. Half 0 clears the block first; half 1 keeps byte 32's low
// four bits. False (block untouched) when the frame lacks the 0xD signature.
bool PackWav49Frame(std::span<const uint8_t, 33> frame, int half,
                    std::span<uint8_t, kWav49BlockBytes> block);

} // namespace tavrel::audio
