/*
 * Decides whether an HTTP request may pass by checking its Authorization header against the
 * configured user and password, and builds the 401 challenge that asks for them. Allows splits the
 * header into scheme and parameters. It hands Basic tokens to AllowsBasic, which compares them
 * with a base64 encoding of user:password, and Digest parameters to AllowsDigest, which parses
 * them with ParseAuthParams, checks user, realm, uri and nonce, and recomputes the expected answer
 * with DigestResponse. A nonce carries its own proof: a counter stamp followed by the MD5 of that
 * stamp and a random secret. IsOwnNonce therefore needs only the secret, which is fixed at
 * construction; the atomic counter is the only state that changes later.
 */
#include "camera/Authenticator.h"

#include <cstdio>
#include <random>

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
}

namespace tavrel::camera {
namespace {

// A nonce starts with the counter as 16 lower-case hex digits, enough for any 64-bit value, and
// ends with the 32 hex digits of an MD5 digest, so MakeNonce always returns 48 characters.
constexpr std::size_t kNonceStampChars = 16;
constexpr std::size_t kMd5HexChars = 32;

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool IsParamNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// Splits "Scheme rest" at the first blank.
bool SplitScheme(std::string_view header, std::string_view& scheme, std::string_view& rest) {
    header = TrimBlanks(header);
    const std::size_t blank = header.find_first_of(" \t");
    // A header with a scheme and nothing after it, such as "Basic", has no blank left after
    // trimming and fails.
    if (blank == std::string_view::npos)
        return false;
    scheme = header.substr(0, blank);
    rest = TrimBlanks(header.substr(blank + 1));
    return true;
}

// Compares without stopping at the first difference, so the time taken does not
// tell how much of a guess was right.
bool SameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Lowers ASCII letters only: setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), and every other
// byte stays as it is.
std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c | 0x20);
    }
    return out;
}

} // namespace

// Each digest byte becomes two hex digits, high nibble first, so a byte 0x3f gives "3f" and the 16
// bytes give 32 characters.
std::string Md5Hex(std::string_view bytes) {
    uint8_t digest[16] = {};
    av_md5_sum(digest, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(kMd5HexChars);
    for (uint8_t b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0f];
    }
    return out;
}

std::string DigestResponse(const DigestInput& in) {
    const std::string ha1 = Md5Hex(in.user + ":" + in.realm + ":" + in.password);
    const std::string ha2 = Md5Hex(in.method + ":" + in.uri);
    // Without qop, nc and cnonce are left out of the hash entirely, giving the older form of the
    // answer.
    if (in.qop.empty())
        return Md5Hex(ha1 + ":" + in.nonce + ":" + ha2);
    return Md5Hex(ha1 + ":" + in.nonce + ":" + in.nc + ":" + in.cnonce + ":" + in.qop + ":" + ha2);
}

// Walks the text once with one index: it skips blanks and stray commas, reads a name, requires
// '=', reads a quoted or bare value, then requires a comma or the end. For example,
// Username="a\"b", nc=00000001 gives {username: a"b, nc: 00000001}, and empty or all-comma text
// gives an empty map.
std::optional<std::map<std::string, std::string>> ParseAuthParams(std::string_view text) {
    std::map<std::string, std::string> params;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    for (;;) {
        skipBlanks();
        // Empty list elements (",,") are allowed by the list syntax.
        while (i < text.size() && text[i] == ',') {
            ++i;
            skipBlanks();
        }
        if (i == text.size())
            return params;
        const std::size_t nameStart = i;
        while (i < text.size() && IsParamNameChar(text[i]))
            ++i;
        if (i == nameStart)
            return std::nullopt;
        // Names are lowered before the duplicate check, so "Realm" and "realm" in one header count
        // as one name given twice.
        std::string name = ToLower(text.substr(nameStart, i - nameStart));
        skipBlanks();
        if (i == text.size() || text[i] != '=')
            return std::nullopt;
        ++i;
        skipBlanks();
        std::string value;
        if (i < text.size() && text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash takes the next character as it is; a backslash at the very end
                // leaves the string unclosed and fails.
                if (c == '\\') {
                    if (i == text.size())
                        return std::nullopt;
                    value += text[i++];
                } else {
                    value += c;
                }
            }
            if (!closed)
                return std::nullopt;
        } else {
            const std::size_t valueStart = i;
            // A bare value runs to the next comma or blank and must not be empty, so "nc=,x"
            // fails.
            while (i < text.size() && text[i] != ',' && text[i] != ' ' && text[i] != '\t')
                ++i;
            if (i == valueStart)
                return std::nullopt;
            value = text.substr(valueStart, i - valueStart);
        }
        if (!params.emplace(std::move(name), std::move(value)).second)
            return std::nullopt;
        skipBlanks();
        // Only a comma or the end may follow a value, so "a=1 b=2" fails.
        if (i < text.size() && text[i] != ',')
            return std::nullopt;
    }
}

Authenticator::Authenticator(std::optional<CameraCredentials> credentials, AuthScheme scheme,
                             std::string realm)
    : m_credentials(std::move(credentials)), m_scheme(scheme), m_realm(std::move(realm)) {
    // The secret is four std::random_device draws written as decimal text and joined; it never
    // changes afterwards, so every nonce stays valid for the object's life.
    std::random_device random;
    for (int i = 0; i < 4; ++i)
        m_secret += std::to_string(random());
}

std::string Authenticator::MakeNonce() const {
    char stamp[kNonceStampChars + 1] = {};
    // fetch_add gives each call its own counter value, even across threads; count 5 gives the
    // stamp "0000000000000005", followed by the MD5 of that stamp, ':' and the secret.
    std::snprintf(stamp, sizeof stamp, "%016llx",
                  static_cast<unsigned long long>(m_nonceCount.fetch_add(1)));
    return std::string(stamp) + Md5Hex(std::string(stamp) + ":" + m_secret);
}

bool Authenticator::IsOwnNonce(std::string_view nonce) const {
    // The length check comes first so the substr calls below always yield a full 16-character
    // stamp; a stamp passes whenever its keyed hash matches, whatever counter value it holds.
    if (nonce.size() != kNonceStampChars + kMd5HexChars)
        return false;
    const std::string_view stamp = nonce.substr(0, kNonceStampChars);
    return SameBytes(nonce.substr(kNonceStampChars), Md5Hex(std::string(stamp) + ":" + m_secret));
}

bool Authenticator::Allows(const Request& request) const {
    if (!m_credentials)
        return true;
    const std::optional<std::string_view> header = request.Header("Authorization");
    std::string_view scheme;
    std::string_view rest;
    if (!header || !SplitScheme(*header, scheme, rest))
        return false;
    // Basic is tried in both modes; Digest is tried only when this camera challenges with Digest,
    // and any other scheme fails.
    if (EqualsNoCase(scheme, "Basic"))
        return AllowsBasic(rest);
    if (EqualsNoCase(scheme, "Digest") && m_scheme == AuthScheme::Digest)
        return AllowsDigest(rest, request);
    return false;
}

bool Authenticator::AllowsBasic(std::string_view token) const {
    const std::string plain = m_credentials->user + ":" + m_credentials->password;
    std::string expected(AV_BASE64_SIZE(plain.size()), '\0');
    if (!av_base64_encode(expected.data(), static_cast<int>(expected.size()),
                          reinterpret_cast<const uint8_t*>(plain.data()),
                          static_cast<int>(plain.size())))
        return false;
    expected.resize(expected.size() - 1); // the encoder's terminating zero
    return SameBytes(token, expected);
}

bool Authenticator::AllowsDigest(std::string_view text, const Request& request) const {
    const auto params = ParseAuthParams(text);
    if (!params)
        return false;
    // A missing parameter reads as an empty string, so an absent qop selects the older answer form
    // and an absent nonce fails IsOwnNonce on its length.
    auto field = [&params](const char* name) -> std::string {
        const auto it = params->find(name);
        return it == params->end() ? std::string() : it->second;
    };
    DigestInput in;
    in.user = field("username");
    in.realm = field("realm");
    in.nonce = field("nonce");
    in.uri = field("uri");
    in.nc = field("nc");
    in.cnonce = field("cnonce");
    in.qop = field("qop");
    const std::string algorithm = field("algorithm");
    const std::string response = field("response");
    if (!algorithm.empty() && !EqualsNoCase(algorithm, "MD5"))
        return false;
    // qop "auth" requires nc and cnonce because both enter the hash; any other non-empty qop is
    // refused.
    if (!in.qop.empty() && (in.qop != "auth" || in.nc.empty() || in.cnonce.empty()))
        return false;
    // The uri must be this request's, or an answer could be replayed for another path.
    if (in.user != m_credentials->user || in.realm != m_realm || in.uri != request.target ||
        !IsOwnNonce(in.nonce))
        return false;
    in.password = m_credentials->password;
    in.method = request.method;
    // Md5Hex yields lower case, so a client's upper-case hex answer is lowered before the
    // comparison.
    return SameBytes(ToLower(response), DigestResponse(in));
}

Response Authenticator::Challenge() const {
    Response response = Response::Error(401, "Unauthorized");
    // Digest mode puts a fresh nonce in every challenge, each one advancing the shared counter;
    // Basic mode names only the realm.
    if (m_scheme == AuthScheme::Digest)
        response.headers.emplace_back("WWW-Authenticate", "Digest realm=\"" + m_realm +
                                                              "\", nonce=\"" + MakeNonce() +
                                                              "\", algorithm=MD5, qop=\"auth\"");
    else
        response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + m_realm + "\"");
    return response;
}

} // namespace tavrel::camera
