/*
 * Combines rows of premultiplied pixels under a blend mode and recolours whole surfaces. Composite
 * cuts the layer down to the part that overlaps the destination, the window and the clip's spans,
 * fades each run if asked, and hands it to BlendRow. Normal and Layer go to the rasterizer's
 * kernel there; other modes take the fast kernel for a prefix and the scalar loop for the rest, so
 * both must round alike. TransformColors works in place, using FadeOf to spot transforms that need
 * only a scale.
 */
#include "swf/effects/composite.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "swf/effects/composite_kernels.h"
#include "swf/raster/color.h"

namespace zel::swf::effects {
namespace {

using raster::AlphaOf;
using raster::Mul255;
using raster::Pixel;

// Copying through memcpy lets a pixel start at any byte address, which a cast to Pixel* would not.
inline Pixel Load(const uint8_t* p) {
    Pixel v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void Store(uint8_t* p, Pixel v) {
    std::memcpy(p, &v, 4);
}

inline int32_t Ch(Pixel p, int i) {
    return static_cast<int32_t>((p >> (8 * i)) & 255);
}

// Both factors must be non-negative, as the casts to unsigned would turn a negative one into a
// huge number.
inline int32_t M(int32_t a, int32_t b) {
    return static_cast<int32_t>(Mul255(static_cast<uint32_t>(a), static_cast<uint32_t>(b)));
}

inline int32_t Clamp255(int32_t v) {
    return std::clamp(v, 0, 255);
}

// One colour channel of a separable mode; s, d premultiplied, sa, da alphas.
int32_t Channel(BlendMode mode, int32_t s, int32_t sa, int32_t d, int32_t da) {
    // What each side keeps where the other does not cover it; it is 0 when both are opaque.
    const int32_t rest = M(s, 255 - da) + M(d, 255 - sa);
    switch (mode) {
        case BlendMode::Multiply:
            return Clamp255(M(s, d) + rest);
        case BlendMode::Screen:
            return Clamp255(s + d - M(s, d));
        case BlendMode::Lighten:
            return Clamp255(std::max(M(s, da), M(d, sa)) + rest);
        case BlendMode::Darken:
            return Clamp255(std::min(M(s, da), M(d, sa)) + rest);
        case BlendMode::Difference:
            return Clamp255(s + d - 2 * std::min(M(s, da), M(d, sa)));
        case BlendMode::Add:
            return std::min(s + d, 255);
        case BlendMode::Subtract:
            return std::max(d - s, 0);
        case BlendMode::Invert:
            return Clamp255(M(sa, da - d) + M(d, 255 - sa));
        // The source picks the branch: up to half its alpha it multiplies, above that it screens.
        // With both opaque, s = 200 and d = 100 give 255 - 2 * 33 = 189. Overlay uses the same two
        // formulas but lets the destination pick, so the same values multiply to 2 * 78 = 156.
        case BlendMode::HardLight:
            if (2 * s <= sa) return Clamp255(2 * M(s, d) + rest);
            return Clamp255(M(sa, da) - 2 * M(da - d, sa - s) + rest);
        case BlendMode::Overlay:
            if (2 * d <= da) return Clamp255(2 * M(s, d) + rest);
            return Clamp255(M(sa, da) - 2 * M(da - d, sa - s) + rest);
        default:
            return Clamp255(s + M(d, 255 - sa));
    }
}

}  // namespace

namespace detail {

Pixel BlendPixel(BlendMode mode, Pixel src, Pixel dst) {
    const int32_t sa = Ch(src, 3), da = Ch(dst, 3);
    switch (mode) {
        case BlendMode::Normal:
        case BlendMode::Layer:
            return raster::Over(src, dst);
        // Alpha and Erase ignore the source's colours; only its alpha scales the destination.
        case BlendMode::Alpha:
            return raster::Scale(dst, static_cast<uint32_t>(sa));
        case BlendMode::Erase:
            return raster::Scale(dst, static_cast<uint32_t>(255 - sa));
        default:
            break;
    }
    // Colours above their alpha (never made here) are taken at their alpha.
    const int32_t a = sa + da - M(sa, da);
    // Taking colours at their alpha keeps da - d and sa - s in Channel from going negative. The
    // outer min keeps the result premultiplied: Add with colours of 100 and alphas of 128 on both
    // sides sums to 200, but the alpha is 256 - 64 = 192, so 192 is stored.
    int32_t c[3];
    for (int i = 0; i < 3; ++i)
        c[i] =
            std::min(Channel(mode, std::min(Ch(src, i), sa), sa, std::min(Ch(dst, i), da), da), a);
    return raster::Pack(static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]),
                        static_cast<uint32_t>(c[2]), static_cast<uint32_t>(a));
}

#if !ZEL_EFFECTS_COMPOSITE_SSE2
// Reporting no pixels done leaves the whole row to BlendRowScalar.
int32_t BlendRowFast(BlendMode, uint8_t*, const uint8_t*, int32_t, uint32_t) {
    return 0;
}
#endif

}  // namespace detail

using detail::BlendPixel;

void BlendRowScalar(BlendMode mode, uint8_t* dst, const uint8_t* src, int32_t n,
                    uint32_t coverage) {
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* d = dst + static_cast<size_t>(i) * 4;
        Pixel s = Load(src + static_cast<size_t>(i) * 4);
        Pixel old = Load(d);
        if (coverage >= 255) {
            Store(d, BlendPixel(mode, s, old));
        } else if (mode == BlendMode::Normal || mode == BlendMode::Layer) {
            Store(d, raster::Over(raster::Scale(s, coverage), old));
        } else {
            // Between what was there and the blend, by the coverage.
            Pixel b = BlendPixel(mode, s, old);
            // Scaling the source instead would be wrong for these modes: under Alpha, a source
            // scaled to 0 would wipe the destination, while coverage 0 has to leave it as it was.
            // The weights add up to 255, so the packed sum does not carry from one channel into
            // the next.
            Store(d, raster::Scale(b, coverage) + raster::Scale(old, 255 - coverage));
        }
    }
}

void BlendRow(BlendMode mode, uint8_t* dst, const uint8_t* src, int32_t n, uint32_t coverage) {
    if (mode == BlendMode::Normal || mode == BlendMode::Layer) {
        // The rasterizer's own kernel (source-over, exactly the same result).
        raster::BlendPixels(dst, reinterpret_cast<const Pixel*>(src), n, coverage);
        return;
    }
    int32_t done = detail::BlendRowFast(mode, dst, src, n, coverage);
    BlendRowScalar(mode, dst + static_cast<size_t>(done) * 4, src + static_cast<size_t>(done) * 4,
                   n - done, coverage);
}

void Composite(Surface& dst, const Surface& layer, int32_t x, int32_t y, BlendMode mode,
               const raster::CoverageMask* clip, const PixelRect* window, uint32_t fade) {
    int32_t x0 = std::max(0, x), x1 = std::min(dst.width, x + layer.width);
    int32_t y0 = std::max(0, y), y1 = std::min(dst.height, y + layer.height);
    if (window) {
        x0 = std::max(x0, window->x0);
        x1 = std::min(x1, window->x1);
        y0 = std::max(y0, window->y0);
        y1 = std::min(y1, window->y1);
    }
    // Also guards the size of `faded` below, since a negative x1 - x0 would turn into a huge
    // size_t.
    if (x0 >= x1 || y0 >= y1) return;
    std::vector<raster::Span> scratch;
    std::vector<uint8_t> faded(fade < 255 ? static_cast<size_t>(x1 - x0) * 4 : 0);
    for (int32_t row = y0; row < y1; ++row) {
        uint8_t* d = dst.Row(row);
        const uint8_t* s = layer.Row(row - y);
        // Blends columns a to b of the destination. Spans may reach past the window, so they are
        // cut here, which also keeps a run within the length of `faded`.
        auto run = [&](int32_t a, int32_t b, uint32_t coverage) {
            a = std::max(a, x0);
            b = std::min(b, x1);
            if (a >= b) return;
            const uint8_t* from = s + static_cast<size_t>(a - x) * 4;
            if (fade < 255) {
                // The layer is const, so the fade is applied to a copy.
                std::memcpy(faded.data(), from, static_cast<size_t>(b - a) * 4);
                raster::ScalePixels(faded.data(), b - a, fade);
                from = faded.data();
            }
            BlendRow(mode, d + static_cast<size_t>(a) * 4, from, b - a, coverage);
        };
        if (!clip) {
            run(x0, x1, 255);
            continue;
        }
        // Rows the clip does not reach keep their pixels in every mode, Alpha and Erase included.
        if (row < clip->Top() || row >= clip->Bottom()) continue;
        size_t count = 0;
        const raster::Span* spans = clip->Runs(row, scratch, &count);
        for (size_t i = 0; i < count; ++i)
            run(spans[i].x, spans[i].x + spans[i].len, spans[i].coverage);
    }
}

bool FadeOf(const ColorTransform& cx, uint32_t* fade) {
    if (cx.IsIdentity()) {
        *fade = 255;
        return true;
    }
    if (cx.rMul == 1 && cx.gMul == 1 && cx.bMul == 1 && cx.rAdd == 0 && cx.gAdd == 0 &&
        cx.bAdd == 0 && cx.aAdd == 0 && cx.aMul >= 0 && cx.aMul <= 1) {
        *fade = static_cast<uint32_t>(cx.aMul * 255 + 0.5);
        return true;
    }
    return false;
}

void TransformColors(Surface& s, const ColorTransform& given) {
    const ColorTransform cx = InOrder(given, s.order);
    uint32_t f = 255;
    if (FadeOf(cx, &f)) {
        // Premultiplied colours scale with their alpha; by 255 they stay.
        if (f == 255) return;
        // ScalePixels takes a 32-bit count, so large surfaces go through in blocks of 2^20 pixels.
        constexpr size_t kStep = size_t{1} << 20;
        for (size_t i = 0, n = s.pixels.size() / 4; i < n; i += kStep)
            raster::ScalePixels(&s.pixels[i * 4], static_cast<int32_t>(std::min(kStep, n - i)), f);
        return;
    }
    for (size_t i = 0; i + 4 <= s.pixels.size(); i += 4) {
        Pixel p = Load(&s.pixels[i]);
        uint32_t a = AlphaOf(p);
        Rgba c{0, 0, 0, static_cast<uint8_t>(a)};
        // The transform works on straight colours, so the alpha is divided out with rounding: 64
        // at alpha 128 becomes (16320 + 64) / 128 = 128. At alpha 0 there is nothing to divide by;
        // the pixel enters as transparent black and is still transformed.
        if (a) {
            c.r = static_cast<uint8_t>(std::min<uint32_t>(255, (Ch(p, 0) * 255 + a / 2) / a));
            c.g = static_cast<uint8_t>(std::min<uint32_t>(255, (Ch(p, 1) * 255 + a / 2) / a));
            c.b = static_cast<uint8_t>(std::min<uint32_t>(255, (Ch(p, 2) * 255 + a / 2) / a));
        }
        Store(&s.pixels[i], raster::Premultiply(cx.Apply(c)));
    }
}

}  // namespace zel::swf::effects
