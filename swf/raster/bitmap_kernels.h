// The arithmetic of bilinear bitmap sampling, shared by the portable loop
// and the kernels of each instruction set (bitmap_paint_<set>.cpp), which
// give exactly its results.
#pragma once

#include <algorithm>
#include <cmath>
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
    bool swapRedBlue = false;  // for the kernels that can: the result's red and blue swapped
};

// A position in fixed point; far-off and non-finite ones are clamped.
inline int64_t Fixed(double t) {
    if (!(t > -1e9)) t = -1e9;  // NaN too
    if (t > 1e9) t = 1e9;
    double f = std::floor(t * 65536.0 + 0.5);
    return static_cast<int64_t>(f);
}

// Floor and ceiling of a / b for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && a < 0);
}
inline int64_t CeilDiv(int64_t a, int64_t b) {
    return a / b + (a % b != 0 && a > 0);
}

inline int64_t FloorMod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// One axis of a run: the first sample's position and the step, both in
// fixed point. Repeated axes keep the position in [0, size) with a step in
// [0, size), so that one comparison a pixel wraps it.
struct Axis {
    int64_t pos = 0;
    int64_t step = 0;
    int64_t rawStep = 0;  // the step before reduction
    int64_t size = 0;     // texels << 16
    int32_t texels = 0;
    bool repeat = false;

    Axis(double start, double delta, int32_t count, bool rep, int64_t shift)
        : size(int64_t{count} << 16), texels(count), repeat(rep) {
        pos = Fixed(start) - shift;
        rawStep = step = Fixed(delta);
        if (repeat) {
            pos = FloorMod(pos, size);
            step = FloorMod(step, size);
        }
    }
    // Whether the samples of `n` pixels from here keep their texel index in
    // [0, texels - 1 - margin] without wrapping.
    bool Inside(int32_t n, int32_t margin) const {
        int64_t last = pos + rawStep * (n - 1);
        int64_t top = (int64_t{texels} - margin) << 16;
        return std::min(pos, last) >= 0 && std::max(pos, last) < top;
    }
    // The pixels [lo, hi) of the next n that Inside would accept as a run
    // (lo == hi when none).
    void InsideSpan(int32_t n, int32_t margin, int64_t* lo, int64_t* hi) const {
        int64_t top = (int64_t{texels} - margin) << 16;  // positions must stay below
        *lo = 0;
        *hi = n;
        if (rawStep > 0) {
            if (pos < 0) *lo = CeilDiv(-pos, rawStep);
            *hi = std::min<int64_t>(n, pos >= top ? 0 : FloorDiv(top - 1 - pos, rawStep) + 1);
        } else if (rawStep < 0) {
            if (pos >= top) *lo = CeilDiv(pos - top + 1, -rawStep);
            *hi = std::min<int64_t>(n, pos < 0 ? 0 : FloorDiv(pos, -rawStep) + 1);
        } else if (pos < 0 || pos >= top) {
            *hi = 0;
        }
        if (*lo >= *hi) *lo = *hi = 0;
    }
    // This axis k pixels on.
    Axis Skip(int64_t k) const {
        Axis a = *this;
        a.pos += rawStep * k;
        if (repeat) a.pos = FloorMod(a.pos, size);
        return a;
    }
    void Advance() {
        pos += step;
        if (repeat && pos >= size) pos -= size;
    }
    // The texel index of the current position and the next one along,
    // wrapped or clamped.
    int32_t Index() const {
        int64_t i = pos >> 16;
        if (repeat) return static_cast<int32_t>(i);
        return static_cast<int32_t>(std::clamp<int64_t>(i, 0, texels - 1));
    }
    int32_t Next() const {
        int64_t i = (pos >> 16) + 1;
        if (repeat) return i >= texels ? 0 : static_cast<int32_t>(i);
        return static_cast<int32_t>(std::clamp<int64_t>(i, 0, texels - 1));
    }
};

// The kernels: each does a prefix of its n pixels (a multiple of four, or
// all of them) as Bilerp would and returns how many; 0 without them.
int32_t BilinearInsideSse2(const InsideRun& run, int32_t n, Pixel* out);
// Samples anywhere, `u` and `v` stepped past the pixels done.
int32_t BilinearEdgesSse2(const uint8_t* base, size_t stride, Axis& u, Axis& v, int32_t n,
                          Pixel* out);
// TransformPixels' general path on a prefix of the n pixels (a multiple of
// four). `hi` and `lo` hold, for each alpha, the high and low 16 bits of its
// reciprocal in the 16-bit colour lanes of a pixel; `mul` and `add` are
// TransformPixels' own, every multiplier within 16 bits signed.
int32_t TransformSse2(const uint64_t* hi, const uint64_t* lo, const int32_t mul[4],
                      const int32_t add[4], Pixel* px, int32_t n);
// The kernel for processors with SSSE3 (x86 only; false elsewhere).
// Red and blue of px[0..n) swapped, as many as the kernel does.
int32_t SwapRedBlueSse2(Pixel* px, int32_t n);

bool HaveSsse3();
// Swaps red and blue on the way, as run.swapRedBlue asks (the others leave it).
int32_t BilinearInsideSsse3(const InsideRun& run, int32_t n, Pixel* out);

}  // namespace zel::swf::raster::bitmap
