#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "render_test_util.h"
#include "swf/render/renderer.h"

namespace zel::swf {
namespace {

using namespace test;

const Rgba kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255},
    kGreen{0, 255, 0, 255}, kBlack{0, 0, 0, 255};
const Px pWhite{255, 255, 255, 255}, pRed{255, 0, 0, 255}, pBlue{0, 0, 255, 255},
    pGreen{0, 255, 0, 255}, pBlack{0, 0, 0, 255};

// Twips to pixels at scale 1.
const Matrix kStage = Matrix::Scale(1 / 20.0, 1 / 20.0);

Shape FilledRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgba c) {
    Shape s;
    s.styles.push_back({{SolidFill(c)}, {}});
    s.records.push_back(Styles(0, 1, 0));
    AddRect(s.records, x0, y0, x1, y1);
    return s;
}

class RendererTest : public ::testing::Test {
  protected:
    void Begin(int w, int h, Quality q = Quality::Low, Rgba bg = kWhite, Matrix stage = kStage) {
        surface.Resize(w, h);
        renderer.BeginFrame(surface, bg, stage, q);
    }
    Px At(int x, int y) const { return PixelAt(surface, x, y); }
    int Count(Px p) const {
        int n = 0;
        for (int y = 0; y < surface.height; ++y)
            for (int x = 0; x < surface.width; ++x)
                n += At(x, y) == p;
        return n;
    }
    // Columns of row y that differ from the background colour.
    int InkInRow(int y, Px bg = pWhite) const {
        int n = 0;
        for (int x = 0; x < surface.width; ++x)
            n += !(At(x, y) == bg);
        return n;
    }
    int InkInColumn(int x, Px bg = pWhite) const {
        int n = 0;
        for (int y = 0; y < surface.height; ++y)
            n += !(At(x, y) == bg);
        return n;
    }
    Surface surface;
    Renderer renderer;
};

TEST_F(RendererTest, ClearsToBackground) {
    Begin(7, 5, Quality::High, {10, 20, 30, 255});
    renderer.EndFrame();
    EXPECT_EQ(Count({10, 20, 30, 255}), 35);
    // Half-transparent background comes out premultiplied.
    Begin(2, 2, Quality::High, {200, 100, 0, 128});
    EXPECT_EQ(At(1, 1), (Px{100, 50, 0, 128}));
}

// A late background is left out only under a first draw that covers the
// whole surface opaquely; the frame comes out as with the background put
// down first, whatever the surface held before.
TEST_F(RendererTest, LateBackgroundOnlyWhereNothingShowsThrough) {
    auto gradient = [](Rgba a, Rgba b) {
        Shape g = FilledRect(0, 0, 240, 160, kBlack);
        FillStyle& f = g.styles[0].fills[0];
        f.type = FillType::LinearGradient;
        f.gradient.records = {{0, a}, {255, b}};
        f.matrix = {240 / 32768.0, 0, 0, 160 / 32768.0, 120, 80};
        return g;
    };
    struct Case {
        const char* name;
        std::vector<Shape> shapes;
    };
    const Case cases[] = {
        {"an opaque cover", {FilledRect(0, 0, 240, 160, kRed)}},
        {"a larger opaque cover, then more",
         {FilledRect(-99, -99, 500, 500, kRed), FilledRect(20, 20, 60, 60, {0, 0, 255, 100})}},
        {"an opaque gradient cover", {gradient(kRed, kBlue)}},
        {"a see-through gradient cover", {gradient(kRed, {0, 0, 255, 128})}},
        {"a see-through cover", {FilledRect(0, 0, 240, 160, {255, 0, 0, 200})}},
        {"short by a pixel", {FilledRect(0, 0, 220, 160, kRed)}},
        {"off the pixel grid", {FilledRect(7, 0, 247, 160, kRed)}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        for (Quality q : {Quality::Low, Quality::High}) {
            SCOPED_TRACE(c.name);
            Surface want;
            want.Resize(12, 8);
            Renderer plain;
            plain.BeginFrame(want, {10, 20, 30, 255}, kStage, q);
            for (const Shape& s : c.shapes)
                plain.DrawShape(s, {}, {});
            plain.EndFrame();
            Surface got;
            got.Resize(12, 8);
            for (size_t i = 0; i < got.pixels.size(); ++i)
                got.pixels[i] = static_cast<uint8_t>(i * 37 + 11);  // what was there before
            Renderer late;
            late.SetLateBackground(true);
            late.BeginFrame(got, {10, 20, 30, 255}, kStage, q);
            for (const Shape& s : c.shapes)
                late.DrawShape(s, {}, {});
            late.EndFrame();
            EXPECT_EQ(got.pixels, want.pixels);
        }
    }
}

TEST_F(RendererTest, AlignedSquareIsExactInBothQualities) {
    Shape s = FilledRect(40, 40, 140, 100, kRed);  // pixels 2..6 x 2..4
    for (Quality q : {Quality::Low, Quality::High}) {
        Begin(10, 8, q);
        renderer.DrawShape(s, {}, {});
        renderer.EndFrame();
        EXPECT_EQ(Count(pRed), 5 * 3);
        EXPECT_EQ(At(2, 2), pRed);
        EXPECT_EQ(At(6, 4), pRed);
        EXPECT_EQ(At(7, 4), pWhite);
        EXPECT_EQ(At(1, 2), pWhite);
    }
}

TEST_F(RendererTest, LowQualitySamplesPixelCentres) {
    struct Case {
        int32_t x0, x1;  // twips
        std::vector<int> columns;
    };
    const Case cases[] = {
        {10, 50, {0, 1}},    // edges on centres 0.5 and 2.5: left in, right out
        {11, 49, {1}},       // centres 0.5 and 2.5 just outside
        {9, 51, {0, 1, 2}},  // just inside
        {35, 45, {}},        // between centres
    };
    for (const auto& c : cases) {
        Begin(5, 1, Quality::Low);
        renderer.DrawShape(FilledRect(c.x0, 0, c.x1, 20, kBlack), {}, {});
        renderer.EndFrame();
        for (int x = 0; x < 5; ++x) {
            bool ink = std::find(c.columns.begin(), c.columns.end(), x) != c.columns.end();
            EXPECT_EQ(At(x, 0), ink ? pBlack : pWhite) << c.x0 << ".." << c.x1 << " x=" << x;
        }
    }
    // High quality: a pixel half covered is half coloured.
    Begin(5, 1, Quality::High);
    renderer.DrawShape(FilledRect(10, 0, 40, 20, kBlack), {}, {});
    EXPECT_NEAR(At(0, 0).r, 128, 1);
    EXPECT_EQ(At(1, 0), pBlack);
}

Shape TwoSquares() {
    Shape s;
    s.styles.push_back({{SolidFill(kRed), SolidFill(kBlue)}, {}});
    auto& r = s.records;
    // The shared edge runs down with red (fill1) on its right, blue (fill0) on its left.
    r.push_back(MoveStyles(100, 0, 2, 1, 0));
    r.push_back(LineTo(100, 100));
    r.push_back(Styles(0, 1, 0));
    r.push_back(LineTo(0, 100));
    r.push_back(LineTo(0, 0));
    r.push_back(LineTo(100, 0));
    r.push_back(MoveStyles(100, 100, 2, 0, 0));
    r.push_back(LineTo(200, 100));
    r.push_back(LineTo(200, 0));
    r.push_back(LineTo(100, 0));
    return s;
}

TEST_F(RendererTest, FillsOnBothSidesOfEdges) {
    Shape s = TwoSquares();
    for (Quality q : {Quality::Low, Quality::High}) {
        Begin(12, 6, q);
        renderer.DrawShape(s, {}, {});
        renderer.EndFrame();
        EXPECT_EQ(Count(pRed), 25);
        EXPECT_EQ(Count(pBlue), 25);
        EXPECT_EQ(At(4, 2), pRed);
        EXPECT_EQ(At(5, 2), pBlue);
        EXPECT_EQ(At(10, 2), pWhite);
    }
}

TEST_F(RendererTest, WindingRuleFlag) {
    Shape s;
    s.styles.push_back({{SolidFill(kBlack)}, {}});
    s.records.push_back(Styles(0, 1, 0));
    AddRect(s.records, 0, 0, 200, 200);
    AddRect(s.records, 100, 100, 300, 300);
    for (bool nonZero : {false, true}) {
        s.usesFillWindingRule = nonZero;
        Begin(16, 16);
        renderer.DrawShape(s, {}, {});
        renderer.EndFrame();
        EXPECT_EQ(At(7, 7), nonZero ? pBlack : pWhite);
        EXPECT_EQ(At(2, 2), pBlack);
        EXPECT_EQ(At(12, 12), pBlack);
    }
}

TEST_F(RendererTest, StyleTablesDrawInOrder) {
    Shape s;
    s.styles.push_back({{SolidFill(kRed)}, {}});
    s.styles.push_back({{SolidFill(kBlue)}, {}});
    s.records.push_back(Styles(0, 1, 0));
    AddRect(s.records, 0, 0, 200, 200);
    ShapeRecord next = Styles(0, 1, 0);
    next.styleTable = 1;
    s.records.push_back(next);
    AddRect(s.records, 100, 0, 300, 200);
    Begin(16, 10);
    renderer.DrawShape(s, {}, {});
    EXPECT_EQ(At(2, 5), pRed);
    EXPECT_EQ(At(7, 5), pBlue);  // the later table's fill is on top
    EXPECT_EQ(At(12, 5), pBlue);
}

TEST_F(RendererTest, ColorTransformAppliesToPaint) {
    Shape s = FilledRect(0, 0, 200, 200, {200, 100, 50, 255});
    ColorTransform cx;
    cx.rMul = 0.5;
    cx.gAdd = 100;
    cx.bMul = 0;
    cx.bAdd = -20;
    cx.aMul = 0.5;
    Begin(10, 10, Quality::Low, kBlack);
    renderer.DrawShape(s, {}, cx);
    // (100, 200, 0) at alpha 127 over opaque black.
    Px p = At(5, 5);
    EXPECT_NEAR(p.r, 100 * 127 / 255, 1);
    EXPECT_NEAR(p.g, 200 * 127 / 255, 1);
    EXPECT_EQ(p.b, 0);
    EXPECT_EQ(p.a, 255);

    // Gradients: the transform reaches every stop.
    Shape g = FilledRect(0, 0, 200, 200, kBlack);
    FillStyle& f = g.styles[0].fills[0];
    f.type = FillType::LinearGradient;
    f.gradient.records = {{0, kRed}, {255, kBlue}};
    f.matrix = {200 / 32768.0, 0, 0, 200 / 32768.0, 100, 100};  // spans the square
    ColorTransform swap;
    swap.rMul = 0;
    swap.gAdd = 255;
    Begin(10, 10);
    renderer.DrawShape(g, {}, swap);
    for (int x : {0, 9}) {
        EXPECT_EQ(At(x, 5).r, 0);
        EXPECT_EQ(At(x, 5).g, 255);
    }
    EXPECT_LE(At(0, 5).b, 20);
    EXPECT_GE(At(9, 5).b, 235);
}

TEST_F(RendererTest, GradientRampsKeptPerTransformAndQuality) {
    // One gradient fill drawn under two colour transforms in a frame, then at
    // the other quality: each draw looks as it does when drawn alone in a
    // fresh renderer, in every frame (ramps are cached between them).
    Shape g = FilledRect(0, 0, 2560, 20, kBlack);
    FillStyle& f = g.styles[0].fills[0];
    f.type = FillType::LinearGradient;
    f.gradient.records = {{0, kRed}, {100, kBlue}, {101, kGreen}, {255, kWhite}};
    f.matrix = {2560 / 32768.0, 0, 0, 1, 1280, 0};  // one ramp entry a pixel
    ColorTransform dim;
    dim.rMul = dim.gMul = dim.bMul = 0.25;
    auto alone = [&](const ColorTransform& cx, Quality q) {
        Renderer fresh;
        Surface out;
        out.Resize(128, 2);
        fresh.BeginFrame(out, kBlack, kStage, q);
        fresh.DrawShape(g, {}, cx);
        fresh.EndFrame();
        return out.pixels;
    };
    const Quality order[] = {Quality::High, Quality::Low, Quality::High, Quality::Low};
    for (Quality q : order) {
        Begin(128, 2, q, kBlack);
        renderer.DrawShape(g, {}, {});
        renderer.DrawShape(g, Matrix::Translate(0, 20), dim);
        renderer.EndFrame();
        std::vector<uint8_t> top(surface.pixels.begin(), surface.pixels.begin() + 128 * 4);
        std::vector<uint8_t> bottom(surface.pixels.begin() + 128 * 4, surface.pixels.end());
        std::vector<uint8_t> plain = alone({}, q), dimmed = alone(dim, q);
        EXPECT_TRUE(std::equal(top.begin(), top.end(), plain.begin())) << int(q);
        EXPECT_TRUE(std::equal(bottom.begin(), bottom.end(), dimmed.begin())) << int(q);
    }
    // The two qualities do differ on this ramp (one entry apart at the step).
    EXPECT_NE(alone({}, Quality::High), alone({}, Quality::Low));
}

TEST_F(RendererTest, GradientFillFollowsItsMatrix) {
    Shape g = FilledRect(0, 0, 2000, 200, kBlack);
    FillStyle& f = g.styles[0].fills[0];
    f.type = FillType::LinearGradient;
    f.gradient.records = {{0, kBlack}, {255, kRed}};
    // The square's -16384..16384 onto x 0..2000 twips.
    f.matrix = {2000 / 32768.0, 0, 0, 1, 1000, 0};
    Begin(100, 10);
    renderer.DrawShape(g, {}, {});
    int prev = -1;
    for (int x = 0; x < 100; ++x) {
        int r = At(x, 5).r;
        EXPECT_GE(r, prev) << x;
        prev = r;
    }
    EXPECT_LE(At(0, 5).r, 3);
    EXPECT_GE(At(99, 5).r, 252);
    EXPECT_NEAR(At(50, 5).r, 129, 2);  // centre 50.5 of 100
    // Moving the object moves the gradient with it.
    Begin(100, 10);
    renderer.DrawShape(g, Matrix::Translate(-1000, 0), {});
    EXPECT_NEAR(At(0, 5).r, 129, 2);
}

struct StrokeCase {
    const char* name;
    uint16_t width;
    bool noH, noV;
    Matrix object;
    int vertical;    // expected ink columns of the vertical side, at mid height
    int horizontal;  // expected ink rows of the horizontal side, at mid width
};

TEST_F(RendererTest, StrokeWidthsAndScaling) {
    // A 200 x 200 twip square outline, placed at (60, 60) px, drawn at low quality.
    const StrokeCase cases[] = {
        {"hairline", 0, false, false, Matrix::Translate(1200, 1200), 1, 1},
        {"below a pixel", 10, false, false, Matrix::Translate(1200, 1200), 1, 1},
        {"two pixels", 40, false, false, Matrix::Translate(1200, 1200), 2, 2},
        {"scaled x2", 40, false, false, {2, 0, 0, 2, 1200, 1200}, 4, 4},
        {"hairline scaled x3", 0, false, false, {3, 0, 0, 3, 1200, 1200}, 1, 1},
        {"no scale under x3", 40, true, true, {3, 0, 0, 3, 1200, 1200}, 2, 2},
        // Under (4, 2): noHScale follows the vertical scale, noVScale the horizontal.
        {"noHScale under (4, 2)", 40, true, false, {4, 0, 0, 2, 1200, 1200}, 4, 4},
        {"noVScale under (4, 2)", 40, false, true, {4, 0, 0, 2, 1200, 1200}, 8, 8},
        // Scaling strokes stretch with the object: the sides four times as
        // wide, the top and bottom as drawn.
        {"stretched (4, 1)", 40, false, false, {4, 0, 0, 1, 1200, 1200}, 8, 2},
        {"stretched (1, 3)", 40, false, false, {1, 0, 0, 3, 1200, 1200}, 2, 6},
    };
    for (const auto& c : cases) {
        Shape s;
        LineStyle l = Line(c.width, kBlack);
        l.noHScale = c.noH;
        l.noVScale = c.noV;
        s.styles.push_back({{}, {l}});
        s.records.push_back(Styles(0, 0, 1));
        AddRect(s.records, 0, 0, 200, 200);
        Begin(200, 200, Quality::Low);
        renderer.DrawShape(s, c.object, {});
        renderer.EndFrame();
        // Left side at x = 60 px, mid height; top side at y = 60 px.
        int midY = 60 + static_cast<int>(5 * c.object.d),
            midX = 60 + static_cast<int>(5 * c.object.a);
        int cols = 0, rows = 0;
        for (int x = 40; x < midX; ++x)
            cols += !(At(x, midY) == pWhite);
        for (int y = 40; y < midY; ++y)
            rows += !(At(midX, y) == pWhite);
        EXPECT_EQ(cols, c.vertical) << c.name;
        EXPECT_EQ(rows, c.horizontal) << c.name;
    }
}

TEST_F(RendererTest, HairlineIsContinuousAtLowQuality) {
    // A shallow diagonal hairline: one pixel in every column it spans.
    Shape s;
    s.styles.push_back({{}, {Line(0, kBlack)}});
    s.records = {MoveStyles(100, 100, 0, 0, 1), LineTo(1900, 700)};
    Begin(100, 40, Quality::Low);
    renderer.DrawShape(s, {}, {});
    for (int x = 6; x < 94; ++x)
        EXPECT_GE(InkInColumn(x), 1) << x;
    for (int x = 6; x < 94; ++x)
        EXPECT_LE(InkInColumn(x), 2) << x;
}

TEST_F(RendererTest, StrokePaintedWithFill) {
    Shape s;
    LineStyle l = Line(200, kBlack);
    l.hasFill = true;
    l.fill = SolidFill(kGreen);
    l.startCap = l.endCap = CapStyle::None;
    s.styles.push_back({{}, {l}});
    s.records = {MoveStyles(0, 100, 0, 0, 1), LineTo(400, 100)};
    Begin(20, 10);
    renderer.DrawShape(s, {}, {});
    EXPECT_EQ(At(10, 5), pGreen);
    EXPECT_EQ(Count(pGreen), 20 * 10);
}

TEST_F(RendererTest, MasksClipAndNest) {
    Shape big = FilledRect(0, 0, 400, 400, kRed);
    Shape left = FilledRect(0, 0, 200, 400, {0, 0, 0, 0});  // transparent still masks
    Shape top = FilledRect(0, 0, 400, 200, kBlue);
    for (Quality q : {Quality::Low, Quality::High}) {
        Begin(20, 20, q);
        renderer.PushMask();
        renderer.DrawShape(left, {}, {});
        renderer.ActivateMask();
        renderer.DrawShape(big, {}, {});
        renderer.PopMask();
        EXPECT_EQ(Count(pRed), 10 * 20);
        EXPECT_EQ(At(5, 15), pRed);
        EXPECT_EQ(At(15, 15), pWhite);  // mask colours never show

        // Nested: inside the left mask, a top mask; the draw shows in both only.
        Begin(20, 20, q);
        renderer.PushMask();
        renderer.DrawShape(left, {}, {});
        renderer.ActivateMask();
        renderer.PushMask();
        renderer.DrawShape(top, {}, {});
        renderer.ActivateMask();
        renderer.DrawShape(big, {}, {});
        renderer.PopMask();
        // Back to the left mask alone.
        renderer.DrawShape(FilledRect(0, 300, 400, 400, kGreen), {}, {});
        renderer.PopMask();
        EXPECT_EQ(Count(pRed), 10 * 10);
        EXPECT_EQ(At(5, 5), pRed);
        EXPECT_EQ(At(15, 5), pWhite);
        EXPECT_EQ(At(5, 12), pWhite);
        EXPECT_EQ(Count(pGreen), 10 * 5);
        EXPECT_EQ(At(15, 17), pWhite);
        // Unclipped again.
        renderer.DrawShape(FilledRect(300, 0, 400, 100, kBlack), {}, {});
        EXPECT_EQ(At(17, 2), pBlack);
        renderer.EndFrame();
    }
}

TEST_F(RendererTest, MaskEdgesAreAntiAliasedAtHighQuality) {
    Begin(4, 1, Quality::High);
    renderer.PushMask();
    renderer.DrawShape(FilledRect(0, 0, 30, 20, kBlack), {}, {});  // 1.5 px
    renderer.ActivateMask();
    renderer.DrawShape(FilledRect(0, 0, 80, 20, kBlack), {}, {});
    renderer.PopMask();
    EXPECT_EQ(At(0, 0), pBlack);
    EXPECT_NEAR(At(1, 0).r, 128, 1);
    EXPECT_EQ(At(2, 0), pWhite);
}

TEST_F(RendererTest, DeepMasksClipEverythingAway) {
    Begin(8, 8);
    Shape all = FilledRect(0, 0, 160, 160, kBlack);
    for (int i = 0; i < 40; ++i) {
        renderer.PushMask();
        renderer.DrawShape(all, {}, {});
        renderer.ActivateMask();
    }
    renderer.DrawShape(FilledRect(0, 0, 160, 160, kRed), {}, {});
    EXPECT_EQ(Count(pRed), 0);
    for (int i = 0; i < 40; ++i)
        renderer.PopMask();
    renderer.DrawShape(FilledRect(0, 0, 160, 160, kRed), {}, {});
    EXPECT_EQ(Count(pRed), 64);
    // Unbalanced calls are harmless.
    renderer.PopMask();
    renderer.ActivateMask();
    renderer.EndFrame();
}

TEST_F(RendererTest, BitmapFillWithoutSourcePaintsNothingButMasks) {
    Shape s = FilledRect(0, 0, 200, 200, kBlack);
    s.styles[0].fills[0].type = FillType::ClippedBitmap;
    s.styles[0].fills[0].bitmapId = 7;
    s.styles[0].fills[0].matrix = Matrix::Scale(20, 20);
    Begin(10, 10);
    renderer.DrawShape(s, {}, {});
    EXPECT_EQ(Count(pWhite), 100);
    renderer.PushMask();
    renderer.DrawShape(s, Matrix::Translate(-100, 0), {});
    renderer.ActivateMask();
    renderer.DrawShape(FilledRect(0, 0, 200, 200, kRed), {}, {});
    renderer.PopMask();
    EXPECT_EQ(Count(pRed), 50);

    // With a source: a 2 x 2 bitmap, one texel per 5 pixels, repeating.
    auto bmp = std::make_shared<Surface>();
    bmp->Resize(2, 2);
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255};
    std::copy(texels, texels + 16, bmp->pixels.begin());
    renderer.SetBitmapSource(
        [&](uint16_t id) { return id == 7 ? bmp : std::shared_ptr<const Surface>(); });
    s.styles[0].fills[0].type = FillType::NonSmoothedRepeatingBitmap;
    s.styles[0].fills[0].matrix = Matrix::Scale(100, 100);
    Begin(10, 10);
    renderer.DrawShape(s, {}, {});
    EXPECT_EQ(At(1, 1), pRed);
    EXPECT_EQ(At(7, 1), pGreen);
    EXPECT_EQ(At(1, 7), pBlue);
    EXPECT_EQ(At(7, 7), pBlack);
    renderer.SetBitmapSource(nullptr);
}

TEST_F(RendererTest, MorphAtRatios) {
    MorphShape m;
    m.startFills = {SolidFill(kBlack)};
    m.endFills = {SolidFill(kBlack)};
    m.startRecords.push_back(Styles(0, 1, 0));
    AddRect(m.startRecords, 0, 0, 200, 200);
    AddRect(m.endRecords, 0, 0, 1000, 200);
    struct Case {
        double ratio;
        int width;  // pixels
    };
    for (Case c : {Case{0, 10}, Case{0.5, 30}, Case{1, 50}}) {
        Begin(60, 10);
        renderer.DrawMorph(m, c.ratio, {}, {});
        renderer.EndFrame();
        EXPECT_EQ(InkInRow(5), c.width) << c.ratio;
    }
}

TEST_F(RendererTest, GeometryIsCachedBetweenFrames) {
    Shape s;
    s.styles.push_back({{SolidFill(kRed)}, {Line(40, kBlack)}});
    s.records.push_back(Styles(0, 1, 1));
    s.records.push_back(Move(0, 0));
    s.records.push_back(CurveTo(400, 0, 400, 400));
    s.records.push_back(LineTo(0, 400));
    s.records.push_back(LineTo(0, 0));
    auto frame = [&](const Matrix& m) {
        Begin(64, 64, Quality::High);
        renderer.DrawShape(s, m, {});
        renderer.EndFrame();
        return renderer.GetStats();
    };
    Renderer::Stats a = frame({});
    EXPECT_EQ(a.pathBuilds, 1u);
    EXPECT_EQ(a.fillFlattens, 1u);
    EXPECT_EQ(a.strokeExpansions, 1u);
    std::vector<uint8_t> first = surface.pixels;
    // The same frame again: nothing is rebuilt and the pixels are identical.
    Renderer::Stats b = frame({});
    EXPECT_EQ(b.pathBuilds, 1u);
    EXPECT_EQ(b.fillFlattens, 1u);
    EXPECT_EQ(b.strokeExpansions, 1u);
    EXPECT_EQ(surface.pixels, first);
    // Moving the shape keeps fills and strokes.
    Renderer::Stats c = frame(Matrix::Translate(137, 59));
    EXPECT_EQ(c.fillFlattens, 1u);
    EXPECT_EQ(c.strokeExpansions, 1u);
    // A slight scale keeps the flattened fills, re-expands the stroke.
    Renderer::Stats d = frame(Matrix::Scale(1.01, 1.01));
    EXPECT_EQ(d.fillFlattens, 1u);
    EXPECT_EQ(d.strokeExpansions, 2u);
    // Four times larger: flattened anew for the finer tolerance.
    Renderer::Stats e = frame(Matrix::Scale(4, 4));
    EXPECT_EQ(e.fillFlattens, 2u);
    EXPECT_GT(e.cacheBytes, 0u);
    EXPECT_EQ(e.cacheEntries, 1u);
    renderer.ClearCache();
    EXPECT_EQ(renderer.GetStats().cacheEntries, 0u);
    Renderer::Stats f = frame({});
    EXPECT_EQ(f.pathBuilds, 2u);
    EXPECT_EQ(surface.pixels, first);
}

// A zigzag of `edges` edges across a 4000 x 4000 twips box.
Shape Zigzag(int edges, Rgba c) {
    Shape s;
    s.styles.push_back({{SolidFill(c)}, {}});
    s.records.push_back(MoveStyles(0, 0, 0, 1, 0));
    for (int i = 1; i < edges; ++i)
        s.records.push_back(
            LineTo(static_cast<int32_t>(int64_t{4000} * i / edges), i % 2 ? 4000 : 0));
    s.records.push_back(LineTo(0, 0));
    return s;
}

TEST_F(RendererTest, ADefinitionMadeAnewIsDrawnWithItsOwnGeometry) {
    // Both in the same storage, so at the same address, with the same bounds
    // and record count: the cache tells them apart by identity alone.
    std::optional<Shape> s;
    s.emplace(FilledRect(0, 0, 100, 100, kRed));
    Begin(10, 10);
    renderer.DrawShape(*s, {}, {});
    renderer.EndFrame();
    EXPECT_EQ(Count(pRed), 25);
    s.reset();
    s.emplace(FilledRect(100, 100, 200, 200, kRed));
    Begin(10, 10);
    renderer.DrawShape(*s, {}, {});
    renderer.EndFrame();
    EXPECT_EQ(Count(pRed), 25);
    EXPECT_EQ(At(7, 7), pRed);
    EXPECT_EQ(At(2, 2), pWhite);
    // A copy is a definition of its own; the original keeps its entry.
    Shape copy = *s;
    EXPECT_NE(copy.serial.Value(), s->serial.Value());
    Begin(10, 10);
    renderer.DrawShape(*s, {}, {});
    renderer.EndFrame();
    EXPECT_EQ(renderer.GetStats().pathBuilds, 2u);
}

TEST_F(RendererTest, WorkBudgetTripsAndLeavesTheRestUndrawn) {
    Shape big = Zigzag(2000, kRed);
    Shape square = FilledRect(0, 0, 400, 400, kBlue);
    renderer.SetStage(Rect{0, 4000, 0, 4000});
    // What one placement of the zigzag costs.
    Begin(64, 64);
    renderer.DrawShape(big, {}, {});
    renderer.EndFrame();
    const uint64_t one = renderer.Budget().Spent();
    EXPECT_GT(renderer.Budget().Count(Work::Edge), 1999u);
    EXPECT_GT(renderer.Budget().Count(Work::EdgeRow), 1999u);
    EXPECT_FALSE(renderer.Budget().Exceeded());
    // With room for two and a half placements, the third trips the budget
    // and nothing after it draws.
    renderer.Budget().SetLimit(one * 5 / 2);
    Begin(64, 64);
    for (int i = 0; i < 3; ++i)
        renderer.DrawShape(big, {}, {});
    EXPECT_TRUE(renderer.Budget().Exceeded());
    renderer.DrawShape(square, {}, {});
    renderer.EndFrame();
    EXPECT_EQ(Count(pBlue), 0);
    // A new frame starts with the whole budget.
    Begin(64, 64);
    renderer.DrawShape(square, {}, {});
    renderer.EndFrame();
    EXPECT_FALSE(renderer.Budget().Exceeded());
    EXPECT_GT(Count(pBlue), 0);
}

TEST_F(RendererTest, BitmapsChargeTheAreaTheyCover) {
    auto bmp = std::make_shared<Surface>();
    bmp->Resize(100, 100);  // 2000 x 2000 twips
    std::fill(bmp->pixels.begin(), bmp->pixels.end(), 255);
    renderer.SetBitmapSource([&](uint16_t) { return bmp; });
    renderer.SetStage(Rect{0, 2000, 0, 2000});
    Begin(20, 20);
    renderer.DrawBitmap(1, {}, {}, false);
    renderer.EndFrame();
    // The whole stage: the reference picture's pixels.
    EXPECT_NEAR(static_cast<double>(renderer.Budget().Count(Work::Area)), 1920.0 * 1080, 2);
    renderer.Budget().SetLimit(renderer.Budget().Spent() * 3);
    Begin(20, 20, Quality::Low, kBlack);
    for (int i = 0; i < 4; ++i)
        renderer.DrawBitmap(1, {}, {}, false);
    EXPECT_TRUE(renderer.Budget().Exceeded());
    renderer.EndFrame();
    renderer.SetBitmapSource(nullptr);
}

TEST_F(RendererTest, WorkIsCountedOnTheStageNotOnThePicture) {
    // The same frame costs the same at any picture size, and a stage twice
    // as large with everything on it twice as large costs the same too.
    Shape big = Zigzag(500, kRed);
    auto cost = [&](const Rect& stageTwips, const Matrix& placement, int pixels) {
        Renderer r;
        Surface out;
        out.Resize(pixels, pixels);
        r.SetStage(stageTwips);
        const double scale = pixels / (stageTwips.Width() / 1.0);
        r.BeginFrame(out, kWhite, Matrix::Scale(scale, scale), Quality::High);
        r.DrawShape(big, placement, {});
        r.DrawShape(big, placement * Matrix::Translate(500, 0), {});
        r.EndFrame();
        return r.Budget().Spent();
    };
    const uint64_t small = cost(Rect{0, 4000, 0, 4000}, {}, 50);
    EXPECT_EQ(cost(Rect{0, 4000, 0, 4000}, {}, 800), small);
    const uint64_t doubled = cost(Rect{0, 8000, 0, 8000}, Matrix::Scale(2, 2), 50);
    EXPECT_NEAR(static_cast<double>(doubled), static_cast<double>(small), small * 0.01);
}

TEST_F(RendererTest, GeometryCacheStaysUnderItsLimitAndRedrawsWhatItDropped) {
    // A morph of many edges drawn at many ratios in one frame holds far more
    // geometry than the cache may keep: it drops even what this frame drew,
    // and a ratio drawn again afterwards looks as it did.
    MorphShape m;
    m.startFills = {SolidFill(kBlack)};
    m.endFills = {SolidFill(kBlack)};
    Shape a = Zigzag(3000, kBlack), b = Zigzag(3000, kBlack);
    for (ShapeRecord& r : b.records)
        r.y /= 2;
    m.startRecords = a.records;
    m.endRecords = b.records;
    for (ShapeRecord& r : m.endRecords)
        r.hasFill0 = r.hasFill1 = r.hasLine = false;
    auto alone = [&](double ratio) {
        Renderer fresh;
        Surface out;
        out.Resize(40, 40);
        fresh.BeginFrame(out, kWhite, kStage * Matrix::Scale(0.2, 0.2), Quality::High);
        fresh.DrawMorph(m, ratio, {}, {});
        fresh.EndFrame();
        return out.pixels;
    };
    Begin(40, 40, Quality::High, kWhite, kStage * Matrix::Scale(0.2, 0.2));
    size_t most = 0;
    for (int i = 0; i < 300; ++i) {
        renderer.DrawMorph(m, i / 299.0, {}, {});
        const Renderer::Stats st = renderer.GetStats();
        ASSERT_LE(st.cacheBytes, st.cacheLimit) << i;
        most = std::max(most, st.cacheBytes);
    }
    renderer.EndFrame();
    EXPECT_GT(renderer.GetStats().cacheEvictions, 0u);
    EXPECT_GT(most, renderer.GetStats().cacheLimit / 2);
    Begin(40, 40, Quality::High, kWhite, kStage * Matrix::Scale(0.2, 0.2));
    renderer.DrawMorph(m, 0, {}, {});
    renderer.EndFrame();
    EXPECT_EQ(surface.pixels, alone(0));
}

TEST_F(RendererTest, RampCacheStaysUnderItsLimitAndRebuildsWhatItDropped) {
    // One gradient fill under a thousand colour transforms in one frame.
    Shape g = FilledRect(0, 0, 640, 20, kBlack);
    FillStyle& f = g.styles[0].fills[0];
    f.type = FillType::LinearGradient;
    f.gradient.records = {{0, kRed}, {255, kBlue}};
    f.matrix = {640 / 32768.0, 0, 0, 1, 320, 0};
    auto transform = [](int i) {
        ColorTransform cx;
        cx.gAdd = i % 256;
        cx.rMul = 1 - i / 1000.0;
        return cx;
    };
    Begin(32, 1, Quality::High, kBlack);
    for (int i = 0; i < 1000; ++i) {
        renderer.DrawShape(g, {}, transform(i));
        const Renderer::Stats st = renderer.GetStats();
        ASSERT_LE(st.rampBytes, st.rampLimit) << i;
    }
    renderer.EndFrame();
    EXPECT_LT(renderer.GetStats().rampEntries, 1000u);
    // The first transform's ramp was dropped; drawn again it is the same.
    Renderer fresh;
    Surface expected;
    expected.Resize(32, 1);
    fresh.BeginFrame(expected, kBlack, kStage, Quality::High);
    fresh.DrawShape(g, {}, transform(0));
    fresh.EndFrame();
    Begin(32, 1, Quality::High, kBlack);
    renderer.DrawShape(g, {}, transform(0));
    renderer.EndFrame();
    EXPECT_EQ(surface.pixels, expected.pixels);
}

TEST_F(RendererTest, ClipLayersStayUnderTheirMemoryCeiling) {
    // Nested masks of many runs a row on a large surface: the deeper ones,
    // past the ceiling, clip everything away instead of taking more memory.
    Shape mask = Zigzag(600, kWhite);
    Shape content = FilledRect(0, 0, 4000, 4000, kRed);
    const Matrix toSurface = Matrix::Scale(2048 / 4000.0, 2048 / 4000.0);
    auto frame = [&](int levels) {
        Begin(2048, 2048, Quality::High, kWhite, toSurface);
        for (int i = 0; i < levels; ++i) {
            renderer.PushMask();
            renderer.DrawShape(mask, {}, {});
            renderer.ActivateMask();
        }
        renderer.DrawShape(content, {}, {});
        for (int i = 0; i < levels; ++i)
            renderer.PopMask();
        renderer.EndFrame();
        return Count(pWhite) < 2048 * 2048;  // the content showed somewhere
    };
    EXPECT_TRUE(frame(2));
    EXPECT_FALSE(frame(32));
    const Renderer::Stats st = renderer.GetStats();
    // One level more than the ceiling at most: a level is built before it is known to be too much.
    EXPECT_LE(st.maskBytes, st.maskLimit + size_t{2048} * 2048 * 2);
    EXPECT_GT(st.maskBytes, st.maskLimit / 2);
}

TEST_F(RendererTest, DegenerateInputDrawsNothingAndSurvives) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Shape square = FilledRect(0, 0, 200, 200, kRed);
    Shape empty;
    Shape noStyles = square;
    noStyles.styles.clear();
    Shape badTable = square;
    badTable.records[0].styleTable = 5;
    Shape absurd;
    absurd.styles.push_back({{SolidFill(kRed)}, {Line(65535, kRed)}});
    absurd.records = {MoveStyles(INT32_MIN, INT32_MIN, 0, 1, 1), LineTo(INT32_MAX, INT32_MIN),
                      CurveTo(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX),
                      LineTo(INT32_MIN, INT32_MIN)};
    Shape noStops = square;
    noStops.styles[0].fills[0].type = FillType::RadialGradient;
    struct Case {
        const char* name;
        const Shape* shape;
        Matrix m;
        bool drawsRed;
    };
    const Case cases[] = {
        {"empty shape", &empty, {}, false},
        {"no style tables", &noStyles, {}, false},
        {"style table out of range", &badTable, {}, false},
        {"NaN matrix", &square, {nan, 0, 0, 1, 0, 0}, false},
        {"infinite translation", &square, {1, 0, 0, 1, inf, 0}, false},
        {"zero scale", &square, {0, 0, 0, 1, 0, 0}, false},
        {"huge scale", &square, {1e30, 0, 0, 1e30, 0, 0}, true},
        {"far away", &square, Matrix::Translate(1e15, 1e15), false},
        {"absurd coordinates", &absurd, Matrix::Scale(1e-3, 1e-3), true},
        {"gradient without stops", &noStops, {}, false},
    };
    for (Quality q : {Quality::Low, Quality::High}) {
        for (const auto& c : cases) {
            Begin(16, 16, q);
            renderer.DrawShape(*c.shape, c.m, {});
            renderer.EndFrame();
            if (c.drawsRed)
                EXPECT_GT(Count(pRed), 0) << c.name;
            else
                EXPECT_EQ(Count(pWhite), 256) << c.name;
        }
    }
    // A zero-size surface and calls outside a frame.
    Surface none;
    renderer.BeginFrame(none, kWhite, kStage, Quality::High);
    renderer.DrawShape(square, {}, {});
    renderer.PushMask();
    renderer.ActivateMask();
    renderer.PopMask();
    renderer.EndFrame();
    renderer.DrawShape(square, {}, {});
    Surface wrong;
    wrong.width = 100;
    wrong.height = 100;  // buffer not sized
    renderer.BeginFrame(wrong, kWhite, kStage, Quality::High);
    renderer.DrawShape(square, {}, {});
    renderer.EndFrame();
    EXPECT_TRUE(wrong.pixels.empty());
}

TEST_F(RendererTest, MillionEdgeShape) {
    // A zigzag of a million edges, filled and stroked: it draws, in bounded
    // memory, without hanging.
    Shape s;
    s.styles.push_back({{SolidFill(kRed)}, {Line(0, kBlack)}});
    s.records.push_back(MoveStyles(0, 0, 0, 1, 1));
    const int n = 1000000;
    s.records.reserve(n + 4);
    for (int i = 1; i <= n; ++i)
        s.records.push_back(LineTo(i % 2 ? 4000 : 0, static_cast<int32_t>(int64_t{i} * 4000 / n)));
    s.records.push_back(LineTo(0, 0));
    for (Quality q : {Quality::Low, Quality::High}) {
        Begin(200, 200, q);
        renderer.DrawShape(s, {}, {});
        renderer.EndFrame();
        EXPECT_GT(Count(pRed) + Count(pBlack), 1000);
    }
    // The cache holds it within its budget.
    EXPECT_LT(renderer.GetStats().cacheBytes, size_t{512} << 20);
}

TEST(RendererStill, StillBitmapsDrawAsWhenSampledAfresh) {
    // A 5 x 4 bitmap, smoothed, over all of a 37 x 23 surface; frames that
    // draw it the same take its kept samples, the rest sample again.
    auto bmp = std::make_shared<Surface>();
    bmp->Resize(5, 4);
    for (size_t i = 0; i < bmp->pixels.size(); ++i)
        bmp->pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 53) % 256);
    bool still = true;
    Renderer kept;
    kept.SetBitmapSource([&](uint16_t) { return bmp; });
    kept.SetStillBitmaps([&](uint16_t) { return still; });
    struct Frame {
        double scale, tx;
        bool part;       // only a band of it redrawn
        bool repainted;  // the bitmap's pixels changed in place, not still
    };
    const Frame frames[] = {{9, 0, false, false},   {9, 0, false, false},  {9, 0, true, false},
                            {10, -3, false, false}, {10, -3, true, false}, {10, -3, false, true},
                            {10, -3, false, true}};
    Surface got, want;
    got.Resize(37, 23);
    for (const Frame& f : frames) {
        if (f.repainted) {
            still = false;
            for (auto& b : bmp->pixels)
                if ((&b - bmp->pixels.data()) % 4 != 3) b = static_cast<uint8_t>(255 - b);
        }
        const Matrix m{f.scale, 0, 0, f.scale, f.tx, 0};
        Region band;
        band.Add(PixelRect{0, 5, 37, 11});
        Renderer fresh;
        fresh.SetBitmapSource([&](uint16_t) { return bmp; });
        want.Resize(37, 23);
        if (f.part) want = got;
        fresh.BeginFrame(want, kBlack, kStage, Quality::High, f.part ? &band : nullptr);
        fresh.DrawBitmap(1, m, {}, true);
        fresh.EndFrame();
        kept.BeginFrame(got, kBlack, kStage, Quality::High, f.part ? &band : nullptr);
        kept.DrawBitmap(1, m, {}, true);
        kept.EndFrame();
        EXPECT_EQ(got.pixels, want.pixels) << "scale " << f.scale << " part " << f.part;
    }
}
}  // namespace
}  // namespace zel::swf
