// The camera connection against camera stand-ins on loopback: the bytes of
// each request, the sockets each operation leaves open or closed, and the
// start-up sockets.
#include "net/CameraConnection.h"
#include "net/StreamReaders.h"
#include "tests/net/LoopbackServer.h"
#include "tests/net/NetTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

using namespace tavrel;
using test::LoopbackServer;

namespace {

constexpr char16_t kLoopback[] = u"127.0.0.1";

std::vector<int> OpenDescriptors() {
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return fds;
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own)
            fds.push_back(fd);
    }
    closedir(dir);
    return fds;
}

std::size_t OpenDescriptorCount() {
    return OpenDescriptors().size();
}

void SetCredentials(net::CameraConnection& connection, const char* login, const char* password) {
    std::strncpy(connection.credentials.login, login, net::kCredentialMaxBytes);
    std::strncpy(connection.credentials.password, password, net::kCredentialMaxBytes);
}

// Lets exactly `allowed` more descriptors be made: fills every free number
// below the highest open one, then lowers the soft limit just above it.
class DescriptorLimit {
  public:
    explicit DescriptorLimit(int allowed) {
        const std::vector<int> open = OpenDescriptors();
        const int highest = open.empty() ? 2 : *std::max_element(open.begin(), open.end());
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            if (fd > highest) {
                close(fd);
                break;
            }
            m_fillers.push_back(fd);
        }
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = static_cast<rlim_t>(highest + 1 + allowed);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~DescriptorLimit() {
        setrlimit(RLIMIT_NOFILE, &m_saved);
        for (int fd : m_fillers)
            close(fd);
    }

  private:
    rlimit m_saved{};
    std::vector<int> m_fillers;
};

} // namespace

class CameraConnectionTest : public test::NetTest {};

TEST_F(CameraConnectionTest, RequestsOnTheWire) {
    // Authorization carries Base64 of "login:password" (values from Python's
    // base64.b64encode); no request has a Host header or anything else.
    struct Case {
        const char* login;
        const char* password;
        const char* token;
    };
    const std::string a63(63, 'a');
    const std::string b63(63, 'b');
    const Case cases[] = {
        {"root", "secret", "cm9vdDpzZWNyZXQ="},
        {"", "", "Og=="},
        {"J\xC3\xBCrgen", "p\xC3\xA4", "SsO8cmdlbjpww6Q="},
        {a63.c_str(), b63.c_str(),
         "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh"
         "OmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYg="
         "="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // Three answer lines for the audio connection; the others ignore theirs.
        LoopbackServer server({{"HTTP/1.0 200 OK\r\nContent-Type: audio/gsm\r\n\r\n"}});
        net::CameraConnection connection;
        SetCredentials(connection, c.login, c.password);

        ASSERT_TRUE(connection.ConnectStream(kLoopback, server.Port()));
        ASSERT_TRUE(connection.OpenTalkChannel(kLoopback, server.Port()));
        const int talkFd = connection.talkSocket.Fd();
        // Already open: nothing is sent, no connection made.
        ASSERT_TRUE(connection.OpenTalkChannel(kLoopback, server.Port()));
        EXPECT_EQ(connection.talkSocket.Fd(), talkFd);
        const std::time_t before = std::time(nullptr);
        ASSERT_TRUE(connection.ConnectImageFeed(kLoopback, server.Port()));
        ASSERT_TRUE(connection.ConnectImageFeed(kLoopback, server.Port()));
        const std::time_t after = std::time(nullptr);

        ASSERT_TRUE(server.WaitForRequests(5));
        const std::vector<std::string> received = server.Received();
        ASSERT_EQ(received.size(), 5u);
        const std::string auth = std::string("Authorization: Basic ") + c.token + "\r\n\r\n";
        EXPECT_EQ(received[0], "GET /mjpg/video.mjpg HTTP/1.1\r\n" + auth);
        EXPECT_EQ(received[1], "GET /camera-cgi/audio/receive.cgi HTTP/1.1\r\n" + auth);
        EXPECT_EQ(received[2], "GET /camera-cgi/audio/transmit.cgi HTTP/1.1\r\n"
                               "Connection: Keep-Alive\r\nCache-Control: no-cache\r\n" +
                                   auth);
        std::string numbers[2];
        for (int i = 0; i < 2; ++i) {
            const std::string& still = received[3 + i];
            const std::string prefix = "GET /jpg/image.jpg?r=";
            ASSERT_EQ(still.compare(0, prefix.size(), prefix), 0) << still;
            const std::size_t digits = still.find_first_not_of("0123456789", prefix.size());
            numbers[i] = still.substr(prefix.size(), digits - prefix.size());
            EXPECT_TRUE(numbers[i].size() == 1 || numbers[i].size() == 2) << still;
            EXPECT_EQ(still.substr(digits), " HTTP/1.1\r\n" + auth);
        }
        if (before == after) {
            EXPECT_EQ(numbers[0], numbers[1]) << "fetches within one second share the number";
        }
        EXPECT_TRUE(m_boxes->Records().empty());
    }
}

TEST_F(CameraConnectionTest, StreamPicturesAndAudioComeThroughTheSocketBuffers) {
    // Pictures larger than the socket's buffer are read straight into the
    // caller's; audio frames right behind the three answer lines must not be
    // lost to the buffered line reads.
    std::string first(20000, '\0');
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>(i * 7);
    const std::string second = "\xFF\xD8 small \xFF\xD9";
    const std::string video =
        "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n"
        "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 20000\r\n\r\n" +
        first + "\r\n--b\r\nContent-Type: image/jpeg\r\nContent-Length: 13\r\n\r\n" + second +
        "\r\n";
    std::string frames(66, '\0');
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<char>(0xD0 + i % 33);
    const std::string audio = "HTTP/1.0 200 OK\r\nContent-Type: audio/gsm\r\n\r\n" + frames;
    LoopbackServer server({{video, audio}});

    net::CameraConnection connection;
    ASSERT_TRUE(connection.ConnectStream(kLoopback, server.Port()));
    EXPECT_TRUE(connection.streamOpen);

    std::vector<uint8_t> picture(net::kImageBufferBytes);
    ASSERT_EQ(connection.ReadImagePart(picture.data()), 20000);
    EXPECT_EQ(std::memcmp(picture.data(), first.data(), first.size()), 0);
    ASSERT_EQ(connection.ReadImagePart(picture.data()), 13);
    EXPECT_EQ(std::memcmp(picture.data(), second.data(), second.size()), 0);

    uint8_t frame[33];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(net::ReadExact(connection.audioReceiveSocket, frame, 33), 33);
        EXPECT_EQ(std::memcmp(frame, frames.data() + 33 * i, 33), 0);
    }

    connection.CloseStreamSockets();
    EXPECT_FALSE(connection.streamOpen);
    EXPECT_FALSE(connection.videoSocket.IsOpen());
    EXPECT_FALSE(connection.audioReceiveSocket.IsOpen());
    EXPECT_TRUE(server.WaitUntil([](const auto&, const std::vector<bool>& closed) {
        return closed.size() == 2 && closed[0] && closed[1];
    }));
}

TEST_F(CameraConnectionTest, FailedAudioConnectionClosesTheVideoSocket) {
    // The video connection fills the listener's queue; the audio connection
    // then gets no answer and fails at the connect time-out.
    SetTimes(2000, 300);
    test::HangingListener camera(0);
    net::CameraConnection connection;
    SetCredentials(connection, "root", "secret");

    EXPECT_FALSE(connection.ConnectStream(kLoopback, camera.Port()));
    EXPECT_FALSE(connection.videoSocket.IsOpen());
    EXPECT_FALSE(connection.audioReceiveSocket.IsOpen());
    EXPECT_FALSE(connection.streamOpen);
    EXPECT_TRUE(m_boxes->Records().empty());

    // The camera side of the video connection: the request, then the close.
    const int video = camera.AcceptQueued();
    ASSERT_GE(video, 0);
    // A video socket left open would show as this time-out instead of the close.
    const timeval patience{2, 0};
    setsockopt(video, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string bytes;
    char buffer[512];
    for (ssize_t n; (n = recv(video, buffer, sizeof buffer, 0)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    close(video);
    EXPECT_EQ(bytes,
              "GET /mjpg/video.mjpg HTTP/1.1\r\nAuthorization: Basic cm9vdDpzZWNyZXQ=\r\n\r\n");
}

TEST_F(CameraConnectionTest, UnresolvableHostShowsTheBoxOnEveryAttempt) {
    net::CameraConnection connection;
    constexpr char16_t kHost[] = u"no-such-host.invalid";
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(connection.ConnectStream(kHost, 80));
        EXPECT_FALSE(connection.ConnectImageFeed(kHost, 80));
        EXPECT_FALSE(connection.OpenTalkChannel(kHost, 80));
    }
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>(6, u"Can't create connection to ZEDur"));
    EXPECT_FALSE(connection.videoSocket.IsOpen());
    EXPECT_FALSE(connection.audioReceiveSocket.IsOpen());
    EXPECT_FALSE(connection.talkSocket.IsOpen());
    EXPECT_FALSE(connection.streamOpen);
}

TEST_F(CameraConnectionTest, OpenAndCloseNetwork) {
    LoopbackServer server({{"HTTP/1.0 200 OK\r\n\r\n\r\n"}});
    net::CameraConnection connection;
    const std::size_t before = OpenDescriptorCount();

    ASSERT_TRUE(connection.OpenNetwork());
    EXPECT_TRUE(connection.initialised);
    EXPECT_FALSE(connection.streamOpen);
    EXPECT_FALSE(connection.playing);
    // ctlsock, datsock, datsock_tcp and the first RTSP socket.
    EXPECT_EQ(OpenDescriptorCount(), before + 4);
    EXPECT_EQ(connection.dataLocalAddress.sin_family, AF_INET);
    EXPECT_NE(connection.dataLocalAddress.sin_port, 0) << "the address the system assigned";

    // Opening again does not leak the first set.
    ASSERT_TRUE(connection.OpenNetwork());
    EXPECT_EQ(OpenDescriptorCount(), before + 4);

    ASSERT_TRUE(connection.ConnectStream(kLoopback, server.Port()));
    ASSERT_TRUE(connection.OpenTalkChannel(kLoopback, server.Port()));
    connection.playing = true;
    connection.CloseNetwork();
    EXPECT_FALSE(connection.initialised);
    EXPECT_FALSE(connection.streamOpen);
    EXPECT_FALSE(connection.playing);
    EXPECT_FALSE(connection.videoSocket.IsOpen());
    EXPECT_FALSE(connection.audioReceiveSocket.IsOpen());
    EXPECT_FALSE(connection.talkSocket.IsOpen());
    // The server's ends of the three connections go once it sees them closed.
    ASSERT_TRUE(server.WaitUntil([](const auto&, const std::vector<bool>& closed) {
        return std::count(closed.begin(), closed.end(), true) == 3;
    }));
    EXPECT_EQ(OpenDescriptorCount(), before);

    // Not initialised: nothing to do.
    connection.CloseNetwork();
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_TRUE(m_boxes->Records().empty());
}

TEST_F(CameraConnectionTest, OpenNetworkFailureNamesTheStepAndClosesWhatItMade) {
    // The system refuses the (allowed + 1)-th descriptor.
    struct Case {
        int allowed;
        const char16_t* box; // null: no box
        bool traced;         // "sock\r\n"
        bool result;
    } const cases[] = {
        {0, u"open ctlsock failed!", false, false},
        {1, u"open datsock failed!", false, false},
        {2, u"create datsock_tcp failed!", false, false},
        {3, nullptr, true, false},
        {4, nullptr, false, true},
    };
    // UBSan's first check of a dynamic type may need a pipe of its own: let it
    // see the types involved before descriptors run short.
    {
        net::CameraConnection warmUp;
        ASSERT_TRUE(warmUp.OpenNetwork());
        warmUp.CloseNetwork();
        platform::ShowApplicationBox(u"warm-up");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        m_boxes->Clear();
        ClearTraces();
        net::CameraConnection connection;
        const std::size_t before = OpenDescriptorCount();
        bool result = false;
        {
            DescriptorLimit limit(c.allowed);
            result = connection.OpenNetwork();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(connection.initialised, c.result);
        EXPECT_EQ(OpenDescriptorCount(), before + (c.result ? 4 : 0));
        connection.CloseNetwork();
        EXPECT_EQ(OpenDescriptorCount(), before);
        if (c.box) {
            EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{c.box});
        } else {
            EXPECT_TRUE(m_boxes->Records().empty());
        }
        const std::vector<std::string> traces = Traces();
        EXPECT_EQ(std::count(traces.begin(), traces.end(), "net: sock\\r\\n"), c.traced ? 1 : 0);
    }
}

TEST_F(CameraConnectionTest, SendingToACameraThatHasGoneAwayFailsQuietly) {
    // A send on a connection the camera has reset must fail, not raise SIGPIPE.
    LoopbackServer server({{"bye"}, true});
    net::CameraConnection connection;
    ASSERT_TRUE(connection.OpenTalkChannel(kLoopback, server.Port()));
    ASSERT_TRUE(server.WaitForRequests(1));
    // Until the server's side is gone the sends may still be taken.
    const std::string frame(33, 'g');
    bool failed = false;
    for (int i = 0; i < 2000 && !failed; ++i) {
        failed = !connection.talkSocket.Send(frame.data(), frame.size());
        if (!failed)
            usleep(1000);
    }
    EXPECT_TRUE(failed);
    // The first failure reports the reset; later sends meet a broken pipe.
    EXPECT_FALSE(connection.talkSocket.Send(frame.data(), frame.size()));
    EXPECT_FALSE(connection.talkSocket.Send(frame.data(), frame.size()));
}

TEST_F(CameraConnectionTest, ReconnectingDropsBytesBufferedFromTheOldConnection) {
    LoopbackServer server({{"abcdef", "xyz"}});
    net::CameraConnection connection;
    ASSERT_TRUE(connection.ConnectImageFeed(kLoopback, server.Port()));
    uint8_t byte = 0;
    ASSERT_EQ(connection.videoSocket.Receive(&byte, 1), 1);
    EXPECT_EQ(byte, 'a');
    connection.CloseStreamSockets();
    ASSERT_TRUE(connection.ConnectImageFeed(kLoopback, server.Port()));
    ASSERT_EQ(connection.videoSocket.Receive(&byte, 1), 1);
    EXPECT_EQ(byte, 'x');
}
