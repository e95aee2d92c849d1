// SSE2 passes of the box blur in the wide types: 16-bit lanes, whose sums may wrap on the way
// (only the final sum of each box, at most 255 * 255 plus the rounding half,
// must fit), so a lane adds the entering row and drops the leaving one.
#include "swf/effects/blur_kernels.h"

#if ZEL_EFFECTS_SSE2
#include <algorithm>
#include <cstring>

namespace zel::swf::effects::detail {

using namespace wide;

void StripPassesSse2(uint8_t* pad, uint8_t* spare, int32_t height, int32_t w, int passes) {
    const bool even = w % 2 == 0;  // w + 1 rows, the two ends at half weight
    const int32_t r = w / 2;
    const Divider d = MakeDivider(even ? 2 * w : w);
    const U16x8 m = Splat16(static_cast<uint16_t>(d.m));
    const size_t ahead = static_cast<size_t>(2 * r + 1);
    for (int p = 0; p < passes; ++p) {
        // Sixteen bytes k of row `index` of the strip.
        auto at = [&](size_t index, int k) { return Load<U8x16>(pad + index * kStrip + 16 * k); };
        U16x8 s[8];
        for (auto& v : s)
            v = Splat16(static_cast<uint16_t>(d.bias));
        for (int32_t t = 0; t < std::min(r, height); ++t) {
            const size_t in = static_cast<size_t>(r + 1 + t);
            for (int k = 0; k < 4; ++k) {
                U8x16 v = at(in, k);
                s[2 * k] = s[2 * k] + WidenLo(v);
                s[2 * k + 1] = s[2 * k + 1] + WidenHi(v);
            }
        }
        for (int32_t y = 0; y < height; ++y) {
            const size_t old = static_cast<size_t>(y), in = static_cast<size_t>(y) + ahead;
            uint8_t* out = spare + static_cast<size_t>(r + 1 + y) * kStrip;
            for (int k = 0; k < 4; ++k) {
                U8x16 a = at(in, k), b = at(old, k);
                U16x8 alo = WidenLo(a), ahi = WidenHi(a);
                s[2 * k] = s[2 * k] + alo - WidenLo(b);
                s[2 * k + 1] = s[2 * k + 1] + ahi - WidenHi(b);
                U16x8 lo = s[2 * k], hi = s[2 * k + 1];
                if (even) {
                    U8x16 n = at(old, 4 + k);  // the near end, a row on
                    lo = lo + lo - alo - WidenLo(n);
                    hi = hi + hi - ahi - WidenHi(n);
                }
                Store(out + 16 * k, PackBytes(MulHi(lo, m), MulHi(hi, m)));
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

inline U8x16 Bytes(const uint8_t* p) {
    return Load<U8x16>(p);
}

// A quarter of the way from centre to near, as the plain loops round it:
// the first average rounded down (Average rounds up; the odd sums lose one).
inline U8x16 Early(U8x16 near, U8x16 centre) {
    U8x16 down = Average(near, centre) - ((near ^ centre) & Splat8(1));
    return Average(down, centre);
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
            U8x16 a = Bytes(s + 8 * x), b = Bytes(s + 8 * x + 16);
            Store(d + 4 * x, Average(EvenLanes32(a, b), OddLanes32(a, b)));
        }
        for (; x < half; ++x)
            for (int c = 0; c < 4; ++c)
                d[x * 4 + c] = Avg(s[2 * x * 4 + c], 2 * x + 1 < w ? s[(2 * x + 1) * 4 + c] : 0);
    }
}

void QuarterRows4Sse2(const uint8_t* src, size_t srcStride, int32_t w, int32_t h, uint8_t* dst,
                      size_t dstStride) {
    const int32_t half = (w + 1) / 2, quarter = (half + 1) / 2;
    auto pairs = [](U8x16 a, U8x16 b) { return Average(EvenLanes32(a, b), OddLanes32(a, b)); };
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = src + y * srcStride;
        uint8_t* d = dst + y * dstStride;
        int32_t x = 0;
        // Sixteen source pixels to eight halved, to four quartered.
        for (; 4 * x + 16 <= w; x += 4) {
            const uint8_t* p = s + 16 * x;
            Store(d + 4 * x,
                  pairs(pairs(Bytes(p), Bytes(p + 16)), pairs(Bytes(p + 32), Bytes(p + 48))));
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
    const U8x16 zero = Zero<U8x16>();
    for (int32_t y = 0; y < (h + 1) / 2; ++y) {
        const uint8_t* a = src + 2 * y * srcStride;
        const uint8_t* b = 2 * y + 1 < h ? a + srcStride : nullptr;
        uint8_t* d = dst + y * dstStride;
        int32_t i = 0;
        for (; i + 16 <= rowBytes; i += 16)
            Store(d + i, Average(Bytes(a + i), b ? Bytes(b + i) : zero));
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
            U8x16 before = Bytes(p - 4), centre = Bytes(p), after = Bytes(p + 4);
            U8x16 even = Early(before, centre), odd = Early(after, centre);
            Store(d + 8 * i, Interleave32Lo(even, odd));
            Store(d + 8 * i + 16, Interleave32Hi(even, odd));
        }
        for (; x < outW; ++x)
            DoublePixel(s, w, x, d);
    }
}

void DoubleColumnsSse2(const uint8_t* src, size_t srcStride, int32_t rowBytes, int32_t h,
                       uint8_t* dst, size_t dstStride, int32_t outH) {
    const U8x16 zero = Zero<U8x16>();
    for (int32_t y = 0; y < outH; ++y) {
        int32_t i = y / 2, n = y % 2 ? i + 1 : i - 1;
        const uint8_t* c = src + i * srcStride;
        const uint8_t* nb = n >= 0 && n < h ? src + n * srcStride : nullptr;
        uint8_t* d = dst + y * dstStride;
        int32_t k = 0;
        for (; k + 16 <= rowBytes; k += 16)
            Store(d + k, Early(nb ? Bytes(nb + k) : zero, Bytes(c + k)));
        for (; k < rowBytes; ++k) {
            uint8_t near = nb ? nb[k] : 0;
            d[k] = Avg(static_cast<uint8_t>((near + c[k]) >> 1), c[k]);
        }
    }
}

}  // namespace zel::swf::effects::detail
#endif
