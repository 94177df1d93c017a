// tavrel-camera as a program: its first line, its --log lines, its RTSP port, its
// exit statuses, through the shared CameraProcess fixture.
#include "platform/HttpRequest.h"
#include "tests/support/CameraProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tavrel::camera {
namespace {

using test::CameraProcess;

// Runs the tavrel-camera program as a child with Digest login and a user limit of 3. Its first
// output line must name both bound ports, and the two ports must differ.
TEST(CameraProcess, AnnouncesItsPortsAndLogsEachRequestLine) {
    CameraProcess camera(
        {"--log", "--user", "root", "--password", "pass", "--auth", "digest", "--max-users", "3"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    EXPECT_EQ(camera.FirstLine(),
              "tavrel-camera listening http=" + std::to_string(camera.HttpPort()) +
                  " rtsp=" + std::to_string(camera.RtspPort()));
    EXPECT_NE(camera.HttpPort(), camera.RtspPort());

    const std::string target =
        "/camera-cgi/admin/param.cgi?action=list&group=Properties.VideoServer";
    const platform::HttpResult reply =
        platform::HttpGet("http://127.0.0.1:" + std::to_string(camera.HttpPort()) + target,
                          platform::HttpCredentials{"root", "pass"});
    // The body reflects --max-users 3 and no viewer counted yet.
    EXPECT_EQ(reply.body,
              "Properties.VideoServer.MaxUsers=3\r\nProperties.VideoServer.CurrentUsers=0\r\n");
    // The unauthorised probe and the answer to the Digest challenge: one line each.
    ASSERT_TRUE(camera.WaitForLines(target, 2));
    EXPECT_EQ(camera.Lines(), std::vector<std::string>(2, "http: GET " + target + " HTTP/1.1"));
    EXPECT_EQ(camera.Stop(), 0);
}

// Speaks raw RTSP to the announced port. The answer must start with a 200 status that echoes CSeq
// 7, and the request line must show up in the log with the rtsp: prefix.
TEST(CameraProcess, RtspPortAnswersAndLogsEachRequestLine) {
    CameraProcess camera({"--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(camera.RtspPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A five-second receive timeout keeps recv from hanging the test if the camera never answers.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string request = "OPTIONS * RTSP/1.0\r\nCSeq: 7\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    // One byte is held back so the buffer stays NUL-terminated for the std::string built from it.
    char answer[256] = {};
    ASSERT_GT(recv(fd, answer, sizeof answer - 1, 0), 0);
    EXPECT_EQ(std::string(answer).rfind("RTSP/1.0 200 OK\r\nCSeq: 7\r\n", 0), 0u) << answer;
    close(fd);
    EXPECT_TRUE(camera.WaitForLine("rtsp: OPTIONS * RTSP/1.0"));
    EXPECT_EQ(camera.Stop(), 0);
}

// A refused option must end the program with status 2, and --help with status 0. In neither case
// may the program start serving.
TEST(CameraProcess, ExitStatuses) {
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--bogus"}, 2},
        {{"--max-users", "many"}, 2},
        {{"--auth", "ntlm"}, 2},
        {{"--help"}, 0},
    };
    for (const auto& c : cases) {
        CameraProcess camera(c.args);
        EXPECT_FALSE(camera.Started()) << c.args.front();
        EXPECT_EQ(camera.Stop(), c.status) << c.args.front() << ": " << camera.Error();
    }
}

} // namespace
} // namespace tavrel::camera
