#include "swf/raster/paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "swf/raster/bitmap_paint.h"
#include "swf/raster/blend.h"
#include "swf/raster/paint_sse2.h"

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

// Whether every pixel of an integral linear run has the colour of its first:
// one position throughout, or (padded) all beyond the same end.
template <SpreadMode S>
bool IsUniform(const LinearSteps& s, int32_t len) {
    int64_t u0 = s.p >> 16, u1 = (s.p + s.dp * (len - 1)) >> 16;
    if (u0 == u1) return true;
    if constexpr (S == SpreadMode::Pad) {
        return (u0 <= 0 && u1 <= 0) || (u0 >= 255 * 256 && u1 >= 255 * 256);
    }
    return false;
}

// Positions of a run into `pos`, in float lanes; the clamp keeps the
// conversion defined for NaN and huge values.
inline int32_t ToPosition(float t) {
    float v = (t * 256.0f - 0.5f) * 256.0f;
    v = v > -1e9f ? v : -1e9f;
    v = v < 1e9f ? v : 1e9f;
    return static_cast<int32_t>(v) - (v < 0.0f ? 1 : 0);
}

// Padded colours at positions already clamped to 0 .. 255 * 256.
void GatherPad(const ColorRamp& ramp, const int32_t* pos, int32_t len, Pixel* out) {
    for (int32_t i = kernels::GatherPad(ramp.pad.data(), pos, len, out); i < len; ++i)
        out[i] = At<SpreadMode::Pad>(ramp, pos[i]);
}

inline int32_t ClampPad(int64_t u) {
    return static_cast<int32_t>(std::clamp<int64_t>(u, 0, 255 * 256));
}

// Repeated or reflected colours at positions of which only the phase (512
// entries) counts: both entries of each pixel, weighed per channel.
template <SpreadMode S>
void GatherWrapped(const ColorRamp& ramp, const int32_t* pos, int32_t len, Pixel* out) {
    int32_t i =
        kernels::GatherWrapped<S == SpreadMode::Reflect>(ramp.entries.data(), pos, len, out);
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

constexpr int32_t kChunk = 256;

// Floor and ceiling of a / b for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && a < 0);
}
inline int64_t CeilDiv(int64_t a, int64_t b) {
    return a / b + (a % b != 0 && a > 0);
}

void FillColor(Pixel* out, int32_t n, Pixel c) {
    FillPixels(reinterpret_cast<uint8_t*>(out), n, c);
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
    const uint32_t q0 = static_cast<uint32_t>(p + dp * a), dq = static_cast<uint32_t>(dp);
    for (int32_t i = a + kernels::LinearPadColors(ramp.pad.data(), q0, dq, b - a, out + a); i < b;
         ++i)
        out[i] = At<SpreadMode::Pad>(ramp, (q0 + dq * static_cast<uint32_t>(i - a)) >> 16);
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

// A linear run (len > 0), as Shade gives it.
template <SpreadMode S>
bool LinearRun(const ColorRamp& ramp, double t, double dt, int32_t x, int32_t len, Pixel* out,
               Pixel* uniform) {
    LinearSteps s = StepsOf(t, dt, x, len);
    if (!s.integral) {
        for (int32_t i = 0; i < len; ++i)
            out[i] = At<S>(ramp, Position(t + dt * (static_cast<double>(x) + i)));
        return false;
    }
    if (IsUniform<S>(s, len)) {
        *uniform = At<S>(ramp, s.p >> 16);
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
// from the centre. Each ratio has a scalar form and a kernel that does the
// same operations in the same order.
struct RadialRatio {
    float operator()(float u, float v) const { return std::sqrt(u * u + v * v); }
    int32_t Kernel(bool pad, float u0, float v0, float dx, float dy, float at, int32_t n,
                   int32_t* pos) const {
        return kernels::RadialPositions(pad, u0, v0, dx, dy, at, n, pos);
    }
};

// The ratio at a point P is |P - F| / |E - F|, where E is where the ray from
// the focal point F = (f, 0) through P meets the unit circle.
struct FocalRatio {
    explicit FocalRatio(double f) : ff(static_cast<float>(f)), a(1 - ff * ff), ia(1 / a) {}
    float operator()(float u, float v) const {
        return (ff * u + std::sqrt(u * u + a * v * v)) * ia;
    }
    int32_t Kernel(bool pad, float u0, float v0, float dx, float dy, float at, int32_t n,
                   int32_t* pos) const {
        return kernels::FocalPositions(pad, ff, a, ia, u0, v0, dx, dy, at, n, pos);
    }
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
        int32_t i = ratio.Kernel(S == SpreadMode::Pad, u0, v0, fdx, fdy, at, n, pos);
        for (; i < n; ++i) {
            const float c = at + static_cast<float>(i);
            float u = u0 + fdx * c, v = v0 + fdy * c;
            pos[i] = Clamped<S>(ToPosition(ratio(u, v)));
        }
        Gather<S>(ramp, pos, n, out + done);
    }
}

// f(std::integral_constant<SpreadMode, s>{}): the spread mode as a constant
// of the code that shades with it.
template <class F>
auto WithSpread(SpreadMode s, F&& f) {
    switch (s) {
        case SpreadMode::Reflect:
            return f(std::integral_constant<SpreadMode, SpreadMode::Reflect>{});
        case SpreadMode::Repeat:
            return f(std::integral_constant<SpreadMode, SpreadMode::Repeat>{});
        case SpreadMode::Pad:
            break;
    }
    return f(std::integral_constant<SpreadMode, SpreadMode::Pad>{});
}

// t = (gx + 16384) / 32768 at the row's first pixel centre, stepping by a / 32768.
void LinearStart(const Paint& p, int32_t y, double* t, double* dt) {
    const Matrix& m = p.toPaint;
    double px = 0.5, py = y + 0.5;
    double gx = m.a * px + m.c * py + m.tx;
    *t = (gx + kSquare) / (2 * kSquare);
    *dt = m.a / (2 * kSquare);
}

bool ShadeLinear(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out, Pixel* uniform) {
    if (len <= 0) return false;
    double t, dt;
    LinearStart(p, y, &t, &dt);
    return WithSpread(p.spread, [&](auto s) {
        return LinearRun<decltype(s)::value>(*p.ramp, t, dt, x, len, out, uniform);
    });
}

void ShadeRadial(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    const Matrix& m = p.toPaint;
    double px = 0.5, py = y + 0.5;
    double gx = (m.a * px + m.c * py + m.tx) / kSquare;
    double gy = (m.b * px + m.d * py + m.ty) / kSquare;
    WithSpread(p.spread, [&](auto s) {
        RatioRun<decltype(s)::value>(*p.ramp, RadialRatio{}, gx, gy, m.a / kSquare, m.b / kSquare,
                                     x, len, out);
    });
}

void ShadeFocal(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    const Matrix& m = p.toPaint;
    double f = std::clamp(p.focal, -0.998, 0.998);
    if (!(f == f)) f = 0;
    double px = 0.5, py = y + 0.5;
    double gx = (m.a * px + m.c * py + m.tx) / kSquare - f;
    double gy = (m.b * px + m.d * py + m.ty) / kSquare;
    WithSpread(p.spread, [&](auto s) {
        RatioRun<decltype(s)::value>(*p.ramp, FocalRatio(f), gx, gy, m.a / kSquare, m.b / kSquare,
                                     x, len, out);
    });
}

}  // namespace

bool ShadesAlike(const Paint& paint, int32_t y, int32_t x, int32_t len) {
    if (paint.kind != Paint::Kind::Linear || len <= 0) return true;
    // An exact run's steps start from the row's first column; the positions
    // of a piece lie between those of the row's start and the run's end.
    double t, dt;
    LinearStart(paint, y, &t, &dt);
    return StepsOf(t, dt, x, len).integral;
}

bool Shade(const Paint& paint, int32_t y, int32_t x, int32_t len, Pixel* out, Pixel* uniform) {
    switch (paint.kind) {
        case Paint::Kind::Solid:
            *uniform = paint.solid;
            return true;
        case Paint::Kind::Linear:
            return ShadeLinear(paint, y, x, len, out, uniform);
        case Paint::Kind::Radial:
            ShadeRadial(paint, y, x, len, out);
            return false;
        case Paint::Kind::Focal:
            ShadeFocal(paint, y, x, len, out);
            return false;
        case Paint::Kind::Bitmap:
            if (paint.bitmap && paint.bitmap->width > 0 && paint.bitmap->height > 0 &&
                paint.bitmap->pixels.size() >=
                    static_cast<size_t>(paint.bitmap->width) * paint.bitmap->height * 4) {
                ShadeBitmapRow(paint, y, x, len, out);
            } else {
                std::fill(out, out + len, Pixel{0});
            }
            return false;
    }
    *uniform = 0;
    return true;
}

}  // namespace zel::swf::raster
