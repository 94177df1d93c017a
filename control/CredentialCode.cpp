#include "control/CredentialCode.h"

#include "platform/Numbers.h"

#include <cstring>

namespace tavrel::control {
namespace {

// Made once from a seeded random generator; no byte is zero, so a zero in the
// Code text never stands for a zero in the plain text by accident.
constexpr unsigned char kKey[kCredentialKeyBytes] = {
    0x40, 0x65, 0x78, 0xAA, 0x83, 0x6B, 0xF3, 0xE3, 0x37, 0xF7, 0x4D, 0x7E, 0xF6, 0x3E, 0xBA,
    0x87, 0x79, 0x56, 0xE7, 0xB0, 0x83, 0x8F, 0xAD, 0xDB, 0xDF, 0x84, 0x10, 0x81, 0x3C, 0x8A,
    0xAB, 0xF0, 0xE6, 0x5E, 0x37, 0x63, 0xBB, 0x9B, 0x50, 0xF2, 0xF7, 0x60, 0xB3, 0xFB, 0x75,
    0x89, 0x52, 0x47, 0x5B, 0x18, 0xF6, 0x3A, 0x84, 0x07, 0x50, 0xB5, 0x17, 0x84, 0xF4, 0x25,
    0x11, 0x79, 0x31, 0x23, 0xB2, 0x7A, 0x03, 0x2E, 0xF0, 0x0A, 0xF6, 0x66, 0x92, 0x94, 0x4D,
    0x11, 0x83, 0xCB, 0xED, 0x7A, 0x62, 0xFC, 0x08, 0xE7, 0xAE, 0x79, 0x56, 0x1B, 0x99, 0x2F,
    0x24, 0xEB, 0xCE, 0x87, 0x61, 0x55, 0x21, 0x9E, 0xFC, 0xFB, 0xF9, 0x1B, 0x48, 0xC2, 0x0E,
    0xE0, 0xC2, 0xB5, 0x80, 0x29, 0x3A, 0x2D, 0x8E, 0x4D, 0xD6, 0x6F, 0x15, 0xD7, 0x4A, 0x27,
    0x85, 0x2C, 0x95, 0x9A, 0xBA, 0x54, 0x74, 0x8E, 0x6D,
};

// Copies the work buffer up to its first zero byte, at most 63 bytes.
void CopySegment(const unsigned char* work, char* field) {
    std::memset(field, 0, net::kCredentialFieldBytes);
    for (std::size_t k = 0; k < net::kCredentialMaxBytes && work[k] != 0; ++k)
        field[k] = static_cast<char>(work[k]);
}

} // namespace

const unsigned char* CredentialKey() {
    return kKey;
}

void DecodeCredentialCode(std::u16string_view code, net::CameraCredentials& out) {
    std::memset(out.login, 0, sizeof out.login);
    std::memset(out.password, 0, sizeof out.password);
    unsigned char work[net::kCredentialFieldBytes] = {};
    std::size_t i = 0;
    for (std::size_t j = 0; j < code.size() && j / 2 < kCredentialKeyBytes; j += 2) {
        // The low 8 bits of each character; past the end the text's terminator.
        const char pair[3] = {static_cast<char>(code[j] & 0xFF),
                              j + 1 < code.size() ? static_cast<char>(code[j + 1] & 0xFF) : '\0',
                              '\0'};
        const auto b = static_cast<unsigned char>(platform::ParseLong(pair, 16) & 0xFF);
        const unsigned char d = b ^ kKey[j / 2];
        // A segment longer than 63 bytes keeps its first 63; the last byte of
        // the work buffer stays zero so the segment copy always ends.
        if (i < net::kCredentialMaxBytes)
            work[i++] = d;
        if (d == 0) {
            CopySegment(work, out.login);
            std::memset(work, 0, sizeof work);
            i = 0;
        }
    }
    CopySegment(work, out.password);
}

std::optional<std::string> EncodeCredentialCode(std::string_view login, std::string_view password) {
    if (login.size() > net::kCredentialMaxBytes || password.size() > net::kCredentialMaxBytes ||
        login.find('\0') != std::string_view::npos || password.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string plain(login);
    plain += '\0';
    plain += password;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string code;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(plain[k]) ^ kKey[k];
        code += kHex[c >> 4];
        code += kHex[c & 0x0F];
    }
    return code;
}

} // namespace tavrel::control
