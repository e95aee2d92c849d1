#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "swf/raster/gradient.h"
#include "swf/raster/paint.h"

namespace zel::swf {
namespace {

using raster::ColorRamp;
using raster::Pixel;

Gradient Stops(std::vector<std::pair<uint8_t, Rgba>> stops,
               InterpolationMode mode = InterpolationMode::Normal) {
    Gradient g;
    g.interpolation = mode;
    for (auto& [r, c] : stops)
        g.records.push_back({r, c});
    return g;
}

// What Shade gives pixels x .. x+len-1 of row y, a uniform run spelled out.
std::vector<Pixel> Shaded(const raster::Paint& p, int32_t y, int32_t x, int32_t len) {
    std::vector<Pixel> out(static_cast<size_t>(len));
    Pixel u = 0;
    if (raster::Shade(p, y, x, len, out.data(), &u)) std::fill(out.begin(), out.end(), u);
    return out;
}
Pixel ShadedAt(const raster::Paint& p, int32_t y, int32_t x) {
    return Shaded(p, y, x, 1)[0];
}

Rgba Unpack(Pixel p) {
    return {static_cast<uint8_t>(p & 0xFF), static_cast<uint8_t>((p >> 8) & 0xFF),
            static_cast<uint8_t>((p >> 16) & 0xFF), static_cast<uint8_t>(p >> 24)};
}

const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255}, kCyan{0, 255, 255, 255},
    kMagenta{255, 0, 255, 255}, kYellow{255, 255, 0, 255};

TEST(GradientRamp, StopsAndInterpolation) {
    ColorRamp ramp;
    raster::BuildRamp(Stops({{0, kRed}, {255, kBlue}}), {}, ramp);
    EXPECT_EQ(Unpack(ramp.entries[0]), kRed);
    EXPECT_EQ(Unpack(ramp.entries[255]), kBlue);
    Rgba mid = Unpack(ramp.entries[51]);  // a fifth of the way
    EXPECT_EQ(mid.r, 204);
    EXPECT_EQ(mid.b, 51);
    EXPECT_TRUE(ramp.opaque);

    // Before the first stop and after the last, their colours hold.
    raster::BuildRamp(Stops({{64, kGreen}, {192, kWhite}}), {}, ramp);
    EXPECT_EQ(Unpack(ramp.entries[0]), kGreen);
    EXPECT_EQ(Unpack(ramp.entries[64]), kGreen);
    EXPECT_EQ(Unpack(ramp.entries[128]).r, 128);
    EXPECT_EQ(Unpack(ramp.entries[200]), kWhite);
}

TEST(GradientRamp, UnorderedStops) {
    struct Case {
        const char* name;
        Gradient g;
        std::vector<std::pair<int, Rgba>> entries;
    };
    const Case cases[] = {
        // Stops sharing a ratio show one entry each, in order.
        {"shared ratios",
         Stops({{6, kRed}, {6, kGreen}, {6, kBlue}, {6, kBlack}, {150, kWhite}}),
         {{5, kRed}, {6, kRed}, {7, kGreen}, {8, kBlue}, {150, kWhite}, {255, kWhite}}},
        // A ratio going back ends the segment before it after one entry.
        {"ratio going back",
         Stops({{31, kRed},
                {80, kGreen},
                {50, kCyan},
                {100, kMagenta},
                {200, kBlue},
                {150, kYellow}}),
         {{0, kRed},
          {31, kRed},
          {80, kGreen},
          {100, kMagenta},
          {200, kBlue},
          {201, kYellow},
          {255, kYellow}}},
    };
    for (const auto& c : cases) {
        ColorRamp ramp;
        raster::BuildRamp(c.g, {}, ramp);
        for (auto [e, color] : c.entries)
            EXPECT_EQ(Unpack(ramp.entries[e]), color) << c.name << " " << e;
    }
    // Between 50 and 100 after the step back: cyan to magenta, 31/50 of the way at 81.
    ColorRamp ramp;
    raster::BuildRamp(cases[1].g, {}, ramp);
    Rgba e81 = Unpack(ramp.entries[81]);
    EXPECT_NEAR(e81.r, 255 * 31 / 50, 1);
    EXPECT_NEAR(e81.g, 255 - 255 * 31 / 50, 1);
    EXPECT_EQ(e81.b, 255);
}

TEST(GradientRamp, LinearRgbInterpolatesInLinearLight) {
    ColorRamp normal, linear;
    raster::BuildRamp(Stops({{0, kBlack}, {254, kWhite}}), {}, normal);
    raster::BuildRamp(Stops({{0, kBlack}, {254, kWhite}}, InterpolationMode::LinearRgb), {},
                      linear);
    // Half way in linear light is 0.5, which is 188 in sRGB.
    EXPECT_NEAR(Unpack(normal.entries[127]).r, 128, 1);
    EXPECT_NEAR(Unpack(linear.entries[127]).r, 188, 1);
    EXPECT_EQ(Unpack(linear.entries[0]), kBlack);
    EXPECT_EQ(Unpack(linear.entries[254]), kWhite);
}

TEST(GradientRamp, HighQualityRunsOneEntryAhead) {
    // At high quality entry e has the colour of entry e + 1 at low quality,
    // inside each segment; stops the cursor has not reached stay where they are.
    const InterpolationMode modes[] = {InterpolationMode::Normal, InterpolationMode::LinearRgb};
    for (InterpolationMode mode : modes) {
        Gradient g =
            Stops({{31, kRed}, {80, kGreen}, {50, kCyan}, {200, kBlue}, {150, kYellow}}, mode);
        ColorRamp low, high;
        raster::BuildRamp(g, {}, low, Quality::Low);
        raster::BuildRamp(g, {}, high, Quality::High);
        EXPECT_EQ(Unpack(low.entries[31]), kRed);
        EXPECT_EQ(Unpack(high.entries[30]), kRed);
        for (int e : {31, 32, 60, 78, 79, 81, 120, 199})
            EXPECT_EQ(high.entries[e], low.entries[e + 1]) << "entry " << e;
        EXPECT_EQ(Unpack(high.entries[79]), kGreen);
        // Past blue at 200 the next stop goes back to 150: blue holds for one
        // entry at both qualities, then the last colour.
        EXPECT_EQ(Unpack(low.entries[200]), kBlue);
        EXPECT_EQ(Unpack(high.entries[200]), kBlue);
        EXPECT_EQ(Unpack(high.entries[201]), kYellow);
        EXPECT_EQ(Unpack(high.entries[255]), kYellow);
    }
}

TEST(GradientRamp, ColorTransformAndAlpha) {
    ColorTransform cx;
    cx.rMul = 0;
    cx.rAdd = 10;
    cx.aMul = 0.5;
    ColorRamp ramp;
    raster::BuildRamp(Stops({{0, kRed}, {255, kBlue}}), cx, ramp);
    EXPECT_FALSE(ramp.opaque);
    // Straight (10, 0, 0, 127) premultiplied.
    Rgba first = Unpack(ramp.entries[0]);
    EXPECT_EQ(first.a, 127);
    EXPECT_EQ(first.r, 5);
    Rgba last = Unpack(ramp.entries[255]);
    EXPECT_EQ(last.b, 127);
    EXPECT_EQ(last.r, 5);

    raster::BuildRamp(Gradient{}, {}, ramp);  // no stops: invisible
    EXPECT_EQ(ramp.entries[100], 0u);
}

// A horizontal gradient over 32 pixels: device x -> gradient x.
raster::Paint Horizontal(const ColorRamp& ramp, raster::Paint::Kind kind, SpreadMode spread) {
    raster::Paint p;
    p.kind = kind;
    p.ramp = &ramp;
    p.spread = spread;
    p.toPaint = {1024, 0, 0, 1024, -16384, -16384};
    return p;
}

TEST(GradientPaint, SpreadModes) {
    ColorRamp ramp;
    raster::BuildRamp(Stops({{0, kBlack}, {255, kRed}}), {}, ramp);
    struct Case {
        SpreadMode spread;
        int x;
        int entry;  // red channel = entry on this ramp
    };
    // Pixel centre x + 0.5 is at t = (x + 0.5) / 32.
    const Case cases[] = {
        {SpreadMode::Pad, 8, 68},      {SpreadMode::Pad, 40, 255},
        {SpreadMode::Pad, -9, 0},      {SpreadMode::Repeat, 8, 68},
        {SpreadMode::Repeat, 40, 68},  {SpreadMode::Repeat, -24, 68},
        {SpreadMode::Reflect, 8, 68},  {SpreadMode::Reflect, 40, 187},
        {SpreadMode::Reflect, 56, 59}, {SpreadMode::Reflect, -9, 67},
    };
    for (const auto& c : cases) {
        raster::Paint p = Horizontal(ramp, raster::Paint::Kind::Linear, c.spread);
        Pixel out = ShadedAt(p, 3, c.x);
        EXPECT_NEAR(static_cast<int>(out & 0xFF), c.entry, 1)
            << "spread " << static_cast<int>(c.spread) << " x " << c.x;
    }
    // A row shades like single pixels.
    raster::Paint p = Horizontal(ramp, raster::Paint::Kind::Linear, SpreadMode::Reflect);
    std::vector<Pixel> row = Shaded(p, 0, -20, 100);
    for (int i = 0; i < 100; i += 7)
        EXPECT_EQ(row[static_cast<size_t>(i)], ShadedAt(p, 0, -20 + i)) << i;
}

TEST(GradientPaint, RadialAndFocal) {
    ColorRamp ramp;
    raster::BuildRamp(Stops({{0, kBlack}, {255, kRed}}), {}, ramp);
    // Gradient square centred on device (50, 50), radius 32 pixels.
    raster::Paint radial;
    radial.kind = raster::Paint::Kind::Radial;
    radial.ramp = &ramp;
    radial.toPaint = {512, 0, 0, 512, -50 * 512, -50 * 512};
    auto at = [](const raster::Paint& p, double x, double y) {
        return static_cast<int>(ShadedAt(p, static_cast<int>(y), static_cast<int>(x)) & 0xFF);
    };
    EXPECT_LE(at(radial, 50, 50), 8);
    EXPECT_NEAR(at(radial, 66, 50), 128, 6);  // half the radius
    EXPECT_NEAR(at(radial, 50, 34), 128, 6);
    EXPECT_EQ(at(radial, 90, 50), 255);  // padded beyond the circle

    raster::Paint focal = radial;
    focal.kind = raster::Paint::Kind::Focal;
    focal.focal = 0.5;  // focal point at device (66, 50)
    EXPECT_LE(at(focal, 66, 50), 12);
    EXPECT_GE(at(focal, 81, 50), 240);  // near the circle towards the focal side
    EXPECT_GE(at(focal, 18, 50), 240);  // and on the far side
    // Half way from the focal point to the circle, on both sides.
    EXPECT_NEAR(at(focal, 74, 50), 128, 10);
    EXPECT_NEAR(at(focal, 42, 50), 128, 10);
}

TEST(GradientPaint, RowsShadeLikeSinglePixels) {
    // Long rows take the four-pixel paths, single pixels the plain one; ramps
    // with hard steps show any difference in interpolation.
    ColorRamp ramp;
    raster::BuildRamp(
        Stops({{0, kBlack}, {60, {255, 0, 0, 128}}, {61, kCyan}, {255, {0, 0, 255, 20}}}), {},
        ramp);
    const raster::Paint::Kind kinds[] = {raster::Paint::Kind::Linear, raster::Paint::Kind::Radial,
                                         raster::Paint::Kind::Focal};
    const SpreadMode spreads[] = {SpreadMode::Pad, SpreadMode::Reflect, SpreadMode::Repeat};
    const Matrix matrices[] = {{700, 300, -200, 900, -30000, -20000},
                               {-40, 3000, 2500, 10, 4000, -60000},
                               {35, -20, 10, 60, -15000, 2000}};
    for (auto kind : kinds) {
        for (SpreadMode spread : spreads) {
            for (const Matrix& m : matrices) {
                raster::Paint p;
                p.kind = kind;
                p.ramp = &ramp;
                p.spread = spread;
                p.focal = -0.7;
                p.toPaint = m;
                std::vector<Pixel> row = Shaded(p, 5, -40, 603);
                for (int i = 0; i < 603; ++i) {
                    ASSERT_EQ(row[static_cast<size_t>(i)], ShadedAt(p, 5, -40 + i))
                        << "kind " << static_cast<int>(kind) << " spread "
                        << static_cast<int>(spread) << " i " << i;
                }
            }
        }
    }
}

// Where ShadesAlike says so, a run shaded at once gives each of its pieces
// what shading the piece alone gives; linear gradients too steep for exact
// steps over the run are the ones it turns down.
TEST(GradientPaint, RunsThatShadeAlikeMatchTheirPieces) {
    ColorRamp ramp;
    raster::BuildRamp(Stops({{0, kBlack}, {100, {255, 0, 0, 128}}, {101, kCyan}, {255, kWhite}}),
                      {}, ramp);
    struct Case {
        raster::Paint::Kind kind;
        Matrix m;
        bool alike;
    };
    const Case cases[] = {
        {raster::Paint::Kind::Linear, {700, 300, -200, 900, -30000, -20000}, true},
        {raster::Paint::Kind::Linear, {35, -20, 10, 60, -15000, 2000}, true},
        {raster::Paint::Kind::Linear, {3e6, 0, 0, 1, -1e7, 0}, false},  // ramps a pixel apart
        {raster::Paint::Kind::Radial, {3e6, 0, 0, 1, -1e7, 0}, true},
        {raster::Paint::Kind::Focal, {-40, 3000, 2500, 10, 4000, -60000}, true},
    };
    for (const Case& c : cases) {
        for (SpreadMode spread : {SpreadMode::Pad, SpreadMode::Reflect, SpreadMode::Repeat}) {
            raster::Paint p;
            p.kind = c.kind;
            p.ramp = &ramp;
            p.spread = spread;
            p.focal = 0.4;
            p.toPaint = c.m;
            const int32_t y = 3, x = -25, len = 700;
            ASSERT_EQ(raster::ShadesAlike(p, y, x, len), c.alike) << static_cast<int>(c.kind);
            if (!c.alike) continue;
            const std::vector<Pixel> whole = Shaded(p, y, x, len);
            for (int32_t at = 0, n = 1; at < len; at += n, n = n * 3 % 97 + 1) {
                n = std::min(n, len - at);
                const std::vector<Pixel> piece = Shaded(p, y, x + at, n);
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(piece[static_cast<size_t>(i)], whole[static_cast<size_t>(at + i)])
                        << "kind " << static_cast<int>(c.kind) << " pixel " << at + i;
            }
        }
    }
}

TEST(GradientPaint, UniformRunsAreTheShadedColour) {
    ColorRamp ramp;
    raster::BuildRamp(Stops({{0, kBlack}, {128, kRed}, {255, kBlue}}), {}, ramp);
    struct Case {
        const char* name;
        Matrix toPaint;
        SpreadMode spread;
        int x, len;
        bool uniform;
    };
    const Case cases[] = {
        // Only y moves the position: every row is one colour.
        {"along the row", {0, 0, 1024, 0, -16384, 0}, SpreadMode::Pad, -5, 500, true},
        {"padded before the start", {64, 0, 0, 64, -16384, 0}, SpreadMode::Pad, -400, 100, true},
        {"padded past the end", {64, 0, 0, 64, -16384, 0}, SpreadMode::Pad, 900, 300, true},
        {"across the ramp", {64, 0, 0, 64, -16384, 0}, SpreadMode::Pad, 0, 300, false},
        {"from the pad into the ramp",
         {64, 0, 0, 64, -16384, 0},
         SpreadMode::Pad,
         -100,
         110,
         false},
        {"repeat beyond the end is no pad",
         {64, 0, 0, 64, -16384, 0},
         SpreadMode::Repeat,
         900,
         300,
         false},
        {"one pixel", {64, 0, 0, 64, -16384, 0}, SpreadMode::Reflect, 37, 1, true},
    };
    for (const Case& c : cases) {
        raster::Paint p;
        p.kind = raster::Paint::Kind::Linear;
        p.ramp = &ramp;
        p.spread = c.spread;
        p.toPaint = c.toPaint;
        std::vector<Pixel> span(static_cast<size_t>(c.len), 0x12345678u);
        Pixel u = 0x12345678u;
        const bool uniform = raster::Shade(p, 7, c.x, c.len, span.data(), &u);
        EXPECT_EQ(uniform, c.uniform) << c.name;
        if (uniform) {
            EXPECT_EQ(span[0], 0x12345678u) << c.name << ": a uniform span is not written";
        }
        // Either way every pixel has the colour it has shaded alone.
        for (int i = 0; i < c.len; ++i)
            ASSERT_EQ(uniform ? u : span[static_cast<size_t>(i)], ShadedAt(p, 7, c.x + i))
                << c.name << " pixel " << i;
    }
}

TEST(GradientPaint, NonFiniteMatrixStaysInRamp) {
    ColorRamp ramp;
    raster::BuildRamp(Stops({{0, kBlack}, {255, kRed}}), {}, ramp);
    for (auto kind :
         {raster::Paint::Kind::Linear, raster::Paint::Kind::Radial, raster::Paint::Kind::Focal}) {
        raster::Paint p;
        p.kind = kind;
        p.ramp = &ramp;
        p.toPaint = {1e300, 0, 0, 1e300, std::nan(""), 0};
        for (Pixel v : Shaded(p, 0, 0, 16))
            EXPECT_EQ(v >> 24, 255u);
    }
}

}  // namespace
}  // namespace zel::swf
