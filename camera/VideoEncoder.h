#pragma once
// The RTSP video encoders, through libavcodec: H.264 by libx264 (constrained
// baseline, zero-latency tune, one slice per picture, an IDR with SPS and PPS in
// front every keyInterval frames) and MPEG-4 part 2 by libavcodec's own encoder
// (no global header, so that the VOS and VOL headers precede every key frame).
// Both take the test picture's 4:2:0 planes as they are, at the planes' even size.
//
// One encoder per stream; not shared between threads.
#include "camera/YuvPicture.h"

#include <memory>
#include <string>
#include <string_view>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace tavrel::camera {

enum class VideoCodec { H264, Mpeg4 };

class VideoEncoder {
  public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // The mean bit rate of the next Open, in kbit/s; 0 (the default): the
    // codec's own quality-based rate control.
    void SetBitRate(int kbits) { m_kbits = kbits; }
    // Opens for pictures of width x height (rounded up to even). False with the
    // reason in `error`.
    bool Open(VideoCodec codec, int width, int height, int fps, int keyInterval,
              std::string& error);
    // Encodes the next picture; the view holds the coded bytes (H.264: an Annex B
    // stream of the picture's NAL units) until the next call. Empty, with `error`
    // set, on failure.
    std::string_view Encode(const YuvPicture& picture, std::string& error);

  private:
    struct ContextDeleter {
        void operator()(AVCodecContext* context) const;
    };
    struct FrameDeleter {
        void operator()(AVFrame* frame) const;
    };
    struct PacketDeleter {
        void operator()(AVPacket* packet) const;
    };

    std::unique_ptr<AVCodecContext, ContextDeleter> m_context;
    std::unique_ptr<AVFrame, FrameDeleter> m_frame;
    std::unique_ptr<AVPacket, PacketDeleter> m_packet;
    std::string m_output;
    // The picture in studio range (Y 16..235, chroma 16..240), what video
    // decoders and the viewer's converter expect; the test pattern is full range.
    YuvPicture m_studio;
    int64_t m_pts = 0;
    int m_kbits = 0;
};

// The SPS and PPS (NAL units without start codes) that an H.264 encoder opened
// with these settings puts in its stream, taken from a first picture encoded for
// the purpose. Both empty, with `error` set, on failure.
struct H264ParameterSets {
    std::string sps;
    std::string pps;
};
H264ParameterSets ProbeH264ParameterSets(const YuvPicture& picture, int fps, int keyInterval,
                                         int kbits, std::string& error);

} // namespace tavrel::camera
