/*
 * Decodes JPEG pictures with libjpeg into caller buffers in a display pixel format. One decompress
 * object lives in State for the decoder's life and is reused by each call. Fatal libjpeg errors
 * longjmp back to the setjmp in ReadSize or Decode, which aborts the decompress and returns false.
 * Decode reads scanlines straight into the destination rows, or through a row buffer when the
 * picture is wider than allowed, and stops at maxRows.
 */
#include "video/JpegDecoder.h"

#include "platform/Trace.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace tavrel::video {

// Returns 0 for None, which Decode rejects before using the size.
int BytesPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::Rgb565:
        return 2;
    case PixelFormat::Bgr24:
        return 3;
    case PixelFormat::Bgrx32:
        return 4;
    case PixelFormat::None:
        break;
    }
    return 0;
}

namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// jump back to the call that started the work.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void OnError(j_common_ptr info) {
    // The cast holds because jpeg_error_mgr is the first member of ErrorManager and the
    // constructor points info.err at it.
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    char text[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, text);
    platform::Trace("jpeg", text);
    // Never returns to libjpeg; control resumes at the latest setjmp, which then sees 1.
    std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr, int) {} // warnings of damaged data: decode what is there

// Bgrx32 and None both map to BGRX; Decode rejects None before this is called.
J_COLOR_SPACE ColorSpaceOf(PixelFormat format) {
    switch (format) {
    case PixelFormat::Rgb565:
        return JCS_RGB565;
    case PixelFormat::Bgr24:
        return JCS_EXT_BGR;
    case PixelFormat::Bgrx32:
    case PixelFormat::None:
        break;
    }
    return JCS_EXT_BGRX;
}

} // namespace

struct JpegDecoder::State {
    jpeg_decompress_struct info{};
    ErrorManager err{};
    // Grows to the widest cut picture and is kept between calls.
    std::vector<uint8_t> row; // one full row, when the destination is narrower
};

JpegDecoder::JpegDecoder() : m_state(std::make_unique<State>()) {
    m_state->info.err = jpeg_std_error(&m_state->err.base);
    m_state->err.base.error_exit = OnError;
    m_state->err.base.emit_message = OnMessage;
    jpeg_create_decompress(&m_state->info);
}

JpegDecoder::~JpegDecoder() {
    jpeg_destroy_decompress(&m_state->info);
}

bool JpegDecoder::ReadSize(const uint8_t* data, int length, int& width, int& height) {
    if (!data || length <= 0)
        return false;
    jpeg_decompress_struct& info = m_state->info;
    // Set before any libjpeg call so that a header error lands here; the abort readies info for
    // the next call.
    if (setjmp(m_state->err.jump)) {
        jpeg_abort_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    jpeg_read_header(&info, TRUE);
    width = static_cast<int>(info.image_width);
    height = static_cast<int>(info.image_height);
    // Only the header was read, so the decompress is aborted rather than finished.
    jpeg_abort_decompress(&info);
    return width > 0 && height > 0;
}

bool JpegDecoder::Decode(const uint8_t* data, int length, PixelFormat format, uint8_t* pixels,
                         int pitch, int maxWidth, int maxRows) {
    if (!data || length <= 0 || !pixels || maxWidth <= 0 || maxRows <= 0 ||
        format == PixelFormat::None)
        return false;
    jpeg_decompress_struct& info = m_state->info;
    std::vector<uint8_t>& row = m_state->row;
    const int bytesPerPixel = BytesPerPixel(format);
    // Everything below that setjmp returns to is plain data: no destructor is skipped.
    if (setjmp(m_state->err.jump)) {
        jpeg_abort_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = ColorSpaceOf(format);
    // JPEG is full-range YCbCr; no dithering keeps 16-bit output fast and exact.
    info.dither_mode = JDITHER_NONE;
    jpeg_start_decompress(&info);

    const int width = static_cast<int>(info.output_width);
    // rows is the smaller of the picture's height and maxRows: 480 lines with maxRows 300 reads
    // 300.
    const int rows = static_cast<int>(info.output_height) < maxRows
                         ? static_cast<int>(info.output_height)
                         : maxRows;
    // With cut, each line is decoded into row and only maxWidth pixels are copied: width 800,
    // maxWidth 640 and Bgr24 copy 1920 of 2400 bytes.
    const bool cut = width > maxWidth;
    if (cut)
        row.resize(static_cast<size_t>(width) * bytesPerPixel);
    while (static_cast<int>(info.output_scanline) < rows) {
        // output_scanline counts the lines read so far, so it also gives the destination row.
        uint8_t* target = pixels + static_cast<ptrdiff_t>(info.output_scanline) * pitch;
        JSAMPROW line = cut ? row.data() : target;
        jpeg_read_scanlines(&info, &line, 1);
        if (cut)
            std::memcpy(target, row.data(), static_cast<size_t>(maxWidth) * bytesPerPixel);
    }
    // Rows past the destination are not decoded at all.
    if (static_cast<int>(info.output_scanline) < static_cast<int>(info.output_height))
        jpeg_abort_decompress(&info);
    else
        jpeg_finish_decompress(&info);
    return true;
}

} // namespace tavrel::video
