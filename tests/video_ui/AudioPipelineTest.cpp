// Camera audio and talk through the whole window against our camera: the
// camera's 440 Hz tone in the sound output in both stream kinds, muting, the
// talk upload of the microphone's right channel, a sound device that can't
// open, a cut audio connection, and the audio socket's hand-over while the
// stream reconnects. SDL's disk driver stands in for the sound card: the
// output lands in a file, the microphone reads one.
#include "control/Dispatch.h"
#include "tests/qtsupport/WaitFor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ToneCheck.h"
#include "tests/video_ui/PipelineFixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace tavrel;
using test::PipelineFixture;

namespace {

constexpr double kCameraToneHz = 440.0;
// The camera's tone is about -12 dBFS (amplitude 8200); gaps where the output
// ran dry while the window filled lower the estimate, never to this.
constexpr double kHeardAmplitude = 2500.0;
constexpr int kSilence = 64;

struct Mode {
    const char* name;
    const char16_t* encoding; // EncodingMode
};
constexpr Mode kModes[] = {{"Motion JPEG (GSM)", u"0"}, {"RTSP H.264 (A-law)", u"2"}};

std::vector<int16_t> Samples(const std::string& bytes, std::size_t from = 0) {
    std::vector<int16_t> samples(bytes.size() > from ? (bytes.size() - from) / 2 : 0);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[from + 2 * i]) |
                                          (static_cast<uint8_t>(bytes[from + 2 * i + 1]) << 8));
    return samples;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

int Peak(std::span<const int16_t> samples) {
    int peak = 0;
    for (const int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

// 16-bit stereo at 8 kHz: a sine of `leftHz` on the left and of `rightHz` on
// the right (0: silence), each at amplitude 8000.
std::string StereoTones(double leftHz, double rightHz, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * 8000);
    std::string bytes(frames * 4, '\0');
    auto put = [&bytes](std::size_t at, double value) {
        const auto sample = static_cast<int16_t>(std::lround(value));
        bytes[at] = static_cast<char>(sample & 0xFF);
        bytes[at + 1] = static_cast<char>((sample >> 8) & 0xFF);
    };
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        put(i * 4, leftHz > 0 ? 8000.0 * std::sin(2 * std::numbers::pi * leftHz * t) : 0.0);
        put(i * 4 + 2, rightHz > 0 ? 8000.0 * std::sin(2 * std::numbers::pi * rightHz * t) : 0.0);
    }
    return bytes;
}

class AudioPipeline : public PipelineFixture {
  protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        platform::Timing t = platform::CurrentTiming();
        t.talkStartMs = 100;
        platform::SetTiming(t);
        for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIOFILEIN"})
            if (const char* value = std::getenv(name))
                m_savedEnvironment.emplace_back(name, value);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_outputPath.c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", m_inputPath.c_str(), 1);
    }
    void TearDown() override {
        PipelineFixture::TearDown();
        for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIOFILEIN"})
            unsetenv(name);
        for (const auto& [name, value] : m_savedEnvironment)
            setenv(name.c_str(), value.c_str(), 1);
        for (const std::string& path : {m_outputPath, m_inputPath, m_talkWavPath})
            std::remove(path.c_str());
    }

    // The samples the sound output has played so far.
    std::vector<int16_t> Played(std::size_t fromSample = 0) const {
        return Samples(ReadBytes(m_outputPath), fromSample * 2);
    }
    std::size_t PlayedCount() const { return ReadBytes(m_outputPath).size() / 2; }
    // The amplitude of the camera's tone in the last half second played.
    double RecentToneAmplitude() const {
        const std::vector<int16_t> played = Played();
        const std::size_t window = std::min<std::size_t>(played.size(), 4000);
        return test::ToneAmplitude(std::span(played).last(window), kCameraToneHz);
    }
    bool HearsTheCamera() const { return RecentToneAmplitude() > kHeardAmplitude; }

    // The samples the camera wrote to --talk-wav (after its 44-byte header).
    std::vector<int16_t> TalkSamples() const { return Samples(ReadBytes(m_talkWavPath), 44); }

    bool Speak(bool on) {
        return m_ctrl->Invoke(on ? control::kStartSpeak : control::kStopSpeak, {}).found;
    }

    static int LinesWith(const test::CameraProcess& camera, std::string_view text) {
        int n = 0;
        for (const std::string& line : camera.Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    const std::string m_outputPath = test::TempPath("played.raw");
    const std::string m_inputPath = test::TempPath("microphone.raw");
    const std::string m_talkWavPath = test::TempPath("talk.wav");
    std::vector<std::pair<std::string, std::string>> m_savedEnvironment;
};

} // namespace

TEST_F(AudioPipeline, CameraToneIsPlayedInBothModes) {
    test::CameraProcess camera({"--size", "160x120", "--fps", "15"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    std::vector<Mode> modes(std::begin(kModes), std::end(kModes));
    modes.push_back({"RTSP MPEG-4 (A-law)", u"1"});
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        ASSERT_EQ(Start(&camera, {{u"EncodingMode", mode.encoding}}), u"1");
        ASSERT_SOON(HearsTheCamera(), 5000);
        // The tone, not noise: 440 Hz stands far above a neighbouring frequency.
        const std::vector<int16_t> played = Played();
        const auto recent = std::span(played).last(std::min<std::size_t>(played.size(), 4000));
        EXPECT_GT(test::ToneAmplitude(recent, kCameraToneHz),
                  8 * test::ToneAmplitude(recent, 700.0));
        m_ctrl.reset();
    }
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(TraceCount("without the GSM signature"), 0);
}

TEST_F(AudioPipeline, MuteSilencesPlaybackWhileReceptionGoesOn) {
    test::CameraProcess camera({"--size", "160x120", "--fps", "15", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        ASSERT_EQ(Start(&camera, {{u"EncodingMode", mode.encoding}}), u"1");
        ASSERT_SOON(HearsTheCamera(), 5000);

        ASSERT_TRUE(m_ctrl->SendCommand(control::kCommandMute));
        EXPECT_TRUE(Window()->AudioOutputObject()->Muted());
        // What was queued before the mute plays out (at most 200 ms).
        QTest::qWait(400);
        const std::size_t mutedFrom = PlayedCount();
        QTest::qWait(600);
        const std::vector<int16_t> whileMuted = Played(mutedFrom);
        EXPECT_GE(whileMuted.size(), 2000u) << "the device went on playing silence";
        EXPECT_LE(Peak(whileMuted), kSilence);

        // Reception went on: unmuting brings the tone back without a new connection.
        ASSERT_TRUE(m_ctrl->SendCommand(control::kCommandMute));
        EXPECT_FALSE(Window()->AudioOutputObject()->Muted());
        ASSERT_SOON(HearsTheCamera(), 2000);
        m_ctrl.reset();
    }
    EXPECT_EQ(LinesWith(camera, "audio: receive 1 open"), 1);
    EXPECT_EQ(LinesWith(camera, "audio: receive 2 open"), 0);
    EXPECT_EQ(LinesWith(camera, "rtsp: PLAY"), 1);
}

TEST_F(AudioPipeline, TalkSendsTheRightChannelOfTheMicrophone) {
    struct Case {
        const char* what;
        double leftHz, rightHz;
    } cases[] = {
        {"a different tone on each channel", 1500.0, 700.0},
        {"sound on the left channel only", 1500.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(m_inputPath, std::ios::binary) << StereoTones(c.leftHz, c.rightHz, 4.0);
        test::CameraProcess camera(
            {"--size", "160x120", "--fps", "15", "--talk-wav", m_talkWavPath, "--log"});
        ASSERT_TRUE(camera.Started()) << camera.Error();
        ASSERT_EQ(Start(&camera), u"1");
        ASSERT_TRUE(Speak(true));
        ASSERT_TRUE(camera.WaitForLine("talk: 1 open", 5000));
        ASSERT_SOON(TalkSamples().size() >= 8000, 5000); // a second arrived
        ASSERT_TRUE(Speak(false));
        ASSERT_TRUE(camera.WaitForLine("talk: 1 closed after", 5000));

        const std::vector<int16_t> talk = TalkSamples();
        const auto heard = test::Audible(talk);
        if (c.rightHz > 0) {
            ASSERT_GE(heard.size(), 4000u);
            EXPECT_GT(test::ToneAmplitude(heard, c.rightHz), 3000.0);
            EXPECT_LT(test::ToneAmplitude(heard, c.leftHz), 500.0) << "the left channel leaked in";
        } else {
            EXPECT_LE(Peak(talk), kSilence) << "the left channel leaked in";
        }
        m_ctrl.reset();
    }
}

TEST_F(AudioPipeline, TalkOffClosesTheUploadAndOnAgainSendsTheRequestAgain) {
    std::ofstream(m_inputPath, std::ios::binary) << StereoTones(0.0, 700.0, 10.0);
    test::CameraProcess camera({"--size", "160x120", "--fps", "15", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(&camera), u"1");
    QTest::qWait(300); // the microphone runs; nothing is sent while talk is off
    EXPECT_EQ(LinesWith(camera, "transmit.cgi"), 0);

    ASSERT_TRUE(Speak(true));
    ASSERT_TRUE(camera.WaitForLine("talk: 1 open", 5000));
    QTest::qWait(300);
    ASSERT_TRUE(Speak(false));
    ASSERT_TRUE(camera.WaitForLine("talk: 1 closed after", 5000));
    ASSERT_TRUE(Speak(true));
    ASSERT_TRUE(camera.WaitForLine("talk: 2 open", 5000));
    QTest::qWait(200);
    m_ctrl.reset(); // the stop closes the second upload
    ASSERT_TRUE(camera.WaitForLine("talk: 2 closed after", 5000));
    EXPECT_EQ(LinesWith(camera, "GET /camera-cgi/audio/transmit.cgi"), 2);
    // Whole frames only, each with the GSM signature.
    for (const std::string& line : camera.Lines()) {
        if (line.rfind("talk:", 0) == 0) {
            EXPECT_EQ(line.find(','), std::string::npos) << line;
        }
    }
}

TEST_F(AudioPipeline, SoundDeviceThatCannotOpenShowsTheBoxAndVideoRuns) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "30"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        m_boxes->Clear();
        ClearTraces();
        ASSERT_EQ(Start(&camera, {{u"EncodingMode", mode.encoding}}), u"1");
        const auto boxes = m_boxes->Records();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, platform::BoxKind::Window);
        EXPECT_EQ(boxes[0].text, u"Can't initialize sound device");
        EXPECT_EQ(boxes[0].caption, u"Error");
        ASSERT_SOON(ShowsColourBars(20), 5000);
        if (mode.encoding[0] == u'2') {
            // The RTSP path tries each block on the closed device and traces it.
            ASSERT_SOON(TraceCount("Play Audio Error.") >= 3, 3000);
        } else {
            // The Motion JPEG path doesn't decode for a device that isn't open.
            QTest::qWait(300);
            EXPECT_EQ(TraceCount("Play Audio Error."), 0);
        }
        m_ctrl.reset();
    }
}

TEST_F(AudioPipeline, CutAudioFrameGivesUpTheConnectionUntilTheStreamReconnects) {
    // The first audio connection closes in the middle of its 10th frame; the
    // first video stream closes after 2 s, and its reconnect opens a clean
    // audio connection.
    test::CameraProcess camera({"--size", "160x120", "--fps", "15", "--audio-cut-frame", "10",
                                "--audio-close-after", "10", "--close-after", "30",
                                "--faulty-requests", "1", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(&camera), u"1");
    ASSERT_SOON(TraceCount("the audio connection broke off") == 1, 5000);
    ASSERT_TRUE(camera.WaitForLine("audio: receive 2 open", 5000));
    ASSERT_SOON(HearsTheCamera(), 3000);
    EXPECT_EQ(TraceCount("the audio connection broke off"), 1);
    EXPECT_EQ(TraceCount("without the GSM signature"), 0) << "a frame out of step was played";
}

TEST_F(AudioPipeline, ReconnectingStreamNeverHandsVideoBytesToTheAudio) {
    // Every stream closes after three pictures, so the audio socket is closed
    // and reopened every 60 ms while the audio thread waits in its reads.
    // Video bytes read as audio would be frames without the GSM signature; a
    // close that doesn't wait for the reader is also a data race on the
    // socket, which the ThreadSanitizer stage reports here.
    test::CameraProcess camera({"--size", "160x120", "--fps", "50", "--close-after", "3", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(&camera), u"1");
    ASSERT_TRUE(camera.WaitForLines("audio: receive", 30, 10000));
    EXPECT_EQ(TraceCount("without the GSM signature"), 0);
    EXPECT_GT(RecentToneAmplitude(), 500.0) << "the tone came through between reconnects";
}

TEST_F(AudioPipeline, StopIsPromptWhereverTheAudioThreadsWait) {
    struct Case {
        const char* what;
        int talkStartMs;
        const char16_t* encoding;
    } cases[] = {
        {"talk in its start wait, Motion JPEG", 60000, u"0"},
        {"talk sending, Motion JPEG", 100, u"0"},
        {"talk sending, RTSP", 100, u"2"},
    };
    std::ofstream(m_inputPath, std::ios::binary) << StereoTones(0.0, 700.0, 10.0);
    test::CameraProcess camera({"--size", "160x120", "--fps", "15", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    int uploads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Timing t = platform::CurrentTiming();
        t.talkStartMs = c.talkStartMs;
        platform::SetTiming(t);
        ASSERT_EQ(Start(&camera, {{u"EncodingMode", c.encoding}}), u"1");
        ASSERT_TRUE(Speak(true));
        ASSERT_SOON(HearsTheCamera(), 5000);
        if (c.talkStartMs < 1000) {
            ASSERT_TRUE(camera.WaitForLine("talk: " + std::to_string(++uploads) + " open", 5000));
        }
        const auto start = std::chrono::steady_clock::now();
        m_ctrl.reset();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_LT(ms, 1000);
    }
}
