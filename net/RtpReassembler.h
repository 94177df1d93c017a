#pragma once
// The RTP-over-TCP receiver's reading, pure over a ByteSource: the 16 bytes of
// interleaved prefix and RTP header before each packet, and the reassembly of
// the payloads into video frames and 160-byte audio blocks. The receive thread
// (one per video window, RTSP modes) waits for the header on the RTSP socket
// with CameraConnection::ReadInterleavedHeader, then hands the packet to its
// RtpReassembler, in a loop; tests and fuzzers feed both from memory.
//
// Only a fixed subset of RTP is read: the channel, the length, and the marker
// and payload-type byte. Sequence numbers, timestamps, SSRC, CSRC lists and
// header extensions are not interpreted; nothing is reordered.
#include "net/ByteSource.h"

#include <cstdint>
#include <memory>

namespace tavrel::net {

inline constexpr int kInterleavedHeaderBytes = 16;      // "$", channel, length, 12-byte RTP header
inline constexpr int kInterleavedOutOfStep = -2;        // ReadInterleavedHeader: see there
inline constexpr int32_t kRtpFrameBufferBytes = 983040; // one ring slot
inline constexpr int32_t kAudioBlockBytes = 160;        // 20 ms of 8 kHz G.711 A-law

// What the last header said about its packet. The classification fields keep
// their values from packet to packet: a marker/payload-type byte that the
// table below does not name leaves them as the packet before set them.
struct RtpPacketFlags {
    int32_t dataPacket = 0;    // 1: RTP (channel neither 1 nor 3); 0: RTCP
    int32_t endOfFrame = 0;    // 1: video packet with the marker
    int32_t audioPacket = 0;   // 1: payload type 8
    int32_t payloadLength = 0; // RTP length - 12; negative for a length below 12
};

// Applies a header's bytes to `flags`:
//   byte 5 = 0x60 (type 96)          video, frame continues: endOfFrame 0, audioPacket 0
//   byte 5 = 0xE0 (type 96, marker)  video, frame ends:      endOfFrame 1, audioPacket 0
//   byte 5 = 0x08 (type 8)           audio block:            endOfFrame 0, audioPacket 1
//   any other value                  both unchanged
// dataPacket from the channel (byte 1), payloadLength from the big-endian
// length (bytes 2, 3) - 12; a length below 12 is traced "Receiving RTP header
// length is wrong.\r\n" (the negative payload length fails the payload read).
// Byte 0 is not looked at here: ReadInterleavedHeader checks it.
void ApplyInterleavedHeader(const uint8_t (&header)[kInterleavedHeaderBytes],
                            RtpPacketFlags& flags);

// Reads the 16 bytes and applies them. Returns
//   16                    all arrived and the first is "$";
//   0 or -1               no byte arrived: the stopping Receive result (0: the
//                         peer closed, -1: error, time-out or abort); traced
//                         "Receiving RTP header is failed.\r\n";
//   kInterleavedOutOfStep the first byte is not "$" (garbage, or the middle of
//                         a packet whose start was lost), or the read stopped
//                         after some but not all of the 16 bytes. Either way
//                         the reader no longer knows where a packet starts;
//                         traced "out of step: ...". The first byte is looked
//                         at before the other 15 are read.
// `flags` changes only on 16.
int ReadInterleavedHeader(ByteSource& source, RtpPacketFlags& flags);

// Where complete frames and audio blocks go. Called on the receive thread,
// with bytes valid only during the call. The ring sink (video/RingFrameSink.h)
// puts them into the window's rings under its ring lock.
class RtpFrameSink {
  public:
    virtual ~RtpFrameSink() = default;
    virtual void VideoFrame(const uint8_t* bytes, int32_t length) = 0; // 1..983,040 bytes
    virtual void AudioBlock(const uint8_t* bytes, int32_t length) = 0; // exactly 160 bytes
};

enum class RtpVideoCodec {
    Mpeg4, // payloads concatenated as they come
    H264,  // FU-A: every packet of a frame after its first loses 2 bytes
};

// What one packet did.
enum class RtpPacketResult {
    Rtcp,          // RTCP read and dropped
    RtcpFailed,    // its payload did not arrive ("Receiving RTCP data is timeout!")
    StripFailed,   // the 2 FU header bytes did not arrive ("Receiving RTP data error!")
    PayloadFailed, // length < 0 or the payload did not arrive ("Receiving RTP data is timeout!")
    PayloadEmpty,  // a payload of 0 bytes (after the FU header strip): nothing read, the
                   // frame goes on as it was (traced as PayloadFailed)
    Fragment,      // video payload appended, frame continues
    Frame,         // frame complete and handed to the sink
    FrameEmpty,    // frame complete with a length of 0 or less: nothing handed on
    FrameDropped,  // frame complete but larger than the frame buffer: dropped
    Audio,         // 160-byte block handed to the sink
    AudioDropped,  // audio payload of another length: dropped
};

// True for the results whose read failed part way, or which a wrong length
// made: RtcpFailed, StripFailed, PayloadFailed. The bytes of the connection
// are then out of step with the packets (the next header would be read from
// the middle of one), so the receiver restarts the session and resets the
// reassembler.
bool PacketReadFailed(RtpPacketResult result);

// Reassembles the payloads of one RTSP connection. One per receive thread;
// not shared. Its two 983,040-byte buffers (frame and scratch) are allocated
// once, by the constructor.
//
// A frame is the concatenation of the payloads from the first video packet
// after the previous marker through the packet with the marker, less its last
// two bytes (frame length = assembled + last payload - 2). In H.264 mode the
// first packet of a frame is taken whole (its FU indicator and FU header stay
// in front) and every later packet, the last included, loses its first two
// bytes; an audio packet between fragments does not change that.
//
// A failed read leaves the bytes assembled so far in place; the receiver then
// restarts the session and calls Reset, which drops them, so a frame never
// joins bytes of two sessions. A restart after a stall or a close resets too.
//
// Frames larger than the buffer. When a payload would not fit behind the bytes
// already assembled, it is read into the scratch buffer and thrown away, and
// the reassembler drops the whole frame: everything up to and including the
// next packet with the marker is read and thrown away, and the frame after it
// starts clean (the stripping of FU headers goes on as usual meanwhile, so the
// next frame starts whole). Nothing is written past the frame buffer, and the
// ring never sees a cut frame ("rtp: frame over 983040 bytes dropped" is
// traced once per frame).
class RtpReassembler {
  public:
    RtpReassembler(RtpVideoCodec codec, RtpFrameSink& sink);
    RtpReassembler(const RtpReassembler&) = delete;
    RtpReassembler& operator=(const RtpReassembler&) = delete;

    // Reads the payload of the packet that `flags` (from the header just
    // read) describes from `source`, and hands on what it completes.
    RtpPacketResult ReadPacket(ByteSource& source, const RtpPacketFlags& flags);

    // Forgets the frame under way: no bytes assembled, no FU header to strip,
    // no frame being dropped. The next video packet starts a frame, whole.
    void Reset();

    int32_t Assembled() const { return m_assembled; }
    bool StripNext() const { return m_stripNext; }
    bool Dropping() const { return m_dropping; }

  private:
    RtpVideoCodec m_codec;
    RtpFrameSink& m_sink;
    std::unique_ptr<uint8_t[]> m_frame;   // kRtpFrameBufferBytes
    std::unique_ptr<uint8_t[]> m_scratch; // kRtpFrameBufferBytes: RTCP, audio, dropped bytes
    int32_t m_assembled = 0;              // bytes of the current frame in m_frame
    bool m_stripNext = false;             // the next video packet starts with 2 FU header bytes
    bool m_dropping = false;              // the current frame outgrew m_frame
};

} // namespace tavrel::net
