// Text drawn: static text and fields through the player, and the renderer's
// text call on its own (frames, clipping, masks, the glyph cache, compositing).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "swf/format/tags.h"
#include "swf/player/player.h"
#include "swf/render/renderer.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"
#include "text_fixtures.h"

namespace zel::swf {
namespace {

Rgba At(const Surface& s, int x, int y) {
    const uint8_t* p = s.Row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

const Rgba kWhite{255, 255, 255, 255};
const Rgba kBlack{0, 0, 0, 255};

Surface Stage(std::vector<uint8_t> movie, Quality q) {
    Player p;
    EXPECT_TRUE(p.LoadMovieData(std::move(movie)));
    p.SetQuality(q);
    Surface s;
    p.RenderStage(s, 1.0);
    return s;
}

class TextThroughThePlayer : public testing::TestWithParam<Quality> {};

TEST_P(TextThroughThePlayer, StaticTextDrawsItsGlyphBoxes) {
    Surface s = Stage(fixtures::StaticTextMovie(), GetParam());
    // Red "AB i" on the baseline at 30 px from x 10: A covers x 11.25..18.75,
    // B from 21.25, and they rise 13.7 px.
    EXPECT_EQ(At(s, 15, 25), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(s, 24, 25), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(s, 20, 25), kWhite);
    EXPECT_EQ(At(s, 15, 14), kWhite);
    EXPECT_EQ(At(s, 15, 31), kWhite);
    // Blue "WA" of the DefineFont with its font info, at 70 px: W is twice
    // as wide.
    EXPECT_EQ(At(s, 27, 65), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(s, 30, 65), kWhite);
    EXPECT_EQ(At(s, 33, 65), (Rgba{0, 0, 255, 255}));
}

TEST_P(TextThroughThePlayer, AFieldsFrameIsOnePixelAlongItsBox) {
    Surface s = Stage(fixtures::EditTextMovie(), GetParam());
    // Field 4 at (10, 125) px, 150 x 70 px: left and top inside, right and
    // bottom just outside, the far corner left out.
    EXPECT_EQ(At(s, 10, 125), kBlack);
    EXPECT_EQ(At(s, 160, 125), kBlack);
    EXPECT_EQ(At(s, 160, 194), kBlack);
    EXPECT_EQ(At(s, 10, 195), kBlack);
    EXPECT_EQ(At(s, 159, 195), kBlack);
    EXPECT_EQ(At(s, 160, 195), kWhite);
    EXPECT_EQ(At(s, 161, 150), kWhite);
    EXPECT_EQ(At(s, 11, 150), kWhite);
    EXPECT_EQ(At(s, 10, 150), kBlack);
}

TEST_P(TextThroughThePlayer, GlyphsStayInsideTheirField) {
    writer::MovieWriter m({0, 4000, 0, 1000}, 12, 8);
    m.Background(kWhite);
    m.Tag(TagCode::DefineFont2, writer::DefineFont23Body(fixtures::BoxFont(1, "Box", U"W")));
    text::EditTextDefinition e = fixtures::EditField(2, {0, 1000, 0, 800}, 1, 400, "WWWWWW");
    e.useOutlines = true;
    m.Tag(TagCode::DefineEditText, writer::DefineEditTextBody(e));
    m.Place(1, 2).ShowFrame();
    Surface s = Stage(m.Build(), GetParam());
    EXPECT_EQ(At(s, 10, 10), kBlack);  // the first W
    EXPECT_EQ(At(s, 49, 10), kBlack);  // the third, cut at the box's edge (50 px)
    EXPECT_EQ(At(s, 51, 10), kWhite);
    EXPECT_EQ(At(s, 70, 10), kWhite);
}

INSTANTIATE_TEST_SUITE_P(Qualities, TextThroughThePlayer,
                         testing::Values(Quality::Low, Quality::High),
                         [](const auto& p) { return p.param == Quality::Low ? "Low" : "High"; });

// A drawing of one square glyph (unit square scaled to `size` twips) at (x, y).
TextDrawing Square(double x, double y, double size, Rgba c) {
    static const std::shared_ptr<const Shape> unit = [] {
        auto s = std::make_shared<Shape>(writer::GlyphShape({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}));
        return s;
    }();
    TextDrawing d;
    d.box = {0, 100000, 0, 100000};
    d.runs.push_back({c, {{unit.get(), Matrix{size, 0, 0, size, x, y}}}});
    d.outlines.push_back(unit);
    return d;
}

class RendererText : public testing::Test {
  protected:
    void Begin(Rgba background, Quality q = Quality::High) {
        surface_.Resize(40, 40);
        r_.BeginFrame(surface_, background, Matrix{0.05, 0, 0, 0.05, 0, 0}, q);
    }
    Renderer r_;
    Surface surface_;
};

TEST_F(RendererText, TextAsAMaskLetsThroughWhereItsGlyphsAre) {
    Begin(kWhite);
    r_.PushMask();
    r_.DrawText(Square(100, 100, 200, kBlack), Matrix{}, ColorTransform{});
    r_.ActivateMask();
    Shape full;
    full.styles.resize(1);
    FillStyle red;
    red.color = {255, 0, 0, 255};
    full.styles[0].fills.push_back(red);
    full.records = writer::GlyphShape({{{0, 0}, {800, 0}, {800, 800}, {0, 800}}}).records;
    r_.DrawShape(full, Matrix{}, ColorTransform{});
    r_.PopMask();
    r_.EndFrame();
    EXPECT_EQ(At(surface_, 7, 7), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(surface_, 20, 20), kWhite);
}

TEST_F(RendererText, GlyphsAreFlattenedOncePerScale) {
    TextDrawing small = Square(100, 100, 200, kBlack), big = Square(100, 100, 400, kBlack);
    big.runs[0].glyphs.push_back(small.runs[0].glyphs[0]);
    auto flattens = [&] { return r_.GetStats().glyphFlattens; };
    Begin(kWhite);
    r_.DrawText(big, Matrix{}, ColorTransform{});
    r_.EndFrame();
    EXPECT_EQ(flattens(), 2u);  // one outline at two sizes
    Begin(kWhite);
    r_.DrawText(big, Matrix{}, ColorTransform{});
    r_.DrawText(small, Matrix::Translate(200, 0), ColorTransform{});
    r_.EndFrame();
    EXPECT_EQ(flattens(), 2u);
}

TEST_F(RendererText, GlyphsSharingAPixelAddTheirCoverageThere) {
    // Two squares meeting in the middle of pixel 10: it is covered as if by one.
    TextDrawing d = Square(0, 100, 210, kBlack);
    d.runs[0].glyphs.push_back({d.runs[0].glyphs[0].outline, Matrix{190, 0, 0, 210, 210, 100}});
    Begin(kWhite);
    r_.DrawText(d, Matrix{}, ColorTransform{});
    r_.EndFrame();
    EXPECT_EQ(At(surface_, 10, 8), At(surface_, 5, 8));
    EXPECT_EQ(At(surface_, 5, 8), kBlack);
}

TEST_F(RendererText, KeptCoverageGivesThePixelsOfDrawingAfresh) {
    // A text of many glyphs at fractional positions, drawn in five frames:
    // the first two draw it, the later ones replay what the second kept;
    // moved, it is drawn afresh again.
    TextDrawing d;
    d.id = NewTextDrawingId();
    d.box = {0, 800, 0, 800};
    d.clip = true;
    auto unit = Square(0, 0, 1, kBlack).outlines[0];
    d.outlines.push_back(unit);
    GlyphRun red{{255, 0, 0, 255}, {}}, blue{{0, 0, 255, 255}, {}};
    for (int i = 0; i < 12; ++i) {
        Matrix g{37.0 + i, 3, -5, 41, 13.7 * i, 17.3 * i + 5};
        (i % 3 ? red : blue).glyphs.push_back({unit.get(), g});
    }
    d.runs = {red, blue};
    for (Quality q : {Quality::Low, Quality::High}) {
        std::vector<Surface> frames;
        for (int f = 0; f < 5; ++f) {
            Begin(kWhite, q);
            r_.DrawText(d, Matrix::Translate(f == 4 ? 7.5 : 0, 0), ColorTransform{});
            r_.EndFrame();
            frames.push_back(surface_);
            if (f == 3) {
                EXPECT_GT(r_.GetStats().textCoverageBytes, 0u);
            }
        }
        EXPECT_EQ(frames[1].pixels, frames[0].pixels);
        EXPECT_EQ(frames[2].pixels, frames[0].pixels);
        EXPECT_EQ(frames[3].pixels, frames[0].pixels);
        EXPECT_NE(frames[4].pixels, frames[0].pixels);
    }
    uint64_t rasters = r_.GetStats().glyphRasters;
    Begin(kWhite);
    r_.DrawText(d, Matrix{}, ColorTransform{});
    r_.EndFrame();
    EXPECT_EQ(r_.GetStats().glyphRasters, rasters);
}

TEST_F(RendererText, GlyphCoverageStaysUnderItsLimitAndRedrawsWhatItDropped) {
    // 900 placements of a 190-pixel glyph over the whole surface, each at a
    // sub-pixel phase of its own: far more coverage than the cache keeps.
    TextDrawing d = Square(0, 0, 3800, kBlack);
    d.id = NewTextDrawingId();
    const PlacedGlyph g = d.runs[0].glyphs[0];
    d.runs[0].glyphs.clear();
    constexpr int kPlacements = 900;
    for (int i = 0; i < kPlacements; ++i) {
        PlacedGlyph p = g;
        p.matrix.tx = -100 + (i % 256) * 20.0 / 256;  // 1/256 pixel apart
        p.matrix.ty = -100 + (i / 256) * 20.0 / 256;
        d.runs[0].glyphs.push_back(p);
    }
    for (int frame = 0; frame < 2; ++frame) {
        Begin(kWhite);
        r_.DrawText(d, Matrix{}, ColorTransform{});
        r_.EndFrame();
        const Renderer::Stats st = r_.GetStats();
        EXPECT_LE(st.glyphCoverageBytes, size_t{24} << 20);  // the renderer's glyph budget
        EXPECT_LT(st.glyphCoverages, static_cast<size_t>(kPlacements));
        // Every placement was rasterised once, and what was dropped again.
        EXPECT_GT(st.glyphRasters, static_cast<uint64_t>(kPlacements) * frame);
        for (int y = 0; y < 40; y += 13)
            for (int x = 0; x < 40; x += 13)
                ASSERT_EQ(At(surface_, x, y), kBlack) << frame << " " << x << "," << y;
    }
}

TEST_F(RendererText, EveryQualityButLowSmoothsGlyphEdgesAsShapesAre) {
    // A square glyph from 5.25 to 14.75 px: its edge pixels half covered
    // when anti-aliased (a quarter white), and the same pixels as a square
    // shape there.
    Shape shape = writer::GlyphShape({{{105, 105}, {295, 105}, {295, 295}, {105, 295}}});
    FillStyle black;
    black.color = kBlack;
    shape.styles.resize(1);
    shape.styles[0].fills.push_back(black);
    struct Case {
        Quality quality;
        bool smooth;
    };
    for (Case c : {Case{Quality::Low, false}, Case{Quality::Medium, true},
                   Case{Quality::High, true}, Case{Quality::Best, true}}) {
        SCOPED_TRACE(static_cast<int>(c.quality));
        Begin(kWhite, c.quality);
        r_.DrawText(Square(105, 105, 190, kBlack), Matrix{}, ColorTransform{});
        r_.EndFrame();
        const Surface text = surface_;
        Begin(kWhite, c.quality);
        r_.DrawShape(shape, Matrix{}, ColorTransform{});
        r_.EndFrame();
        EXPECT_EQ(text.pixels, surface_.pixels);
        const Rgba edge = At(text, 5, 10);
        if (c.smooth)
            EXPECT_NEAR(edge.r, 64, 2);
        else
            EXPECT_TRUE(edge == kWhite || edge == kBlack);
        EXPECT_EQ(At(text, 10, 10), kBlack);
    }
}

TEST_F(RendererText, OpaqueGlyphsLandALevelBelowTheirColourOverLighterPixels) {
    const Rgba pink{255, 153, 204, 255};
    for (Quality q : {Quality::Low, Quality::High}) {
        Begin(kWhite, q);
        r_.DrawText(Square(100, 100, 200, pink), Matrix{}, ColorTransform{});
        r_.EndFrame();
        EXPECT_EQ(At(surface_, 7, 7), (Rgba{255, 152, 203, 255}));
        Begin(kBlack, q);
        r_.DrawText(Square(100, 100, 200, pink), Matrix{}, ColorTransform{});
        r_.EndFrame();
        EXPECT_EQ(At(surface_, 7, 7), pink);
    }
    // Translucent text blends as shapes do.
    Begin(kBlack);
    ColorTransform half;
    half.aMul = 0.5;
    r_.DrawText(Square(100, 100, 200, {200, 0, 0, 255}), Matrix{}, half);
    r_.EndFrame();
    EXPECT_NEAR(At(surface_, 7, 7).r, 100, 1);
}

TEST_F(RendererText, BackgroundAndFrameFollowTheBoxUprightOrTurned) {
    TextDrawing d;
    d.box = {100, 300, 100, 300};
    d.hasBackground = true;
    d.background = {0, 0, 255, 255};
    d.hasBorder = true;
    d.border = {255, 0, 0, 255};
    Begin(kWhite, Quality::Low);
    r_.DrawText(d, Matrix{}, ColorTransform{});
    r_.EndFrame();
    EXPECT_EQ(At(surface_, 5, 5), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(surface_, 10, 10), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(surface_, 14, 15), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(surface_, 15, 14), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(surface_, 15, 15), kWhite);
    // Turned by 45 degrees about (10, 10) px: still a frame around a fill.
    const double c = std::sqrt(0.5);
    Matrix turn =
        Matrix::Translate(200, 200) * Matrix{c, c, -c, c, 0, 0} * Matrix::Translate(-200, -200);
    Begin(kWhite);
    r_.DrawText(d, turn, ColorTransform{});
    r_.EndFrame();
    EXPECT_EQ(At(surface_, 10, 10), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(surface_, 3, 3), kWhite);
}

// A page of overlapping glyphs, turned and sheared at fractional positions,
// some across the surface's edges, in two colours.
TextDrawing ScatteredGlyphs(uint32_t seed) {
    auto unit = Square(0, 0, 1, kBlack).outlines[0];
    auto wedge = std::make_shared<Shape>(writer::GlyphShape({{{0, 0}, {1, 0.3}, {0.2, 1}}}));
    TextDrawing d;
    d.id = NewTextDrawingId();
    d.box = {-2000, 4000, -2000, 4000};
    d.outlines = {unit, wedge};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    GlyphRun a{{200, 90, 30, 255}, {}}, b{{20, 160, 230, 255}, {}};
    for (int i = 0; i < 300; ++i) {
        double size = 40 + 260 * u(rng), turn = 6.3 * u(rng), shear = u(rng) - 0.5;
        Matrix g{size * std::cos(turn), size * std::sin(turn), size * (shear - std::sin(turn)),
                 size * std::cos(turn), -300 + 2900 * u(rng),  -300 + 1900 * u(rng)};
        (i % 4 ? a : b).glyphs.push_back({(i % 3 ? unit : wedge).get(), g});
    }
    d.runs = {a, b};
    return d;
}

// Beneath the text, channels above and below its colours.
Shape Backdrop() {
    writer::ShapeBuilder sb(1);
    sb.Rect(0, 0, 2400, 1600,
            sb.AddFill(writer::LinearFill(writer::GradientBox(0, 0, 2400, 1600, 0.4),
                                          {{0, {0, 255, 40, 255}}, {255, {255, 0, 220, 255}}})));
    return sb.Build();
}

class RendererTextPage : public testing::Test {
  protected:
    void Begin() {
        surface_.Resize(120, 80);
        r_.BeginFrame(surface_, kWhite, Matrix{0.05, 0, 0, 0.05, 0, 0}, Quality::High);
        r_.DrawShape(backdrop_, Matrix{}, ColorTransform{});
    }
    Renderer r_;
    Surface surface_;
    Shape backdrop_ = Backdrop();
};

TEST_F(RendererTextPage, GlyphsAddedUpPixelByPixelLandAsTheirSpansDo) {
    // Opaque text takes its added-up coverage pixel by pixel; under a mask
    // that covers everything it goes through the mask as spans instead.
    Shape everything;
    everything.styles.resize(1);
    everything.styles[0].fills.push_back(FillStyle{});
    everything.records =
        writer::GlyphShape({{{-99, -99}, {2500, -99}, {2500, 1700}, {-99, 1700}}}).records;
    for (uint32_t seed : {1u, 2u, 3u}) {
        TextDrawing d = ScatteredGlyphs(seed);
        Begin();
        r_.DrawText(d, Matrix::Translate(3.7, -2.2), ColorTransform{});
        r_.EndFrame();
        const Surface direct = surface_;
        Begin();
        r_.PushMask();
        r_.DrawShape(everything, Matrix{}, ColorTransform{});
        r_.ActivateMask();
        r_.DrawText(d, Matrix::Translate(3.7, -2.2), ColorTransform{});
        r_.PopMask();
        r_.EndFrame();
        EXPECT_EQ(surface_.pixels, direct.pixels) << "seed " << seed;
    }
}

TEST_F(RendererTextPage, MovingTextDrawsAsAfresh) {
    // Frame after frame by whole pixels, then by parts of one: each frame as
    // a new renderer draws it, whatever the earlier frames kept.
    TextDrawing d = ScatteredGlyphs(7);
    const double steps[] = {0, 20, 40, 50, 70, 71.3};
    for (int f = 0; f < 6; ++f) {
        const Matrix at = Matrix::Translate(3.7 + steps[f], -2.2 + steps[f]);
        Begin();
        r_.DrawText(d, at, ColorTransform{});
        r_.EndFrame();
        Renderer fresh;
        Surface expected;
        expected.Resize(120, 80);
        fresh.BeginFrame(expected, kWhite, Matrix{0.05, 0, 0, 0.05, 0, 0}, Quality::High);
        fresh.DrawShape(backdrop_, Matrix{}, ColorTransform{});
        fresh.DrawText(d, at, ColorTransform{});
        fresh.EndFrame();
        EXPECT_EQ(surface_.pixels, expected.pixels) << "frame " << f;
    }
    EXPECT_GT(r_.GetStats().glyphCoverages, 0u);
}

}  // namespace
}  // namespace zel::swf
