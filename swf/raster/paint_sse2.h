// The gradient kernels of paint.cpp in wide types: four pixels a step,
// operation for operation what its plain loops do. Each does a prefix of its
// work and returns how much: 0 without ZEL_SIMD, and the caller's loop does
// the rest. Positions are in 1/256 of a ramp entry.
#pragma once

#include <cstdint>

#include "swf/raster/color.h"
#include "swf/raster/wide.h"

namespace zel::swf::raster::kernels {

#if ZEL_SIMD
namespace paint_detail {

using namespace wide;

// ToPosition of paint.cpp on four lanes: (t * 256 - 0.5) * 256 clamped to
// +-1e9 (NaN to the lower end), then floored.
inline I32x4 Positions(F32x4 t) {
    F32x4 v = (t * SplatF(256.0f) - SplatF(0.5f)) * SplatF(256.0f);
    v = Max(v, SplatF(-1e9f));
    v = Min(v, SplatF(1e9f));
    return Truncate(v) + Less(v, SplatF(0.0f));
}
// Positions clamped to the padded ramp in fewer steps: t * 65536 - 128
// rounds as (t * 256 - 0.5) * 256 does (scaling by 256 is exact), and
// clamping to 0 .. 255 * 256 before the conversion gives what clamping after
// it does, NaN (which Max turns into 0) included.
inline I32x4 PadPositions(F32x4 t) {
    F32x4 v = t * SplatF(65536.0f) - SplatF(128.0f);
    return Truncate(Min(Max(v, SplatF(0.0f)), SplatF(255.0f * 256.0f)));
}

// Both spreads repeat every 512 entries (as Wrap in paint.cpp).
inline int32_t Wrap(bool reflect, int32_t e) {
    if (!reflect) return e & 255;
    e &= 511;
    return e > 255 ? 511 - e : e;
}

// The fraction of each of four positions, in the four 16-bit lanes of its
// pixel: pixels 0 and 1 in `lo`, 2 and 3 in `hi`.
inline void Fractions(const int32_t* p, U16x8* lo, U16x8* hi) {
    U16x8 f = Low16Twice(Load<I32x4>(p) & Splat32(255));
    *lo = Interleave32Lo(f, f);
    *hi = Interleave32Hi(f, f);
}

template <bool Pad, typename Ratio>
inline int32_t RatioPositions(const Ratio& ratio, float u0, float v0, float dx, float dy, float at,
                              int32_t n, int32_t* pos) {
    const F32x4 U0 = SplatF(u0), V0 = SplatF(v0), DX = SplatF(dx), DY = SplatF(dy);
    F32x4 k = SplatF(at) + LanesF(0, 1, 2, 3);  // the lanes' columns, exact
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, k = k + SplatF(4)) {
        F32x4 t = ratio(U0 + DX * k, V0 + DY * k);
        if constexpr (Pad) {
            StoreAligned(pos + i, PadPositions(t));
        } else {
            StoreAligned(pos + i, Positions(t));
        }
    }
    return i;
}

}  // namespace paint_detail

using namespace paint_detail;

// Padded colours at positions clamped to 0 .. 255 * 256, from ColorRamp::pad.
inline int32_t GatherPad(const uint64_t* pad, const int32_t* pos, int32_t n, Pixel* out) {
    auto entry = [pad](int32_t p) { return Load<U16x8>(pad + 2 * (p >> 8)); };
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const int32_t* p = pos + i;
        U16x8 a0 = entry(p[0]), a1 = entry(p[1]), a2 = entry(p[2]), a3 = entry(p[3]);
        U16x8 f01, f23;
        Fractions(p, &f01, &f23);
        // Lanes of base + step * f are exact below 65536; only the low 16 bits matter.
        U16x8 v01 = HalvesLo(a0, a1) + HalvesHi(a0, a1) * f01;
        U16x8 v23 = HalvesLo(a2, a3) + HalvesHi(a2, a3) * f23;
        Store(out + i, PackBytes(Shr<8>(v01), Shr<8>(v23)));
    }
    return i;
}

// The padded colours at positions (q0 + i * dq) >> 16 (32 bits unsigned),
// all inside the ramp: the positions and their colours in one pass.
inline int32_t LinearPadColors(const uint64_t* pad, uint32_t q0, uint32_t dq, int32_t n,
                               Pixel* out) {
    I32x4 q = Lanes32(static_cast<int32_t>(q0), static_cast<int32_t>(q0 + dq),
                      static_cast<int32_t>(q0 + 2 * dq), static_cast<int32_t>(q0 + 3 * dq));
    const I32x4 step = Splat32(4 * dq), low = Splat32(255);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, q = q + step) {
        const I32x4 p = Shr<16>(q);
        size_t e[4];
        ToSizes(Shr<8>(p), e);
        U16x8 a0 = Load<U16x8>(pad + 2 * e[0]), a1 = Load<U16x8>(pad + 2 * e[1]);
        U16x8 a2 = Load<U16x8>(pad + 2 * e[2]), a3 = Load<U16x8>(pad + 2 * e[3]);
        U16x8 f = Low16Twice(p & low);
        U16x8 v01 = HalvesLo(a0, a1) + HalvesHi(a0, a1) * Interleave32Lo(f, f);
        U16x8 v23 = HalvesLo(a2, a3) + HalvesHi(a2, a3) * Interleave32Hi(f, f);
        Store(out + i, PackBytes(Shr<8>(v01), Shr<8>(v23)));
    }
    return i;
}

// Repeated or reflected colours at positions of which the phase counts.
template <bool Reflect>
inline int32_t GatherWrapped(const Pixel* w, const int32_t* pos, int32_t n, Pixel* out) {
    auto pair = [w](int32_t a, int32_t b) {  // two entries, channels in 16-bit lanes
        return WidenLo(U8x16{Interleave32Lo(U16x8{From32(w[a]).v}, U16x8{From32(w[b]).v}).v});
    };
    const U16x8 full = Splat16(256), half = Splat16(128);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const int32_t* p = pos + i;
        int32_t e[4], x[4];
        for (int k = 0; k < 4; ++k) {
            int32_t at = (p[k] >> 8) & 511;
            e[k] = Wrap(Reflect, at);
            x[k] = Wrap(Reflect, at + 1);
        }
        U16x8 f01, f23;
        Fractions(p, &f01, &f23);
        // a * (256 - f) + b * f + 128 stays below 65536 in every lane.
        U16x8 v01 = pair(e[0], e[1]) * (full - f01) + pair(x[0], x[1]) * f01 + half;
        U16x8 v23 = pair(e[2], e[3]) * (full - f23) + pair(x[2], x[3]) * f23 + half;
        Store(out + i, PackBytes(Shr<8>(v01), Shr<8>(v23)));
    }
    return i;
}

// Positions of radial and focal runs at (u0 + c dx, v0 + c dy) in gradient
// space for the columns c = at + i, clamped to the ramp when padded.
inline int32_t RadialPositions(bool pad, float u0, float v0, float dx, float dy, float at,
                               int32_t n, int32_t* pos) {
    auto ratio = [](F32x4 u, F32x4 v) { return Sqrt(u * u + v * v); };
    return pad ? RatioPositions<true>(ratio, u0, v0, dx, dy, at, n, pos)
               : RatioPositions<false>(ratio, u0, v0, dx, dy, at, n, pos);
}

inline int32_t FocalPositions(bool pad, float ff, float a, float ia, float u0, float v0, float dx,
                              float dy, float at, int32_t n, int32_t* pos) {
    const F32x4 FF = SplatF(ff), A = SplatF(a), IA = SplatF(ia);
    auto ratio = [&](F32x4 u, F32x4 v) { return (FF * u + Sqrt(u * u + A * v * v)) * IA; };
    return pad ? RatioPositions<true>(ratio, u0, v0, dx, dy, at, n, pos)
               : RatioPositions<false>(ratio, u0, v0, dx, dy, at, n, pos);
}

#else

inline int32_t GatherPad(const uint64_t*, const int32_t*, int32_t, Pixel*) {
    return 0;
}
inline int32_t LinearPadColors(const uint64_t*, uint32_t, uint32_t, int32_t, Pixel*) {
    return 0;
}
template <bool Reflect>
inline int32_t GatherWrapped(const Pixel*, const int32_t*, int32_t, Pixel*) {
    return 0;
}
inline int32_t RadialPositions(bool, float, float, float, float, float, int32_t, int32_t*) {
    return 0;
}
inline int32_t FocalPositions(bool, float, float, float, float, float, float, float, float, int32_t,
                              int32_t*) {
    return 0;
}

#endif

}  // namespace zel::swf::raster::kernels
