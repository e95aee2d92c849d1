// The compositing kernels of blend.cpp in wide types, four pixels a step.
// Each does a prefix of its work exactly as the plain loop of its caller
// would and returns how much it did: 0 without ZEL_SIMD, and the caller's
// loop does the rest. Inline, as they run once a span.
#pragma once

#include <cstring>

#include "swf/raster/color.h"
#include "swf/raster/wide.h"

namespace zel::swf::raster::kernels {

#if ZEL_SIMD
namespace blend_detail {

using namespace wide;

// Four destination pixels times (255 - alpha of the matching source pixel),
// plus the source: source-over with the source's coverage already applied.
inline U8x16 Over4(U8x16 src, U16x8 srcLo, U16x8 srcHi, U8x16 dst) {
    const U16x8 full = Splat16(255);
    U16x8 lo = Mul255(WidenLo(dst), full - Alphas(srcLo));
    U16x8 hi = Mul255(WidenHi(dst), full - Alphas(srcHi));
    return PackBytes(lo, hi) + src;
}

// A fully covered opaque glyph pixel: the colour, a level lower in each
// channel where the destination was above it.
inline U8x16 Covered(U8x16 s, U8x16 d) {
    return SubSaturated(s, AndNot(Equal(Max(d, s), s), Splat8(1)));
}

}  // namespace blend_detail

using namespace blend_detail;

// Pixels done.
inline int32_t FillPixels(uint8_t* dst, int32_t n, Pixel c) {
    const U8x16 v{Splat32(c).v};
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint8_t* d = dst + static_cast<size_t>(i) * 4;
        Store(d, v);
        Store(d + 16, v);
        Store(d + 32, v);
        Store(d + 48, v);
    }
    for (; i + 4 <= n; i += 4)
        Store(dst + static_cast<size_t>(i) * 4, v);
    return i;
}

inline int32_t BlendSolid(uint8_t* dst, int32_t n, Pixel c) {
    const U8x16 src{Splat32(c).v};
    const U16x8 f = Splat16(static_cast<uint16_t>(255 - AlphaOf(c)));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint8_t* p = dst + static_cast<size_t>(i) * 4;
        U8x16 d = Load<U8x16>(p);
        Store(p, PackBytes(Mul255(WidenLo(d), f), Mul255(WidenHi(d), f)) + src);
    }
    return i;
}

inline int32_t BlendPixels(uint8_t* dst, const Pixel* src, int32_t n, uint32_t coverage) {
    const U8x16 zero = Zero<U8x16>(), ones = Splat8(255);
    const U16x8 cov = Splat16(static_cast<uint16_t>(coverage));
    auto allOpaque = [ones](U8x16 s) { return (TopBits(Equal(s, ones)) & 0x8888) == 0x8888; };
    // Four source pixels with the coverage applied onto four destination
    // pixels: opaque ones replace what is there, clear ones leave it.
    auto four = [&](uint8_t* p, U8x16 s) {
        if (allOpaque(s)) {
            Store(p, s);
        } else if (TopBits(Equal(s, zero)) != 0xFFFF) {
            Store(p, Over4(s, WidenLo(s), WidenHi(s), Load<U8x16>(p)));
        }
    };
    int32_t i = 0;
    if (coverage == 255) {
        // Sixteen at a time, with one test for the common run of opaque ones.
        for (; i + 16 <= n; i += 16) {
            uint8_t* p = dst + static_cast<size_t>(i) * 4;
            U8x16 s0 = Load<U8x16>(src + i), s1 = Load<U8x16>(src + i + 4);
            U8x16 s2 = Load<U8x16>(src + i + 8), s3 = Load<U8x16>(src + i + 12);
            if (allOpaque(s0 & s1 & s2 & s3)) {
                Store(p, s0);
                Store(p + 16, s1);
                Store(p + 32, s2);
                Store(p + 48, s3);
                continue;
            }
            four(p, s0);
            four(p + 16, s1);
            four(p + 32, s2);
            four(p + 48, s3);
        }
        for (; i + 4 <= n; i += 4)
            four(dst + static_cast<size_t>(i) * 4, Load<U8x16>(src + i));
        return i;
    }
    for (; i + 4 <= n; i += 4) {
        U8x16 s = Load<U8x16>(src + i);
        U16x8 lo = Mul255(WidenLo(s), cov), hi = Mul255(WidenHi(s), cov);
        s = PackBytes(lo, hi);
        uint8_t* p = dst + static_cast<size_t>(i) * 4;
        if (allOpaque(s)) {
            Store(p, s);
            continue;
        }
        if (TopBits(Equal(s, zero)) == 0xFFFF) continue;
        Store(p, Over4(s, lo, hi, Load<U8x16>(p)));
    }
    return i;
}

inline int32_t BlendPixelsCovered(uint8_t* dst, const Pixel* src, const uint8_t* coverage,
                                  int32_t n) {
    const U8x16 zero = Zero<U8x16>(), ones = Splat8(255);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t c4;
        std::memcpy(&c4, coverage + i, 4);
        U8x16 s = Load<U8x16>(src + i);
        U16x8 lo = WidenLo(s), hi = WidenHi(s);
        if (c4 != 0xFFFFFFFFu) {
            // Each pixel's coverage in all four of its bytes, then 16-bit lanes.
            U8x16 cv = SpreadBytes4(From32(c4));
            lo = Mul255(lo, WidenLo(cv));
            hi = Mul255(hi, WidenHi(cv));
            s = PackBytes(lo, hi);
        }
        uint8_t* p = dst + static_cast<size_t>(i) * 4;
        if ((TopBits(Equal(s, ones)) & 0x8888) == 0x8888) {
            Store(p, s);
            continue;
        }
        if (TopBits(Equal(s, zero)) == 0xFFFF) continue;
        Store(p, Over4(s, lo, hi, Load<U8x16>(p)));
    }
    return i;
}

inline int32_t BlendPixelsOnto(uint8_t* dst, const Pixel* src, int32_t n, Pixel under) {
    const U8x16 ones = Splat8(255), u{Splat32(under).v};
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        U8x16 s = Load<U8x16>(src + i);
        uint8_t* p = dst + static_cast<size_t>(i) * 4;
        if ((TopBits(Equal(s, ones)) & 0x8888) == 0x8888)
            Store(p, s);
        else
            Store(p, Over4(s, WidenLo(s), WidenHi(s), u));
    }
    return i;
}

inline int32_t ScalePixels(uint8_t* px, int32_t n, uint32_t f) {
    const U16x8 k = Splat16(static_cast<uint16_t>(f));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint8_t* p = px + static_cast<size_t>(i) * 4;
        U8x16 v = Load<U8x16>(p);
        Store(p, PackBytes(Mul255(WidenLo(v), k), Mul255(WidenHi(v), k)));
    }
    return i;
}

inline int32_t GlyphFull(uint8_t* dst, int32_t n, Pixel c) {
    const U8x16 s{Splat32(c).v};
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        uint8_t* q = dst + 4 * k;
        Store(q, Covered(s, Load<U8x16>(q)));
    }
    return k;
}

inline int32_t GlyphDense(uint8_t* dst, const uint8_t* coverage, int32_t n, Pixel c) {
    // Sixteen clear pixels are skipped, four covered ones take the colour,
    // others blend pixel by pixel in the lanes.
    const U8x16 zero = Zero<U8x16>();
    const U8x16 s{Splat32(c).v};
    const U16x8 s16 = WidenLo(s), full = Splat16(255);
    int32_t i = 0;
    while (i + 4 <= n) {
        if (i + 16 <= n && TopBits(Equal(Load<U8x16>(coverage + i), zero)) == 0xFFFF) {
            i += 16;
            continue;
        }
        uint32_t c4;
        std::memcpy(&c4, coverage + i, 4);
        uint8_t* q = dst + static_cast<size_t>(i) * 4;
        i += 4;
        if (c4 == 0) continue;
        U8x16 d = Load<U8x16>(q);
        U8x16 covered = Covered(s, d);
        if (c4 == 0xFFFFFFFFu) {
            Store(q, covered);
            continue;
        }
        // Each pixel's coverage in all four of its bytes, then 16-bit lanes.
        U8x16 cv = SpreadBytes4(From32(c4));
        U16x8 srcLo = Mul255(s16, WidenLo(cv)), srcHi = Mul255(s16, WidenHi(cv));
        U16x8 lo = Mul255(WidenLo(d), full - Alphas(srcLo)) + srcLo;
        U16x8 hi = Mul255(WidenHi(d), full - Alphas(srcHi)) + srcHi;
        U8x16 isFull = Equal(cv, Splat8(255));
        Store(q, (isFull & covered) | AndNot(isFull, PackBytes(lo, hi)));
    }
    return i;
}

// Saturating sums of bytes of `src` onto `dst`, in whole vectors of 16: both
// must hold n rounded up to 16, which is what it returns.
inline int32_t AddSaturated(uint8_t* dst, const uint8_t* src, int32_t n) {
    int32_t i = 0;
    for (; i < n; i += 16)
        Store(dst + i, wide::AddSaturated(Load<U8x16>(dst + i), Load<U8x16>(src + i)));
    return i;
}

#else

inline int32_t FillPixels(uint8_t*, int32_t, Pixel) {
    return 0;
}
inline int32_t BlendSolid(uint8_t*, int32_t, Pixel) {
    return 0;
}
inline int32_t BlendPixels(uint8_t*, const Pixel*, int32_t, uint32_t) {
    return 0;
}
inline int32_t BlendPixelsCovered(uint8_t*, const Pixel*, const uint8_t*, int32_t) {
    return 0;
}
inline int32_t BlendPixelsOnto(uint8_t*, const Pixel*, int32_t, Pixel) {
    return 0;
}
inline int32_t ScalePixels(uint8_t*, int32_t, uint32_t) {
    return 0;
}
inline int32_t GlyphFull(uint8_t*, int32_t, Pixel) {
    return 0;
}
inline int32_t GlyphDense(uint8_t*, const uint8_t*, int32_t, Pixel) {
    return 0;
}
inline int32_t AddSaturated(uint8_t*, const uint8_t*, int32_t) {
    return 0;
}

#endif

}  // namespace zel::swf::raster::kernels
