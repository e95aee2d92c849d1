// The arithmetic of bilinear bitmap sampling, shared by the portable loop
// and the kernels of each instruction set (bitmap_paint_<set>.cpp), which
// give exactly its results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "swf/raster/color.h"
#include "swf/raster/simd.h"

namespace zel::swf::raster::bitmap {

// Weights of the right and the lower texel from positions in 1/65536 texel:
// 7 bits across (0..127 of 128), 6 bits down (0..63 of 64).
inline uint32_t WeightX(int64_t pos) {
    return static_cast<uint32_t>(pos >> 9) & 127;
}
inline uint32_t WeightY(int64_t pos) {
    return static_cast<uint32_t>(pos >> 10) & 63;
}

// Per channel: l = t0 (64 - fy) + b0 fy and r = t1 (64 - fy) + b1 fy down
// the left and right columns, then (l (128 - fx) + r fx + 2^12) >> 13.
inline Pixel Bilerp(Pixel t0, Pixel t1, Pixel b0, Pixel b1, uint32_t fx, uint32_t fy) {
    Pixel out = 0;
    for (int s = 0; s < 32; s += 8) {
        uint32_t l = (t0 >> s & 255) * (64 - fy) + (b0 >> s & 255) * fy;
        uint32_t r = (t1 >> s & 255) * (64 - fy) + (b1 >> s & 255) * fy;
        out |= ((l * (128 - fx) + r * fx + 4096) >> 13) << s;
    }
    return out;
}

// A run of samples whose texels and their right and lower neighbours are all
// inside the bitmap, without wrapping: every position of the run, u + i du
// and v + i dv, is at least 0 and below 2^30.
struct InsideRun {
    const uint8_t* base = nullptr;  // the bitmap's pixels
    size_t stride = 0;              // bytes a row
    int32_t width = 0;              // at most 2^14
    int64_t u = 0, v = 0, du = 0, dv = 0;
};

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
// The four 32-bit lanes of `v` (non-negative), through general registers
// rather than memory: a store read back in parts waits for the store.
inline void Lanes(__m128i v, size_t out[4]) {
#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
    uint64_t lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    uint64_t hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    out[0] = lo & 0xFFFFFFFFu;
    out[1] = lo >> 32;
    out[2] = hi & 0xFFFFFFFFu;
    out[3] = hi >> 32;
#else
    alignas(16) uint32_t t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    for (int k = 0; k < 4; ++k)
        out[k] = t[k];
#endif
}
#endif

// The kernel for processors with SSSE3 (x86 only; false elsewhere).
bool HaveSsse3();
void BilinearInsideSsse3(const InsideRun& run, int32_t n, Pixel* out);

}  // namespace zel::swf::raster::bitmap
