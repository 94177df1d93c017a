#pragma once
// One RTSP connection of the camera: its requests, its session, and after PLAY
// its media, all on the connection's own thread ("rtsp-conn"). Requests are read
// between packets, and before media that is due, so that TEARDOWN stops the media
// at once; while a media write waits for room (a peer that reads slowly or has
// stopped reading), what the peer sends is read too and handled after the write.
// When the connection fails under a write, the requests that had arrived are
// still read and logged, unanswered, so that every TEARDOWN that reached the
// camera shows in its log. The session's one sender is this loop, paced by the
// steady clock.
//
// The exchange follows the viewer's: SETUP of track0 and track1 with interleaved
// channels (before DESCRIBE, which comes inside the session), DESCRIBE with a
// description that needs no other request, PLAY, TEARDOWN. Other clients that
// DESCRIBE first, or send OPTIONS and GET_PARAMETER, are served too.
#include "camera/CameraOptions.h"
#include "camera/Connection.h"
#include "camera/FaultSwitches.h"
#include "camera/Tone.h"
#include "camera/HttpServer.h"
#include "camera/RtpPacketizer.h"
#include "camera/RtspRequest.h"
#include "camera/TestPattern.h"
#include "camera/VideoEncoder.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::camera {

struct RtspServerSettings {
    int sendTimeoutMs = 15000; // a client that stops reading is dropped
    // A connection that is not playing and sends no request for this long is closed.
    int idleTimeoutMs = 60000;
    std::chrono::milliseconds senderReportInterval{5000};
    std::size_t maxConnections = 64; // further clients are closed at once
    // As HttpServerSettings::admit: false resets a new connection at once.
    std::function<bool()> admit;
};

// What all sessions share: the options, the log, the test pictures, and the H.264
// parameter sets of the first picture size (made on first use, under a once flag;
// everything else is read-only).
class RtspMedia {
  public:
    RtspMedia(const CameraOptions& options, LogSink log);

    const CameraOptions& Options() const { return m_options; }
    const TestPattern& Pattern() const { return m_pattern; }
    // The picture after resize-after; the first one when that switch is off.
    const TestPattern& ResizedPattern() const { return m_resized ? *m_resized : m_pattern; }
    void Log(const std::string& line) const;
    bool Logging() const { return static_cast<bool>(m_log); }
    // Empty sets, with `error`, when the encoder fails.
    const H264ParameterSets& ParameterSets(std::string& error);
    // With --replay: encodes the looped video of both codecs; false with
    // `error`. Call once, before any session starts.
    bool PrepareReplay(std::string& error);
    // The looped coded pictures of a codec; empty without --replay.
    const std::vector<std::string>& ReplayFrames(VideoCodec codec) const {
        return codec == VideoCodec::H264 ? m_replayH264 : m_replayMpeg4;
    }

  private:
    const CameraOptions& m_options;
    const LogSink m_log;
    const TestPattern m_pattern;
    const std::optional<TestPattern> m_resized;
    std::once_flag m_setsOnce;
    H264ParameterSets m_sets; // written once under m_setsOnce
    std::string m_setsError;  // likewise
    // Written by PrepareReplay before the sessions start; read-only after.
    std::vector<std::string> m_replayH264, m_replayMpeg4;
};

class RtspSession {
  public:
    RtspSession(RtspMedia& media, const FaultSwitches& faults, const RtspServerSettings& settings,
                Connection& connection);
    // Serves the connection until the peer closes, a fault closes it, it idles
    // out, or it is shut down.
    void Run();

  private:
    enum class Kind { None, Mpeg4, H264 };
    struct Target {
        Kind kind = Kind::None;
        int track = -1; // -1: the whole stream
    };
    struct Track {
        bool setUp = false;
        RtpStream rtp;
        uint8_t rtcpChannel = 0;
    };
    using Clock = std::chrono::steady_clock;

    enum class Answer { Yes, LogOnly };
    // Handles the complete requests in m_inbox. LogOnly (the connection has
    // failed): logs them without answering or waiting for a body.
    bool HandleInput(Answer answer = Answer::Yes);
    // The connection failed under a write or a pause: reads what is left and
    // logs the requests in it.
    void LogUnansweredRequests();
    // A media write that reads requests while it waits for room (into m_inbox).
    bool WriteMedia(std::string_view bytes);
    bool Handle(const RtspRequest& request);
    bool Reply(const RtspRequest* request, int status, std::string_view reason,
               std::string headers = {}, std::string_view body = {});
    std::optional<Target> Resolve(std::string_view path) const;
    std::string StreamPath() const;
    std::string SessionDescription(std::string& error);
    void StartPlaying();
    bool SendDue(Clock::time_point now);
    bool SendVideoFrame();
    bool OpenEncoder(const TestPattern& pattern);

    RtspMedia& m_media;
    const CameraOptions& m_options;
    const FaultSwitches& m_faults;
    const RtspServerSettings& m_settings;
    Connection& m_connection;
    std::string m_inbox; // bytes received and not yet handled

    Kind m_kind = Kind::None;
    std::string m_sessionId; // empty: no session yet
    Track m_video;
    Track m_audio;
    int m_describes = 0;
    bool m_playing = false;
    bool m_silent = false; // the stall of silent-after
    int m_frames = 0;      // video frames planned so far

    const TestPattern* m_pattern = nullptr;
    YuvPicture m_picture;
    VideoEncoder m_encoder;
    AlawTone m_tone;
    uint32_t m_videoBase = 0;
    uint32_t m_audioBase = 0;
    uint64_t m_audioBlocks = 0;
    Clock::time_point m_playStart;
    Clock::time_point m_videoDue;
    Clock::time_point m_audioDue;
    Clock::time_point m_reportDue;
};

} // namespace tavrel::camera
