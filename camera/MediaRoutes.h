#pragma once
// The camera's media over HTTP: the Motion JPEG stream, the still picture and the
// GSM audio, shaped the way the viewer reads them, and the fault switches that act
// on them.
//
// The viewer finds each picture by its "Content-Length: " line alone, skips
// exactly one line after it and then takes that many bytes. So every picture,
// in the stream and alone, is framed as: some lines, the length line, the empty
// line, the bytes; and the stream's response head has no length line.
//
// Each handler runs on its connection's thread and owns the connection until it
// returns. A stream has its own picture count and its own steady-clock pacing
// from its first picture, and ends when the peer goes, a write fails, or the
// connection is shut down (which wakes its wait and its blocked write).
#include "camera/Authenticator.h"
#include "camera/CameraOptions.h"
#include "camera/Connection.h"
#include "camera/FaultSwitches.h"
#include "camera/GsmTone.h"
#include "camera/HttpServer.h"
#include "camera/Request.h"
#include "camera/Router.h"
#include "camera/TalkWav.h"
#include "camera/TestPattern.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::camera {

inline constexpr const char* kVideoPath = "/mjpg/video.mjpg";
inline constexpr const char* kStillPath = "/jpg/image.jpg";
inline constexpr const char* kAudioReceivePath = "/camera-cgi/audio/receive.cgi";
inline constexpr const char* kAudioTransmitPath = "/camera-cgi/audio/transmit.cgi";

// The multipart boundary of the stream ("--" and this text start each part).
inline constexpr std::string_view kBoundary = "tavrel-picture";
// The wall clock as HH:MM:SS.mmm in local time, for the picture text.
std::string ClockText();

// Lines that no part header holds: an empty line, a line longer than the viewer's
// 126-byte limit and one exactly at it, control and high bytes, lines close to the
// length line but not "Content-Length: " (no blank, other case), and a line ended
// by a bare LF. None holds "Content-Length: " or the 401 status line.
std::string GarbageLines();

class MediaRoutes {
  public:
    // Reads the picture size, rate and fault switches of `options`. The
    // authenticator (whose 401 answer refuse-login sends) must outlive this object;
    // `log` (may be empty) receives the fault lines from connection threads.
    MediaRoutes(const CameraOptions& options, const Authenticator& authenticator, LogSink log);
    MediaRoutes(const MediaRoutes&) = delete;
    MediaRoutes& operator=(const MediaRoutes&) = delete;

    // With --replay, encodes the looped Motion JPEG pictures; creates the talk
    // WAV file when the options name one. False with `error`.
    bool Open(std::string& error);
    // Adds the four GET routes. The router must not outlive this object.
    void AddTo(Router& router);

  private:
    // With --replay: seconds times fps pictures, encoded once; false with
    // `error` when they cannot be encoded or would take over kMaxReplayBytes.
    bool PrepareReplay(std::string& error);
    void ServeVideo(const Request& request, Connection& connection);
    void ServeStill(const Request& request, Connection& connection);
    void ServeAudio(const Request& request, Connection& connection);
    // The talk upload: reads 33-byte frames until the peer closes, decodes them
    // and appends them to the talk WAV file. It sends no answer: the viewer never
    // reads one, and unread bytes would make its close a reset that could take
    // the last frames with it.
    void ServeTalk(const Request& request, Connection& connection);

    // The switches for the next request counted by `requests`: all of them while
    // the request is among the faulty ones, none afterwards. `number` is its
    // 1-based place among that route's requests.
    const FaultSwitches& FaultsFor(std::atomic<int>& requests, int& number) const;
    // With refuse-login: sends the 401 answer and returns true.
    bool RefuseLogin(const FaultSwitches& faults, const Request& request,
                     Connection& connection) const;
    // Writes one picture: `head`, the length line, the extra header when switched
    // on, the empty line, the bytes as `step` says, and `tail`. False when the
    // connection is to end (a failed write, or the picture cut on purpose).
    bool WritePicture(Connection& connection, const FaultSwitches& faults, PictureStep step,
                      int number, std::string_view path, std::string head, std::string_view jpeg,
                      std::string_view tail) const;
    // Ends a stream at a close-after or silent-after step.
    void EndStream(Connection& connection, const FaultSwitches& faults, PictureStep step,
                   std::string_view path) const;
    void Log(const std::string& line) const;

    const int m_fps;
    const int m_quality;
    const bool m_noAudio;
    const bool m_noise;
    const int m_replaySeconds;
    const FaultSwitches m_faults;
    const Authenticator& m_authenticator;
    const LogSink m_log;
    const TestPattern m_pattern; // drawn once; read by every stream
    const std::string m_talkWavPath;
    // Written by Open before the server starts; read-only after, by every stream.
    std::vector<std::string> m_replay;
    TalkWav m_talkWav; // opened by Open when the path is set; appended to by talk connections
    // Atomics, each incremented by the connection threads of its route.
    std::atomic<int> m_videoRequests{0};
    std::atomic<int> m_stillRequests{0};
    std::atomic<int> m_audioRequests{0};
    std::atomic<int> m_talkRequests{0};
};

} // namespace tavrel::camera
