#include "control/ConnectionSettings.h"
#include "control/ParamQueries.h"
#include "platform/MessageBoxes.h"
#include "platform/TextCodec.h"
#include "platform/Timing.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

using namespace tavrel::control;
namespace platform = tavrel::platform;

TEST(ParamQueries, UserCountVerdicts) {
    struct Case {
        const char* reply;
        int32_t expected;
    } cases[] = {
        {"Properties.VideoServer.MaxUsers=10\r\nProperties.VideoServer.CurrentUsers=3\r\n",
         kUsersOk},
        {"Properties.VideoServer.MaxUsers=10\r\nProperties.VideoServer.CurrentUsers=10\r\n",
         kUsersFull},
        {"Properties.VideoServer.MaxUsers=51\r\nProperties.VideoServer.CurrentUsers=0\r\n",
         kUsersBadAccount},
        {"Properties.VideoServer.MaxUsers=-1\r\n", kUsersBadAccount},
        {"Properties.VideoServer.MaxUsers=50\r\nProperties.VideoServer.CurrentUsers=49\r\n",
         kUsersOk},
        // The camera's 401 page: no counts, so no free slot (not a bad account).
        {"<html><body>401 Unauthorized</body></html>", kUsersFull},
        {"Properties.VideoServer.CurrentUsers=0\r\n", kUsersFull},
        // A missing CurrentUsers counts as 0.
        {"Properties.VideoServer.MaxUsers=4\r\n", kUsersOk},
        // Order and line structure do not matter; the value is read as atoi reads it.
        {"x Properties.VideoServer.CurrentUsers=2 Properties.VideoServer.MaxUsers=  3abc",
         kUsersOk},
        {"Properties.VideoServer.MaxUsers=99999999999999", kUsersBadAccount},
        {"Properties.VideoServer.MaxUsers=", kUsersFull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvaluateUserCounts(c.reply), c.expected) << c.reply;
}

TEST(ParamQueries, ComposesUrlsOnlyFromAHostName) {
    struct Case {
        std::u16string host, port;
        std::u16string url; // empty: refused
    };
    const std::u16string path = u"/camera-cgi/admin/param.cgi?action=list&group=";
    const Case cases[] = {
        {u"127.0.0.1", u"8080", u"http://127.0.0.1:8080" + path},
        {u"cam-7.example.com", u"80", u"http://cam-7.example.com:80" + path},
        // A host carrying its own path and query would turn a list into an
        // update; one with a user part would send elsewhere than it names.
        {u"127.0.0.1:81/camera-cgi/admin/param.cgi?action=update&MD1.Config=1,1,1,1,1,1#", u"80",
         u""},
        {u"x@127.0.0.1", u"80", u""},
        {u"", u"80", u""},
        {u"127.0.0.1", u"80/x", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposeParamUrl(c.host, c.port, path), c.url) << platform::ToAnsi(c.host);
    // The refused URL fails without a request.
    EXPECT_FALSE(RequestParamCgi(u"", nullptr).ok);
}

TEST(ParamQueries, RtspScan) {
    struct Case {
        std::string reply;
        int fields;
        std::string port, mpeg4, h264;
    } cases[] = {
        {"Network.RTSP.Port=554\r\nNetwork.RTSP.Path=mpeg4\r\nNetwork.RTSP.H264Path=h264\r\n"
         "Network.RTSP.Other=1\r\n",
         4, "554", "mpeg4", "h264"},
        {"junk before Network.RTSP.Port=8554\nNetwork.RTSP.Path=a/b\nNetwork.RTSP.H264Path=c/d", 3,
         "8554", "a/b", "c/d"},
        // The Path line missing: scanning stops after the port.
        {"Network.RTSP.Port=554\r\nNetwork.RTSP.H264Path=h264\r\n", 1, "554", "", ""},
        {"Network.RTSP.Path=x\r\n", 0, "", "", ""},
        {"Network.RTSP.Port=", 0, "", "", ""},
        // Values are cut to their fields: port 5 bytes, paths 127.
        {"Network.RTSP.Port=1234567\r\nNetwork.RTSP.Path=" + std::string(300, 'p') +
             "\r\nNetwork.RTSP.H264Path=" + std::string(128, 'h') + "\r\n" + std::string(500, 't'),
         4, "12345", std::string(127, 'p'), std::string(127, 'h')},
        // Without a line break the port runs on into the next key, as with
        // sscanf, and is cut to its 5 bytes; the Path key is then not found.
        {"Network.RTSP.Port=1Network.RTSP.Path=2", 1, "1Netw", "", ""},
    };
    for (const Case& c : cases) {
        const RtspScan scan = ScanRtspParameters(c.reply);
        EXPECT_EQ(scan.fields, c.fields) << c.reply;
        EXPECT_EQ(std::string(scan.port), c.port);
        EXPECT_EQ(std::string(scan.mpeg4Path), c.mpeg4);
        EXPECT_EQ(std::string(scan.h264Path), c.h264);
    }
}

namespace {

// A listening socket on loopback that never accepts: connections complete
// through the backlog and then hear nothing.
class SilentServer {
  public:
    SilentServer() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_fd, 4);
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~SilentServer() { close(m_fd); }
    int Port() const { return m_port; }

  private:
    int m_fd = -1;
    int m_port = 0;
};

// A port nobody listens on: bound, then closed.
int ClosedPort() {
    SilentServer s;
    return s.Port();
}

class ParamQueriesFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        m_boxes = std::make_shared<platform::HeadlessMessageBoxes>();
        m_oldPolicy = platform::SetMessageBoxPolicy(m_boxes);
        platform::SetApplicationTitle(u"VORevuro");
        m_oldTiming = platform::CurrentTiming();
        platform::Timing fast = m_oldTiming;
        fast.httpConnectTimeoutMs = 300;
        fast.httpTotalTimeoutMs = 300;
        platform::SetTiming(fast);
    }
    void TearDown() override {
        platform::SetMessageBoxPolicy(m_oldPolicy);
        platform::SetTiming(m_oldTiming);
    }
    std::u16string Url(int port, const char* path) {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
        return {url.begin(), url.end()};
    }
    std::shared_ptr<platform::HeadlessMessageBoxes> m_boxes;
    std::shared_ptr<platform::MessageBoxPolicy> m_oldPolicy;
    platform::Timing m_oldTiming;
};

} // namespace

TEST_F(ParamQueriesFailure, CheckUserOnAnUnreachableOrSilentCamera) {
    SilentServer silent;
    for (int port : {ClosedPort(), silent.Port()}) {
        m_boxes->Clear();
        EXPECT_EQ(
            CheckUser(
                Url(port, "/camera-cgi/admin/param.cgi?action=list&group=Properties.VideoServer"),
                nullptr),
            kUsersFull);
        const auto boxes = m_boxes->Records();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, platform::BoxKind::Application);
        EXPECT_EQ(boxes[0].caption, u"VORevuro");
        EXPECT_EQ(boxes[0].text, u"CheckUser error");
    }
}

TEST_F(ParamQueriesFailure, GetRtspParametersOnAnUnreachableCamera) {
    tavrel::net::CameraConnection connection;
    EXPECT_FALSE(GetRtspParameters(Url(ClosedPort(), "/x"), nullptr, kEncodingH264, connection));
    const auto boxes = m_boxes->Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Getting RTSP CGI error");
    EXPECT_EQ(std::string(connection.rtspPort), "554");
    EXPECT_EQ(std::string(connection.rtspPath), "");
}
