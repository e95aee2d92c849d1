// The engine's one premultiply: every module that turns straight colours into
// premultiplied ones rounds alike, so that a colour drawn by one part (the
// background, a fill, a decoded bitmap) matches the same colour drawn by
// another.
#pragma once

#include <cstdint>

#include "swf/core/types.h"

namespace zel::swf {

// v * f / 255 rounded to nearest, for 0 <= v, f <= 255.
inline uint32_t Mul255(uint32_t v, uint32_t f) {
    uint32_t t = v * f + 128;
    return (t + (t >> 8)) >> 8;
}

// A straight colour as a premultiplied pixel: bytes R, G, B, A in memory
// order, loaded into a little-endian 32-bit word.
inline uint32_t Premultiply(Rgba c) {
    return Mul255(c.r, c.a) | Mul255(c.g, c.a) << 8 | Mul255(c.b, c.a) << 16 | uint32_t{c.a} << 24;
}

}  // namespace zel::swf
