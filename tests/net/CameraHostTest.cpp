// The camera host check: what the RTSP start (and later the region exchange)
// accepts before anything is resolved or sent.
#include "net/CameraHost.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

// Runs every row of the table through net::IsValidCameraHost and compares the verdict. It then
// checks that the 253-character host built here equals net::kCameraHostMaxChars, so a change of
// that limit breaks this test rather than passing unnoticed.
TEST(CameraHost, Table) {
    struct Case {
        const char* name;
        std::string host;
        bool accepted;
    };
    const std::string label63(63, 'a');
    // Four labels of 63 and a dot between each: 255; cut to the limits.
    const std::string longest =
        (label63 + "." + label63 + "." + label63 + "." + label63).substr(0, 253);
    // Accepted rows use only letters, digits, dots and hyphens, at any length from 1 to 253. Each
    // rejected row is empty, runs past 253, or holds at least one byte outside that set, such as a
    // blank, colon, slash, underscore, percent sign, control byte or non-ASCII byte.
    const Case cases[] = {
        {"empty", "", false},
        {"one character", "c", true},
        {"IPv4 address", "127.0.0.1", true},
        {"IPv4 address with three-digit parts", "192.168.100.200", true},
        {"localhost", "localhost", true},
        {"15 characters, the old limit", "camera-15-chars", true},
        {"16 characters", "camera-16-bytes.", true},
        {"camera.example.com", "camera.example.com", true},
        {"30 characters", "camera-of-thirty-chars.example", true},
        {"upper case, digits, dots and hyphens", "Cam-7.Example-Site.NET", true},
        {"253 characters", longest, true},
        {"254 characters", longest + "a", false},
        {"253 digits and dots", std::string(253, '1'), true},
        {"1000 characters", std::string(1000, 'h'), false},
        {"blank inside", "camera example.com", false},
        {"trailing blank", "camera.example.com ", false},
        {"leading blank", " camera", false},
        {"port", "camera:554", false},
        {"slash", "camera/x", false},
        {"user and password", "user:pw@camera", false},
        {"underscore", "camera_1", false},
        {"percent escape", "camera%2e", false},
        {"carriage return and line feed", "camera\r\nCSeq: 9", false},
        {"tab", "camera\t", false},
        {"zero byte", std::string("cam\0era", 7), false},
        {"IPv6 literal", "::1", false},
        {"bracketed IPv6", "[::1]", false},
        {"UTF-8 umlaut", "kamera\xC3\xA4", false},
        {"Latin-1 umlaut", "kamera\xE4", false},
        {"DEL", "camera\x7F", false},
    };
    // EXPECT_EQ does not stop the loop, so one wrong verdict still lets the later rows run, and
    // SCOPED_TRACE attaches the row's name to each failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(net::IsValidCameraHost(c.host), c.accepted);
    }
    EXPECT_EQ(longest.size(), net::kCameraHostMaxChars);
}
