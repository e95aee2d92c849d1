// SSE2 blend modes in the wide types, four pixels at a time in 16-bit
// lanes, with the same rounded products as the per-pixel loop.
#include "swf/effects/composite_kernels.h"

#if ZEL_EFFECTS_COMPOSITE_SSE2
namespace zel::swf::effects::detail {
namespace {

using namespace wide;

// Lanes are brought back to 0..255 at both ends. Differences in the blend formulas can fall below
// zero in a lane, so this counts on Min and Max comparing lanes as signed.
inline U16x8 Clamp255(U16x8 v) {
    return Min(Max(v, Zero<U16x8>()), Splat16(255));
}

// Lanes 3 and 7 (the alpha of each pixel) set.
inline U16x8 AlphaLanes() {
    // Lanes16 takes its lanes from the lowest up, and -1 sets all 16 bits, so the value works as a
    // mask for Select and for the & with 255.
    return Lanes16(0, 0, 0, -1, 0, 0, 0, -1);
}

// Both pixels opaque: the formulas without their alpha terms, which then
// vanish (rest is 0, the result's alpha 255) with the same rounding.
template <BlendMode kMode>
inline U16x8 BlendOpaque8(U16x8 s, U16x8 d) {
    const U16x8 full = Splat16(255);
    U16x8 c;
    if constexpr (kMode == BlendMode::Multiply) {
        c = Mul255(s, d);
    } else if constexpr (kMode == BlendMode::Screen) {
        // This cannot pass 255, so it needs no clamp: 200 and 100 give 300 - 78 = 222.
        c = s + d - Mul255(s, d);
    } else if constexpr (kMode == BlendMode::Lighten) {
        c = Max(s, d);
    } else if constexpr (kMode == BlendMode::Darken) {
        c = Min(s, d);
    } else if constexpr (kMode == BlendMode::Difference) {
        // The absolute difference without a sign: the sum less twice the smaller, so 200 and 50
        // give 250 - 100 = 150.
        U16x8 m = Min(s, d);
        c = s + d - (m + m);
    } else if constexpr (kMode == BlendMode::Add) {
        c = Min(s + d, full);
    } else if constexpr (kMode == BlendMode::Subtract) {
        c = SubSaturated(d, s);
    } else if constexpr (kMode == BlendMode::Invert) {
        c = full - d;
    } else {
        // Overlay and hard light share both halves and differ in the value they test. The product
        // is rounded first and then doubled, as in Blend8, so that both paths agree.
        U16x8 low = Mul255(s, d) + Mul255(s, d);
        U16x8 h = Mul255(full - d, full - s);
        U16x8 high = full - (h + h);
        // The mask is set where the tested value is over half, and there Select takes high. Hard
        // light with s = 200, d = 100 gives 255 - 2 * 33 = 189; with s = 100 it takes low, 2 * 39
        // = 78.
        U16x8 lowSide = kMode == BlendMode::HardLight ? Greater(s + s, full) : Greater(d + d, full);
        c = Clamp255(Select(lowSide, high, low));
    }
    // Difference, Subtract and Invert leave 0 in the alpha lanes; the OR turns whatever is there
    // into 255 and leaves the colour lanes alone.
    return c | (AlphaLanes() & full);
}

// Blends two premultiplied pixels of any alpha. Colour lanes follow the mode, and the alpha lanes
// are replaced at the end, so the formulas need not care what they leave there.
template <BlendMode kMode>
inline U16x8 Blend8(U16x8 s, U16x8 d) {
    const U16x8 full = Splat16(255);
    U16x8 sa = Alphas(s), da = Alphas(d);
    // Alpha and Erase scale all four lanes of the destination by the source's alpha or its
    // complement, so the result stays premultiplied and needs none of the steps below.
    if constexpr (kMode == BlendMode::Alpha) return Mul255(d, sa);
    if constexpr (kMode == BlendMode::Erase) return Mul255(d, full - sa);
    // Colours above their alpha are cut down to it, which keeps da - d and sa - s from going
    // negative.
    s = Min(s, sa);
    d = Min(d, da);
    // What each pixel shows where the other does not cover it. With s = sa = 128 over an opaque d
    // = 200 it is 0 + 100.
    U16x8 rest = Mul255(s, full - da) + Mul255(d, full - sa);
    U16x8 c;
    if constexpr (kMode == BlendMode::Multiply) {
        c = Clamp255(Mul255(s, d) + rest);
    } else if constexpr (kMode == BlendMode::Screen) {
        // No rest here: s + d - sd already holds the uncovered parts of both pixels.
        c = Clamp255(s + d - Mul255(s, d));
    } else if constexpr (kMode == BlendMode::Lighten) {
        c = Clamp255(Max(Mul255(s, da), Mul255(d, sa)) + rest);
    } else if constexpr (kMode == BlendMode::Darken) {
        c = Clamp255(Min(Mul255(s, da), Mul255(d, sa)) + rest);
    } else if constexpr (kMode == BlendMode::Difference) {
        U16x8 m = Min(Mul255(s, da), Mul255(d, sa));
        c = Clamp255(s + d - (m + m));
    } else if constexpr (kMode == BlendMode::Add) {
        c = Min(s + d, full);
    } else if constexpr (kMode == BlendMode::Subtract) {
        c = SubSaturated(d, s);
    } else if constexpr (kMode == BlendMode::Invert) {
        // The source's colour plays no part; its alpha weighs the inverted destination against the
        // plain one.
        c = Clamp255(Mul255(sa, da - d) + Mul255(d, full - sa));
    } else {
        // Hard light tests the source, overlay the destination.
        U16x8 low = Mul255(s, d) + Mul255(s, d);
        low = low + rest;
        U16x8 h = Mul255(da - d, sa - s);
        U16x8 high = Mul255(sa, da) - (h + h) + rest;
        U16x8 lowSide = kMode == BlendMode::HardLight ? Greater(s + s, sa) : Greater(d + d, da);
        c = Clamp255(Select(lowSide, high, low));
    }
    // The alpha of one pixel over the other: 128 and 128 give 256 - 64 = 192. Capping the colours
    // at it keeps the stored pixel premultiplied.
    U16x8 a = sa + da - Mul255(sa, da);
    c = Min(c, a);
    return Select(AlphaLanes(), a, c);
}

// Add at full coverage on four pixels in bytes: min(s, sa) + min(d, da),
// saturated, no more than the result's alpha sa + da - sa da.
inline U8x16 Add4(U8x16 s, U8x16 d) {
    // Alpha is the top byte of each 32-bit lane; the shift brings it down to the bottom with zeros
    // above.
    const I32x4 sa = Shr<24>(I32x4{s.v}), da = Shr<24>(I32x4{d.v});
    // The alphas in the low 16 bits of each 32-bit lane, zeros above.
    const I32x4 a = sa + da - I32x4{Mul255(U16x8{sa.v}, U16x8{da.v}).v};
    auto spread = [](I32x4 x) {  // the low byte of each lane into all four
        x = x | Shl<8>(x);
        return U8x16{(x | Shl<16>(x)).v};
    };
    // The alpha is at most 255, so it fits the one byte that spread copies: 0xC0 becomes
    // 0xC0C0C0C0.
    const U8x16 all = spread(a);
    U8x16 c = Min(AddSaturated(Min(s, spread(sa)), Min(d, spread(da))), all);
    return Select(U8x16{Splat32(0xFF000000u).v}, all, c);
}

// Blends whole groups of four pixels into dst and returns how many pixels it has dealt with,
// skipped ones included. With n = 10 it returns 8, and the last two are left to the caller.
template <BlendMode kMode>
int32_t Row(uint8_t* dst, const uint8_t* src, int32_t n, uint32_t coverage) {
    if constexpr (kMode == BlendMode::Add) {
        // Add4 has no coverage term, so partial coverage takes the general loop below.
        if (coverage == 255) {
            int32_t i = 0;
            for (; i + 4 <= n; i += 4) {
                uint8_t* pd = dst + static_cast<size_t>(i) * 4;
                U8x16 s = Load<U8x16>(src + static_cast<size_t>(i) * 4);
                // Four clear source pixels change nothing, as below.
                if ((TopBits(Equal(s, Zero<U8x16>())) & 0x8888) == 0x8888) continue;
                Store(pd, Add4(s, Load<U8x16>(pd)));
            }
            return i;
        }
    }
    const U8x16 zero = Zero<U8x16>();
    const U16x8 cov = Splat16(static_cast<uint16_t>(coverage));
    // The two weights add up to 255, so a blend that changes nothing also comes out of the
    // coverage mix unchanged.
    const U16x8 inv = Splat16(static_cast<uint16_t>(255 - coverage));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint8_t* pd = dst + static_cast<size_t>(i) * 4;
        U8x16 s = Load<U8x16>(src + static_cast<size_t>(i) * 4);
        // Four clear source pixels change nothing (but under alpha).
        uint32_t srcAlpha = TopBits(Equal(s, zero)) & 0x8888;
        // In Alpha mode a clear source clears the destination, so it cannot be skipped. In the
        // others a source of alpha 0 adds nothing whatever its colour bytes hold, as colours are
        // capped at alpha.
        if constexpr (kMode != BlendMode::Alpha) {
            if (srcAlpha == 0x8888) continue;
        }
        U8x16 d = Load<U8x16>(pd);
        U16x8 dl = WidenLo(d), dh = WidenHi(d);
        U16x8 sl = WidenLo(s), sh = WidenHi(s);
        U16x8 bl, bh;
        bool opaque = false;
        if constexpr (kMode != BlendMode::Alpha && kMode != BlendMode::Erase) {
            // A byte of s & d is 255 only if it is 255 in both. Bits 3, 7, 11 and 15 of the mask
            // are the alpha bytes, and one pixel short of opaque sends all four through Blend8.
            opaque = (TopBits(Equal(s & d, Splat8(255))) & 0x8888) == 0x8888;
        }
        if (opaque) {
            bl = BlendOpaque8<kMode>(sl, dl);
            bh = BlendOpaque8<kMode>(sh, dh);
        } else {
            bl = Blend8<kMode>(sl, dl);
            bh = Blend8<kMode>(sh, dh);
        }
        if (coverage < 255) {
            // Partial coverage mixes the blended pixel with the old one: at coverage 128, a result
            // of 200 over 50 gives 100 + 25 = 125.
            bl = Mul255(bl, cov) + Mul255(dl, inv);
            bh = Mul255(bh, cov) + Mul255(dh, inv);
        }
        Store(pd, PackBytes(bl, bh));
    }
    return i;
}

}  // namespace

// The mode is chosen once for the row, so that inside Row it is a constant and the loop carries no
// test of it.
int32_t BlendRowFast(BlendMode mode, uint8_t* dst, const uint8_t* src, int32_t n,
                     uint32_t coverage) {
    switch (mode) {
        case BlendMode::Multiply:
            return Row<BlendMode::Multiply>(dst, src, n, coverage);
        case BlendMode::Screen:
            return Row<BlendMode::Screen>(dst, src, n, coverage);
        case BlendMode::Lighten:
            return Row<BlendMode::Lighten>(dst, src, n, coverage);
        case BlendMode::Darken:
            return Row<BlendMode::Darken>(dst, src, n, coverage);
        case BlendMode::Difference:
            return Row<BlendMode::Difference>(dst, src, n, coverage);
        case BlendMode::Add:
            return Row<BlendMode::Add>(dst, src, n, coverage);
        case BlendMode::Subtract:
            return Row<BlendMode::Subtract>(dst, src, n, coverage);
        case BlendMode::Invert:
            return Row<BlendMode::Invert>(dst, src, n, coverage);
        case BlendMode::Alpha:
            return Row<BlendMode::Alpha>(dst, src, n, coverage);
        case BlendMode::Erase:
            return Row<BlendMode::Erase>(dst, src, n, coverage);
        case BlendMode::Overlay:
            return Row<BlendMode::Overlay>(dst, src, n, coverage);
        case BlendMode::HardLight:
            return Row<BlendMode::HardLight>(dst, src, n, coverage);
        // No pixels done: the whole row is the caller's.
        default:
            return 0;
    }
}

}  // namespace zel::swf::effects::detail
#endif
