// The region editor's single fetch against our camera's still route.
#include "net/StillImageFetch.h"
#include "tests/net/NetTest.h"
#include "tests/support/CameraProcess.h"

#include <algorithm>
#include <vector>

namespace tavrel::test {
namespace {

// Fixture whose Fetch runs one FetchStillImage into a shared buffer and, whatever the result,
// checks that the connection comes back with no open stream and a closed video socket.
class StillImageFetchTest : public NetTest {
  protected:
    // connected is cleared first and set only by the callback passed to FetchStillImage, so after
    // the call it shows whether the camera was reached. The result is empty when no connection was
    // made, -2 when the login is refused, and the picture length otherwise.
    std::optional<int> Fetch(uint16_t port, bool& connected) {
        net::CameraConnection camera;
        EXPECT_TRUE(camera.OpenNetwork());
        connected = false;
        const auto result =
            net::FetchStillImage(camera, u"127.0.0.1", port, m_buffer.data(),
                                 static_cast<int>(m_buffer.size()), [&] { connected = true; });
        EXPECT_FALSE(camera.streamOpen);
        EXPECT_FALSE(camera.videoSocket.IsOpen());
        return result;
    }
    // Sized to kImageBufferBytes and kept for the whole test, so a test can inspect the picture
    // bytes after Fetch returns.
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(net::kImageBufferBytes);
};

// Substring match, so a trace counts even if it carries more text around the expected words.
bool HasTrace(const std::vector<std::string>& traces, std::string_view text) {
    return std::any_of(traces.begin(), traces.end(),
                       [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

} // namespace

TEST_F(StillImageFetchTest, OnePictureThenClosed) {
    CameraProcess camera({"--size", "64x48"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    bool connected = false;
    const auto length = Fetch(camera.HttpPort(), connected);
    ASSERT_TRUE(length);
    // A 64x48 JPEG still runs past 100 bytes, because its headers and tables alone take that much.
    EXPECT_GT(*length, 100);
    EXPECT_TRUE(connected);
    // A JPEG: starts with the start-of-image marker, ends with end-of-image.
    EXPECT_EQ(m_buffer[0], 0xFF);
    EXPECT_EQ(m_buffer[1], 0xD8);
    EXPECT_EQ(m_buffer[*length - 2], 0xFF);
    EXPECT_EQ(m_buffer[*length - 1], 0xD9);
}

// A refused login happens after the connection is made, so connected is true and the result is -2.
// The closed port comes from a camera process whose scope has already ended, so nothing answers
// there.
TEST_F(StillImageFetchTest, RefusedLoginAndUnreachableCamera) {
    {
        CameraProcess camera({"--refuse-login"});
        ASSERT_TRUE(camera.Started());
        bool connected = false;
        EXPECT_EQ(Fetch(camera.HttpPort(), connected), -2);
        EXPECT_TRUE(connected);
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"HTTP/1.1 401 Unauthorized"});
        EXPECT_TRUE(HasTrace(Traces(), "len-2 \\r\\n"));
    }
    uint16_t closedPort = 0;
    {
        CameraProcess camera;
        ASSERT_TRUE(camera.Started());
        closedPort = camera.HttpPort();
    }
    // Starts at true so the check below proves that Fetch reset it and that the callback never
    // ran.
    bool connected = true;
    EXPECT_FALSE(Fetch(closedPort, connected));
    EXPECT_FALSE(connected);
    EXPECT_TRUE(HasTrace(Traces(), "Failed to connect to VEDida... Reconnecting... \\r\\n"));
}

} // namespace tavrel::test
