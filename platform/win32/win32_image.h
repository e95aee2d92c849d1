// Pictures for the picture box: JPEG bytes to a 32-bit top-down bitmap.
#pragma once

#include <cstdint>
#include <vector>

namespace zel::win32 {

struct BgraImage {
    int width = 0;  // 0: no picture
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top
};

// An empty image when the bytes are not a JPEG that can be decoded, or when
// it is larger than 16384 pixels on a side.
BgraImage DecodeJpeg(const std::vector<uint8_t>& bytes);

}  // namespace zel::win32
