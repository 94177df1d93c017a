// The RTSP session of the camera connection against scripted RTSP cameras on
// loopback: the requests on the wire, the order and codes of the exchange, the
// DESCRIBE retry, the 406 box, the parameter sets, the limits and TEARDOWN.
#include "net/CameraConnection.h"
#include "tests/net/NetTest.h"
#include "tests/net/RtspScriptServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace tavrel;
using test::RtspScriptServer;
using Clock = std::chrono::steady_clock;

namespace {

// UTF-16, the form StartRtspSession takes its host in.
constexpr char16_t kLoopback[] = u"127.0.0.1";

const std::string kOk = "RTSP/1.0 200 OK\r\nCSeq: 0\r\n\r\n";
const std::string kNotFound = "RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n";
const std::string kNotAcceptable = "RTSP/1.0 406 Not Acceptable\r\nCSeq: 0\r\n\r\n";
const std::string kUnauthorized = "RTSP/1.0 401 Unauthorized\r\nCSeq: 0\r\n\r\n";
// The Session value here is what every later request of the exchange must carry.
const std::string kSetup = "RTSP/1.0 200 OK\r\nCSeq: 0\r\nSession: 5E1D;timeout=60\r\n"
                           "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
// SPS 67 42 00 1F 95 A8 14 01 6E and PPS 68 CE 38 80 (Python's base64.b64encode).
const std::string kSdp =
    "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAH5WoFAFu,aM44gA==\r\n"
    "a=control:track0\r\n";
// A description without a sprop line, so an H.264 start finds no parameter sets.
const std::string kSdpWithoutSprop = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";

// Content-Length is the body's byte count. Passing withLength false leaves the reader nothing to
// stop at but the receive time-out or a close.
std::string Describe(const std::string& body, bool withLength = true) {
    std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Type: application/sdp\r\n";
    if (withLength)
        reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return reply + "\r\n" + body;
}

// The method is the text before the first blank. A request without one yields its whole text.
std::string Method(const RtspScriptServer::Request& request) {
    return request.text.substr(0, request.text.find(' '));
}

std::vector<std::string> Methods(const std::vector<RtspScriptServer::Request>& requests) {
    std::vector<std::string> methods;
    for (const auto& request : requests)
        methods.push_back(Method(request));
    return methods;
}

// Writes the port in decimal into the fixed char array; snprintf keeps it within the array and
// zero-terminated.
void SetPort(net::CameraConnection& connection, uint16_t port) {
    std::snprintf(connection.rtspPort, sizeof connection.rtspPort, "%u",
                  static_cast<unsigned>(port));
}

void SetPath(net::CameraConnection& connection, const std::string& path) {
    std::snprintf(connection.rtspPath, sizeof connection.rtspPath, "%s", path.c_str());
}

} // namespace

class RtspSessionTest : public test::NetTest {
  protected:
    // Changes the global timing, so the value holds for every later start in the same test.
    static void SetRetry(int32_t describeRetryMs) {
        platform::Timing timing = platform::CurrentTiming();
        timing.describeRetryMs = describeRetryMs;
        platform::SetTiming(timing);
    }

    // True if any trace line contains text as a substring.
    bool Traced(const std::string& text) const {
        const std::vector<std::string> lines = Traces();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
};

TEST_F(RtspSessionTest, RequestsOnTheWire) {
    // Four replies, for SETUP video, SETUP audio, DESCRIBE and PLAY. TEARDOWN finds the script
    // used up and gets no reply.
    RtspScriptServer server({{{kSetup, kOk, Describe(kSdp), kOk}}});
    net::CameraConnection connection;
    ASSERT_TRUE(connection.OpenNetwork());
    SetPort(connection, server.Port());
    SetPath(connection, "live/h264");
    connection.h264Stream = 1;

    ASSERT_TRUE(connection.StartRtspSession(kLoopback));
    EXPECT_TRUE(connection.playing);
    // teardownDue is 1 while playing, and CloseNetwork both sends TEARDOWN and clears it.
    EXPECT_EQ(connection.teardownDue, 1);
    EXPECT_STREQ(connection.host, "127.0.0.1");
    EXPECT_STREQ(connection.session, "5E1D;timeout=60");
    connection.CloseNetwork();
    EXPECT_EQ(connection.teardownDue, 0);
    // Five requests: the four of the start plus the TEARDOWN from CloseNetwork.
    ASSERT_TRUE(server.WaitForRequests(0, 5));

    const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/live/h264";
    const std::vector<std::string> expected = {
        "SETUP " + url +
            "/track0 RTSP/1.0\r\nCSeq: 0\r\n"
            "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;client_port=5555-5556\r\n\r\n",
        "SETUP " + url +
            "/track1 RTSP/1.0\r\nCSeq: 0\r\n"
            "Transport: RTP/AVP/TCP;unicast;interleaved=2-3;client_port=5557-5558\r\n"
            "Session: 5E1D;timeout=60\r\n\r\n",
        "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nSession: 5E1D;timeout=60\r\n\r\n",
        "PLAY " + url + " RTSP/1.0\r\nCSeq: 2\r\nSession: 5E1D;timeout=60\r\nRange: npt=0\r\n\r\n",
        "TEARDOWN " + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: 5E1D;timeout=60\r\n\r\n",
    };
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(requests[0][i].text, expected[i]);
    // Empty: every byte sent belonged to a complete request head.
    EXPECT_EQ(server.Pending(0), "");

    // The parameter sets come from kSdp's sprop line, decoded, with the texts kept as sent.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(connection.sps), connection.spsLength),
              std::string("\x67\x42\x00\x1F\x95\xA8\x14\x01\x6E", 9));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(connection.pps), connection.ppsLength),
              std::string("\x68\xCE\x38\x80", 4));
    EXPECT_STREQ(connection.spsText, "Z0IAH5WoFAFu");
    EXPECT_STREQ(connection.ppsText, "aM44gA==");
}

TEST_F(RtspSessionTest, ExchangeScenarios) {
    // 60 ms between DESCRIBEs; the gap check below allows 55 for timer slack.
    SetRetry(60);
    struct Scenario {
        const char* name;
        std::vector<std::string> script;
        bool h264;
        bool started;
        std::vector<std::string> methods;
        const char* trace; // a line the failure leaves, or ""
        int boxes;         // "too many people" boxes
        int retryGaps;     // DESCRIBEs that must follow the previous request by the retry time
    };
    const std::string d = Describe(kSdp);
    // A camera that never stops answering 404: the first DESCRIBE and the
    // bounded repeats, then the start gives up.
    const int retries = platform::CurrentTiming().describeRetries;
    std::vector<std::string> endless404 = {kSetup, kOk};
    std::vector<std::string> endless404Methods = {"SETUP", "SETUP"};
    // i runs to retries inclusive, giving the first DESCRIBE plus retries repeats, all answered
    // 404. With 3 retries that is four DESCRIBEs.
    for (int i = 0; i <= retries; ++i) {
        endless404.push_back(kNotFound);
        endless404Methods.push_back("DESCRIBE");
    }
    // retryGaps counts DESCRIBEs after the first. In the 404 cases, one DESCRIBE per extra 404
    // goes out before PLAY.
    const Scenario scenarios[] = {
        {"MPEG-4: the description stays unread and PLAY's answer is found after it",
         {kSetup, kOk, d, kOk},
         false,
         true,
         {"SETUP", "SETUP", "DESCRIBE", "PLAY"},
         "",
         0,
         0},
        {"404 to SETUP audio: one more DESCRIBE after the wait",
         {kSetup, kNotFound, Describe(kSdp), d, kOk},
         true,
         true,
         {"SETUP", "SETUP", "DESCRIBE", "DESCRIBE", "PLAY"},
         "",
         0,
         1},
        {"404 to SETUP audio and DESCRIBE: DESCRIBE until 200",
         {kSetup, kNotFound, kNotFound, kNotFound, kNotFound, d, kOk},
         true,
         true,
         {"SETUP", "SETUP", "DESCRIBE", "DESCRIBE", "DESCRIBE", "DESCRIBE", "PLAY"},
         "",
         0,
         3},
        {"404 to SETUP video still goes on",
         {kNotFound, kOk, d, d, kOk},
         true,
         true,
         {"SETUP", "SETUP", "DESCRIBE", "DESCRIBE", "PLAY"},
         "",
         0,
         1},
        {"401 to SETUP video",
         {kUnauthorized},
         false,
         false,
         {"SETUP"},
         "SETUP RTSP video socket failed",
         0,
         0},
        {"500 to SETUP audio",
         {kSetup, "RTSP/1.0 500 Internal Server Error\r\n\r\n"},
         false,
         false,
         {"SETUP", "SETUP"},
         "setup RTSP audio socket failed",
         0,
         0},
        {"401 to DESCRIBE",
         {kSetup, kOk, kUnauthorized},
         false,
         false,
         {"SETUP", "SETUP", "DESCRIBE"},
         "describe RTSP video socket failed",
         0,
         0},
        {"404 to every DESCRIBE: the start gives up after the bounded repeats", endless404, false,
         false, endless404Methods, "the camera kept answering 404", 0, retries},
        {"401 to a repeated DESCRIBE",
         {kSetup, kOk, kNotFound, kUnauthorized},
         false,
         false,
         {"SETUP", "SETUP", "DESCRIBE", "DESCRIBE"},
         "describe RTSP video socket failed",
         0,
         1},
        {"401 to PLAY",
         {kSetup, kOk, d, kUnauthorized},
         true,
         false,
         {"SETUP", "SETUP", "DESCRIBE", "PLAY"},
         "start to play RTSP video failed",
         0,
         0},
        {"406 to the first SETUP",
         {kNotAcceptable},
         false,
         false,
         {"SETUP"},
         "SETUP RTSP video socket failed",
         1,
         0},
        {"406 to DESCRIBE",
         {kSetup, kOk, kNotAcceptable},
         false,
         false,
         {"SETUP", "SETUP", "DESCRIBE"},
         "describe RTSP video socket failed",
         1,
         0},
        {"H.264 without a sprop line plays without parameter sets",
         {kSetup, kOk, Describe(kSdpWithoutSprop), kOk},
         true,
         true,
         {"SETUP", "SETUP", "DESCRIBE", "PLAY"},
         "no sprop-parameter-sets",
         0,
         0},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        m_boxes->Clear();
        ClearTraces();
        // One script, no repeatLast: requests after the script's end get no reply.
        RtspScriptServer server({{s.script}});
        net::CameraConnection connection;
        SetPort(connection, server.Port());
        SetPath(connection, "mpeg4");
        connection.h264Stream = s.h264;

        EXPECT_EQ(connection.StartRtspSession(kLoopback), s.started);
        EXPECT_EQ(connection.playing, s.started);
        EXPECT_EQ(connection.teardownDue, s.started ? 1 : 0);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(Methods(requests[0]), s.methods);
        if (*s.trace) {
            EXPECT_TRUE(Traced(s.trace));
        }
        EXPECT_EQ(BoxTexts().size(), static_cast<std::size_t>(s.boxes));
        // Every repeated DESCRIBE carries CSeq 1 and waits the retry time.
        int gaps = 0;
        // The first DESCRIBE comes after the two SETUPs, at index 2, so every DESCRIBE from index
        // 3 on is a repeat. Each repeat must trail the request before it by the retry time.
        for (std::size_t i = 1; i < requests[0].size(); ++i) {
            if (Method(requests[0][i]) != "DESCRIBE")
                continue;
            EXPECT_NE(requests[0][i].text.find("\r\nCSeq: 1\r\n"), std::string::npos);
            if (i >= 3) {
                ++gaps;
                EXPECT_GE(requests[0][i].arrived - requests[0][i - 1].arrived,
                          std::chrono::milliseconds(55));
            }
        }
        EXPECT_EQ(gaps, s.retryGaps);
    }
}

TEST_F(RtspSessionTest, AbortEndsTheDescribeRetry) {
    SetRetry(10000);
    // repeatLast makes every DESCRIBE after the first answered with 404 too, so only the abort can
    // end the 10-second wait.
    RtspScriptServer server({{{kSetup, kOk, kNotFound}}, true});
    net::CameraConnection connection;
    SetPort(connection, server.Port());
    // Aborts 100 ms after the first DESCRIBE arrives, while the start sleeps before its repeat.
    std::thread stopper([&] {
        server.WaitForRequests(0, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connection.Abort();
    });
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(connection.StartRtspSession(kLoopback));
    // Far under the 10-second retry time, so the abort has to cut the wait short; the method list
    // shows no repeat was sent.
    EXPECT_LT(MillisecondsSince(start), 2000);
    stopper.join();
    EXPECT_FALSE(connection.playing);
    EXPECT_EQ(Methods(server.Requests()[0]),
              (std::vector<std::string>{"SETUP", "SETUP", "DESCRIBE"}));
}

TEST_F(RtspSessionTest, DescriptionLostOrWithoutLength) {
    // The description's connection closes half-way: the start fails at PLAY
    // at once. Without a Content-Length, a description without a sprop line
    // ends at the receive time-out, and the session still plays.
    SetTimes(300, 2000);
    struct Case {
        const char* name;
        RtspScriptServer::Options options;
        bool started;
        int64_t minMs, maxMs;
    };
    const std::string cut = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 400\r\n\r\nv=0\r\nm=vid";
    // The first case sets closeAfterScript, so the server closes right after a description
    // announcing 400 bytes but holding few.
    const Case cases[] = {
        {"closed in the description", {{{kSetup, kOk, cut}}, false, true}, false, 0, 250},
        {"no sprop line, no length",
         {{{kSetup, kOk, Describe(kSdpWithoutSprop, false), kOk}}},
         true,
         250,
         1500},
        {"no sprop line, with length",
         {{{kSetup, kOk, Describe(kSdpWithoutSprop), kOk}}},
         true,
         0,
         250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtspScriptServer server(c.options);
        net::CameraConnection connection;
        SetPort(connection, server.Port());
        connection.h264Stream = 1;
        // A stale nonzero length that every case must reset to 0.
        connection.spsLength = 5;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(connection.StartRtspSession(kLoopback), c.started);
        const int64_t elapsed = MillisecondsSince(start);
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LT(elapsed, c.maxMs);
        EXPECT_EQ(connection.spsLength, 0);
        EXPECT_EQ(connection.ppsLength, 0);
    }
}

TEST_F(RtspSessionTest, LimitsAndRefusedHostsFailBeforeSending) {
    struct Case {
        const char* name;
        std::u16string host;
        std::string path;
        std::string setupReply;
        std::size_t requests; // requests that reach the camera
        const char* trace;    // null: the start succeeds
    };
    const std::string session135(135, 'S');
    // Each refused host is rejected before any connection, so the server sees no request and
    // connection.host keeps "old".
    const Case cases[] = {
        {"host of 254 characters", std::u16string(254, u'h'), "live", kSetup, 0, "refused"},
        {"empty host", u"", "live", kSetup, 0, "refused"},
        {"host with a blank", u"camera .example.com", "live", kSetup, 0, "refused"},
        {"host with a port", u"127.0.0.1:554", "live", kSetup, 0, "refused"},
        {"host with CR LF", u"127.0.0.1\r\nCSeq: 7", "live", kSetup, 0, "refused"},
        {"host with non-ASCII characters", u"kamera\u00e4\u00e4\u00e4\u00e4\u00e4.x", "live",
         kSetup, 0, "refused"},
        {"longest path and Session value: every request is sent", kLoopback, std::string(127, 'p'),
         "RTSP/1.0 200 OK\r\nSession: " + session135 + "\r\n\r\n", 4, nullptr},
        {"Session value over 135 characters", kLoopback, "live",
         "RTSP/1.0 200 OK\r\nSession: " + session135 + "X\r\n\r\n", 1,
         "longer than 135 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTraces();
        // PLAY gets kOk here, so the start succeeds exactly when all four requests are sent.
        RtspScriptServer server({{{c.setupReply, kOk, kOk, kOk}}});
        net::CameraConnection connection;
        SetPort(connection, server.Port());
        SetPath(connection, c.path);
        std::strcpy(connection.host, "old");
        EXPECT_EQ(connection.StartRtspSession(c.host), c.requests == 4);
        if (c.requests > 0) {
            ASSERT_TRUE(server.WaitForRequests(0, c.requests));
        }
        // Gives a request sent after a refusal time to arrive, so a zero count means none was
        // sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto requests = server.Requests();
        EXPECT_EQ(requests.empty() ? 0u : requests[0].size(), c.requests);
        if (c.requests == 0 && c.host != kLoopback) {
            EXPECT_STREQ(connection.host, "old");
        }
        if (c.trace) {
            EXPECT_TRUE(Traced(c.trace));
        } else {
            ASSERT_EQ(requests[0].size(), 4u);
            // Index 3 is PLAY, which must carry both the full path and the full Session value.
            EXPECT_NE(requests[0][3].text.find("/" + c.path + " RTSP/1.0\r\n"), std::string::npos);
            EXPECT_NE(requests[0][3].text.find("Session: " + session135 + "\r\n"),
                      std::string::npos);
        }
        // The connection's session text never reaches 136 characters, even when the reply's value
        // is too long.
        EXPECT_NE(std::string(connection.session).size(), 136u);
    }
}

TEST_F(RtspSessionTest, TeardownOnlyWhenDueAndEvenAfterAbort) {
    for (const bool started : {true, false}) {
        SCOPED_TRACE(started ? "playing, aborted for the stop" : "never played");
        // With 401 to PLAY the start fails, teardownDue stays 0, and the close must send no
        // TEARDOWN.
        RtspScriptServer server({{{kSetup, kOk, kOk, started ? kOk : kUnauthorized}}});
        net::CameraConnection connection;
        ASSERT_TRUE(connection.OpenNetwork());
        SetPort(connection, server.Port());
        EXPECT_EQ(connection.StartRtspSession(kLoopback), started);
        connection.Abort();
        connection.CloseNetwork();
        EXPECT_FALSE(connection.rtspSocket.IsOpen());
        // Waiting for a fifth request succeeds only when TEARDOWN was sent; the failed start
        // expects the short 200 ms wait to run out.
        EXPECT_EQ(server.WaitForRequests(0, 5, started ? 5000 : 200), started);
        const auto requests = server.Requests();
        EXPECT_EQ(Method(requests[0].back()), started ? "TEARDOWN" : "PLAY");
        // A second close sends nothing more.
        connection.CloseNetwork();
    }
}

namespace {

// A camera that streams into the connection as fast as it takes bytes and,
// like a camera with one thread for requests and media, reads a request only
// between two writes: once a write fails (the viewer reset the connection) it
// gives up without reading. After the request it closes, or (neverCloses)
// streams on.
class StreamingPeer {
  public:
    // Binds to loopback with port 0, so the system picks a free port, which getsockname then reads
    // back into m_address.
    explicit StreamingPeer(bool neverCloses) : m_neverCloses(neverCloses) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 1);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_address = address;
        m_thread = std::thread([this] { Serve(); });
    }
    // m_stop ends Serve's loop between writes. A send blocked on a full connection ends only when
    // its 2-second time-out runs out.
    ~StreamingPeer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        close(m_listener);
    }
    const sockaddr_in& Address() const { return m_address; }
    // What the camera read of the connection before it gave up or stopped.
    std::string Received() {
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

  private:
    void Serve() {
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        timeval timeout{2, 0};
        // A send that cannot progress fails after 2 seconds, ending the loop like a reset.
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        const std::string media(64 * 1024, 'm');
        // Serving never lasts past 3 seconds, however the viewer behaves.
        const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
        bool requestRead = false;
        // Returns false on any error, time-out or zero send. MSG_NOSIGNAL turns a write to a reset
        // connection into an error instead of SIGPIPE.
        auto writeAll = [fd](std::string_view bytes) {
            while (!bytes.empty()) {
                const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        };
        while (!m_stop && Clock::now() < end) {
            if (!writeAll(media))
                break; // reset: the request, if any, is never read
            if (requestRead)
                continue;
            pollfd entry{fd, POLLIN, 0};
            // A poll with no wait checks for request bytes only between two writes, as the class
            // comment describes.
            if (poll(&entry, 1, 0) == 1) {
                char buffer[1024];
                const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    m_received.append(buffer, static_cast<std::size_t>(n));
                // A request may arrive over several reads; it counts as read once its empty line
                // is in m_received.
                requestRead = m_received.find("\r\n\r\n") != std::string::npos;
                if (requestRead && !m_neverCloses)
                    break;
            }
        }
        close(fd);
    }

    bool m_neverCloses;
    int m_listener = -1;
    sockaddr_in m_address{};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::string m_received; // the camera thread's until it ends
};

} // namespace

// The close drains the connection after TEARDOWN, so a camera blocked writing
// media gets to read it; it ends as soon as the camera closes, and after
// teardownDrainMs at the latest when it does not.
TEST_F(RtspSessionTest, TeardownDrainLetsTheCameraReadItAndIsBounded) {
    platform::Timing timing = platform::CurrentTiming();
    // 250 ms bounds the drain for the camera that never closes; the elapsed bounds below allow
    // slack around it.
    timing.teardownDrainMs = 250;
    platform::SetTiming(timing);
    for (const bool neverCloses : {false, true}) {
        SCOPED_TRACE(neverCloses ? "a camera that streams on" : "a camera that closes");
        StreamingPeer camera(neverCloses);
        net::CameraConnection connection;
        ASSERT_TRUE(connection.OpenNetwork());
        // Connects directly and sets host, session and teardownDue by hand, so CloseNetwork sends
        // TEARDOWN without any start.
        ASSERT_EQ(connection.rtspSocket.Connect(camera.Address(), 2000, 2000), 0);
        std::strcpy(connection.host, "127.0.0.1");
        std::strcpy(connection.session, "5E1D");
        connection.teardownDue = 1;
        // The connection fills while nobody reads; the stop raises the abort.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        connection.Abort();
        const Clock::time_point start = Clock::now();
        connection.CloseNetwork();
        const int64_t elapsed = MillisecondsSince(start);
        // rtspPort and rtspPath were never set, and the TEARDOWN URL is expected with port 554 and
        // an empty path.
        EXPECT_EQ(camera.Received().rfind("TEARDOWN rtsp://127.0.0.1:554/ RTSP/1.0\r\n", 0), 0u);
        if (neverCloses) {
            EXPECT_GE(elapsed, 240);
            EXPECT_LT(elapsed, 600);
            EXPECT_TRUE(Traced("the camera did not close within the drain time"));
        } else {
            // A camera that closes after reading TEARDOWN ends the drain well before the 250 ms
            // limit.
            EXPECT_LT(elapsed, 200);
        }
        EXPECT_FALSE(connection.rtspSocket.IsOpen());
    }
}

TEST_F(RtspSessionTest, RestartRunsTheWholeSequenceOnANewConnection) {
    // Connection 1 uses the second script, whose SETUP reply brings the new Session value "2ND".
    RtspScriptServer server(
        {{{kSetup, kOk, kOk, kOk}, {"RTSP/1.0 200 OK\r\nSession: 2ND\r\n\r\n", kOk, kOk, kOk}}});
    net::CameraConnection connection;
    SetPort(connection, server.Port());
    ASSERT_TRUE(connection.StartRtspSession(kLoopback));
    const int firstFd = connection.rtspSocket.Fd();
    ASSERT_TRUE(connection.RestartRtspSession());
    EXPECT_TRUE(connection.playing);
    EXPECT_STREQ(connection.session, "2ND");
    ASSERT_TRUE(server.WaitForRequests(1, 4));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Methods(requests[0]), Methods(requests[1]));
    // Four requests on the first connection, with no TEARDOWN, show the restart opened a new
    // connection without ending the old session.
    EXPECT_EQ(requests[0].size(), 4u) << "the old session is not torn down";
    EXPECT_GE(connection.rtspSocket.Fd(), 0);
    (void)firstFd;

    connection.Abort();
    // After an abort the restart fails and leaves no socket open.
    EXPECT_FALSE(connection.RestartRtspSession());
    EXPECT_FALSE(connection.rtspSocket.IsOpen());
}
