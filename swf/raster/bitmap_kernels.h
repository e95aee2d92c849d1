// The arithmetic of bilinear bitmap sampling, shared by the portable loop
// and the kernels of each instruction set (bitmap_paint_<set>.cpp), which
// give exactly its results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "swf/raster/color.h"
#include "swf/raster/wide.h"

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

// One pixel sampled anywhere: its four texels, wrapped or clamped already,
// and its weights.
struct Sample {
    const uint8_t* t0;
    const uint8_t* t1;
    const uint8_t* b0;
    const uint8_t* b1;
    uint32_t fx, fy;
};

// The kernels: each does a prefix of its n pixels (a multiple of four) as
// Bilerp would and returns how many; 0 without them.
int32_t BilinearInsideSse2(const InsideRun& run, int32_t n, Pixel* out);
int32_t BilerpSamplesSse2(const Sample* samples, int32_t n, Pixel* out);
// The kernel for processors with SSSE3 (x86 only; false elsewhere).
bool HaveSsse3();
int32_t BilinearInsideSsse3(const InsideRun& run, int32_t n, Pixel* out);

}  // namespace zel::swf::raster::bitmap
