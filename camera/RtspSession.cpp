/*
 * Serves one RTSP connection. Run waits on the socket with a deadline that is the idle time-out
 * before PLAY and the next due video frame, audio block or sender report after it, and feeds what
 * it reads to HandleInput, which cuts complete heads off m_inbox, parses them and passes each to
 * Handle. Handle keeps the session state (stream kind, session id, the set-up tracks), and
 * StartPlaying resets the pacing that SendDue then follows, writing video, G.711 A-law blocks and
 * RTCP sender reports on the channels SETUP chose. RtspMedia is shared by all sessions of a
 * server: the test patterns, the parameter sets probed once and the replay frames encoded at Open.
 */
#include "camera/RtspSession.h"

#include "camera/FrameLog.h"

#include "camera/MediaRoutes.h"
#include "camera/Request.h"

#include <algorithm>
#include <cstdio>
#include <random>

extern "C" {
#include <libavutil/base64.h>
}

namespace tavrel::camera {
namespace {

using namespace std::chrono_literals;

// Each audio packet carries 20 ms of tone, so one is due every 20 ms.
constexpr auto kAudioBlockPeriod = 20ms;
// "$", channel, length and the 12-byte RTP header before each payload.
constexpr std::size_t kInterleavedHeaderBytes = 16;
constexpr uint32_t kVideoClockRate = 90000;
constexpr uint32_t kAudioClockRate = 8000;
constexpr int kSessionTimeoutSeconds = 60;
constexpr std::string_view kPublic =
    "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n";

// Sessions run on their own connection threads, so the shared generator is guarded by a mutex.
uint32_t RandomWord() {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return generator();
}

// Eight upper-case hex digits with leading zeros, used for session ids, SSRCs and the
// profile-level-id.
std::string Hex8(uint32_t value) {
    char text[9] = {};
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// AV_BASE64_SIZE counts the terminating NUL, so the string is cut at the first NUL after encoding.
std::string Base64(std::string_view bytes) {
    std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
    av_base64_encode(text.data(), static_cast<int>(text.size()),
                     reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int>(bytes.size()));
    text.resize(text.find('\0'));
    return text;
}

// The wall clock as a 64-bit NTP time stamp (seconds since 1900, 32-bit fraction).
uint64_t NtpNow() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
    // 2208988800 is the number of seconds from the NTP era start in 1900 to the Unix epoch in
    // 1970.
    const uint64_t seconds = static_cast<uint64_t>(ns / 1000000000) + 2208988800u;
    // The sub-second nanoseconds are scaled to a 32-bit binary fraction: 500000000 ns gives
    // (500000000 << 32) / 1000000000 = 0x80000000, one half.
    const uint64_t fraction = (static_cast<uint64_t>(ns % 1000000000) << 32) / 1000000000u;
    return (seconds << 32) | fraction;
}

// The path without a trailing '/', which some clients add to the aggregate URL.
std::string_view WithoutSlash(std::string_view path) {
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

} // namespace

// The resized pattern exists only when a resize-after fault is set; ResizedPattern is used only in
// that case.
RtspMedia::RtspMedia(const CameraOptions& options, LogSink log)
    : m_options(options), m_log(std::move(log)),
      m_pattern(options.pictureWidth, options.pictureHeight),
      m_resized(options.faults.resizeAfter
                    ? std::optional<TestPattern>(std::in_place, options.faults.resizeWidth,
                                                 options.faults.resizeHeight)
                    : std::nullopt) {}

void RtspMedia::Log(const std::string& line) const {
    if (m_log)
        m_log(line);
}

const H264ParameterSets& RtspMedia::ParameterSets(std::string& error) {
    // call_once probes the encoder once even when several connections describe the H.264 stream at
    // the same time; later callers get the same sets and the same error text, and an empty SPS
    // marks failure.
    std::call_once(m_setsOnce, [this] {
        YuvPicture picture;
        m_pattern.Render(0, "", picture);
        m_sets = ProbeH264ParameterSets(picture, m_options.fps, m_options.keyInterval,
                                        m_options.videoKbits, m_setsError);
    });
    error = m_setsError;
    return m_sets;
}

bool RtspMedia::PrepareReplay(std::string& error) {
    if (m_options.replaySeconds <= 0)
        return true;
    // Whole key intervals, so that the loop starts again at a key picture.
    const int wanted = m_options.replaySeconds * m_options.fps;
    // Rounded up to whole key intervals: 5 seconds at 25 fps with a key interval of 12 want 125
    // frames, and (125 + 11) / 12 * 12 gives 132.
    const int frames =
        (wanted + m_options.keyInterval - 1) / m_options.keyInterval * m_options.keyInterval;
    // Both codecs are encoded, because which stream a session plays is known only from its
    // DESCRIBE or SETUP.
    for (const VideoCodec codec : {VideoCodec::H264, VideoCodec::Mpeg4}) {
        VideoEncoder encoder;
        encoder.SetBitRate(m_options.videoKbits);
        if (!encoder.Open(codec, m_pattern.Width(), m_pattern.Height(), m_options.fps,
                          m_options.keyInterval, error))
            return false;
        std::vector<std::string>& out = codec == VideoCodec::H264 ? m_replayH264 : m_replayMpeg4;
        YuvPicture picture;
        std::size_t bytes = 0;
        for (int number = 1; number <= frames; ++number) {
            // Pictures are numbered from 1, as SendVideoFrame numbers its frames, so frame n
            // replays entry n - 1.
            m_pattern.Render(number, "replay #" + std::to_string(number), picture);
            if (m_options.noise)
                Roughen(picture, static_cast<uint32_t>(number));
            const std::string_view coded = encoder.Encode(picture, error);
            if (coded.empty())
                return false;
            bytes += coded.size();
            // The byte limit applies to each codec on its own, since bytes restarts at zero in
            // every pass.
            if (bytes > kMaxReplayBytes) {
                error = "--replay: " + std::to_string(m_options.replaySeconds) +
                        " seconds of video take more than " +
                        std::to_string(kMaxReplayBytes >> 20) + " MiB; give fewer seconds";
                return false;
            }
            // Copied into a std::string, so the stored frame does not depend on the buffer the
            // returned view points into.
            out.emplace_back(coded);
        }
    }
    return true;
}

RtspSession::RtspSession(RtspMedia& media, const FaultSwitches& faults,
                         const RtspServerSettings& settings, Connection& connection)
    : m_media(media), m_options(media.Options()), m_faults(faults), m_settings(settings),
      m_connection(connection) {}

void RtspSession::Run() {
    char chunk[4096];
    for (;;) {
        Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(m_settings.idleTimeoutMs);
        // Once playing there is no idle time-out; a silent stream waits only for reads, and the
        // audio deadline counts only when audio is set up and not turned off.
        if (m_playing) {
            deadline = Clock::time_point::max();
            if (!m_silent) {
                deadline = std::min(m_videoDue, m_reportDue);
                if (m_audio.setUp && !m_options.noAudio)
                    deadline = std::min(deadline, m_audioDue);
            }
        }
        switch (m_connection.WaitReadable(deadline)) {
        case Connection::Wait::Ended:
            return;
        case Connection::Wait::Due:
            // Before PLAY a passed deadline is the idle time-out.
            if (!m_playing) {
                m_media.Log("rtsp: closed an idle connection");
                return;
            }
            // When a write fails, requests that came in meanwhile are still logged before the
            // session ends.
            if (!SendDue(Clock::now())) {
                LogUnansweredRequests();
                return;
            }
            // Requests read while a write waited for room.
            if (!m_inbox.empty() && !HandleInput())
                return;
            break;
        case Connection::Wait::Readable: {
            const ssize_t n = m_connection.Read(chunk, sizeof chunk);
            // Zero bytes read means the peer closed; a negative count is an error; either ends the
            // session.
            if (n <= 0)
                return;
            m_inbox.append(chunk, static_cast<std::size_t>(n));
            if (!HandleInput())
                return;
            break;
        }
        }
    }
}

void RtspSession::LogUnansweredRequests() {
    // Reads what has already arrived and logs each head without answering, since the connection is
    // ending.
    m_connection.ReadAvailable(m_inbox);
    HandleInput(Answer::LogOnly);
}

bool RtspSession::WriteMedia(std::string_view bytes) {
    // Reads that arrive while the write waits for room go to m_inbox, so a blocked write cannot
    // stall the client's requests.
    return m_connection.WriteAllReading(bytes, m_inbox);
}

bool RtspSession::HandleInput(Answer answer) {
    for (;;) {
        // Interleaved data from a client (its RTCP reports) is dropped whole.
        if (!m_inbox.empty() && m_inbox[0] == '$') {
            if (m_inbox.size() < 4)
                return true;
            const std::size_t length = static_cast<std::size_t>(
                (static_cast<uint8_t>(m_inbox[2]) << 8) | static_cast<uint8_t>(m_inbox[3]));
            if (m_inbox.size() < 4 + length)
                return true;
            m_inbox.erase(0, 4 + length);
            continue;
        }
        std::size_t end = m_inbox.find("\r\n\r\n");
        std::size_t endBytes = 4;
        // Takes whichever head end comes first, CR LF CR LF or LF LF; npos is the largest value,
        // so a found LF LF wins when there is no CR LF CR LF.
        if (const std::size_t lf = m_inbox.find("\n\n"); lf < end) {
            end = lf;
            endBytes = 2;
        }
        if (end == std::string::npos) {
            // A head still without its end after 8 KiB gets a 400 and the connection ends.
            if (m_inbox.size() > kMaxRtspHeadBytes) {
                m_media.Log("rtsp: head too large: " + PrintableFirstLine(m_inbox));
                Reply(nullptr, 400, "Bad Request");
                return false;
            }
            return true;
        }
        const std::string head = m_inbox.substr(0, end + endBytes);
        m_inbox.erase(0, end + endBytes);
        const std::optional<RtspRequest> request = ParseRtspRequest(head);
        if (!request) {
            m_media.Log("rtsp: bad request: " + PrintableFirstLine(head));
            // Bad heads are logged but not answered in LogOnly mode.
            if (answer == Answer::LogOnly)
                continue;
            if (!Reply(nullptr, 400, "Bad Request"))
                return false;
            continue;
        }
        m_media.Log("rtsp: " + PrintableFirstLine(head));
        if (answer == Answer::LogOnly)
            continue;
        // A body (SET_PARAMETER, ANNOUNCE) is skipped; wait for all of it first.
        std::size_t bodyBytes = 0;
        // A value that is not a number parses as 0 and so skips no body.
        if (const auto length = request->Header("Content-Length"))
            bodyBytes =
                static_cast<std::size_t>(std::strtoul(std::string(*length).c_str(), nullptr, 10));
        if (bodyBytes > kMaxRtspHeadBytes) {
            Reply(&*request, 413, "Request Entity Too Large");
            return false;
        }
        // The body may not have arrived yet; it is read here before the next head is looked for,
        // and a closed connection ends the session.
        while (m_inbox.size() < bodyBytes) {
            char chunk[4096];
            const ssize_t n = m_connection.Read(chunk, sizeof chunk);
            if (n <= 0)
                return false;
            m_inbox.append(chunk, static_cast<std::size_t>(n));
        }
        m_inbox.erase(0, bodyBytes);
        if (!Handle(*request))
            return false;
    }
}

// Echoes CSeq when the request is known, adds the Session line whenever an id exists (so every
// answer after SETUP carries it) and adds Content-Length only for a non-empty body.
bool RtspSession::Reply(const RtspRequest* request, int status, std::string_view reason,
                        std::string headers, std::string_view body) {
    // Every line stays well under the viewer's 126 bytes, so none is cut into
    // pieces that it could take for the empty line.
    std::string answer = "RTSP/1.0 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (request) {
        if (const auto cseq = request->Header("CSeq"))
            answer += "CSeq: " + std::string(*cseq) + "\r\n";
    }
    answer += "Server: tavrel-camera\r\n";
    if (!m_sessionId.empty())
        answer += "Session: " + m_sessionId + ";timeout=" + std::to_string(kSessionTimeoutSeconds) +
                  "\r\n";
    answer += headers;
    if (!body.empty())
        answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    answer += "\r\n";
    answer += body;
    return m_connection.WriteAll(answer);
}

// With base "a/b/", path "a/b" gives the aggregate (track -1) and "a/b/track1" gives track 1;
// rtspPath is tried first, so if both paths are the same the MPEG-4 stream wins.
std::optional<RtspSession::Target> RtspSession::Resolve(std::string_view path) const {
    path = WithoutSlash(path);
    for (const auto& [stream, kind] :
         {std::pair{std::string_view(m_options.rtspPath), Kind::Mpeg4},
          std::pair{std::string_view(m_options.h264Path), Kind::H264}}) {
        const std::string_view base = WithoutSlash(stream);
        if (path == base)
            return Target{kind, -1};
        if (path.size() == base.size() + 7 && path.substr(0, base.size()) == base &&
            path.substr(base.size(), 6) == "/track" && (path.back() == '0' || path.back() == '1'))
            return Target{kind, path.back() - '0'};
    }
    return std::nullopt;
}

std::string RtspSession::StreamPath() const {
    return m_kind == Kind::H264 ? m_options.h264Path : m_options.rtspPath;
}

// Builds the SDP for the session's stream kind; for H.264 it returns empty, with error set, when
// no SPS could be probed.
std::string RtspSession::SessionDescription(std::string& error) {
    const bool h264 = m_kind == Kind::H264;
    std::string sdp = "v=0\r\n"
                      "o=- " +
                      std::to_string(RandomWord()) +
                      " 1 IN IP4 127.0.0.1\r\n"
                      "s=Tavrel camera\r\n"
                      "c=IN IP4 0.0.0.0\r\n"
                      "t=0 0\r\n"
                      "a=control:*\r\n"
                      "a=range:npt=0-\r\n"
                      "m=video 0 RTP/AVP 96\r\n";
    sdp += h264 ? "a=rtpmap:96 H264/90000\r\n" : "a=rtpmap:96 MP4V-ES/90000\r\n";
    sdp += "a=control:track0\r\n";
    sdp += "a=framerate:" + std::to_string(m_options.fps) + "\r\n";
    if (h264) {
        const H264ParameterSets& sets = m_media.ParameterSets(error);
        if (sets.sps.empty())
            return {};
        std::string fmtp = "a=fmtp:96 packetization-mode=1";
        // Bytes 1 to 3 of the SPS follow its NAL header: 0x42 0xC0 0x1E give Hex8 "0042C01E", and
        // dropping the two leading zeros leaves "42C01E".
        if (sets.sps.size() >= 4)
            fmtp += ";profile-level-id=" +
                    Hex8(static_cast<uint32_t>((static_cast<uint8_t>(sets.sps[1]) << 16) |
                                               (static_cast<uint8_t>(sets.sps[2]) << 8) |
                                               static_cast<uint8_t>(sets.sps[3])))
                        .substr(2);
        // The viewer reads lines of at most 126 bytes and takes the value up to the
        // line's end, so the parameter sets end the line and the line stays short.
        if (!m_faults.noSprop)
            fmtp += ";sprop-parameter-sets=" + Base64(sets.sps) + "," + Base64(sets.pps);
        else
            m_media.Log("fault: no-sprop: description of " + StreamPath() +
                        " without parameter sets");
        sdp += fmtp + "\r\n";
    } else {
        sdp += "a=fmtp:96 profile-level-id=1\r\n";
    }
    // No empty line anywhere: in MPEG-4 mode the viewer leaves the description
    // unread and passes over its lines while it reads the PLAY answer.
    sdp += "m=audio 0 RTP/AVP 8\r\n"
           "a=rtpmap:8 PCMA/8000\r\n"
           "a=control:track1\r\n";
    return sdp;
}

bool RtspSession::Handle(const RtspRequest& request) {
    const std::string& method = request.method;
    if (request.version != "RTSP/1.0")
        return Reply(&request, 505, "RTSP Version Not Supported");
    // This fault answers 406 to the chosen method before any other check, even OPTIONS.
    if (!m_faults.rtsp406Method.empty() && method == m_faults.rtsp406Method) {
        m_media.Log("fault: rtsp-406: 406 for " + method);
        return Reply(&request, 406, "Not Acceptable");
    }
    if (method == "OPTIONS")
        return Reply(&request, 200, "OK", std::string(kPublic));
    const bool known = method == "DESCRIBE" || method == "SETUP" || method == "PLAY" ||
                       method == "TEARDOWN" || method == "GET_PARAMETER" ||
                       method == "SET_PARAMETER";
    if (!known)
        return Reply(&request, 501, "Not Implemented", std::string(kPublic));

    // A session named in the request must be this connection's; the viewer sends
    // back the whole Session line, ";timeout=" included.
    if (const auto session = request.Header("Session")) {
        const std::string_view id = session->substr(0, session->find(';'));
        if (m_sessionId.empty() || id != m_sessionId)
            return Reply(&request, 454, "Session Not Found");
    } else if (method == "PLAY" || method == "TEARDOWN") {
        return Reply(&request, 454, "Session Not Found");
    }
    if (method == "GET_PARAMETER" || method == "SET_PARAMETER")
        return Reply(&request, 200, "OK");

    // The "*" URL names no stream, so only OPTIONS, GET_PARAMETER and SET_PARAMETER can succeed
    // with it.
    const std::optional<Target> target = request.url == "*" ? std::nullopt : Resolve(request.path);
    if (!target)
        return Reply(&request, 404, "Not Found");
    // The first DESCRIBE or SETUP fixes the stream kind; a request for the other stream gets 455
    // until TEARDOWN resets it.
    if (m_kind != Kind::None && target->kind != m_kind)
        return Reply(&request, 455, "Method Not Valid in This State");

    if (method == "DESCRIBE") {
        if (target->track >= 0)
            return Reply(&request, 404, "Not Found");
        m_kind = target->kind;
        if (m_faults.refuseLogin) {
            m_media.Log("fault: refuse-login: 401 for " + StreamPath());
            return Reply(&request, 401, "Unauthorized",
                         "WWW-Authenticate: Basic realm=\"Tavrel camera\"\r\n");
        }
        // m_describes counts this connection's DESCRIBEs: with describe404 = 2 the first two get
        // 404 and the third is answered.
        if (++m_describes <= m_faults.describe404) {
            m_media.Log("fault: describe-404 " + std::to_string(m_faults.describe404) +
                        ": 404 for " + StreamPath() + " (" + std::to_string(m_describes) + ")");
            return Reply(&request, 404, "Not Found");
        }
        std::string error;
        const std::string sdp = SessionDescription(error);
        if (sdp.empty()) {
            m_media.Log("rtsp: cannot describe " + StreamPath() + ": " + error);
            return Reply(&request, 500, "Internal Server Error");
        }
        // The trailing '/' in Content-Base lets a client resolve "track0" to the stream path
        // followed by "/track0".
        return Reply(&request, 200, "OK",
                     "Content-Type: application/sdp\r\nContent-Base: " + request.url + "/\r\n",
                     sdp);
    }

    if (method == "SETUP") {
        if (target->track < 0)
            return Reply(&request, 459, "Aggregate Operation Not Allowed");
        if (m_playing)
            return Reply(&request, 455, "Method Not Valid in This State");
        const std::string_view transport = request.Header("Transport").value_or("");
        const auto channels = InterleavedChannels(transport);
        // Both the TCP profile and a valid channel pair are required; UDP transports get 461.
        if (transport.find("RTP/AVP/TCP") == std::string_view::npos || !channels)
            return Reply(&request, 461, "Unsupported Transport");
        m_kind = target->kind;
        // One session id, 16 hex digits from two random words, is kept across the SETUPs of both
        // tracks.
        if (m_sessionId.empty())
            m_sessionId = Hex8(RandomWord()) + Hex8(RandomWord());
        Track& track = target->track == 0 ? m_video : m_audio;
        track.setUp = true;
        track.rtp.channel = static_cast<uint8_t>(channels->first);
        track.rtp.payloadType = target->track == 0 ? kVideoPayloadType : kAudioPayloadType;
        track.rtp.ssrc = RandomWord();
        // SSRC and first sequence number are random per track, as RTP expects.
        track.rtp.sequence = static_cast<uint16_t>(RandomWord());
        track.rtcpChannel = static_cast<uint8_t>(channels->second);
        return Reply(
            &request, 200, "OK",
            "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channels->first) + "-" +
                std::to_string(channels->second) + ";ssrc=" + Hex8(track.rtp.ssrc) + "\r\n");
    }

    // PLAY and TEARDOWN apply to the whole stream, so a track URL is refused.
    if (target->track >= 0)
        return Reply(&request, 459, "Aggregate Operation Not Allowed");
    if (method == "PLAY") {
        if (!m_video.setUp && !m_audio.setUp)
            return Reply(&request, 455, "Method Not Valid in This State");
        if (!Reply(&request, 200, "OK", "Range: npt=0.000-\r\n"))
            return false;
        // A repeated PLAY while playing is answered without restarting the pacing or the frame
        // count.
        if (!m_playing)
            StartPlaying();
        return true;
    }
    // TEARDOWN: the media stop here; the connection stays for the peer to close.
    m_playing = false;
    m_silent = false;
    m_video = {};
    m_audio = {};
    m_sessionId.clear();
    m_kind = Kind::None;
    return Reply(&request, 200, "OK");
}

bool RtspSession::OpenEncoder(const TestPattern& pattern) {
    // m_pattern records which pattern the encoder was opened for; SendVideoFrame uses it to tell
    // whether replay frames still fit.
    m_pattern = &pattern;
    std::string error;
    m_encoder.SetBitRate(m_options.videoKbits);
    if (!m_encoder.Open(m_kind == Kind::H264 ? VideoCodec::H264 : VideoCodec::Mpeg4,
                        pattern.Width(), pattern.Height(), m_options.fps, m_options.keyInterval,
                        error)) {
        m_media.Log("rtsp: " + error);
        return false;
    }
    return true;
}

void RtspSession::StartPlaying() {
    m_playing = true;
    m_silent = false;
    m_frames = 0;
    m_audioBlocks = 0;
    // Random time-stamp bases for both tracks, as RTP expects.
    m_videoBase = RandomWord();
    m_audioBase = RandomWord();
    m_playStart = Clock::now();
    m_videoDue = m_audioDue = m_playStart;
    // The first reports follow the first frame, so that a receiver can map the
    // time stamps at once.
    m_reportDue = m_playStart + 1ms;
    // A null pattern makes the first frame open the encoder.
    m_pattern = nullptr;
}

bool RtspSession::SendDue(Clock::time_point now) {
    // Paced from the start of play; after a stall the stream goes on from now
    // rather than sending what it missed in a burst.
    const auto videoPeriod = std::chrono::duration_cast<Clock::duration>(1s) / m_options.fps;
    // After a frame the due time moves one period on: at 25 fps (40 ms), a frame sent 100 ms late
    // moves it to 60 ms behind now, more than one period, so it jumps to now instead of sending a
    // burst.
    if (m_video.setUp && now >= m_videoDue) {
        if (!SendVideoFrame())
            return false;
        if (!m_silent) {
            m_videoDue += videoPeriod;
            if (now - m_videoDue > videoPeriod)
                m_videoDue = now;
        }
    } else if (!m_video.setUp) {
        // Without a video track its deadline never comes, so Run waits only for audio and reports.
        m_videoDue = Clock::time_point::max();
    }
    if (m_silent)
        return true;
    std::string out;
    if (m_audio.setUp && !m_options.noAudio && now >= m_audioDue) {
        const auto block = m_tone.NextBlock();
        // One A-law byte per sample, so each block's byte count is its length in 8 kHz ticks and
        // is what the time stamp advances by.
        AppendRtpPacket(
            out, m_audio.rtp, false,
            m_audioBase + static_cast<uint32_t>(m_audioBlocks * kAlawBlockBytes),
            std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
        ++m_audioBlocks;
        m_audioDue += kAudioBlockPeriod;
        if (now - m_audioDue > kAudioBlockPeriod)
            m_audioDue = now;
    }
    if (now >= m_reportDue) {
        const uint64_t ntp = NtpNow();
        // The report's RTP time comes from time since PLAY: after 2 s that is 180000 video ticks
        // and 16000 audio ticks past the bases, and both reports share one NTP time.
        const auto elapsedUs =
            std::chrono::duration_cast<std::chrono::microseconds>(now - m_playStart).count();
        if (m_video.setUp)
            AppendSenderReport(out, m_video.rtcpChannel, m_video.rtp, ntp,
                               m_videoBase +
                                   static_cast<uint32_t>(elapsedUs * kVideoClockRate / 1000000));
        if (m_audio.setUp)
            AppendSenderReport(out, m_audio.rtcpChannel, m_audio.rtp, ntp,
                               m_audioBase +
                                   static_cast<uint32_t>(elapsedUs * kAudioClockRate / 1000000));
        m_reportDue = now + m_settings.senderReportInterval;
    }
    // Audio and reports go out in one write; with nothing due nothing is written.
    return out.empty() || WriteMedia(out);
}

bool RtspSession::SendVideoFrame() {
    const int number = ++m_frames;
    const std::string path = StreamPath();
    // PlanPicture decides from the fault switches and the frame number what becomes of this frame.
    const PictureStep step = PlanPicture(m_faults, number);
    if (step == PictureStep::Close) {
        m_media.Log("fault: close-after " + std::to_string(*m_faults.closeAfter) + ": closed " +
                    path);
        return false;
    }
    if (step == PictureStep::GoSilent) {
        if (!m_silent)
            m_media.Log("fault: silent-after " + std::to_string(*m_faults.silentAfter) +
                        ": silent on " + path);
        m_silent = true;
        // A silent stream sends no more video, and SendDue then skips audio and reports too.
        m_videoDue = Clock::time_point::max();
        return true;
    }
    const bool resize = m_faults.resizeAfter && number == *m_faults.resizeAfter + 1;
    if (!m_pattern || resize) {
        if (resize)
            m_media.Log("fault: resize-after " + std::to_string(*m_faults.resizeAfter) + ": " +
                        std::to_string(m_faults.resizeWidth) + "x" +
                        std::to_string(m_faults.resizeHeight) + " on " + path);
        // Frames past resizeAfter use the resized pattern, earlier ones the normal one; the
        // encoder is reopened only for the first frame or at the size change.
        if (!OpenEncoder(resize || (m_faults.resizeAfter && number > *m_faults.resizeAfter)
                             ? m_media.ResizedPattern()
                             : m_media.Pattern()))
            return false;
    }
    // A replayed stream takes the pictures encoded at start, unless a fault
    // changed the picture size.
    const std::vector<std::string>& replay =
        m_media.ReplayFrames(m_kind == Kind::H264 ? VideoCodec::H264 : VideoCodec::Mpeg4);
    // After a resize m_pattern is no longer the main pattern, so frames are encoded live at the
    // new size.
    const bool replaying = !replay.empty() && m_pattern == &m_media.Pattern();
    std::string error;
    std::string_view coded;
    if (replaying) {
        // The replay loops: with 132 entries frame 1 takes entry 0 and frame 133 takes entry 0
        // again.
        coded = replay[static_cast<std::size_t>(number - 1) % replay.size()];
    } else {
        m_pattern->Render(number, ClockText() + " #" + std::to_string(number), m_picture);
        if (m_options.noise)
            Roughen(m_picture, static_cast<uint32_t>(number));
        coded = m_encoder.Encode(m_picture, error);
    }
    if (coded.empty()) {
        m_media.Log("rtsp: cannot encode: " + error);
        return false;
    }
    const std::string which = "frame " + std::to_string(number) + " of " + path;
    if (m_faults.dropFirstKey && number == 1) {
        // Encoded, so the frames after it refer to it, but never sent.
        m_media.Log("fault: drop-first-key: " + which + " not sent");
        return true;
    }
    std::string resized;
    if (step == PictureStep::SendHuge) {
        // Zero bytes after the picture's last NAL unit (or MPEG-4 frame) lengthen it
        // without changing what it decodes to.
        resized.assign(coded.substr(0, *m_faults.hugeLength));
        resized.resize(*m_faults.hugeLength, '\0');
        coded = resized;
        m_media.Log("fault: huge-length: " + which + " sent with " + std::to_string(coded.size()) +
                    " bytes");
    }
    // The time stamp comes from the frame number, not the send time: at 25 fps each frame adds
    // 90000 / 25 = 3600 ticks, and frame 1 carries the base itself.
    const uint32_t timestamp =
        m_videoBase + static_cast<uint32_t>(static_cast<uint64_t>(number - 1) * kVideoClockRate /
                                            static_cast<uint64_t>(m_options.fps));
    // Empty and cut frames get their own fault lines instead of the frame log line.
    if (m_media.Logging() && step != PictureStep::SendEmpty && step != PictureStep::CutAndClose)
        m_media.Log(FrameLogLine(number, path, coded));
    std::string out;
    if (step == PictureStep::SendEmpty) {
        m_media.Log("fault: zero-length: " + which + " sent empty");
        // Only the two trailing zero bytes, which the viewer drops, so it receives a frame of no
        // bytes with the marker.
        AppendRtpPacket(out, m_video.rtp, true, timestamp, {}, std::string_view("\0\0", 2));
    } else if (m_kind == Kind::H264) {
        for (const std::string_view unit : SplitAnnexB(coded))
            AppendH264Nal(out, m_video.rtp, timestamp, unit);
    } else {
        AppendVideoFrame(out, m_video.rtp, timestamp, coded);
    }
    if (step == PictureStep::CutAndClose) {
        // Half of the frame's packets, at least one byte, then the connection ends.
        const std::size_t cut = std::max<std::size_t>(1, out.size() / 2);
        m_media.Log("fault: close-mid-picture: closed " + which + " after " + std::to_string(cut) +
                    " of " + std::to_string(out.size()) + " bytes");
        WriteMedia(std::string_view(out).substr(0, cut));
        return false;
    }
    if (step == PictureStep::PauseMidPayload && out.size() > kInterleavedHeaderBytes) {
        // The first packet's prefix and RTP header, then half of its payload
        // (at least one byte of it); the rest after the pause.
        const std::size_t rtpLength =
            (static_cast<std::size_t>(static_cast<uint8_t>(out[2])) << 8) |
            static_cast<uint8_t>(out[3]);
        const std::size_t payload = rtpLength > 12 ? rtpLength - 12 : 0;
        const std::size_t cut =
            std::min(out.size(), kInterleavedHeaderBytes + std::max<std::size_t>(1, payload / 2));
        const int pauseMs = *m_faults.rtpPauseMidPayloadMs;
        m_media.Log("fault: rtp-pause-mid-payload " + std::to_string(pauseMs) + ": paused " +
                    which + " after " + std::to_string(cut) + " of " + std::to_string(out.size()) +
                    " bytes");
        // A viewer that gives the connection up meanwhile ends the pause and
        // the session at once.
        return WriteMedia(std::string_view(out).substr(0, cut)) &&
               m_connection.WaitReading(Clock::now() + std::chrono::milliseconds(pauseMs),
                                        m_inbox) &&
               WriteMedia(std::string_view(out).substr(cut));
    }
    return WriteMedia(out);
}

} // namespace tavrel::camera
