// Gradient colour ramps: 256 premultiplied entries indexed by ratio.
#pragma once

#include <array>
#include <cstdint>

#include "swf/core/shape.h"
#include "swf/core/surface.h"
#include "swf/raster/color.h"

namespace zel::swf::raster {

struct ColorRamp {
    std::array<Pixel, 256> entries{};
    // Padded shading between entry e and e + 1 (the last one with itself):
    // pad[2e] holds, per 16-bit lane, (channel << 8) + 128, and pad[2e + 1]
    // the step to the next entry's channel (two's complement), so that
    // base + step * f, shifted down by 8, is the interpolated channel. One
    // entry's pair is one 16-byte load.
    alignas(16) std::array<uint64_t, 512> pad{};
    bool opaque = true;
};

// Builds the ramp of `g` with `cx` applied to every stop colour first.
//
// Entry e takes its colour from the stops as a cursor over them moves on by
// at most one stop per entry, once e reaches the next stop's ratio: so stops
// that share a ratio each show on one entry in turn, and a stop whose ratio
// goes back below its predecessor's only ends the segment before it. Before
// the first stop the first colour holds, past the last the last one.
// Interpolation is in sRGB or, for linear-RGB gradients, in linear light.
// At high quality the ramp runs one entry ahead inside each segment: entry e
// takes the colour entry e + 1 has at low quality, except where that would
// cross a stop the cursor has not reached (the reference images show both,
// the low quality ones at the entries themselves).
void BuildRamp(const Gradient& g, const ColorTransform& cx, ColorRamp& out,
               Quality quality = Quality::Low);

}  // namespace zel::swf::raster
