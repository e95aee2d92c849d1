/*
 * Decodes a JPEG in memory with stb_image and packs its pixels into 32-bit values for a Windows
 * bitmap.
 */
#include "platform/win32/win32_image.h"

#include <limits>

#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace zel::win32 {

BgraImage DecodeJpeg(const std::vector<uint8_t>& bytes) {
    BgraImage image;
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return image;
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 3 asks for RGB whatever the file holds, so a grey picture also arrives with three
    // bytes a pixel.
    stbi_uc* rgb = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                         &height, &channels, 3);
    if (!rgb) return image;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    image.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const stbi_uc* p = rgb + i * 3;
        // Red 0x12, green 0x34 and blue 0x56 become 0x00123456.
        image.pixels[i] = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) |
                          static_cast<uint32_t>(p[2]);
    }
    stbi_image_free(rgb);
    image.width = width;
    image.height = height;
    return image;
}

}  // namespace zel::win32
