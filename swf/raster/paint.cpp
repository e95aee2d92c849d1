#include "swf/raster/paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "swf/raster/bitmap_paint.h"
#include "swf/raster/simd.h"

namespace zel::swf::raster {
namespace {

constexpr double kSquare = 16384;

// Ramp entries stand for the centres of 256 equal bins of the gradient
// position; between two centres the colour is interpolated. Positions are
// in 1/256 of an entry, measured from the centre of entry 0.

// A pixel with each channel in a 16-bit lane, R lowest.
inline uint64_t Widen(Pixel p) {
    return (p & 0xFFu) | uint64_t{(p >> 8) & 0xFFu} << 16 | uint64_t{(p >> 16) & 0xFFu} << 32 |
           uint64_t{p >> 24} << 48;
}

// a + (b - a) * f / 256 per channel, rounded once (in 16-bit lanes,
// a * (256 - f) + b * f + 128 stays below 65536 in each).
inline Pixel Lerp(Pixel pa, Pixel pb, uint32_t f) {
    uint64_t v = Widen(pa) * (256 - f) + Widen(pb) * f + 0x0080008000800080ull;
    v = (v >> 8) & 0x00FF00FF00FF00FFull;
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
    return static_cast<Pixel>(v | (v >> 16));
}

template <SpreadMode S>
inline int32_t Wrap(int32_t e) {
    if constexpr (S == SpreadMode::Repeat) {
        return e & 255;
    } else {
        e &= 511;
        return e > 255 ? 511 - e : e;
    }
}

template <SpreadMode S>
inline Pixel At(const ColorRamp& ramp, int64_t u) {
    const Pixel* w = ramp.entries.data();
    if constexpr (S == SpreadMode::Pad) {
        // Clamped: at either end the fraction is 0 and the entry itself comes out.
        int32_t c = static_cast<int32_t>(std::clamp<int64_t>(u, 0, 255 * 256));
        int32_t e = c >> 8;
        return Lerp(w[e], w[std::min(e + 1, 255)], static_cast<uint32_t>(c & 255));
    } else {
        // Both spreads repeat every 512 entries; the phase alone keeps e + 1 in range.
        int32_t e = static_cast<int32_t>(u >> 8 & 511);
        return Lerp(w[Wrap<S>(e)], w[Wrap<S>(e + 1)], static_cast<uint32_t>(u & 255));
    }
}

// Gradient position t (0..1 over the ramp) to the fixed-point position,
// clamped far enough out that every spread mode still sees the right phase.
inline int64_t Position(double t) {
    double v = (t * 256 - 0.5) * 256;
    if (!(v > -1e12)) v = -1e12;  // also NaN
    if (v > 1e12) v = 1e12;
    int64_t k = static_cast<int64_t>(v);
    return k - (v < static_cast<double>(k));  // floor
}

// std::llround and std::floor for |x| < 2^52, without library calls:
// x - trunc(x) is exact there.
inline int64_t RoundHalfAway(double x) {
    int64_t t = static_cast<int64_t>(x);
    double frac = x - static_cast<double>(t);
    return t + (frac >= 0.5) - (frac <= -0.5);
}
inline int64_t Floor(double x) {
    int64_t t = static_cast<int64_t>(x);
    return t - (x < static_cast<double>(t));
}

// A linear run steps its position in integers with sixteen more fraction
// bits (exact), unless the values are too large for that.
struct LinearSteps {
    bool integral = false;
    int64_t p = 0, dp = 0;  // position << 16 at the first pixel, per pixel
};

// `t` is the position at the row's first column and `x` the run's: a pixel's
// position does not depend on where its run starts.
LinearSteps StepsOf(double t, double dt, int32_t x, int32_t len) {
    constexpr double kFrac = 65536;
    double v0 = (t * 256 - 0.5) * 256, dv = dt * 65536;
    double end = v0 + dv * (static_cast<double>(x) + len);
    LinearSteps s;
    if (std::fabs(v0) < 1e9 && std::fabs(end) < 1e9 && std::fabs(dv) < 1e9) {
        s.integral = true;
        s.dp = RoundHalfAway(dv * kFrac);
        s.p = Floor(v0 * kFrac) + s.dp * x;
    }
    return s;
}

// The colour of a linear run when every pixel of it has the same one: one
// position throughout, or (padded) all beyond the same end.
template <SpreadMode S>
bool LinearUniform(const ColorRamp& ramp, double t, double dt, int32_t x, int32_t len, Pixel* out) {
    LinearSteps s = StepsOf(t, dt, x, len);
    if (!s.integral) return false;
    int64_t u0 = s.p >> 16, u1 = (s.p + s.dp * (len - 1)) >> 16;
    bool same = u0 == u1;
    if constexpr (S == SpreadMode::Pad) {
        same = same || (u0 <= 0 && u1 <= 0) || (u0 >= 255 * 256 && u1 >= 255 * 256);
    }
    if (!same) return false;
    *out = At<S>(ramp, u0);
    return true;
}

// Positions of a run into `pos`, in float lanes; the clamp keeps the
// conversion defined for NaN and huge values.
inline int32_t ToPosition(float t) {
    float v = (t * 256.0f - 0.5f) * 256.0f;
    v = v > -1e9f ? v : -1e9f;
    v = v < 1e9f ? v : 1e9f;
    return static_cast<int32_t>(v) - (v < 0.0f ? 1 : 0);
}

#if ZEL_RASTER_SSE2
// ToPosition on four lanes, operation for operation.
inline __m128i ToPosition4(__m128 t) {
    __m128 v = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(t, _mm_set1_ps(256.0f)), _mm_set1_ps(0.5f)),
                          _mm_set1_ps(256.0f));
    v = _mm_max_ps(v, _mm_set1_ps(-1e9f));  // v > lo ? v : lo, NaN included
    v = _mm_min_ps(v, _mm_set1_ps(1e9f));
    __m128i neg = _mm_castps_si128(_mm_cmplt_ps(v, _mm_setzero_ps()));
    return _mm_add_epi32(_mm_cvttps_epi32(v), neg);
}
// Clamped<Pad>(ToPosition(t)) on four lanes in fewer steps: t * 65536 - 128
// rounds as (t * 256 - 0.5) * 256 does (scaling by 256 is exact), and
// clamping to 0 .. 255 * 256 before the conversion gives what clamping after
// it does, NaN (which max turns into 0) included.
inline __m128i PadPosition4(__m128 t) {
    __m128 v = _mm_sub_ps(_mm_mul_ps(t, _mm_set1_ps(65536.0f)), _mm_set1_ps(128.0f));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f * 256.0f));
    return _mm_cvttps_epi32(v);
}
#endif

// Padded colours at positions already clamped to 0 .. 255 * 256.
void GatherPad(const ColorRamp& ramp, const int32_t* pos, int32_t len, Pixel* out) {
    int32_t i = 0;
#if ZEL_RASTER_SSE2
    const uint64_t* pad = ramp.pad.data();
    auto entry = [pad](int32_t p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pad + 2 * (p >> 8)));
    };
    for (; i + 4 <= len; i += 4) {
        const int32_t* p = pos + i;
        __m128i a0 = entry(p[0]), a1 = entry(p[1]), a2 = entry(p[2]), a3 = entry(p[3]);
        __m128i f = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                  _mm_set1_epi32(255));
        f = _mm_packs_epi32(f, f);
        f = _mm_unpacklo_epi16(f, f);
        __m128i f01 = _mm_unpacklo_epi32(f, f), f23 = _mm_unpackhi_epi32(f, f);
        // Lanes of base + step * f are exact below 65536; only the low 16 bits matter.
        __m128i v01 = _mm_add_epi16(_mm_unpacklo_epi64(a0, a1),
                                    _mm_mullo_epi16(_mm_unpackhi_epi64(a0, a1), f01));
        __m128i v23 = _mm_add_epi16(_mm_unpacklo_epi64(a2, a3),
                                    _mm_mullo_epi16(_mm_unpackhi_epi64(a2, a3), f23));
        v01 = _mm_srli_epi16(v01, 8);
        v23 = _mm_srli_epi16(v23, 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v01, v23));
    }
#endif
    for (; i < len; ++i)
        out[i] = At<SpreadMode::Pad>(ramp, pos[i]);
}

inline int32_t ClampPad(int64_t u) {
    return static_cast<int32_t>(std::clamp<int64_t>(u, 0, 255 * 256));
}

// Repeated or reflected colours at positions of which only the phase (512
// entries) counts: both entries of each pixel, weighed per channel.
template <SpreadMode S>
void GatherWrapped(const ColorRamp& ramp, const int32_t* pos, int32_t len, Pixel* out) {
    int32_t i = 0;
#if ZEL_RASTER_SSE2
    const Pixel* w = ramp.entries.data();
    auto pair = [w](int32_t a, int32_t b) {  // two entries, channels in 16-bit lanes
        __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(w[a])),
                                       _mm_cvtsi32_si128(static_cast<int>(w[b])));
        return _mm_unpacklo_epi8(v, _mm_setzero_si128());
    };
    const __m128i full = _mm_set1_epi16(256), half = _mm_set1_epi16(128);
    for (; i + 4 <= len; i += 4) {
        const int32_t* p = pos + i;
        int32_t e[4], n[4];
        for (int k = 0; k < 4; ++k) {
            int32_t x = (p[k] >> 8) & 511;
            e[k] = Wrap<S>(x);
            n[k] = Wrap<S>(x + 1);
        }
        __m128i f = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                  _mm_set1_epi32(255));
        f = _mm_packs_epi32(f, f);
        f = _mm_unpacklo_epi16(f, f);
        __m128i f01 = _mm_unpacklo_epi32(f, f), f23 = _mm_unpackhi_epi32(f, f);
        // a * (256 - f) + b * f + 128 stays below 65536 in every lane.
        __m128i v01 =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(pair(e[0], e[1]), _mm_sub_epi16(full, f01)),
                                        _mm_mullo_epi16(pair(n[0], n[1]), f01)),
                          half);
        __m128i v23 =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(pair(e[2], e[3]), _mm_sub_epi16(full, f23)),
                                        _mm_mullo_epi16(pair(n[2], n[3]), f23)),
                          half);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(_mm_srli_epi16(v01, 8), _mm_srli_epi16(v23, 8)));
    }
#endif
    for (; i < len; ++i)
        out[i] = At<S>(ramp, pos[i]);
}

// Positions of a radial run (clamped already when padded) to colours.
template <SpreadMode S>
void Gather(const ColorRamp& ramp, const int32_t* pos, int32_t len, Pixel* out) {
    if constexpr (S == SpreadMode::Pad) {
        GatherPad(ramp, pos, len, out);
    } else {
        GatherWrapped<S>(ramp, pos, len, out);
    }
}

template <SpreadMode S>
inline int32_t Clamped(int32_t p) {
    if constexpr (S == SpreadMode::Pad) return ClampPad(p);
    return p;
}
#if ZEL_RASTER_SSE2
template <SpreadMode S>
inline __m128i Positions4(__m128 t) {
    if constexpr (S == SpreadMode::Pad) return PadPosition4(t);
    return ToPosition4(t);
}
#endif

constexpr int32_t kChunk = 256;

// Floor and ceiling of a / b for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && a < 0);
}
inline int64_t CeilDiv(int64_t a, int64_t b) {
    return a / b + (a % b != 0 && a > 0);
}

void FillColor(Pixel* out, int32_t n, Pixel c) {
    int32_t i = 0;
#if ZEL_RASTER_SSE2
    const __m128i v = _mm_set1_epi32(static_cast<int>(c));
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
#endif
    for (; i < n; ++i)
        out[i] = c;
}

// A padded linear run with position << 16 at p + i * dp: the pixels before
// the ramp and past it are one colour each; inside, the positions fit 32 bits
// unsigned, where steps that wrap still land on the exact values.
void LinearPad(const ColorRamp& ramp, int64_t p, int64_t dp, int32_t len, Pixel* out) {
    constexpr int64_t kTop = int64_t{255 * 256} << 16;  // positions << 16 beyond are padded
    int64_t in0 = 0, in1 = len;                         // pixels [in0, in1) lie inside
    int64_t last = p + dp * (len - 1);
    if (p >= 0 && p <= kTop && last >= 0 && last <= kTop) {
        // all inside
    } else if (dp > 0) {
        in0 = p >= 0 ? 0 : CeilDiv(-p, dp);
        in1 = p > kTop ? 0 : FloorDiv(kTop - p, dp) + 1;
    } else if (dp < 0) {
        in0 = p <= kTop ? 0 : CeilDiv(p - kTop, -dp);
        in1 = p < 0 ? 0 : FloorDiv(p, -dp) + 1;
    } else if (p < 0 || p > kTop) {
        in1 = 0;
    }
    in0 = std::clamp<int64_t>(in0, 0, len);
    in1 = std::clamp<int64_t>(in1, in0, len);
    int32_t a = static_cast<int32_t>(in0), b = static_cast<int32_t>(in1);
    if (a > 0) FillColor(out, a, At<SpreadMode::Pad>(ramp, p >> 16));
    if (b < len) FillColor(out + b, len - b, At<SpreadMode::Pad>(ramp, last >> 16));
    alignas(16) int32_t pos[kChunk];
    for (int32_t done = a; done < b; done += kChunk) {
        int32_t n = std::min(kChunk, b - done);
        uint32_t q0 = static_cast<uint32_t>(p + dp * done), dq = static_cast<uint32_t>(dp);
        int32_t i = 0;
#if ZEL_RASTER_SSE2
        __m128i q = _mm_setr_epi32(static_cast<int>(q0), static_cast<int>(q0 + dq),
                                   static_cast<int>(q0 + 2 * dq), static_cast<int>(q0 + 3 * dq));
        const __m128i step = _mm_set1_epi32(static_cast<int>(4 * dq));
        for (; i + 4 <= n; i += 4) {
            _mm_store_si128(reinterpret_cast<__m128i*>(pos + i), _mm_srli_epi32(q, 16));
            q = _mm_add_epi32(q, step);
        }
#endif
        for (; i < n; ++i)
            pos[i] = static_cast<int32_t>((q0 + dq * static_cast<uint32_t>(i)) >> 16);
        GatherPad(ramp, pos, n, out + done);
    }
}

// A repeated or reflected linear run: positions reduced to their phase.
template <SpreadMode S>
void LinearWrapped(const ColorRamp& ramp, int64_t p, int64_t dp, int32_t len, Pixel* out) {
    alignas(16) int32_t pos[kChunk];
    for (int32_t done = 0; done < len; done += kChunk) {
        int32_t n = std::min(kChunk, len - done);
        for (int32_t i = 0; i < n; ++i, p += dp)
            pos[i] = static_cast<int32_t>((p >> 16) & (512 * 256 - 1));
        GatherWrapped<S>(ramp, pos, n, out + done);
    }
}

template <SpreadMode S>
void LinearRun(const ColorRamp& ramp, double t, double dt, int32_t x, int32_t len, Pixel* out) {
    LinearSteps s = StepsOf(t, dt, x, len);
    if (s.integral) {
        int64_t p = s.p;
        if constexpr (S == SpreadMode::Pad) {
            LinearPad(ramp, p, s.dp, len, out);
        } else {
            LinearWrapped<S>(ramp, p, s.dp, len, out);
        }
        return;
    }
    for (int32_t i = 0; i < len; ++i)
        out[i] = At<S>(ramp, Position(t + dt * (static_cast<double>(x) + i)));
}

// LinearRun, unless every pixel has the same colour (see LinearUniform):
// then true with that colour in `uniform` and nothing written.
template <SpreadMode S>
bool LinearSpan(const ColorRamp& ramp, double t, double dt, int32_t x, int32_t len, Pixel* out,
                Pixel* uniform) {
    LinearSteps s = StepsOf(t, dt, x, len);
    if (!s.integral) {
        for (int32_t i = 0; i < len; ++i)
            out[i] = At<S>(ramp, Position(t + dt * (static_cast<double>(x) + i)));
        return false;
    }
    int64_t u0 = s.p >> 16, u1 = (s.p + s.dp * (len - 1)) >> 16;
    bool same = u0 == u1;
    if constexpr (S == SpreadMode::Pad) {
        same = same || (u0 <= 0 && u1 <= 0) || (u0 >= 255 * 256 && u1 >= 255 * 256);
    }
    if (same) {
        *uniform = At<S>(ramp, u0);
        return true;
    }
    if constexpr (S == SpreadMode::Pad) {
        LinearPad(ramp, s.p, s.dp, len, out);
    } else {
        LinearWrapped<S>(ramp, s.p, s.dp, len, out);
    }
    return false;
}

// The ratio of a radial gradient at (u, v) in gradient space: the distance
// from the centre. Each ratio has a scalar form and, with SSE2, a four-lane
// one that does the same operations in the same order.
struct RadialRatio {
    float operator()(float u, float v) const { return std::sqrt(u * u + v * v); }
#if ZEL_RASTER_SSE2
    __m128 operator()(__m128 u, __m128 v) const {
        return _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(v, v)));
    }
#endif
};

// The ratio at a point P is |P - F| / |E - F|, where E is where the ray from
// the focal point F = (f, 0) through P meets the unit circle.
struct FocalRatio {
    explicit FocalRatio(double f) : ff(static_cast<float>(f)), a(1 - ff * ff), ia(1 / a) {}
    float operator()(float u, float v) const {
        return (ff * u + std::sqrt(u * u + a * v * v)) * ia;
    }
#if ZEL_RASTER_SSE2
    __m128 operator()(__m128 u, __m128 v) const {
        const __m128 FF = _mm_set1_ps(ff), A = _mm_set1_ps(a), IA = _mm_set1_ps(ia);
        __m128 q = _mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(_mm_mul_ps(A, v), v));
        return _mm_mul_ps(_mm_add_ps(_mm_mul_ps(FF, u), _mm_sqrt_ps(q)), IA);
    }
#endif
    float ff, a, ia;
};

// A span of a gradient whose ratio `ratio` gives at each pixel's point in
// gradient space, starting at (gx, gy) and stepping by (dx, dy).
template <SpreadMode S, class Ratio>
void RatioRun(const ColorRamp& ramp, const Ratio& ratio, double gx, double gy, double dx, double dy,
              int32_t x, int32_t len, Pixel* out) {
    alignas(16) int32_t pos[kChunk];
    // From the row's first column (gx, gy): a pixel's point does not depend
    // on where its run starts.
    const float u0 = static_cast<float>(gx), v0 = static_cast<float>(gy);
    const float fdx = static_cast<float>(dx), fdy = static_cast<float>(dy);
    for (int32_t done = 0; done < len; done += kChunk) {
        int32_t n = std::min(kChunk, len - done);
        const float at = static_cast<float>(x + done);  // columns are exact in a float
        int32_t i = 0;
#if ZEL_RASTER_SSE2
        const __m128 U0 = _mm_set1_ps(u0), V0 = _mm_set1_ps(v0);
        const __m128 DX = _mm_set1_ps(fdx), DY = _mm_set1_ps(fdy);
        __m128 k = _mm_add_ps(_mm_set1_ps(at), _mm_setr_ps(0, 1, 2, 3));
        for (; i + 4 <= n; i += 4, k = _mm_add_ps(k, _mm_set1_ps(4))) {
            __m128 u = _mm_add_ps(U0, _mm_mul_ps(DX, k)), v = _mm_add_ps(V0, _mm_mul_ps(DY, k));
            _mm_store_si128(reinterpret_cast<__m128i*>(pos + i), Positions4<S>(ratio(u, v)));
        }
#endif
        for (; i < n; ++i) {
            const float c = at + static_cast<float>(i);
            float u = u0 + fdx * c, v = v0 + fdy * c;
            pos[i] = Clamped<S>(ToPosition(ratio(u, v)));
        }
        Gather<S>(ramp, pos, n, out + done);
    }
}

template <template <SpreadMode> class F, class... A>
auto BySpread(SpreadMode s, A&&... args) {
    switch (s) {
        case SpreadMode::Reflect:
            return F<SpreadMode::Reflect>::Run(args...);
        case SpreadMode::Repeat:
            return F<SpreadMode::Repeat>::Run(args...);
        case SpreadMode::Pad:
            break;
    }
    return F<SpreadMode::Pad>::Run(args...);
}

template <SpreadMode S>
struct Linear {
    static void Run(const ColorRamp& r, double t, double dt, int32_t x, int32_t len, Pixel* out) {
        LinearRun<S>(r, t, dt, x, len, out);
    }
};
template <SpreadMode S>
struct LinearSpanOf {
    static bool Run(const ColorRamp& r, double t, double dt, int32_t x, int32_t len, Pixel* out,
                    Pixel* uniform) {
        return LinearSpan<S>(r, t, dt, x, len, out, uniform);
    }
};
template <SpreadMode S>
struct LinearOne {
    static bool Run(const ColorRamp& r, double t, double dt, int32_t x, int32_t len, Pixel* out) {
        return LinearUniform<S>(r, t, dt, x, len, out);
    }
};
template <SpreadMode S>
struct Radial {
    static void Run(const ColorRamp& r, double gx, double gy, double dx, double dy, int32_t x,
                    int32_t len, Pixel* out) {
        RatioRun<S>(r, RadialRatio{}, gx, gy, dx, dy, x, len, out);
    }
};
template <SpreadMode S>
struct Focal {
    static void Run(const ColorRamp& r, double f, double gx, double gy, double dx, double dy,
                    int32_t x, int32_t len, Pixel* out) {
        RatioRun<S>(r, FocalRatio(f), gx, gy, dx, dy, x, len, out);
    }
};

// t = (gx + 16384) / 32768 at the row's first pixel centre, stepping by a / 32768.
void LinearStart(const Paint& p, int32_t y, double* t, double* dt) {
    const Matrix& m = p.toPaint;
    double px = 0.5, py = y + 0.5;
    double gx = m.a * px + m.c * py + m.tx;
    *t = (gx + kSquare) / (2 * kSquare);
    *dt = m.a / (2 * kSquare);
}

void ShadeLinear(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    double t, dt;
    LinearStart(p, y, &t, &dt);
    BySpread<Linear>(p.spread, *p.ramp, t, dt, x, len, out);
}

void ShadeRadial(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    const Matrix& m = p.toPaint;
    double px = 0.5, py = y + 0.5;
    double gx = (m.a * px + m.c * py + m.tx) / kSquare;
    double gy = (m.b * px + m.d * py + m.ty) / kSquare;
    BySpread<Radial>(p.spread, *p.ramp, gx, gy, m.a / kSquare, m.b / kSquare, x, len, out);
}

void ShadeFocal(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    const Matrix& m = p.toPaint;
    double f = std::clamp(p.focal, -0.998, 0.998);
    if (!(f == f)) f = 0;
    double px = 0.5, py = y + 0.5;
    double gx = (m.a * px + m.c * py + m.tx) / kSquare - f;
    double gy = (m.b * px + m.d * py + m.ty) / kSquare;
    BySpread<Focal>(p.spread, *p.ramp, f, gx, gy, m.a / kSquare, m.b / kSquare, x, len, out);
}

}  // namespace

bool UniformColor(const Paint& paint, int32_t y, int32_t x, int32_t len, Pixel* out) {
    switch (paint.kind) {
        case Paint::Kind::Solid:
            *out = paint.solid;
            return true;
        case Paint::Kind::Linear: {
            if (len <= 0) return false;
            double t, dt;
            LinearStart(paint, y, &t, &dt);
            return BySpread<LinearOne>(paint.spread, *paint.ramp, t, dt, x, len, out);
        }
        default:
            return false;
    }
}

bool ShadeSpan(const Paint& paint, int32_t y, int32_t x, int32_t len, Pixel* out, Pixel* uniform) {
    switch (paint.kind) {
        case Paint::Kind::Solid:
            *uniform = paint.solid;
            return true;
        case Paint::Kind::Linear: {
            if (len <= 0) return false;
            double t, dt;
            LinearStart(paint, y, &t, &dt);
            return BySpread<LinearSpanOf>(paint.spread, *paint.ramp, t, dt, x, len, out, uniform);
        }
        default:
            ShadeRow(paint, y, x, len, out);
            return false;
    }
}

void ShadeRow(const Paint& paint, int32_t y, int32_t x, int32_t len, Pixel* out) {
    switch (paint.kind) {
        case Paint::Kind::Solid:
            std::fill(out, out + len, paint.solid);
            return;
        case Paint::Kind::Linear:
            ShadeLinear(paint, y, x, len, out);
            return;
        case Paint::Kind::Radial:
            ShadeRadial(paint, y, x, len, out);
            return;
        case Paint::Kind::Focal:
            ShadeFocal(paint, y, x, len, out);
            return;
        case Paint::Kind::Bitmap:
            if (paint.bitmap && paint.bitmap->width > 0 && paint.bitmap->height > 0 &&
                paint.bitmap->pixels.size() >=
                    static_cast<size_t>(paint.bitmap->width) * paint.bitmap->height * 4) {
                ShadeBitmapRow(paint, y, x, len, out);
            } else {
                std::fill(out, out + len, Pixel{0});
            }
            return;
    }
}

}  // namespace zel::swf::raster
