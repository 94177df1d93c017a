// The camera's media as the viewer reads them: the Motion JPEG stream, the still
// picture and the GSM audio, their logins, and every fault switch on the wire. The
// camera runs in this process on free ports with small, fast pictures.
#include "camera/CameraServer.h"
#include "camera/FrameLog.h"
#include "tests/camera/ViewerReader.h"
#include "tests/support/ToneCheck.h"

#include <gtest/gtest.h>

#include <gsm.h>
#include <turbojpeg.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace tavrel::camera {
namespace {

using namespace std::chrono_literals;
using test::ViewerReader;
using test::ViewerRequest;
using Clock = std::chrono::steady_clock;

// Small pictures keep encoding quick at the high frame rates the tests ask for.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// The still picture's path with a query string, used wherever a test requests a still.
const std::string kStill = std::string(kStillPath) + "?r=42";

// The defaulted == lets EXPECT_EQ compare a decoded size held in an optional with an expected one.
struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size of a JPEG that decodes without error or warning; nothing otherwise.
std::optional<PictureSize> DecodeJpeg(std::string_view bytes) {
    // tjDestroy frees the decoder when the unique_ptr goes, on every return path.
    const std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The header is read first to size the RGB buffer at 3 bytes a pixel; e.g. 64x48 needs 9216
    // bytes.
    if (!decoder || bytes.empty() ||
        tjDecompressHeader3(decoder.get(), data, bytes.size(), &width, &height, &subsampling,
                            &colourspace) != 0)
        return std::nullopt;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    // A pitch of 0 means width times 3. Any non-zero result counts as a failure.
    if (tjDecompress2(decoder.get(), data, bytes.size(), rgb.data(), width, 0, height, TJPF_RGB,
                      0) != 0)
        return std::nullopt;
    return PictureSize{width, height};
}

// Starts a camera from a command line, on free ports with logging on, and
// collects its log lines.
class MediaCamera {
  public:
    // Parses the command line exactly as the program would, then forces free ports and logging.
    // The result of Start is kept so that tests check Started before they use the port.
    explicit MediaCamera(std::vector<std::string> args) {
        const ParsedOptions parsed = ParseCameraOptions(args);
        EXPECT_EQ(parsed.outcome, ParsedOptions::Outcome::Run) << parsed.error;
        CameraOptions options = parsed.options;
        options.httpPort = 0;
        options.rtspPort = 0;
        options.log = true;
        // Each logged line wakes every WaitForLog caller, which rescans all lines under the lock.
        m_camera = std::make_unique<CameraServer>(options, [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_log.emplace_back(line);
            m_logged.notify_all();
        });
        std::string error;
        m_started = m_camera->Start(error);
        EXPECT_TRUE(m_started) << error;
    }

    bool Started() const { return m_started; }
    uint16_t Port() const { return m_camera->HttpPort(); }
    void Stop() { m_camera->Stop(); }

    // Waits until a log line contains `text`.
    bool WaitForLog(std::string_view text, std::chrono::milliseconds timeout = 2s) {
        std::unique_lock lock(m_mutex);
        return m_logged.wait_for(lock, timeout, [&] {
            for (const std::string& line : m_log) {
                if (line.find(text) != std::string::npos)
                    return true;
            }
            return false;
        });
    }

    std::vector<std::string> Log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_logged;
    std::vector<std::string> m_log; // guarded by m_mutex
    std::unique_ptr<CameraServer> m_camera;
    bool m_started = false;
};

// Puts a 64x48 size and 200 pictures a second ahead of the given options, so a later --fps in
// more, as in the pacing test, takes over.
std::vector<std::string> SmallFast(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "--fps", "200"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// With login, the video head names a multipart type with the tavrel-picture boundary and no
// Content-Length. Five pictures must each decode at 64x48 and differ from the one before.
TEST(MediaRoutes, VideoStreamCarriesJpegPartsThatTheViewerCutsOut) {
    MediaCamera camera(SmallFast({"--user", "root", "--password", "pass"}));
    ASSERT_TRUE(camera.Started());
    ViewerReader reader(camera.Port(), ViewerRequest(kVideoPath, "root", "pass"));
    ASSERT_TRUE(reader.Connected());

    // The response head, which must hold no length line of its own.
    std::string line;
    reader.ReadLine(line);
    EXPECT_EQ(line, "HTTP/1.1 200 OK\r\n");
    std::vector<std::string> head;
    while (reader.ReadLine(line) > 0 && line != "\r\n")
        head.push_back(line);
    EXPECT_NE(std::find(head.begin(), head.end(),
                        "Content-Type: multipart/x-mixed-replace; boundary=tavrel-picture\r\n"),
              head.end());
    for (const std::string& header : head)
        EXPECT_EQ(header.find("Content-Length"), std::string::npos) << header;

    std::string previous;
    for (int i = 0; i < 5; ++i) {
        std::string picture;
        // ReadImagePart returns the picture's byte count, 0 for a part of length 0, -1 at an end
        // and -2 for a 401 answer, as the read letters further down rely on.
        const int n = reader.ReadImagePart(picture);
        ASSERT_GT(n, 0) << "picture " << i;
        EXPECT_EQ(DecodeJpeg(picture), (PictureSize{kWidth, kHeight})) << "picture " << i;
        EXPECT_NE(picture, previous) << "the picture does not move";
        previous = picture;
    }

    // Each part: the picture's CR LF, the boundary, its type, its length, the
    // empty line.
    std::vector<std::string> part(5);
    for (std::string& partLine : part)
        reader.ReadLine(partLine);
    EXPECT_EQ(part[0], "\r\n");
    EXPECT_EQ(part[1], "--tavrel-picture\r\n");
    EXPECT_EQ(part[2], "Content-Type: image/jpeg\r\n");
    EXPECT_EQ(part[3].rfind("Content-Length: ", 0), 0u) << part[3];
    EXPECT_EQ(part[4], "\r\n");
    // None of the lines read so far may have been cut at the viewer's line limit.
    EXPECT_EQ(reader.CutLines(), 0);
}

TEST(MediaRoutes, StreamsArePacedByTheClock) {
    // 7 pictures at 20 per second span 300 ms; 10 GSM frames span 180 ms.
    MediaCamera camera(SmallFast({"--fps", "20"}));
    ASSERT_TRUE(camera.Started());
    ViewerReader video(camera.Port(), ViewerRequest(kVideoPath));
    std::string picture;
    ASSERT_GT(video.ReadImagePart(picture), 0);
    // Timing starts after the first picture, so six 50 ms intervals are measured. The 280 ms floor
    // leaves 20 ms of slack, and the 3 s ceiling only catches a stall.
    const auto firstPicture = Clock::now();
    for (int i = 0; i < 6; ++i)
        ASSERT_GT(video.ReadImagePart(picture), 0);
    const auto videoSpan = Clock::now() - firstPicture;
    EXPECT_GE(videoSpan, 280ms);
    EXPECT_LT(videoSpan, 3s);

    ViewerReader audio(camera.Port(), ViewerRequest(kAudioReceivePath));
    std::string line;
    for (int i = 0; i < 3; ++i)
        audio.ReadLine(line);
    std::string frame;
    ASSERT_EQ(audio.ReadExact(frame, kGsmFrameBytes), static_cast<int>(kGsmFrameBytes));
    // The three head lines were skipped, so frames start right away. Each frame decodes to 160
    // samples, 20 ms at 8000 Hz, so the nine intervals after the first frame span 180 ms.
    const auto firstFrame = Clock::now();
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(audio.ReadExact(frame, kGsmFrameBytes), static_cast<int>(kGsmFrameBytes));
    const auto audioSpan = Clock::now() - firstFrame;
    EXPECT_GE(audioSpan, 160ms);
    EXPECT_LT(audioSpan, 3s);
}

// A still is a single part read with the same part reader; after it the next line read must return
// 0 because the camera has closed.
TEST(MediaRoutes, StillIsOneJpegFramedLikeAPartThenTheConnectionCloses) {
    // Odd and tiny sizes give chroma planes that do not halve evenly.
    const PictureSize sizes[] = {{kWidth, kHeight}, {33, 17}, {8, 8}, {1280, 720}};
    for (const PictureSize size : sizes) {
        const std::string text = std::to_string(size.width) + "x" + std::to_string(size.height);
        MediaCamera camera({"--size", text});
        ASSERT_TRUE(camera.Started());
        ViewerReader reader(camera.Port(), ViewerRequest(kStill));
        std::string picture;
        ASSERT_GT(reader.ReadImagePart(picture), 0) << text;
        EXPECT_EQ(DecodeJpeg(picture), size) << text;
        std::string rest;
        EXPECT_EQ(reader.ReadLine(rest), 0) << text << ": more after the picture: " << rest;
    }
}

TEST(MediaRoutes, AudioSendsThreeLinesThenGsmFramesOfTheTone) {
    MediaCamera camera(SmallFast());
    ASSERT_TRUE(camera.Started());
    // Held by a unique_ptr so that the viewer can be closed mid-test with reset.
    auto viewer = std::make_unique<ViewerReader>(camera.Port(), ViewerRequest(kAudioReceivePath));
    ViewerReader& reader = *viewer;
    // The viewer skips exactly three lines; the frames must start right after.
    std::string lines[3];
    for (std::string& line : lines)
        EXPECT_GT(reader.ReadLine(line), 0);
    EXPECT_EQ(lines[0], "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(lines[1].rfind("Content-Type: audio/", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "\r\n");
    EXPECT_TRUE(camera.WaitForLog("audio: receive 1 open"));

    const std::unique_ptr<gsm_state, void (*)(gsm)> decoder(gsm_create(), gsm_destroy);
    std::vector<int16_t> decoded;
    for (int i = 0; i < 15; ++i) {
        std::string frame;
        ASSERT_EQ(reader.ReadExact(frame, kGsmFrameBytes), static_cast<int>(kGsmFrameBytes));
        // Every frame's first byte must have 0xd in its high four bits.
        EXPECT_EQ(static_cast<uint8_t>(frame[0]) >> 4, 0xd) << "frame " << i;
        gsm_signal samples[160] = {};
        // gsm_decode turns one 33-byte frame into 160 samples, so 15 frames give 2400.
        ASSERT_EQ(gsm_decode(decoder.get(), reinterpret_cast<gsm_byte*>(frame.data()), samples), 0);
        decoded.insert(decoded.end(), std::begin(samples), std::end(samples));
    }
    // The RTSP tone, 440 Hz at 8000, once the codec has settled.
    const std::span<const int16_t> settled(decoded.data() + 640, decoded.size() - 640);
    // The first 640 samples, four frames, are skipped. The rest must be near the tone's amplitude
    // at kToneHz and carry little at 1000 Hz.
    EXPECT_NEAR(tavrel::test::ToneAmplitude(settled, kToneHz), kToneAmplitude, 2000.0);
    EXPECT_LT(tavrel::test::ToneAmplitude(settled, 1000.0), 400.0);

    viewer.reset(); // the camera notices at its next frame
    EXPECT_TRUE(camera.WaitForLog("audio: receive 1 closed after "));
}

// For each case the viewer reads the three head lines and then a number of whole frames. After
// that comes either a read that ends early or, when nothing closes, frames that run on out of
// step; finally the expected log lines are awaited.
TEST(MediaRoutes, AudioFaultsCutAFrameAndCloseTheConnection) {
    const std::string path = kAudioReceivePath;
    const struct {
        std::vector<std::string> args;
        int wholeFrames;  // frames the viewer reads whole before the fault
        int partialBytes; // then a read that ends after this many bytes (-1: no end)
        std::vector<std::string> log;
    } cases[] = {
        {{"--audio-close-after", "2"},
         2,
         0,
         {"fault: audio-close-after 2: closed " + path, "audio: receive 1 closed after 2 frames"}},
        {{"--audio-cut-frame", "3", "--audio-close-after", "3"},
         2,
         16,
         {"fault: audio-cut-frame 3: 16 of 33 bytes on " + path,
          "fault: audio-close-after 3: closed " + path}},
        // Cut without a close: the frames go on, 16 bytes out of step.
        {{"--audio-cut-frame", "2"},
         1,
         -1,
         {"fault: audio-cut-frame 2: 16 of 33 bytes on " + path}},
        {{"--audio-close-after", "0"}, 0, 0, {"audio: receive 1 closed after 0 frames"}},
    };
    for (const auto& c : cases) {
        const std::string name = c.args[0] + " " + c.args[1];
        MediaCamera camera(SmallFast(c.args));
        ASSERT_TRUE(camera.Started());
        ViewerReader reader(camera.Port(), ViewerRequest(kAudioReceivePath));
        std::string line;
        for (int i = 0; i < 3; ++i)
            ASSERT_GT(reader.ReadLine(line), 0) << name;
        std::string frame;
        for (int i = 0; i < c.wholeFrames; ++i)
            ASSERT_EQ(reader.ReadExact(frame, kGsmFrameBytes), 33) << name << " frame " << i;
        if (c.partialBytes >= 0) {
            // ReadExact returns 0 when the connection ends before 33 bytes. PartialBytes tells how
            // many bytes came: 16 for a cut frame and 0 for a close between frames.
            EXPECT_EQ(reader.ReadExact(frame, kGsmFrameBytes), 0) << name;
            EXPECT_EQ(reader.PartialBytes(), static_cast<std::size_t>(c.partialBytes)) << name;
        } else {
            // The viewer's next "frame" is the cut one's half and the next one's start.
            ASSERT_EQ(reader.ReadExact(frame, kGsmFrameBytes), 33) << name;
            EXPECT_EQ(static_cast<uint8_t>(frame[0]) >> 4, 0xd) << name;
            // Byte 16 is where the next frame begins after the cut one's 16 bytes, so it must have
            // the same high nibble as a frame's first byte.
            EXPECT_EQ(static_cast<uint8_t>(frame[16]) >> 4, 0xd) << name;
            ASSERT_EQ(reader.ReadExact(frame, kGsmFrameBytes), 33) << name;
        }
        for (const std::string& expected : c.log)
            EXPECT_TRUE(camera.WaitForLog(expected)) << name << ": " << expected;
    }
}

// The camera logs each picture it sends, numbered from 1 with its path. FrameLogLine builds the
// same text from the bytes that arrived, so the logged length and CRC must match them.
TEST(MediaRoutes, LogNamesEachPictureSentWithItsLengthAndCrc) {
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u); // the CRC-32 check value
    MediaCamera camera(SmallFast());
    ASSERT_TRUE(camera.Started());
    ViewerReader reader(camera.Port(), ViewerRequest(kVideoPath));
    std::string line;
    // Skips the stream's head up to its empty line, so the next read is the first part.
    while (reader.ReadLine(line) > 0 && line != "\r\n") {
    }
    for (int number = 1; number <= 3; ++number) {
        std::string picture;
        ASSERT_GT(reader.ReadImagePart(picture), 0);
        const std::string expected = FrameLogLine(number, kVideoPath, picture);
        EXPECT_TRUE(camera.WaitForLog(expected)) << expected;
    }
}

TEST(MediaRoutes, NoAudioAnswers404) {
    // With --no-audio the audio route is not served at all.
    MediaCamera camera(SmallFast({"--no-audio"}));
    ASSERT_TRUE(camera.Started());
    ViewerReader reader(camera.Port(), ViewerRequest(kAudioReceivePath));
    std::string line;
    reader.ReadLine(line);
    EXPECT_EQ(line, "HTTP/1.1 404 Not Found\r\n");
}

// For both schemes and every media path, an empty login and a wrong one each get 401, and a second
// connection with the same login makes the part reader return -2. The right login sent as Basic
// then gets 200, even from a Digest camera.
TEST(MediaRoutes, MediaNeedTheCameraCredentials) {
    for (const char* scheme : {"basic", "digest"}) {
        MediaCamera camera(SmallFast({"--user", "root", "--password", "pass", "--auth", scheme}));
        ASSERT_TRUE(camera.Started());
        for (const std::string& path :
             {std::string(kVideoPath), kStill, std::string(kAudioReceivePath)}) {
            const std::string where = std::string(scheme) + " " + path;
            for (const auto& [user, password] : {std::pair{"", ""}, std::pair{"root", "pas"}}) {
                ViewerReader reader(camera.Port(), ViewerRequest(path, user, password));
                std::string line;
                reader.ReadLine(line);
                EXPECT_EQ(line, "HTTP/1.1 401 Unauthorized\r\n") << where;
                ViewerReader again(camera.Port(), ViewerRequest(path, user, password));
                std::string picture;
                EXPECT_EQ(again.ReadImagePart(picture), -2) << where;
            }
            // The viewer always answers with Basic, whatever the camera asks for.
            ViewerReader reader(camera.Port(), ViewerRequest(path, "root", "pass"));
            std::string line;
            reader.ReadLine(line);
            EXPECT_EQ(line, "HTTP/1.1 200 OK\r\n") << where;
        }
    }
}

// What the viewer's reads give, one letter each:
//   J  a picture that decodes at the camera's size
//   X  a picture shifted by an extra header: it starts with the empty line's CR LF
//   H  a 500000-byte picture that starts with a JPEG of the camera's size
//   0  a part of length 0
//   4  the 401 answer
//   C  the camera closed between pictures
//   M  the camera closed in the middle of a picture's bytes
//   S  nothing within 300 ms, and the connection is still open
struct Connect {
    // The path that this one connection requests.
    std::string path;
    // One letter per read, checked in order on the same connection.
    std::string reads;
};

// Opens one viewer connection with good credentials and checks each read against its letter from
// the table above. The case name decides whether cut lines are expected.
void ExpectReads(MediaCamera& camera, const Connect& connect, const std::string& name) {
    // Good credentials where the camera asks for them; an open camera ignores them.
    ViewerReader reader(camera.Port(), ViewerRequest(connect.path, "root", "pass"));
    ASSERT_TRUE(reader.Connected()) << name;
    for (std::size_t i = 0; i < connect.reads.size(); ++i) {
        const char expected = connect.reads[i];
        const std::string where =
            name + ", " + connect.path + ", read " + std::to_string(i) + " ('" + expected + "')";
        // Only an S read shortens the timeout to 300 ms, and the shorter timeout stays for any
        // later read on this connection.
        if (expected == 'S')
            reader.SetTimeout(300);
        std::string picture;
        const int n = reader.ReadImagePart(picture);
        switch (expected) {
        case 'J':
            ASSERT_GT(n, 0) << where;
            EXPECT_EQ(DecodeJpeg(picture), (PictureSize{kWidth, kHeight})) << where;
            break;
        case 'X':
            // The two shifted-in bytes are part of what was read, so once they are stripped the
            // picture is out of step and must not decode.
            ASSERT_GT(n, 2) << where;
            EXPECT_EQ(picture.substr(0, 2), "\r\n") << where;
            EXPECT_EQ(DecodeJpeg(picture.substr(2)), std::nullopt) << where;
            break;
        case 'H':
            // The announced length is the forced 500000 bytes, while the JPEG at their start still
            // decodes at the camera's size.
            ASSERT_EQ(n, 500000) << where;
            EXPECT_EQ(DecodeJpeg(picture), (PictureSize{kWidth, kHeight})) << where;
            break;
        case '0':
            EXPECT_EQ(n, 0) << where;
            break;
        case '4':
            EXPECT_EQ(n, -2) << where;
            break;
        case 'C':
        case 'M':
            EXPECT_EQ(n, -1) << where;
            // Both C and M end with a close. M differs in that some bytes of the picture had
            // already arrived.
            EXPECT_EQ(reader.LastEnd(), ViewerReader::End::Closed) << where;
            if (expected == 'M')
                EXPECT_GT(reader.PartialBytes(), 0u) << where;
            else
                EXPECT_EQ(reader.PartialBytes(), 0u) << where;
            break;
        case 'S':
            EXPECT_EQ(n, -1) << where;
            // The read times out instead of ending, and the socket must still be open with nothing
            // waiting on it.
            EXPECT_EQ(reader.LastEnd(), ViewerReader::End::TimedOut) << where;
            EXPECT_TRUE(reader.IsOpenAndQuiet()) << where;
            break;
        default:
            FAIL() << "unknown read '" << expected << "'";
        }
    }
    // Garbage has lines over the viewer's limit; nothing else has.
    if (name.find("garbage") == std::string::npos)
        EXPECT_EQ(reader.CutLines(), 0) << name;
    else
        EXPECT_GT(reader.CutLines(), 0) << name;
}

// Each case starts a fresh camera, runs its connections one after another and then waits for its
// log line. --faulty-requests n limits a fault to n requests, and --clean-requests n lets that
// many pass first, so with one of each only the second still is refused. close-after counts
// pictures on each connection; a still sends one, so it closes as usual.
TEST(MediaRoutes, FaultSwitchesDoWhatTheySayOnTheWire) {
    const std::string video = kVideoPath;
    const std::string audio = kAudioReceivePath;
    const struct {
        std::string name;
        std::vector<std::string> args;
        std::vector<Connect> connects; // one after the other
        std::string logged;
    } cases[] = {
        {"refuse-login",
         {"--refuse-login", "--user", "root", "--password", "pass"},
         {{video, "4"}, {kStill, "4"}, {audio, "4"}},
         "fault: refuse-login: 401 for /camera-cgi/audio/receive.cgi"},
        {"refuse-login, first request only",
         {"--refuse-login", "--faulty-requests", "1"},
         {{video, "4"}, {video, "JJ"}, {kStill, "4"}, {kStill, "JC"}},
         "fault: refuse-login: 401 for /jpg/image.jpg"},
        {"refuse-login, second request only",
         {"--refuse-login", "--clean-requests", "1", "--faulty-requests", "1"},
         {{kStill, "JC"}, {kStill, "4"}, {kStill, "JC"}},
         "fault: refuse-login: 401 for /jpg/image.jpg"},
        {"close-after",
         {"--close-after", "3"},
         {{video, "JJJC"}, {video, "JJJC"}, {kStill, "JC"}},
         "fault: close-after 3: closed /mjpg/video.mjpg"},
        {"close-after 0",
         {"--close-after", "0"},
         {{video, "C"}, {kStill, "C"}},
         "fault: close-after 0"},
        {"close-after, first request only",
         {"--close-after", "1", "--faulty-requests", "1"},
         {{video, "JC"}, {video, "JJJ"}},
         "fault: close-after 1"},
        {"close-mid-picture",
         {"--close-mid-picture"},
         {{video, "M"}, {kStill, "M"}},
         "fault: close-mid-picture: closed picture 1 of /mjpg/video.mjpg after "},
        {"close-mid-picture, third picture",
         {"--close-mid-picture", "--fault-picture", "3"},
         {{video, "JJM"}},
         "fault: close-mid-picture: closed picture 3"},
        {"silent-after",
         {"--silent-after", "2"},
         {{video, "JJS"}, {kStill, "JC"}},
         "fault: silent-after 2: silent on /mjpg/video.mjpg"},
        {"silent-after 0", {"--silent-after", "0"}, {{kStill, "S"}}, "fault: silent-after 0"},
        {"zero-length",
         {"--zero-length"},
         {{video, "0JJ"}, {kStill, "0C"}},
         "fault: zero-length: picture 1 of /mjpg/video.mjpg announced with length 0"},
        {"zero-length, second picture",
         {"--zero-length", "--fault-picture", "2"},
         {{video, "J0J"}, {kStill, "JC"}},
         "fault: zero-length: picture 2"},
        {"huge-length",
         {"--huge-length", "500000"},
         {{video, "HJJ"}, {kStill, "HC"}},
         "fault: huge-length: picture 1 of /mjpg/video.mjpg sent with 500000 bytes"},
        {"extra-header",
         {"--extra-header"},
         {{video, "XXX"}, {kStill, "XC"}},
         "fault: extra-header: on every part of /mjpg/video.mjpg"},
        {"garbage-lines",
         {"--garbage-lines"},
         {{video, "JJJ"}, {kStill, "JC"}},
         "fault: garbage-lines: before every part of /mjpg/video.mjpg"},
    };
    for (const auto& c : cases) {
        MediaCamera camera(SmallFast(c.args));
        ASSERT_TRUE(camera.Started()) << c.name;
        for (const Connect& connect : c.connects)
            ExpectReads(camera, connect, c.name);
        EXPECT_TRUE(camera.WaitForLog(c.logged)) << c.name << ": no log line '" << c.logged << "'";
    }
}

TEST(MediaRoutes, RefuseConnectionsResetsEveryConnectionUntilTheTimeIsUp) {
    const auto start = Clock::now();
    // The clock is read before the camera starts. A viewer straight after start is reset before it
    // gets any line, and the second viewer waits until 450 ms past that reading, beyond the 0.4 s
    // of refusal.
    MediaCamera camera(SmallFast({"--refuse-connections", "0.4"}));
    ASSERT_TRUE(camera.Started());
    {
        ViewerReader reader(camera.Port(), ViewerRequest(kVideoPath));
        std::string line;
        EXPECT_LE(reader.ReadLine(line), 0);
        EXPECT_EQ(line, "");
    }
    EXPECT_TRUE(camera.WaitForLog("fault: refuse-connections: reset a new connection"));
    std::this_thread::sleep_until(start + 450ms);
    ViewerReader reader(camera.Port(), ViewerRequest(kVideoPath));
    std::string picture;
    EXPECT_GT(reader.ReadImagePart(picture), 0);
}

TEST(MediaRoutes, MaxConnectionsClosesTheConnectionsOverTheLimit) {
    // With one connection allowed, a second viewer is closed before it reads any line. Once the
    // first viewer is gone, a new one is tried every 20 ms for up to 3 s until a picture arrives.
    MediaCamera camera(SmallFast({"--max-connections", "1"}));
    ASSERT_TRUE(camera.Started());
    auto first = std::make_unique<ViewerReader>(camera.Port(), ViewerRequest(kVideoPath));
    std::string picture;
    ASSERT_GT(first->ReadImagePart(picture), 0);
    {
        ViewerReader second(camera.Port(), ViewerRequest(kAudioReceivePath));
        std::string line;
        EXPECT_LE(second.ReadLine(line), 0);
        EXPECT_EQ(line, "");
    }
    EXPECT_TRUE(camera.WaitForLog("fault: max-connections 1: closed a new connection"));

    // Once the first viewer has gone, its place is free again.
    first.reset();
    bool served = false;
    for (const auto deadline = Clock::now() + 3s; !served && Clock::now() < deadline;) {
        ViewerReader next(camera.Port(), ViewerRequest(kVideoPath));
        served = next.ReadImagePart(picture) > 0;
        if (!served)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served);
}

TEST(MediaRoutes, StopEndsEveryStreamAtOnceWhereverItWaits) {
    // A first picture far larger than the socket buffers, to viewers that do not
    // read, blocks the camera's writes; a silent stream waits with no end; the
    // audio waits between frames.
    for (const char* fault : {"huge", "silent"}) {
        MediaCamera camera(SmallFast(fault == std::string("huge")
                                         ? std::vector<std::string>{"--huge-length", "16000000"}
                                         : std::vector<std::string>{"--silent-after", "0"}));
        ASSERT_TRUE(camera.Started());
        ViewerReader video(camera.Port(), ViewerRequest(kVideoPath));
        ViewerReader still(camera.Port(), ViewerRequest(kStill));
        ViewerReader audio(camera.Port(), ViewerRequest(kAudioReceivePath));
        ASSERT_TRUE(camera.WaitForLog("fault: " + std::string(fault))) << fault;
        if (fault == std::string("huge")) {
            // The write is blocked once the picture's bytes have begun to arrive and
            // have stopped growing: the buffers hold far less than the picture.
            int waiting = -1;
            bool full = false;
            for (const auto deadline = Clock::now() + 10s; !full && Clock::now() < deadline;) {
                std::this_thread::sleep_for(50ms);
                int now = 0;
                ioctl(video.Fd(), FIONREAD, &now);
                // The buffers count as full once at least 64 KiB are queued and the amount has not
                // grown since the look 50 ms earlier.
                full = now >= 64 * 1024 && now == waiting;
                waiting = now;
            }
            ASSERT_TRUE(full) << waiting << " bytes waiting";
        }
        std::string line;
        // Reading the audio head shows that the audio connection is up and waiting between frames
        // before Stop is called.
        ASSERT_GT(audio.ReadLine(line), 0) << fault;

        const auto before = Clock::now();
        camera.Stop();
        // A single two-second bound covers every kind of wait: a blocked write, a silent stream
        // and the audio pause.
        EXPECT_LT(Clock::now() - before, 2s) << fault;
    }
}

// --replay 1 encodes one second of pictures at start and loops them. At 20 a second, picture 20
// repeats picture 0 and picture 21 repeats picture 1, and every new stream starts from picture 0.
// The same loop without --noise must give a different and smaller first picture.
TEST(MediaRoutes, ReplayLoopsThePicturesEncodedAtStartInEveryStream) {
    // One second at 20 pictures a second: a loop of 20.
    const std::vector<std::string> replay = {"--fps", "20", "--replay", "1"};
    std::vector<std::string> noisy = replay;
    noisy.push_back("--noise");
    MediaCamera camera(SmallFast(noisy));
    ASSERT_TRUE(camera.Started());
    ViewerReader first(camera.Port(), ViewerRequest(kVideoPath));
    std::vector<std::string> pictures(22);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        ASSERT_GT(first.ReadImagePart(pictures[i]), 0) << "picture " << i;
        EXPECT_EQ(DecodeJpeg(pictures[i]), (PictureSize{kWidth, kHeight})) << "picture " << i;
    }
    EXPECT_NE(pictures[0], pictures[1]) << "the picture does not move";
    EXPECT_EQ(pictures[20], pictures[0]);
    EXPECT_EQ(pictures[21], pictures[1]);
    // A later stream starts the loop from its beginning.
    ViewerReader second(camera.Port(), ViewerRequest(kVideoPath));
    for (std::size_t i = 0; i < 2; ++i) {
        std::string picture;
        ASSERT_GT(second.ReadImagePart(picture), 0);
        EXPECT_EQ(picture, pictures[i]) << "second stream, picture " << i;
    }
    // The noise reaches the Motion JPEG pictures: the same first picture
    // without it is another, smaller one.
    MediaCamera plain(SmallFast(replay));
    ASSERT_TRUE(plain.Started());
    ViewerReader reader(plain.Port(), ViewerRequest(kVideoPath));
    std::string picture;
    ASSERT_GT(reader.ReadImagePart(picture), 0);
    EXPECT_NE(picture, pictures[0]);
    EXPECT_LT(picture.size(), pictures[0].size());
}

// Each fault runs on a replayed loop and must give the same read letters it gives on live
// pictures.
TEST(MediaRoutes, FaultSwitchesActOnReplayedPictures) {
    const struct {
        std::vector<std::string> args;
        Connect connect;
    } cases[] = {
        {{"--zero-length", "--fault-picture", "2"}, {kVideoPath, "J0J"}},
        {{"--huge-length", "500000"}, {kVideoPath, "HJJ"}},
        {{"--close-after", "2"}, {kVideoPath, "JJC"}},
        {{"--close-mid-picture", "--fault-picture", "3"}, {kVideoPath, "JJM"}},
        {{"--extra-header"}, {kVideoPath, "XX"}},
        {{"--silent-after", "1"}, {kVideoPath, "JS"}},
        {{"--refuse-login"}, {kVideoPath, "4"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--replay", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        MediaCamera camera(SmallFast(args));
        ASSERT_TRUE(camera.Started()) << c.args[0];
        ExpectReads(camera, c.connect, "replay " + c.args[0]);
    }
}

} // namespace
} // namespace tavrel::camera
