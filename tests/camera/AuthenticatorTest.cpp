// Credentials checks of the camera: Basic, Digest (MD5, qop auth or none) and the
// Digest header syntax.
#include "camera/Authenticator.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::camera {
namespace {

TEST(DigestResponse, MatchesPublishedExamples) {
    const struct {
        const char* source;
        // The fields in order are user, realm, password, method, uri, nonce, nc, cnonce and qop,
        // the same order Good() below uses.
        DigestInput input;
        const char* response;
    } cases[] = {
        {"RFC 2617 section 3.5",
         {"Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
          "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth"},
         "6629fae49393a05397450978507c4ef1"},
        {"RFC 7616 section 3.9.1, MD5",
         {"Mufasa", "http-auth@example.org", "Circle of Life", "GET", "/dir/index.html",
          "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", "00000001",
          "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "auth"},
         "8ca523f5e9506fed4657c9700eebdbec"},
        // Without qop (RFC 2069 form); the value was computed with Python's hashlib,
        // because the example printed in RFC 2069 is known to be wrong.
        {"no qop",
         {"Mufasa", "testrealm@host.com", "CircleOfLife", "GET", "/dir/index.html",
          "dcd98b7102dd2f0e8b11d0f600bfb0c093", "", "", ""},
         "1949323746fe6a43ef61f9606e7febea"},
    };
    // Each case hashes a fixed input and compares the lowercase hex MD5 response. The third case
    // leaves nc, cnonce and qop empty, the form without qop.
    for (const auto& c : cases)
        EXPECT_EQ(DigestResponse(c.input), c.response) << c.source;
}

TEST(ParseAuthParams, ReadsTokensAndQuotedStrings) {
    // Names are folded to lower case, so Realm becomes realm. Spaces around '=' and ',' are
    // skipped, an empty element between commas is passed over, and a quoted string keeps its
    // commas and unescapes \".
    const auto params = ParseAuthParams(
        R"(username="Mufasa", Realm = "a \"b\", c" ,nc=00000001,, qop=auth,uri="/x?a=1,2")");
    ASSERT_TRUE(params);
    const std::map<std::string, std::string> expected = {{"username", "Mufasa"},
                                                         {"realm", "a \"b\", c"},
                                                         {"nc", "00000001"},
                                                         {"qop", "auth"},
                                                         {"uri", "/x?a=1,2"}};
    EXPECT_EQ(*params, expected);
}

TEST(ParseAuthParams, RefusesMalformedLists) {
    // Each of these must fail the whole parse rather than return a partial map. A name given twice
    // counts regardless of case.
    const char* cases[] = {
        R"(username="Mufasa)", // unterminated quote
        R"(username="a\)",     // escape at the end
        R"(username)",         // no value
        R"(username=)",        // empty token value
        R"(=x)",               // no name
        R"(a="1" b="2")",      // no comma between parameters
        R"(a=1, A=2)",         // a name given twice
        R"(a=1 2)",            // two tokens as one value
    };
    for (const char* text : cases)
        EXPECT_FALSE(ParseAuthParams(text)) << text;
}

Request MakeRequest(std::string target, std::string authorization) {
    Request request;
    request.method = "GET";
    request.target = target;
    // When there is no '?', find returns npos and substr takes the whole target. An empty
    // authorization adds no header at all.
    request.path = target.substr(0, target.find('?'));
    request.version = "HTTP/1.1";
    if (!authorization.empty())
        request.headers.emplace_back("Authorization", std::move(authorization));
    return request;
}

TEST(Authenticator, OpenCameraAllowsEveryRequest) {
    // With no credentials, every request is allowed, with or without a header.
    const Authenticator open(std::nullopt, AuthScheme::Digest);
    EXPECT_TRUE(open.Allows(MakeRequest("/", "")));
    EXPECT_TRUE(open.Allows(MakeRequest("/", "Basic Og==")));
}

TEST(Authenticator, BasicModeChecksTheEncodedCredentials) {
    const Authenticator basic(CameraCredentials{"root", "pass"}, AuthScheme::Basic);
    const struct {
        const char* header;
        bool allowed;
    } cases[] = {
        {"Basic cm9vdDpwYXNz", true},      // base64("root:pass")
        {"basic  cm9vdDpwYXNz", true},     // the scheme name has no case
        {"Basic cm9vdDpwYXNzCg==", false}, // base64("root:pass\n")
        {"Basic cm9vdDpwYXN6", false},     // base64("root:pasz")
        {"Basic Og==", false},             // base64(":"), the viewer's empty login
        {"Basic", false},
        {"Bearer cm9vdDpwYXNz", false},
        {"", false},
        // A Digest answer is refused outright in Basic mode.
        {R"(Digest username="root", realm="Tavrel camera", nonce="x", uri="/", response="y")",
         false},
    };
    // The scheme name matches regardless of case and extra spaces. The decoded text must equal
    // user:password exactly, so a trailing newline, a wrong character or an empty login fails.
    for (const auto& c : cases)
        EXPECT_EQ(basic.Allows(MakeRequest("/", c.header)), c.allowed) << c.header;
}

TEST(Authenticator, EmptyUserAndPasswordAreCredentialsToo) {
    // An empty user and password still form credentials: base64 of ':' passes, while no header
    // fails.
    const Authenticator empty(CameraCredentials{"", ""}, AuthScheme::Basic);
    EXPECT_TRUE(empty.Allows(MakeRequest("/", "Basic Og==")));
    EXPECT_FALSE(empty.Allows(MakeRequest("/", "")));
}

// Builds Digest answers to a challenge of the authenticator, then spoils one field.
class DigestAnswers : public ::testing::Test {
  protected:
    // username, realm, nonce, uri, response and cnonce are quoted, while qop and nc are bare
    // tokens. The qop part is left out when qop is empty, and `extra` is appended as is to add or
    // break a parameter.
    std::string Answer(const DigestInput& in, const std::string& extra = "") const {
        std::string header = "Digest username=\"" + in.user + "\", realm=\"" + in.realm +
                             "\", nonce=\"" + in.nonce + "\", uri=\"" + in.uri + "\", response=\"" +
                             DigestResponse(in) + "\"";
        if (!in.qop.empty())
            header += ", qop=" + in.qop + ", nc=" + in.nc + ", cnonce=\"" + in.cnonce + "\"";
        return header + extra;
    }
    DigestInput Good() const {
        // The nonce comes from this fixture's authenticator, so only the change a case makes can
        // spoil the answer.
        return {"root",     "Tavrel camera", "pass", "GET", kTarget, camera.MakeNonce(),
                "00000001", "c0ffee",        "auth"};
    }

    static constexpr const char* kTarget = "/camera-cgi/admin/param.cgi?action=list&group=";
    // The target carries a query, and the accepted uri is this full target, query included.
    const Authenticator camera{CameraCredentials{"root", "pass"}, AuthScheme::Digest};
};

TEST_F(DigestAnswers, AcceptsOnlyAnswersToItsOwnChallenge) {
    const Response challenge = camera.Challenge();
    EXPECT_EQ(challenge.status, 401);
    std::string header;
    for (const auto& [name, value] : challenge.headers) {
        if (name == "WWW-Authenticate")
            header = value;
    }
    // rfind at position 0 checks that the header starts with the realm and the nonce.
    EXPECT_EQ(header.rfind("Digest realm=\"Tavrel camera\", nonce=\"", 0), 0u) << header;
    EXPECT_NE(header.find("qop=\"auth\""), std::string::npos) << header;

    auto with = [this](auto change) {
        DigestInput in = Good();
        change(in);
        return in;
    };
    std::string forgedNonce = Good().nonce;
    // Flipping the last character keeps the nonce's shape but changes its value, and that alone
    // must be enough for refusal.
    forgedNonce.back() = forgedNonce.back() == '0' ? '1' : '0';
    const struct {
        const char* name;
        std::string header;
        bool allowed;
    } cases[] = {
        {"good", Answer(Good()), true},
        {"no qop", Answer(with([](DigestInput& in) { in.qop = in.nc = in.cnonce = ""; })), true},
        {"algorithm named", Answer(Good(), ", algorithm=MD5"), true},
        {"wrong password", Answer(with([](DigestInput& in) { in.password = "pas"; })), false},
        {"wrong user", Answer(with([](DigestInput& in) { in.user = "admin"; })), false},
        {"wrong realm", Answer(with([](DigestInput& in) { in.realm = "other"; })), false},
        {"other uri", Answer(with([](DigestInput& in) { in.uri = "/camera-cgi/x"; })), false},
        {"other method", Answer(with([](DigestInput& in) { in.method = "POST"; })), false},
        {"forged nonce", Answer(with([&](DigestInput& in) { in.nonce = forgedNonce; })), false},
        {"foreign nonce",
         Answer(with([](DigestInput& in) { in.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093"; })),
         false},
        {"qop auth-int", Answer(with([](DigestInput& in) { in.qop = "auth-int"; })), false},
        {"qop without cnonce", Answer(with([](DigestInput& in) { in.cnonce = ""; })), false},
        {"other algorithm", Answer(Good(), ", algorithm=SHA-256"), false},
        {"broken syntax", Answer(Good(), ", x=\"open"), false},
        {"valid Basic", "Basic cm9vdDpwYXNz", true}, // the viewer's streaming connections
        {"wrong Basic", "Basic cm9vdDpwYXN6", false},
    };
    // Every response is computed from the spoiled input itself, so each refusal comes from the
    // authenticator's own checks of user, realm, uri, method, nonce, qop and algorithm. Digest
    // mode still accepts a valid Basic answer.
    for (const auto& c : cases)
        EXPECT_EQ(camera.Allows(MakeRequest(kTarget, c.header)), c.allowed) << c.name;
}

TEST_F(DigestAnswers, EveryChallengeHasANewNonce) {
    const std::string a = camera.MakeNonce();
    const std::string b = camera.MakeNonce();
    EXPECT_NE(a, b);
    EXPECT_TRUE(camera.IsOwnNonce(a));
    EXPECT_TRUE(camera.IsOwnNonce(b));
    // Another camera's nonces are not this one's.
    const Authenticator other{CameraCredentials{"root", "pass"}, AuthScheme::Digest};
    EXPECT_FALSE(other.IsOwnNonce(a));
}

} // namespace
} // namespace tavrel::camera
