#pragma once
// The one object through which a window talks to the camera. It owns every
// socket to the camera, the credentials of the HTTP connections and the RTSP
// session state. One per video window and one per region editor, created and
// destroyed with it.
//
// Threads. The object has no lock: its sockets are divided among threads.
//   - The window's thread runs OpenNetwork and CloseNetwork, at start and at
//     stop (after the worker threads have ended).
//   - Motion JPEG mode: the display thread owns the video socket and the audio
//     receive socket (ConnectStream, ReadImagePart, CloseStreamSockets); the
//     HTTP audio receive thread borrows the audio receive socket for each read
//     (BeginAudioReceive / EndAudioReceive) and never closes it.
//   - The talk thread owns the talk socket (OpenTalkChannel, its sends, its
//     close).
//   - RTSP mode: the RTP receive thread owns the RTSP socket after start-up.
//   - The region editor runs ConnectImageFeed and ReadImagePart on its own
//     window's thread.
// To stop, any thread calls Abort(): every connect, receive, send and retry
// wait of every socket returns at once with a failure, so the workers leave
// their loops and can be joined; then the window's thread calls CloseNetwork.
// No thread closes a socket that another thread owns.
#include "net/AbortSignal.h"
#include "net/CameraCredentials.h"
#include "net/CameraSocket.h"
#include "net/RtpReassembler.h"
#include "net/RtspMessages.h"
#include "net/StreamReaders.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <string_view>

namespace tavrel::net {

inline constexpr std::size_t kRtspPortBytes = 6;       // at most 5 digits
inline constexpr std::size_t kRtspPathBytes = 130;     // at most 127 characters
inline constexpr std::size_t kSessionBytes = 136;      // at most 135 characters
inline constexpr std::size_t kRtspHostBytes = 254;     // at most 253 characters (CameraHost.h)
inline constexpr std::size_t kParameterSetBytes = 128; // SPS/PPS, as text and decoded

class CameraConnection {
  public:
    CameraConnection();
    // Closes whatever is still open. Window's thread, after the workers ended.
    ~CameraConnection();
    CameraConnection(const CameraConnection&) = delete;
    CameraConnection& operator=(const CameraConnection&) = delete;

    // --- Start and stop (window's thread) -------------------------------------

    // Creates the start-up sockets: two UDP sockets bound to any address
    // (ctlsock, datsock), a spare TCP socket and the first RTSP socket; none
    // of them carries traffic. Marks every connection socket closed, clears
    // playing and streamOpen, and sets initialised. On failure shows the
    // application box naming the step ("open ctlsock failed!", "bind ctlsock
    // failed!", "open datsock failed!", "bind datsock failed!", "create
    // datsock_tcp failed!", "getsockname() datsock failed!"), or only traces
    // "sock\r\n" when the RTSP socket can't be made, closes what it made and
    // returns false.
    bool OpenNetwork();
    // Nothing unless initialised. When teardownDue is set, first sends the
    // TEARDOWN request with the current session on the RTSP socket and clears
    // teardownDue; its answer is not read. The camera may still be streaming
    // into the connection, which nobody reads since the stop began: closing at
    // once, with bytes unread, would reset the connection, and a camera busy
    // writing media would lose the request unread. So after the request the
    // write side is shut down, and what arrives is read and dropped until the
    // camera closes or teardownDrainMs (Timing, 300 ms) pass; the request's
    // own send shares that limit. These waits are plain polls of the socket
    // with their own deadline, since Abort() was raised for the stop already.
    // Then closes the start-up sockets, the RTSP, video, audio receive and talk
    // sockets, clears playing, streamOpen and initialised.
    void CloseNetwork();

    // --- HTTP connections (the thread that owns the socket) -------------------
    // Each resolves `host` (8-bit text, first IPv4 address), connects with the
    // connect time-out of Timing and sends its request with Basic
    // authorisation of `credentials`. A host that does not resolve shows the
    // application box "Can't create connection to ZEDur". A failed attempt
    // closes what it opened. After Abort() they fail at once, without a box.

    // Motion JPEG mode (display thread): the video connection with
    // "GET /mjpg/video.mjpg", then the audio receive connection with
    // "GET /camera-cgi/audio/receive.cgi", whose three answer lines are read
    // and dropped. Sets streamOpen. If the audio connection fails, the video
    // socket is closed again and the result is false.
    bool ConnectStream(std::u16string_view host, uint16_t port);
    // Region editor: the video connection with "GET /jpg/image.jpg?r=N"
    // (N = 0..99, the same within one second). Sets streamOpen.
    bool ConnectImageFeed(std::u16string_view host, uint16_t port);
    // Talk thread: true at once when the talk socket is open; otherwise
    // connects it with "GET /camera-cgi/audio/transmit.cgi". Its answer is
    // never read.
    bool OpenTalkChannel(std::u16string_view host, uint16_t port);

    // Cuts the next picture out of the video socket (net/StreamReaders.h has
    // the results). `buffer` holds `capacity` bytes.
    int ReadImagePart(uint8_t* buffer, int capacity = kImageBufferBytes);
    // After a failed read, and by the region editor after each fetch: clears
    // streamOpen, takes the audio receive socket back from its reader, then
    // closes the video socket and the audio receive socket. Called by the
    // thread that owns them.
    void CloseStreamSockets();

    // --- The audio receive socket's reader (HTTP audio receive thread) --------
    // The display thread closes and reopens the audio receive socket whenever
    // the stream drops, while the audio thread may be blocked reading it. A
    // closed descriptor number is reused by the very next socket (the new
    // video connection, often), so a reader still polling the old number would
    // read another connection's bytes. The socket is therefore lent for one
    // read at a time: ConnectStream lends it once its head lines are read;
    // before the socket is closed or reconnected, its owner takes it back,
    // shutting the connection down if a read is under way (which wakes that
    // read at once) and waiting until the reader has returned it. Only then is
    // the descriptor closed.

    // The socket to read one frame from, or null when it is not lent (no
    // stream open, taken back, or given up as broken). A non-null result must
    // be followed by EndAudioReceive on the same thread.
    ByteSource* BeginAudioReceive();
    // Returns the socket after a read. `broken`: the connection is out of step
    // or closed, so it is not lent again until the next ConnectStream.
    void EndAudioReceive(bool broken);

    // --- RTSP session (MPEG-4 and H.264 modes) -----------------------------------
    // Run by the window's thread at start, and by the RTP receive thread on a
    // restart; never by both at once.

    // Connects the RTSP socket to host:rtspPort (connect time-out of Timing,
    // receive time-out 15 s) and plays the session: SETUP video, take the
    // Session value, SETUP audio, DESCRIBE, then DESCRIBE again every
    // describeRetryMs while the answers were 404 (at most describeRetries
    // times; then false), the parameter sets when
    // h264Stream is set, PLAY. True when playing: teardownDue and playing are
    // set. False on any failure, traced with the failing step's text ("rtsp:
    // SETUP RTSP video socket failed", ...); a 406 answer shows the "too many
    // people" box too. The socket is left as the failure left it; the caller
    // closes it (RestartRtspSession does).
    //   - `host`, in its 8-bit form, must pass IsValidCameraHost
    //     (net/CameraHost.h: a name of 1 to 253 characters of letters, digits,
    //     '.' and '-', a dotted IPv4 address among them). A host it refuses
    //     fails the start before anything is resolved or sent, traced "rtsp:
    //     host ... refused", and the host field keeps what it held. An accepted
    //     host is stored in the host field (254 bytes: every accepted host fits
    //     whole, so the restart, which reads the host from the field, reaches
    //     the same camera).
    //   - An RTSP port that is not a number from 1 to 65535 fails the start.
    //   - Every request fits its buffer whole (kRtspRequestBytes: the longest
    //     host, port, path and Session value together), so no step fails for
    //     a request's length (see FormatRtspRequest).
    //   - A Session value over 135 characters fails the SETUP video step; a
    //     SETUP answer without one keeps the session of the previous start.
    //   - The 404 retry stops after describeRetries repeats (the first start
    //     runs on the window's thread, which nothing else could free); Abort()
    //     ends its wait at once. Either way the start fails.
    //   - H.264: a description without a sprop line, or one that ends while it
    //     is read, leaves both parameter sets empty (length 0) and the start
    //     goes on to PLAY; a connection lost there fails the PLAY step. The
    //     decoder then relies on parameter sets sent in the stream.
    bool StartRtspSession(std::u16string_view host);
    // One restart attempt after a stall, a close or the stream out of step
    // (see ReadInterleavedHeader): closes the RTSP socket and runs
    // StartRtspSession with the stored host. The old session is not torn
    // down; teardownDue and playing stay as they are. RTP receive thread.
    bool RestartRtspSession();
    // ReadRtspResponse of net/RtspMessages.h on the RTSP socket.
    int ReadRtspResponse(char (&buffer)[kRtspResponseBytes]);
    // ReadParameterSets of net/RtspMessages.h on the RTSP socket, bounded by
    // `descriptionBytes` (-1: unknown). Fills spsText, ppsText, sps, pps and
    // their lengths, except while `playing` is set (a restart): the decoding
    // thread has read them then, without a lock, so a restart consumes the
    // description but keeps the first sets. True when the sprop line was found.
    bool ReadParameterSets(int32_t descriptionBytes = -1);

    // --- RTP-over-TCP receiver (RTP receive thread) ----------------------------

    enum class HeaderResult {
        Read,      // a whole header was read; the packet fields are set
        Failed,    // no byte of the header arrived (error or receive time-out); no
                   // field changed. Go on with the next packet.
        OutOfStep, // the first byte was not "$", or the header stopped after some
                   // but not all of its 16 bytes: the bytes no longer line up with
                   // the packets, so restart the session as after a stall
        Closed,    // the camera closed the connection: every later read would
                   // fail at once, so restart the session as after a stall
        Stalled,   // stallMs (45 s) without any byte: restart the session
        Aborted,   // Abort() was raised: leave the loop
    };
    // Waits up to stallMs for the RTSP socket to become readable (a poll on the
    // socket and the abort signal; bytes already buffered count as readable),
    // then reads the 16 bytes of prefix and RTP header into dataPacket,
    // endOfFrame, audioPacket and payloadLength (RtpPacketFlags has the
    // table). A failing poll is traced "Receiving RTP header is time out!\r\n"
    // and the wait starts again after a pause of idleMs.
    //
    // The receive loop goes through ReceivePacket below.
    HeaderResult ReadInterleavedHeader();

    enum class ReceiveResult {
        Packet,  // a packet was read and handed to the reassembler
        Nothing, // no byte of a header arrived: go on
        Aborted, // Abort() was raised: leave the loop
        // The session must restart; the reassembler has been reset, so no
        // frame joins bytes of two sessions:
        PacketCutShort, // the packet's payload read failed (a time-out in the middle
                        // of a payload leaves the next header's place unknown)
        OutOfStep,      // as HeaderResult::OutOfStep
        Stalled,        // as HeaderResult::Stalled
        Closed,         // as HeaderResult::Closed
    };
    // One turn of the RTP receive loop: reads the next interleaved header and
    // its packet into `reassembler`. On a result that restarts the session the
    // caller calls RestartRtspSession, and while that fails waits reconnectMs
    // with WaitUnlessAborted and tries again.
    ReceiveResult ReceivePacket(RtpReassembler& reassembler);
    // The trace's word for why `result` restarts the session ("packet cut
    // short", "out of step", "no data"), or null when it does not.
    static const char* RestartReason(ReceiveResult result);
    // The packet fields as the reassembler takes them.
    RtpPacketFlags PacketFlags() const {
        return {dataPacket, endOfFrame, audioPacket, payloadLength};
    }

    // --- Stop ------------------------------------------------------------------

    // Any thread. Makes every blocked connect, receive, send and
    // WaitUnlessAborted return at once, and every later one fail, until
    // ResetAbort.
    void Abort() { m_abort.Raise(); }
    // Before the worker threads start again; no thread may be waiting.
    void ResetAbort() { m_abort.Reset(); }
    bool Aborted() const { return m_abort.Raised(); }
    // The pause before a reconnect: true when `timeoutMs` passed, false as soon
    // as Abort() is called.
    bool WaitUnlessAborted(int32_t timeoutMs) const { return !m_abort.WaitFor(timeoutMs); }

    // --- Fields ------------------------------------------------------------------

    CameraCredentials credentials; // set before the connections open; read-only after

    sockaddr_in cameraAddress{};       // target of the video, audio receive and RTSP connections
    sockaddr_in talkAddress{};         // target of the talk connection
    sockaddr_in controlLocalAddress{}; // bound to ctlsock: any address, port 0
    sockaddr_in dataLocalAddress{};    // bound to datsock, as the system assigned it

    // Atomics. playing: set by the RTSP start (window's thread, or the RTP
    // receive thread on a restart), cleared by OpenNetwork/CloseNetwork; read
    // by the audio threads. streamOpen: set by ConnectStream/ConnectImageFeed,
    // cleared by CloseStreamSockets (their thread), the window's stop and
    // OpenNetwork/CloseNetwork; the HTTP audio receive thread reads the audio
    // receive socket only while it is set. initialised: OpenNetwork and
    // CloseNetwork only.
    std::atomic<bool> playing{false};
    std::atomic<bool> streamOpen{false};
    std::atomic<bool> initialised{false};

    // The connection sockets (closed = !IsOpen()). Owners as above. The audio
    // receive thread reads audioReceiveSocket only through BeginAudioReceive.
    CameraSocket audioReceiveSocket{&m_abort};
    CameraSocket videoSocket{&m_abort};
    CameraSocket talkSocket{&m_abort};
    CameraSocket rtspSocket{&m_abort};

    // RTSP session and RTP receiver state, plain fields. Written by the RTSP
    // start before it sets `playing` (which publishes them), and then by the
    // RTP receive thread alone.
    char session[kSessionBytes] = {};
    int32_t payloadLength = 0;
    char host[kRtspHostBytes] = {}; // the RTSP start's host, as it passed IsValidCameraHost
    int32_t teardownDue = 0;
    int32_t endOfFrame = 0;
    int32_t audioPacket = 0;
    int32_t dataPacket = 0;
    char spsText[kParameterSetBytes] = {};
    char ppsText[kParameterSetBytes] = {};
    uint8_t sps[kParameterSetBytes] = {};
    uint8_t pps[kParameterSetBytes] = {};
    int32_t spsLength = 0;
    int32_t ppsLength = 0;

    // RTSP port as decimal text and the stream path, from the camera's
    // Network.RTSP parameters. Until the camera supplies them: "554" and "".
    char rtspPort[kRtspPortBytes] = {};
    char rtspPath[kRtspPathBytes] = {};

    // Set by the video window when the stream is H.264.
    int32_t h264Stream = 0;

  private:
    // Resolves, fills `address` and connects `socket`; on failure the socket
    // is closed.
    bool ConnectSocket(std::u16string_view host, uint16_t port, sockaddr_in& address,
                       CameraSocket& socket);
    void CloseStartupSockets();
    // The owner of the audio receive socket takes it back from its reader
    // before closing or reconnecting it.
    void TakeBackAudioReceive();
    // Formats and sends one request of the session; false when it is too long
    // for its buffer or the socket takes it not.
    bool SendRtspRequest(RtspRequest request);
    void SendTeardown();

    AbortSignal m_abort;
    // The audio receive socket's loan, guarded by m_audioLoanMutex.
    std::mutex m_audioLoanMutex;
    std::condition_variable m_audioReturned;
    bool m_audioLent = false;    // a reader may borrow it
    bool m_audioReading = false; // a reader has it now
    // Start-up sockets of OpenNetwork; -1 when closed. Window's thread only.
    int ctlsock = -1;
    int datsock = -1;
    int datsock_tcp = -1;
};

} // namespace tavrel::net
