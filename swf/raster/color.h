// Packed premultiplied pixels and the 8-bit arithmetic of compositing.
#pragma once

#include <bit>
#include <cstdint>

#include "swf/core/premultiply.h"
#include "swf/core/types.h"

namespace zel::swf::raster {

// A pixel as loaded from a Surface row (bytes R, G, B, A) into a 32-bit word.
static_assert(std::endian::native == std::endian::little, "pixel packing assumes little endian");
using Pixel = uint32_t;

inline uint32_t AlphaOf(Pixel p) {
    return p >> 24;
}

inline Pixel Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

using swf::Mul255;
using swf::Premultiply;

// The same colour in the other PixelOrder: red and blue swapped.
inline Pixel SwapRedBlue(Pixel p) {
    return (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
}

// Every channel of p times f / 255 (0 <= f <= 255), rounded.
inline Pixel Scale(Pixel p, uint32_t f) {
    uint32_t rb = (p & 0x00FF00FFu) * f + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((p >> 8) & 0x00FF00FFu) * f + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

// Source-over of a premultiplied source onto a premultiplied destination.
inline Pixel Over(Pixel src, Pixel dst) {
    return src + Scale(dst, 255 - AlphaOf(src));
}

}  // namespace zel::swf::raster
