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
// position; between two centres the colour is interpolated.
inline int32_t WrapEntry(int32_t e, SpreadMode spread) {
    switch (spread) {
        case SpreadMode::Pad:
            return std::clamp(e, 0, 255);
        case SpreadMode::Repeat:
            return e & 255;
        case SpreadMode::Reflect:
            e &= 511;
            return e > 255 ? 511 - e : e;
    }
    return std::clamp(e, 0, 255);
}

// The colour at gradient position t (0..1 over the ramp, any value outside).
inline Pixel Lookup(const Pixel* ramp, double t, SpreadMode spread) {
    // NaN and huge values: a finite, clamped number keeps the integer
    // conversion defined.
    if (!(t > -1e6)) t = -1e6;
    if (t > 1e6) t = 1e6;
    int32_t u = static_cast<int32_t>(std::floor((t * 256 - 0.5) * 256));  // 8 fraction bits
    int32_t e = u >> 8;
    uint32_t f = static_cast<uint32_t>(u & 255);
    Pixel a = ramp[WrapEntry(e, spread)];
    if (f == 0) return a;
    Pixel b = ramp[WrapEntry(e + 1, spread)];
    if (a == b) return a;
    // a + (b - a) * f / 256 per channel, rounded once.
    uint32_t g = 256 - f;
    uint32_t rb = ((a & 0x00FF00FFu) * g + (b & 0x00FF00FFu) * f + 0x00800080u) >> 8;
    uint32_t ag = ((a >> 8) & 0x00FF00FFu) * g + ((b >> 8) & 0x00FF00FFu) * f + 0x00800080u;
    return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

void ShadeLinear(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    const Matrix& m = p.toPaint;
    double px = x + 0.5, py = y + 0.5;
    double gx = m.a * px + m.c * py + m.tx;
    // t = (gx + 16384) / 32768, stepping by a / 32768 per pixel
    double t = (gx + kSquare) / (2 * kSquare);
    double dt = m.a / (2 * kSquare);
    const Pixel* ramp = p.ramp->entries.data();
    for (int32_t i = 0; i < len; ++i)
        out[i] = Lookup(ramp, t + dt * i, p.spread);
}

void ShadeRadial(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    const Matrix& m = p.toPaint;
    double px = x + 0.5, py = y + 0.5;
    double gx = (m.a * px + m.c * py + m.tx) / kSquare;
    double gy = (m.b * px + m.d * py + m.ty) / kSquare;
    double dx = m.a / kSquare, dy = m.b / kSquare;
    const Pixel* ramp = p.ramp->entries.data();
    for (int32_t i = 0; i < len; ++i) {
        double u = gx + dx * i, v = gy + dy * i;
        out[i] = Lookup(ramp, std::sqrt(u * u + v * v), p.spread);
    }
}

void ShadeFocal(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out) {
    // The ratio at a point P is |P - F| / |E - F|, where E is where the ray
    // from the focal point F through P meets the unit circle.
    const Matrix& m = p.toPaint;
    double f = std::clamp(p.focal, -0.998, 0.998);
    double a = 1 - f * f;
    double px = x + 0.5, py = y + 0.5;
    double gx = (m.a * px + m.c * py + m.tx) / kSquare - f;
    double gy = (m.b * px + m.d * py + m.ty) / kSquare;
    double dx = m.a / kSquare, dy = m.b / kSquare;
    const Pixel* ramp = p.ramp->entries.data();
    for (int32_t i = 0; i < len; ++i) {
        double u = gx + dx * i, v = gy + dy * i;
        double t = (f * u + std::sqrt(u * u + a * v * v)) / a;
        out[i] = Lookup(ramp, t, p.spread);
    }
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
