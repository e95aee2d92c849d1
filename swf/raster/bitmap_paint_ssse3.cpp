// The bilinear kernel with SSSE3's byte shuffles and byte products: the four
// texels of a pixel arranged by one shuffle, both columns weighed down in
// one step. Compiled for SSSE3, run only where the processor has it.
#include <algorithm>
#include <cstring>

#include "swf/raster/bitmap_kernels.h"

namespace zel::swf::raster::bitmap {

#if ZEL_SIMD && defined(__SSSE3__)

bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

namespace {

using namespace wide;

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A run along a bitmap row (dv = 0) that steps at most a texel a pixel: its
// texel columns weighed down once each (l = t (64 - fy) + b fy per channel,
// 16-bit lanes), then each pixel from the two columns it falls between.
int32_t BilinearAlongRow(const InsideRun& run, int32_t n, Pixel* out) {
    constexpr int32_t kBlock = 512;  // pixels, so at most kBlock + 2 columns
    alignas(16) uint16_t cols[(kBlock + 4) * 4];
    const uint8_t* top = run.base + static_cast<size_t>(run.v >> 16) * run.stride;
    const uint8_t* bot = top + run.stride;
    const uint32_t fy = static_cast<uint32_t>(run.v >> 10) & 63;
    const U8x16 wy{Splat16(static_cast<uint16_t>((64 - fy) | fy << 8)).v};
    // Each column's channels next to the following column's: l.r r.r l.g r.g
    // ..., blue's pair first instead of red's when swapping.
    const U8x16 pairs = run.swapRedBlue
                            ? Bytes16(4, 5, 12, 13, 2, 3, 10, 11, 0, 1, 8, 9, 6, 7, 14, 15)
                            : Bytes16(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const I32x4 m127 = Splat32(127), w128 = Splat32(128), round = Splat32(4096);
    for (int32_t i = 0; i < n;) {
        const int32_t m = std::min(kBlock, n - i), end = i + m;
        const int64_t u = run.u + run.du * i;
        // The columns of pixels i .. end - 1 and the one right of the last.
        const int64_t c0 = u >> 16, c1 = ((u + run.du * (m - 1)) >> 16) + 1;
        int64_t c = c0;
        for (; c + 1 <= c1; c += 2) {
            U8x16 tb = InterleaveLo(Load8(top + c * 4), Load8(bot + c * 4));
            Store(cols + (c - c0) * 4, MulAddBytes(tb, wy));
        }
        if (c == c1) {
            U8x16 tb = InterleaveLo(From32(Load32(top + c * 4)), From32(Load32(bot + c * 4)));
            Store(cols + (c - c0) * 4, MulAddBytes(tb, wy));  // the lanes past it unused
        }
        auto at = [&](int64_t k) { return static_cast<int32_t>(run.u + run.du * k); };
        I32x4 U = Lanes32(at(i), at(i + 1), at(i + 2), at(i + 3));
        const I32x4 dU = Splat32(static_cast<uint32_t>(4 * run.du));
        const I32x4 base = Splat32(static_cast<uint32_t>(c0));
        for (; i < end; i += 4, U = U + dU) {
            const int32_t left = end - i;
            if (left < 4) {  // the last one to three, the lanes filled up with the last
                U = Lanes32(at(i), at(i + std::min(1, left - 1)), at(i + std::min(2, left - 1)),
                            at(i + std::min(3, left - 1)));
            }
            I32x4 fx = Shr<9>(U) & m127;
            I32x4 wx = (w128 - fx) | Shl<16>(fx);
            size_t idx[4];
            ToSizes(Shr<16>(U) - base, idx);
            auto sample = [&](I32x4 w, size_t k) {
                U8x16 lr = Shuffle(Load<U8x16>(cols + idx[k] * 4), pairs);
                return Shr<13>(MulAddPairs(I32x4{lr.v}, w) + round);
            };
            U8x16 p = PackPixels(sample(Broadcast<0>(wx), 0), sample(Broadcast<1>(wx), 1),
                                 sample(Broadcast<2>(wx), 2), sample(Broadcast<3>(wx), 3));
            if (left >= 4) {
                Store(out + i, p);
            } else {
                alignas(16) Pixel tail[4];
                StoreAligned(tail, p);
                std::memcpy(out + i, tail, static_cast<size_t>(left) * 4);
                i = end - 4;  // the loop's step lands on the end
            }
        }
    }
    return n;
}

}  // namespace

int32_t BilinearInsideSsse3(const InsideRun& run, int32_t n, Pixel* out) {
    if (run.dv == 0 && run.du >= 0 && run.du <= 65536) return BilinearAlongRow(run, n, out);
    auto lanes = [](int64_t p, int64_t d) {
        return Lanes32(static_cast<int32_t>(p), static_cast<int32_t>(p + d),
                       static_cast<int32_t>(p + 2 * d), static_cast<int32_t>(p + 3 * d));
    };
    I32x4 U = lanes(run.u, run.du), V = lanes(run.v, run.dv);
    const I32x4 dU = Splat32(static_cast<uint32_t>(4 * run.du));
    const I32x4 dV = Splat32(static_cast<uint32_t>(4 * run.dv));
    const I32x4 m127 = Splat32(127), m63 = Splat32(63);
    const I32x4 w128 = Splat32(128), w64 = Splat32(64);
    const I32x4 rowStep = Splat32(1u | static_cast<uint32_t>(run.width) << 16);
    const I32x4 high = Splat32(0xFFFF0000u);
    const I32x4 round = Splat32(4096);
    // [t0 t1 b0 b1] to the channels' (t0 b0 t1 b1) byte quads.
    // Blue's quad first instead of red's when swapping.
    const U8x16 order = run.swapRedBlue
                            ? Bytes16(2, 10, 6, 14, 1, 9, 5, 13, 0, 8, 4, 12, 3, 11, 7, 15)
                            : Bytes16(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15);
    // The vertical weight bytes of lane k into every 16-bit lane, and the
    // horizontal weight pair of lane k into every 32-bit lane.
    const U8x16 spreadY[4] = {
        Bytes16(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1),
        Bytes16(4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5),
        Bytes16(8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9),
        Bytes16(12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13)};
    const U8x16 spreadX[4] = {
        Bytes16(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3),
        Bytes16(4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7),
        Bytes16(8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11),
        Bytes16(12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15)};
    const uint8_t* base = run.base;
    const size_t stride = run.stride;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        I32x4 fx = Shr<9>(U) & m127;
        I32x4 fy = Shr<10>(V) & m63;
        // (128 - fx, fx) as 16-bit pairs; (64 - fy, fy) as the low two bytes.
        U8x16 wx{((w128 - fx) | Shl<16>(fx)).v};
        U8x16 wy{((w64 - fy) | Shl<8>(fy)).v};
        size_t idx[4];
        ToSizes(MulAddPairs(Shr<16>(U) | (V & high), rowStep), idx);
        auto sample = [&](int k) {
            const uint8_t* p = base + idx[k] * 4;
            U8x16 tb = HalvesLo(Load8(p), Load8(p + stride));
            // 16-bit lanes l.r r.r l.g r.g l.b r.b l.a r.a.
            U16x8 lr = MulAddBytes(Shuffle(tb, order), Shuffle(wy, spreadY[k]));
            I32x4 h = MulAddPairs(I32x4{lr.v}, I32x4{Shuffle(wx, spreadX[k]).v});
            return Shr<13>(h + round);
        };
        Store(out + i, PackPixels(sample(0), sample(1), sample(2), sample(3)));
        U = U + dU;
        V = V + dV;
    }
    return i;
}

#else

bool HaveSsse3() {
    return false;
}
int32_t BilinearInsideSsse3(const InsideRun&, int32_t, Pixel*) {
    return 0;
}

#endif

}  // namespace zel::swf::raster::bitmap
