// The RTSP session's texts over bytes in memory: request formats and their
// size limit, the response reader's codes and limits, the Session value, the
// Content-Length of a description, Base64 and the parameter sets.
#include "net/RtspMessages.h"
#include "tests/net/NetTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tavrel;
using net::MemorySource;

namespace {

// SPS of 9 bytes 67 42 00 1F 95 A8 14 01 6E and PPS of 4 bytes 68 CE 38 80,
// encoded with Python's base64.b64encode.
constexpr char kSpsText[] = "Z0IAH5WoFAFu";
constexpr char kPpsText[] = "aM44gA==";
// Built with an explicit length because the third SPS byte is zero, which would end a plain
// C-string constructor early.
const std::string kSps("\x67\x42\x00\x1F\x95\xA8\x14\x01\x6E", 9);
const std::string kPps("\x68\xCE\x38\x80", 4);
// base64.b64encode(bytes(range(1, 91))): 120 characters, the longest kind that fits.
constexpr char kText90[] =
    "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8wMTIzNDU2"
    "Nzg5Ojs8PT4/QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFla";
// base64.b64encode(bytes(range(1, 99))): 132 characters, over the field's 127.
constexpr char kText98[] =
    "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8wMTIzNDU2"
    "Nzg5Ojs8PT4/QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl9gYWI=";

// Copies exactly length bytes, zeros included, so decoded byte arrays compare with EXPECT_EQ and
// print on failure.
std::string Bytes(const uint8_t* bytes, int32_t length) {
    return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)};
}

// Bytes first through last, both included. Range(1, 90) is the 90 bytes that kText90 encodes.
std::string Range(int first, int last) {
    std::string bytes;
    for (int i = first; i <= last; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

} // namespace

// Adds nothing to NetTest. The box recorder (m_boxes, BoxTexts) is what the 406 case checks.
class RtspMessagesTest : public test::NetTest {};

TEST_F(RtspMessagesTest, LongestRequestsAreFormattedWhole) {
    // Every field at its longest: a host of 253 characters, five port digits,
    // a path of 127 and a Session value of 135. Each request comes out whole,
    // byte for byte; SETUP audio, the longest, fills the buffer but its zero.
    const std::string host = std::string(249, 'h') + ".com";
    const std::string port = "65535";
    const std::string path = std::string(126, 'p') + "/";
    // 126 + 9 = 135 characters, the Session limit.
    const std::string session = std::string(126, 'S') + ";timeout=";
    ASSERT_EQ(host.size(), net::kRtspHostMaxChars);
    ASSERT_EQ(path.size(), net::kRtspPathMaxChars);
    ASSERT_EQ(session.size(), net::kSessionMaxChars);
    // The buffer size includes the terminating zero, so the longest possible request may hold at
    // most 645 characters.
    ASSERT_EQ(net::kRtspRequestBytes, 646);
    const std::string url = "rtsp://" + host + ":" + port + "/" + path;
    const std::string sessionLine = "Session: " + session + "\r\n";
    struct Case {
        net::RtspRequest kind;
        std::string text;
    };
    // Each case spells out the exact wire text. Both SETUPs use CSeq 0, DESCRIBE 1, PLAY 2 and
    // TEARDOWN 3, and only SETUP video carries no Session line.
    const Case cases[] = {
        {net::RtspRequest::SetupVideo, "SETUP " + url +
                                           "/track0 RTSP/1.0\r\nCSeq: 0\r\n"
                                           "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;"
                                           "client_port=5555-5556\r\n\r\n"},
        {net::RtspRequest::SetupAudio, "SETUP " + url +
                                           "/track1 RTSP/1.0\r\nCSeq: 0\r\n"
                                           "Transport: RTP/AVP/TCP;unicast;interleaved=2-3;"
                                           "client_port=5557-5558\r\n" +
                                           sessionLine + "\r\n"},
        {net::RtspRequest::Describe,
         "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\n" + sessionLine + "\r\n"},
        {net::RtspRequest::Play,
         "PLAY " + url + " RTSP/1.0\r\nCSeq: 2\r\n" + sessionLine + "Range: npt=0\r\n\r\n"},
        {net::RtspRequest::Teardown,
         "TEARDOWN " + url + " RTSP/1.0\r\nCSeq: 3\r\n" + sessionLine + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        char out[net::kRtspRequestBytes];
        // Because the buffer is pre-filled with 'x', std::string(out) below matches only if the
        // formatter wrote its own terminating zero in the right place.
        std::memset(out, 'x', sizeof out);
        // The return value is the character count without the zero.
        EXPECT_EQ(net::FormatRtspRequest(c.kind, host, port, path, session, out),
                  static_cast<int>(c.text.size()));
        EXPECT_EQ(std::string(out), c.text);
        EXPECT_LE(c.text.size(), static_cast<std::size_t>(net::kRtspRequestBytes - 1));

        // Only fields longer than their limits can outgrow the buffer: a path
        // that brings the request to 645 bytes passes, one more byte fails.
        const std::string longer =
            path +
            std::string(static_cast<std::size_t>(net::kRtspRequestBytes - 1) - c.text.size(), 'p');
        EXPECT_EQ(net::FormatRtspRequest(c.kind, host, port, longer, session, out),
                  net::kRtspRequestBytes - 1);
        EXPECT_EQ(std::strlen(out), static_cast<std::size_t>(net::kRtspRequestBytes - 1));
        // One character over the limit makes the call return -1 and leaves out as an empty string,
        // not a truncated request.
        EXPECT_EQ(net::FormatRtspRequest(c.kind, host, port, longer + "p", session, out), -1);
        EXPECT_STREQ(out, "");
    }
    // The longest request's own text, with every field empty.
    char out[net::kRtspRequestBytes];
    // With every field empty, SETUP audio yields only its fixed text. Together with the
    // full-length case, this gives 645 - (253 + 5 + 127 + 135) = 125 fixed characters, and the
    // other kinds stay below that.
    EXPECT_EQ(net::FormatRtspRequest(net::RtspRequest::SetupAudio, "", "", "", "", out),
              static_cast<int>(net::kRtspRequestFixedMaxChars));
    for (const net::RtspRequest kind : {net::RtspRequest::SetupVideo, net::RtspRequest::Describe,
                                        net::RtspRequest::Play, net::RtspRequest::Teardown})
        EXPECT_LT(net::FormatRtspRequest(kind, "", "", "", "", out),
                  static_cast<int>(net::kRtspRequestFixedMaxChars));
}

// ReadRtspResponse returns 1 for a 200 status line, 2 for 404, and 0 for any other code or no
// status line. A later status line replaces an earlier one.
TEST_F(RtspMessagesTest, ResponseCodes) {
    struct Case {
        const char* name;
        std::string stream;
        int code;
        const char* rest; // what the reader must leave unread
    };
    // 8 + 118 = 126 bytes, so the CR LF arrives as a separate piece after a 126-byte read. That
    // piece must not count as the empty line ending the header.
    const std::string longLine = "X-Long: " + std::string(118, 'a'); // 126 bytes before its CR LF
    // A bare LF ends neither a status line nor the header, so the reader runs to the close. A 406
    // stops the read at once, leaving the rest unread and raising one box.
    const Case cases[] = {
        {"200", "RTSP/1.0 200 OK\r\nCSeq: 0\r\n\r\nNEXT", 1, "NEXT"},
        {"404", "RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\nNEXT", 2, "NEXT"},
        {"401", "RTSP/1.0 401 Unauthorized\r\n\r\nNEXT", 0, "NEXT"},
        {"500", "RTSP/1.0 500 Internal Server Error\r\n\r\nNEXT", 0, "NEXT"},
        {"no status line", "CSeq: 0\r\n\r\nNEXT", 0, "NEXT"},
        {"later status wins", "RTSP/1.0 200 OK\r\nRTSP/1.0 404 Not Found\r\n\r\n", 2, ""},
        {"bare LF is not a status or an end", "RTSP/1.0 200 OK\n\nNEXT", 0, ""},
        {"closed before the empty line", "RTSP/1.0 200 OK\r\nCSeq: 0\r\n", 1, ""},
        {"406 stops at once", "RTSP/1.0 406 Not Acceptable\r\nCSeq: 0\r\n\r\n", 0,
         "CSeq: 0\r\n\r\n"},
        {"CR LF ending a 126-byte line is no empty line",
         "RTSP/1.0 200 OK\r\n" + longLine + "\r\nSession: 7\r\n\r\nNEXT", 1, "NEXT"},
        {"MPEG-4 description passed over before PLAY's answer",
         "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\nRTSP/1.0 200 OK\r\nCSeq: "
         "2\r\n\r\n",
         1, ""},
    };
    for (const Case& c : cases) {
        // A chunk of 1 feeds the reader byte by byte; 1 << 30 hands it the whole stream in one
        // read.
        for (const int chunk : {1, 1 << 30}) {
            SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? " (byte by byte)" : ""));
            m_boxes->Clear();
            MemorySource source(c.stream, chunk);
            char buffer[net::kRtspResponseBytes];
            std::memset(buffer, 'x', sizeof buffer);
            EXPECT_EQ(net::ReadRtspResponse(source, buffer), c.code);
            EXPECT_EQ(source.Rest(), c.rest);
            // rfind at position 0 succeeds only if the zero-terminated buffer is a prefix of the
            // stream, i.e. the header exactly as far as it was read.
            EXPECT_EQ(c.stream.rfind(buffer, 0), 0u) << "the buffer holds the header as read";
            // Only the 406 cases have "406" in their names, and only they expect the box text.
            const bool tooMany = std::strstr(c.name, "406") != nullptr;
            EXPECT_EQ(
                BoxTexts(),
                tooMany ? std::vector<
                              std::u16string>{u"There are too many people accessing the IP camera "
                                              u"at this time. Please try it later.\r\n"}
                        : std::vector<std::u16string>{});
        }
    }
}

TEST_F(RtspMessagesTest, ResponseEndsOnErrorWithItsCodeSoFar) {
    // The stream breaks off inside the CSeq line with a failed read rather than a close. The 404
    // already seen is still returned as 2.
    MemorySource source("RTSP/1.0 404 Not Found\r\nCSe", 1 << 30, -1);
    char buffer[net::kRtspResponseBytes];
    EXPECT_EQ(net::ReadRtspResponse(source, buffer), 2);
}

// The status line (17 bytes) plus ten 94-byte and ten 95-byte filler lines make 1907 bytes, more
// than the buffer holds. Whole lines fit up to 17 + 10 × 94 = 957, since the next line would pass
// 1023. That 957 is what the 900 and 1023 bounds bracket.
TEST_F(RtspMessagesTest, LongHeaderKeepsWholeLinesAndStillReadsToItsEnd) {
    std::string stream = "RTSP/1.0 200 OK\r\n";
    for (int i = 0; i < 20; ++i)
        stream += "X-Filler-" + std::to_string(i) + ": " + std::string(80, 'f') + "\r\n";
    stream += "Session: late\r\nRTSP/1.0 404 Not Found\r\n\r\nNEXT";
    // A chunk of 7 splits lines at varying points, so the kept prefix must not depend on how reads
    // fall.
    for (const int chunk : {1, 7, 1 << 30}) {
        MemorySource source(stream, chunk);
        char buffer[net::kRtspResponseBytes];
        EXPECT_EQ(net::ReadRtspResponse(source, buffer), 2) << "lines past the buffer still count";
        EXPECT_EQ(source.Rest(), "NEXT");
        const std::size_t kept = std::strlen(buffer);
        EXPECT_LE(kept, 1023u);
        EXPECT_GT(kept, 900u);
        EXPECT_EQ(buffer[kept - 1], '\n') << "a line cut by the buffer is not kept";
        EXPECT_EQ(std::strstr(buffer, "Session:"), nullptr);
        EXPECT_EQ(stream.rfind(buffer, 0), 0u);
    }
}

// The value runs from after "Session: " to CR, LF or the end of the text. An empty value is still
// Found, and 135 characters fit.
TEST_F(RtspMessagesTest, SessionValue) {
    struct Case {
        std::string response;
        net::SessionValue result;
        std::string session;
    };
    // s135 fills the limit exactly; one more character makes TooLong.
    const std::string s135(135, 'S');
    const Case cases[] = {
        {"RTSP/1.0 200 OK\r\nSession: 12345678;timeout=60\r\nCSeq: 0\r\nTransport: x\r\n\r\n",
         net::SessionValue::Found, "12345678;timeout=60"},
        {"RTSP/1.0 200 OK\r\nSession: ABC", net::SessionValue::Found, "ABC"},
        {"RTSP/1.0 200 OK\r\nSession: ABC\nCSeq: 0\n", net::SessionValue::Found, "ABC"},
        {"RTSP/1.0 200 OK\r\nSession: \r\n\r\n", net::SessionValue::Found, ""},
        {"RTSP/1.0 200 OK\r\nSession: " + s135 + "\r\n\r\n", net::SessionValue::Found, s135},
        {"RTSP/1.0 200 OK\r\nSession: " + s135 + "X\r\n\r\n", net::SessionValue::TooLong,
         "previous"},
        {"RTSP/1.0 200 OK\r\nsession: 1\r\nSession:2\r\n\r\n", net::SessionValue::Missing,
         "previous"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        // 135 characters plus the zero. The "previous" text shows whether a failed extraction
        // wrote anything.
        char session[net::kSessionMaxChars + 1] = "previous";
        EXPECT_EQ(net::ExtractSession(c.response.c_str(), session), c.result);
        EXPECT_EQ(std::string(session), c.session);
    }
}

TEST_F(RtspMessagesTest, ContentLengthOfADescription) {
    // The header name matches in any case, and a tab may follow the colon.
    EXPECT_EQ(net::ContentLength("RTSP/1.0 200 OK\r\nContent-Length: 312\r\n\r\n"), 312);
    EXPECT_EQ(net::ContentLength("RTSP/1.0 200 OK\r\ncontent-length:\t7\r\n\r\n"), 7);
    // -1 stands for no usable length, both when the header is absent and when it is negative.
    EXPECT_EQ(net::ContentLength("RTSP/1.0 200 OK\r\n\r\n"), -1);
    EXPECT_EQ(net::ContentLength("Content-Length: -5\r\n"), -1);
    // A value beyond int32 is clamped to INT32_MAX rather than wrapping.
    EXPECT_EQ(net::ContentLength("Content-Length: 99999999999\r\n"), INT32_MAX);
}

// Characters outside the Base64 alphabet, "=" included, are skipped, and leftover bits short of a
// byte are dropped. "QUI" is 18 bits, so it yields 2 bytes and 2 bits are lost.
TEST_F(RtspMessagesTest, Base64) {
    struct Case {
        const char* text;
        std::string bytes; // Python's base64.b64decode of the text without its stray characters
    };
    const Case cases[] = {
        {"", ""},      {"Q", ""}, // 6 bits: no whole byte
        {"QQ==", "A"},            // "=" is skipped like any other stray character
        {"QUI", "AB"}, {"QUJD", "ABC"}, {"Q U*J\nD", "ABC"}, {"QUJDRA", "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[8] = {};
        const int n = net::DecodeBase64(c.text, out, 8);
        EXPECT_EQ(Bytes(out, n), c.bytes);
    }
    // "QUJDRA" decodes to 4 bytes against a capacity of 3, so the call fails with -1. The 0xA5
    // sentinel in small[3] must survive.
    uint8_t small[4] = {0, 0, 0, 0xA5};
    EXPECT_EQ(net::DecodeBase64("QUJDRA", small, 3), -1);
    EXPECT_EQ(small[3], 0xA5) << "nothing written past the capacity";
}

// With a known description length the reader stops there, so a sprop line or PLAY reply past it
// stays in the source. With -1 it reads until the source closes.
TEST_F(RtspMessagesTest, ParameterSets) {
    struct Case {
        const char* name;
        std::string description;
        int32_t descriptionBytes; // -1: the whole stream, closed at its end
        bool found;
        std::string sps, pps;
        const char* spsText;
        const char* rest;
    };
    // A description whose fmtp line is what each case adds.
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\nm=video 0 RTP/AVP 96\r\n";
    const std::string play = "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n";
    const std::string sprop = std::string("a=fmtp:96 packetization-mode=1;sprop-parameter-sets=") +
                              kSpsText + "," + kPpsText + "\r\n";
    // A long fmtp line: the value starts at byte 100 and ReadLine's cut at 126
    // falls inside it.
    const std::string cutLine = "a=fmtp:96 " + std::string(69, 'x') +
                                ";sprop-parameter-sets=" + kText90 + "," + kPpsText + "\r\n";
    const Case cases[] = {
        {"example of 12 and 8 characters", sdp + sprop + "a=control:track0\r\n", -1, true, kSps,
         kPps, kSpsText, "a=control:track0\r\n"},
        {"sprop line ends its search, the rest stays", sdp + sprop + play, -1, true, kSps, kPps,
         kSpsText, play.c_str()},
        {"no comma: all SPS", sdp + "a=fmtp:96 sprop-parameter-sets=" + kSpsText + "\r\n", -1, true,
         kSps, "", kSpsText, ""},
        {"empty value", sdp + "a=fmtp:96 sprop-parameter-sets=\r\n", -1, true, "", "", "", ""},
        // The "==" and the comma are skipped, so the groups run on across
        // them: base64.b64decode("aM44gAQUJD==") in Python.
        {"second comma stays in the PPS text",
         sdp + "a=fmtp:96 sprop-parameter-sets=" + kSpsText + "," + kPpsText + ",QUJD\r\n", -1,
         true, kSps, std::string("\x68\xCE\x38\x80\x04\x14\x24", 7), kSpsText, ""},
        {"value cut by the line reader", sdp + cutLine, -1, true, Range(1, 90), kPps, kText90, ""},
        {"SPS text over 127 characters stays empty",
         sdp + "a=fmtp:96 sprop-parameter-sets=" + kText98 + "," + kPpsText + "\r\n", -1, true, "",
         kPps, "", ""},
        {"no sprop line, length known: PLAY's answer untouched", sdp + play,
         static_cast<int32_t>(sdp.size()), false, "", "", "", play.c_str()},
        {"sprop line after the description is not searched", sdp + sprop,
         static_cast<int32_t>(sdp.size()), false, "", "", "", sprop.c_str()},
        {"no sprop line, closed", sdp, -1, false, "", "", "", ""},
        {"closed in the middle of the line", sdp + "a=fmtp:96 sprop-param", -1, false, "", "", "",
         ""},
    };
    for (const Case& c : cases) {
        for (const int chunk : {1, 1 << 30}) {
            SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? " (byte by byte)" : ""));
            MemorySource source(c.description, chunk);
            net::ParameterSets sets;
            // Filling the struct with 0x5A means every length and text checked below must be
            // written by the reader, even when nothing is found.
            std::memset(static_cast<void*>(&sets), 0x5A,
                        sizeof sets); // everything must be rewritten
            EXPECT_EQ(net::ReadParameterSets(source, c.descriptionBytes, sets), c.found);
            EXPECT_EQ(Bytes(sets.sps, sets.spsLength), c.sps);
            EXPECT_EQ(Bytes(sets.pps, sets.ppsLength), c.pps);
            EXPECT_STREQ(sets.spsText, c.spsText);
            EXPECT_EQ(source.Rest(), c.rest);
        }
    }
}

// The source ends with a failed read in the rtpmap line, well before the 4096 bytes announced. The
// result is false and both lengths are zero.
TEST_F(RtspMessagesTest, ParameterSetsEndOnAFailedRead) {
    // A receive time-out or abort in the middle of the description.
    MemorySource source("v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpm", 1 << 30, -1);
    net::ParameterSets sets;
    EXPECT_FALSE(net::ReadParameterSets(source, 4096, sets));
    EXPECT_EQ(sets.spsLength, 0);
    EXPECT_EQ(sets.ppsLength, 0);
}
