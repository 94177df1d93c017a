#pragma once
// Decides whether a request carries the camera's credentials, and makes the 401
// answer that asks for them.
//
// Basic mode accepts "Authorization: Basic base64(user:password)". Digest mode
// (RFC 7616 with MD5, qop "auth" or no qop, as in RFC 2069) challenges with
// Digest and accepts a valid Digest answer, but also accepts valid Basic
// credentials: the viewer's streaming connections always send Basic, whatever
// the camera asks for, while its parameter requests answer either challenge.
//
// Nonces are made statelessly: a counter and a keyed MD5 of it, so any nonce this
// camera made is accepted on any later connection (no expiry, no nc replay check;
// this camera serves tests on loopback).
//
// Built before the server starts; Allows and Challenge may then be called from any
// connection thread.
#include "camera/Request.h"
#include "camera/Response.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::camera {

enum class AuthScheme { Basic, Digest };

struct CameraCredentials {
    std::string user;
    std::string password;
};

class Authenticator {
  public:
    // Without credentials the camera is open and every request passes.
    Authenticator(std::optional<CameraCredentials> credentials, AuthScheme scheme,
                  std::string realm = "Tavrel camera");

    bool Allows(const Request& request) const;
    // "401 Unauthorized" with the WWW-Authenticate header of the scheme (a fresh
    // nonce for Digest) and a short HTML page.
    Response Challenge() const;

    // A nonce of this camera, and the test that a nonce is one.
    std::string MakeNonce() const;
    bool IsOwnNonce(std::string_view nonce) const;

    const std::string& Realm() const { return m_realm; }

  private:
    bool AllowsBasic(std::string_view token) const;
    bool AllowsDigest(std::string_view params, const Request& request) const;

    const std::optional<CameraCredentials> m_credentials;
    const AuthScheme m_scheme;
    const std::string m_realm;
    std::string m_secret;                          // random; fixed after construction
    mutable std::atomic<uint64_t> m_nonceCount{0}; // atomic: incremented by every Challenge
};

// Lower-case hex MD5 of the bytes.
std::string Md5Hex(std::string_view bytes);

// The "response" value of RFC 7616 (MD5). With qop "auth":
// MD5(HA1:nonce:nc:cnonce:auth:HA2); with an empty qop: MD5(HA1:nonce:HA2);
// HA1 = MD5(user:realm:password), HA2 = MD5(method:uri).
struct DigestInput {
    std::string user, realm, password, method, uri, nonce, nc, cnonce, qop;
};
std::string DigestResponse(const DigestInput& input);

// The comma-separated name=value list of a Digest header after the scheme name:
// tokens or quoted strings (backslash escapes), names in lower case. Nothing for
// a malformed list or a name given twice.
std::optional<std::map<std::string, std::string>> ParseAuthParams(std::string_view text);

} // namespace tavrel::camera
