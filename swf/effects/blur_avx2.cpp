// AVX2 passes of the box blur: the SSE2 ones at twice the width, compiled
// for AVX2 function by function and used only when the processor has it.
#include "swf/effects/blur_kernels.h"

#if ZEL_EFFECTS_SSE2
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#if defined(__GNUC__)
#define ZEL_AVX2 __attribute__((target("avx2")))
#else
#define ZEL_AVX2
#endif

namespace zel::swf::effects::detail {

bool HasAvx2() {
#if defined(__GNUC__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#elif defined(__AVX2__)
    return true;
#else
    return false;
#endif
}

ZEL_AVX2 void StripPassesAvx2(uint8_t* pad, uint8_t* spare, int32_t height, int32_t w,
                              int passes) {
    const int32_t r = w / 2;
    const Divider d = MakeDivider(w);
    const __m256i m = _mm256_set1_epi16(static_cast<short>(d.m));
    const size_t ahead = static_cast<size_t>(2 * r + 1);
    // A row of 64 bytes as four registers of sixteen 16-bit lanes.
    auto widen = [](const uint8_t* p, __m256i out[4]) ZEL_AVX2 {
        for (int k = 0; k < 4; ++k)
            out[k] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + k));
    };
    for (int p = 0; p < passes; ++p) {
        __m256i s[4];
        for (auto& v : s)
            v = _mm256_set1_epi16(static_cast<short>(d.bias));
        for (int32_t t = 0; t < std::min(r, height); ++t) {
            __m256i v[4];
            widen(pad + static_cast<size_t>(r + 1 + t) * kStrip, v);
            for (int k = 0; k < 4; ++k)
                s[k] = _mm256_add_epi16(s[k], v[k]);
        }
        for (int32_t y = 0; y < height; ++y) {
            __m256i in[4], old[4];
            widen(pad + (static_cast<size_t>(y) + ahead) * kStrip, in);
            widen(pad + static_cast<size_t>(y) * kStrip, old);
            uint8_t* out = spare + static_cast<size_t>(r + 1 + y) * kStrip;
            for (int k = 0; k < 4; k += 2) {
                s[k] = _mm256_sub_epi16(_mm256_add_epi16(s[k], in[k]), old[k]);
                s[k + 1] = _mm256_sub_epi16(_mm256_add_epi16(s[k + 1], in[k + 1]), old[k + 1]);
                // packus works within 128-bit halves: put them back in order.
                __m256i q = _mm256_packus_epi16(_mm256_mulhi_epu16(s[k], m),
                                                _mm256_mulhi_epu16(s[k + 1], m));
                q = _mm256_permute4x64_epi64(q, 0xD8);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out) + k / 2, q);
            }
        }
        std::swap(pad, spare);
    }
    if (passes % 2)
        std::memcpy(spare + static_cast<size_t>(r + 1) * kStrip,
                    pad + static_cast<size_t>(r + 1) * kStrip, static_cast<size_t>(height) * kStrip);
}

}  // namespace zel::swf::effects::detail
#endif
