#include "swf/raster/bitmap_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "swf/raster/bitmap_kernels.h"
#include "swf/raster/simd.h"

namespace zel::swf::raster {
namespace {

constexpr int32_t kChunk = 1024;
constexpr int64_t kOne = int64_t{1} << 16;  // one texel in fixed point
constexpr int64_t kHalf = kOne / 2;

inline Pixel Load(const uint8_t* p) {
    Pixel v;
    std::memcpy(&v, p, 4);
    return v;
}

// A position in fixed point; far-off and non-finite ones are clamped.
inline int64_t Fixed(double t) {
    if (!(t > -1e9)) t = -1e9;  // NaN too
    if (t > 1e9) t = 1e9;
    double f = std::floor(t * 65536.0 + 0.5);
    return static_cast<int64_t>(f);
}

// Floor and ceiling of a / b for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && a < 0);
}
inline int64_t CeilDiv(int64_t a, int64_t b) {
    return a / b + (a % b != 0 && a > 0);
}

inline int64_t FloorMod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// One axis of a run: the first sample's position and the step, both in
// fixed point. Repeated axes keep the position in [0, size) with a step in
// [0, size), so that one comparison a pixel wraps it.
struct Axis {
    int64_t pos = 0;
    int64_t step = 0;
    int64_t rawStep = 0;  // the step before reduction
    int64_t size = 0;     // texels << 16
    int32_t texels = 0;
    bool repeat = false;

    Axis(double start, double delta, int32_t count, bool rep, int64_t shift)
        : size(int64_t{count} << 16), texels(count), repeat(rep) {
        pos = Fixed(start) - shift;
        rawStep = step = Fixed(delta);
        if (repeat) {
            pos = FloorMod(pos, size);
            step = FloorMod(step, size);
        }
    }
    // Whether the samples of `n` pixels from here keep their texel index in
    // [0, texels - 1 - margin] without wrapping.
    bool Inside(int32_t n, int32_t margin) const {
        int64_t last = pos + rawStep * (n - 1);
        int64_t top = (int64_t{texels} - margin) << 16;
        return std::min(pos, last) >= 0 && std::max(pos, last) < top;
    }
    // The pixels [lo, hi) of the next n that Inside would accept as a run
    // (lo == hi when none).
    void InsideSpan(int32_t n, int32_t margin, int64_t* lo, int64_t* hi) const {
        int64_t top = (int64_t{texels} - margin) << 16;  // positions must stay below
        *lo = 0;
        *hi = n;
        if (rawStep > 0) {
            if (pos < 0) *lo = CeilDiv(-pos, rawStep);
            *hi = std::min<int64_t>(n, pos >= top ? 0 : FloorDiv(top - 1 - pos, rawStep) + 1);
        } else if (rawStep < 0) {
            if (pos >= top) *lo = CeilDiv(pos - top + 1, -rawStep);
            *hi = std::min<int64_t>(n, pos < 0 ? 0 : FloorDiv(pos, -rawStep) + 1);
        } else if (pos < 0 || pos >= top) {
            *hi = 0;
        }
        if (*lo >= *hi) *lo = *hi = 0;
    }
    // This axis k pixels on.
    Axis Skip(int64_t k) const {
        Axis a = *this;
        a.pos += rawStep * k;
        if (repeat) a.pos = FloorMod(a.pos, size);
        return a;
    }
    void Advance() {
        pos += step;
        if (repeat && pos >= size) pos -= size;
    }
    // The texel index of the current position and the next one along,
    // wrapped or clamped.
    int32_t Index() const {
        int64_t i = pos >> 16;
        if (repeat) return static_cast<int32_t>(i);
        return static_cast<int32_t>(std::clamp<int64_t>(i, 0, texels - 1));
    }
    int32_t Next() const {
        int64_t i = (pos >> 16) + 1;
        if (repeat) return i >= texels ? 0 : static_cast<int32_t>(i);
        return static_cast<int32_t>(std::clamp<int64_t>(i, 0, texels - 1));
    }
};

#if ZEL_RASTER_SSE2
// Bilerp on one pixel: `top` and `bot` hold the texel pairs (left in the low
// 32 bits), `wy` and `wx` the weight pairs (64 - fy, fy) and (128 - fx, fx)
// in every 32-bit lane.
inline __m128i Bilerp1(__m128i top, __m128i bot, __m128i wy, __m128i wx) {
    const __m128i zero = _mm_setzero_si128();
    __m128i tb = _mm_unpacklo_epi8(top, bot);  // t0 b0 interleaved, then t1 b1
    __m128i l = _mm_madd_epi16(_mm_unpacklo_epi8(tb, zero), wy);
    __m128i r = _mm_madd_epi16(_mm_unpackhi_epi8(tb, zero), wy);
    __m128i h = _mm_madd_epi16(_mm_or_si128(l, _mm_slli_epi32(r, 16)), wx);
    return _mm_srli_epi32(_mm_add_epi32(h, _mm_set1_epi32(4096)), 13);
}

inline __m128i Pack4(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

inline __m128i WeightPair(uint32_t f, uint32_t one) {
    return _mm_set1_epi32(static_cast<int>((one - f) | f << 16));
}

// Bilinear samples that stay inside the bitmap without wrapping: positions
// and steps fit 32 bits, each texel's right and lower neighbours exist.
void BilinearInside(const bitmap::InsideRun& run, int32_t n, Pixel* out) {
    const uint8_t* base = run.base;
    const size_t stride = run.stride;
    // Every position of the run fits 30 bits; beyond it (a run of one or two
    // pixels with a huge step) the lanes wrap unused.
    auto lanes = [](int64_t p, int64_t d) {
        return _mm_setr_epi32(static_cast<int32_t>(p), static_cast<int32_t>(p + d),
                              static_cast<int32_t>(p + 2 * d), static_cast<int32_t>(p + 3 * d));
    };
    __m128i U = lanes(run.u, run.du), V = lanes(run.v, run.dv);
    const __m128i dU = _mm_set1_epi32(static_cast<int32_t>(4 * run.du));
    const __m128i dV = _mm_set1_epi32(static_cast<int32_t>(4 * run.dv));
    const __m128i m127 = _mm_set1_epi32(127), m63 = _mm_set1_epi32(63);
    const __m128i w128 = _mm_set1_epi32(128), w64 = _mm_set1_epi32(64);
    // Texel index x + y * width of each lane: both halves of x | y << 16
    // times (1, width) in one step (x, y < 2^14, width <= 2^14).
    const __m128i rowStep = _mm_set1_epi32(1 | run.width << 16);
    const __m128i high = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i fx = _mm_and_si128(_mm_srli_epi32(U, 9), m127);
        __m128i fy = _mm_and_si128(_mm_srli_epi32(V, 10), m63);
        __m128i wx = _mm_or_si128(_mm_sub_epi32(w128, fx), _mm_slli_epi32(fx, 16));
        __m128i wy = _mm_or_si128(_mm_sub_epi32(w64, fy), _mm_slli_epi32(fy, 16));
        __m128i xy = _mm_or_si128(_mm_srli_epi32(U, 16), _mm_and_si128(V, high));
        __m128i at4 = _mm_madd_epi16(xy, rowStep);
        size_t idx[4];
        bitmap::Lanes(at4, idx);
        auto at = [&](int k) {
            const uint8_t* p = base + idx[k] * 4;
            return std::pair{_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride))};
        };
        auto [t0, b0] = at(0);
        auto [t1, b1] = at(1);
        auto [t2, b2] = at(2);
        auto [t3, b3] = at(3);
        __m128i p0 = Bilerp1(t0, b0, _mm_shuffle_epi32(wy, 0x00), _mm_shuffle_epi32(wx, 0x00));
        __m128i p1 = Bilerp1(t1, b1, _mm_shuffle_epi32(wy, 0x55), _mm_shuffle_epi32(wx, 0x55));
        __m128i p2 = Bilerp1(t2, b2, _mm_shuffle_epi32(wy, 0xAA), _mm_shuffle_epi32(wx, 0xAA));
        __m128i p3 = Bilerp1(t3, b3, _mm_shuffle_epi32(wy, 0xFF), _mm_shuffle_epi32(wx, 0xFF));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Pack4(p0, p1, p2, p3));
        U = _mm_add_epi32(U, dU);
        V = _mm_add_epi32(V, dV);
    }
    int64_t u = run.u + run.du * i, v = run.v + run.dv * i;
    for (; i < n; ++i, u += run.du, v += run.dv) {
        const uint8_t* p = base + static_cast<size_t>(v >> 16) * stride + (u >> 16) * 4;
        out[i] = bitmap::Bilerp(Load(p), Load(p + 4), Load(p + stride), Load(p + stride + 4),
                                bitmap::WeightX(u), bitmap::WeightY(v));
    }
}

// Bilinear samples anywhere: the four texels wrapped or clamped one by one.
void BilinearEdges(const Surface& s, Axis u, Axis v, int32_t n, Pixel* out) {
    const uint8_t* base = s.pixels.data();
    const size_t stride = static_cast<size_t>(s.width) * 4;
    int32_t i = 0;
    auto pair = [](const uint8_t* a, const uint8_t* b) {
        return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(Load(a))),
                                  _mm_cvtsi32_si128(static_cast<int>(Load(b))));
    };
    for (; i + 4 <= n; i += 4) {
        __m128i p[4];
        for (int k = 0; k < 4; ++k, u.Advance(), v.Advance()) {
            const uint8_t* r0 = base + static_cast<size_t>(v.Index()) * stride;
            const uint8_t* r1 = base + static_cast<size_t>(v.Next()) * stride;
            size_t x0 = static_cast<size_t>(u.Index()) * 4, x1 = static_cast<size_t>(u.Next()) * 4;
            p[k] = Bilerp1(pair(r0 + x0, r0 + x1), pair(r1 + x0, r1 + x1),
                           WeightPair(bitmap::WeightY(v.pos), 64),
                           WeightPair(bitmap::WeightX(u.pos), 128));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Pack4(p[0], p[1], p[2], p[3]));
    }
    for (; i < n; ++i, u.Advance(), v.Advance()) {
        const uint8_t* r0 = base + static_cast<size_t>(v.Index()) * stride;
        const uint8_t* r1 = base + static_cast<size_t>(v.Next()) * stride;
        size_t x0 = static_cast<size_t>(u.Index()) * 4, x1 = static_cast<size_t>(u.Next()) * 4;
        out[i] = bitmap::Bilerp(Load(r0 + x0), Load(r0 + x1), Load(r1 + x0), Load(r1 + x1),
                                bitmap::WeightX(u.pos), bitmap::WeightY(v.pos));
    }
}
#endif

void BilinearPortable(const Surface& s, Axis u, Axis v, int32_t n, Pixel* out) {
    const uint8_t* base = s.pixels.data();
    const size_t stride = static_cast<size_t>(s.width) * 4;
    for (int32_t i = 0; i < n; ++i, u.Advance(), v.Advance()) {
        const uint8_t* r0 = base + static_cast<size_t>(v.Index()) * stride;
        const uint8_t* r1 = base + static_cast<size_t>(v.Next()) * stride;
        size_t x0 = static_cast<size_t>(u.Index()) * 4, x1 = static_cast<size_t>(u.Next()) * 4;
        out[i] = bitmap::Bilerp(Load(r0 + x0), Load(r0 + x1), Load(r1 + x0), Load(r1 + x1),
                                bitmap::WeightX(u.pos), bitmap::WeightY(v.pos));
    }
}

void Nearest(const Surface& s, Axis u, Axis v, int32_t n, Pixel* out) {
    const uint8_t* base = s.pixels.data();
    const size_t stride = static_cast<size_t>(s.width) * 4;
    if (u.Inside(n, 0) && v.Inside(n, 0)) {
        for (int32_t i = 0; i < n; ++i, u.pos += u.rawStep, v.pos += v.rawStep)
            out[i] = Load(base + static_cast<size_t>(v.pos >> 16) * stride + (u.pos >> 16) * 4);
        return;
    }
    for (int32_t i = 0; i < n; ++i, u.Advance(), v.Advance())
        out[i] = Load(base + static_cast<size_t>(v.Index()) * stride +
                      static_cast<size_t>(u.Index()) * 4);
}

// Straight colour from premultiplied: (c * 255 + a / 2) / a as a product.
struct Reciprocals {
    uint32_t r[256];
    Reciprocals() {
        r[0] = 0;
        for (uint32_t a = 1; a < 256; ++a)
            r[a] = (255u * 65536u + a / 2) / a;
    }
};

// Runs of at least this many pixels inside the bitmap take the kernels that
// need no wrapping or clamping.
constexpr int64_t kMinInside = 8;

void Bilinear(const Surface& s, Axis u, Axis v, int32_t n, Pixel* out, BitmapKernel kernel) {
    if (kernel == BitmapKernel::Portable) {
        BilinearPortable(s, u, v, n, out);
        return;
    }
#if ZEL_RASTER_SSE2
    // Runs inside the bitmap between stretches at its edges (and, repeated,
    // between its wraps).
    for (int32_t i = 0; i < n;) {
        int32_t rest = n - i;
        int64_t lo = 0, hi = rest;
        if (!u.Inside(rest, 1) || !v.Inside(rest, 1)) {
            int64_t ulo, uhi, vlo, vhi;
            u.InsideSpan(rest, 1, &ulo, &uhi);
            v.InsideSpan(rest, 1, &vlo, &vhi);
            lo = std::max(ulo, vlo);
            hi = std::min(uhi, vhi);
        }
        if (hi - lo < kMinInside) {
            // Nothing inside from here; repeated, perhaps after the next wrap.
            int32_t k =
                u.repeat ? static_cast<int32_t>(std::min<int64_t>(rest, std::max(hi, kMinInside)))
                         : rest;
            BilinearEdges(s, u, v, k, out + i);
            u = u.Skip(k);
            v = v.Skip(k);
            i += k;
            continue;
        }
        if (lo > 0) BilinearEdges(s, u, v, static_cast<int32_t>(lo), out + i);
        // Unwrapped: the run's positions stay in the bitmap.
        bitmap::InsideRun run{s.pixels.data(),
                              static_cast<size_t>(s.width) * 4,
                              s.width,
                              u.pos + u.rawStep * lo,
                              v.pos + v.rawStep * lo,
                              u.rawStep,
                              v.rawStep};
        int32_t len = static_cast<int32_t>(hi - lo);
        if (kernel == BitmapKernel::Ssse3)
            bitmap::BilinearInsideSsse3(run, len, out + i + lo);
        else
            BilinearInside(run, len, out + i + lo);
        u = u.Skip(hi);
        v = v.Skip(hi);
        i += static_cast<int32_t>(hi);
    }
#else
    BilinearPortable(s, u, v, n, out);
#endif
}

}  // namespace

void TransformPixels(const ColorTransform& cx, Pixel* px, int32_t n) {
    if (cx.IsIdentity()) return;
    // Only alpha scaled down (a fade): the premultiplied pixel scales alike.
    if (cx.rMul == 1 && cx.gMul == 1 && cx.bMul == 1 && cx.rAdd == 0 && cx.gAdd == 0 &&
        cx.bAdd == 0 && cx.aAdd == 0 && cx.aMul >= 0 && cx.aMul <= 1) {
        uint32_t f = static_cast<uint32_t>(cx.aMul * 255 + 0.5);
        for (int32_t i = 0; i < n; ++i)
            px[i] = Scale(px[i], f);
        return;
    }
    // Multipliers and offsets in 1/256, clamped far enough out to stay exact
    // in 32 bits for channels of 0..255.
    auto mul = [](double m) {
        return static_cast<int32_t>(std::floor(std::clamp(m, -4096.0, 4096.0) * 256 + 0.5));
    };
    auto add = [](double a) {
        return static_cast<int32_t>(std::floor(std::clamp(a, -1e6, 1e6) * 256 + 0.5)) + 128;
    };
    const int32_t M[4] = {mul(cx.rMul), mul(cx.gMul), mul(cx.bMul), mul(cx.aMul)};
    const int32_t A[4] = {add(cx.rAdd), add(cx.gAdd), add(cx.bAdd), add(cx.aAdd)};
    static const Reciprocals recip;
    for (int32_t i = 0; i < n; ++i) {
        Pixel p = px[i];
        uint32_t a = AlphaOf(p);
        int32_t c[4];
        for (int k = 0; k < 3; ++k) {
            uint32_t v = p >> (8 * k) & 255;
            c[k] = static_cast<int32_t>(std::min(255u, (v * recip.r[a] + 32768) >> 16));
        }
        c[3] = static_cast<int32_t>(a);
        uint32_t o[4];
        for (int k = 0; k < 4; ++k)
            o[k] = static_cast<uint32_t>(std::clamp((c[k] * M[k] + A[k]) >> 8, 0, 255));
        px[i] = Pack(Mul255(o[0], o[3]), Mul255(o[1], o[3]), Mul255(o[2], o[3]), o[3]);
    }
}

bool BitmapKernelAvailable(BitmapKernel k) {
    switch (k) {
        case BitmapKernel::Sse2:
            return ZEL_RASTER_SSE2 != 0;
        case BitmapKernel::Ssse3:
            return bitmap::HaveSsse3();
        default:
            return true;
    }
}

void ShadeBitmapRow(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out,
                    BitmapKernel kernel) {
    const Surface& s = *p.bitmap;
    const Matrix& m = p.toPaint;
    if (kernel == BitmapKernel::Fastest)
        kernel = bitmap::HaveSsse3() ? BitmapKernel::Ssse3
                 : ZEL_RASTER_SSE2   ? BitmapKernel::Sse2
                                     : BitmapKernel::Portable;
    if (!BitmapKernelAvailable(kernel)) kernel = BitmapKernel::Portable;
    // Bilinear samples are taken half a texel up and left, so that the
    // weights fall between texel centres.
    const int64_t shift = p.smooth ? kHalf : 0;
    // Positions step from the row's first column, so that a pixel's sample
    // does not depend on where its span starts (a partial redraw splits spans).
    const double py = y + 0.5;
    const Axis u0(m.a * 0.5 + m.c * py + m.tx, m.a, s.width, p.repeat, shift);
    const Axis v0(m.b * 0.5 + m.d * py + m.ty, m.b, s.height, p.repeat, shift);
    for (int32_t done = 0; done < len; done += kChunk) {
        int32_t n = std::min(kChunk, len - done);
        Axis u = u0.Skip(int64_t{x} + done), v = v0.Skip(int64_t{x} + done);
        Pixel* o = out + done;
        if (!p.smooth)
            Nearest(s, u, v, n, o);
        else
            Bilinear(s, u, v, n, o, kernel);
        TransformPixels(p.bitmapCx, o, n);
    }
}

}  // namespace zel::swf::raster
