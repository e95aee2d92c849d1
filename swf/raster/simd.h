// SSE2 where the target always has it (every x86-64 compiler defines one of
// these); other targets take the plain loops beside each use.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define ZEL_RASTER_SSE2 1
#include <emmintrin.h>
#else
#define ZEL_RASTER_SSE2 0
#endif

#if ZEL_RASTER_SSE2
namespace zel::swf::raster::simd {

// v * f / 255 rounded, lane by lane, as Mul255 does: t = v * f + 128 <= 65153
// fits the 16-bit lanes, and (t * 257) >> 16 equals (t + (t >> 8)) >> 8 there.
inline __m128i Mul255x8(__m128i v, __m128i f) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, f), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}
// The alpha lane of each of the two pixels in `v` (16-bit lanes) into all four of its lanes.
inline __m128i Alphas(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}

}  // namespace zel::swf::raster::simd
#endif
