// The engine's output: a premultiplied RGBA (or BGRA) image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "swf/core/types.h"

namespace zel::swf {

// The memory order of a pixel's colour bytes. Whatever scripts, files and
// decoders see is Rgba; a picture for a display that shows Bgra is drawn
// in that order, so that it needs no conversion on its way there.
enum class PixelOrder : uint8_t { Rgba, Bgra };

// A colour with its red and blue in the places `order` gives them: drawn
// as a pixel of that order, it shows `c`.
inline Rgba InOrder(Rgba c, PixelOrder order) {
    if (order == PixelOrder::Bgra) std::swap(c.r, c.b);
    return c;
}
// The transform that does to a pixel of `order` what `cx` does to Rgba.
inline ColorTransform InOrder(ColorTransform cx, PixelOrder order) {
    if (order == PixelOrder::Bgra) {
        std::swap(cx.rMul, cx.bMul);
        std::swap(cx.rAdd, cx.bAdd);
    }
    return cx;
}

// Pixels row by row from the top, 4 bytes each in memory order R, G, B, A
// (B, G, R, A when `order` says Bgra), colour channels premultiplied by
// alpha. Stride is width * 4.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    PixelOrder order = PixelOrder::Rgba;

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
