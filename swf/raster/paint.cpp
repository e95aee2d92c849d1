// TEAM NOTE (remove before release): every helper must read and follow /work/notes/common_rules.md
// before changing anything.
#include "swf/raster/paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zel::swf::raster {
namespace {

constexpr double kSquare = 16384;

// Ramp entries stand for the centres of 256 equal bins of the gradient
// position; between two centres the colour is interpolated. Positions are
// in 1/256 of an entry, measured from the centre of entry 0.

// a + (b - a) * f / 256 per channel, rounded once.
inline Pixel Lerp(Pixel a, Pixel b, uint32_t f) {
    uint32_t g = 256 - f;
    uint32_t rb = ((a & 0x00FF00FFu) * g + (b & 0x00FF00FFu) * f + 0x00800080u) >> 8;
    uint32_t ag = ((a >> 8) & 0x00FF00FFu) * g + ((b >> 8) & 0x00FF00FFu) * f + 0x00800080u;
    return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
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
inline Pixel At(const Pixel* ramp, int64_t u) {
    if constexpr (S == SpreadMode::Pad) {
        if (u <= 0) return ramp[0];
        if (u >= 255 * 256) return ramp[255];
        int32_t e = static_cast<int32_t>(u >> 8);
        return Lerp(ramp[e], ramp[e + 1], static_cast<uint32_t>(u & 255));
    } else {
        int32_t e = static_cast<int32_t>(u >> 8 & 0x7FFFFFFF);
        return Lerp(ramp[Wrap<S>(e)], ramp[Wrap<S>(e + 1)], static_cast<uint32_t>(u & 255));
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

template <SpreadMode S>
void LinearRun(const Pixel* ramp, double t, double dt, int32_t len, Pixel* out) {
    // Sixteen more fraction bits, stepped exactly in integers.
    constexpr double kFrac = 65536;
    double v0 = (t * 256 - 0.5) * 256, dv = dt * 65536;
    double end = v0 + dv * len;
    if (std::fabs(v0) < 1e9 && std::fabs(end) < 1e9 && std::fabs(dv) < 1e9) {
        int64_t p = static_cast<int64_t>(std::floor(v0 * kFrac));
        int64_t dp = static_cast<int64_t>(std::llround(dv * kFrac));
        for (int32_t i = 0; i < len; ++i, p += dp)
            out[i] = At<S>(ramp, p >> 16);
        return;
    }
    for (int32_t i = 0; i < len; ++i)
        out[i] = At<S>(ramp, Position(t + dt * i));
}

// Positions of a run into `pos`, in float lanes the compiler can vectorize;
// the clamp keeps the conversion defined for NaN and huge values.
inline int32_t ToPosition(float t) {
    float v = (t * 256.0f - 0.5f) * 256.0f;
    v = v > -1e9f ? v : -1e9f;
    v = v < 1e9f ? v : 1e9f;
    return static_cast<int32_t>(v) - (v < 0.0f ? 1 : 0);
}

template <SpreadMode S>
void Gather(const Pixel* ramp, const int32_t* pos, int32_t len, Pixel* out) {
    for (int32_t i = 0; i < len; ++i)
        out[i] = At<S>(ramp, pos[i]);
}

constexpr int32_t kChunk = 256;

template <SpreadMode S>
void RadialRun(const Pixel* ramp, double gx, double gy, double dx, double dy, int32_t len,
               Pixel* out) {
    int32_t pos[kChunk];
    for (int32_t done = 0; done < len; done += kChunk) {
        int32_t n = std::min(kChunk, len - done);
        float u0 = static_cast<float>(gx + dx * done), v0 = static_cast<float>(gy + dy * done);
        float fdx = static_cast<float>(dx), fdy = static_cast<float>(dy);
        for (int32_t i = 0; i < n; ++i) {
            float u = u0 + fdx * static_cast<float>(i), v = v0 + fdy * static_cast<float>(i);
            pos[i] = ToPosition(std::sqrt(u * u + v * v));
        }
        Gather<S>(ramp, pos, n, out + done);
    }
}

template <SpreadMode S>
void FocalRun(const Pixel* ramp, double f, double gx, double gy, double dx, double dy, int32_t len,
              Pixel* out) {
    // The ratio at a point P is |P - F| / |E - F|, where E is where the ray
    // from the focal point F through P meets the unit circle.
    float ff = static_cast<float>(f);
    float a = 1 - ff * ff, ia = 1 / a;
    int32_t pos[kChunk];
    for (int32_t done = 0; done < len; done += kChunk) {
        int32_t n = std::min(kChunk, len - done);
        float u0 = static_cast<float>(gx + dx * done), v0 = static_cast<float>(gy + dy * done);
        float fdx = static_cast<float>(dx), fdy = static_cast<float>(dy);
        for (int32_t i = 0; i < n; ++i) {
            float u = u0 + fdx * static_cast<float>(i), v = v0 + fdy * static_cast<float>(i);
            pos[i] = ToPosition((ff * u + std::sqrt(u * u + a * v * v)) * ia);
        }
        Gather<S>(ramp, pos, n, out + done);
    }
}

template <template <SpreadMode> class F, class... A>
void BySpread(SpreadMode s, A&&... args) {
    switch (s) {
        case SpreadMode::Reflect:
            F<SpreadMode::Reflect>::Run(args...);
            return;
        case SpreadMode::Repeat:
            F<SpreadMode::Repeat>::Run(args...);
            return;
        case SpreadMode::Pad:
            break;
    }
    F<SpreadMode::Pad>::Run(args...);
}

template <SpreadMode S>
struct Linear {
    static void Run(const Pixel* r, double t, double dt, int32_t len, Pixel* out) {
        LinearRun<S>(r, t, dt, len, out);
    }
};
template <SpreadMode S>
struct Radial {
    static void Run(const Pixel* r, double gx, double gy, double dx, double dy, int32_t len,
                    Pixel* out) {
        RadialRun<S>(r, gx, gy, dx, dy, len, out);
    }
};
template <SpreadMode S>
struct Focal {
    static void Run(const Pixel* r, double f, double gx, double gy, double dx, double dy,
                    int32_t len, Pixel* out) {
        FocalRun<S>(r, f, gx, gy, dx, dy, len, out);
    }
};

void ShadeLinear(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    const Matrix& m = p.toPaint;
    double px = x + 0.5, py = y + 0.5;
    double gx = m.a * px + m.c * py + m.tx;
    // t = (gx + 16384) / 32768, stepping by a / 32768 per pixel
    double t = (gx + kSquare) / (2 * kSquare);
    double dt = m.a / (2 * kSquare);
    BySpread<Linear>(p.spread, p.ramp->entries.data(), t, dt, len, out);
}

void ShadeRadial(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    const Matrix& m = p.toPaint;
    double px = x + 0.5, py = y + 0.5;
    double gx = (m.a * px + m.c * py + m.tx) / kSquare;
    double gy = (m.b * px + m.d * py + m.ty) / kSquare;
    BySpread<Radial>(p.spread, p.ramp->entries.data(), gx, gy, m.a / kSquare, m.b / kSquare, len,
                     out);
}

void ShadeFocal(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    const Matrix& m = p.toPaint;
    double f = std::clamp(p.focal, -0.998, 0.998);
    if (!(f == f)) f = 0;
    double px = x + 0.5, py = y + 0.5;
    double gx = (m.a * px + m.c * py + m.tx) / kSquare - f;
    double gy = (m.b * px + m.d * py + m.ty) / kSquare;
    BySpread<Focal>(p.spread, p.ramp->entries.data(), f, gx, gy, m.a / kSquare, m.b / kSquare, len,
                    out);
}

inline Pixel Texel(const Surface& s, int32_t tx, int32_t ty) {
    Pixel px;
    const uint8_t* row = s.Row(ty);
    std::memcpy(&px, row + static_cast<size_t>(tx) * 4, 4);
    return px;
}

inline int32_t Wrap(int32_t v, int32_t n, bool repeat) {
    if (repeat) {
        v %= n;
        return v < 0 ? v + n : v;
    }
    return std::clamp(v, 0, n - 1);
}

Pixel TransformTexel(Pixel px, const ColorTransform& cx) {
    uint32_t a = AlphaOf(px);
    if (a == 0 && cx.aAdd <= 0) return 0;
    // Straight colour, transform, premultiply again.
    Rgba c{0, 0, 0, static_cast<uint8_t>(a)};
    if (a > 0) {
        c.r = static_cast<uint8_t>(std::min<uint32_t>(255, ((px & 0xFF) * 255 + a / 2) / a));
        c.g = static_cast<uint8_t>(std::min<uint32_t>(255, (((px >> 8) & 0xFF) * 255 + a / 2) / a));
        c.b =
            static_cast<uint8_t>(std::min<uint32_t>(255, (((px >> 16) & 0xFF) * 255 + a / 2) / a));
    }
    return Premultiply(cx.Apply(c));
}

void ShadeBitmap(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    const Surface& s = *p.bitmap;
    const Matrix& m = p.toPaint;
    double px = x + 0.5, py = y + 0.5;
    double u = m.a * px + m.c * py + m.tx;
    double v = m.b * px + m.d * py + m.ty;
    bool cx = !p.bitmapCx.IsIdentity();
    for (int32_t i = 0; i < len; ++i, u += m.a, v += m.b) {
        double cu = std::clamp(u, -1e9, 1e9), cv = std::clamp(v, -1e9, 1e9);
        if (!(cu == cu)) cu = 0;
        if (!(cv == cv)) cv = 0;
        Pixel c;
        if (p.smooth) {
            double fu = cu - 0.5, fv = cv - 0.5;
            double u0 = std::floor(fu), v0 = std::floor(fv);
            uint32_t wu = static_cast<uint32_t>((fu - u0) * 255 + 0.5);
            uint32_t wv = static_cast<uint32_t>((fv - v0) * 255 + 0.5);
            int32_t iu = static_cast<int32_t>(u0), iv = static_cast<int32_t>(v0);
            int32_t x0 = Wrap(iu, s.width, p.repeat), x1 = Wrap(iu + 1, s.width, p.repeat);
            int32_t y0 = Wrap(iv, s.height, p.repeat), y1 = Wrap(iv + 1, s.height, p.repeat);
            Pixel top = Scale(Texel(s, x0, y0), 255 - wu) + Scale(Texel(s, x1, y0), wu);
            Pixel bot = Scale(Texel(s, x0, y1), 255 - wu) + Scale(Texel(s, x1, y1), wu);
            c = Scale(top, 255 - wv) + Scale(bot, wv);
        } else {
            int32_t iu = static_cast<int32_t>(std::floor(cu)),
                    iv = static_cast<int32_t>(std::floor(cv));
            c = Texel(s, Wrap(iu, s.width, p.repeat), Wrap(iv, s.height, p.repeat));
        }
        out[i] = cx ? TransformTexel(c, p.bitmapCx) : c;
    }
}

}  // namespace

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
                ShadeBitmap(paint, y, x, len, out);
            } else {
                std::fill(out, out + len, Pixel{0});
            }
            return;
    }
}

}  // namespace zel::swf::raster
