/*
 * Converts between UTF-16 and UTF-8 by decoding each side to code points and re-encoding them with
 * AppendUtf8 or AppendUtf16. It also copies byte-limited text into fixed, zero-filled buffers.
 */
#include "platform/TextCodec.h"

#include <cstring>

namespace tavrel::platform {
namespace {

// Encodes one code point in one to four bytes; callers pass only values up to U+10FFFF that aren't
// surrogates. For example, U+00E9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // For U+1F600, 0xF600 splits into 0x3D and 0x200, giving D83D DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

std::string ToAnsi(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        // A high surrogate followed by a low one joins into one code point, the inverse of
        // AppendUtf16; either half alone becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string FromAnsi(std::string_view narrow) {
    std::u16string out;
    out.reserve(narrow.size());
    const auto* p = reinterpret_cast<const unsigned char*>(narrow.data());
    const std::size_t n = narrow.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        int extra = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            AppendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        // This fails when the input ends before all the continuation bytes. For example, C3 A9
        // gives (3 << 6) | 0x29 = U+00E9.
        bool ok = i + extra < n;
        for (int k = 1; ok && k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid too.
        if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            AppendUtf16(out, kReplacement);
            // Only the lead byte is consumed, so the byte after it is tried again as a new lead.
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += 1 + extra;
    }
    return out;
}

void CopyTruncated(std::string_view text, char* buffer, std::size_t maxBytes) {
    const std::size_t n = text.size() < maxBytes ? text.size() : maxBytes;
    // Zeroes all maxBytes + 1 bytes, so the terminator is always written; "abcdef" with maxBytes 4
    // leaves "abcd" followed by a zero.
    std::memset(buffer, 0, maxBytes + 1);
    if (n > 0)
        std::memcpy(buffer, text.data(), n);
}

} // namespace tavrel::platform
