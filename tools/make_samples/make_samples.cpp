// zel_make_samples OUTDIR: writes the bundled sample movies, made with the
// project's own SWF writer. Each loops seamlessly:
//   aurora.swf    16:9, 30 fps, 8 s  - gradient ribbons drifting over a night sky, twinkling stars
//   bloom.swf      4:3, 24 fps, 6 s  - morph shapes opening from buds into stars, turning
//   orrery.swf    16:9, 30 fps, 10 s - nested clips: planets with their own moons round a sun
//   spotlight.swf  4:3, 20 fps, 6 s  - a moving mask lights up a colour field, with a nested mask
//   tunnel.swf    16:9, 60 fps, 4 s  - hexagon rings flying out of a tunnel, colours cycling
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace {

using namespace zel::swf;
using namespace zel::swf::writer;
constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2 * std::numbers::pi;

int32_t I(double v) {
    return static_cast<int32_t>(std::lround(v));
}
uint8_t U8(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Scale, rotation (radians) and translation (twips), kept to what a file holds.
Matrix Mat(double sx, double sy, double rot, double tx, double ty) {
    auto q = [](double v) { return std::round(v * 65536.0) / 65536.0; };
    double c = std::cos(rot), s = std::sin(rot);
    return {q(sx * c), q(sx * s), q(-sy * s), q(sy * c), std::round(tx), std::round(ty)};
}
Matrix Mat(double s, double rot, double tx, double ty) {
    return Mat(s, s, rot, tx, ty);
}

Rgba Hsv(double h, double s, double v, uint8_t a = 255) {
    h = std::fmod(h, 1.0);
    if (h < 0) h += 1;
    double r = 0, g = 0, b = 0;
    int i = static_cast<int>(h * 6);
    double f = h * 6 - i, p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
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
    auto q = [](double v) { return std::round(v * 256.0) / 256.0; };
    ColorTransform cx;
    cx.rMul = q(r);
    cx.gMul = q(g);
    cx.bMul = q(b);
    cx.aMul = q(a);
    return cx;
}

PlaceObject New(uint16_t depth, uint16_t id, const Matrix& m) {
    PlaceObject p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = m;
    return p;
}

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
    size_t n = pts.size();
    auto mid = [&](size_t i) {
        const PointD& a = pts[i % n];
        const PointD& c = pts[(i + 1) % n];
        return PointD{(a.x + c.x) / 2, (a.y + c.y) / 2};
    };
    PointD start = mid(0);
    b.MoveTo(I(start.x), I(start.y));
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
        uint32_t f = b.AddFill(
            LinearFill(GradientBox(-9000, -1500, 18000, 3000), palettes[static_cast<size_t>(i)]));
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
    uint32_t seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFF) / 65535.0;
    };
    for (int layer = 0; layer < 3; ++layer) {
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
    m.Place(New(1, 1, {}));
    for (int layer = 0; layer < 3; ++layer)
        m.Place(New(static_cast<uint16_t>(2 + layer), static_cast<uint16_t>(30 + layer), {}));
    for (int i = 0; i < 3; ++i)
        m.Place(New(static_cast<uint16_t>(10 + i), static_cast<uint16_t>(10 + i), {}));
    m.Place(New(20, 40, {}));
    for (int f = 0; f < frames; ++f) {
        double t = kTau * f / frames;
        for (int layer = 0; layer < 3; ++layer) {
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
    ShapeBuilder b(0);
    std::vector<PointD> pts;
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
        ms.startRecords = Petals(700, 850, 250, lobes);
        ms.endRecords = Petals(600, 2600, 500, lobes);
        for (auto& r : ms.endRecords)
            r.hasFill0 = r.hasFill1 = r.hasLine = false;
        ms.startBounds = {-1200, 1200, -1200, 1200};
        ms.endBounds = {-3200, 3200, -3200, 3200};
        ms.startEdgeBounds = ms.startBounds;
        ms.endEdgeBounds = ms.endBounds;
        m.DefineMorph(ms);
    }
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
            double ratio = 0.5 - 0.5 * std::cos(kTau * u);  // opens and closes smoothly
            double rot = fl.spin * kTau * t / lobes * 2;
            double bob = 250 * std::sin(kTau * (t + fl.phase));
            PlaceObject p;
            p.depth = static_cast<uint16_t>(10 + i);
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

// --- orrery ---------------------------------------------------------------

std::vector<uint8_t> Orrery() {
    const double W = 19200, H = 10800;
    MovieWriter m({0, I(W), 0, I(H)}, 30);
    m.Background({2, 2, 8, 255});
    {  // starfield backdrop: a few dim dots in one shape
        ShapeBuilder b(1);
        uint32_t f = b.AddFill(SolidFill({200, 210, 255, 140}));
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
    const double tilt = 0.42;  // orbits seen at an angle: y squashed
    {
        ShapeBuilder b(3);
        uint32_t l = b.AddLine(Line(14, {120, 140, 200, 90}));
        for (double r : radii)
            b.Ellipse(0, 0, I(r), I(r * tilt), 0, l);
        m.DefineShape(b.Build());
    }
    struct Planet {
        double r;
        Rgba light, dark;
        int orbitFrames;
        int moonFrames;
        double moonR;
        double moonOrbit;
    };
    const Planet planets[] = {
        {260, {150, 220, 255, 255}, {20, 60, 140, 255}, 150, 30, 70, 520},
        {380, {255, 200, 150, 255}, {150, 60, 30, 255}, 300, 60, 95, 760},
        {320, {200, 255, 190, 255}, {30, 110, 80, 255}, 100, 50, 80, 620},
    };
    uint16_t id = 10;
    std::vector<uint16_t> orbitIds;
    for (int i = 0; i < 3; ++i) {
        const Planet& p = planets[i];
        uint16_t body = id++, moon = id++, moonOrbit = id++, planet = id++, orbit = id++;
        {
            ShapeBuilder b(body);
            uint32_t f = b.AddFill(FocalFill(GradientBox(-p.r, -p.r, 2 * p.r, 2 * p.r),
                                             {{0, p.light}, {255, p.dark}}, -0.6));
            b.Circle(0, 0, I(p.r), f);
            m.DefineShape(b.Build());
        }
        {
            ShapeBuilder b(moon);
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
            s.Place(New(1, body, {})).Place(New(2, moonOrbit, {})).ShowFrame();
            m.DefineSprite(planet, s);
        }
        {  // the planet's orbit round the sun; nearer the viewer it is larger
            TimelineWriter s;
            for (int f = 0; f < p.orbitFrames; ++f) {
                double a = kTau * f / p.orbitFrames + i;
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
                double h = (c + r * 0.7) / cols;
                uint32_t f =
                    b.AddFill(LinearFill(GradientBox(c * tw, r * th, tw, th, kPi / 4),
                                         {{0, Hsv(h, 0.9, 1)}, {255, Hsv(h + 0.15, 0.8, 0.55)}}));
                double pad = 60;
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
    PlaceObject dim = New(1, 1, {});
    dim.colorTransform = Tint(0.22, 0.22, 0.3, 1);
    m.Place(dim);
    PlaceObject spot = New(2, 2, {});
    spot.clipDepth = 5;
    m.Place(spot);
    m.Place(New(3, 1, {}));
    PlaceObject star = New(4, 3, {});
    star.clipDepth = 5;
    m.Place(star);
    m.Place(New(5, 4, {}));
    m.Place(New(6, 5, {}));
    for (int f = 0; f < frames; ++f) {
        double t = kTau * f / frames;
        double x = W / 2 + W * 0.3 * std::sin(t), y = H / 2 + H * 0.28 * std::sin(2 * t);
        double s = 1 + 0.15 * std::sin(3 * t);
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
            double s = 0.04 * std::pow(grow, u);
            double a = std::min(1.0, u / 2.0) * std::min(1.0, (rings - u) / 1.0);
            Rgba c = Hsv(i / static_cast<double>(rings) + t, 0.75, 1);
            double rot = 0.35 * u + kTau * t / 3;
            double wob = 300 * std::sin(kTau * t + u * 0.5);
            PlaceObject q = f == 0 ? New(static_cast<uint16_t>(10 + i), 1, {})
                                   : Move(static_cast<uint16_t>(10 + i), {});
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

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel_make_samples OUTDIR\n");
        return 2;
    }
    std::filesystem::path out(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    struct Sample {
        const char* name;
        std::vector<uint8_t> (*make)();
    };
    const Sample samples[] = {{"aurora", Aurora},
                              {"bloom", Bloom},
                              {"orrery", Orrery},
                              {"spotlight", Spotlight},
                              {"tunnel", Tunnel}};
    for (const Sample& s : samples) {
        std::vector<uint8_t> bytes = s.make();
        std::filesystem::path p = out / (std::string(s.name) + ".swf");
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        if (!f) {
            std::fprintf(stderr, "zel_make_samples: cannot write %s\n", p.string().c_str());
            return 1;
        }
    }
    return 0;
}
