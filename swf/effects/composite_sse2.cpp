// SSE2 blend modes, four pixels at a time in 16-bit lanes, with the same
// rounded products as the per-pixel loop.
#include "swf/effects/composite_kernels.h"

#if ZEL_EFFECTS_COMPOSITE_SSE2
#include <emmintrin.h>

namespace zel::swf::effects::detail {
namespace {

// v * f / 255 rounded, for 0 <= v, f <= 255.
inline __m128i M(__m128i v, __m128i f) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, f), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

inline __m128i Alphas(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}

inline __m128i Clamp255(__m128i v) {
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// Lanes 3 and 7 (the alpha of each pixel) set.
inline __m128i AlphaLanes() {
    return _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
}

inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Both pixels opaque: the formulas without their alpha terms, which then
// vanish (rest is 0, the result's alpha 255) with the same rounding.
template <BlendMode kMode>
inline __m128i BlendOpaque8(__m128i s, __m128i d) {
    const __m128i full = _mm_set1_epi16(255);
    __m128i c;
    if constexpr (kMode == BlendMode::Multiply) {
        c = M(s, d);
    } else if constexpr (kMode == BlendMode::Screen) {
        c = _mm_sub_epi16(_mm_add_epi16(s, d), M(s, d));
    } else if constexpr (kMode == BlendMode::Lighten) {
        c = _mm_max_epi16(s, d);
    } else if constexpr (kMode == BlendMode::Darken) {
        c = _mm_min_epi16(s, d);
    } else if constexpr (kMode == BlendMode::Difference) {
        __m128i m = _mm_min_epi16(s, d);
        c = _mm_sub_epi16(_mm_add_epi16(s, d), _mm_add_epi16(m, m));
    } else if constexpr (kMode == BlendMode::Add) {
        c = _mm_min_epi16(_mm_add_epi16(s, d), full);
    } else if constexpr (kMode == BlendMode::Subtract) {
        c = _mm_subs_epu16(d, s);
    } else if constexpr (kMode == BlendMode::Invert) {
        c = _mm_sub_epi16(full, d);
    } else {
        __m128i low = _mm_add_epi16(M(s, d), M(s, d));
        __m128i h = M(_mm_sub_epi16(full, d), _mm_sub_epi16(full, s));
        __m128i high = _mm_sub_epi16(full, _mm_add_epi16(h, h));
        __m128i lowSide = kMode == BlendMode::HardLight
                              ? _mm_cmpgt_epi16(_mm_add_epi16(s, s), full)
                              : _mm_cmpgt_epi16(_mm_add_epi16(d, d), full);
        c = Clamp255(Select(lowSide, high, low));
    }
    return _mm_or_si128(c, _mm_and_si128(AlphaLanes(), full));
}

template <BlendMode kMode>
inline __m128i Blend8(__m128i s, __m128i d) {
    const __m128i full = _mm_set1_epi16(255);
    __m128i sa = Alphas(s), da = Alphas(d);
    if constexpr (kMode == BlendMode::Alpha) return M(d, sa);
    if constexpr (kMode == BlendMode::Erase) return M(d, _mm_sub_epi16(full, sa));
    s = _mm_min_epi16(s, sa);
    d = _mm_min_epi16(d, da);
    __m128i rest = _mm_add_epi16(M(s, _mm_sub_epi16(full, da)), M(d, _mm_sub_epi16(full, sa)));
    __m128i c;
    if constexpr (kMode == BlendMode::Multiply) {
        c = Clamp255(_mm_add_epi16(M(s, d), rest));
    } else if constexpr (kMode == BlendMode::Screen) {
        c = Clamp255(_mm_sub_epi16(_mm_add_epi16(s, d), M(s, d)));
    } else if constexpr (kMode == BlendMode::Lighten) {
        c = Clamp255(_mm_add_epi16(_mm_max_epi16(M(s, da), M(d, sa)), rest));
    } else if constexpr (kMode == BlendMode::Darken) {
        c = Clamp255(_mm_add_epi16(_mm_min_epi16(M(s, da), M(d, sa)), rest));
    } else if constexpr (kMode == BlendMode::Difference) {
        __m128i m = _mm_min_epi16(M(s, da), M(d, sa));
        c = Clamp255(_mm_sub_epi16(_mm_add_epi16(s, d), _mm_add_epi16(m, m)));
    } else if constexpr (kMode == BlendMode::Add) {
        c = _mm_min_epi16(_mm_add_epi16(s, d), full);
    } else if constexpr (kMode == BlendMode::Subtract) {
        c = _mm_subs_epu16(d, s);
    } else if constexpr (kMode == BlendMode::Invert) {
        c = Clamp255(_mm_add_epi16(M(sa, _mm_sub_epi16(da, d)), M(d, _mm_sub_epi16(full, sa))));
    } else {
        // Hard light tests the source, overlay the destination.
        __m128i low = _mm_add_epi16(M(s, d), M(s, d));
        low = _mm_add_epi16(low, rest);
        __m128i h = M(_mm_sub_epi16(da, d), _mm_sub_epi16(sa, s));
        __m128i high = _mm_add_epi16(_mm_sub_epi16(M(sa, da), _mm_add_epi16(h, h)), rest);
        __m128i lowSide = kMode == BlendMode::HardLight ? _mm_cmpgt_epi16(_mm_add_epi16(s, s), sa)
                                                        : _mm_cmpgt_epi16(_mm_add_epi16(d, d), da);
        c = Clamp255(Select(lowSide, high, low));
    }
    __m128i a = _mm_sub_epi16(_mm_add_epi16(sa, da), M(sa, da));
    c = _mm_min_epi16(c, a);
    return Select(AlphaLanes(), a, c);
}

template <BlendMode kMode>
int32_t Row(uint8_t* dst, const uint8_t* src, int32_t n, uint32_t coverage) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i cov = _mm_set1_epi16(static_cast<short>(coverage));
    const __m128i inv = _mm_set1_epi16(static_cast<short>(255 - coverage));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i* pd = reinterpret_cast<__m128i*>(dst + static_cast<size_t>(i) * 4);
        __m128i s =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<size_t>(i) * 4));
        // Four clear source pixels change nothing (but under alpha).
        int srcAlpha = _mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) & 0x8888;
        if constexpr (kMode != BlendMode::Alpha) {
            if (srcAlpha == 0x8888) continue;
        }
        __m128i d = _mm_loadu_si128(pd);
        __m128i dl = _mm_unpacklo_epi8(d, zero), dh = _mm_unpackhi_epi8(d, zero);
        __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
        __m128i bl, bh;
        bool opaque = false;
        if constexpr (kMode != BlendMode::Alpha && kMode != BlendMode::Erase) {
            const __m128i ones = _mm_set1_epi32(-1);
            opaque =
                (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(s, d), ones)) & 0x8888) == 0x8888;
        }
        if (opaque) {
            bl = BlendOpaque8<kMode>(sl, dl);
            bh = BlendOpaque8<kMode>(sh, dh);
        } else {
            bl = Blend8<kMode>(sl, dl);
            bh = Blend8<kMode>(sh, dh);
        }
        if (coverage < 255) {
            bl = _mm_add_epi16(M(bl, cov), M(dl, inv));
            bh = _mm_add_epi16(M(bh, cov), M(dh, inv));
        }
        _mm_storeu_si128(pd, _mm_packus_epi16(bl, bh));
    }
    return i;
}

}  // namespace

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
        default:
            return 0;
    }
}

}  // namespace zel::swf::effects::detail
#endif
