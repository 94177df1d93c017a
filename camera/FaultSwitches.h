#pragma once
// The camera's fault switches, so that every failure path of the viewer can run
// against it. They speak of connections, logins and streams of pictures, so that
// the RTSP server can read the same switches for its sessions and video frames.
//
// Set from the command line before the camera starts and only read afterwards.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrel::camera {

struct FaultSwitches {
    // Every media request is answered 401, whatever credentials it carries.
    bool refuseLogin = false;
    // For this long after the camera starts serving, every accepted connection is
    // reset at once.
    std::chrono::milliseconds refuseConnectionsFor{0};
    // At most this many HTTP connections are served at once; further ones are
    // closed at once. None: the server's own limit.
    std::optional<std::size_t> maxConnections;

    // Stream faults, counted per stream in pictures (a still picture is a stream of
    // one picture).
    std::optional<int> closeAfter;      // close once this many pictures were sent
    std::optional<int> silentAfter;     // then send nothing more, keep the connection
    bool closeMidPicture = false;       // cut the fault picture halfway, then close
    bool zeroLength = false;            // announce the fault picture with length 0, no bytes
    std::optional<uint32_t> hugeLength; // announce and send the fault picture with this length
    // RTSP: the fault frame goes out up to the middle of its first packet's
    // payload, then nothing for this many milliseconds, then the rest and the
    // stream goes on.
    std::optional<int> rtpPauseMidPayloadMs;
    int faultPicture = 1;      // 1-based: the picture the four switches above hit
    bool extraHeader = false;  // a header line between the length and the empty line
    bool garbageLines = false; // garbage lines before each part

    // RTSP only. DESCRIBE is answered 404 this many times in each session before
    // it succeeds; every request of this method (empty: none) is answered 406; the
    // H.264 description leaves out its parameter sets; after `resizeAfter` frames
    // the video goes on at resizeWidth x resizeHeight.
    int describe404 = 0;
    std::string rtsp406Method;
    bool noSprop = false;
    bool dropFirstKey = false; // the first video frame (a key frame) of each session is not sent
    std::optional<int> resizeAfter;
    int resizeWidth = 0;
    int resizeHeight = 0;

    // The GSM audio answer: frame N (1-based) goes out cut to its first half and
    // the frames go on after it; the connection closes after this many frames.
    std::optional<int> audioCutFrame;
    std::optional<int> audioCloseAfter;

    // The still picture (/jpg/image.jpg): announced with this length, sent
    // with its real bytes, then the connection closes.
    std::optional<uint32_t> lyingLength;
    // The still picture goes out one byte every this many milliseconds.
    std::optional<int> trickleMs;

    // The parameter CGI's region requests (lists of MDn.Config and updates);
    // the camera's other parameters are answered as always. An update is
    // answered with this status and not stored; every region request is held
    // unanswered; a list answers binary bytes, overlong lines and no key; a
    // list answers this many bytes of filler before its keys.
    std::optional<int> updateStatus;
    bool cgiStall = false;
    bool cgiGarbage = false;
    std::optional<uint32_t> cgiOversize;
    // The first this many region requests are served clean; then this many
    // (none: all the rest) get the faults above.
    int cgiSkip = 0;
    std::optional<int> cgiFaulty;

    // The first this many requests of each media route are served clean;
    // faultyRequests counts from the next one. HTTP media routes only.
    int cleanRequests = 0;
    // Only the first this many requests of each media route (on RTSP: the first
    // this many sessions) get refuseLogin and the stream faults; later ones are
    // served clean. None: every request.
    std::optional<int> faultyRequests;
};

// What a stream does at one picture.
enum class PictureStep {
    Send,            // the picture as encoded
    SendEmpty,       // announced with length 0, no bytes
    SendHuge,        // announced with the huge length: the picture cut or zero-padded to it
    CutAndClose,     // the head and half of the bytes, then close
    PauseMidPayload, // RTSP: up to the middle of the first packet's payload, a pause, the rest
    Close,           // no picture: close the stream
    GoSilent,        // no picture: send nothing more and hold the connection
};

// The step for picture `number` (1-based) of a stream. The ends of a stream come
// first (close-after, then silent-after), then the one-picture faults in the
// order close-mid-picture, zero-length, huge-length, rtp-pause-mid-payload.
PictureStep PlanPicture(const FaultSwitches& faults, int number);

} // namespace tavrel::camera
