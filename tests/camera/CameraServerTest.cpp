// The camera's HTTP server in this process on free ports, asked through the
// viewer's own parameter client (libcurl, any auth scheme) and through raw
// sockets for the bytes the viewer's streaming connections send and read.
#include "camera/CameraServer.h"
#include "platform/HttpRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavrel::camera {
namespace {

using namespace std::string_literals;
using platform::HttpCredentials;
using platform::HttpGet;

// Opens a loopback TCP connection to port and returns its descriptor, or -1 after closing any
// socket it made. A five-second receive timeout keeps every later recv on it from blocking a test
// forever.
int Connect(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Sends the bytes, ends the sending side, and returns all the camera answers
// until it closes.
std::string Exchange(uint16_t port, const std::string& bytes) {
    const int fd = Connect(port);
    // The marker never equals an expected answer, so a failed connect fails the comparison instead
    // of passing silently.
    if (fd < 0)
        return "<no connection>";
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Half-closing the sending side gives the camera end-of-file after the bytes. A head cut short
    // therefore ends at once instead of waiting for more.
    shutdown(fd, SHUT_WR);
    std::string answer;
    char chunk[4096];
    ssize_t n = 0;
    // recv gives 0 when the camera closes and -1 on the five-second timeout; either ends the loop
    // with whatever has arrived.
    while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0)
        answer.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    return answer;
}

// Returns the text up to its first CR LF, or the whole text when there is none. An empty answer
// gives an empty line, which the malformed cases use for "closed without an answer".
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find("\r\n"));
}

// Runs a CameraServer inside the test process and collects the lines its log callback receives;
// logMutex guards them between that callback and Log().
class CameraServerTest : public ::testing::Test {
  protected:
    // Starts a camera on free ports with the given credentials and logging on.
    void StartCamera(std::optional<CameraCredentials> credentials = std::nullopt,
                     AuthScheme scheme = AuthScheme::Basic) {
        CameraOptions options;
        // Port 0 lets the system choose free ports; HttpPort and RtspPort report the ones bound
        // once Start succeeds.
        options.httpPort = 0;
        options.rtspPort = 0;
        options.credentials = std::move(credentials);
        options.authScheme = scheme;
        options.log = true;
        camera = std::make_unique<CameraServer>(options, [this](std::string_view line) {
            std::lock_guard lock(logMutex);
            log.emplace_back(line);
        });
        std::string error;
        ASSERT_TRUE(camera->Start(error)) << error;
    }

    // Joins the bound HTTP port, the parameter CGI path and the query, e.g.
    // "?action=list&group=MD1.Config".
    std::string Url(const std::string& targetAfterCgi) const {
        return "http://127.0.0.1:" + std::to_string(camera->HttpPort()) + kParamCgiPath +
               targetAfterCgi;
    }

    // Returns a copy taken under the lock, so the caller can go through it while the server keeps
    // logging.
    std::vector<std::string> Log() {
        std::lock_guard lock(logMutex);
        return log;
    }

    std::unique_ptr<CameraServer> camera;
    std::mutex logMutex;
    std::vector<std::string> log; // guarded by logMutex
};

// An open camera answers list queries with name=value lines ending in CR LF. It stores an MD
// region from an update and lists it back with a blank after each comma, and it gives an unknown
// group an error line in a normal body.
TEST_F(CameraServerTest, OpenCameraAnswersTheViewersQueries) {
    StartCamera();
    const platform::HttpResult counts =
        HttpGet(Url("?action=list&group=Properties.VideoServer"), {});
    ASSERT_TRUE(counts.ok) << counts.error;
    EXPECT_EQ(counts.status, 200);
    EXPECT_EQ(counts.body,
              "Properties.VideoServer.MaxUsers=10\r\nProperties.VideoServer.CurrentUsers=0\r\n");

    // The RTSP port listed is the one really bound.
    EXPECT_EQ(
        HttpGet(Url("?action=list&group=Network.RTSP"), {}).body,
        "Network.RTSP.Port=" + std::to_string(camera->RtspPort()) +
            "\r\nNetwork.RTSP.Path=mpeg4/media.amp\r\nNetwork.RTSP.H264Path=h264/media.amp\r\n");

    // Credentials sent to an open camera do no harm.
    EXPECT_EQ(HttpGet(Url("?action=update&MD1.Config=1,10,20,630,470,100"),
                      HttpCredentials{"root", "pass"})
                  .body,
              "OK\r\n");
    EXPECT_EQ(HttpGet(Url("?action=list&group=MD1.Config"), {}).body,
              "MD1.Config=1, 10, 20, 630, 470, 100\r\n");
    EXPECT_EQ(HttpGet(Url("?action=list&group=Unknown.Group"), {}).body,
              "# Error: no such group\r\n");

    const std::vector<std::string> lines = Log();
    // The five requests are never challenged, so each gives exactly one log line, the request line
    // with the http: prefix.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
              "http: GET /camera-cgi/admin/param.cgi?action=list&group=Properties.VideoServer "
              "HTTP/1.1");
}

// A path below param.cgi and an unknown page both get 404. A POST to the CGI gets 405, and it is
// sent over a raw socket so the status line can be read directly.
TEST_F(CameraServerTest, AnswersUnknownPathsAndMethods) {
    StartCamera();
    const std::string base = "http://127.0.0.1:" + std::to_string(camera->HttpPort());
    EXPECT_EQ(HttpGet(base + "/camera-cgi/admin/param.cgi/x", {}).status, 404);
    EXPECT_EQ(HttpGet(base + "/no-such-page", {}).status, 404);
    EXPECT_EQ(FirstLine(Exchange(camera->HttpPort(),
                                 "POST /camera-cgi/admin/param.cgi HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 405 Method Not Allowed");
}

// With Basic login, a missing login, a wrong password and a wrong user all get 401 with a body
// that lacks MaxUsers. ok stays true for these replies: it reflects the exchange, not the status.
TEST_F(CameraServerTest, BasicCameraRefusesWrongCredentials) {
    StartCamera(CameraCredentials{"root", "pass"}, AuthScheme::Basic);
    const std::string query = "?action=list&group=Properties.VideoServer";
    const platform::HttpResult good = HttpGet(Url(query), HttpCredentials{"root", "pass"});
    EXPECT_EQ(good.status, 200);
    EXPECT_NE(good.body.find("Properties.VideoServer.MaxUsers=10"), std::string::npos);

    for (const auto& credentials :
         {std::optional<HttpCredentials>{}, std::optional<HttpCredentials>{{"root", "pas"}},
          std::optional<HttpCredentials>{{"admin", "pass"}}}) {
        const platform::HttpResult refused = HttpGet(Url(query), credentials);
        ASSERT_TRUE(refused.ok) << refused.error;
        EXPECT_EQ(refused.status, 401);
        // An error page without the key makes the viewer count 0 free slots.
        EXPECT_EQ(refused.body.find("MaxUsers"), std::string::npos) << refused.body;
    }

    // The viewer's streaming connection reads lines until it sees this status line.
    const std::string answer = Exchange(
        camera->HttpPort(), "GET /mjpg/video.mjpg HTTP/1.1\r\nAuthorization: Basic Og==\r\n\r\n");
    EXPECT_EQ(FirstLine(answer), "HTTP/1.1 401 Unauthorized");
    // The challenge must be one whole header line between CR LFs, naming the Basic scheme and the
    // realm "Tavrel camera".
    EXPECT_NE(answer.find("\r\nWWW-Authenticate: Basic realm=\"Tavrel camera\"\r\n"),
              std::string::npos)
        << answer;
}

// A Digest camera offers only a Digest challenge, yet it also accepts a Basic Authorization header
// with the right credentials. The first raw image request must pass with 200, while the second,
// whose encoded credentials differ in the last character, must get 401.
TEST_F(CameraServerTest, DigestCameraAnswersCurlsDigestAndTheViewersBasic) {
    StartCamera(CameraCredentials{"root", "pass"}, AuthScheme::Digest);
    const std::string query = "?action=list&group=Network.RTSP";
    // A raw request without credentials shows the challenge exactly as sent: the scheme, the
    // realm, then a nonce.
    const std::string challenge =
        Exchange(camera->HttpPort(), "GET /" + query + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(FirstLine(challenge), "HTTP/1.1 401 Unauthorized");
    EXPECT_NE(challenge.find("\r\nWWW-Authenticate: Digest realm=\"Tavrel camera\", nonce=\""),
              std::string::npos)
        << challenge;

    // Only a Digest challenge is offered, so curl answers with Digest.
    const platform::HttpResult good = HttpGet(Url(query), HttpCredentials{"root", "pass"});
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.body.rfind("Network.RTSP.Port=", 0), 0u) << good.body;

    const platform::HttpResult refused = HttpGet(Url(query), HttpCredentials{"root", "wrong"});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body.find("MaxUsers"), std::string::npos);

    // Valid Basic credentials pass; wrong ones do not.
    EXPECT_EQ(FirstLine(Exchange(camera->HttpPort(), "GET /jpg/image.jpg?r=1 HTTP/1.1\r\n"
                                                     "Authorization: Basic cm9vdDpwYXNz\r\n\r\n")),
              "HTTP/1.1 200 OK");
    EXPECT_EQ(FirstLine(Exchange(camera->HttpPort(), "GET /jpg/image.jpg?r=1 HTTP/1.1\r\n"
                                                     "Authorization: Basic cm9vdDpwYXN6\r\n\r\n")),
              "HTTP/1.1 401 Unauthorized");
}

// Each malformed head must get 400 or 431 or, when it is cut off before its end, a close without
// any answer. An authorised request afterwards must still be served. The 100 headers and the
// 5000-byte header line are expected to get 400.
TEST_F(CameraServerTest, MalformedRequestsGetAnErrorAndTheCameraServesOn) {
    StartCamera(CameraCredentials{"root", "pass"});
    std::string manyHeaders = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 100; ++i)
        manyHeaders += "X: 1\r\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string firstLine; // empty: closed without an answer
    } cases[] = {
        {"binary garbage", "\xff\xd8\xff\xe0\0\x10JFIF\r\n\r\n"s, "HTTP/1.1 400 Bad Request"},
        {"no version", "GET /camera-cgi/admin/param.cgi\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"empty lines only", "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"RTSP on the web port", "DESCRIBE rtsp://127.0.0.1/x RTSP/1.0\r\nCSeq: 1\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"too many headers", manyHeaders + "\r\n", "HTTP/1.1 400 Bad Request"},
        {"header line too long", "GET / HTTP/1.1\r\nA: " + std::string(5000, 'a') + "\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"head without end", std::string(20000, 'A'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"head cut short", "GET /camera-cgi/admin/param.cgi HTTP/1.1\r\nAuthor", ""},
        {"nothing", "", ""},
    };
    // Each case runs on its own connection, which is half-closed after sending, so a head without
    // its blank line meets end-of-file on the camera's side.
    for (const auto& c : cases)
        EXPECT_EQ(FirstLine(Exchange(camera->HttpPort(), c.bytes)), c.firstLine) << c.name;

    // MD3.Config was never updated here, so this is its default region, listed with blanks after
    // the commas.
    EXPECT_EQ(HttpGet(Url("?action=list&group=MD3.Config"), HttpCredentials{"root", "pass"}).body,
              "MD3.Config=0, 250, 50, 320, 120, 50\r\n");
    // The log writes each non-printable byte as \xNN, the zero byte as \x00, and keeps printable
    // text; the logged line stops where the bytes' first CR LF was.
    bool logged = false;
    for (const std::string& line : Log())
        logged |= line == "http: bad request: \\xff\\xd8\\xff\\xe0\\x00\\x10JFIF";
    EXPECT_TRUE(logged);
}

// One connection sends nothing and the other half a head. Stop must return within two seconds and
// close both, so each recv sees end-of-file (0), and afterwards the port refuses new connections.
TEST_F(CameraServerTest, StopWakesConnectionsThatAreWaiting) {
    StartCamera();
    const int idle = Connect(camera->HttpPort());
    const int partial = Connect(camera->HttpPort());
    ASSERT_GE(idle, 0);
    ASSERT_GE(partial, 0);
    const std::string start = "GET /camera-cgi/admin/param.cgi HTTP/1.1\r\n";
    send(partial, start.data(), start.size(), MSG_NOSIGNAL);
    // Let the camera take both connections before it is stopped.
    ASSERT_EQ(HttpGet(Url("?action=list&group=MD1.Config"), {}).status, 200);

    const auto before = std::chrono::steady_clock::now();
    camera->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    char byte = 0;
    EXPECT_EQ(recv(idle, &byte, 1, 0), 0);
    EXPECT_EQ(recv(partial, &byte, 1, 0), 0);
    close(idle);
    close(partial);
    EXPECT_LT(Connect(camera->HttpPort()), 0);
}

// Three clients each update their own region eight times with Digest login and list every group
// after each update. Every list must have exactly 8 lines, so no list sees a half-written table.
// Each client's last value has 10 + 7 = 17 in its second field, and the final list must show that
// for MD1, MD2 and MD3.
TEST_F(CameraServerTest, ConcurrentUpdatesAndListsStayWhole) {
    StartCamera(CameraCredentials{"root", "pass"}, AuthScheme::Digest);
    std::vector<std::thread> clients;
    for (int n = 1; n <= 3; ++n) {
        clients.emplace_back([this, n] {
            for (int i = 0; i < 8; ++i) {
                const std::string value = "1," + std::to_string(10 + i) + ",20,100,100,50";
                HttpGet(Url("?action=update&MD" + std::to_string(n) + ".Config=" + value),
                        HttpCredentials{"root", "pass"});
                const std::string body =
                    HttpGet(Url("?action=list"), HttpCredentials{"root", "pass"}).body;
                EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 8) << body;
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    // The list for an empty group must hold the final value of each of the three regions.
    const std::string regions =
        HttpGet(Url("?action=list&group="), HttpCredentials{"root", "pass"}).body;
    for (int n = 1; n <= 3; ++n)
        EXPECT_NE(regions.find("MD" + std::to_string(n) + ".Config=1, 17, 20, 100, 100, 50\r\n"),
                  std::string::npos)
            << regions;
}

} // namespace
} // namespace tavrel::camera
