#include "tests/camera/RtspViewer.h"

#include <sys/socket.h>
#include <thread>

extern "C" {
#include <libavutil/base64.h>
}

namespace tavrel::camera::test {
namespace {

std::string SetupVideo(uint16_t port, const std::string& path) {
    return "SETUP rtsp://127.0.0.1:" + std::to_string(port) + "/" + path +
           "/track0 RTSP/1.0\r\nCSeq: 0\r\nTransport: "
           "RTP/AVP/TCP;unicast;interleaved=0-1;client_port=5555-5556\r\n\r\n";
}

// The viewer's Base64: characters outside the alphabet are skipped.
std::string DecodeBase64(const std::string& text) {
    std::string clean;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')
            clean += c;
    }
    while (clean.size() % 4 != 0)
        clean += '=';
    std::string out(clean.size(), '\0');
    const int n = av_base64_decode(reinterpret_cast<uint8_t*>(out.data()), clean.c_str(),
                                   static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

} // namespace

std::optional<std::string> ViewerAssembler::Add(const RtpPacket& packet) {
    if (packet.channel == 1 || packet.channel == 3)
        return std::nullopt;
    if (packet.typeByte == 0x60 || packet.typeByte == 0xE0) {
        m_endOfFrame = packet.typeByte == 0xE0;
        m_audio = false;
    } else if (packet.typeByte == 0x08) {
        m_endOfFrame = false;
        m_audio = true;
    }
    if (m_audio)
        return std::nullopt;
    std::string payload = packet.payload;
    if (m_stripNext) {
        payload.erase(0, 2);
        m_stripNext = false;
    }
    m_frame += payload;
    if (!m_endOfFrame) {
        m_stripNext = m_h264;
        return std::nullopt;
    }
    std::string frame;
    frame.swap(m_frame);
    if (frame.size() <= 2)
        return std::nullopt;
    frame.resize(frame.size() - 2);
    return frame;
}

std::string ViewerAnnexB(const std::string& frame) {
    std::string unit("\0\0\0\1", 4);
    if (frame.size() >= 2 && (frame[0] & 0x1F) == 28) {
        unit += static_cast<char>((frame[1] & 0x1F) | (frame[0] & 0x60));
        unit += frame.substr(2);
    } else {
        unit += frame;
    }
    return unit;
}

RtspViewer::RtspViewer(uint16_t port, std::string path, int timeoutMs)
    : m_path(std::move(path)), m_port(port), m_reader(port, SetupVideo(port, m_path), timeoutMs) {}

void RtspViewer::Send(const std::string& bytes) {
    send(m_reader.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::string RtspViewer::Request(const std::string& method) const {
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(m_port) + "/" + m_path;
    if (method == "SETUP video")
        return SetupVideo(m_port, m_path);
    if (method == "SETUP audio")
        return "SETUP " + url +
               "/track1 RTSP/1.0\r\nCSeq: 0\r\nTransport: "
               "RTP/AVP/TCP;unicast;interleaved=2-3;client_port=5557-5558\r\nSession: " +
               m_session + "\r\n\r\n";
    if (method == "DESCRIBE")
        return "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nSession: " + m_session + "\r\n\r\n";
    if (method == "PLAY")
        return "PLAY " + url + " RTSP/1.0\r\nCSeq: 2\r\nSession: " + m_session +
               "\r\nRange: npt=0\r\n\r\n";
    return "TEARDOWN " + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + m_session + "\r\n\r\n";
}

RtspViewer::Answer RtspViewer::ReadAnswer() {
    Answer answer;
    std::string line;
    while (m_reader.ReadLine(line) > 0) {
        if (line.find("RTSP/1.0 200 OK\r\n") != std::string::npos) {
            answer.code = 1;
        } else if (line.find("RTSP/1.0 406 Not Acceptable\r\n") != std::string::npos) {
            saw406 = true;
            answer.code = 0;
            answer.text += line;
            return answer;
        } else if (line.find("RTSP/1.0 404 Not Found\r\n") != std::string::npos) {
            answer.code = 2;
        }
        answer.text += line;
        if (line == "\r\n")
            break;
    }
    return answer;
}

bool RtspViewer::ReadParameterSets() {
    std::string line;
    while (m_reader.ReadLine(line) > 0) {
        const std::size_t at = line.find("sprop-parameter-sets=");
        if (at == std::string::npos)
            continue;
        std::string value = line.substr(at + 21);
        value = value.substr(0, value.find_first_of(" \t\r\n"));
        const std::size_t comma = value.find(',');
        sps = DecodeBase64(value.substr(0, comma));
        pps = comma == std::string::npos ? "" : DecodeBase64(value.substr(comma + 1));
        return true;
    }
    return false;
}

bool RtspViewer::Start(bool h264) {
    const Answer video = ReadAnswer();
    if (video.code == 0) {
        failedStep = "SETUP video";
        return false;
    }
    if (const std::size_t at = video.text.find("Session: "); at != std::string::npos)
        m_session = video.text.substr(at + 9, video.text.find("\r\n", at) - at - 9);
    Send(Request("SETUP audio"));
    const int audio = ReadAnswer().code;
    if (video.code * audio == 0) {
        failedStep = "SETUP audio";
        return false;
    }
    Send(Request("DESCRIBE"));
    Answer describe = ReadAnswer();
    describeCodes.push_back(describe.code);
    int state = video.code * audio * describe.code;
    while (state > 1) {
        // The viewer waits 500 ms; the camera does not care how long.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Send(Request("DESCRIBE"));
        describe = ReadAnswer();
        describeCodes.push_back(describe.code);
        state = describe.code;
    }
    describeText = describe.text;
    if (state == 0) {
        failedStep = "DESCRIBE";
        return false;
    }
    if (h264 && !ReadParameterSets()) {
        failedStep = "sprop-parameter-sets";
        return false;
    }
    Send(Request("PLAY"));
    if (ReadAnswer().code == 0) {
        failedStep = "PLAY";
        return false;
    }
    return true;
}

bool RtspViewer::ReadPacket(RtpPacket& packet) {
    std::string head;
    if (m_reader.ReadExact(head, 16) != 16)
        return false;
    packet.channel = static_cast<uint8_t>(head[1]);
    packet.typeByte = static_cast<uint8_t>(head[5]);
    const int length = (static_cast<uint8_t>(head[2]) << 8) | static_cast<uint8_t>(head[3]);
    packet.payload.clear();
    return length >= 12 && m_reader.ReadExact(packet.payload, length - 12) == length - 12;
}

} // namespace tavrel::camera::test
