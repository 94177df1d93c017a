// Deciphering the page's Code parameter: any text must leave both credential
// fields terminated, and what comes out must survive an encode/decode round.
#include "control/CredentialCode.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <string>

using tavrel::control::DecodeCredentialCode;
using tavrel::control::EncodeCredentialCode;
using tavrel::fuzz::Terminated;
using tavrel::net::CameraCredentials;
using tavrel::net::kCredentialFieldBytes;

namespace {

// Each input byte is one code unit, so a plain hex file is a real Code text;
// the byte 0xFF takes the next two bytes (little-endian) as one code unit, which
// reaches characters above 0xFF, surrogates and embedded zeros.
std::u16string CodeUnits(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t k = 0; k < size; ++k) {
        if (data[k] == 0xFF && k + 2 < size) {
            text += static_cast<char16_t>(data[k + 1] | data[k + 2] << 8);
            k += 2;
        } else {
            text += static_cast<char16_t>(data[k]);
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string code = CodeUnits(data, size);

    CameraCredentials out;
    // Stale bytes everywhere: decoding must clear them.
    std::memset(&out, 'x', sizeof out);
    DecodeCredentialCode(code, out);
    FUZZ_CHECK(Terminated(out.login, kCredentialFieldBytes));
    FUZZ_CHECK(Terminated(out.password, kCredentialFieldBytes));

    // The fields hold no zero and at most 63 bytes, so they can always be
    // enciphered again, and deciphering that gives them back.
    const auto again = EncodeCredentialCode(out.login, out.password);
    FUZZ_CHECK(again.has_value());
    CameraCredentials round;
    DecodeCredentialCode(std::u16string(again->begin(), again->end()), round);
    FUZZ_CHECK(std::strcmp(round.login, out.login) == 0);
    FUZZ_CHECK(std::strcmp(round.password, out.password) == 0);
    return 0;
}
