// SSE2 passes of the box blur: 16-bit lanes, whose sums may wrap on the way
// (only the final sum of each box, at most 255 * 255 plus the rounding half,
// must fit), so a lane adds the entering row and drops the leaving one.
#include "swf/effects/blur_kernels.h"

#if ZEL_EFFECTS_SSE2
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace zel::swf::effects::detail {

void StripPassesSse2(uint8_t* pad, uint8_t* spare, int32_t height, int32_t w, int passes) {
    const int32_t r = w / 2;
    const Divider d = MakeDivider(w);
    const __m128i zero = _mm_setzero_si128();
    const __m128i m = _mm_set1_epi16(static_cast<short>(d.m));
    const size_t ahead = static_cast<size_t>(2 * r + 1);
    for (int p = 0; p < passes; ++p) {
        auto row = [&](size_t index) {
            return reinterpret_cast<const __m128i*>(pad + index * kStrip);
        };
        __m128i s[8];
        for (auto& v : s)
            v = _mm_set1_epi16(static_cast<short>(d.bias));
        for (int32_t t = 0; t < std::min(r, height); ++t) {
            const __m128i* in = row(static_cast<size_t>(r + 1 + t));
            for (int k = 0; k < 4; ++k) {
                __m128i v = _mm_loadu_si128(in + k);
                s[2 * k] = _mm_add_epi16(s[2 * k], _mm_unpacklo_epi8(v, zero));
                s[2 * k + 1] = _mm_add_epi16(s[2 * k + 1], _mm_unpackhi_epi8(v, zero));
            }
        }
        for (int32_t y = 0; y < height; ++y) {
            const __m128i* old = row(static_cast<size_t>(y));
            const __m128i* in = row(static_cast<size_t>(y) + ahead);
            __m128i* out = reinterpret_cast<__m128i*>(spare + static_cast<size_t>(r + 1 + y) * kStrip);
            for (int k = 0; k < 4; ++k) {
                __m128i a = _mm_loadu_si128(in + k), b = _mm_loadu_si128(old + k);
                s[2 * k] = _mm_sub_epi16(_mm_add_epi16(s[2 * k], _mm_unpacklo_epi8(a, zero)),
                                         _mm_unpacklo_epi8(b, zero));
                s[2 * k + 1] = _mm_sub_epi16(_mm_add_epi16(s[2 * k + 1], _mm_unpackhi_epi8(a, zero)),
                                             _mm_unpackhi_epi8(b, zero));
                _mm_storeu_si128(out + k, _mm_packus_epi16(_mm_mulhi_epu16(s[2 * k], m),
                                                           _mm_mulhi_epu16(s[2 * k + 1], m)));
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
