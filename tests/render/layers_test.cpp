// Layers in the renderer: blend modes onto what is below, the layer rules
// of alpha and erase, clip masks around and inside layers, filters at the
// stage's scale, pixel snapping of cached objects, backgrounds and limits.
#include <gtest/gtest.h>

#include <iterator>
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

const Matrix kStage = Matrix::Scale(1 / 20.0, 1 / 20.0);

Shape FilledRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgba c) {
    Shape s;
    s.styles.push_back({{SolidFill(c)}, {}});
    s.records.push_back(Styles(0, 1, 0));
    AddRect(s.records, x0, y0, x1, y1);
    s.bounds = s.edgeBounds = {x0, x1, y0, y1};
    return s;
}

Renderer::Layer LayerOf(BlendMode mode, const Shape* content = nullptr) {
    Renderer::Layer l;
    l.blendMode = mode;
    if (content) {
        l.bounded = true;
        l.xMin = content->bounds.xMin;
        l.xMax = content->bounds.xMax;
        l.yMin = content->bounds.yMin;
        l.yMax = content->bounds.yMax;
    }
    return l;
}

class LayersTest : public ::testing::Test {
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
    Surface surface;
    Renderer renderer;
};

TEST_F(LayersTest, BlendModeActsOnWhatIsBelow) {
    Shape red = FilledRect(0, 0, 200, 200, kRed);
    Shape yellow = FilledRect(100, 0, 300, 200, {255, 255, 0, 255});
    Begin(20, 10);
    renderer.DrawShape(red, {}, {});
    renderer.PushLayer(LayerOf(BlendMode::Multiply, &yellow));
    renderer.DrawShape(yellow, {}, {});
    renderer.PopLayer();
    renderer.EndFrame();
    EXPECT_EQ(At(2, 5), pRed);                     // red alone
    EXPECT_EQ(At(7, 5), pRed);                     // yellow times red
    EXPECT_EQ(At(12, 5), (Px{255, 255, 0, 255}));  // yellow times white
    EXPECT_EQ(renderer.GetStats().layers, 1u);
}

TEST_F(LayersTest, LayerTakesItsColourTransformAsAWhole) {
    // Two overlapping opaque squares at half alpha: as a layer the overlap
    // is no darker than the rest.
    Shape a = FilledRect(0, 0, 200, 200, kBlue);
    Shape b = FilledRect(100, 0, 300, 200, kBlue);
    Renderer::Layer l = LayerOf(BlendMode::Layer);
    l.colorTransform.aMul = 0.5;
    Begin(20, 10);
    renderer.PushLayer(l);
    renderer.DrawShape(a, {}, {});
    renderer.DrawShape(b, {}, {});
    renderer.PopLayer();
    renderer.EndFrame();
    EXPECT_EQ(At(2, 5), At(7, 5));
    EXPECT_EQ(At(7, 5), (Px{127, 127, 255, 255}));
    EXPECT_EQ(At(17, 5), pWhite);
}

TEST_F(LayersTest, AlphaAndEraseActOnTheEnclosingLayerOnly) {
    Shape red = FilledRect(0, 0, 400, 200, kRed);
    Shape half = FilledRect(100, 0, 200, 200, {0, 0, 0, 128});
    const struct {
        BlendMode mode;
        Px underHalf;  // red kept or taken by half, over the white stage
    } cases[] = {{BlendMode::Alpha, {255, 127, 127, 255}},
                 {BlendMode::Erase, {255, 128, 128, 255}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // On the frame's own surface they draw nothing.
        Begin(20, 10);
        renderer.DrawShape(red, {}, {});
        renderer.PushLayer(LayerOf(c.mode, &half));
        renderer.DrawShape(half, {}, {});
        renderer.PopLayer();
        renderer.EndFrame();
        EXPECT_EQ(Count(pRed), 20 * 10);

        // Inside a layer they change its alpha where they draw, nothing
        // beyond their own box.
        Begin(20, 10);
        renderer.PushLayer(LayerOf(BlendMode::Layer, &red));
        renderer.DrawShape(red, {}, {});
        renderer.PushLayer(LayerOf(c.mode, &half));
        renderer.DrawShape(half, {}, {});
        renderer.PopLayer();
        renderer.PopLayer();
        renderer.EndFrame();
        EXPECT_EQ(At(7, 5), c.underHalf);
        EXPECT_EQ(At(2, 5), pRed);
        EXPECT_EQ(At(15, 5), pRed);
    }
}

TEST_F(LayersTest, MasksClipTheLayerAroundItAndTheDrawsInsideIt) {
    Shape big = FilledRect(0, 0, 400, 200, kRed);
    Shape left = FilledRect(0, 0, 200, 200, kBlack);
    Shape top = FilledRect(0, 0, 400, 100, kBlack);
    Begin(20, 10);
    renderer.PushMask();
    renderer.DrawShape(left, {}, {});
    renderer.ActivateMask();
    renderer.PushLayer(LayerOf(BlendMode::Multiply, &big));
    // Inside: a mask of its own, the top half.
    renderer.PushMask();
    renderer.DrawShape(top, {}, {});
    renderer.ActivateMask();
    renderer.DrawShape(big, {}, {});
    renderer.PopMask();
    renderer.PopLayer();
    renderer.PopMask();
    renderer.EndFrame();
    EXPECT_EQ(At(2, 2), pRed);
    EXPECT_EQ(At(2, 7), pWhite);   // outside the inner mask
    EXPECT_EQ(At(15, 2), pWhite);  // outside the outer mask
    EXPECT_EQ(Count(pRed), 10 * 5);
}

TEST_F(LayersTest, FiltersReachBeyondTheContentAndScaleWithTheStage) {
    Shape square = FilledRect(200, 200, 400, 400, kBlack);
    std::vector<Filter> shadow(1);
    shadow[0].type = Filter::Type::DropShadow;
    shadow[0].colors = {kBlue};
    shadow[0].distance = 3;  // stage pixels, to the right
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        Begin(60, 60, Quality::Low, kWhite, Matrix::Scale(scale / 20, scale / 20));
        Renderer::Layer l = LayerOf(BlendMode::Normal, &square);
        l.filters = &shadow;
        renderer.PushLayer(l);
        renderer.DrawShape(square, {}, {});
        renderer.PopLayer();
        renderer.EndFrame();
        int x1 = static_cast<int>(20 * scale);  // the square's right edge
        int d = static_cast<int>(3 * scale);
        EXPECT_EQ(At(x1 - 1, x1 - 1), pBlack);
        EXPECT_EQ(At(x1 + d - 1, x1 - 1), pBlue);  // outside the layer's content
        EXPECT_EQ(At(x1 + d, x1 - 1), pWhite);
    }
}

// A layer given a key is kept finished: drawn again with that key at the
// same place it comes from what was kept (what is drawn inside is skipped,
// its work still counted); anywhere else, or without the key, it is drawn.
TEST_F(LayersTest, KeptLayersReplayOnlyAtTheirPlace) {
    const Shape black = FilledRect(200, 200, 400, 400, kBlack);
    const Shape red = FilledRect(200, 200, 400, 400, kRed);
    std::vector<Filter> shadow(1);
    shadow[0].type = Filter::Type::DropShadow;
    shadow[0].colors = {kBlue};
    shadow[0].distance = 3;
    struct Case {
        const char* name;
        uint64_t key;
        double dx;  // the stage moved, in pixels
        Px inside;  // what the square shows
    };
    const Case cases[] = {
        {"kept: the black square drawn first", 7, 0, pBlack},
        {"the same key at the same place: as kept", 7, 0, pBlack},
        {"the same key elsewhere: drawn", 7, 5, pRed},
        {"no key: drawn", 0, 0, pRed},
    };
    uint64_t firstWork = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Begin(60, 60, Quality::Low, kWhite, Matrix::Translate(c.dx, 0) * kStage);
        Renderer::Layer l = LayerOf(BlendMode::Normal, &black);
        l.filters = &shadow;
        l.cacheKey = c.key;
        renderer.PushLayer(l);
        renderer.DrawShape(i == 0 ? black : red, {}, {});
        renderer.PopLayer();
        const uint64_t work = renderer.Budget().Spent();
        renderer.EndFrame();
        const int x = static_cast<int>(c.dx);
        EXPECT_EQ(At(x + 15, 15), c.inside);
        EXPECT_EQ(At(x + 21, 19), pBlue);  // the shadow
        if (i == 0) firstWork = work;
        if (i == 1) {
            EXPECT_EQ(work, firstWork);
        }
    }
}

TEST_F(LayersTest, CachedObjectsSitOnWholePixels) {
    // A square 0.4 px right of a pixel edge: drawn directly its edge pixels
    // are partly covered; cached, it sits at x 10 to 20, every pixel whole.
    Shape square = FilledRect(0, 0, 200, 200, kRed);
    Matrix at = Matrix::Translate(208, 0);
    Renderer::Layer cached = LayerOf(BlendMode::Normal);
    cached.cacheAsBitmap = true;
    cached.objectToStage = at;
    cached.bounded = true;
    cached.xMin = 208;
    cached.xMax = 408;
    cached.yMax = 200;
    for (bool cache : {false, true}) {
        SCOPED_TRACE(cache);
        Begin(30, 10, Quality::High);
        if (cache) renderer.PushLayer(cached);
        renderer.DrawShape(square, at, {});
        if (cache) renderer.PopLayer();
        renderer.EndFrame();
        EXPECT_EQ(At(10, 5) == pRed, cache);
        EXPECT_EQ(At(20, 5) == pWhite, cache);
        EXPECT_EQ(At(15, 5), pRed);
    }
}

TEST_F(LayersTest, FilteredObjectsPutTheCornerOfTheirBoxOnAWholePixel) {
    // A square 10 px wide whose origin is whole; its box begins `corner`
    // twips before the origin. The corner goes to the nearest whole pixel,
    // halves up, and the square with it: every pixel whole, from `first`.
    const struct {
        int32_t corner;
        int first;
    } cases[] = {{-10, 10}, {-9, 10}, {-11, 9}, {-30, 9}};
    std::vector<Filter> none(1);
    none[0].type = Filter::Type::Blur;
    none[0].blurX = none[0].blurY = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corner);
        Shape square = FilledRect(c.corner, c.corner, c.corner + 200, c.corner + 200, kRed);
        Matrix at = Matrix::Translate(200, 200);
        Renderer::Layer l = LayerOf(BlendMode::Normal);
        l.filters = &none;
        l.objectToStage = at;
        l.bounded = true;
        l.xMin = l.yMin = 200 + c.corner;
        l.xMax = l.yMax = 400 + c.corner;
        Begin(30, 30, Quality::High);
        renderer.PushLayer(l);
        renderer.DrawShape(square, at, {});
        renderer.PopLayer();
        renderer.EndFrame();
        EXPECT_EQ(At(c.first - 1, c.first + 5), pWhite);
        EXPECT_EQ(At(c.first, c.first + 5), pRed);
        EXPECT_EQ(At(c.first + 9, c.first + 5), pRed);
        EXPECT_EQ(At(c.first + 10, c.first + 5), pWhite);
        EXPECT_EQ(At(c.first + 5, c.first - 1), pWhite);
        EXPECT_EQ(At(c.first + 5, c.first), pRed);
    }
}

TEST_F(LayersTest, OpaqueBackgroundFillsTheObjectsBox) {
    Shape ring = FilledRect(0, 0, 200, 200, kRed);
    ring.records.push_back(Styles(0, 1, 0));
    AddRect(ring.records, 60, 60, 140, 140);  // an even-odd hole
    Renderer::Layer l = LayerOf(BlendMode::Normal, &ring);
    l.background = kGreen;
    Begin(10, 10);
    renderer.PushLayer(l);
    renderer.DrawShape(ring, {}, {});
    renderer.PopLayer();
    renderer.EndFrame();
    EXPECT_EQ(At(1, 1), pRed);
    EXPECT_EQ(At(5, 5), pGreen);  // the hole shows the background, not the stage
}

TEST_F(LayersTest, UnbalancedDeepAndHugeLayersStaySafe) {
    Shape red = FilledRect(0, 0, 200, 200, kRed);
    // Pops without pushes, pushes outside a frame.
    renderer.PopLayer();
    renderer.PushLayer(LayerOf(BlendMode::Screen));
    Begin(10, 10);
    renderer.PopLayer();
    // Deeper than the limit: the deep ones draw straight onto what is below.
    for (int i = 0; i < 100; ++i)
        renderer.PushLayer(LayerOf(BlendMode::Layer, &red));
    renderer.DrawShape(red, {}, {});
    for (int i = 0; i < 100; ++i)
        renderer.PopLayer();
    renderer.EndFrame();
    EXPECT_EQ(At(5, 5), pRed);
    // A layer left open at the end of the frame is dropped with it.
    Begin(10, 10);
    renderer.PushLayer(LayerOf(BlendMode::Multiply));
    renderer.EndFrame();
    Begin(10, 10);
    renderer.DrawShape(red, {}, {});
    renderer.EndFrame();
    EXPECT_EQ(At(5, 5), pRed);
}

TEST_F(LayersTest, HugeBlurReachesOneViewBeyondTheView) {
    // Unbounded content with the largest blur at a large scale (a box of
    // 4095 px over a 64 px view): the layer reaches one view beyond the
    // view on each side, no further, and the frame finishes.
    Shape red = FilledRect(0, 0, 200, 200, kRed);
    std::vector<Filter> blur(1);
    blur[0].blurX = blur[0].blurY = 255;
    blur[0].passes = 1;
    Begin(64, 64, Quality::Low, kWhite, Matrix::Scale(64 / 20.0, 64 / 20.0));
    Renderer::Layer l = LayerOf(BlendMode::Normal);
    l.filters = &blur;
    renderer.PushLayer(l);
    renderer.DrawShape(red, {}, {});
    renderer.PopLayer();
    renderer.EndFrame();
    EXPECT_EQ(renderer.GetStats().layersDropped, 0u);
    EXPECT_EQ(renderer.GetStats().layers, 1u);
    EXPECT_LE(renderer.GetStats().layerBytes, size_t{3 * 64} * (3 * 64) * 4);
}

}  // namespace
}  // namespace zel::swf
