// The engine's output: a premultiplied RGBA image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::swf {

// Pixels row by row from the top, 4 bytes each in memory order R, G, B, A,
// colour channels premultiplied by alpha. Stride is width * 4.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    void Resize(int w, int h) {
        width = w > 0 ? w : 0;
        height = h > 0 ? h : 0;
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    }
    uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width * 4; }
    const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width * 4; }
};

// The runtime's four qualities. This engine's anti-aliasing is exact area
// coverage at every anti-aliased quality, so Best draws as High does.
enum class Quality {
    Low,     // pixel centres, no anti-aliasing, no bitmap smoothing
    Medium,  // anti-aliased, bitmaps never smoothed
    High,    // anti-aliased with exact area coverage, bitmaps smoothed where the fill asks
    Best,    // as High
};

inline bool AntiAliased(Quality q) {
    return q != Quality::Low;
}
inline bool SmoothsBitmaps(Quality q) {
    return q == Quality::High || q == Quality::Best;
}

}  // namespace zel::swf
