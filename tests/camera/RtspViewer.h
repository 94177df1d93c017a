#pragma once
// The viewer's side of an RTSP session, for the camera's tests: its exact request
// texts (fixed CSeq, SETUP before DESCRIBE), its reading of the answers (lines of
// at most 126 bytes, the status texts it looks for, the Session line of the first
// SETUP, the sprop-parameter-sets line), and its reading and assembly of the
// interleaved packets that follow PLAY.
#include "tests/camera/ViewerReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::camera::test {

// One interleaved packet as the viewer reads it: 4 prefix bytes, 12 header bytes,
// then length - 12 payload bytes.
struct RtpPacket {
    uint8_t channel = 0;
    uint8_t typeByte = 0; // the marker bit and payload type
    std::string payload;
};

// The viewer's frame assembly: payloads from one marker to the next, in H.264
// mode less the first two bytes of every packet after a frame's first, and the
// whole less its last two bytes. Audio and RTCP packets pass by.
class ViewerAssembler {
  public:
    explicit ViewerAssembler(bool h264) : m_h264(h264) {}
    // A frame when this packet ends one of length above 0.
    std::optional<std::string> Add(const RtpPacket& packet);

  private:
    bool m_h264;
    bool m_endOfFrame = false; // the classification, kept over unknown type bytes
    bool m_audio = false;
    bool m_stripNext = false;
    std::string m_frame;
};

// The H.264 thread's unit from one frame: a start code, then either the frame, or
// for FU-A the rebuilt NAL header and the frame from its third byte.
std::string ViewerAnnexB(const std::string& frame);

class RtspViewer {
  public:
    // Connects and sends the first SETUP at once, as the viewer does.
    RtspViewer(uint16_t port, std::string path, int timeoutMs = 5000);

    // The viewer's response codes: 0 failure, 1 "200 OK", 2 "404 Not Found"; a 406
    // returns 0 at once and sets saw406.
    struct Answer {
        int code = 0;
        std::string text;
    };
    Answer ReadAnswer();
    void Send(const std::string& bytes);
    std::string Request(const std::string& method) const; // "SETUP audio", "DESCRIBE", ...

    // The whole start: SETUP video, its Session, SETUP audio, DESCRIBE (again while
    // it answers 404), the parameter sets in H.264 mode, PLAY. True when playing.
    bool Start(bool h264);
    // Reads the next packet; false on a time-out or close (see Reader().LastEnd()).
    bool ReadPacket(RtpPacket& packet);

    ViewerReader& Reader() { return m_reader; }
    const std::string& Session() const { return m_session; }

    bool saw406 = false;
    std::string failedStep; // after a false Start
    std::vector<int> describeCodes;
    std::string describeText; // the last DESCRIBE answer's head
    std::string sps, pps;     // decoded from the description (H.264)

  private:
    bool ReadParameterSets();

    std::string m_path;
    uint16_t m_port;
    ViewerReader m_reader;
    std::string m_session;
};

} // namespace tavrel::camera::test
