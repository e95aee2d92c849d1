// The SSE2 bilinear kernels in wide types: 16-bit products summed in pairs,
// both columns of a pixel at once.
#include <cstring>

#include "swf/raster/bitmap_kernels.h"

namespace zel::swf::raster::bitmap {

#if ZEL_SIMD
namespace {

using namespace wide;

// Bilerp on one pixel: `top` and `bot` hold the texel pairs (left in the low
// 32 bits), `wy` and `wx` the weight pairs (64 - fy, fy) and (128 - fx, fx)
// in every 32-bit lane.
inline I32x4 Bilerp1(U8x16 top, U8x16 bot, I32x4 wy, I32x4 wx) {
    U8x16 tb = InterleaveLo(top, bot);  // t0 b0 interleaved, then t1 b1
    I32x4 l = MulAddPairs(I32x4{WidenLo(tb).v}, wy);
    I32x4 r = MulAddPairs(I32x4{WidenHi(tb).v}, wy);
    I32x4 h = MulAddPairs(l | Shl<16>(r), wx);
    return Shr<13>(h + Splat32(4096));
}

inline I32x4 WeightPair(uint32_t f, uint32_t one) {
    return Splat32((one - f) | f << 16);
}

inline U8x16 Pair(const uint8_t* a, const uint8_t* b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return U8x16{Interleave32Lo(U16x8{From32(x).v}, U16x8{From32(y).v}).v};
}

}  // namespace

int32_t BilinearInsideSse2(const InsideRun& run, int32_t n, Pixel* out) {
    const uint8_t* base = run.base;
    const size_t stride = run.stride;
    // Every position of the run fits 30 bits; beyond it (a run of one or two
    // pixels with a huge step) the lanes wrap unused.
    auto lanes = [](int64_t p, int64_t d) {
        return Lanes32(static_cast<int32_t>(p), static_cast<int32_t>(p + d),
                       static_cast<int32_t>(p + 2 * d), static_cast<int32_t>(p + 3 * d));
    };
    I32x4 U = lanes(run.u, run.du), V = lanes(run.v, run.dv);
    const I32x4 dU = Splat32(static_cast<uint32_t>(4 * run.du));
    const I32x4 dV = Splat32(static_cast<uint32_t>(4 * run.dv));
    const I32x4 m127 = Splat32(127), m63 = Splat32(63);
    const I32x4 w128 = Splat32(128), w64 = Splat32(64);
    // Texel index x + y * width of each lane: both halves of x | y << 16
    // times (1, width) in one step (x, y < 2^14, width <= 2^14).
    const I32x4 rowStep = Splat32(1u | static_cast<uint32_t>(run.width) << 16);
    const I32x4 high = Splat32(0xFFFF0000u);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        I32x4 fx = Shr<9>(U) & m127;
        I32x4 fy = Shr<10>(V) & m63;
        I32x4 wx = (w128 - fx) | Shl<16>(fx);
        I32x4 wy = (w64 - fy) | Shl<16>(fy);
        size_t idx[4];
        ToSizes(MulAddPairs(Shr<16>(U) | (V & high), rowStep), idx);
        auto at = [&](int k, U8x16* t, U8x16* b) {
            const uint8_t* p = base + idx[k] * 4;
            *t = Load8(p);
            *b = Load8(p + stride);
        };
        U8x16 t0, b0, t1, b1, t2, b2, t3, b3;
        at(0, &t0, &b0);
        at(1, &t1, &b1);
        at(2, &t2, &b2);
        at(3, &t3, &b3);
        I32x4 p0 = Bilerp1(t0, b0, Broadcast<0>(wy), Broadcast<0>(wx));
        I32x4 p1 = Bilerp1(t1, b1, Broadcast<1>(wy), Broadcast<1>(wx));
        I32x4 p2 = Bilerp1(t2, b2, Broadcast<2>(wy), Broadcast<2>(wx));
        I32x4 p3 = Bilerp1(t3, b3, Broadcast<3>(wy), Broadcast<3>(wx));
        Store(out + i, PackPixels(p0, p1, p2, p3));
        U = U + dU;
        V = V + dV;
    }
    return i;
}

int32_t BilinearEdgesSse2(const uint8_t* base, size_t stride, Axis& u, Axis& v, int32_t n,
                          Pixel* out) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        I32x4 p[4];
        for (int k = 0; k < 4; ++k, u.Advance(), v.Advance()) {
            const uint8_t* r0 = base + static_cast<size_t>(v.Index()) * stride;
            const uint8_t* r1 = base + static_cast<size_t>(v.Next()) * stride;
            size_t x0 = static_cast<size_t>(u.Index()) * 4, x1 = static_cast<size_t>(u.Next()) * 4;
            p[k] = Bilerp1(Pair(r0 + x0, r0 + x1), Pair(r1 + x0, r1 + x1),
                           WeightPair(WeightY(v.pos), 64), WeightPair(WeightX(u.pos), 128));
        }
        Store(out + i, PackPixels(p[0], p[1], p[2], p[3]));
    }
    return i;
}

int32_t TransformSse2(const uint64_t* hi, const uint64_t* lo, const int32_t mul[4],
                      const int32_t add[4], Pixel* px, int32_t n) {
    auto m16 = [mul](int k) { return static_cast<int16_t>(mul[k]); };
    const U16x8 M = Lanes16(m16(0), m16(1), m16(2), m16(3), m16(0), m16(1), m16(2), m16(3));
    const I32x4 A = Lanes32(add[0], add[1], add[2], add[3]);
    const U16x8 alpha = Lanes16(0, 0, 0, -1, 0, 0, 0, -1), top = Splat16(255);
    auto pair = [](const uint64_t* t, Pixel a, Pixel b) {
        return U16x8{HalvesLo(Load8(t + (a >> 24)), Load8(t + (b >> 24))).v};
    };
    // Two pixels: straight colours (v * r + 2^15) >> 16, r = rh << 16 | rl,
    // capped at 255, the alpha kept; then c * mul + add, shifted down.
    auto straight = [&](U16x8 c, U16x8 rh, U16x8 rl, I32x4* first, I32x4* second) {
        U16x8 x = c * rh + MulHi(c, rl) + Shr<15>(c * rl);
        x = x - SubSaturated(x, top);
        MulSigned(Select(alpha, c, x), M, first, second);
        *first = ShrSigned<8>(*first + A);
        *second = ShrSigned<8>(*second + A);
    };
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Pixel* p = px + i;
        U8x16 v = Load<U8x16>(p);
        I32x4 q0, q1, q2, q3;
        straight(WidenLo(v), pair(hi, p[0], p[1]), pair(lo, p[0], p[1]), &q0, &q1);
        straight(WidenHi(v), pair(hi, p[2], p[3]), pair(lo, p[2], p[3]), &q2, &q3);
        // Clamped to 0..255 by the packing, then premultiplied.
        U8x16 o = PackPixels(q0, q1, q2, q3);
        U16x8 ol = WidenLo(o), oh = WidenHi(o);
        ol = Select(alpha, ol, Mul255(ol, Alphas(ol)));
        oh = Select(alpha, oh, Mul255(oh, Alphas(oh)));
        Store(p, PackBytes(ol, oh));
    }
    return i;
}

int32_t SwapRedBlueSse2(Pixel* px, int32_t n) {
    const I32x4 keep = Splat32(0xFF00FF00u), low = Splat32(0xFFu);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const I32x4 p = Load<I32x4>(px + i);
        Store(px + i, (p & keep) | (Shr<16>(p) & low) | Shl<16>(p & low));
    }
    return i;
}

#else

int32_t TransformSse2(const uint64_t*, const uint64_t*, const int32_t*, const int32_t*, Pixel*,
                      int32_t) {
    return 0;
}
int32_t SwapRedBlueSse2(Pixel*, int32_t) {
    return 0;
}
int32_t BilinearInsideSse2(const InsideRun&, int32_t, Pixel*) {
    return 0;
}
int32_t BilinearEdgesSse2(const uint8_t*, size_t, Axis&, Axis&, int32_t, Pixel*) {
    return 0;
}

#endif

}  // namespace zel::swf::raster::bitmap
