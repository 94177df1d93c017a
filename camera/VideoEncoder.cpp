/*
 * Encodes 4:2:0 pictures through libavcodec, either as H.264 by libx264 or as MPEG-4 part 2. Open
 * sets up a codec context, a frame and a packet, all reused for the encoder's lifetime. Encode
 * then converts each full-range picture to studio range in m_studio, points the frame at those
 * planes and sends it. It drains every ready packet into m_output, which the returned view borrows
 * until the next call. ProbeH264ParameterSets runs a short-lived encoder over one picture to
 * collect its SPS and PPS. SetBitRate affects only a later Open.
 */
#include "camera/VideoEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "camera/RtpPacketizer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace tavrel::camera {
namespace {

// Joins the caller's description with libavutil's text for the error code, as "cannot encode: "
// followed by that text.
std::string AvError(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

} // namespace

void VideoEncoder::ContextDeleter::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}
void VideoEncoder::FrameDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}
void VideoEncoder::PacketDeleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() = default;

bool VideoEncoder::Open(VideoCodec codec, int width, int height, int fps, int keyInterval,
                        std::string& error) {
    const AVCodec* encoder = codec == VideoCodec::H264 ? avcodec_find_encoder_by_name("libx264")
                                                       : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder) {
        error = codec == VideoCodec::H264 ? "no libx264 encoder in libavcodec"
                                          : "no MPEG-4 encoder in libavcodec";
        return false;
    }
    m_context.reset(avcodec_alloc_context3(encoder));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_context || !m_frame || !m_packet) {
        error = "out of memory";
        return false;
    }
    AVCodecContext& c = *m_context;
    // The size is rounded up to even for whole chroma blocks, so 641x481 becomes 642x482. This
    // matches YuvPicture's strides[0] and rows[0] for the same size, which Encode checks.
    c.width = (width + 1) / 2 * 2;
    c.height = (height + 1) / 2 * 2;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    // Encode() turns the full-range test picture into studio range.
    c.color_range = AVCOL_RANGE_MPEG;
    // With a time base of 1/fps, pts counts frames: at 25 fps, pts 50 is two seconds in.
    c.time_base = AVRational{1, fps};
    c.framerate = AVRational{fps, 1};
    c.gop_size = keyInterval;
    // With no B-frames, no picture waits for a later one before it can be coded.
    c.max_b_frames = 0;
    // One thread: libx264's sliced threads would cut a picture into several
    // slices, and the viewer takes one NAL unit per frame.
    c.thread_count = 1;
    if (codec == VideoCodec::H264) {
        av_opt_set(c.priv_data, "preset", "ultrafast", 0);
        av_opt_set(c.priv_data, "tune", "zerolatency", 0);
        av_opt_set(c.priv_data, "profile", "baseline", 0);
        // Every key frame an IDR, never a scene-cut I picture between them.
        av_opt_set(c.priv_data, "x264-params", "scenecut=0:sliced-threads=0", 0);
        c.keyint_min = keyInterval;
    } else if (m_kbits == 0) {
        c.flags |= AV_CODEC_FLAG_QSCALE;
        c.global_quality = FF_QP2LAMBDA * 4;
    }
    if (m_kbits > 0) {
        // A mean rate held over about a second, as cameras do.
        c.bit_rate = static_cast<int64_t>(m_kbits) * 1000;
        c.rc_max_rate = c.bit_rate;
        // The buffer holds one second of bits, capped to fit an int: 2000 kbit/s gives 2,000,000
        // bits.
        c.rc_buffer_size = static_cast<int>(std::min<int64_t>(c.bit_rate, INT32_MAX));
    }
    const int opened = avcodec_open2(m_context.get(), encoder, nullptr);
    if (opened < 0) {
        error = AvError("cannot open the video encoder", opened);
        // Dropping the context makes Encode refuse until a later Open succeeds.
        m_context.reset();
        return false;
    }
    m_frame->format = c.pix_fmt;
    m_frame->width = c.width;
    m_frame->height = c.height;
    m_pts = 0;
    return true;
}

std::string_view VideoEncoder::Encode(const YuvPicture& picture, std::string& error) {
    m_output.clear();
    if (!m_context) {
        error = "the video encoder is not open";
        return {};
    }
    // The padded stride and row count of the Y plane are compared, not the picture's width and
    // height.
    if (picture.strides[0] != m_context->width || picture.rows[0] != m_context->height) {
        error = "the picture's size differs from the encoder's";
        return {};
    }
    // Full range to studio range, by table.
    static const auto kLuma = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[v] = static_cast<uint8_t>(16 + (v * 219 + 127) / 255);
        return t;
    }();
    static const auto kChroma = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[v] = static_cast<uint8_t>(128 +
                                        static_cast<int>(std::lround((v - 128) * 224.0 / 255.0)));
        return t;
    }();
    // Resizing to the picture's size gives identical strides, so the byte-wise copy below lines up
    // row for row.
    m_studio.Resize(picture.width, picture.height);
    for (int plane = 0; plane < 3; ++plane) {
        const auto& table = plane == 0 ? kLuma : kChroma;
        const std::vector<uint8_t>& from = picture.planes[plane];
        std::vector<uint8_t>& to = m_studio.planes[plane];
        for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
            to[i] = table[from[i]];
    }
    // The planes are only read while the frame is sent; the encoder copies them.
    for (int plane = 0; plane < 3; ++plane) {
        m_frame->data[plane] = m_studio.planes[plane].data();
        m_frame->linesize[plane] = m_studio.strides[plane];
    }
    // The counter advances even when the send fails.
    m_frame->pts = m_pts++;
    int result = avcodec_send_frame(m_context.get(), m_frame.get());
    // The pointers are cleared so the frame never keeps addresses into m_studio, which a later
    // Resize may reallocate.
    for (int plane = 0; plane < 3; ++plane)
        m_frame->data[plane] = nullptr;
    if (result < 0) {
        error = AvError("cannot encode", result);
        return {};
    }
    // Every packet ready now is appended. EAGAIN ends the loop normally and means the encoder
    // wants more input.
    while ((result = avcodec_receive_packet(m_context.get(), m_packet.get())) == 0) {
        m_output.append(reinterpret_cast<const char*>(m_packet->data),
                        static_cast<std::size_t>(m_packet->size));
        av_packet_unref(m_packet.get());
    }
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
        error = AvError("cannot encode", result);
        return {};
    }
    // A picture held back gives an empty view with error set, yet is not a failure of the encoder.
    if (m_output.empty())
        error = "the encoder held the picture back";
    return m_output;
}

H264ParameterSets ProbeH264ParameterSets(const YuvPicture& picture, int fps, int keyInterval,
                                         int kbits, std::string& error) {
    H264ParameterSets sets;
    VideoEncoder encoder;
    encoder.SetBitRate(kbits);
    if (!encoder.Open(VideoCodec::H264, picture.width, picture.height, fps, keyInterval, error))
        return sets;
    const std::string_view coded = encoder.Encode(picture, error);
    for (const std::string_view unit : SplitAnnexB(coded)) {
        // The NAL type is the header byte's low five bits: 0x67 gives 7 (SPS) and 0x68 gives 8
        // (PPS).
        const int type = static_cast<uint8_t>(unit[0]) & 0x1F;
        if (type == 7 && sets.sps.empty())
            sets.sps.assign(unit);
        else if (type == 8 && sets.pps.empty())
            sets.pps.assign(unit);
    }
    if (sets.sps.empty() || sets.pps.empty()) {
        if (error.empty())
            error = "the H.264 encoder gave no SPS and PPS";
        // Partial results are cleared, so both sets are empty whenever either one is missing.
        sets = {};
    }
    return sets;
}

} // namespace tavrel::camera
