// The camera's command line.
#include "camera/CameraOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::camera {
namespace {

using Outcome = ParsedOptions::Outcome;

TEST(CameraOptions, DefaultsServeAnOpenCamera) {
    const ParsedOptions parsed = ParseCameraOptions({});
    ASSERT_EQ(parsed.outcome, Outcome::Run);
    const CameraOptions& o = parsed.options;
    EXPECT_EQ(o.httpPort, 8080);
    EXPECT_EQ(o.rtspPort, 0);
    EXPECT_FALSE(o.credentials);
    EXPECT_EQ(o.authScheme, AuthScheme::Basic);
    EXPECT_EQ(o.maxUsers, 10);
    EXPECT_EQ(o.currentUsers, 0);
    EXPECT_FALSE(o.log);
}

TEST(CameraOptions, ReadsEveryOptionInBothForms) {
    const ParsedOptions parsed =
        ParseCameraOptions({"--port", "0", "--rtsp-port=8554", "--user", "root", "--password=a b=c",
                            "--auth", "digest", "--max-users", "-1", "--current-users=51",
                            "--rtsp-path", "m/1", "--h264-path=h/2", "--log", "--port", "65535"});
    ASSERT_EQ(parsed.outcome, Outcome::Run) << parsed.error;
    const CameraOptions& o = parsed.options;
    EXPECT_EQ(o.httpPort, 65535); // the later --port wins
    EXPECT_EQ(o.rtspPort, 8554);
    ASSERT_TRUE(o.credentials);
    EXPECT_EQ(o.credentials->user, "root");
    EXPECT_EQ(o.credentials->password, "a b=c");
    EXPECT_EQ(o.authScheme, AuthScheme::Digest);
    EXPECT_EQ(o.maxUsers, -1);
    EXPECT_EQ(o.currentUsers, 51);
    EXPECT_EQ(o.rtspPath, "m/1");
    EXPECT_EQ(o.h264Path, "h/2");
    EXPECT_TRUE(o.log);
}

TEST(CameraOptions, AUserWithoutPasswordHasAnEmptyOne) {
    const ParsedOptions parsed = ParseCameraOptions({"--user", ""});
    ASSERT_EQ(parsed.outcome, Outcome::Run);
    ASSERT_TRUE(parsed.options.credentials);
    EXPECT_EQ(parsed.options.credentials->user, "");
    EXPECT_EQ(parsed.options.credentials->password, "");
}

TEST(CameraOptions, HelpWinsOverOtherOptions) {
    EXPECT_EQ(ParseCameraOptions({"--log", "--help", "--port", "0"}).outcome, Outcome::Help);
}

TEST(CameraOptions, RefusesWrongOptionsAndValues) {
    const struct {
        std::vector<std::string> args;
        const char* error; // a part of the message
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus", "1"}, "unknown option '--bogus'"},
        {{"8080"}, "unexpected argument '8080'"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "65536"}, "not a port number"},
        {{"--port", "-1"}, "not a port number"},
        {{"--port", "80x"}, "not a port number"},
        {{"--port="}, "not a port number"},
        {{"--rtsp-port", " 1"}, "not a port number"},
        {{"--max-users", "2147483648"}, "not a 32-bit integer"},
        {{"--current-users", "ten"}, "not a 32-bit integer"},
        {{"--auth", "Digest"}, "neither basic nor digest"},
        {{"--auth", "ntlm"}, "neither basic nor digest"},
        {{"--rtsp-path", "a b"}, "without blanks"},
        {{"--h264-path", ""}, "without blanks"},
        {{"--h264-path", std::string(128, 'p')}, "without blanks"},
        {{"--log=1"}, "--log takes no value"},
        {{"--password", "p"}, "--password needs --user"},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = ParseCameraOptions(c.args);
        EXPECT_EQ(parsed.outcome, Outcome::Error) << c.args.front();
        EXPECT_NE(parsed.error.find(c.error), std::string::npos)
            << c.args.front() << ": " << parsed.error;
    }
}

} // namespace
} // namespace tavrel::camera
