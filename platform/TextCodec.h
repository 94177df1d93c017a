#pragma once
// Wide (UTF-16) and 8-bit texts. The 8-bit encoding of this platform is UTF-8,
// so a wide text converts to its UTF-8 bytes; byte limits count those bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::platform {

// Unpaired surrogates become U+FFFD.
std::string ToAnsi(std::u16string_view wide);
// Invalid UTF-8 sequences become U+FFFD, one per bad byte.
std::u16string FromAnsi(std::string_view narrow);

// Copies at most maxBytes bytes of text into a buffer of maxBytes + 1 bytes and
// terminates it; the rest of the buffer is zeroed. The cut is by bytes, as the
// fixed 8-bit fields of the camera connection are.
void CopyTruncated(std::string_view text, char* buffer, std::size_t maxBytes);

} // namespace tavrel::platform
