// zel_make_samples OUTDIR: writes the bundled sample movies, made with the
// project's own SWF writer. Each loops seamlessly:
//   aurora.swf    16:9, 30 fps, 8 s  - gradient ribbons drifting over a night sky, twinkling stars
//   bloom.swf      4:3, 24 fps, 6 s  - morph shapes opening from buds into stars, turning
//   lanterns.swf  16:9, 24 fps, 16 s - sky lanterns rising over a lake at dusk: a photo (JPEG),
//                                      a lantern bitmap with alpha, added halos, screen-blended
//                                      glints, a Japanese title in embedded glyphs with a glow,
//                                      a line in the device font with a drop shadow
//   orrery.swf    16:9, 30 fps, 10 s - nested clips: planets with their own moons round a sun
//   spotlight.swf  4:3, 20 fps, 6 s  - a moving mask lights up a colour field, with a nested mask
//   tunnel.swf    16:9, 60 fps, 4 s  - hexagon rings flying out of a tunnel, colours cycling
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "swf/format/tags.h"
#include "swf/text/system_fonts.h"
#include "swf/writer/bitmap_writer.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"
#include "swf/writer/text_tags.h"

namespace {

using namespace zel::swf;
using namespace zel::swf::writer;
constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2 * std::numbers::pi;

// lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Shapes mirrored about
// their origin therefore keep mirrored corners once their twips are whole.
int32_t I(double v) {
    return static_cast<int32_t>(std::lround(v));
}
// Rounds first and clamps after, so 300 gives 255 and -4 gives 0 instead of wrapping in the cast.
// The colour mathematics below may overshoot 1.0 and relies on this as its one limit. The bounds
// are long because lround returns long and std::clamp needs a single type.
uint8_t U8(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Scale, rotation (radians) and translation (twips), kept to what a file holds.
Matrix Mat(double sx, double sy, double rot, double tx, double ty) {
    // Scale and skew are stored as 16.16 fixed point, so they snap to steps of 1/65536. The scale
    // applies before the rotation: Mat(2, 1, pi/2, 0, 0) gives {0, 2, -1, 0}, where the tiny
    // remainder of cos(pi/2) has been rounded to a true 0.
    auto q = [](double v) { return std::round(v * 65536.0) / 65536.0; };
    double c = std::cos(rot), s = std::sin(rot);
    return {q(sx * c), q(sx * s), q(-sy * s), q(sy * c), std::round(tx), std::round(ty)};
}
Matrix Mat(double s, double rot, double tx, double ty) {
    return Mat(s, s, rot, tx, ty);
}

// The hue counts in turns and wraps, so -0.25 means 0.75. The hue circle splits into six sectors i
// with f the position inside the sector; p, q and t are the low, falling and rising channels.
// Hsv(0.5, 1, 1) has i = 3 and f = 0, so p = 0 and q = 1, giving {0, 255, 255}.
Rgba Hsv(double h, double s, double v, uint8_t a = 255) {
    h = std::fmod(h, 1.0);
    if (h < 0) h += 1;
    double r = 0, g = 0, b = 0;
    int i = static_cast<int>(h * 6);
    double f = h * 6 - i, p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    // A tiny negative hue plus 1 can round to exactly 1.0, which makes i equal to 6. The modulo
    // sends that back to sector 0, red, where the hue circle closes.
    switch (i % 6) {
        case 0:
            r = v;
            g = t;
            b = p;
            break;
        case 1:
            r = q;
            g = v;
            b = p;
            break;
        case 2:
            r = p;
            g = v;
            b = t;
            break;
        case 3:
            r = p;
            g = q;
            b = v;
            break;
        case 4:
            r = t;
            g = p;
            b = v;
            break;
        default:
            r = v;
            g = p;
            b = q;
            break;
    }
    return {U8(r * 255), U8(g * 255), U8(b * 255), a};
}

ColorTransform Tint(double r, double g, double b, double a) {
    // Multipliers are stored as 8.8 fixed point, so they snap to steps of 1/256: 0.55 becomes
    // 141/256, about 0.551. The add terms of the transform are not touched here.
    auto q = [](double v) { return std::round(v * 256.0) / 256.0; };
    ColorTransform cx;
    cx.rMul = q(r);
    cx.gMul = q(g);
    cx.bMul = q(b);
    cx.aMul = q(a);
    return cx;
}

// Puts a character at a depth that is still free. Later frames change it through Move with the
// same depth, so the depth is the handle that ties the two together.
PlaceObject New(uint16_t depth, uint16_t id, const Matrix& m) {
    PlaceObject p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = m;
    return p;
}

// Changes whatever already stands at this depth and names no character, so a New at the same depth
// has to come earlier in the timeline. Without a colour transform the field stays empty and the
// object keeps the one it had.
PlaceObject Move(uint16_t depth, const Matrix& m, std::optional<ColorTransform> cx = std::nullopt) {
    PlaceObject p;
    p.depth = depth;
    p.move = true;
    p.matrix = m;
    p.colorTransform = cx;
    return p;
}

// A closed figure through `pts` with smooth quadratic curves (midpoint rule).
void SmoothLoop(ShapeBuilder& b, const std::vector<PointD>& pts) {
    // Needs at least one point, because the indices are taken modulo n. The curve passes through
    // the midpoints of the sides and uses the points themselves as controls, so the pieces on
    // either side of a midpoint share the direction of that side and join without a corner.
    size_t n = pts.size();
    auto mid = [&](size_t i) {
        const PointD& a = pts[i % n];
        const PointD& c = pts[(i + 1) % n];
        return PointD{(a.x + c.x) / 2, (a.y + c.y) / 2};
    };
    PointD start = mid(0);
    b.MoveTo(I(start.x), I(start.y));
    // Runs to n inclusive: the last piece bends round pts[0] and ends at mid(n), which is mid(0)
    // again, so the figure closes on exactly the rounded start point.
    for (size_t i = 1; i <= n; ++i) {
        PointD m = mid(i);
        const PointD& c = pts[i % n];
        b.CurveTo(I(c.x), I(c.y), I(m.x), I(m.y));
    }
}

// --- aurora ---------------------------------------------------------------

std::vector<uint8_t> Aurora() {
    const double W = 19200, H = 10800;  // 960 x 540
    const int frames = 240;
    MovieWriter m({0, I(W), 0, I(H)}, 30);
    m.Background({4, 6, 20, 255});
    {  // the sky
        ShapeBuilder b(1);
        // The quarter turn makes the gradient run from top to bottom instead of left to right.
        uint32_t f = b.AddFill(
            LinearFill(GradientBox(0, 0, W, H, kPi / 2),
                       {{0, {2, 3, 14, 255}}, {150, {10, 18, 52, 255}}, {255, {24, 30, 70, 255}}}));
        b.Rect(0, 0, I(W), I(H), f);
        m.DefineShape(b.Build());
    }
    // Ribbons: a wavy band with a gradient fading at both ends.
    const std::vector<std::vector<GradientRecord>> palettes = {
        {{0, {0, 255, 160, 0}},
         {90, {40, 255, 170, 150}},
         {170, {60, 200, 255, 120}},
         {255, {120, 60, 255, 0}}},
        {{0, {120, 40, 255, 0}},
         {110, {190, 90, 255, 110}},
         {200, {40, 230, 200, 90}},
         {255, {0, 255, 140, 0}}},
        {{0, {0, 200, 255, 0}}, {128, {120, 255, 200, 130}}, {255, {255, 120, 220, 0}}},
    };
    for (int i = 0; i < 3; ++i) {
        ShapeBuilder b(static_cast<uint16_t>(10 + i));
        // The gradient box spans the same -9000 to 9000 as the band's points, and its first and
        // last stops have alpha 0. The ribbon therefore melts away before its ends, and no cut
        // edge shows when it drifts over the stage.
        uint32_t f = b.AddFill(
            LinearFill(GradientBox(-9000, -1500, 18000, 3000), palettes[static_cast<size_t>(i)]));
        // The outline goes along the upper edge from left to right and back along the lower edge,
        // 22 points in one ring. The upper edge stays at or above y = 300 and the lower at or
        // below y = 400, so the band cannot cross itself; keep that gap when changing the
        // amplitudes. The index i shifts the waves so that the three ribbons differ.
        std::vector<PointD> pts;
        const int n = 10;
        for (int k = 0; k <= n; ++k) {
            double x = -9000 + 18000.0 * k / n;
            pts.push_back({x, -700 * std::sin(k * 0.9 + i) - 400});
        }
        for (int k = n; k >= 0; --k) {
            double x = -9000 + 18000.0 * k / n;
            pts.push_back({x, 900 + 500 * std::sin(k * 1.3 + 2 * i)});
        }
        // With y pointing down the ring runs clockwise, so its inside lies to the right of the
        // path, which is the side of fill style 1. Reversing the order of the points would need
        // the two fills swapped.
        b.Fill0(0).Fill1(f);
        SmoothLoop(b, pts);
        m.DefineShape(b.Build());
    }
    // Star layers: sprites of small soft stars.
    uint16_t starShape = 20;
    {
        ShapeBuilder b(starShape);
        uint32_t f = b.AddFill(RadialFill(
            GradientBox(-60, -60, 120, 120),
            {{0, {255, 255, 255, 255}}, {80, {220, 230, 255, 200}}, {255, {160, 180, 255, 0}}}));
        b.Circle(0, 0, 60, f);
        m.DefineShape(b.Build());
    }
    // A fixed seed makes the generator give the same sequence on every run. The product wraps
    // modulo 2^32 by design, and bits 8 to 23 are used because the lowest bits of such a generator
    // repeat after short periods. The result lies in 0..1, both ends included.
    uint32_t seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFF) / 65535.0;
    };
    for (int layer = 0; layer < 3; ++layer) {
        // Each layer is a sprite of its own so that the main timeline can make 24 stars twinkle
        // with one colour transform on one depth. Its stars use stage coordinates, because the
        // sprite is placed without any offset, and they keep to the upper three quarters.
        TimelineWriter s;
        for (int k = 0; k < 24; ++k) {
            double sc = 0.4 + rnd() * 0.9;
            s.Place(New(static_cast<uint16_t>(k + 1), starShape,
                        Mat(sc, 0, rnd() * W, rnd() * H * 0.75)));
        }
        s.ShowFrame();
        m.DefineSprite(static_cast<uint16_t>(30 + layer), s);
    }
    {  // hills on the horizon, in front of everything
        ShapeBuilder b(40);
        uint32_t far = b.AddFill(SolidFill({8, 12, 30, 255}));
        uint32_t near = b.AddFill(SolidFill({2, 3, 10, 255}));
        for (int layer = 0; layer < 2; ++layer) {
            // The first and last points lie 200 twips outside the stage, below its lower corners,
            // so the sides and the bottom of the polygon never come into view.
            std::vector<PointD> pts = {{-200, H + 200}};
            const int n = 16;
            for (int k = 0; k <= n; ++k) {
                double x = W * k / n;
                double y =
                    H * (layer ? 0.86 : 0.78) -
                    (layer ? 500 : 900) * (0.5 + 0.5 * std::sin(k * (layer ? 1.7 : 0.9) + layer)) -
                    300 * std::sin(k * 2.3);
                pts.push_back({x, y});
            }
            pts.push_back({W + 200, H + 200});
            b.Polygon(pts, layer ? near : far);
        }
        m.DefineShape(b.Build());
    }
    // The depths fix the stacking: 1 sky, 2 to 4 stars, 10 to 12 ribbons, 20 hills. The objects
    // start with an identity matrix, but the loop moves stars and ribbons before the first
    // ShowFrame, so that state is not seen.
    m.Place(New(1, 1, {}));
    for (int layer = 0; layer < 3; ++layer)
        m.Place(New(static_cast<uint16_t>(2 + layer), static_cast<uint16_t>(30 + layer), {}));
    for (int i = 0; i < 3; ++i)
        m.Place(New(static_cast<uint16_t>(10 + i), static_cast<uint16_t>(10 + i), {}));
    m.Place(New(20, 40, {}));
    for (int f = 0; f < frames; ++f) {
        // t runs over one full turn, and every sine and cosine below takes a whole multiple of it.
        // Frame 240 would thus equal frame 0, which makes the loop seamless; a factor such as 1.5
        // would leave a jump.
        double t = kTau * f / frames;
        for (int layer = 0; layer < 3; ++layer) {
            // Alpha swings between 0.1 and 1, once, twice or three times a loop depending on the
            // layer, with shifted phases so that the layers do not blink together.
            double a = 0.55 + 0.45 * std::sin(t * (layer + 1) + layer * 2.1);
            m.Place(Move(static_cast<uint16_t>(2 + layer), {}, Tint(1, 1, 1, a)));
        }
        for (int i = 0; i < 3; ++i) {
            double sx = 1.15 + 0.25 * std::sin(t + i * 2.0);
            double sy = 1.0 + 0.45 * std::sin(2 * t + i);
            double x = W / 2 + 1500 * std::sin(t + i * 1.7);
            double y = H * (0.32 + 0.1 * i) + 500 * std::cos(t * 2 + i);
            double rot = 0.12 * std::sin(t + i) - 0.08;
            double a = 0.65 + 0.35 * std::sin(t * 3 + i * 1.3);
            m.Place(Move(static_cast<uint16_t>(10 + i), Mat(sx, sy, rot, x, y), Tint(1, 1, 1, a)));
        }
        m.ShowFrame();
    }
    return m.Build(Compression::Zlib);
}

// --- bloom ----------------------------------------------------------------

std::vector<ShapeRecord> Petals(double inner, double outer, double bulge, int lobes) {
    // Only the records leave this function, so the id 0 is never written as a character. Fill
    // index 1 stands for the first fill of the morph that takes the records, so that morph has to
    // supply one.
    ShapeBuilder b(0);
    std::vector<PointD> pts;
    // Points alternate between the outer and the inner radius in steps of half a lobe. Seven lobes
    // give 14 points, about 25.7 degrees apart.
    for (int i = 0; i < 2 * lobes; ++i) {
        double a = kPi * i / lobes;
        double r = i % 2 ? inner : outer;
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    // Curves between consecutive points, controls pushed out by `bulge`.
    b.Fill0(0).Fill1(1).MoveTo(I(pts[0].x), I(pts[0].y));
    for (size_t i = 1; i <= pts.size(); ++i) {
        const PointD& p0 = pts[i - 1];
        const PointD& p1 = pts[i % pts.size()];
        double mx = (p0.x + p1.x) / 2, my = (p0.y + p1.y) / 2;
        // The control point is the midpoint of the side moved outwards from the centre by the
        // bulge. A midpoint at (300, 400) has length 500; with a bulge of 250 the factor k is 1.5
        // and the control lands at (450, 600). A midpoint at the centre has no direction, so it
        // stays where it is.
        double len = std::hypot(mx, my);
        double k = len > 0 ? (len + bulge) / len : 1;
        b.CurveTo(I(mx * k), I(my * k), I(p1.x), I(p1.y));
    }
    return b.Build().records;
}

std::vector<uint8_t> Bloom() {
    const double W = 16000, H = 12000;  // 800 x 600
    const int frames = 144;
    MovieWriter m({0, I(W), 0, I(H)}, 24);
    m.Background({18, 6, 28, 255});
    {
        ShapeBuilder b(1);
        uint32_t f = b.AddFill(RadialFill(
            GradientBox(-W * 0.3, -H * 0.3, W * 1.6, H * 1.6),
            {{0, {70, 24, 80, 255}}, {140, {34, 10, 52, 255}}, {255, {10, 4, 18, 255}}}));
        b.Rect(0, 0, I(W), I(H), f);
        m.DefineShape(b.Build());
    }
    const int lobes = 7;
    for (int v = 0; v < 2; ++v) {
        MorphShape ms;
        ms.id = static_cast<uint16_t>(2 + v);
        ms.version = 1;
        auto start = RadialFill(GradientBox(-900, -900, 1800, 1800),
                                v == 0 ? std::vector<GradientRecord>{{0, {255, 250, 220, 255}},
                                                                     {120, {255, 120, 170, 255}},
                                                                     {255, {150, 30, 110, 230}}}
                                       : std::vector<GradientRecord>{{0, {230, 255, 250, 255}},
                                                                     {120, {90, 200, 255, 255}},
                                                                     {255, {40, 60, 170, 230}}});
        auto end = RadialFill(GradientBox(-2600, -2600, 5200, 5200),
                              v == 0 ? std::vector<GradientRecord>{{0, {255, 255, 200, 255}},
                                                                   {90, {255, 190, 60, 255}},
                                                                   {255, {230, 60, 40, 120}}}
                                     : std::vector<GradientRecord>{{0, {255, 255, 255, 255}},
                                                                   {90, {160, 255, 200, 255}},
                                                                   {255, {30, 160, 140, 120}}});
        ms.startFills = {start};
        ms.endFills = {end};
        // Start and end are built with the same number of lobes, because a morph pairs the two
        // outlines edge by edge. Only the radii and the bulge may differ between the calls.
        ms.startRecords = Petals(700, 850, 250, lobes);
        ms.endRecords = Petals(600, 2600, 500, lobes);
        // The end outline of a morph supplies geometry alone; the styles are selected by the start
        // records. The selections that Petals put into the first record are therefore cleared.
        for (auto& r : ms.endRecords)
            r.hasFill0 = r.hasFill1 = r.hasLine = false;
        // A quadratic curve stays within the hull of its points, so the controls bound the shape.
        // For the start they reach about 756 + 250 = 1006 twips from the centre, within 1200; for
        // the end the outer points at 2600 reach furthest, within 3200. Larger radii or bulges
        // need larger bounds.
        ms.startBounds = {-1200, 1200, -1200, 1200};
        ms.endBounds = {-3200, 3200, -3200, 3200};
        // The shape has no line style, so the bounds of the edges and the bounds with strokes are
        // the same.
        ms.startEdgeBounds = ms.startBounds;
        ms.endEdgeBounds = ms.endBounds;
        m.DefineMorph(ms);
    }
    // x and y are fractions of the stage, phase is a fraction of the loop, spin gives the
    // direction of turning by its sign, and kind selects the morph with id 2 + kind.
    struct Flower {
        double x, y, scale, phase, spin;
        int kind;
    };
    const std::vector<Flower> flowers = {
        {0.5, 0.5, 1.25, 0.0, 1, 0},   {0.2, 0.28, 0.7, 0.33, -1, 1}, {0.8, 0.3, 0.75, 0.66, 1, 1},
        {0.22, 0.76, 0.8, 0.5, -1, 0}, {0.8, 0.75, 0.65, 0.15, 1, 0}, {0.5, 0.12, 0.45, 0.8, -1, 1},
        {0.52, 0.9, 0.5, 0.4, 1, 1},
    };
    m.Place(New(1, 1, {}));
    for (int f = 0; f < frames; ++f) {
        double t = static_cast<double>(f) / frames;
        for (size_t i = 0; i < flowers.size(); ++i) {
            const Flower& fl = flowers[i];
            double u = std::fmod(t + fl.phase, 1.0);
            // The ratio is 0 at u = 0, 1 at u = 0.5 and 0 again at u = 1, with no speed at the
            // turning points. It becomes 0 to 65535 below, the full range between a morph's start
            // and end shape.
            double ratio = 0.5 - 0.5 * std::cos(kTau * u);  // opens and closes smoothly
            // A loop turns the flower by two sevenths of a full turn. The figure has seven equal
            // lobes, so it then looks just as it did at the start and the loop closes without a
            // whole rotation.
            double rot = fl.spin * kTau * t / lobes * 2;
            double bob = 250 * std::sin(kTau * (t + fl.phase));
            PlaceObject p;
            p.depth = static_cast<uint16_t>(10 + i);
            // Frame 0 places the characters, and later frames change the objects at the same
            // depths. Matrix and ratio are written in each frame, while the character id is given
            // just once.
            p.move = f > 0;
            if (f == 0) p.characterId = static_cast<uint16_t>(2 + fl.kind);
            p.matrix = Mat(fl.scale, rot, fl.x * W, fl.y * H + bob);
            p.ratio = static_cast<uint16_t>(std::lround(ratio * 65535));
            m.Place(p);
        }
        m.ShowFrame();
    }
    return m.Build(Compression::Zlib);
}

// --- lanterns -------------------------------------------------------------

// Lattice value noise, smoothed, and its sum over octaves (0..1).
double Hash2(int x, int y, uint32_t seed) {
    // Works in unsigned arithmetic, where negative coordinates and overflow wrap in a defined way.
    // The same x, y and seed always give the same value, so the noise needs no stored table.
    // Dividing the low 24 bits by 16777215 gives 0..1 with both ends possible.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / 16777215.0;
}

double Noise(double x, double y, uint32_t seed) {
    // floor, not a plain cast, finds the cell, so that negative coordinates work: x = -0.3 lies in
    // cell -1 with u = 0.7.
    double fx = std::floor(x), fy = std::floor(y);
    int xi = static_cast<int>(fx), yi = static_cast<int>(fy);
    double u = x - fx, v = y - fy;
    // Easing u and v makes the slope zero on the lattice lines, so neighbouring cells meet without
    // visible creases. At a lattice point u and v are 0 and the result is that point's hash.
    u = u * u * (3 - 2 * u);
    v = v * v * (3 - 2 * v);
    double a = Hash2(xi, yi, seed), b = Hash2(xi + 1, yi, seed);
    double c = Hash2(xi, yi + 1, seed), d = Hash2(xi + 1, yi + 1, seed);
    return (a + (b - a) * u) * (1 - v) + (c + (d - c) * u) * v;
}

double Fbm(double x, double y, int octaves, uint32_t seed) {
    // Dividing by the sum of the amplitudes keeps the result in 0..1 for any positive count of
    // octaves: three have 0.5 + 0.25 + 0.125 = 0.875. With zero octaves this would be 0 / 0.
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * Noise(x, y, seed + static_cast<uint32_t>(i) * 101u);
        norm += amp;
        // The frequency grows by slightly more than 2 and the position is shifted, so the lattice
        // lines of the octaves do not fall on top of each other and show as a grid.
        x = x * 2.03 + 17.1;
        y = y * 2.03 + 5.3;
        amp *= 0.5;
    }
    return sum / norm;
}

// The edges may be given in falling order, which turns the ramp round: Smooth(15, 12, d) is 0 from
// 15 upwards, 1 from 12 downwards and 0.5 at 13.5. Many callers below depend on that. Equal edges
// would divide by zero.
double Smooth(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Channels are nominally 0..1, but Add can push them above 1 where glows overlap. Nothing clamps
// them on the way; U8 does so when the pixel is stored.
struct Rgb {
    double r = 0, g = 0, b = 0;
};
Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb Add(Rgb a, Rgb b, double k) {
    return {a.r + b.r * k, a.g + b.g * k, a.b + b.b * k};
}
Rgb Times(Rgb a, double k) {
    return {a.r * k, a.g * k, a.b * k};
}

// A lake among mountains at dusk, as a photo would show it: a sky from
// indigo to the glow of a sun just above the far ridge, lit clouds, a snowy
// cone, hazy ridges, a shore of trees, a gate standing in the water, and the
// water mirroring it all in ripples, with the sun's glitter.
class DuskScene {
  public:
    static constexpr int kW = 1280, kH = 720;
    // The horizon lies at 439.2 px. The sun stands 26 px above it and the foot of the gate 64 px
    // below it, in the water. Lanterns converts this same constant to twips for its mask and
    // reflections, so moving the horizon here moves those as well.
    static constexpr double kHorizon = 0.61 * kH;
    static constexpr double kSunX = 0.66 * kW, kSunY = kHorizon - 26;
    static constexpr double kGateX = 0.83 * kW, kGateBase = kHorizon + 64;

    Image Render() const {
        Image img(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Samples at the centre of the pixel, which the soft edges of about one pixel in
                // the scene are measured against.
                Rgb c = Pixel(x + 0.5, y + 0.5);
                // Vignette and grain.
                double dx = (x - kW / 2.0) / (kW / 2.0), dy = (y - kH * 0.45) / (kH / 2.0);
                // Darkens by the squared distance from a point a little above the middle. The top
                // left corner has dx = -1 and dy = -0.9, so the factor is 1 - 0.28 * (0.7 + 0.81),
                // about 0.58.
                c = Times(c, 1 - 0.28 * (dx * dx * 0.7 + dy * dy));
                // One value for the three channels changes the brightness and not the hue. It
                // amounts to at most 0.011, just under 3 of 255 levels, and also breaks up banding
                // in the smooth sky.
                double grain = (Hash2(x, y, 991) - 0.5) * 0.022;
                img.At(x, y) = {U8((c.r + grain) * 255), U8((c.g + grain) * 255),
                                U8((c.b + grain) * 255), 255};
            }
        return img;
    }

  private:
    Rgb Pixel(double x, double y) const {
        // The horizon decides between the two painters, and the gate goes over either, because its
        // beams stand against the sky while its pillars reach down into the water.
        Rgb c = y < kHorizon ? Above(x, y) : Water(x, y);
        if (double g = Gate(x, y); g > 0) c = Mix(c, GateColor(x, y), g);
        return c;
    }

    static Rgb Sky(double x, double y) {
        const double t = std::clamp(y / kHorizon, 0.0, 1.0);
        struct Stop {
            double at;
            Rgb c;
        };
        static const Stop stops[] = {{0.0, {0.035, 0.045, 0.15}},
                                     {0.38, {0.16, 0.13, 0.33}},
                                     {0.66, {0.48, 0.26, 0.40}},
                                     {0.86, {0.90, 0.48, 0.34}},
                                     {1.0, {1.0, 0.74, 0.46}}};
        Rgb c = stops[0].c;
        // Finds the pair of stops around t. Since t is clamped to 0..1 and the last stop is at 1,
        // a pair is always found. For t = 0.52, halfway between 0.38 and 0.66, the colour is the
        // even mix {0.32, 0.195, 0.365}.
        for (size_t i = 1; i < std::size(stops); ++i)
            if (t <= stops[i].at) {
                c = Mix(stops[i - 1].c, stops[i].c,
                        Smooth(0, 1, (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at)));
                break;
            }
        // Stretching the vertical distance makes the glow slightly wider than high. A broad halo
        // and a tight one add up, and the disc itself is solid within 12 px and fades out by 15.
        const double d = std::hypot(x - kSunX, (y - kSunY) * 1.15);
        c = Add(c, {1.0, 0.62, 0.36}, 0.55 * std::exp(-d / 170));
        c = Add(c, {1.0, 0.82, 0.55}, 0.75 * std::exp(-d / 34));
        if (d < 15) c = Mix(c, {1.0, 0.96, 0.84}, Smooth(15, 12, d));
        // Clouds: long wisps, lit from below on the sun's side.
        const double band = Smooth(0.08, 0.32, t) * (1 - Smooth(0.72, 0.9, t));
        if (band > 0) {
            // The noise is sampled over 330 px across but 62 px down, which draws it out into long
            // horizontal wisps.
            const double n = Fbm(x / 330, y / 62, 5, 7);
            const double dens = Smooth(0.5, 0.72, n) * band;
            if (dens > 0) {
                // Samples the same noise a little towards the sun and 5 px lower. Where the cloud
                // is thinner there, this point faces the light: a difference of 0.05 lifts lit
                // from 0.45 to 0.9. Octaves and seed have to match those of n, or the difference
                // would no longer be a slope.
                const double toward = Fbm((x + (kSunX - x) * 0.02) / 330, (y + 5) / 62, 5, 7);
                const double lit = std::clamp(0.45 + (n - toward) * 9, 0.0, 1.0);
                const double nearSun = std::exp(-std::hypot(x - kSunX, y - kSunY) / 420);
                Rgb dark = Mix({0.20, 0.12, 0.24}, {0.42, 0.22, 0.30}, t);
                Rgb rim = Mix({0.95, 0.46, 0.36}, {1.0, 0.76, 0.50}, nearSun);
                c = Mix(c, Mix(dark, rim, lit * (0.35 + 0.65 * t)), dens * 0.9);
            }
        }
        // A few early stars high up, each a soft dot in a cell of 4 px.
        if (t < 0.4) {
            const int sx = static_cast<int>(std::floor(x / 4)),
                      sy = static_cast<int>(std::floor(y / 4));
            // About 1.5 percent of the cells hold a star. Its centre keeps at least 1 px from the
            // cell's border, because a cell paints only its own star and the dot would otherwise
            // be cut off. The brightness falls to nothing at t = 0.4, where the test above stops.
            if (Hash2(sx, sy, 4242) > 0.985) {
                const double px = sx * 4 + 1 + 2 * Hash2(sx, sy, 5),
                             py = sy * 4 + 1 + 2 * Hash2(sx, sy, 6);
                const double d2 = (x - px) * (x - px) + (y - py) * (y - py);
                c = Add(c, {0.85, 0.88, 1.0},
                        (1 - t / 0.4) * 0.45 * Hash2(sx, sy, 77) * std::exp(-d2 / 0.9));
            }
        }
        return c;
    }

    // The top of the land at column x: far ridge with the cone, near hills,
    // the wooded shore on the left; its colour by layer.
    static Rgb Above(double x, double y) {
        Rgb c = Sky(x, y);
        // The sky's colour at the horizon in this column serves as haze: the land layers below mix
        // towards it, and so take on the glow where the sun is near. Layers are painted from far
        // to near, each covering the last.
        const Rgb horizon = Sky(x, kHorizon - 1);
        // The cone: concave flanks, a blunt top.
        const double cx = 0.29 * kW, span = 360;
        // The exponent 1.8 makes the flanks concave: halfway out, 215 shrinks to about 62 px. The
        // test against span keeps the base of the power from going negative, and the minimum below
        // cuts the tip off at 196 to 199 px.
        double cone = 0;
        if (std::abs(x - cx) < span)
            cone = 215 * std::pow(1 - std::abs(x - cx) / span, 1.8) - 4 * Noise(x / 9, 3, 5);
        cone = std::min(cone, 196 + 3 * Noise(x / 6, 9, 5));
        const double ridge = 36 + 50 * Fbm(x / 240, 0.5, 4, 11);
        const double farTop = kHorizon - std::max(ridge, cone);
        // The margin of 1 px lets the row in that Edge covers only partly; coverage starts half a
        // pixel above the top. Rows higher up would get coverage 0, so skipping them changes
        // nothing.
        if (y >= farTop - 1) {
            const double haze = Smooth(farTop, kHorizon, y);
            Rgb rock = Mix({0.15, 0.11, 0.24}, horizon, 0.12 + 0.4 * haze * haze);
            // Snow on the cone: a ragged line, gullies, pink on the sun's side.
            const double height = kHorizon - y;
            // The snow line wavers between 112 and 164 px above the horizon, and the blend over
            // the 8 px above it keeps the border from looking cut.
            const double line = 112 + 22 * Fbm(x / 26, 1.5, 3, 13) + 30 * Noise(x / 11, y / 60, 17);
            if (cone > ridge && height > line && std::abs(x - cx) < span) {
                const double side = std::clamp((x - cx) / 120 + 0.35, 0.0, 1.0);
                Rgb snow = Mix({0.42, 0.38, 0.60}, {1.0, 0.80, 0.78}, side);
                rock = Mix(rock, snow, Smooth(line, line + 8, height));
            } else if (cone > ridge) {
                // The flank towards the sun catches its glow, less towards its foot.
                rock = Mix(rock, Mix(rock, horizon, 0.5),
                           0.35 * Smooth(-60, 200, x - cx) * Smooth(0, 40, cone - ridge));
            }
            c = Mix(c, rock, Edge(farTop, y));
        }
        // The hills rise between 35 and 55 percent of the width, so the left part keeps just a low
        // strip of 10 px, where the wooded shore takes over.
        const double hills =
            kHorizon - 10 - 38 * Fbm(x / 130, 2.5, 4, 21) * Smooth(0.35, 0.55, x / kW);
        if (y >= hills - 1)
            c = Mix(c, Mix({0.12, 0.08, 0.17}, horizon, 0.2 * Smooth(hills, kHorizon, y)),
                    Edge(hills, y));
        // The wooded shore: pointed tree tops, lower towards the middle.
        const double fall = std::clamp(1 - x / (0.42 * kW), 0.0, 1.0);
        // fall is 1 at the left edge and 0 from 42 percent of the width on. The base height goes
        // from 72 px at the left to 24.5 at fall = 0.5, and the sine adds humps about 24 px wide
        // that shrink along with it. Past the end a strip of 4 px remains.
        const double trees = kHorizon - 4 - fall * (26 + 46 * fall) -
                             fall * 22 * std::abs(std::sin(x / 7.5 + 3 * Noise(x / 40, 0, 23))) -
                             fall * 10 * Noise(x / 3, 1, 29);
        if (y >= trees - 1) c = Mix(c, {0.035, 0.03, 0.06}, Edge(trees, y));
        return c;
    }

    // Coverage of a pixel at y by land whose top is at `top`.
    static double Edge(double top, double y) { return std::clamp(y - top + 0.5, 0.0, 1.0); }

    static Rgb Water(double x, double y) {
        const double depth = (y - kHorizon) / (kH - kHorizon);  // 0 far, 1 near
        // Divides the vertical frequency of the ripples, up to 5 times at the lower border, so
        // that waves look longer the nearer they are.
        const double squash = 1 + depth * 4;
        const double ox =
            (Fbm(x / 130, (y - kHorizon) * 0.3 / squash, 3, 31) - 0.5) * (3 + 30 * depth);
        const double oy =
            (Noise(x / 35, (y - kHorizon) * 0.5 / squash, 37) - 0.5) * (1 + 9 * depth);
        // Mirrors the row about the horizon: y = 500 looks up 378.4. Just below the horizon the
        // ripple could push the result into the water again, so the clamp holds it at half a pixel
        // above, where Above is meant to be asked.
        const double my = std::clamp(2 * kHorizon - y + oy, 0.0, kHorizon - 0.5);
        Rgb c = Above(x + ox, my);
        // Water nearer to the viewer reflects less and shows more of its own dark blue, so the
        // mirror image weakens with depth both by scaling and by mixing.
        c = Times(c, 0.84 - 0.3 * depth);
        c = Mix(c, {0.03, 0.05, 0.12}, 0.15 + 0.35 * depth);
        // The sun's path: glints that widen towards the viewer.
        const double path = std::exp(-std::pow((x - kSunX) / (14 + 150 * depth), 2));
        const double glint =
            Smooth(0.6, 0.82, Noise(x / (2.5 + 9 * depth), (y - kHorizon) * 0.9 / squash, 41));
        c = Add(c, {1.0, 0.76, 0.48}, path * glint * (0.9 - 0.4 * depth));
        // The water's edge catches a little light.
        c = Add(c, {0.9, 0.6, 0.4}, 0.12 * Smooth(kHorizon + 3, kHorizon, y));
        // The gate's reflection, wavering.
        if (y > kGateBase) {
            // The gate is mirrored about its own foot and not about the horizon, since it stands
            // nearer than the shore. Row 520 shows the gate's row 486.4, so the reflection hangs
            // directly from the pillars.
            const double gy = 2 * kGateBase - y + oy * 0.6;
            const double g = GateShape(x + ox * 0.7, gy);
            if (g > 0) c = Mix(c, {0.07, 0.02, 0.025}, 0.7 * g);
        }
        return c;
    }

    // Coverage (0..1) of the gate standing in the water: two pillars, a tie
    // beam and a top beam with upswept ends.
    static double GateShape(double x, double y) {
        const double dx = x - kGateX, top = kGateBase - 158;
        // A window from a to b with edges 1.4 px wide, as the product of a rising and a falling
        // ramp. The parts are joined with max instead of a sum, so coverage stays within 1 where
        // beams and pillars overlap.
        auto box = [](double v, double a, double b) {
            return Smooth(a - 0.7, a + 0.7, v) * Smooth(b + 0.7, b - 0.7, v);
        };
        double cover = 0;
        for (double px : {-44.0, 44.0}) {
            const double taper = 5 + 1.2 * (y - top) / 158;
            cover = std::max(cover, box(dx, px - taper, px + taper) * box(y, top + 8, kGateBase));
        }
        // The cube keeps the beam almost flat in the middle and bends it at the ends: 1.4 px
        // halfway out, 11 px at the tip. The lower edge follows by just 0.4 of that, so the beam
        // thickens from 13 to 19.6 px towards its ends.
        const double lift = 11 * std::pow(std::min(1.0, std::abs(dx) / 84), 3);
        cover = std::max(cover, box(dx, -84, 84) * box(y, top - lift - 4, top + 9 - lift * 0.4));
        cover = std::max(cover, box(dx, -70, 70) * box(y, top + 20, top + 29));
        cover = std::max(cover, box(dx, -5, 5) * box(y, top + 8, top + 22));
        return cover;
    }
    // Stops just below the foot; further down Water paints the reflection instead.
    static double Gate(double x, double y) { return y <= kGateBase + 1 ? GateShape(x, y) : 0; }
    static Rgb GateColor(double x, double y) {
        // Vermilion in shadow, its sunward edge a little lit.
        const double lit =
            Smooth(8, 0, std::abs(x - (kGateX + 44 + 6)) + std::abs(x - (kGateX - 44 + 6)) - 88);
        return Mix({0.12, 0.025, 0.03}, {0.42, 0.11, 0.06},
                   0.25 * lit + 0.1 * Smooth(kHorizon, kGateBase - 158, y));
    }
};

// A paper sky lantern, lit from the flame in its open bottom: wider at the
// top, ribbed, with soft edges and a faint glow around it (straight alpha).
Image LanternImage() {
    const int w = 80, h = 112;
    Image img(w, h);
    const double cx = w / 2.0, top = 10, bottom = 98;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double t = std::clamp((py - top) / (bottom - top), 0.0, 1.0);
            // Half the width before rounding: 31 px at the top, 22 at the bottom, with a slight
            // belly between them.
            const double half = 31 - 9 * t * t + 2.5 * std::sin(t * kPi);
            // Distance outside the body (negative inside), rounded corners.
            const double ex = std::abs(px - cx) - half, ey = std::max(top - py, py - bottom);
            // Subtracting 4 grows the body by 4 px and rounds its corners with that radius. At a
            // corner with ex = 3 and ey = 4 the distance is 5 - 4 = 1. The paper thus spans rows 6
            // to 102 and leaves room in the image for the glow.
            const double out = ex > 0 && ey > 0 ? std::hypot(ex, ey) - 4 : std::max(ex, ey) - 4;
            const double body = Smooth(0.8, -0.8, out);
            const double flame =
                std::exp(-(std::pow((px - cx) / 15, 2) + std::pow((py - 92) / 24, 2)));
            // Dividing by the local half width lets the ribs narrow with the body instead of
            // running straight down.
            const double ribs = 0.9 + 0.1 * std::cos((px - cx) / half * kPi * 2.5);
            const double rim =
                Smooth(top + 6, top + 1, py) * 0.45 + Smooth(bottom - 5, bottom, py) * 0.35;
            double light = (0.52 + 0.6 * flame + 0.25 * t) * ribs * (1 - rim);
            Rgb c = Mix({0.88, 0.36, 0.10}, {1.0, 0.86, 0.52}, std::clamp(light - 0.35, 0.0, 1.0));
            c = Times(c, std::min(1.0, 0.55 + light * 0.6));
            // The flame itself, seen through the opening.
            const double core =
                std::exp(-(std::pow((px - cx) / 5, 2) + std::pow((py - 100) / 5, 2)));
            c = Mix(c, {1.0, 0.97, 0.80}, core);
            // The glow counts outside the paper only and falls off by a factor of e every 6 px.
            // Alpha then takes the strongest of body, glow and flame rather than their sum, so it
            // cannot exceed 1.
            const double glow = std::exp(-std::max(out, 0.0) / 6) * 0.35 * (1 - body);
            double a = std::max(body * 0.94, std::max(glow, core));
            // Outside the paper the pixel takes a plain orange, since c is shaded for points on
            // the body. The colour is not multiplied by alpha here, so faint pixels keep their
            // full hue.
            Rgb g = body > 0 ? c : Rgb{1.0, 0.64, 0.30};
            img.At(x, y) = {U8(g.r * 255), U8(g.g * 255), U8(g.b * 255), U8(a * 255)};
        }
    return img;
}

std::vector<uint8_t> Lanterns() {
    const double W = 19200, H = 10800;  // 960 x 540
    // 10800 * 0.61 = 6588 twips. It has to match the horizon in the photo, because the mask and
    // the mirrored halos are laid over it.
    const double horizon = H * DuskScene::kHorizon / DuskScene::kH;
    const int frames = 384;  // 16 s
    MovieWriter m({0, I(W), 0, I(H)}, 24);
    m.Background({8, 8, 20, 255});
    // The photo, and the lantern.
    const Image photo = DuskScene().Render();
    m.Tag(TagCode::DefineBitsJpeg2, DefineBitsBody(1, EncodeJpeg(photo, 88)));
    // The lantern needs transparency, so it goes into a lossless tag with alpha while the opaque
    // photo is a JPEG.
    m.Tag(TagCode::DefineBitsLossless2, DefineBitsLosslessBody(2, LanternImage(), 5, true));
    {
        ShapeBuilder b(3);
        // 19200 / 1280 = 15 twips, so a photo pixel covers three quarters of a stage pixel at
        // normal size.
        const double k = W / DuskScene::kW;  // twips a photo pixel
        b.Rect(0, 0, I(W), I(H), b.AddFill(BitmapFill(1, Mat(k, 0, 0, 0))));
        m.DefineShape(b.Build());
    }
    {  // the lantern drawn 40 x 56 px about its centre
        ShapeBuilder b(4);
        // 10 twips a pixel turn the 80 x 112 image into 800 x 1120. Offsetting shape and bitmap
        // alike by half of that puts the centre at the origin, so scaling and tilting happen about
        // the lantern's middle.
        b.Rect(-400, -560, 800, 1120, b.AddFill(BitmapFill(2, Mat(10, 0, -400, -560))));
        m.DefineShape(b.Build());
    }
    {  // its halo, added to what is beneath
        ShapeBuilder b(5);
        b.Circle(
            0, 0, 1250,
            b.AddFill(RadialFill(
                GradientBox(-1250, -1250, 2500, 2500),
                {{0, {255, 170, 80, 170}}, {90, {255, 120, 40, 70}}, {255, {255, 90, 20, 0}}})));
        m.DefineShape(b.Build());
    }
    {  // the lake, the mask of the reflections
        ShapeBuilder b(6);
        // As a mask only the outline matters; the white is never painted.
        b.Rect(0, I(horizon), I(W), I(H - horizon), b.AddFill(SolidFill({255, 255, 255, 255})));
        m.DefineShape(b.Build());
    }
    {  // a glint on the water
        ShapeBuilder b(7);
        b.Ellipse(0, 0, 700, 34,
                  b.AddFill(RadialFill(GradientBox(-700, -34, 1400, 68),
                                       {{0, {255, 214, 160, 255}}, {255, {255, 170, 110, 0}}})));
        m.DefineShape(b.Build());
    }
    // The title in IPA Gothic's glyphs, and a line in the device font.
    const std::u32string title = U"夕暮れの灯り";
    auto fonts = text::MakeSystemFonts();
    std::shared_ptr<text::OpenTypeFace> face;
    for (const auto& ref : fonts->Family("IPAGothic", false, false)) {
        auto f = text::OpenTypeFace::Open(fonts->Load(ref.path), ref.index, text::FaceTrust::System,
                                          nullptr);
        if (!f) continue;
        // A face is accepted only if its own names include IPAGothic, whatever the lookup offered.
        // Fonts that do not open are passed over.
        auto names = f->FamilyNames();
        if (std::find(names.begin(), names.end(), "IPAGothic") != names.end()) {
            face = f;
            break;
        }
    }
    // main catches this, prints the message and ends with 1; the samples made before this one are
    // already on disk.
    if (!face)
        throw std::runtime_error(
            "the lanterns sample embeds glyphs of IPA Gothic (Debian: fonts-ipafont-gothic), "
            "which this system lacks");
    std::u32string chars = title;
    // Sorted and without duplicates, so that the position of a character in chars is its glyph
    // index. The binary search in the title loop depends on that order.
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    text::FontDefinition font = EmbedGlyphs(*face, chars, 10, "IPAGothic", 3);
    font.wideOffsets = true;
    m.Tag(TagCode::DefineFont3, DefineFont23Body(font));
    {
        text::StaticTextDefinition t;
        t.id = 11;
        t.version = 2;
        const uint16_t size = 1100;  // 55 px
        const double k = size / text::EmSquare(3);
        text::TextRecord r;
        r.hasFont = r.hasColor = r.hasX = r.hasY = true;
        r.fontId = 10;
        r.height = size;
        r.color = {255, 243, 226, 255};
        // The bounds of the glyphs' ink, as authoring tools write them.
        double pen = 0, x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (char32_t c : title) {
            auto at = std::lower_bound(chars.begin(), chars.end(), c) - chars.begin();
            const auto& g = font.glyphs[static_cast<size_t>(at)];
            x0 = std::min(x0, pen + g.bounds.xMin * k);
            x1 = std::max(x1, pen + g.bounds.xMax * k);
            y0 = std::min(y0, g.bounds.yMin * k);
            y1 = std::max(y1, g.bounds.yMax * k);
            // The advance is rounded before it is added to the pen, so the bounds follow the whole
            // twips stored in the record and no error builds up. The extra 60 twips space the
            // letters by 3 px.
            const int32_t advance = I(g.advance * k + 60);
            r.glyphs.push_back({static_cast<uint32_t>(at), advance});
            pen += advance;
        }
        // Rounds outwards, so that no part of the ink falls outside the bounds.
        t.bounds = {I(std::floor(x0)), I(std::ceil(x1)), I(std::floor(y0)), I(std::ceil(y1))};
        t.records.push_back(std::move(r));
        m.Tag(TagCode::DefineText2, DefineTextBody(t));
    }
    {
        // A font with a name and no glyphs: _sans asks the player for its own sans-serif face, so
        // the Japanese line needs no embedded outlines but depends on the fonts at hand.
        text::FontDefinition sans;
        sans.id = 12;
        sans.name = "_sans";
        m.Tag(TagCode::DefineFont2, DefineFont23Body(sans));
        text::EditTextDefinition e;
        e.id = 13;
        e.bounds = {0, 10600, 0, 560};
        // Read-only and not selectable, the edit field behaves as a plain label.
        e.hasFont = e.hasText = e.hasTextColor = e.readOnly = e.noSelect = true;
        e.fontId = 12;
        e.fontHeight = 400;  // 20 px
        e.textColor = {255, 232, 205, 255};
        e.initialText = "静かな湖に、ひとつ、またひとつ、灯りがのぼってゆく。";
        m.Tag(TagCode::DefineEditText, DefineEditTextBody(e));
    }
    // Depths: 1 photo; 2..3 glints; 10 the lake's mask over 11..30, the
    // lanterns' reflections; 40.. halos and lanterns; 90, 91 the texts.
    m.Place(New(1, 3, {}));
    // x and drift are fractions of the stage width, phase is a fraction of the loop, sway is in
    // pixels, and rise scales the climb. The cycle counts are whole numbers so that sway and
    // flicker end the loop where they began it.
    struct Lantern {
        double x, drift, phase, sway, rise;
        int swayCycles, flickerCycles;
    };
    const Lantern lanterns[] = {
        {0.18, 0.05, 0.00, 26, 1.00, 3, 37},  {0.47, -0.04, 0.09, 18, 0.92, 2, 41},
        {0.72, 0.03, 0.19, 30, 1.04, 3, 29},  {0.33, 0.06, 0.29, 22, 0.96, 4, 43},
        {0.88, -0.05, 0.39, 16, 0.90, 2, 31}, {0.58, 0.02, 0.50, 28, 1.02, 3, 47},
        {0.10, 0.04, 0.61, 20, 0.94, 2, 39},  {0.40, -0.03, 0.71, 24, 1.00, 4, 33},
        {0.80, 0.05, 0.81, 18, 0.95, 3, 45},  {0.63, -0.06, 0.91, 26, 0.98, 2, 35},
    };
    const size_t n = std::size(lanterns);
    // x and y are fractions of the stage. y has to lie below the horizon at 0.61, or the depth
    // computed from it would turn negative.
    struct Glint {
        double x, y, phase;
        int cycles;
    };
    const Glint glints[] = {{0.655, 0.655, 0.0, 5},
                            {0.672, 0.70, 0.5, 4},
                            {0.648, 0.76, 0.25, 6},
                            {0.69, 0.83, 0.7, 3},
                            {0.63, 0.9, 0.4, 5}};
    for (int f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / frames;
        for (size_t i = 0; i < std::size(glints); ++i) {
            const Glint& g = glints[i];
            const double s = std::sin(kTau * (g.cycles * t + g.phase));
            // 0 at the horizon and 1 at the lower border. At y = 0.76 it is about 0.38, and the
            // glint is drawn larger the nearer it lies.
            const double depth = (g.y * H - horizon) / (H - horizon);
            PlaceObject p = f == 0 ? New(static_cast<uint16_t>(2 + i), 7, {})
                                   : Move(static_cast<uint16_t>(2 + i), {});
            // Blend modes exist only in the third version of the placing tag. The mode itself is
            // given in frame 0 and stays with the object, as later moves do not mention it.
            p.version = 3;
            p.matrix = Mat(0.5 + 1.6 * depth, 0.6 + 1.2 * depth, 0,
                           W * g.x + 260 * std::sin(kTau * (t + g.phase)), H * g.y);
            // Cutting off the negative half leaves the glint dark for half of its cycle, and
            // squaring makes it swell softly instead of starting at full speed.
            p.colorTransform = Tint(1, 1, 1, 0.7 * std::max(0.0, s) * std::max(0.0, s));
            if (f == 0) p.blendMode = static_cast<uint8_t>(BlendMode::Screen);
            m.Place(p);
        }
        if (f == 0) {
            PlaceObject lake = New(10, 6, {});
            // Masks depths 11 to 30, which hold the reflections. It is set once, because the lake
            // does not move.
            lake.clipDepth = 30;
            m.Place(lake);
        }
        for (size_t i = 0; i < n; ++i) {
            const Lantern& l = lanterns[i];
            const double u = std::fmod(t + l.phase, 1.0);
            // Rising away: quick while near, slower and smaller as it goes.
            const double far = 1 - std::pow(1 - u, 1.7);
            // far is already about 0.69 at u = 0.5, so most of the climb happens early. The size
            // shrinks with it from 1.15 to 0.25, which reads as distance.
            const double s = 1.15 - 0.9 * far;
            // Starts 1400 twips below the stage, further than half of the enlarged lantern's
            // height of 644, so it enters from out of sight. With rise = 1 it ends at -1200, above
            // the top.
            const double y = H + 1400 - (H + 2600) * far * l.rise;
            const double x = W * (l.x + l.drift * u) +
                             20 * l.sway * std::sin(kTau * (l.swayCycles * t + l.phase * 3));
            // 0 at u = 0 and again from u = 0.98. This hides the jump back to the start when u
            // wraps, which happens at a different frame for each lantern.
            const double fade = Smooth(0, 0.05, u) * (1 - Smooth(0.7, 0.98, u));
            const double flicker = 0.82 + 0.1 * std::sin(kTau * l.flickerCycles * t) +
                                   0.08 * std::sin(kTau * (l.flickerCycles * 2 + 3) * t + i);
            const double tilt = 0.06 * std::sin(kTau * (l.swayCycles * t + l.phase * 3) - 1);
            // Two depths a lantern, the halo on the even one and the body right above it. Lanterns
            // later in the table therefore cover earlier ones.
            const uint16_t d = static_cast<uint16_t>(40 + 2 * i);
            PlaceObject halo = f == 0 ? New(d, 5, {}) : Move(d, {});
            halo.version = 3;
            halo.matrix = Mat(s * 1.1, tilt, x, y + 120 * s);
            halo.colorTransform = Tint(1, 1, 1, fade * flicker);
            if (f == 0) halo.blendMode = static_cast<uint8_t>(BlendMode::Add);
            m.Place(halo);
            PlaceObject body = f == 0 ? New(static_cast<uint16_t>(d + 1), 4, {})
                                      : Move(static_cast<uint16_t>(d + 1), {});
            body.matrix = Mat(s, tilt, x, y);
            // As the flame weakens, red and green drop a little while blue stays, so the paper
            // looks paler and not merely darker.
            body.colorTransform = Tint(0.9 + 0.1 * flicker, 0.9 + 0.1 * flicker, 1, fade);
            m.Place(body);
            // Its glow in the lake, mirrored about the horizon, stretched.
            PlaceObject refl = f == 0 ? New(static_cast<uint16_t>(11 + i), 5, {})
                                      : Move(static_cast<uint16_t>(11 + i), {});
            refl.version = 3;
            // The height is mirrored about the horizon: y = 5000 gives 8176. While a lantern is
            // still below the horizon, its mirrored centre lies above it, outside the lake, and
            // the mask cuts that part away.
            refl.matrix = Mat(s * 0.8, s * 1.7, 0, x, 2 * horizon - y);
            refl.colorTransform = Tint(1, 1, 1, 0.4 * fade * flicker);
            m.Place(refl);
        }
        if (f == 0) {  // the title in its glow, and the line beneath it
            // Filters need the third version of the placing tag, as blend modes do. Both texts are
            // placed once and keep their depths above the lanterns for the whole loop.
            PlaceObject p = New(90, 11, Mat(1, 0, 1000, 2100));
            p.version = 3;
            Filter glow;
            glow.type = Filter::Type::Glow;
            glow.colors = {{255, 140, 50, 210}};
            glow.blurX = glow.blurY = 10;
            glow.strength = 1.7;
            glow.passes = 2;
            p.filters = std::vector<Filter>{glow};
            m.Place(p);
            m.Place(New(91, 13, Mat(1, 0, 1020, 2420)));
        }
        m.ShowFrame();
    }
    return m.Build(Compression::Zlib);
}

// --- orrery ---------------------------------------------------------------

std::vector<uint8_t> Orrery() {
    const double W = 19200, H = 10800;
    MovieWriter m({0, I(W), 0, I(H)}, 30);
    m.Background({2, 2, 8, 255});
    {  // starfield backdrop: a few dim dots in one shape
        ShapeBuilder b(1);
        uint32_t f = b.AddFill(SolidFill({200, 210, 255, 140}));
        // A fixed seed keeps the field the same on every run. Each star takes two steps of the
        // generator, one for x and one for y, and draws its radius of 12 to 31 twips from the
        // lowest digits of the second.
        uint32_t seed = 99;
        for (int k = 0; k < 90; ++k) {
            seed = seed * 1103515245u + 12345u;
            double x = (seed >> 8) % 19200;
            seed = seed * 1103515245u + 12345u;
            double y = (seed >> 8) % 10800;
            b.Circle(I(x), I(y), 12 + static_cast<int32_t>(seed % 20), f);
        }
        m.DefineShape(b.Build());
    }
    {  // the sun: a glow and a core
        ShapeBuilder b(2);
        uint32_t glow =
            b.AddFill(RadialFill(GradientBox(-2400, -2400, 4800, 4800), {{0, {255, 240, 180, 255}},
                                                                         {60, {255, 200, 80, 230}},
                                                                         {130, {255, 120, 30, 90}},
                                                                         {255, {255, 60, 0, 0}}}));
        b.Circle(0, 0, 2400, glow);
        m.DefineShape(b.Build());
    }
    // Orbit rings.
    const double radii[] = {2300, 3600, 4700};
    // An ellipse 0.42 times as high as wide is a circle seen from about 25 degrees above its
    // plane.
    const double tilt = 0.42;  // orbits seen at an angle: y squashed
    {
        ShapeBuilder b(3);
        uint32_t l = b.AddLine(Line(14, {120, 140, 200, 90}));
        for (double r : radii)
            b.Ellipse(0, 0, I(r), I(r * tilt), 0, l);
        m.DefineShape(b.Build());
    }
    // Radii and the moon's distance are in twips; the two frame counts are the lengths of the
    // looping clips.
    struct Planet {
        double r;
        Rgba light, dark;
        int orbitFrames;
        int moonFrames;
        double moonR;
        double moonOrbit;
    };
    // The clips run on their own while the main timeline has 300 frames. Every orbit length (150,
    // 300, 100) and moon length (30, 60, 50) divides 300, so all of them are back at their start
    // when the movie loops. Keep to divisors when changing them.
    const Planet planets[] = {
        {260, {150, 220, 255, 255}, {20, 60, 140, 255}, 150, 30, 70, 520},
        {380, {255, 200, 150, 255}, {150, 60, 30, 255}, 300, 60, 95, 760},
        {320, {200, 255, 190, 255}, {30, 110, 80, 255}, 100, 50, 80, 620},
    };
    uint16_t id = 10;
    std::vector<uint16_t> orbitIds;
    for (int i = 0; i < 3; ++i) {
        const Planet& p = planets[i];
        // Five ids for each planet, 10 to 14 for the first. They are defined from the inside out,
        // since a clip can only place characters that were defined before it.
        uint16_t body = id++, moon = id++, moonOrbit = id++, planet = id++, orbit = id++;
        {
            ShapeBuilder b(body);
            // The focal point at -0.6 moves the bright spot away from the centre to the left,
            // which makes the disc look like a lit ball.
            uint32_t f = b.AddFill(FocalFill(GradientBox(-p.r, -p.r, 2 * p.r, 2 * p.r),
                                             {{0, p.light}, {255, p.dark}}, -0.6));
            b.Circle(0, 0, I(p.r), f);
            m.DefineShape(b.Build());
        }
        {
            ShapeBuilder b(moon);
            // The gradient box starts at -1.4 radii and is 2 radii wide, so its centre sits 0.4
            // radii up and to the left. That gives the moon its highlight without a focal
            // gradient.
            uint32_t f = b.AddFill(
                RadialFill(GradientBox(-p.moonR * 1.4, -p.moonR * 1.4, 2 * p.moonR, 2 * p.moonR),
                           {{0, {250, 250, 250, 255}}, {255, {110, 110, 130, 255}}}));
            b.Circle(0, 0, I(p.moonR), f);
            m.DefineShape(b.Build());
        }
        {  // the moon's orbit: its own clip, looping on its own
            TimelineWriter s;
            for (int f = 0; f < p.moonFrames; ++f) {
                double a = kTau * f / p.moonFrames;
                Matrix mm = Mat(1, 0, p.moonOrbit * std::cos(a), p.moonOrbit * 0.5 * std::sin(a));
                if (f == 0)
                    s.Place(New(1, moon, mm));
                else
                    s.Place(Move(1, mm));
                s.ShowFrame();
            }
            m.DefineSprite(moonOrbit, s);
        }
        {  // the planet: body and moon orbit
            TimelineWriter s;
            // One frame is enough here: the nested clip with the moon keeps playing while its
            // parent stands still.
            s.Place(New(1, body, {})).Place(New(2, moonOrbit, {})).ShowFrame();
            m.DefineSprite(planet, s);
        }
        {  // the planet's orbit round the sun; nearer the viewer it is larger
            TimelineWriter s;
            for (int f = 0; f < p.orbitFrames; ++f) {
                // Adding i radians spreads the planets, so they do not start in line.
                double a = kTau * f / p.orbitFrames + i;
                // A positive sine is the lower, nearer half of the orbit. The scale goes from 0.65
                // at the back to 1.05 at the front and takes the moon and its path along, as both
                // are inside the planet's clip.
                double depthScale = 0.85 + 0.2 * std::sin(a);
                Matrix pm =
                    Mat(depthScale, 0, radii[i] * std::cos(a), radii[i] * tilt * std::sin(a));
                if (f == 0)
                    s.Place(New(1, planet, pm));
                else
                    s.Place(Move(1, pm));
                s.ShowFrame();
            }
            m.DefineSprite(orbit, s);
            orbitIds.push_back(orbit);
        }
    }
    m.Place(New(1, 1, {}));
    m.Place(New(2, 3, Mat(1, 0, W / 2, H / 2)));
    m.Place(New(3, 2, Mat(1, 0, W / 2, H / 2)));
    for (size_t i = 0; i < orbitIds.size(); ++i) {
        m.Place(New(static_cast<uint16_t>(10 + i), orbitIds[i], Mat(1.35, 0, W / 2, H / 2)));
    }
    const int frames = 300;
    for (int f = 0; f < frames; ++f) {
        // The pulse lasts 60 frames, so five of them fit the loop exactly, and the rotation makes
        // one full turn.
        double pulse = 1 + 0.06 * std::sin(kTau * f / 60);
        m.Place(Move(3, Mat(pulse, kTau * f / frames, W / 2, H / 2)));
        m.ShowFrame();
    }
    return m.Build(Compression::Lzma);
}

// --- spotlight ------------------------------------------------------------

std::vector<uint8_t> Spotlight() {
    const double W = 12800, H = 9600;  // 640 x 480
    const int frames = 120;
    MovieWriter m({0, I(W), 0, I(H)}, 20);
    m.Background({0, 0, 0, 255});
    {  // a field of gradient tiles
        ShapeBuilder b(1, 3);
        const int cols = 8, rows = 6;
        double tw = W / cols, th = H / rows;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // The hue can pass 1, as in the last tile with (7 + 3.5) / 8 = 1.3125; Hsv wraps
                // it to 0.3125.
                double h = (c + r * 0.7) / cols;
                uint32_t f =
                    b.AddFill(LinearFill(GradientBox(c * tw, r * th, tw, th, kPi / 4),
                                         {{0, Hsv(h, 0.9, 1)}, {255, Hsv(h + 0.15, 0.8, 0.55)}}));
                double pad = 60;
                // Tiles are 1600 twips square, and 60 twips off each side leave gaps of 6 px
                // between neighbours.
                b.Rect(I(c * tw + pad), I(r * th + pad), I(tw - 2 * pad), I(th - 2 * pad), f);
            }
        }
        m.DefineShape(b.Build());
    }
    {  // the spotlight
        ShapeBuilder b(2);
        b.Circle(0, 0, 2300, b.AddFill(SolidFill({255, 255, 255, 255})));
        m.DefineShape(b.Build());
    }
    {  // a star for the nested mask
        ShapeBuilder b(3);
        uint32_t f = b.AddFill(SolidFill({255, 255, 255, 255}));
        std::vector<PointD> pts;
        for (int i = 0; i < 12; ++i) {
            // Twelve points 30 degrees apart alternate between the radii 2600 and 600, which makes
            // a star with six tips.
            double a = kPi * i / 6, r = i % 2 ? 600 : 2600;
            pts.push_back({r * std::cos(a), r * std::sin(a)});
        }
        b.Polygon(pts, f);
        m.DefineShape(b.Build());
    }
    {  // a white glow
        ShapeBuilder b(4);
        uint32_t f = b.AddFill(RadialFill(GradientBox(-2600, -2600, 5200, 5200),
                                          {{0, {255, 255, 255, 200}}, {255, {255, 255, 255, 0}}}));
        b.Circle(0, 0, 2600, f);
        m.DefineShape(b.Build());
    }
    {  // the rim of the spotlight
        ShapeBuilder b(5);
        b.Circle(0, 0, 2300, 0, b.AddLine(Line(60, {255, 255, 230, 160})));
        m.DefineShape(b.Build());
    }
    // The field is shown twice: dimmed at depth 1 as the background, and in full colour at depth
    // 3, where the mask at depth 2 lets it through only inside the spotlight.
    PlaceObject dim = New(1, 1, {});
    dim.colorTransform = Tint(0.22, 0.22, 0.3, 1);
    m.Place(dim);
    PlaceObject spot = New(2, 2, {});
    spot.clipDepth = 5;
    m.Place(spot);
    m.Place(New(3, 1, {}));
    PlaceObject star = New(4, 3, {});
    // Both masks end at depth 5, one inside the other, so the glow there shows only where star and
    // circle overlap. The rim at depth 6 lies beyond both and is drawn whole.
    star.clipDepth = 5;
    m.Place(star);
    m.Place(New(5, 4, {}));
    m.Place(New(6, 5, {}));
    for (int f = 0; f < frames; ++f) {
        double t = kTau * f / frames;
        // The doubled vertical frequency makes the path a figure of eight, and both terms close
        // after one loop.
        double x = W / 2 + W * 0.3 * std::sin(t), y = H / 2 + H * 0.28 * std::sin(2 * t);
        double s = 1 + 0.15 * std::sin(3 * t);
        // The four moves share position and scale, so that mask, star, glow and rim stay on one
        // another. A change to one of them has to go to the others.
        m.Place(Move(2, Mat(s, 0, x, y)));
        m.Place(Move(4, Mat(s, t * 2, x, y)));
        m.Place(Move(5, Mat(s, 0, x, y), Tint(1, 1, 1, 0.55 + 0.35 * std::sin(4 * t))));
        m.Place(Move(6, Mat(s, 0, x, y)));
        m.ShowFrame();
    }
    return m.Build(Compression::Zlib);
}

// --- tunnel ---------------------------------------------------------------

std::vector<uint8_t> Tunnel() {
    const double W = 19200, H = 10800;
    const int frames = 240, rings = 14;
    MovieWriter m({0, I(W), 0, I(H)}, 60);
    m.Background({0, 0, 0, 255});
    {  // a hexagon ring: outer edges fill on one side, inner on the other
        ShapeBuilder b(1);
        uint32_t f = b.AddFill(SolidFill({255, 255, 255, 255}));
        // Both hexagons run in the same direction. The ring lies to the right of the outer outline
        // and to the left of the inner one, so the fill changes sides between them and the middle
        // stays open. The seventh point repeats the first and closes the outline.
        auto hex = [&](double r, bool inner) {
            b.Fill0(inner ? f : 0).Fill1(inner ? 0 : f).Stroke(0);
            for (int i = 0; i <= 6; ++i) {
                double a = kPi / 3 * i;
                int32_t x = I(r * std::cos(a)), y = I(r * std::sin(a));
                if (i == 0)
                    b.MoveTo(x, y);
                else
                    b.LineTo(x, y);
            }
        };
        hex(1000, false);
        hex(860, true);
        m.DefineShape(b.Build());
    }
    {  // a soft core
        ShapeBuilder b(2);
        uint32_t f = b.AddFill(RadialFill(
            GradientBox(-3000, -3000, 6000, 6000),
            {{0, {255, 255, 255, 180}}, {80, {120, 160, 255, 80}}, {255, {0, 0, 0, 0}}}));
        b.Circle(0, 0, 3000, f);
        m.DefineShape(b.Build());
    }
    m.Place(New(1, 2, Mat(1, 0, W / 2, H / 2)));
    const double grow = 1.5;
    for (int f = 0; f < frames; ++f) {
        double t = static_cast<double>(f) / frames;
        for (int i = 0; i < rings; ++i) {
            // Ring i sits at u in [0, rings): it grows as u grows, and wraps.
            double u = std::fmod(i + t * rings / 2.0 * 2, rings);
            // Each step of u enlarges a ring by half, so neighbours keep a constant ratio and look
            // evenly spaced in depth. The scale runs from 0.04 to nearly 0.04 * 1.5^14, about
            // 11.7. Over one loop u advances by 14, a whole round, so each ring ends where it
            // began.
            double s = 0.04 * std::pow(grow, u);
            // Fades in over the first two steps and out over the last one. The ring is invisible
            // when u wraps, so the leap from the largest size to the smallest does not show.
            double a = std::min(1.0, u / 2.0) * std::min(1.0, (rings - u) / 1.0);
            Rgba c = Hsv(i / static_cast<double>(rings) + t, 0.75, 1);
            // The part from u jumps only while the ring is transparent. The part from t makes a
            // third of a turn each loop, and a hexagon looks the same after that.
            double rot = 0.35 * u + kTau * t / 3;
            double wob = 300 * std::sin(kTau * t + u * 0.5);
            PlaceObject q = f == 0 ? New(static_cast<uint16_t>(10 + i), 1, {})
                                   : Move(static_cast<uint16_t>(10 + i), {});
            // The sway grows with u / rings, so far rings stay at the centre while near ones swing
            // out, and the tunnel seems to bend.
            q.matrix = Mat(s, rot, W / 2 + wob * (u / rings), H / 2 + wob * 0.6 * (u / rings));
            q.colorTransform = Tint(c.r / 255.0, c.g / 255.0, c.b / 255.0, a);
            m.Place(q);
        }
        m.Place(Move(1, Mat(1 + 0.1 * std::sin(kTau * t * 2), 0, W / 2, H / 2)));
        m.ShowFrame();
    }
    return m.Build(Compression::Zlib);
}

}  // namespace

// Returns 2 for wrong usage, 1 as soon as a sample cannot be made or written, and 0 once all are
// done. Files written before a failure stay where they are.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel_make_samples OUTDIR\n");
        return 2;
    }
    std::filesystem::path out(argv[1]);
    std::error_code ec;
    // The error code keeps this from throwing. If the directory is not there afterwards, opening
    // the first file fails and is reported below.
    std::filesystem::create_directories(out, ec);
    struct Sample {
        const char* name;
        std::vector<uint8_t> (*make)();
    };
    const Sample samples[] = {{"aurora", Aurora}, {"bloom", Bloom},         {"lanterns", Lanterns},
                              {"orrery", Orrery}, {"spotlight", Spotlight}, {"tunnel", Tunnel}};
    for (const Sample& s : samples) {
        std::vector<uint8_t> bytes;
        try {
            bytes = s.make();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zel_make_samples: %s: %s\n", s.name, e.what());
            return 1;
        }
        std::filesystem::path p = out / (std::string(s.name) + ".swf");
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        // A failed open also leaves the stream in error, so this one test covers opening and
        // writing.
        if (!f) {
            std::fprintf(stderr, "zel_make_samples: cannot write %s\n", p.string().c_str());
            return 1;
        }
    }
    return 0;
}
