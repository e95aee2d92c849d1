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
    const bool even = w % 2 == 0;  // w + 1 rows, the two ends at half weight
    const int32_t r = w / 2;
    const Divider d = MakeDivider(even ? 2 * w : w);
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
            __m128i* out =
                reinterpret_cast<__m128i*>(spare + static_cast<size_t>(r + 1 + y) * kStrip);
            for (int k = 0; k < 4; ++k) {
                __m128i a = _mm_loadu_si128(in + k), b = _mm_loadu_si128(old + k);
                __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
                s[2 * k] = _mm_sub_epi16(_mm_add_epi16(s[2 * k], alo), _mm_unpacklo_epi8(b, zero));
                s[2 * k + 1] =
                    _mm_sub_epi16(_mm_add_epi16(s[2 * k + 1], ahi), _mm_unpackhi_epi8(b, zero));
                __m128i lo = s[2 * k], hi = s[2 * k + 1];
                if (even) {
                    __m128i n = _mm_loadu_si128(old + 4 + k);  // the near end, a row on
                    lo = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(lo, lo), alo),
                                       _mm_unpacklo_epi8(n, zero));
                    hi = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(hi, hi), ahi),
                                       _mm_unpackhi_epi8(n, zero));
                }
                _mm_storeu_si128(out + k,
                                 _mm_packus_epi16(_mm_mulhi_epu16(lo, m), _mm_mulhi_epu16(hi, m)));
            }
        }
        std::swap(pad, spare);
    }
    if (passes % 2)
        std::memcpy(spare + static_cast<size_t>(r + 1) * kStrip,
                    pad + static_cast<size_t>(r + 1) * kStrip,
                    static_cast<size_t>(height) * kStrip);
}

namespace {

inline uint8_t Avg(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>((a + b + 1) >> 1);
}

inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// A quarter of the way from centre to near, as the plain loops round it:
// the first average rounded down (pavgb rounds up; the odd sums lose one).
inline __m128i Early(__m128i near, __m128i centre) {
    __m128i down = _mm_sub_epi8(_mm_avg_epu8(near, centre),
                                _mm_and_si128(_mm_xor_si128(near, centre), _mm_set1_epi8(1)));
    return _mm_avg_epu8(down, centre);
}

// One pixel of a doubled row, as DoubleRows makes it.
inline void DoublePixel(const uint8_t* s, int32_t w, int32_t x, uint8_t* d) {
    int32_t i = x / 2, n = x % 2 ? i + 1 : i - 1;
    for (int c = 0; c < 4; ++c) {
        uint8_t near = n >= 0 && n < w ? s[n * 4 + c] : 0, centre = s[i * 4 + c];
        d[x * 4 + c] = Avg(static_cast<uint8_t>((near + centre) >> 1), centre);
    }
}

}  // namespace

void HalveRows4Sse2(const uint8_t* src, size_t srcStride, int32_t w, int32_t h, uint8_t* dst,
                    size_t dstStride) {
    const int32_t half = (w + 1) / 2;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = src + y * srcStride;
        uint8_t* d = dst + y * dstStride;
        int32_t x = 0;
        for (; 2 * x + 8 <= w; x += 4) {
            __m128i a = Load(s + 8 * x), b = Load(s + 8 * x + 16);
            __m128i even =
                _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x88), _mm_shuffle_epi32(b, 0x88));
            __m128i odd =
                _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0xDD), _mm_shuffle_epi32(b, 0xDD));
            Store(d + 4 * x, _mm_avg_epu8(even, odd));
        }
        for (; x < half; ++x)
            for (int c = 0; c < 4; ++c)
                d[x * 4 + c] = Avg(s[2 * x * 4 + c], 2 * x + 1 < w ? s[(2 * x + 1) * 4 + c] : 0);
    }
}

void QuarterRows4Sse2(const uint8_t* src, size_t srcStride, int32_t w, int32_t h, uint8_t* dst,
                      size_t dstStride) {
    const int32_t half = (w + 1) / 2, quarter = (half + 1) / 2;
    auto pairs = [](__m128i a, __m128i b) {
        __m128i even = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x88), _mm_shuffle_epi32(b, 0x88));
        __m128i odd = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0xDD), _mm_shuffle_epi32(b, 0xDD));
        return _mm_avg_epu8(even, odd);
    };
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = src + y * srcStride;
        uint8_t* d = dst + y * dstStride;
        int32_t x = 0;
        // Sixteen source pixels to eight halved, to four quartered.
        for (; 4 * x + 16 <= w; x += 4) {
            const uint8_t* p = s + 16 * x;
            Store(d + 4 * x,
                  pairs(pairs(Load(p), Load(p + 16)), pairs(Load(p + 32), Load(p + 48))));
        }
        // The rest as two halvings make it, zeros past each edge.
        auto halved = [&](int32_t j, int c) -> uint8_t {
            if (j >= half) return 0;
            return Avg(s[2 * j * 4 + c], 2 * j + 1 < w ? s[(2 * j + 1) * 4 + c] : 0);
        };
        for (; x < quarter; ++x)
            for (int c = 0; c < 4; ++c)
                d[x * 4 + c] = Avg(halved(2 * x, c), halved(2 * x + 1, c));
    }
}

void HalveColumnsSse2(const uint8_t* src, size_t srcStride, int32_t rowBytes, int32_t h,
                      uint8_t* dst, size_t dstStride) {
    const __m128i zero = _mm_setzero_si128();
    for (int32_t y = 0; y < (h + 1) / 2; ++y) {
        const uint8_t* a = src + 2 * y * srcStride;
        const uint8_t* b = 2 * y + 1 < h ? a + srcStride : nullptr;
        uint8_t* d = dst + y * dstStride;
        int32_t i = 0;
        for (; i + 16 <= rowBytes; i += 16)
            Store(d + i, _mm_avg_epu8(Load(a + i), b ? Load(b + i) : zero));
        for (; i < rowBytes; ++i)
            d[i] = Avg(a[i], b ? b[i] : 0);
    }
}

void DoubleRows4Sse2(const uint8_t* src, size_t srcStride, int32_t w, int32_t h, uint8_t* dst,
                     size_t dstStride, int32_t outW) {
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = src + y * srcStride;
        uint8_t* d = dst + y * dstStride;
        int32_t x = 0;
        // The first pair needs the zero before the row.
        for (; x < std::min(outW, 2); ++x)
            DoublePixel(s, w, x, d);
        // Four source pixels i..i+3 (and their neighbours) to eight.
        for (int32_t i = 1; i + 4 < w && 2 * i + 8 <= outW; i += 4, x = 2 * i) {
            const uint8_t* p = s + 4 * i;
            __m128i before = Load(p - 4), centre = Load(p), after = Load(p + 4);
            __m128i even = Early(before, centre), odd = Early(after, centre);
            Store(d + 8 * i, _mm_unpacklo_epi32(even, odd));
            Store(d + 8 * i + 16, _mm_unpackhi_epi32(even, odd));
        }
        for (; x < outW; ++x)
            DoublePixel(s, w, x, d);
    }
}

void DoubleColumnsSse2(const uint8_t* src, size_t srcStride, int32_t rowBytes, int32_t h,
                       uint8_t* dst, size_t dstStride, int32_t outH) {
    const __m128i zero = _mm_setzero_si128();
    for (int32_t y = 0; y < outH; ++y) {
        int32_t i = y / 2, n = y % 2 ? i + 1 : i - 1;
        const uint8_t* c = src + i * srcStride;
        const uint8_t* nb = n >= 0 && n < h ? src + n * srcStride : nullptr;
        uint8_t* d = dst + y * dstStride;
        int32_t k = 0;
        for (; k + 16 <= rowBytes; k += 16)
            Store(d + k, Early(nb ? Load(nb + k) : zero, Load(c + k)));
        for (; k < rowBytes; ++k) {
            uint8_t near = nb ? nb[k] : 0;
            d[k] = Avg(static_cast<uint8_t>((near + c[k]) >> 1), c[k]);
        }
    }
}

}  // namespace zel::swf::effects::detail
#endif
