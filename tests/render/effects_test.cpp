// The effects module on its own: the box blur, the blend modes, the filters
// and nine-slice scaling, on small surfaces whose results can be worked out
// by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "render_test_util.h"
#include "swf/effects/blur.h"
#include "swf/effects/composite.h"
#include "swf/effects/filters.h"
#include "swf/effects/scaling_grid.h"
#include "swf/raster/color.h"

namespace zel::swf {
namespace {

using namespace test;
using effects::BoxBlur;
using effects::BoxBlurScalar;
using effects::Plane;

// A premultiplied pixel, stored in s.
void Put(Surface& s, int x, int y, Px p) {
    uint8_t* d = s.Row(y) + x * 4;
    d[0] = p.r;
    d[1] = p.g;
    d[2] = p.b;
    d[3] = p.a;
}

void FillRect(Surface& s, int x0, int y0, int x1, int y1, Px p) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            Put(s, x, y, p);
}

// Random valid premultiplied pixels (no colour above its alpha).
std::vector<uint8_t> RandomPixels(std::mt19937& rng, size_t n) {
    std::uniform_int_distribution<int> d(0, 255);
    std::vector<uint8_t> v(n * 4);
    for (size_t i = 0; i < n; ++i) {
        // Often fully clear or fully opaque, as real layers are.
        int kind = d(rng) % 4;
        uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(d(rng));
        for (int c = 0; c < 3; ++c)
            v[i * 4 + c] = static_cast<uint8_t>(a ? d(rng) % (a + 1) : 0);
        v[i * 4 + 3] = a;
    }
    return v;
}

TEST(BoxBlur, WidthIsTheBlurInWholePixels) {
    const struct {
        double pixels;
        int32_t box;
    } cases[] = {{0, 1},   {1.9, 1},   {2, 2},           {2.9, 2},    {3, 3},  {4, 4},
                 {20, 20}, {30.5, 30}, {30 - 1e-12, 30}, {1e9, 4095}, {-5, 1}, {std::nan(""), 1}};
    for (const auto& c : cases)
        EXPECT_EQ(effects::BoxWidth(c.pixels), c.box) << c.pixels;
}

TEST(BoxBlur, SpreadsAPixelOverItsBox) {
    // One opaque pixel in a row, blurred by a box of 5: a fifth on each of
    // the five pixels around it, nothing beyond.
    std::vector<uint8_t> row(11 * 4, 0);
    for (int c = 0; c < 4; ++c)
        row[5 * 4 + c] = 255;
    BoxBlur(Plane{row.data(), 11, 1, 4, 11 * 4}, 5, 1, 1);
    for (int x = 0; x < 11; ++x)
        EXPECT_EQ(row[x * 4 + 3], x >= 3 && x <= 7 ? 51 : 0) << x;
    // Two passes: the box with itself, 1 2 3 4 5 4 3 2 1 (times 255 / 25).
    std::fill(row.begin(), row.end(), 0);
    row[5 * 4 + 3] = 255;
    BoxBlur(Plane{row.data(), 11, 1, 4, 11 * 4}, 5, 1, 2);
    const int expect[11] = {0, 10, 20, 31, 41, 51, 41, 31, 20, 10, 0};
    for (int x = 0; x < 11; ++x)
        EXPECT_NEAR(row[x * 4 + 3], expect[x], 1) << x;
    // Even boxes reach a pixel further, at half weight: 2 is a quarter, a
    // half, a quarter; 4 a quarter on three pixels, an eighth beyond.
    const struct {
        int32_t box;
        int expect[11];
    } even[] = {{2, {0, 0, 0, 0, 63, 127, 63, 0, 0, 0, 0}},
                {4, {0, 0, 0, 31, 63, 63, 63, 31, 0, 0, 0}}};
    for (const auto& c : even) {
        for (int32_t across = 0; across < 2; ++across) {
            std::fill(row.begin(), row.end(), 0);
            row[5 * 4 + 3] = 255;
            // Along the row, then the same down a column.
            Plane p = across ? Plane{row.data(), 1, 11, 4, 4} : Plane{row.data(), 11, 1, 4, 44};
            BoxBlur(p, across ? 1 : c.box, across ? c.box : 1, 1);
            for (int x = 0; x < 11; ++x)
                EXPECT_EQ(row[x * 4 + 3], c.expect[x]) << "box " << c.box << " at " << x;
        }
    }
}

TEST(BoxBlur, KeepsUniformAreasAndPremultipliedColours) {
    std::mt19937 rng(3);
    for (int32_t box : {3, 9, 301}) {
        Surface s;
        s.Resize(40, 30);
        auto px = RandomPixels(rng, 40 * 30);
        std::memcpy(s.pixels.data(), px.data(), px.size());
        BoxBlur(Plane{s.pixels.data(), 40, 30, 4, 160}, box, box, 2);
        for (size_t i = 0; i < s.pixels.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(s.pixels[i + c], s.pixels[i + 3]) << box;
    }
    // Far from the edges a uniform plane stays as it is.
    std::vector<uint8_t> a(64 * 64, 200);
    BoxBlur(Plane{a.data(), 64, 64, 1, 64}, 9, 9, 3);
    EXPECT_EQ(a[32 * 64 + 32], 200);
    EXPECT_LT(a[0], 200);  // the zeros beyond the corner come in
}

// The SSE2 passes against the plain loops, on random planes of every kind.
TEST(BoxBlur, FastPathsMatchThePlainLoops) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> size(1, 150), box(0, 300), passes(1, 3);
    for (int round = 0; round < 60; ++round) {
        int32_t w = size(rng), h = size(rng), channels = round % 3 == 0 ? 1 : 4;
        int32_t bx = std::max(1, box(rng)), by = std::max(1, box(rng));
        int p = passes(rng);
        std::vector<uint8_t> a = RandomPixels(rng, static_cast<size_t>(w) * h);
        a.resize(static_cast<size_t>(w) * h * channels);
        std::vector<uint8_t> b = a;
        size_t stride = static_cast<size_t>(w) * channels;
        BoxBlur(Plane{a.data(), w, h, channels, stride}, bx, by, p);
        BoxBlurScalar(Plane{b.data(), w, h, channels, stride}, bx, by, p);
        ASSERT_EQ(a, b) << w << "x" << h << " channels " << channels << " box " << bx << "x" << by
                        << " passes " << p;
    }
}

// Wide repeated boxes run at a lower resolution: within four levels of
// the full-resolution passes on sharp shapes (the worst case), at every
// width, the layer holding what the blur spreads as layers do.
TEST(BoxBlur, ReducedResolutionStaysCloseToFullResolution) {
    for (int32_t box : {41, 43, 63, 64, 83, 85, 127, 128, 169, 255}) {
        for (int passes : {2, 3, 4}) {
            SCOPED_TRACE("box " + std::to_string(box) + " passes " + std::to_string(passes));
            const int32_t reach = passes * (box / 2), w = 180 + 2 * reach, h = 100 + 2 * reach;
            Surface a;
            a.Resize(w, h);
            FillRect(a, reach, reach, reach + 180, reach + 100, {200, 0, 100, 255});
            FillRect(a, reach + 40, reach + 40, reach + 50, reach + 50, {0, 0, 0, 0});
            FillRect(a, reach + 90, reach, reach + 92, reach + 100, {0, 255, 0, 255});
            Surface b = a;
            Plane pa{a.pixels.data(), w, h, 4, static_cast<size_t>(w) * 4};
            Plane pb{b.pixels.data(), w, h, 4, static_cast<size_t>(w) * 4};
            BoxBlur(pa, box, box, passes);
            effects::BoxBlurFullResolution(pb, box, box, passes);
            int worst = 0;
            for (size_t i = 0; i < a.pixels.size(); ++i)
                worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
            EXPECT_LE(worst, 4);
        }
    }
}

const BlendMode kAllModes[] = {BlendMode::Normal,     BlendMode::Layer,    BlendMode::Multiply,
                               BlendMode::Screen,     BlendMode::Lighten,  BlendMode::Darken,
                               BlendMode::Difference, BlendMode::Add,      BlendMode::Subtract,
                               BlendMode::Invert,     BlendMode::Alpha,    BlendMode::Erase,
                               BlendMode::Overlay,    BlendMode::HardLight};

Px Blend(BlendMode mode, Px src, Px dst, uint32_t coverage = 255) {
    uint8_t s[4] = {src.r, src.g, src.b, src.a}, d[4] = {dst.r, dst.g, dst.b, dst.a};
    effects::BlendRow(mode, d, s, 1, coverage);
    return {d[0], d[1], d[2], d[3]};
}

TEST(BlendModes, OpaqueColoursByMode) {
    const Px src{200, 100, 0, 255}, dst{100, 200, 50, 255};
    const struct {
        BlendMode mode;
        Px result;
    } cases[] = {
        {BlendMode::Normal, src},
        {BlendMode::Layer, src},
        {BlendMode::Multiply, {78, 78, 0, 255}},    // s * d / 255
        {BlendMode::Screen, {222, 222, 50, 255}},   // s + d - s * d / 255
        {BlendMode::Lighten, {200, 200, 50, 255}},  // the larger
        {BlendMode::Darken, {100, 100, 0, 255}},    // the smaller
        {BlendMode::Difference, {100, 100, 50, 255}},
        {BlendMode::Add, {255, 255, 50, 255}},     // clamped at 255
        {BlendMode::Subtract, {0, 100, 50, 255}},  // d - s, floor 0
        {BlendMode::Invert, {155, 55, 205, 255}},  // 255 - d, the source's colour unused
        {BlendMode::Alpha, dst},                   // opaque source: dst unchanged
        {BlendMode::Erase, {0, 0, 0, 0}},          // opaque source: all gone
        // Overlay tests the destination (light green: screen), hard light
        // the source (light red: screen; dark: multiply).
        {BlendMode::Overlay, {156, 189, 0, 255}},
        {BlendMode::HardLight, {189, 156, 0, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Blend(c.mode, src, dst), c.result) << static_cast<int>(c.mode);
}

TEST(BlendModes, TransparentPartsAndCoverage) {
    const Px dst{100, 200, 50, 255};
    for (BlendMode mode : kAllModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        // A clear source leaves everything but Erase's opposite, Alpha, as it was.
        Px clear = Blend(mode, {0, 0, 0, 0}, dst);
        if (mode == BlendMode::Alpha)
            EXPECT_EQ(clear, (Px{0, 0, 0, 0}));
        else
            EXPECT_EQ(clear, dst);
        // No coverage: nothing changes.
        EXPECT_EQ(Blend(mode, {10, 20, 30, 255}, dst, 0), dst);
    }
    // Half the alpha: alpha halves what is under it, erase keeps half.
    EXPECT_EQ(Blend(BlendMode::Alpha, {0, 0, 0, 128}, dst), (Px{50, 100, 25, 128}));
    EXPECT_EQ(Blend(BlendMode::Erase, {0, 0, 0, 128}, dst), (Px{50, 100, 25, 127}));
    // Onto a clear destination the colour modes show the source.
    for (BlendMode mode : {BlendMode::Multiply, BlendMode::Screen, BlendMode::Darken,
                           BlendMode::HardLight, BlendMode::Overlay})
        EXPECT_EQ(Blend(mode, {200, 100, 0, 255}, {0, 0, 0, 0}), (Px{200, 100, 0, 255}))
            << static_cast<int>(mode);
}

// Opaque colours throughout, as most of a layer over an opaque stage is.
std::vector<uint8_t> Opaque(std::vector<uint8_t> v) {
    for (size_t i = 3; i < v.size(); i += 4)
        v[i] = 255;
    return v;
}

// The SSE2 row kernels against the per-pixel loop, 100,000 pixels a mode:
// mixed alphas, and opaque ones (their shortcut).
TEST(BlendModes, FastRowsMatchThePlainLoop) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> cov(0, 260);
    const int32_t n = 100000;
    for (BlendMode mode : kAllModes) {
        for (bool opaque : {false, true}) {
            SCOPED_TRACE(opaque ? "opaque" : "mixed");
            auto src = RandomPixels(rng, n), dst = RandomPixels(rng, n);
            if (opaque) {
                src = Opaque(src);
                dst = Opaque(dst);
            }
            uint32_t coverage = static_cast<uint32_t>(std::min(cov(rng), 255));
            auto fast = dst, plain = dst;
            effects::BlendRow(mode, fast.data(), src.data(), n, coverage);
            effects::BlendRowScalar(mode, plain.data(), src.data(), n, coverage);
            ASSERT_EQ(fast, plain) << static_cast<int>(mode) << " coverage " << coverage;
            fast = plain = dst;
            effects::BlendRow(mode, fast.data(), src.data(), n, 255);
            effects::BlendRowScalar(mode, plain.data(), src.data(), n, 255);
            ASSERT_EQ(fast, plain) << static_cast<int>(mode);
        }
    }
}

TEST(BlendModes, CompositeClipsToTheSurfaceAndTheMask) {
    Surface dst, layer;
    dst.Resize(6, 4);
    FillRect(dst, 0, 0, 6, 4, {255, 255, 255, 255});
    layer.Resize(4, 4);
    FillRect(layer, 0, 0, 4, 4, {0, 0, 255, 255});
    // Placed at (4, -2): only its bottom-left 2 x 2 pixels land.
    effects::Composite(dst, layer, 4, -2, BlendMode::Normal, nullptr);
    int blue = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            blue += PixelAt(dst, x, y) == (Px{0, 0, 255, 255});
    EXPECT_EQ(blue, 4);
    EXPECT_EQ(PixelAt(dst, 5, 1), (Px{0, 0, 255, 255}));
    // Through a mask covering column 1 fully and column 2 by half.
    raster::CoverageMask mask;
    mask.Reset(6, 4);
    raster::Span spans[] = {{1, 1, 255}, {2, 1, 128}};
    for (int y = 0; y < 4; ++y)
        mask.Add(y, spans, 2);
    effects::Composite(dst, layer, 0, 0, BlendMode::Multiply, &mask);
    EXPECT_EQ(PixelAt(dst, 0, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(PixelAt(dst, 1, 0), (Px{0, 0, 255, 255}));
    EXPECT_EQ(PixelAt(dst, 2, 0), (Px{127, 127, 255, 255}));
}

// A layer composited in a window with a fade: inside the window each pixel
// is what the faded layer composited whole gives it, outside nothing changes.
TEST(BlendModes, CompositeInAWindowWithAFade) {
    std::mt19937 rng(11);
    Surface dst, layer;
    dst.Resize(40, 30);
    layer.Resize(25, 20);
    auto d = RandomPixels(rng, 40 * 30), l = RandomPixels(rng, 25 * 20);
    std::memcpy(dst.pixels.data(), d.data(), d.size());
    std::memcpy(layer.pixels.data(), l.data(), l.size());
    raster::CoverageMask mask;
    mask.Reset(40, 30);
    raster::Span spans[] = {{0, 12, 255}, {12, 3, 90}, {15, 25, 255}};
    for (int y = 0; y < 30; ++y)
        mask.Add(y, spans, 3);
    ColorTransform fade;
    fade.aMul = 0.4;
    uint32_t f = 0;
    ASSERT_TRUE(effects::FadeOf(fade, &f));
    const PixelRect window{9, 4, 31, 17};
    for (BlendMode mode :
         {BlendMode::Normal, BlendMode::Add, BlendMode::Screen, BlendMode::Erase}) {
        for (const raster::CoverageMask* clip :
             {static_cast<raster::CoverageMask*>(nullptr), &mask}) {
            Surface faded = layer, want = dst, got = dst;
            effects::TransformColors(faded, fade);
            effects::Composite(want, faded, 7, 3, mode, clip);
            effects::Composite(got, layer, 7, 3, mode, clip, &window, f);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    const bool inside =
                        x >= window.x0 && x < window.x1 && y >= window.y0 && y < window.y1;
                    ASSERT_EQ(PixelAt(got, x, y), PixelAt(inside ? want : dst, x, y))
                        << "mode " << static_cast<int>(mode) << " at " << x << "," << y;
                }
        }
    }
}

TEST(ColorTransformOfLayers, AlphaOnlyMatchesTheGeneralPath) {
    std::mt19937 rng(5);
    Surface a, b;
    a.Resize(64, 64);
    auto px = RandomPixels(rng, 64 * 64);
    std::memcpy(a.pixels.data(), px.data(), px.size());
    b = a;
    ColorTransform half;
    half.aMul = 0.5;
    effects::TransformColors(a, half);
    // The same transform with a zero add that takes the general path.
    ColorTransform general = half;
    general.rMul = 1.0000001;
    effects::TransformColors(b, general);
    for (size_t i = 0; i < a.pixels.size(); ++i)
        ASSERT_NEAR(a.pixels[i], b.pixels[i], 2) << i;
    // A colour change on straight colours: red to blue, alpha kept.
    Surface c;
    c.Resize(1, 1);
    Put(c, 0, 0, {128, 0, 0, 128});
    ColorTransform swap;
    swap.rMul = 0;
    swap.bAdd = 255;
    effects::TransformColors(c, swap);
    EXPECT_EQ(PixelAt(c, 0, 0), (Px{0, 0, 128, 128}));
}

// Filters on an opaque square of 4 x 4 pixels at (8, 8) in a 20 x 20 layer.
class FilterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        layer.Resize(20, 20);
        FillRect(layer, 8, 8, 12, 12, {255, 0, 0, 255});
    }
    Px At(int x, int y) const { return PixelAt(layer, x, y); }
    void Apply(const Filter& f) { effects::ApplyFilter(layer, f, {1, 1}); }
    Surface layer;
};

Filter Shadow(double distance, double angle = 0) {
    Filter f;
    f.type = Filter::Type::DropShadow;
    f.colors = {{0, 0, 0, 255}};
    f.distance = distance;
    f.angle = angle;
    return f;
}

TEST_F(FilterTest, DropShadowLiesBehindAtItsDistance) {
    Apply(Shadow(3));
    EXPECT_EQ(At(9, 9), (Px{255, 0, 0, 255}));  // the object over its shadow
    EXPECT_EQ(At(13, 9), (Px{0, 0, 0, 255}));   // the shadow, 3 to the right
    EXPECT_EQ(At(7, 9), (Px{0, 0, 0, 0}));      // nothing to the left
    EXPECT_EQ(At(14, 12), (Px{0, 0, 0, 0}));    // nor below
}

TEST_F(FilterTest, DropShadowAngleKnockoutHiddenObjectAndInner) {
    const double kDown = 3.14159265358979 / 2;
    Filter down = Shadow(2, kDown);
    Filter knockout = down;
    knockout.knockout = true;
    Filter hidden = down;
    hidden.compositeSource = false;
    Filter inner = down;
    inner.inner = true;
    // The square's top row (9, 8), its bottom row (9, 11), and below it (9, 13).
    const Px red{255, 0, 0, 255}, black{0, 0, 0, 255}, clear{0, 0, 0, 0};
    const struct {
        const char* name;
        Filter f;
        Px top, bottom, below;
    } cases[] = {
        {"angle", down, red, red, black},
        {"knockout", knockout, clear, clear, black},
        {"hidden object", hidden, clear, black, black},
        // Inner: the outside's shadow falls on the top rows of the object.
        {"inner", inner, black, red, clear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Apply(c.f);
        EXPECT_EQ(At(9, 8), c.top);
        EXPECT_EQ(At(9, 11), c.bottom);
        EXPECT_EQ(At(9, 13), c.below);
    }
}

TEST_F(FilterTest, GlowStrengthAndInnerGlow) {
    Filter glow;
    glow.type = Filter::Type::Glow;
    glow.colors = {{0, 0, 255, 255}};
    glow.blurX = glow.blurY = 3;  // a box of 3: a third of the edge reaches one pixel out
    Apply(glow);
    EXPECT_EQ(At(12, 9).b, 85);
    EXPECT_EQ(At(13, 9).a, 0);
    // Strength 3 makes that a full glow.
    SetUp();
    glow.strength = 3;
    Apply(glow);
    EXPECT_EQ(At(12, 9), (Px{0, 0, 255, 255}));
    // Inner: inside the object, along its edge only.
    SetUp();
    glow.inner = true;
    glow.strength = 1;
    Apply(glow);
    EXPECT_EQ(At(12, 9), (Px{0, 0, 0, 0}));
    Px edge = At(8, 9);
    EXPECT_GT(edge.b, 0);
    EXPECT_LT(edge.r, 255);
    EXPECT_EQ(edge.a, 255);
}

TEST_F(FilterTest, BevelLightAwayFromTheAngleShadowTowardsIt) {
    Filter bevel;
    bevel.type = Filter::Type::Bevel;
    bevel.colors = {{255, 255, 255, 255}, {0, 0, 0, 255}};  // highlight, shadow
    bevel.distance = 1;
    bevel.angle = 0;  // shadow on the right
    bevel.inner = true;
    Apply(bevel);
    EXPECT_EQ(At(8, 9), (Px{255, 255, 255, 255}));  // left column lit
    EXPECT_EQ(At(11, 9), (Px{0, 0, 0, 255}));       // right column in shadow
    EXPECT_EQ(At(9, 9), (Px{255, 0, 0, 255}));      // the middle as it was
    EXPECT_EQ(At(12, 9), (Px{0, 0, 0, 0}));         // nothing outside an inner bevel
    // Outer: outside only; full (on top): both sides of the edge.
    SetUp();
    bevel.inner = false;
    Apply(bevel);
    EXPECT_EQ(At(11, 9), (Px{255, 0, 0, 255}));
    EXPECT_EQ(At(12, 9), (Px{0, 0, 0, 255}));
    EXPECT_EQ(At(7, 9), (Px{255, 255, 255, 255}));
    SetUp();
    bevel.onTop = true;
    Apply(bevel);
    EXPECT_EQ(At(11, 9), (Px{0, 0, 0, 255}));
    EXPECT_EQ(At(12, 9), (Px{0, 0, 0, 255}));
}

TEST_F(FilterTest, GradientFiltersTakeTheirColourFromTheRamp) {
    Filter glow;
    glow.type = Filter::Type::GradientGlow;
    glow.colors = {{0, 255, 0, 0}, {0, 255, 0, 255}};
    glow.ratios = {0, 255};
    glow.blurX = glow.blurY = 3;
    Apply(glow);
    // A third of full intensity: a third of the way along the ramp.
    Px p = At(12, 9);
    EXPECT_NEAR(p.a, 85, 1);
    EXPECT_NEAR(p.g, 85, 1);
    EXPECT_EQ(p.r, 0);
    // A gradient bevel: the shadow side takes the ramp's top.
    SetUp();
    Filter bevel;
    bevel.type = Filter::Type::GradientBevel;
    bevel.colors = {{255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 255, 255}};
    bevel.ratios = {0, 128, 255};
    bevel.distance = 1;
    bevel.inner = true;
    Apply(bevel);
    EXPECT_EQ(At(11, 9), (Px{0, 0, 255, 255}));
    EXPECT_EQ(At(8, 9), (Px{255, 255, 255, 255}));
}

TEST_F(FilterTest, BlurFilterSpreadsEveryChannel) {
    Filter blur;
    blur.blurX = 5;
    blur.blurY = 1;
    Apply(blur);
    EXPECT_EQ(At(6, 9), (Px{51, 0, 0, 51}));  // two pixels out: a fifth
    EXPECT_EQ(At(5, 9), (Px{0, 0, 0, 0}));
    EXPECT_EQ(At(6, 12), (Px{0, 0, 0, 0}));  // no vertical blur
}

TEST_F(FilterTest, ConvolutionShiftsClampsAndKeepsAlpha) {
    Filter shift;
    shift.type = Filter::Type::Convolution;
    shift.matrixX = 3;
    shift.matrixY = 1;
    shift.matrix = {1, 0, 0};  // each pixel takes its left neighbour
    Apply(shift);
    EXPECT_EQ(At(12, 9), (Px{255, 0, 0, 255}));
    EXPECT_EQ(At(8, 9), (Px{0, 0, 0, 0}));
    // Beyond the edge: the default colour when not clamping.
    Surface edge;
    edge.Resize(2, 1);
    Put(edge, 0, 0, {255, 255, 255, 255});
    Put(edge, 1, 0, {255, 255, 255, 255});
    Filter open = shift;
    open.clamp = false;
    open.defaultColor = {0, 0, 255, 255};
    effects::ApplyFilter(edge, open, {1, 1});
    EXPECT_EQ(PixelAt(edge, 0, 0), (Px{0, 0, 255, 255}));
    // Preserved alpha, with a bias on the colours.
    SetUp();
    Filter bias;
    bias.type = Filter::Type::Convolution;
    bias.matrixX = bias.matrixY = 1;
    bias.matrix = {0};
    bias.bias = 100;
    bias.preserveAlpha = true;
    Apply(bias);
    EXPECT_EQ(At(9, 9), (Px{100, 100, 100, 255}));
    EXPECT_EQ(At(0, 0), (Px{0, 0, 0, 0}));
}

TEST_F(FilterTest, ColorMatrixOnStraightColours) {
    Filter m;
    m.type = Filter::Type::ColorMatrix;
    // Red to green, blue set to 64, alpha halved.
    m.colorMatrix = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0.5f, 0};
    Apply(m);
    EXPECT_EQ(At(9, 9), (Px{0, 128, 32, 128}));
    EXPECT_EQ(At(0, 0), (Px{0, 0, 0, 0}));  // clear stays clear whatever the offsets
}

TEST(FilterGrowth, ByKindOffsetAndScale) {
    Filter blur;
    blur.blurX = 10;
    blur.blurY = 4;
    blur.passes = 2;
    Filter shadow = Shadow(4);
    shadow.blurX = shadow.blurY = 3;
    Filter inner = shadow;
    inner.inner = true;
    Filter bevel;
    bevel.type = Filter::Type::Bevel;
    bevel.distance = 2;
    Filter many;
    many.blurX = many.blurY = 255;
    many.passes = 15;
    Filter matrix;
    matrix.type = Filter::Type::ColorMatrix;
    Filter one, two;
    one.blurX = one.blurY = 1;
    two.blurX = two.blurY = 2;
    const struct {
        const char* name;
        Filter f;
        effects::FilterScale scale;
        effects::Growth g;
    } cases[] = {
        // Boxes of 10 and 4, twice: 10 and 4 pixels (an even box reaches
        // half its width); at twice the size, of 19 and 7.
        {"blur", blur, {1, 1}, {10, 4, 10, 4}},
        {"blur at twice the size", blur, {2, 2}, {18, 6, 18, 6}},
        // Scaled, a blur grows beyond its first pixel only: 1 stays sharp,
        // 2 at twice the size is a box of 3.
        {"blur of 1 at four times the size", one, {4, 4}, {0, 0, 0, 0}},
        {"blur of 2", two, {1, 1}, {1, 1, 1, 1}},
        {"blur of 2 at twice the size", two, {2, 2}, {1, 1, 1, 1}},
        {"blur of 2 at three times the size", two, {3, 3}, {2, 2, 2, 2}},
        // Fifteen passes of 255: three deviations (855.3), not 15 * 127.
        {"many passes", many, {1, 1}, {856, 856, 856, 856}},
        // A box of 3 reaches 1; the distance adds on the side it points to.
        {"drop shadow", shadow, {1, 1}, {1, 1, 5, 1}},
        {"inner shadow", inner, {1, 1}, {0, 0, 0, 0}},
        {"bevel", bevel, {1, 1}, {2, 0, 2, 0}},
        {"colour matrix", matrix, {1, 1}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        effects::Growth g = effects::FilterGrowth(c.f, c.scale);
        EXPECT_EQ((std::vector<int32_t>{g.left, g.top, g.right, g.bottom}),
                  (std::vector<int32_t>{c.g.left, c.g.top, c.g.right, c.g.bottom}))
            << c.name;
    }
    // Hostile sizes stay bounded.
    Filter huge;
    huge.blurX = huge.blurY = 1e30;
    huge.passes = 31;
    effects::Growth g = effects::FilterGrowth(huge, {64, 64});
    EXPECT_LE(g.left, effects::kMaxFilterPasses * effects::kMaxBox / 2);
}

TEST(NineSlice, CornersKeepTheirSizeTheCentreStretches) {
    effects::NineSlice s;
    s.bounds = {0, 300, 0, 300};
    s.grid = {100, 200, 100, 200};
    s.scaleX = 3;  // 900 wide: corners of 100, centre of 700
    s.scaleY = 1;
    const struct {
        PointD in, out;
    } cases[] = {
        {{0, 0}, {0, 0}},         {{50, 50}, {50, 50}},     {{100, 100}, {100, 100}},
        {{150, 150}, {450, 150}}, {{200, 200}, {800, 200}}, {{300, 300}, {900, 300}},
    };
    for (const auto& c : cases) {
        PointD p = effects::SlicePoint(s, c.in);
        EXPECT_NEAR(p.x, c.out.x, 1e-9) << c.in.x;
        EXPECT_NEAR(p.y, c.out.y, 1e-9) << c.in.y;
    }
    // Smaller than its corners: they shrink alike and the centre is gone.
    s.scaleX = 0.5;  // 150 wide
    EXPECT_NEAR(effects::SlicePoint(s, {100, 0}).x, 75, 1e-9);
    EXPECT_NEAR(effects::SlicePoint(s, {150, 0}).x, 75, 1e-9);
    EXPECT_NEAR(effects::SlicePoint(s, {300, 0}).x, 150, 1e-9);
    // Mirrored: the same, the other way.
    s.scaleX = -3;
    EXPECT_NEAR(effects::SlicePoint(s, {50, 0}).x, -50, 1e-9);
}

TEST(NineSlice, ShapesFollowTheirPlacementAndStrokesKeepTheirWidth) {
    Shape sq;
    sq.styles.push_back({{SolidFill({255, 0, 0, 255})}, {Line(20, {0, 0, 0, 255})}});
    sq.records.push_back(Styles(0, 1, 1));
    AddRect(sq.records, 0, 0, 100, 100);
    sq.bounds = sq.edgeBounds = {0, 100, 0, 100};
    effects::NineSlice s;
    s.bounds = {0, 300, 0, 300};
    s.grid = {100, 200, 100, 200};
    s.scaleX = s.scaleY = 3;
    // The square placed in the bottom-right corner keeps its size there.
    Shape out = effects::SliceShape(sq, Matrix::Translate(200, 200), s);
    EXPECT_EQ(out.bounds, (Rect{800, 900, 800, 900}));
    EXPECT_EQ(out.styles[0].lines[0].width, 20);
    // Stretched over the centre: from the corner's end to the far corner's start.
    Shape mid = effects::SliceShape(sq, Matrix::Translate(100, 100), s);
    EXPECT_EQ(mid.bounds, (Rect{100, 800, 100, 800}));
}

}  // namespace
}  // namespace zel::swf
