// The raster's vector kernels (blend_sse2.cpp, paint_sse2.cpp and the bitmap
// kernels of bitmap_kernels.h). Each does a prefix of its work exactly as
// the plain loop of its caller would and returns how much it did, which is 0
// in a build without ZEL_SIMD: the caller's loop does the rest.
#pragma once

#include <cstdint>

#include "swf/raster/color.h"
#include "swf/raster/wide.h"

namespace zel::swf::raster::kernels {

// Compositing (blend.h): pixels done.
int32_t FillPixels(uint8_t* dst, int32_t n, Pixel c);
int32_t BlendSolid(uint8_t* dst, int32_t n, Pixel c);
int32_t BlendPixels(uint8_t* dst, const Pixel* src, int32_t n, uint32_t coverage);
// Opaque glyphs (GlyphSink): fully covered pixels, and a row of coverage.
int32_t GlyphFull(uint8_t* dst, int32_t n, Pixel c);
int32_t GlyphDense(uint8_t* dst, const uint8_t* coverage, int32_t n, Pixel c);
// Saturating sums of bytes of `src` onto `dst`, in whole vectors of 16: both
// must hold n rounded up to 16, which is what it returns.
int32_t AddSaturated(uint8_t* dst, const uint8_t* src, int32_t n);

// Gradients (paint.cpp): positions in 1/256 of a ramp entry, and colours.
// (q0 + i * dq) >> 16 in 32 bits unsigned.
int32_t LinearPositions(uint32_t q0, uint32_t dq, int32_t n, int32_t* pos);
// Padded colours at positions clamped to 0 .. 255 * 256, from ColorRamp::pad.
int32_t GatherPad(const uint64_t* pad, const int32_t* pos, int32_t n, Pixel* out);
// Repeated or reflected colours at positions of which the phase counts.
int32_t GatherWrapped(bool reflect, const Pixel* entries, const int32_t* pos, int32_t n,
                      Pixel* out);
// Positions of radial and focal runs at (u0 + i dx, v0 + i dy) in gradient
// space, clamped to the ramp when padded.
int32_t RadialPositions(bool pad, float u0, float v0, float dx, float dy, int32_t n, int32_t* pos);
int32_t FocalPositions(bool pad, float ff, float a, float ia, float u0, float v0, float dx,
                       float dy, int32_t n, int32_t* pos);

}  // namespace zel::swf::raster::kernels
