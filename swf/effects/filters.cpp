/*
 * Applies filters to a premultiplied layer in place, and works out beforehand how much room and
 * work they take. ParamsOf turns a filter's stage sizes into whole device pixels, and growth, cost
 * and drawing all go through it, so they agree on boxes and offsets. ApplyFilter checks the layer,
 * puts the filter's colours into the layer's byte order and hands over to one routine per kind of
 * filter. Shadows and bevels blur a separate copy of the alpha and read it shifted while they
 * write the layer. Nothing here enlarges a layer: room must be added first, by FilterGrowth, or
 * what falls outside is lost.
 */
#include "swf/effects/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "swf/effects/blur.h"
#include "swf/raster/color.h"
#include "swf/raster/gradient.h"

namespace zel::swf::effects {
namespace {

using raster::AlphaOf;
using raster::Mul255;
using raster::Pixel;
using raster::Scale;

// NaN and the infinities to `lo`, the rest clamped.
double Bounded(double v, double lo, double hi) {
    // NaN fails the first test and so becomes `lo`; a value at or above `hi` becomes `hi`.
    return v > lo ? (v < hi ? v : hi) : lo;
}

// Rounds to the nearest byte by adding a half and cutting off: 99.5 gives 100. NaN fails v > 0 and
// gives 0, so the cast stays defined.
uint8_t ToByte(double v) {
    return static_cast<uint8_t>(v > 0 ? (v < 255 ? v + 0.5 : 255) : 0);
}

// A filter's measures in whole device pixels. The defaults mean no blur and no offset.
struct Params {
    int32_t boxX = 1;
    int32_t boxY = 1;
    int passes = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    // How far the blur spreads a pixel that still shows: its passes' reach,
    // or three deviations of the curve they make if nearer (many passes
    // leave nothing of note beyond).
    int32_t ReachX() const { return Reach(boxX); }
    int32_t ReachY() const { return Reach(boxY); }
    int32_t Reach(int32_t box) const {
        // With a box of 5, three passes reach 3 * 2 = 6 pixels, nearer than the 8 of three
        // deviations. Fifteen passes reach 30, but three deviations are 17, and that is used.
        int32_t full = passes * (box / 2);
        // A box of width n has the variance (n * n - 1) / 12, and variances add up over the
        // passes.
        double deviations = 3 * std::sqrt(passes * (double{1.0 * box} * box - 1) / 12);
        return std::min(full, static_cast<int32_t>(std::ceil(deviations)));
    }
};

// A blur's box in device pixels. At the stage's own size it is the blur;
// scaled, only what lies beyond its first pixel grows: a blur of 1 stays
// sharp at every scale, and 10 at twice the size is 19 wide, as the
// references show.
double BlurPixels(double blur, double scale) {
    // A scale that is NaN or negative counts as 0, which brings any blur over 1 down to 1.
    double b = Bounded(blur, 0, kMaxFilterBlur), k = Bounded(scale, 0, 64);
    return b <= 1 ? b : (b - 1) * k + 1;
}

Params ParamsOf(const Filter& f, FilterScale s) {
    Params p;
    p.passes = std::clamp<int>(f.passes, 0, kMaxFilterPasses);
    p.boxX = BoxWidth(BlurPixels(f.blurX, s.x));
    p.boxY = BoxWidth(BlurPixels(f.blurY, s.y));
    // Other types keep an offset of 0 even if their distance is set, a plain glow among them.
    if (f.type == Filter::Type::DropShadow || f.type == Filter::Type::Bevel ||
        f.type == Filter::Type::GradientGlow || f.type == Filter::Type::GradientBevel) {
        double d = Bounded(f.distance, -kMaxFilterDistance, kMaxFilterDistance);
        // The cosine of an infinity is NaN, and lround has no defined result for that, so such an
        // angle becomes 0.
        double a = std::isfinite(f.angle) ? f.angle : 0;
        // The angle is in radians from the x axis, and y grows downwards: distance 10 at angle 0
        // moves right by 10, at a quarter turn down by 10. Each axis then takes its own scale.
        p.dx = static_cast<int32_t>(std::lround(std::cos(a) * d * Bounded(s.x, 0, 64)));
        p.dy = static_cast<int32_t>(std::lround(std::sin(a) * d * Bounded(s.y, 0, 64)));
    }
    return p;
}

// Strength as 8.8 fixed point.
uint32_t StrengthOf(const Filter& f) {
    return static_cast<uint32_t>(std::lround(Bounded(f.strength, 0, 255) * 256));
}

// Multiplies by an 8.8 strength with rounding and stops at 255: v = 100 at strength 1.5 (k = 384)
// gives 150. The largest product, 255 * 65280, fits in 32 bits.
uint32_t Strengthen(uint32_t v, uint32_t k) {
    return std::min<uint32_t>(255, (v * k + 128) >> 8);
}

// Copied by memcpy because a byte pointer need not be aligned for a Pixel.
inline Pixel Load(const uint8_t* p) {
    Pixel v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void Store(uint8_t* p, Pixel v) {
    std::memcpy(p, &v, 4);
}

// A colour the filter does not have counts as opaque black.
Rgba ColorAt(const Filter& f, size_t i) {
    return i < f.colors.size() ? f.colors[i] : Rgba{0, 0, 0, 255};
}

// The 256 colours of a gradient filter by ratio.
void GradientRamp(const Filter& f, raster::ColorRamp& ramp) {
    Gradient g;
    // Colours and ratios come in separate lists; those without a partner are dropped.
    size_t n = std::min(f.colors.size(), f.ratios.size());
    for (size_t i = 0; i < n; ++i)
        g.records.push_back({f.ratios[i], f.colors[i]});
    // Without any colours the ramp is built from one transparent record.
    if (g.records.empty()) g.records.push_back({0, Rgba{0, 0, 0, 0}});
    raster::BuildRamp(g, ColorTransform{}, ramp, Quality::Low);
}

// The layer's alpha, blurred as the filter says.
std::vector<uint8_t> BlurredAlpha(const Surface& s, const Params& p) {
    // Works on a copy of one byte per pixel, so the layer itself stays unblurred for the combining
    // step. Alpha is the fourth byte.
    std::vector<uint8_t> a(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = s.pixels[i * 4 + 3];
    Plane plane{a.data(), s.width, s.height, 1, static_cast<size_t>(s.width)};
    BoxBlur(plane, p.boxX, p.boxY, p.passes);
    return a;
}

// Shadows and glows, plain or from a gradient: the blurred alpha, moved by
// the distance, made stronger, coloured, then put behind the object (outer),
// inside it (inner), or alone (knockout, hidden object).
void Shadow(Surface& s, const Filter& f, const Params& p, const raster::ColorRamp* ramp) {
    const int32_t w = s.width, h = s.height;
    std::vector<uint8_t> b = BlurredAlpha(s, p);
    const uint32_t k = StrengthOf(f);
    // Premultiplied once here; scaling all four channels by v afterwards keeps it so.
    const Pixel color = raster::Premultiply(ColorAt(f, 0));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = s.Row(y);
        // Each pixel looks back by the offset, which moves the shadow forward: with dx = 5, pixel
        // 20 shows the alpha from 15.
        const int32_t sy = y - p.dy;
        const bool rowInside = sy >= 0 && sy < h;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t sx = x - p.dx;
            uint32_t v = rowInside && sx >= 0 && sx < w ? b[static_cast<size_t>(sy) * w + sx] : 0;
            // An inner shadow comes from what is not the object. The 0 read beyond the layer turns
            // into 255, so outside counts as fully casting.
            if (f.inner) v = 255 - v;
            v = Strengthen(v, k);
            // Strengthen stops at 255, which keeps v inside the ramp's 256 entries.
            Pixel sh = ramp ? ramp->entries[v] : Scale(color, v);
            uint8_t* px = row + static_cast<size_t>(x) * 4;
            Pixel src = Load(px);
            uint32_t a = AlphaOf(src);
            Pixel out;
            if (f.inner) {
                // The object's alpha cuts the shadow to its shape.
                Pixel inside = Scale(sh, a);
                // The object gives way by the shadow's alpha, so its own alpha stays about the
                // same: 200 under a shadow of 100 gives 78 + 122 = 200.
                out = f.knockout || !f.compositeSource ? inside
                                                       : inside + Scale(src, 255 - AlphaOf(sh));
            } else if (f.knockout) {
                // Knockout keeps just what lies outside the object; a hidden object, next, leaves
                // the shadow whole, the part under it included.
                out = Scale(sh, 255 - a);
            } else if (!f.compositeSource) {
                out = sh;
            } else {
                out = src + Scale(sh, 255 - a);
            }
            Store(px, out);
        }
    }
}

// Bevels: the blurred alpha seen from both sides of the distance; where it
// falls towards the angle the shadow shows, where it rises the highlight.
void Bevel(Surface& s, const Filter& f, const Params& p, const raster::ColorRamp* ramp) {
    const int32_t w = s.width, h = s.height;
    std::vector<uint8_t> b = BlurredAlpha(s, p);
    // Alpha at a point, 0 beyond the layer, so the shifted reads need no checks of their own.
    auto at = [&](int32_t x, int32_t y) -> int32_t {
        return x >= 0 && x < w && y >= 0 && y < h ? b[static_cast<size_t>(y) * w + x] : 0;
    };
    const uint32_t k = StrengthOf(f);
    const Pixel highlight = raster::Premultiply(ColorAt(f, 0));
    const Pixel shadow = raster::Premultiply(ColorAt(f, 1));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = s.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            // Inside a flat area both reads are equal and cancel. With dx = 3, the left edge of an
            // opaque shape reads 0 - 255, a highlight, and the right edge 255 - 0, a shadow.
            int32_t d = at(x - p.dx, y - p.dy) - at(x + p.dx, y + p.dy);
            // Strength is applied to the size of the difference and the sign put back after, so
            // both sides round alike.
            int32_t v =
                static_cast<int32_t>(std::min<int64_t>(255, (int64_t{std::abs(d)} * k + 128) >> 8));
            if (d < 0) v = -v;
            Pixel sh;
            // The ramp is centred on entry 128: v = -255 gives 0, v = 0 gives 128 and v = 255
            // gives 255. Flat parts thus show the ramp's middle colour.
            if (ramp)
                sh = ramp->entries[static_cast<size_t>(std::clamp(128 + (v >> 1), 0, 255))];
            else
                sh = v > 0 ? Scale(shadow, static_cast<uint32_t>(v))
                           : Scale(highlight, static_cast<uint32_t>(-v));
            uint8_t* px = row + static_cast<size_t>(x) * 4;
            Pixel src = Load(px);
            uint32_t a = AlphaOf(src);
            // Unlike in Shadow, either flag has the same effect here: the bevel without the
            // object.
            bool knock = f.knockout || !f.compositeSource;
            Pixel out;
            if (f.inner) {
                Pixel inside = Scale(sh, a);
                out = knock ? inside : inside + Scale(src, 255 - AlphaOf(sh));
            } else if (!f.onTop) {
                Pixel outside = Scale(sh, 255 - a);
                out = knock ? outside : src + outside;
            } else {
                // Neither cut to the object nor kept out of it: the whole bevel lies over the
                // source.
                out = knock ? sh : raster::Over(sh, src);
            }
            Store(px, out);
        }
    }
}

// Blurs all four channels together. As colours are premultiplied, clear pixels lend no colour to
// their neighbours.
void BlurAll(Surface& s, const Params& p) {
    Plane plane{s.pixels.data(), s.width, s.height, 4, static_cast<size_t>(s.width) * 4};
    BoxBlur(plane, p.boxX, p.boxY, p.passes);
}

// A pixel with its alpha divided out, channels in 0..255 and not rounded, in the byte order of the
// Pixel it came from.
struct Straight {
    float c[4];
};

Straight Unpremultiply(Pixel p) {
    uint32_t a = AlphaOf(p);
    Straight s{};
    s.c[3] = static_cast<float>(a);
    // A clear pixel has no colour to recover; returning zeros avoids dividing by 0.
    if (a == 0) return s;
    for (int i = 0; i < 3; ++i)
        s.c[i] = static_cast<float>(((p >> (8 * i)) & 255) * 255) / static_cast<float>(a);
    return s;
}

// Clamps and rounds first and multiplies by the rounded alpha after, so no colour ends up above
// its alpha.
Pixel Repremultiply(const double c[4]) {
    uint8_t a = ToByte(c[3]);
    return raster::Pack(Mul255(ToByte(c[0]), a), Mul255(ToByte(c[1]), a), Mul255(ToByte(c[2]), a),
                        a);
}

void ColorMatrix(Surface& s, const Filter& f) {
    const auto& m = f.colorMatrix;
    for (size_t i = 0; i + 4 <= s.pixels.size(); i += 4) {
        Straight in = Unpremultiply(Load(&s.pixels[i]));
        double out[4];
        for (int c = 0; c < 4; ++c) {
            // Five numbers for each output channel: four factors and a constant in 0..255 units.
            // The row 1, 0, 0, 0, 20 turns a red of 100 into 120.
            const float* row = &m[static_cast<size_t>(c) * 5];
            out[c] = double{row[0]} * in.c[0] + double{row[1]} * in.c[1] +
                     double{row[2]} * in.c[2] + double{row[3]} * in.c[3] + double{row[4]};
        }
        Store(&s.pixels[i], Repremultiply(out));
    }
}

void Convolution(Surface& s, const Filter& f) {
    const int32_t mx = f.matrixX, my = f.matrixY;
    // The loops index the matrix without checks, so its length must match its sides. A filter that
    // fails here leaves the layer as it was.
    if (mx == 0 || my == 0 || f.matrix.size() != static_cast<size_t>(mx) * my ||
        mx * my > kMaxConvolutionTaps)
        return;
    const int32_t w = s.width, h = s.height;
    // A full copy of the source, since pixels already written are still neighbours of later ones.
    std::vector<Straight> in(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = Unpremultiply(Load(&s.pixels[i * 4]));
    const Rgba dc = f.defaultColor;
    const Straight outside{{static_cast<float>(dc.r), static_cast<float>(dc.g),
                            static_cast<float>(dc.b), static_cast<float>(dc.a)}};
    const double divisor = f.divisor != 0 && std::isfinite(f.divisor) ? f.divisor : 1;
    const double bias = std::isfinite(f.bias) ? f.bias : 0;
    // The tap over the pixel itself. A side of 3 reaches one pixel each way, a side of 4 two back
    // and one forward.
    const int32_t ox = mx / 2, oy = my / 2;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (int32_t j = 0; j < my; ++j) {
                int32_t sy = y + j - oy;
                for (int32_t i = 0; i < mx; ++i) {
                    int32_t sx = x + i - ox;
                    // Beyond the layer a tap reads the default colour, or with clamp the nearest
                    // edge pixel. The latter needs a layer of at least 1 by 1, which ApplyFilter
                    // checks.
                    const Straight* p = &outside;
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                        p = &in[static_cast<size_t>(sy) * w + sx];
                    else if (f.clamp)
                        p = &in[static_cast<size_t>(std::clamp(sy, 0, h - 1)) * w +
                                std::clamp(sx, 0, w - 1)];
                    double m = f.matrix[static_cast<size_t>(j) * mx + i];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += m * p->c[c];
                }
            }
            const Straight& self = in[static_cast<size_t>(y) * w + x];
            double out[4];
            for (int c = 0; c < 4; ++c)
                out[c] = sum[c] / divisor + bias;
            // Colours are still convolved; they are then multiplied by the pixel's old alpha.
            if (f.preserveAlpha) out[3] = self.c[3];
            Store(s.Row(y) + static_cast<size_t>(x) * 4, Repremultiply(out));
        }
    }
}

}  // namespace

Growth FilterGrowth(const Filter& f, FilterScale scale) {
    Params p = ParamsOf(f, scale);
    const int32_t rx = p.ReachX(), ry = p.ReachY();
    switch (f.type) {
        case Filter::Type::Blur:
            return {rx, ry, rx, ry};
        case Filter::Type::DropShadow:
        case Filter::Type::Glow:
        case Filter::Type::GradientGlow:
            if (f.inner) return {};
            // The blur's reach on all sides, plus the offset on the side it moves to: a reach of 6
            // with dx = 4 gives 6 on the left and 10 on the right.
            return {rx + std::max(0, -p.dx), ry + std::max(0, -p.dy), rx + std::max(0, p.dx),
                    ry + std::max(0, p.dy)};
        case Filter::Type::Bevel:
        case Filter::Type::GradientBevel: {
            if (f.inner) return {};
            // A bevel reads the alpha at both plus and minus the offset, so it grows alike on
            // opposite sides.
            int32_t gx = rx + std::abs(p.dx), gy = ry + std::abs(p.dy);
            return {gx, gy, gx, gy};
        }
        case Filter::Type::Convolution:
        case Filter::Type::ColorMatrix:
            break;
    }
    return {};
}

// Growths add up because each filter spreads what the one before it drew.
Growth FilterGrowth(const std::vector<Filter>& filters, FilterScale scale) {
    Growth g;
    for (const Filter& f : filters)
        g += FilterGrowth(f, scale);
    return g;
}

double FilterReach(const std::vector<Filter>& filters) {
    double r = 0;
    for (const Filter& f : filters) {
        double blur =
            std::max(Bounded(f.blurX, 0, kMaxFilterBlur), Bounded(f.blurY, 0, kMaxFilterBlur));
        // Takes the wider blur and the full distance whatever the type and angle, and one pixel
        // for rounding: blur 10 in three passes at distance 4 gives 15 + 4 + 1 = 20.
        r += blur / 2 * std::clamp<int>(f.passes, 0, kMaxFilterPasses) +
             std::fabs(Bounded(f.distance, -kMaxFilterDistance, kMaxFilterDistance)) + 1;
    }
    return r;
}

double FilterWork(const Filter& f, FilterScale scale) {
    Params p = ParamsOf(f, scale);
    switch (f.type) {
        case Filter::Type::Convolution:
            // Never under 1, even for an empty matrix.
            return std::max(1, std::min(int{f.matrixX} * f.matrixY, kMaxConvolutionTaps));
        case Filter::Type::ColorMatrix:
            return 1;
        default:
            break;
    }
    double blur = 0;
    for (int32_t box : {p.boxX, p.boxY}) {
        if (box <= 1) continue;
        // As BoxBlur runs them: wide boxes of three passes and more go down
        // to a quarter of the pixels or fewer and come back.
        bool reduced = p.passes >= 3 && box >= 42;
        // Three passes of a 50 wide box count as 1.75, of a 20 wide box as 3. An axis with a box
        // of 1 costs nothing.
        blur += reduced ? 1 + p.passes / 4.0 : p.passes;
    }
    return blur + (f.type == Filter::Type::Blur ? 0 : 1);
}

Filter InOrder(const Filter& f, PixelOrder order) {
    Filter g = f;
    if (order == PixelOrder::Rgba) return g;
    for (Rgba& c : g.colors)
        c = swf::InOrder(c, order);
    g.defaultColor = swf::InOrder(g.defaultColor, order);
    // Rows and columns of red and blue trade places.
    for (size_t row = 0; row < 4; ++row)
        std::swap(g.colorMatrix[row * 5], g.colorMatrix[row * 5 + 2]);
    for (size_t col = 0; col < 5; ++col)
        std::swap(g.colorMatrix[col], g.colorMatrix[10 + col]);
    return g;
}

void ApplyFilter(Surface& layer, const Filter& given, FilterScale scale) {
    // The drawing routines index pixels by width and height without further checks, so a layer
    // whose buffer does not match is left alone.
    if (layer.width <= 0 || layer.height <= 0 ||
        layer.pixels.size() != static_cast<size_t>(layer.width) * layer.height * 4)
        return;
    // A blur treats the four channels alike, so it needs no reordered copy in any order.
    const bool swap = layer.order != PixelOrder::Rgba && given.type != Filter::Type::Blur;
    const Filter inOrder = swap ? InOrder(given, layer.order) : Filter{};
    const Filter& f = swap ? inOrder : given;
    Params p = ParamsOf(f, scale);
    switch (f.type) {
        case Filter::Type::Blur:
            BlurAll(layer, p);
            break;
        case Filter::Type::DropShadow:
        case Filter::Type::Glow:
            Shadow(layer, f, p, nullptr);
            break;
        case Filter::Type::GradientGlow: {
            raster::ColorRamp ramp;
            GradientRamp(f, ramp);
            Shadow(layer, f, p, &ramp);
            break;
        }
        case Filter::Type::Bevel:
            Bevel(layer, f, p, nullptr);
            break;
        case Filter::Type::GradientBevel: {
            raster::ColorRamp ramp;
            GradientRamp(f, ramp);
            Bevel(layer, f, p, &ramp);
            break;
        }
        case Filter::Type::Convolution:
            Convolution(layer, f);
            break;
        case Filter::Type::ColorMatrix:
            ColorMatrix(layer, f);
            break;
    }
}

}  // namespace zel::swf::effects
