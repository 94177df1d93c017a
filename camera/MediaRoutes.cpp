/*
 * Serves the four media routes on connection threads. Each handler first takes its request's
 * number and fault switches from a per-route atomic counter, and may answer with the 401
 * challenge. It then streams or writes pictures or GSM frames, or reads uploaded ones. Pictures
 * come from a PictureMaker per stream or from the replay pictures that Open encodes before the
 * server starts, and each goes out through WritePicture with the step that PlanPicture chose.
 * Streams pace themselves on the steady clock and stop as soon as a write or a wait fails.
 */
#include "camera/MediaRoutes.h"

#include "camera/FrameLog.h"

#include "camera/JpegEncoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include <gsm.h>

namespace tavrel::camera {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One GSM frame is sent every 20 ms, which is 50 frames a second.
constexpr auto kGsmFramePeriod = 20ms;

// One stream's pictures: its own picture buffer and encoder over the shared pattern.
class PictureMaker {
  public:
    // Only the pattern is shared, by reference. The picture buffer and the encoder belong to this
    // maker, so streams on different threads never encode into the same buffer.
    PictureMaker(const TestPattern& pattern, int quality, bool noise)
        : m_pattern(pattern), m_quality(quality), m_noise(noise) {}

    // Picture `number` with `text` drawn in; empty on failure.
    std::string_view Make(int number, const std::string& text, std::string& error) {
        // With noise on, the picture is roughened with its number as the argument before encoding.
        // The returned view is overwritten by this maker's next Make.
        m_pattern.Render(number, text, m_picture);
        if (m_noise)
            Roughen(m_picture, static_cast<uint32_t>(number));
        return m_encoder.Encode(m_picture, m_quality, error);
    }
    // Picture `number` with the clock and the number drawn in.
    std::string_view Make(int number, std::string& error) {
        // Picture 7 reads like "13:05:09.042 #7".
        return Make(number, ClockText() + " #" + std::to_string(number), error);
    }

  private:
    const TestPattern& m_pattern;
    const int m_quality;
    const bool m_noise;
    YuvPicture m_picture;
    JpegEncoder m_encoder;
};

} // namespace

std::string ClockText() {
    // localtime_r fills `local` rather than shared static storage, since streams on several
    // threads call this. The milliseconds are the epoch time modulo one second, and the 16-byte
    // buffer holds the 12 characters plus the terminator.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch() %
                                                                          std::chrono::seconds(1))
                        .count();
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16] = {};
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms));
    return text;
}

std::string GarbageLines() {
    // The leading CRLF is the empty line.
    std::string lines = "\r\n";
    // The 11-byte name plus 200 'g' make a 211-byte line; the dash line below is exactly 126 bytes
    // before its CRLF.
    lines += "X-Garbage: " + std::string(200, 'g') + "\r\n";
    lines += std::string(126, '-') + "\r\n";
    static constexpr char kBinary[] = "\x01\x02\xff\xd8\xff\xe0\x00\x10JFIF\x00\x7f\x80\x0d";
    // Append with a length keeps embedded zero bytes that a C-string append would stop at; the
    // minus one drops the terminator.
    lines.append(kBinary, sizeof kBinary - 1);
    lines += "\r\n";
    lines += "Content-Length:17\r\n";
    lines += "content-length: 42\r\n";
    lines += "CONTENT-LENGTH: 42\r\n";
    lines += "a line ended by a bare line feed\n";
    return lines;
}

MediaRoutes::MediaRoutes(const CameraOptions& options, const Authenticator& authenticator,
                         LogSink log)
    : m_fps(options.fps), m_quality(options.jpegQuality), m_noAudio(options.noAudio),
      m_noise(options.noise), m_replaySeconds(options.replaySeconds), m_faults(options.faults),
      m_authenticator(authenticator), m_log(std::move(log)),
      m_pattern(options.pictureWidth, options.pictureHeight), m_talkWavPath(options.talkWav) {}

// Replay pictures are prepared first. With no talk path, Open succeeds without touching the WAV
// file.
bool MediaRoutes::Open(std::string& error) {
    if (!PrepareReplay(error))
        return false;
    if (m_talkWavPath.empty())
        return true;
    if (!m_talkWav.Open(m_talkWavPath, error)) {
        error = "--talk-wav: " + error;
        return false;
    }
    return true;
}

bool MediaRoutes::PrepareReplay(std::string& error) {
    if (m_replaySeconds <= 0)
        return true;
    // For example, 10 seconds at 25 fps encodes pictures 1 to 250, each drawn with its own "replay
    // #n" text.
    const int frames = m_replaySeconds * m_fps;
    m_replay.reserve(static_cast<std::size_t>(frames));
    PictureMaker maker(m_pattern, m_quality, m_noise);
    std::size_t bytes = 0;
    for (int number = 1; number <= frames; ++number) {
        const std::string_view jpeg =
            maker.Make(number, "replay #" + std::to_string(number), error);
        if (jpeg.empty()) {
            error = "--replay: cannot encode Motion JPEG: " + error;
            return false;
        }
        bytes += jpeg.size();
        // The total is checked after each picture, so the first picture that crosses the limit
        // fails Open and the pictures kept so far are dropped.
        if (bytes > kMaxReplayBytes) {
            error = "--replay: " + std::to_string(m_replaySeconds) +
                    " seconds of Motion JPEG take more than " +
                    std::to_string(kMaxReplayBytes >> 20) + " MiB; give fewer seconds";
            m_replay.clear();
            return false;
        }
        // The string copies the bytes out of the encoder's buffer, which the next Make reuses.
        m_replay.emplace_back(jpeg);
    }
    return true;
}

void MediaRoutes::AddTo(Router& router) {
    router.Add("GET", kVideoPath, [this](const Request& request, Connection& connection) {
        ServeVideo(request, connection);
    });
    router.Add("GET", kStillPath, [this](const Request& request, Connection& connection) {
        ServeStill(request, connection);
    });
    router.Add("GET", kAudioReceivePath, [this](const Request& request, Connection& connection) {
        ServeAudio(request, connection);
    });
    router.Add("GET", kAudioTransmitPath, [this](const Request& request, Connection& connection) {
        ServeTalk(request, connection);
    });
}

void MediaRoutes::Log(const std::string& line) const {
    if (m_log)
        m_log(line);
}

const FaultSwitches& MediaRoutes::FaultsFor(std::atomic<int>& requests, int& number) const {
    static const FaultSwitches kClean;
    // fetch_add gives each concurrent request of a route a distinct number. With cleanRequests 2
    // and faultyRequests 3, requests 1 and 2 are clean, 3 to 5 get m_faults, and 6 onward are
    // clean again. With faultyRequests unset, every request after the clean ones is faulty.
    number = requests.fetch_add(1) + 1;
    if (number <= m_faults.cleanRequests)
        return kClean;
    const std::optional<int>& limit = m_faults.faultyRequests;
    return !limit || number - m_faults.cleanRequests <= *limit ? m_faults : kClean;
}

bool MediaRoutes::RefuseLogin(const FaultSwitches& faults, const Request& request,
                              Connection& connection) const {
    if (!faults.refuseLogin)
        return false;
    Log("fault: refuse-login: 401 for " + request.path);
    // The handler returns right after this, so no media follow the challenge.
    connection.Send(m_authenticator.Challenge());
    return true;
}

bool MediaRoutes::WritePicture(Connection& connection, const FaultSwitches& faults,
                               PictureStep step, int number, std::string_view path,
                               std::string head, std::string_view jpeg,
                               std::string_view tail) const {
    const std::string which = "picture " + std::to_string(number) + " of " + std::string(path);
    std::string_view body = jpeg;
    std::string resized;
    // SendEmpty announces length 0 and sends no picture bytes.
    if (step == PictureStep::SendEmpty) {
        Log("fault: zero-length: " + which + " announced with length 0");
        body = {};
    } else if (step == PictureStep::SendHuge) {
        // The picture stays a valid JPEG when padded: decoders stop at its end marker.
        resized.assign(jpeg.substr(0, *faults.hugeLength));
        // Exactly hugeLength bytes go out. A 30000-byte picture with hugeLength 100000 is followed
        // by 70000 zero bytes, and a smaller hugeLength cuts the picture.
        resized.resize(*faults.hugeLength, '\0');
        body = resized;
        Log("fault: huge-length: " + which + " sent with " + std::to_string(body.size()) +
            " bytes");
    }

    std::string out = std::move(head);
    // The length counts the body after the step has changed it.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (faults.extraHeader)
        out += "X-Picture-Number: " + std::to_string(number) + "\r\n";
    out += "\r\n";
    if (step == PictureStep::CutAndClose) {
        // A 30001-byte body is cut after 15000 bytes. The write's result is ignored and false is
        // returned either way, so the caller stops.
        const std::size_t cut = std::max<std::size_t>(1, body.size() / 2);
        Log("fault: close-mid-picture: closed " + which + " after " + std::to_string(cut) + " of " +
            std::to_string(body.size()) + " bytes");
        out.append(body.substr(0, cut));
        connection.WriteAll(out);
        return false;
    }
    // One write per picture: the head, the bytes and the tail leave together.
    out.append(body);
    out.append(tail);
    if (!connection.WriteAll(out))
        return false;
    // Testing m_log first avoids building a frame line that nobody takes.
    if (m_log)
        Log(FrameLogLine(number, path, body));
    return true;
}

void MediaRoutes::EndStream(Connection& connection, const FaultSwitches& faults, PictureStep step,
                            std::string_view path) const {
    // The handler then returns and gives the connection up.
    if (step == PictureStep::Close) {
        Log("fault: close-after " + std::to_string(*faults.closeAfter) + ": closed " +
            std::string(path));
        return;
    }
    Log("fault: silent-after " + std::to_string(*faults.silentAfter) + ": silent on " +
        std::string(path));
    // With no deadline, the stream stays open and silent until the wait ends, as when Stop shuts
    // the connection down.
    connection.WaitUntil(Clock::time_point::max());
}

void MediaRoutes::ServeVideo(const Request& request, Connection& connection) {
    int requestNumber = 0;
    const FaultSwitches& faults = FaultsFor(m_videoRequests, requestNumber);
    if (RefuseLogin(faults, request, connection))
        return;
    // No length in this head: the viewer would take it for a picture's.
    if (!connection.WriteAll("HTTP/1.1 200 OK\r\n"
                             "Content-Type: multipart/x-mixed-replace; boundary=" +
                             std::string(kBoundary) +
                             "\r\n"
                             "Cache-Control: no-cache\r\n"
                             "Connection: close\r\n"
                             "\r\n"))
        return;
    // These two faults are logged once per stream, not once per picture.
    if (faults.extraHeader)
        Log("fault: extra-header: on every part of " + request.path);
    if (faults.garbageLines)
        Log("fault: garbage-lines: before every part of " + request.path);

    PictureMaker maker(m_pattern, m_quality, m_noise);
    const std::string partHead = "--" + std::string(kBoundary) + "\r\nContent-Type: image/jpeg\r\n";
    // Built once and prepended to every part head.
    const std::string garbage = faults.garbageLines ? GarbageLines() : std::string();
    // For example, 25 fps gives a 40 ms period.
    const auto period = std::chrono::duration_cast<Clock::duration>(1s) / m_fps;
    auto due = Clock::now();
    for (int number = 1;; ++number) {
        // Close and GoSilent end the stream before this picture is made.
        const PictureStep step = PlanPicture(faults, number);
        if (step == PictureStep::Close || step == PictureStep::GoSilent) {
            EndStream(connection, faults, step, request.path);
            return;
        }
        // A replayed stream loops the pictures encoded at start; the fault
        // switches act on their bytes as on live ones.
        std::string error;
        // Picture 251 of a 250-picture replay reuses the first one.
        const std::string_view jpeg =
            m_replay.empty()
                ? maker.Make(number, error)
                : std::string_view(
                      m_replay[static_cast<std::size_t>(number - 1) % m_replay.size()]);
        if (jpeg.empty()) {
            Log("mjpeg: cannot encode: " + error);
            return;
        }
        // A part is the garbage lines, the boundary line and its Content-Type, then the length
        // line, the empty line, the bytes, and a CRLF before the next boundary.
        if (!WritePicture(connection, faults, step, number, request.path, garbage + partHead, jpeg,
                          "\r\n"))
            return;
        // Paced from the stream's start; after a stall (a slow peer or encoder) the
        // stream goes on from now rather than sending the missed pictures in a burst.
        due += period;
        const auto now = Clock::now();
        // A lag of up to one period keeps `due`, so the next wait returns at once and the stream
        // catches up. After a 150 ms stall at 40 ms, `now` is 110 ms past due, so `due` is reset
        // and the skipped pictures are never sent.
        if (now - due > period)
            due = now;
        if (!connection.WaitUntil(due))
            return;
    }
}

void MediaRoutes::ServeStill(const Request& request, Connection& connection) {
    int requestNumber = 0;
    const FaultSwitches& faults = FaultsFor(m_stillRequests, requestNumber);
    if (RefuseLogin(faults, request, connection))
        return;
    // A still is a stream of one picture for the switches.
    const PictureStep step = PlanPicture(faults, 1);
    if (step == PictureStep::Close || step == PictureStep::GoSilent) {
        EndStream(connection, faults, step, request.path);
        return;
    }
    // Each still is drawn with the request's number, so successive ones differ
    // (also with --replay: one picture per request costs little).
    PictureMaker maker(m_pattern, m_quality, m_noise);
    std::string error;
    // requestNumber is the route's count, so the third still request shows #3.
    const std::string_view jpeg = maker.Make(requestNumber, error);
    if (jpeg.empty()) {
        Log("mjpeg: cannot encode: " + error);
        // A 500 is possible only here, since no byte of the answer has gone out yet.
        connection.Send(Response::Error(500, "Internal Server Error"));
        return;
    }
    if (faults.extraHeader)
        Log("fault: extra-header: on " + request.path);
    if (faults.garbageLines)
        Log("fault: garbage-lines: in the head of " + request.path);
    // The length line comes last: the viewer skips exactly one line after it and
    // then takes the bytes.
    std::string head = "HTTP/1.1 200 OK\r\n";
    if (faults.garbageLines)
        head += GarbageLines();
    head += "Content-Type: image/jpeg\r\nCache-Control: no-cache\r\nConnection: close\r\n";
    // The announced size and the sent size differ. Returning right after the write ends the answer
    // without the bytes the peer waits for; the write's result is ignored.
    if (faults.lyingLength) {
        Log("fault: lying-length: " + std::string(request.path) + " announced with " +
            std::to_string(*faults.lyingLength) + " bytes, sent with " +
            std::to_string(jpeg.size()) + ", then closed");
        head += "Content-Length: " + std::to_string(*faults.lyingLength) + "\r\n\r\n";
        head.append(jpeg);
        connection.WriteAll(head);
        return;
    }
    // The whole answer, head included, goes out one byte per write with the pause after each byte.
    // A 20000-byte answer at 10 ms takes over 200 seconds, and a failed write or wait stops it.
    if (faults.trickleMs) {
        head += "Content-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n";
        head.append(jpeg);
        Log("fault: trickle-ms " + std::to_string(*faults.trickleMs) + ": " +
            std::string(request.path) + " one byte at a time");
        const auto pause = std::chrono::milliseconds(*faults.trickleMs);
        for (char byte : head) {
            if (!connection.WriteAll(std::string_view(&byte, 1)) ||
                !connection.WaitUntil(Clock::now() + pause))
                return;
        }
        return;
    }
    // The remaining steps go through WritePicture as picture 1, with no tail because the answer
    // ends with the bytes.
    WritePicture(connection, faults, step, 1, request.path, std::move(head), jpeg, {});
}

void MediaRoutes::ServeAudio(const Request& request, Connection& connection) {
    int requestNumber = 0;
    const FaultSwitches& faults = FaultsFor(m_audioRequests, requestNumber);
    if (RefuseLogin(faults, request, connection))
        return;
    // No-audio is tested after refuse-login, so a refused request gets 401 rather than 404.
    if (m_noAudio) {
        Log("audio: no-audio: 404 for " + request.path);
        connection.Send(Response::Error(404, "Not Found"));
        return;
    }
    // Exactly the three lines the viewer skips; the frames follow at once.
    if (!connection.WriteAll("HTTP/1.1 200 OK\r\nContent-Type: audio/gsm\r\n\r\n"))
        return;
    const std::string number = std::to_string(requestNumber);
    Log("audio: receive " + number + " open");
    GsmTone tone;
    int sent = 0;
    auto due = Clock::now();
    for (;;) {
        // Checked before each frame, so audioCloseAfter 0 closes before any frame and 3 closes
        // after three.
        if (faults.audioCloseAfter && sent == *faults.audioCloseAfter) {
            Log("fault: audio-close-after " + std::to_string(sent) + ": closed " + request.path);
            break;
        }
        const auto frame = tone.NextFrame();
        std::string_view bytes(reinterpret_cast<const char*>(frame.data()), frame.size());
        // audioCutFrame is 1-based. With 5, the fifth frame goes out as its first kGsmFrameBytes /
        // 2 bytes, and it still counts as sent.
        if (faults.audioCutFrame && sent + 1 == *faults.audioCutFrame) {
            bytes = bytes.substr(0, kGsmFrameBytes / 2);
            Log("fault: audio-cut-frame " + std::to_string(sent + 1) + ": " +
                std::to_string(bytes.size()) + " of " + std::to_string(kGsmFrameBytes) +
                " bytes on " + request.path);
        }
        if (!connection.WriteAll(bytes))
            break;
        ++sent;
        // Same catch-up rule as the video stream, at 20 ms per frame.
        due += kGsmFramePeriod;
        const auto now = Clock::now();
        if (now - due > kGsmFramePeriod)
            due = now;
        if (!connection.WaitUntil(due))
            break;
    }
    // Logged however the loop ended: by the close fault, a failed write or a failed wait.
    Log("audio: receive " + number + " closed after " + std::to_string(sent) + " frames");
}

void MediaRoutes::ServeTalk(const Request& request, Connection& connection) {
    int requestNumber = 0;
    const FaultSwitches& faults = FaultsFor(m_talkRequests, requestNumber);
    if (RefuseLogin(faults, request, connection))
        return;
    const std::string number = std::to_string(requestNumber);
    Log("talk: " + number + " open");
    // A null decoder does not end the upload; every complete frame is then counted as unsigned and
    // nothing is appended.
    const GsmHandle decoder = MakeGsm();
    uint8_t frame[kGsmFrameBytes] = {};
    std::size_t filled = 0;
    int frames = 0;
    int unsignedFrames = 0; // frames without the GSM signature, not written
    for (;;) {
        // Waiting first, rather than reading with the receive time-out, lets a
        // viewer pause between frames for as long as it likes.
        const Connection::Wait wait = connection.WaitReadable(Clock::now() + 1s);
        // Ended stops reading. Due, after a second with no bytes, only starts another wait.
        if (wait == Connection::Wait::Ended)
            break;
        if (wait == Connection::Wait::Due)
            continue;
        // Each read asks only for what the current frame still lacks, so reads of 20 and then 13
        // bytes make one frame and no read spills into the next frame.
        const ssize_t n =
            connection.Read(reinterpret_cast<char*>(frame) + filled, kGsmFrameBytes - filled);
        // Zero means the peer closed and a negative value a failed read; both end the upload.
        if (n <= 0)
            break;
        filled += static_cast<std::size_t>(n);
        if (filled < kGsmFrameBytes)
            continue;
        filled = 0;
        ++frames;
        gsm_signal samples[kGsmFrameSamples];
        // A frame that gsm_decode rejects is counted and dropped, and reading goes on.
        if (!decoder || gsm_decode(decoder.get(), frame, samples) != 0) {
            ++unsignedFrames;
            continue;
        }
        m_talkWav.Append(samples, kGsmFrameSamples);
    }
    std::string line = "talk: " + number + " closed after " + std::to_string(frames) + " frames";
    if (unsignedFrames > 0)
        line += ", " + std::to_string(unsignedFrames) + " without the GSM signature";
    // Leftover bytes are a frame the peer cut short; they are reported, not decoded.
    if (filled > 0)
        line += ", " + std::to_string(filled) + " bytes of a cut frame";
    Log(line);
}

} // namespace tavrel::camera
