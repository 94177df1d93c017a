#pragma once
// Turns a video ring entry of the H.264 stream (one NAL unit, or the FU-A
// fragments of one, joined by the receiver) into an Annex B unit the decoder
// takes: a four-byte start code, then the NAL unit.
#include <cstdint>

namespace tavrel::video {

inline constexpr int kStartCodeBytes = 4;

// Writes the unit of the `length`-byte entry into `unit`, which holds
// `capacity` bytes, and returns its length; 0 when the entry is empty or the
// unit would not fit. An FU-A entry (type 28) starts with its FU indicator
// and FU header: the header becomes the NAL header, with the indicator's
// nal_ref_idc and a clear forbidden bit (0x7C 0x85 gives 0x65), and is
// rewritten in the entry too, as the recording reads it from there.
int BuildAnnexBUnit(uint8_t* entry, int length, uint8_t* unit, int capacity);

} // namespace tavrel::video
