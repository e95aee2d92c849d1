// The bilinear kernel with SSSE3's byte shuffles and byte products: the four
// texels of a pixel arranged by one shuffle, both columns weighed down in
// one step. Compiled for SSSE3, run only where the processor has it.
#include "swf/raster/bitmap_kernels.h"

namespace zel::swf::raster::bitmap {

#if ZEL_SIMD && defined(__SSSE3__)

bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

int32_t BilinearInsideSsse3(const InsideRun& run, int32_t n, Pixel* out) {
    using namespace wide;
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
