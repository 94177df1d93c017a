// The talk upload against the camera program: what the viewer sends to
// transmit.cgi (GSM frames of the microphone's right channel) ends up in the
// --talk-wav file, one upload after another, and each connection's open and
// close shows in the log.
#include "audio/GsmState.h"
#include "audio/TalkEncoder.h"
#include "tests/camera/ViewerReader.h"
#include "tests/support/CameraProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ToneCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sys/socket.h>

namespace tavrel::camera {
namespace {

using test::ViewerReader;

// The viewer's upload request, as the talk thread sends it.
std::string TalkRequest() {
    return "GET /camera-cgi/audio/transmit.cgi HTTP/1.1\r\nConnection: Keep-Alive\r\n"
           "Cache-Control: no-cache\r\nAuthorization: Basic Og==\r\n\r\n";
}

// `blocks` microphone blocks: 440 Hz on the right channel, 1000 Hz on the left,
// through the talk encoder; the frames back to back.
std::string TalkFrames(int blocks, int firstBlock) {
    audio::GsmState encoder;
    audio::TalkEncoder talk(encoder);
    std::string frames;
    for (int b = firstBlock; b < firstBlock + blocks; ++b) {
        uint8_t stereo[audio::kCaptureBlockBytes];
        for (int i = 0; i < 160; ++i) {
            const double t = (b * 160 + i) / 8000.0;
            const auto left =
                static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 1000 * t));
            const auto right =
                static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t));
            std::memcpy(stereo + 4 * i, &left, 2);
            std::memcpy(stereo + 4 * i + 2, &right, 2);
        }
        std::array<uint8_t, audio::kGsmFrameBytes> frame{};
        EXPECT_TRUE(talk.Encode(stereo, sizeof stereo, frame));
        frames.append(reinterpret_cast<const char*>(frame.data()), frame.size());
    }
    return frames;
}

void Upload(uint16_t port, const std::string& frames) {
    ViewerReader viewer(port, TalkRequest());
    ASSERT_TRUE(viewer.Connected());
    ASSERT_EQ(send(viewer.Fd(), frames.data(), frames.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frames.size()));
}

uint32_t Le32(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

TEST(TalkUpload, UploadedFramesEndUpInTheTalkWavFile) {
    const std::string wav = tavrel::test::TempPath("talk.wav");
    tavrel::test::CameraProcess camera({"--log", "--talk-wav", wav});
    ASSERT_TRUE(camera.Started()) << camera.Error();

    Upload(camera.HttpPort(), TalkFrames(25, 0));
    ASSERT_TRUE(camera.WaitForLine("talk: 1 closed after 25 frames"));
    // Talk switched off and on again: a new connection, appended. A cut frame at
    // its end is not written.
    Upload(camera.HttpPort(), TalkFrames(5, 25) + "\xd0\x01\x02");
    ASSERT_TRUE(camera.WaitForLine("talk: 2 closed after 5 frames, 3 bytes of a cut frame"));
    EXPECT_TRUE(camera.WaitForLine("talk: 1 open"));
    EXPECT_TRUE(camera.WaitForLine("talk: 2 open"));

    std::ifstream file(wav, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(file), {});
    constexpr uint32_t kDataBytes = 30 * 160 * 2;
    ASSERT_EQ(bytes.size(), 44 + kDataBytes);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(bytes, 4), 36 + kDataBytes);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // PCM, mono, 8000 samples and 16000 bytes a second, 2-byte blocks of 16 bits.
    EXPECT_EQ(bytes.substr(20, 16),
              std::string("\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00", 16));
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(Le32(bytes, 40), kDataBytes);

    std::vector<int16_t> samples(kDataBytes / 2);
    std::memcpy(samples.data(), bytes.data() + 44, kDataBytes);
    const std::span<const int16_t> settled(samples.data() + 800, 25 * 160 - 800);
    EXPECT_NEAR(tavrel::test::ToneAmplitude(settled, 440.0), 8000.0, 2000.0); // the right channel
    EXPECT_LT(tavrel::test::ToneAmplitude(settled, 1000.0), 400.0);           // not the left
    std::remove(wav.c_str());
}

TEST(TalkUpload, ACameraThatCantWriteTheFileDoesNotStart) {
    tavrel::test::CameraProcess camera({"--talk-wav", "/nonexistent-folder/talk.wav"}, 3000);
    EXPECT_FALSE(camera.Started());
    EXPECT_EQ(camera.Stop(), 1);
}

} // namespace
} // namespace tavrel::camera
