/*
 * Implements the camera connection declared in net/CameraConnection.h on POSIX sockets.
 * OpenNetwork makes the start-up sockets, and CloseNetwork sends an RTSP TEARDOWN when one is due
 * and then closes everything. The HTTP connections resolve the host, connect through ConnectSocket
 * and send a Basic-authorised GET. StartRtspSession runs SETUP, DESCRIBE and PLAY on the RTSP
 * socket, and ReceivePacket then reads interleaved RTP packets from it. A mutex and condition
 * variable lend the audio receive socket to its reader one read at a time, so the owner never
 * closes it under a pending read.
 */
#include "net/CameraConnection.h"

#include "net/CameraHost.h"

#include "platform/MessageBoxes.h"
#include "platform/Numbers.h"
#include "platform/TextCodec.h"
#include "platform/Timing.h"
#include "platform/Trace.h"

extern "C" {
#include <libavutil/base64.h>
}

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <unistd.h>

namespace tavrel::net {
namespace {

// Each request is an snprintf format whose last %s takes the Base64 token; the still-image one
// also takes a number first.
constexpr char kMjpegRequest[] = "GET /mjpg/video.mjpg HTTP/1.1\r\nAuthorization: Basic %s\r\n\r\n";
constexpr char kAudioReceiveRequest[] =
    "GET /camera-cgi/audio/receive.cgi HTTP/1.1\r\nAuthorization: Basic %s\r\n\r\n";
constexpr char kStillImageRequest[] =
    "GET /jpg/image.jpg?r=%d HTTP/1.1\r\nAuthorization: Basic %s\r\n\r\n";
constexpr char kTalkRequest[] =
    "GET /camera-cgi/audio/transmit.cgi HTTP/1.1\r\nConnection: Keep-Alive\r\n"
    "Cache-Control: no-cache\r\nAuthorization: Basic %s\r\n\r\n";

// Room for any request here: the token is at most 172 characters, so the longest format, the talk
// request, fits well; snprintf would cut a longer text rather than overrun.
constexpr int kRequestBytes = 1024;

// Base64 of "login:password", formed afresh for every request. An empty login
// and password still give ":" and its Base64 form.
std::string BasicToken(const CameraCredentials& credentials) {
    // Holds at most 63 login characters, ':' and 63 password characters plus the terminator, 128
    // bytes within 130; the %.63s precision cuts longer fields.
    char plain[130] = {};
    std::snprintf(plain, sizeof plain, "%.63s:%.63s", credentials.login, credentials.password);
    char encoded[512] = {};
    // Base64 of at most 127 bytes is 4 × ceil(127/3) = 172 characters plus a terminator, well
    // inside the 512 bytes.
    av_base64_encode(encoded, sizeof encoded, reinterpret_cast<const uint8_t*>(plain),
                     static_cast<int>(std::strlen(plain)));
    return encoded;
}

// The request is sent whole; a failed send shows up at the next receive.
void SendRequest(CameraSocket& socket, const char* request) {
    // A failed send is only traced; the caller still reports success, and the dead connection
    // fails the first read.
    if (!socket.Send(request, std::strlen(request)))
        platform::Trace("net", "sending the request failed");
}

// Takes only the first IPv4 stream address the resolver returns; `address` is left untouched on
// failure.
bool ResolveIPv4(const std::string& name, in_addr& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    // Rounds up, so 0.4 ms left gives 1 ms rather than 0, which would make poll return at once; a
    // passed deadline gives 0, a poll that does not wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads and drops what is waiting on `fd`. False when the peer has closed or
// the connection failed.
bool DropWaiting(int fd) {
    // Non-blocking reads until the buffer is empty: EAGAIN means the connection is alive with
    // nothing more waiting (true), 0 means the peer closed, and any other error also gives false.
    char scratch[16384];
    for (;;) {
        const ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Sends `length` bytes of `text` on `fd`, shuts the write side and reads and
// drops what arrives until the peer closes, all within `drainMs`. Plain polls
// on the socket alone: the stop has raised the abort signal already, which
// would end the connection's own waits at once. Reading while the request
// waits for room, and after it, frees a camera blocked writing media to us so
// that it gets to the request; the shut write side then tells it that no
// request follows, and a camera that closes ends the wait at once. Returns
// what happened, for the trace.
const char* SendThenDrain(int fd, const char* text, std::size_t length, int32_t drainMs) {
    // One deadline covers both the send and the drain, so the whole stop waits at most drainMs.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(drainMs);
    std::size_t sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL keeps a camera that has closed from raising SIGPIPE; MSG_DONTWAIT leaves
        // every wait to the poll below and its deadline.
        const ssize_t n = send(fd, text + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return "TEARDOWN not sent";
        // POLLIN as well as POLLOUT, so media arriving while the request waits for room is read
        // and dropped, which lets the camera move on to reading the request.
        pollfd entry{fd, POLLOUT | POLLIN, 0};
        const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return "TEARDOWN not sent";
        // With only POLLOUT set the loop simply tries the send again.
        if ((entry.revents & POLLIN) && !DropWaiting(fd))
            return "TEARDOWN not sent: the camera closed";
    }
    // Reached only once every byte of the request is sent.
    shutdown(fd, SHUT_WR);
    for (;;) {
        // Drains before each poll, so bytes already waiting and a close that already happened are
        // seen without waiting.
        if (!DropWaiting(fd))
            return nullptr; // the camera closed after reading the request
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // A failing poll ends the drain untraced, like a clean close.
        if (ready < 0)
            return nullptr;
        if (ready == 0)
            return "TEARDOWN sent; the camera did not close within the drain time";
    }
}

void CloseFd(int& fd) {
    // Resetting to -1 makes a second call harmless, so a number reused by a later socket is never
    // closed here.
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void SetReceiveTimeout(int fd, int32_t timeoutMs) {
    timeval timeout{};
    // For example, 2500 ms gives tv_sec 2 and tv_usec 500000.
    timeout.tv_sec = timeoutMs / 1000;
    timeout.tv_usec = (timeoutMs % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

} // namespace

// 554 is the RTSP default port, kept when the camera's reply has no port.
CameraConnection::CameraConnection() {
    // Copies the three digits and the terminator into the 6-byte field.
    std::memcpy(rtspPort, "554", 4);
}

CameraConnection::~CameraConnection() {
    // CloseNetwork does nothing unless initialised; the second call closes start-up sockets of an
    // object that never became initialised.
    CloseNetwork();
    CloseStartupSockets();
}

void CameraConnection::CloseStartupSockets() {
    // The RTSP socket counts as a start-up socket because OpenNetwork creates it.
    CloseFd(ctlsock);
    CloseFd(datsock);
    CloseFd(datsock_tcp);
    rtspSocket.Close();
}

bool CameraConnection::OpenNetwork() {
    // Cleared first, so a failed start leaves CloseNetwork with nothing to do.
    initialised = false;
    // A second start must not leak the sockets of the first.
    CloseStartupSockets();
    const int32_t receiveTimeoutMs = platform::CurrentTiming().receiveTimeoutMs;
    // Every failure path shows its box and closes whatever this start has made so far.
    auto fail = [this](std::u16string_view box) {
        platform::ShowApplicationBox(box);
        CloseStartupSockets();
        return false;
    };

    ctlsock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (ctlsock < 0)
        return fail(u"open ctlsock failed!");
    SetReceiveTimeout(ctlsock, receiveTimeoutMs);
    controlLocalAddress = {};
    controlLocalAddress.sin_family = AF_INET;
    controlLocalAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose a free port at bind.
    controlLocalAddress.sin_port = 0;
    if (bind(ctlsock, reinterpret_cast<const sockaddr*>(&controlLocalAddress),
             sizeof controlLocalAddress) != 0)
        return fail(u"bind ctlsock failed!");

    datsock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (datsock < 0)
        return fail(u"open datsock failed!");
    // The data socket binds with the same settings; getsockname below then reads the port the
    // system gave it back into dataLocalAddress.
    dataLocalAddress = controlLocalAddress;
    if (bind(datsock, reinterpret_cast<const sockaddr*>(&dataLocalAddress),
             sizeof dataLocalAddress) != 0)
        return fail(u"bind datsock failed!");

    datsock_tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (datsock_tcp < 0)
        return fail(u"create datsock_tcp failed!");
    SetReceiveTimeout(datsock_tcp, receiveTimeoutMs);

    socklen_t length = sizeof dataLocalAddress;
    if (getsockname(datsock, reinterpret_cast<sockaddr*>(&dataLocalAddress), &length) != 0)
        return fail(u"getsockname() datsock failed!");

    if (!rtspSocket.Create()) {
        platform::Trace("net", "sock\r\n");
        CloseStartupSockets();
        return false;
    }

    playing = false;
    streamOpen = false;
    // The audio reader is woken and waited for before the audio receive socket is closed.
    TakeBackAudioReceive();
    talkSocket.Close();
    videoSocket.Close();
    audioReceiveSocket.Close();
    // Set last, so it is true only when every start-up socket exists.
    initialised = true;
    return true;
}

void CameraConnection::CloseNetwork() {
    if (!initialised)
        return;
    if (teardownDue) {
        // Sent before CloseStartupSockets, which closes the RTSP socket that the TEARDOWN needs.
        SendTeardown();
        teardownDue = 0;
    }
    CloseStartupSockets();
    playing = false;
    streamOpen = false;
    // The audio socket is taken back from its reader before it is closed.
    TakeBackAudioReceive();
    videoSocket.Close();
    audioReceiveSocket.Close();
    talkSocket.Close();
    initialised = false;
}

bool CameraConnection::ConnectSocket(std::u16string_view hostText, uint16_t port,
                                     sockaddr_in& address, CameraSocket& socket) {
    // Closed first, so every failed return leaves the socket closed.
    socket.Close();
    // A stop in progress: no resolver call, no box, no connect.
    if (m_abort.Raised())
        return false;
    const std::string name = platform::ToAnsi(hostText);
    in_addr resolved{};
    if (!ResolveIPv4(name, resolved)) {
        platform::TraceF("net", "cannot resolve \"%s\"", name.c_str());
        platform::ShowApplicationBox(u"Can't create connection to ZEDur");
        return false;
    }
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr = resolved;
    address.sin_port = htons(port);
    const platform::Timing& timing = platform::CurrentTiming();
    // Connect returns 0 or an error number that system_category turns into the traced text.
    if (const int error = socket.Connect(address, timing.connectTimeoutMs, timing.receiveTimeoutMs);
        error != 0) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &resolved, text, sizeof text);
        platform::TraceF("net", "connect to %s:%u failed: %s", text, static_cast<unsigned>(port),
                         std::system_category().message(error).c_str());
        return false;
    }
    return true;
}

bool CameraConnection::ConnectStream(std::u16string_view hostText, uint16_t port) {
    char request[kRequestBytes] = {};
    // Clears the loan and waits out any read, because the audio receive socket is closed and
    // reconnected below.
    TakeBackAudioReceive();
    if (!ConnectSocket(hostText, port, cameraAddress, videoSocket))
        return false;
    // Both connections use the same host and port, so the second ConnectSocket writes the same
    // address into cameraAddress again.
    std::snprintf(request, sizeof request, kMjpegRequest, BasicToken(credentials).c_str());
    SendRequest(videoSocket, request);

    if (!ConnectSocket(hostText, port, cameraAddress, audioReceiveSocket)) {
        videoSocket.Close();
        return false;
    }
    std::snprintf(request, sizeof request, kAudioReceiveRequest, BasicToken(credentials).c_str());
    SendRequest(audioReceiveSocket, request);
    // The status line and the header lines before the GSM frames; their
    // results don't matter: a dead connection fails the audio reads later.
    char line[kLineBufferBytes] = {};
    // Reads exactly three lines; a longer or shorter answer head would leave the reader starting
    // at the wrong byte.
    for (int i = 0; i < 3; ++i)
        ReadLine(audioReceiveSocket, line);

    {
        // Lent only after the head lines are read, so the reader's first byte is frame data;
        // BeginAudioReceive also needs streamOpen, which is set next.
        std::lock_guard lock(m_audioLoanMutex);
        m_audioLent = true;
    }
    streamOpen = true;
    return true;
}

bool CameraConnection::ConnectImageFeed(std::u16string_view hostText, uint16_t port) {
    if (!ConnectSocket(hostText, port, cameraAddress, videoSocket))
        return false;
    // The number only makes successive fetches differ for caches on the way.
    // Seeded with the time in seconds: fetches within one second share it.
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    // Gives 0 to 99; the same second gives the same seed and so the same number.
    const int number = static_cast<int>(generator() % 100);
    char request[kRequestBytes] = {};
    std::snprintf(request, sizeof request, kStillImageRequest, number,
                  BasicToken(credentials).c_str());
    SendRequest(videoSocket, request);
    streamOpen = true;
    return true;
}

bool CameraConnection::OpenTalkChannel(std::u16string_view hostText, uint16_t port) {
    // An open talk socket is reused as it is; `hostText` and `port` are ignored then.
    if (talkSocket.IsOpen())
        return true;
    if (!ConnectSocket(hostText, port, talkAddress, talkSocket))
        return false;
    char request[kRequestBytes] = {};
    std::snprintf(request, sizeof request, kTalkRequest, BasicToken(credentials).c_str());
    SendRequest(talkSocket, request);
    return true;
}

int CameraConnection::ReadImagePart(uint8_t* buffer, int capacity) {
    return net::ReadImagePart(videoSocket, buffer, capacity);
}

void CameraConnection::CloseStreamSockets() {
    // Cleared first, so BeginAudioReceive refuses any new loan before the socket is taken back and
    // closed.
    streamOpen = false;
    TakeBackAudioReceive();
    videoSocket.Close();
    audioReceiveSocket.Close();
}

// The loan rather than an atomic descriptor: the socket's buffer and
// descriptor are plain fields, and a reader that read the number just before
// the close would still poll a reused one. shutdown() from the owner's thread
// only changes the connection's state, never the descriptor, so it is safe
// while the reader polls, and it ends that poll at once (a silent camera
// would otherwise hold the owner for the whole receive time-out).
void CameraConnection::TakeBackAudioReceive() {
    std::unique_lock lock(m_audioLoanMutex);
    m_audioLent = false;
    // Shuts the connection down only while a read is under way, so an idle taken-back socket stays
    // as it is until its close.
    if (m_audioReading && audioReceiveSocket.IsOpen())
        shutdown(audioReceiveSocket.Fd(), SHUT_RDWR);
    // Returns at once when no reader holds the socket. A thread between its own BeginAudioReceive
    // and EndAudioReceive must not call this: it would wait for itself.
    m_audioReturned.wait(lock, [this] { return !m_audioReading; });
}

ByteSource* CameraConnection::BeginAudioReceive() {
    std::lock_guard lock(m_audioLoanMutex);
    // Both flags are checked under the same mutex that TakeBackAudioReceive holds, so a reader
    // either gets the socket before the take-back sees m_audioReading or is refused.
    if (!m_audioLent || !streamOpen)
        return nullptr;
    m_audioReading = true;
    return &audioReceiveSocket;
}

void CameraConnection::EndAudioReceive(bool broken) {
    {
        std::lock_guard lock(m_audioLoanMutex);
        m_audioReading = false;
        // A broken connection ends the loan: BeginAudioReceive returns null until ConnectStream
        // lends it again.
        if (broken)
            m_audioLent = false;
    }
    // Wakes an owner blocked in TakeBackAudioReceive.
    m_audioReturned.notify_all();
}

// --- RTSP session ------------------------------------------------------------

static_assert(kSessionBytes == kSessionMaxChars + 1);
// These tie the field sizes to the limits of net/CameraHost.h and net/RtspMessages.h, so a change
// to either side fails the build instead of cutting a host or Session value.
static_assert(kRtspHostBytes == kRtspHostMaxChars + 1);
static_assert(kRtspPortBytes == kRtspPortMaxChars + 1);
static_assert(kRtspPathBytes >= kRtspPathMaxChars + 1);
// Equal sizes let ReadParameterSets copy the whole arrays from ParameterSets with memcpy.
static_assert(kParameterSetBytes == static_cast<std::size_t>(kParameterSetCapacity));

bool CameraConnection::SendRtspRequest(RtspRequest request) {
    char text[kRtspRequestBytes] = {};
    // A negative length means the request did not fit; nothing is sent then.
    const int length = FormatRtspRequest(request, host, rtspPort, rtspPath, session, text);
    if (length < 0) {
        platform::TraceF("rtsp", "request longer than %d bytes not sent", kRtspRequestBytes - 1);
        return false;
    }
    return rtspSocket.Send(text, static_cast<std::size_t>(length));
}

void CameraConnection::SendTeardown() {
    char text[kRtspRequestBytes] = {};
    const int length =
        FormatRtspRequest(RtspRequest::Teardown, host, rtspPort, rtspPath, session, text);
    // Nothing is sent when the request does not fit or the RTSP socket is already closed.
    if (length < 0 || !rtspSocket.IsOpen())
        return;
    // A null outcome is a clean close or a failed poll, which are not traced.
    if (const char* outcome = SendThenDrain(rtspSocket.Fd(), text, static_cast<std::size_t>(length),
                                            platform::CurrentTiming().teardownDrainMs))
        platform::Trace("rtsp", outcome);
}

int CameraConnection::ReadRtspResponse(char (&buffer)[kRtspResponseBytes]) {
    return net::ReadRtspResponse(rtspSocket, buffer);
}

bool CameraConnection::ReadParameterSets(int32_t descriptionBytes) {
    ParameterSets sets;
    const bool found = net::ReadParameterSets(rtspSocket, descriptionBytes, sets);
    // During a restart the description is still read off the socket, so the stream stays in step,
    // but the first sets are kept.
    if (playing)
        return found;
    std::memcpy(spsText, sets.spsText, sizeof spsText);
    std::memcpy(ppsText, sets.ppsText, sizeof ppsText);
    std::memcpy(sps, sets.sps, sizeof sps);
    std::memcpy(pps, sets.pps, sizeof pps);
    spsLength = sets.spsLength;
    ppsLength = sets.ppsLength;
    return found;
}

bool CameraConnection::StartRtspSession(std::u16string_view hostText) {
    const std::string name = platform::ToAnsi(hostText);
    if (!IsValidCameraHost(name)) {
        // At most 300 bytes of it: the page's text may be of any length.
        platform::TraceF("rtsp",
                         "host \"%.300s\" (%zu bytes) refused: a camera host is 1 to %zu "
                         "letters, digits, '.' and '-'",
                         name.c_str(), name.size(), kCameraHostMaxChars);
        return false;
    }
    // Cleared whole so that the terminator follows; an accepted name has at most 253 bytes, so it
    // fits the 254-byte field with its terminator.
    std::memset(host, 0, sizeof host);
    std::memcpy(host, name.data(), name.size());

    // Checked after the host is stored, but before the resolver call that could block.
    if (m_abort.Raised())
        return false;
    in_addr resolved{};
    if (!ResolveIPv4(name, resolved)) {
        platform::Trace("rtsp", "Can't create connection to ZEDur");
        return false;
    }
    // For example, the default "554" gives 554; text that is not a port number gives a value
    // outside 1 to 65535.
    const int32_t port = platform::ParseAtoi(rtspPort);
    if (port < 1 || port > 65535) {
        platform::TraceF("rtsp", "RTSP port \"%s\" is not a port number", rtspPort);
        return false;
    }
    cameraAddress = {};
    cameraAddress.sin_family = AF_INET;
    cameraAddress.sin_addr = resolved;
    cameraAddress.sin_port = htons(static_cast<uint16_t>(port));

    const platform::Timing& timing = platform::CurrentTiming();
    if (const int error =
            rtspSocket.Connect(cameraAddress, timing.connectTimeoutMs, timing.receiveTimeoutMs);
        error != 0) {
        // These errors mean no socket or buffer could be had, traced with the text of a failed
        // socket creation rather than a failed connect.
        const bool noSocket =
            error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
        platform::TraceF("rtsp", "%s: %s",
                         noSocket ? "create RTSP socket failed!\r\n"
                                  : "connect to RTSP server failed",
                         std::system_category().message(error).c_str());
        return false;
    }

    auto fail = [](const char* text) {
        platform::Trace("rtsp", text);
        return false;
    };
    char response[kRtspResponseBytes] = {};
    // A failed send counts as 0; a zero from either SETUP makes the product at the audio check
    // zero and fails the start there.
    const int setupVideo =
        SendRtspRequest(RtspRequest::SetupVideo) ? ReadRtspResponse(response) : 0;
    if (setupVideo == kRtspFailed)
        return fail("SETUP RTSP video socket failed");
    // Reads the Session value from the SETUP video answer; the later requests carry it.
    if (ExtractSession(response, session) == SessionValue::TooLong)
        return fail("SETUP RTSP video socket failed: Session value longer than 135 characters");

    const int setupAudio =
        SendRtspRequest(RtspRequest::SetupAudio) ? ReadRtspResponse(response) : 0;
    if (setupVideo * setupAudio == 0)
        return fail("setup RTSP audio socket failed");

    const int describe = SendRtspRequest(RtspRequest::Describe) ? ReadRtspResponse(response) : 0;
    int state = setupVideo * setupAudio * describe;
    if (state == 0)
        return fail("describe RTSP video socket failed");
    // Any 404 so far: the camera is not ready to describe the stream yet.
    for (int retries = 0; state != kRtspOk; ++retries) {
        if (retries >= timing.describeRetries)
            return fail("describe RTSP video socket failed: the camera kept answering 404");
        if (!WaitUnlessAborted(timing.describeRetryMs))
            return fail("describe RTSP video socket failed: stopped");
        // A fresh answer replaces the one in `response`; only kRtspFailed ends the start at once.
        state = SendRtspRequest(RtspRequest::Describe) ? ReadRtspResponse(response) : 0;
        if (state == kRtspFailed)
            return fail("describe RTSP video socket failed");
    }

    if (h264Stream)
        ReadParameterSets(ContentLength(response));

    if ((SendRtspRequest(RtspRequest::Play) ? ReadRtspResponse(response) : 0) == kRtspFailed)
        return fail("start to play RTSP video failed");
    // playing is set last because it publishes the session fields to the other threads.
    teardownDue = 1;
    playing = true;
    return true;
}

bool CameraConnection::RestartRtspSession() {
    // Closed before the abort check, so the old socket is closed whichever way this returns.
    rtspSocket.Close();
    if (m_abort.Raised())
        return false;
    // The stored 8-bit host is widened again and validated once more by StartRtspSession.
    return StartRtspSession(platform::FromAnsi(host));
}

// --- RTP-over-TCP receiver ----------------------------------------------------

CameraConnection::ReceiveResult CameraConnection::ReceivePacket(RtpReassembler& reassembler) {
    ReceiveResult result = ReceiveResult::Nothing;
    switch (ReadInterleavedHeader()) {
    case HeaderResult::Read:
        // The packet fields just set by ReadInterleavedHeader tell the reassembler how many
        // payload bytes to read and what they belong to.
        result = PacketReadFailed(reassembler.ReadPacket(rtspSocket, PacketFlags()))
                     ? ReceiveResult::PacketCutShort
                     : ReceiveResult::Packet;
        break;
    case HeaderResult::Failed:
        // Returned as it is, without the abort check below: ReadInterleavedHeader has already
        // turned an aborted read into Aborted.
        return ReceiveResult::Nothing;
    case HeaderResult::Aborted:
        return ReceiveResult::Aborted;
    case HeaderResult::OutOfStep:
        result = ReceiveResult::OutOfStep;
        break;
    case HeaderResult::Stalled:
        result = ReceiveResult::Stalled;
        break;
    case HeaderResult::Closed:
        result = ReceiveResult::Closed;
        break;
    }
    // A read cut short by the stop is the stop, not a fault of the stream.
    if (result != ReceiveResult::Packet && m_abort.Raised())
        return ReceiveResult::Aborted;
    // A non-null reason marks a restart, and the reset drops any partial frame, so none joins
    // bytes of two sessions.
    if (RestartReason(result))
        reassembler.Reset();
    return result;
}

const char* CameraConnection::RestartReason(ReceiveResult result) {
    switch (result) {
    case ReceiveResult::PacketCutShort:
        return "packet cut short";
    case ReceiveResult::OutOfStep:
        return "out of step";
    case ReceiveResult::Stalled:
    case ReceiveResult::Closed:
        return "no data";
    case ReceiveResult::Packet:
    case ReceiveResult::Nothing:
    case ReceiveResult::Aborted:
        break;
    }
    return nullptr;
}

CameraConnection::HeaderResult CameraConnection::ReadInterleavedHeader() {
    const platform::Timing& timing = platform::CurrentTiming();
    for (;;) {
        // Returns 0 when readable, ECANCELED on Abort(), ETIMEDOUT after stallMs; any other value
        // is a failing poll.
        const int waited = rtspSocket.WaitReadable(timing.stallMs);
        if (waited == 0)
            break;
        if (waited == ECANCELED)
            return HeaderResult::Aborted;
        if (waited == ETIMEDOUT) {
            platform::TraceF("rtp", "no data for %d ms: the stream stalled",
                             static_cast<int>(timing.stallMs));
            return HeaderResult::Stalled;
        }
        platform::Trace("rtp", "Receiving RTP header is time out!\r\n");
        // A poll that fails at once would otherwise spin.
        if (!WaitUnlessAborted(timing.idleMs))
            return HeaderResult::Aborted;
    }
    RtpPacketFlags flags = PacketFlags();
    const int read = net::ReadInterleavedHeader(rtspSocket, flags);
    // 0 bytes is the camera's close, not a missing header.
    if (read == 0) {
        platform::Trace("rtp", "the camera closed the RTSP connection");
        return HeaderResult::Closed;
    }
    // Partial or failed reads are checked against the abort signal first, so a read ended by the
    // stop is never taken for a fault of the stream.
    if (read != kInterleavedHeaderBytes) {
        if (m_abort.Raised())
            return HeaderResult::Aborted;
        return read == kInterleavedOutOfStep ? HeaderResult::OutOfStep : HeaderResult::Failed;
    }
    // The fields change only after a whole header, so Failed and OutOfStep leave the previous
    // values.
    dataPacket = flags.dataPacket;
    endOfFrame = flags.endOfFrame;
    audioPacket = flags.audioPacket;
    payloadLength = flags.payloadLength;
    return HeaderResult::Read;
}

} // namespace tavrel::net
