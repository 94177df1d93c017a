#pragma once
// A picture in 4:2:0 Y'CbCr with full-range samples, as JPEG stores it: a Y
// plane and two chroma planes of half its width and height. The Y plane is
// padded to an even width and height (a whole chroma block), because TurboJPEG
// reads it so; the padding repeats the picture's last column and row.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrel::camera {

struct YuvPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> planes[3]; // Y, Cb, Cr
    int strides[3] = {0, 0, 0};     // bytes per row: the even width, then half of it twice
    int rows[3] = {0, 0, 0};        // rows per plane: the even height, then half of it twice

    // Sizes the planes for width x height; their contents are left as they are.
    void Resize(int newWidth, int newHeight) {
        width = newWidth;
        height = newHeight;
        strides[0] = (width + 1) / 2 * 2;
        rows[0] = (height + 1) / 2 * 2;
        strides[1] = strides[2] = strides[0] / 2;
        rows[1] = rows[2] = rows[0] / 2;
        for (int plane = 0; plane < 3; ++plane)
            planes[plane].resize(static_cast<std::size_t>(strides[plane]) * rows[plane]);
    }
};

} // namespace tavrel::camera
