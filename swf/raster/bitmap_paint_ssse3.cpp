// The bilinear kernel with SSSE3's byte shuffles and byte products: the four
// texels of a pixel arranged by one shuffle, both columns weighed down in
// one step. Compiled for SSSE3, run only where the processor has it.
#include "swf/raster/bitmap_kernels.h"

#if defined(__SSSE3__)
#include <tmmintrin.h>

#include <utility>
#endif

namespace zel::swf::raster::bitmap {

#if defined(__SSSE3__)

bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

void BilinearInsideSsse3(const InsideRun& run, int32_t n, Pixel* out) {
    auto lanes = [](int64_t p, int64_t d) {
        return _mm_setr_epi32(static_cast<int32_t>(p), static_cast<int32_t>(p + d),
                              static_cast<int32_t>(p + 2 * d), static_cast<int32_t>(p + 3 * d));
    };
    __m128i U = lanes(run.u, run.du), V = lanes(run.v, run.dv);
    const __m128i dU = _mm_set1_epi32(static_cast<int32_t>(4 * run.du));
    const __m128i dV = _mm_set1_epi32(static_cast<int32_t>(4 * run.dv));
    const __m128i m127 = _mm_set1_epi32(127), m63 = _mm_set1_epi32(63);
    const __m128i w128 = _mm_set1_epi32(128), w64 = _mm_set1_epi32(64);
    const __m128i rowStep = _mm_set1_epi32(1 | run.width << 16);
    const __m128i high = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    const __m128i round = _mm_set1_epi32(4096);
    // [t0 t1 b0 b1] to the channels' (t0 b0 t1 b1) byte quads.
    const __m128i order = _mm_setr_epi8(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15);
    // The vertical weight bytes of lane k into every 16-bit lane, and the
    // horizontal weight pair of lane k into every 32-bit lane.
    const __m128i spreadY[4] = {
        _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1),
        _mm_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5),
        _mm_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9),
        _mm_setr_epi8(12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13)};
    const __m128i spreadX[4] = {
        _mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3),
        _mm_setr_epi8(4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7),
        _mm_setr_epi8(8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11),
        _mm_setr_epi8(12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15)};
    const uint8_t* base = run.base;
    const size_t stride = run.stride;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i fx = _mm_and_si128(_mm_srli_epi32(U, 9), m127);
        __m128i fy = _mm_and_si128(_mm_srli_epi32(V, 10), m63);
        // (128 - fx, fx) as 16-bit pairs; (64 - fy, fy) as the low two bytes.
        __m128i wx = _mm_or_si128(_mm_sub_epi32(w128, fx), _mm_slli_epi32(fx, 16));
        __m128i wy = _mm_or_si128(_mm_sub_epi32(w64, fy), _mm_slli_epi32(fy, 8));
        __m128i xy = _mm_or_si128(_mm_srli_epi32(U, 16), _mm_and_si128(V, high));
        __m128i at = _mm_madd_epi16(xy, rowStep);
        size_t idx[4];
        Lanes(at, idx);
        auto sample = [&](int k) {
            const uint8_t* p = base + idx[k] * 4;
            __m128i tb =
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
            // 16-bit lanes l.r r.r l.g r.g l.b r.b l.a r.a.
            __m128i lr =
                _mm_maddubs_epi16(_mm_shuffle_epi8(tb, order), _mm_shuffle_epi8(wy, spreadY[k]));
            __m128i h = _mm_madd_epi16(lr, _mm_shuffle_epi8(wx, spreadX[k]));
            return _mm_srli_epi32(_mm_add_epi32(h, round), 13);
        };
        __m128i px[4] = {sample(0), sample(1), sample(2), sample(3)};
        __m128i packed =
            _mm_packus_epi16(_mm_packs_epi32(px[0], px[1]), _mm_packs_epi32(px[2], px[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
        U = _mm_add_epi32(U, dU);
        V = _mm_add_epi32(V, dV);
    }
    int64_t u = run.u + run.du * i, v = run.v + run.dv * i;
    for (; i < n; ++i, u += run.du, v += run.dv) {
        const uint8_t* p = base + static_cast<size_t>(v >> 16) * stride + (u >> 16) * 4;
        Pixel t0, t1, b0, b1;
        __builtin_memcpy(&t0, p, 4);
        __builtin_memcpy(&t1, p + 4, 4);
        __builtin_memcpy(&b0, p + stride, 4);
        __builtin_memcpy(&b1, p + stride + 4, 4);
        out[i] = Bilerp(t0, t1, b0, b1, WeightX(u), WeightY(v));
    }
}

#else

bool HaveSsse3() {
    return false;
}
void BilinearInsideSsse3(const InsideRun&, int32_t, Pixel*) {}

#endif

}  // namespace zel::swf::raster::bitmap
