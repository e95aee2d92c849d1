// SSE2 passes of the box blur: 16-bit lanes, whose sums may wrap on the way
// (only the final sum of each box, at most 255 * 255 plus the rounding half,
// must fit), so a lane adds the entering element and drops the leaving one.
#include "swf/effects/blur_kernels.h"

#if ZEL_EFFECTS_SSE2
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace zel::swf::effects::detail {
namespace {

inline __m128i Load32(const uint8_t* p) {
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void Store32(uint8_t* p, __m128i v) {
    int x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

void Pad(uint8_t* pad, const uint8_t* row, int32_t n, int32_t r) {
    const size_t lead = static_cast<size_t>(r + 1) * 4, body = static_cast<size_t>(n) * 4;
    std::memset(pad, 0, lead);
    std::memcpy(pad + lead, row, body);
    std::memset(pad + lead + body, 0, static_cast<size_t>(r) * 4);
}

}  // namespace

void RowPair4Sse2(uint8_t* rowA, uint8_t* rowB, int32_t n, int32_t w, uint8_t* padA,
                  uint8_t* padB) {
    const int32_t r = w / 2;
    Pad(padA, rowA, n, r);
    Pad(padB, rowB, n, r);
    const Divider d = MakeDivider(w);
    const __m128i zero = _mm_setzero_si128();
    const __m128i m = _mm_set1_epi16(static_cast<short>(d.m));
    __m128i s = _mm_set1_epi16(static_cast<short>(d.bias));
    auto pair = [&](size_t at) {
        return _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load32(padA + at), Load32(padB + at)), zero);
    };
    const size_t lead = static_cast<size_t>(r + 1) * 4;
    for (int32_t k = 0; k < std::min(r, n); ++k)
        s = _mm_add_epi16(s, pair(lead + static_cast<size_t>(k) * 4));
    const size_t ahead = static_cast<size_t>(2 * r + 1) * 4;
    for (int32_t x = 0; x < n; ++x) {
        size_t at = static_cast<size_t>(x) * 4;
        s = _mm_sub_epi16(_mm_add_epi16(s, pair(at + ahead)), pair(at));
        __m128i q = _mm_packus_epi16(_mm_mulhi_epu16(s, m), zero);
        Store32(rowA + at, q);
        Store32(rowB + at, _mm_srli_si128(q, 4));
    }
}

void StripPassSse2(uint8_t* top, size_t stride, int32_t height, int32_t bytes, int32_t w,
                   uint8_t* pad) {
    const int32_t r = w / 2;
    const size_t b = static_cast<size_t>(bytes);
    std::memset(pad, 0, static_cast<size_t>(r + 1) * kStrip);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* dst = pad + static_cast<size_t>(r + 1 + y) * kStrip;
        std::memcpy(dst, top + y * stride, b);
        if (b < kStrip) std::memset(dst + b, 0, kStrip - b);
    }
    std::memset(pad + static_cast<size_t>(r + 1 + height) * kStrip, 0,
                static_cast<size_t>(r) * kStrip);
    const Divider d = MakeDivider(w);
    const __m128i zero = _mm_setzero_si128();
    const __m128i m = _mm_set1_epi16(static_cast<short>(d.m));
    __m128i s[8];
    for (auto& v : s)
        v = _mm_set1_epi16(static_cast<short>(d.bias));
    auto row = [&](size_t index, int k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pad + index * kStrip) + k);
    };
    for (int32_t t = 0; t < std::min(r, height); ++t) {
        for (int k = 0; k < 4; ++k) {
            __m128i v = row(static_cast<size_t>(r + 1 + t), k);
            s[2 * k] = _mm_add_epi16(s[2 * k], _mm_unpacklo_epi8(v, zero));
            s[2 * k + 1] = _mm_add_epi16(s[2 * k + 1], _mm_unpackhi_epi8(v, zero));
        }
    }
    alignas(16) uint8_t partial[kStrip];
    const size_t ahead = static_cast<size_t>(2 * r + 1);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = b == kStrip ? top + y * stride : partial;
        for (int k = 0; k < 4; ++k) {
            __m128i in = row(static_cast<size_t>(y) + ahead, k);
            __m128i old = row(static_cast<size_t>(y), k);
            s[2 * k] = _mm_sub_epi16(_mm_add_epi16(s[2 * k], _mm_unpacklo_epi8(in, zero)),
                                     _mm_unpacklo_epi8(old, zero));
            s[2 * k + 1] = _mm_sub_epi16(_mm_add_epi16(s[2 * k + 1], _mm_unpackhi_epi8(in, zero)),
                                         _mm_unpackhi_epi8(old, zero));
            __m128i q =
                _mm_packus_epi16(_mm_mulhi_epu16(s[2 * k], m), _mm_mulhi_epu16(s[2 * k + 1], m));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + k, q);
        }
        if (b < kStrip) std::memcpy(top + y * stride, partial, b);
    }
}

}  // namespace zel::swf::effects::detail
#endif
