// The passes behind BoxBlur, shared by the plain and the SIMD files.
//
// Every pass runs down a strip of kStrip bytes held in a padded buffer, row
// after row of kStrip bytes: the data's rows start at row r + 1, with r + 1
// rows of zeros before and r after, for boxes w = 2r + 1 high. The columns
// of a plane go through such strips as they are; its rows go through them
// transposed, sixteen pixels (or sixty-four single bytes) at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "swf/raster/wide.h"

namespace zel::swf::effects::detail {

inline constexpr int32_t kStrip = 64;

// Boxes up to this high sum in 16-bit lanes: 255 * w plus the rounding half
// fits 65535.
inline constexpr int32_t kNarrowBox = 255;

// The average of a box sum plus `bias`: (sum * m) >> shift.
struct Divider {
    uint32_t m;
    uint32_t shift;
    uint32_t bias;
};
Divider MakeDivider(int32_t w);

// `passes` passes of a box w high over the `height` rows of `pad`, using
// `spare` (the same size) as the other buffer; the result ends in `pad`.
// Both hold zeros in their margins.
void StripPasses(uint8_t* pad, uint8_t* spare, int32_t height, int32_t w, int passes);

// Halving and doubling, for the wide boxes that run at a lower resolution.
// Halving averages pairs (rounding up, as pavgb does); doubling puts each
// pixel a quarter and three quarters of the way between its neighbours,
// avg(avg(near, centre), centre). Pixels beyond the edges are 0.
// `w` and `h` are the source's size; rows are `stride` bytes apart.
void HalveRows(const uint8_t* src, size_t srcStride, int32_t w, int32_t h, int32_t channels,
               uint8_t* dst, size_t dstStride);
void HalveColumns(const uint8_t* src, size_t srcStride, int32_t rowBytes, int32_t h, uint8_t* dst,
                  size_t dstStride);
// To `outW` (2w - 1 or 2w) and `outH` (2h - 1 or 2h).
void DoubleRows(const uint8_t* src, size_t srcStride, int32_t w, int32_t h, int32_t channels,
                uint8_t* dst, size_t dstStride, int32_t outW);
void DoubleColumns(const uint8_t* src, size_t srcStride, int32_t rowBytes, int32_t h, uint8_t* dst,
                   size_t dstStride, int32_t outH);

#if ZEL_SIMD
#define ZEL_EFFECTS_SSE2 1
// The same in SSE2 (always there on x86-64); the strip passes for
// w <= kNarrowBox, the row functions for four channels.
void StripPassesSse2(uint8_t* pad, uint8_t* spare, int32_t height, int32_t w, int passes);
void HalveRows4Sse2(const uint8_t* src, size_t srcStride, int32_t w, int32_t h, uint8_t* dst,
                    size_t dstStride);
void HalveColumnsSse2(const uint8_t* src, size_t srcStride, int32_t rowBytes, int32_t h,
                      uint8_t* dst, size_t dstStride);
// Two halvings along x at once, exactly as one after the other, for four
// channels: to ((w + 1) / 2 + 1) / 2 pixels a row.
void QuarterRows4Sse2(const uint8_t* src, size_t srcStride, int32_t w, int32_t h, uint8_t* dst,
                      size_t dstStride);
void DoubleRows4Sse2(const uint8_t* src, size_t srcStride, int32_t w, int32_t h, uint8_t* dst,
                     size_t dstStride, int32_t outW);
void DoubleColumnsSse2(const uint8_t* src, size_t srcStride, int32_t rowBytes, int32_t h,
                       uint8_t* dst, size_t dstStride, int32_t outH);
#else
#define ZEL_EFFECTS_SSE2 0
#endif

}  // namespace zel::swf::effects::detail
