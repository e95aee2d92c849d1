// The passes behind BoxBlur, shared by the plain and the SSE2 files. Every
// pass reads a padded copy `pad` of its data: `w` = 2r + 1 wide boxes see
// r + 1 zero elements before and r after the real ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::swf::effects::detail {

// Boxes up to this wide sum in 16-bit lanes: 255 * w plus the rounding half
// fits 65535.
inline constexpr int32_t kNarrowBox = 255;

// The rounded average of a box sum biased by w / 2: (sum * m) >> shift.
struct Divider {
    uint32_t m;
    uint32_t shift;
    uint32_t bias;
};
Divider MakeDivider(int32_t w);

// One pass along one row of `n` elements, `channels` bytes each.
void RowPass(uint8_t* row, int32_t n, int32_t channels, int32_t w, uint8_t* pad);
// One pass down a strip `bytes` wide (at most kStrip) of `height` rows.
inline constexpr int32_t kStrip = 64;
void StripPass(uint8_t* top, size_t stride, int32_t height, int32_t bytes, int32_t w, uint8_t* pad);

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define ZEL_EFFECTS_SSE2 1
// Two rows of four-channel pixels at once; w <= kNarrowBox.
void RowPair4Sse2(uint8_t* rowA, uint8_t* rowB, int32_t n, int32_t w, uint8_t* padA, uint8_t* padB);
// A strip of kStrip bytes; w <= kNarrowBox.
void StripPassSse2(uint8_t* top, size_t stride, int32_t height, int32_t bytes, int32_t w,
                   uint8_t* pad);
#else
#define ZEL_EFFECTS_SSE2 0
#endif

}  // namespace zel::swf::effects::detail
