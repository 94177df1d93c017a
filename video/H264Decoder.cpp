/*
 * Wraps libavcodec's H.264 decoder behind a State that owns the context, two frames and one
 * packet, each freed by its own deleter. SetUp opens the context and routes libavcodec's log to
 * the trace once per process. Decode sends one unit and drains every ready picture into frame, so
 * the newest wins and its size becomes Width and Height. ReferencePicture and ConvertTo read only
 * that last picture, and only when it is planar 4:2:0.
 */
#include "video/H264Decoder.h"

#include "platform/Trace.h"
#include "video/ColourConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace tavrel::video {
namespace {

// libavcodec's own messages ("no frame!" for a unit that completes no
// picture, and the like) go to our trace, not to the user's terminal.
void LogToTrace(void*, int level, const char* format, va_list args) {
    // Only warnings and more severe levels pass (lower numbers are more severe), and nothing is
    // formatted while tracing is off.
    if (level > AV_LOG_WARNING || !platform::TraceEnabled())
        return;
    char line[512] = {};
    // Longer messages are cut to 511 characters; trailing newlines are stripped before the text
    // goes to the trace.
    std::vsnprintf(line, sizeof line, format, args);
    std::string text(line);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    platform::Trace("avcodec", text);
}

} // namespace

struct H264Decoder::State {
    struct ContextDeleter {
        void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    };
    struct FrameDeleter {
        void operator()(AVFrame* f) const { av_frame_free(&f); }
    };
    struct PacketDeleter {
        void operator()(AVPacket* p) const { av_packet_free(&p); }
    };
    std::unique_ptr<AVCodecContext, ContextDeleter> context;
    std::unique_ptr<AVFrame, FrameDeleter> frame; // the picture last decoded
    std::unique_ptr<AVFrame, FrameDeleter> spare; // receives the next one
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    // Set by the first Decode that yields a picture and never cleared; before that, frame holds
    // nothing to read.
    bool havePicture = false;
};

H264Decoder::H264Decoder() : m_state(std::make_unique<State>()) {}
H264Decoder::~H264Decoder() = default;

int H264Decoder::SetUp(int width, int height) {
    static std::once_flag logOnce;
    // The log callback is process-wide, so it is installed once however many decoders are set up.
    std::call_once(logOnce, [] { av_log_set_callback(LogToTrace); });
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return -1;
    m_state->context.reset(avcodec_alloc_context3(codec));
    if (!m_state->context)
        return -1;
    // One thread: frame threading would hold pictures back by a frame per thread.
    m_state->context->thread_count = 1;
    // Each failure leaves context null, so Ready reports false and every later call returns early.
    if (avcodec_open2(m_state->context.get(), codec, nullptr) < 0) {
        m_state->context.reset();
        return -1;
    }
    m_state->frame.reset(av_frame_alloc());
    m_state->spare.reset(av_frame_alloc());
    m_state->packet.reset(av_packet_alloc());
    // A missing frame or packet also resets the context; frames already allocated stay in State
    // and are freed with it.
    if (!m_state->frame || !m_state->spare || !m_state->packet) {
        m_state->context.reset();
        return -1;
    }
    // The caller's size stands until the first decoded picture replaces it.
    m_width = width;
    m_height = height;
    return 0;
}

bool H264Decoder::Ready() const {
    return m_state->context != nullptr;
}

bool H264Decoder::Decode(const uint8_t* unit, int length) {
    if (!Ready() || !unit || length <= 0)
        return false;
    AVPacket* packet = m_state->packet.get();
    // The packet borrows the caller's bytes for this call; no reference-counted buffer is
    // attached.
    packet->data = const_cast<uint8_t*>(unit);
    packet->size = length;
    const int sent = avcodec_send_packet(m_state->context.get(), packet);
    // Invalid data and EAGAIN are not traced; whatever the send result, ready pictures are still
    // drained below.
    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
        platform::TraceF("h264", "send_packet: %d", sent);
    // Every picture that is ready is taken; the newest is kept. (A failed
    // receive clears the frame it is given, so each goes to a spare first.)
    bool got = false;
    // Example: with two pictures ready, the first moves into frame, then is unreferenced when the
    // second replaces it; got is true and frame holds the second.
    while (avcodec_receive_frame(m_state->context.get(), m_state->spare.get()) == 0) {
        av_frame_unref(m_state->frame.get());
        av_frame_move_ref(m_state->frame.get(), m_state->spare.get());
        got = true;
    }
    if (got) {
        m_state->havePicture = true;
        m_width = m_state->frame->width;
        m_height = m_state->frame->height;
    }
    return got;
}

bool H264Decoder::ReferencePicture(present::PlanarPicture& picture) const {
    const AVFrame* f = m_state->frame.get();
    if (!m_state->havePicture ||
        (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P))
        return false;
    // The clone adds a reference to the same planes, so they outlive later decodes; hold frees the
    // clone when the last copy of the shared pointer goes.
    AVFrame* reference = av_frame_clone(f);
    if (!reference)
        return false;
    picture.y = reference->data[0];
    picture.u = reference->data[1];
    picture.v = reference->data[2];
    picture.yStride = reference->linesize[0];
    picture.uStride = reference->linesize[1];
    picture.vStride = reference->linesize[2];
    picture.width = reference->width;
    picture.height = reference->height;
    picture.hold = std::shared_ptr<const void>(reference, [](const void* p) {
        AVFrame* frame = static_cast<AVFrame*>(const_cast<void*>(p));
        av_frame_free(&frame);
    });
    return true;
}

void H264Decoder::ConvertTo(present::PixelFormat format, uint8_t* dst, int pitch, int maxWidth,
                            int maxRows) const {
    const AVFrame* f = m_state->frame.get();
    if (!m_state->havePicture || !dst ||
        (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P))
        return;
    const YuvPlanes planes{f->data[0],     f->linesize[0], f->data[1],
                           f->linesize[1], f->data[2],     f->linesize[2]};
    // Width and height are clamped to the caller's limits; a 1280x720 picture with maxWidth 640
    // and maxRows 480 converts 640x480.
    ConvertYuv420(planes, std::min(f->width, maxWidth), std::min(f->height, maxRows), format, dst,
                  pitch);
}

} // namespace tavrel::video
