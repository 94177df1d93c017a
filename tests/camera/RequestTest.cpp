// The request-head parser and the query decoder: pure functions over bytes.
#include "camera/QueryString.h"
#include "camera/Request.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::camera {
namespace {

using namespace std::string_literals;

// The head ends at the empty line, and the single Authorization header is the only entry in
// headers, so asking for Host gives an empty optional rather than an empty string.
TEST(ParseRequestHead, ReadsTheViewersStreamingRequest) {
    // The viewer's Motion JPEG request: no Host header, Basic credentials of "root:pass".
    const auto request = ParseRequestHead(
        "GET /mjpg/video.mjpg HTTP/1.1\r\nAuthorization: Basic cm9vdDpwYXNz\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->target, "/mjpg/video.mjpg");
    EXPECT_EQ(request->path, "/mjpg/video.mjpg");
    EXPECT_EQ(request->query, "");
    EXPECT_EQ(request->version, "HTTP/1.1");
    ASSERT_EQ(request->headers.size(), 1u);
    // Header lookup ignores case: the stored name is "Authorization" and the query uses lower
    // case.
    EXPECT_EQ(request->Header("authorization").value_or(""), "Basic cm9vdDpwYXNz");
    EXPECT_FALSE(request->Header("Host"));
}

// Exercises lenient forms that are still accepted: HTTP/1.0, bare line feeds, a second '?' inside
// the query, padded values and an empty value.
TEST(ParseRequestHead, SplitsTheQueryTrimsValuesAndTakesBareLineFeeds) {
    const auto request = ParseRequestHead("GET /camera-cgi/admin/param.cgi?action=list&group=a?b "
                                          "HTTP/1.0\nHost:  127.0.0.1 \t\nX-Empty:\n\nBODY");
    ASSERT_TRUE(request);
    // The target splits at the first '?' only, so "group=a?b" keeps its second '?' in the query.
    EXPECT_EQ(request->path, "/camera-cgi/admin/param.cgi");
    EXPECT_EQ(request->query, "action=list&group=a?b");
    // Spaces and the tab around the value are trimmed; value_or("?") tells an absent header apart
    // from an empty one.
    EXPECT_EQ(request->Header("HOST").value_or("?"), "127.0.0.1");
    // Bytes after the empty line are not part of the head; here "BODY" is simply ignored.
    EXPECT_EQ(request->Header("x-empty").value_or("?"), "");
}

TEST(ParseRequestHead, RefusesMalformedHeads) {
    // One byte over the line limit, used both as a target and as a header value.
    const std::string longLine(kMaxLineBytes + 1, 'a');
    std::string manyHeaders = "GET / HTTP/1.1\r\n";
    // The loop runs kMaxHeaderCount + 1 times (i from 0 through kMaxHeaderCount), so the head
    // carries one header too many.
    for (std::size_t i = 0; i <= kMaxHeaderCount; ++i)
        manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
    manyHeaders += "\r\n";
    const struct {
        const char* name;
        std::string head;
    } cases[] = {
        {"empty", ""},
        {"no empty line", "GET / HTTP/1.1\r\nHost: x\r\n"},
        {"request line only, unterminated", "GET / HTTP/1.1"},
        {"two parts", "GET /\r\n\r\n"},
        {"four parts", "GET / x HTTP/1.1\r\n\r\n"},
        {"double space", "GET  / HTTP/1.1\r\n\r\n"},
        {"target not absolute", "GET mjpg HTTP/1.1\r\n\r\n"},
        {"absolute URL", "GET http://h/ HTTP/1.1\r\n\r\n"},
        {"bad version", "GET / HTTP/1\r\n\r\n"},
        {"RTSP version", "GET / RTSP/1.0\r\n\r\n"},
        {"lower-case version", "GET / http/1.1\r\n\r\n"},
        {"NUL in target", "GET /a\0b HTTP/1.1\r\n\r\n"s},
        {"CR in request line", "GET /a\rb HTTP/1.1\r\n\r\n"},
        {"method with slash", "G/T / HTTP/1.1\r\n\r\n"},
        {"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n"},
        {"header without name", "GET / HTTP/1.1\r\n: x\r\n\r\n"},
        {"blank in header name", "GET / HTTP/1.1\r\nHo st: x\r\n\r\n"},
        {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n"},
        {"control byte in value", "GET / HTTP/1.1\r\nA: b\x01\r\n\r\n"},
        {"leading empty line", "\r\nGET / HTTP/1.1\r\n\r\n"},
        {"line too long", "GET /" + longLine + " HTTP/1.1\r\n\r\n"},
        {"header too long", "GET / HTTP/1.1\r\nA: " + longLine + "\r\n\r\n"},
        {"too many headers", manyHeaders},
        {"binary garbage", "\xff\xd8\xff\xe0\x00\x10JFIF\r\n\r\n"s},
    };
    // Each case must fail on its own; the case name goes into the failure message.
    for (const auto& c : cases)
        EXPECT_FALSE(ParseRequestHead(c.head)) << c.name;
}

TEST(ParseRequestHead, AcceptsHeadsUpToTheLimits) {
    // "GET /" is 5 bytes and " HTTP/1.1" is 9, so the request line is exactly kMaxLineBytes long.
    // The line ending is not counted, which the next assertion checks as kMaxLineBytes + 2.
    std::string head = "GET /" + std::string(kMaxLineBytes - 14, 'a') + " HTTP/1.1\r\n";
    ASSERT_EQ(head.size(), kMaxLineBytes + 2);
    // Headers 1 through kMaxHeaderCount - 1, plus "Last" below, make exactly kMaxHeaderCount
    // headers.
    for (std::size_t i = 1; i < kMaxHeaderCount; ++i)
        head += "X: " + std::to_string(i) + "\r\n";
    // "Last: " is 6 bytes, so this header line is also exactly kMaxLineBytes before its line
    // ending.
    head += "Last: " + std::string(kMaxLineBytes - 6, 'v') + "\r\n\r\n";
    // The whole head must also fit the overall head limit, or a failure would not show which limit
    // was hit.
    ASSERT_LE(head.size(), kMaxHeadBytes);
    const auto request = ParseRequestHead(head);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->headers.size(), kMaxHeaderCount);
}

TEST(PrintableFirstLine, KeepsOneLineOfPrintableBytes) {
    // Output stops at the line end, and the CR of a CRLF is dropped.
    EXPECT_EQ(PrintableFirstLine("GET / HTTP/1.1\r\nHost: x\r\n"), "GET / HTTP/1.1");
    // NUL, escape, backslash and high bytes each become a lower-case \xNN escape; the backslash is
    // escaped too, so the output stays unambiguous.
    EXPECT_EQ(PrintableFirstLine("a\0\x1b\\\x80"s), "a\\x00\\x1b\\x5c\\x80");
    // The optional second argument caps the kept bytes, and "..." marks the cut.
    EXPECT_EQ(PrintableFirstLine("abcdef", 3), "abc...");
    // A lone CR inside the line is escaped rather than ending the line; the LF does end it.
    EXPECT_EQ(PrintableFirstLine("a\rb\n"), "a\\x0db");
}

TEST(QueryString, DecodesPairsInOrder) {
    // Pairs split on '&', and the empty pair between "&&" is skipped. A key without '=' gets an
    // empty value, and '+' becomes a space in keys and values alike.
    const QueryPairs pairs =
        ParseQuery("action=update&MD1.Config=1%2C2,3&&flag&a+b=c%20d&bad=%zz%4");
    const QueryPairs expected = {{"action", "update"},
                                 {"MD1.Config", "1,2,3"},
                                 {"flag", ""},
                                 {"a b", "c d"},
                                 {"bad", "%zz%4"}};
    EXPECT_EQ(pairs, expected);
    // Hex digits of either case decode, and a trailing lone '%' is kept.
    EXPECT_EQ(UrlDecode("%41%4a%4A%"), "AJJ%");
    // UrlDecode does not split on '=', so a decoded '=' simply follows the literal one.
    EXPECT_EQ(UrlDecode("x=%3D"), "x==");
}

} // namespace
} // namespace tavrel::camera
