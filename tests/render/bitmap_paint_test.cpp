// Bitmap paints: texel sampling (nearest and bilinear, clamped and repeated)
// and colour transforms, each SIMD kernel against the portable loops; and
// bitmaps drawn by the renderer, as fills and placed directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "render_test_util.h"
#include "swf/raster/bitmap_paint.h"
#include "swf/render/renderer.h"

namespace zel::swf {
namespace {

using namespace test;
using raster::BitmapKernel;
using raster::Pixel;

// Packs the channels as given, without premultiplying, so callers pass colours already scaled by
// their alpha: half-transparent mid grey is (64, 64, 64, 128).
Pixel P(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return raster::Pack(r, g, b, a);
}

// A bitmap of valid premultiplied pixels, random or from `texels`.
std::shared_ptr<Surface> Bitmap(int w, int h, const std::vector<Pixel>& texels) {
    auto s = std::make_shared<Surface>();
    s->Resize(w, h);
    // The copy takes its length from `texels`, which must therefore hold exactly w * h pixels, row
    // by row from the top: more would run past the surface's buffer.
    std::memcpy(s->pixels.data(), texels.data(), texels.size() * 4);
    return s;
}

std::shared_ptr<Surface> RandomBitmap(std::mt19937& rng, int w, int h) {
    std::vector<Pixel> t(static_cast<size_t>(w) * h);
    std::uniform_int_distribution<int> byte(0, 255);
    for (Pixel& p : t) {
        // About a quarter of the pixels are forced opaque and the rest take any alpha, so both
        // opaque and translucent texels occur in the same bitmap. Scaling each colour by this
        // alpha keeps it from exceeding it.
        uint32_t a = byte(rng) < 64 ? 255 : static_cast<uint32_t>(byte(rng));
        p = P(static_cast<uint8_t>(raster::Mul255(byte(rng), a)),
              static_cast<uint8_t>(raster::Mul255(byte(rng), a)),
              static_cast<uint8_t>(raster::Mul255(byte(rng), a)), static_cast<uint8_t>(a));
    }
    return Bitmap(w, h, t);
}

// The paint holds only a raw pointer, so the caller must keep the surface alive while rows are
// shaded. `toPaint` runs from device pixels to texels, so a scale above 1 shrinks the bitmap.
raster::Paint BitmapPaint(const Surface* s, const Matrix& toPaint, bool repeat, bool smooth) {
    raster::Paint p;
    p.kind = raster::Paint::Kind::Bitmap;
    p.bitmap = s;
    p.toPaint = toPaint;
    p.repeat = repeat;
    p.smooth = smooth;
    return p;
}

std::vector<Pixel> Row(const raster::Paint& p, int32_t y, int32_t x, int32_t len,
                       BitmapKernel k = BitmapKernel::Fastest) {
    // The fixed fill makes a pixel that one kernel leaves unwritten stand out against the result
    // of a kernel that wrote it.
    std::vector<Pixel> out(static_cast<size_t>(len), 0xDEADBEEF);
    raster::ShadeBitmapRow(p, y, x, len, out.data(), k);
    return out;
}

// Every kernel gives the portable loops' results, on random bitmaps under
// random matrices (scaled up and down, turned, mirrored, far off), clamped
// and repeated, in runs that start and end anywhere.
TEST(BitmapPaint, KernelsMatchThePortableLoops) {
    // The fixed seed repeats the same sequence on each run, so a trial number in a failure message
    // can be reproduced.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> side(1, 70), start(-300, 300), length(1, 1300);
    std::vector<BitmapKernel> kernels;
    // Kernels this processor lacks are left out. Portable is not listed because it supplies the
    // expected values.
    for (BitmapKernel k : {BitmapKernel::Fastest, BitmapKernel::Sse2, BitmapKernel::Ssse3})
        if (raster::BitmapKernelAvailable(k)) kernels.push_back(k);
    size_t pixels = 0;
    for (int trial = 0; trial < 600; ++trial) {
        auto bmp = RandomBitmap(rng, side(rng), side(rng));
        double scale = std::exp2(unit(rng) * 5);  // 1/32 .. 32 texels a pixel
        // Every fourth trial has no turn, so its off-diagonal terms are zero and a run stays on
        // one line of the bitmap. The other trials cross texel rows as they go.
        double angle = trial % 4 == 0 ? 0 : unit(rng) * 3.2;
        double sx = scale * (trial % 7 == 0 ? -1 : 1);
        Matrix m{sx * std::cos(angle),    scale * std::sin(angle), -sx * std::sin(angle),
                 scale * std::cos(angle), unit(rng) * 200,         unit(rng) * 200};
        // Ten million texels away, clamped runs see only edge texels and repeated ones must wrap a
        // very large coordinate.
        if (trial % 50 == 0) m.tx = 1e7;  // far outside
        for (bool repeat : {false, true}) {
            // Only bilinear sampling is compared here. Nearest sampling is compared across the
            // kernels in the next test.
            raster::Paint p = BitmapPaint(bmp.get(), m, repeat, true);
            // The length is often not a multiple of a kernel's step, so the leftover pixels at the
            // end of a run are compared too.
            int32_t y = start(rng), x = start(rng), len = length(rng);
            std::vector<Pixel> want = Row(p, y, x, len, BitmapKernel::Portable);
            for (BitmapKernel k : kernels) {
                std::vector<Pixel> got = Row(p, y, x, len, k);
                for (int32_t i = 0; i < len; ++i)
                    ASSERT_EQ(got[i], want[i])
                        << "trial " << trial << " kernel " << static_cast<int>(k) << " pixel " << i;
            }
            pixels += static_cast<size_t>(len);
        }
    }
    // Guards against a loop that compares next to nothing: 1200 runs of about 650 pixels come to
    // roughly 780,000.
    EXPECT_GT(pixels, 100000u);
}

// Drawn for a surface of the other order, every kernel, nearest or
// bilinear, under a colour transform or none, gives the same colours with
// red and blue swapped.
TEST(BitmapPaint, TheOtherOrderGivesTheSameColoursSwapped) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> side(1, 40), start(-100, 100), length(1, 700);
    // Portable is under test here as well, since its own swapped output must agree with its
    // unswapped row.
    std::vector<BitmapKernel> kernels{BitmapKernel::Portable};
    for (BitmapKernel k : {BitmapKernel::Sse2, BitmapKernel::Ssse3})
        if (raster::BitmapKernelAvailable(k)) kernels.push_back(k);
    for (int trial = 0; trial < 300; ++trial) {
        auto bmp = RandomBitmap(rng, side(rng), side(rng));
        const double scale = std::exp2(unit(rng) * 3), angle = trial % 3 == 0 ? 0 : unit(rng);
        const Matrix m{scale * std::cos(angle), scale * std::sin(angle), -scale * std::sin(angle),
                       scale * std::cos(angle), unit(rng) * 50,          unit(rng) * 50};
        for (bool smooth : {false, true}) {
            raster::Paint p = BitmapPaint(bmp.get(), m, trial % 2 == 0, smooth);
            // Red and blue transformed unlike each other.
            if (trial % 4 != 0) p.bitmapCx = ColorTransform{0.5, 1, 1.5, 1, 40, 0, -30, 0};
            const int32_t y = start(rng), x = start(rng), len = length(rng);
            const std::vector<Pixel> want = Row(p, y, x, len, BitmapKernel::Portable);
            // Set only after the expected row is shaded, so `want` stays in the usual order and
            // the flag is the one difference between the two paints.
            p.swapRedBlue = true;
            for (BitmapKernel k : kernels) {
                const std::vector<Pixel> got = Row(p, y, x, len, k);
                for (int32_t i = 0; i < len; ++i)
                    ASSERT_EQ(got[i], raster::SwapRedBlue(want[i]))
                        << "trial " << trial << " kernel " << static_cast<int>(k) << " smooth "
                        << smooth << " pixel " << i;
            }
        }
    }
}

// A pixel's sample does not depend on where its run starts: a row shaded in
// pieces (as a partial redraw cuts it) is the row shaded at once.
TEST(BitmapPaint, RowsInPiecesShadeAsWhole) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> cut(1, 400);
    for (int trial = 0; trial < 200; ++trial) {
        auto bmp = RandomBitmap(rng, 37, 23);
        const double scale = std::exp2(unit(rng) * 4), angle = trial % 3 == 0 ? 0 : unit(rng);
        // Offsets of up to 3000 texels on a 37 x 23 bitmap make repeated rows wrap many times and
        // put many clamped ones wholly beyond an edge.
        const Matrix m{scale * std::cos(angle), scale * std::sin(angle), -scale * std::sin(angle),
                       scale * std::cos(angle), unit(rng) * 3000,        unit(rng) * 3000};
        for (bool repeat : {false, true}) {
            for (bool smooth : {false, true}) {
                raster::Paint p = BitmapPaint(bmp.get(), m, repeat, smooth);
                // With pieces of at most 400 pixels, a row of 2600 is cut at least six times. The
                // changing x also varies where the whole row begins.
                const int32_t y = trial, x = trial % 5, len = 2600;
                const std::vector<Pixel> whole = Row(p, y, x, len);
                for (int32_t at = 0; at < len;) {
                    // A piece is at least one pixel long, so the loop ends, and the last one is
                    // trimmed to the row's end.
                    const int32_t n = std::min(cut(rng), len - at);
                    // The piece starts at the device position it has in the whole row, so a kernel
                    // that accumulated its steps from the start of a run would drift from `whole`
                    // and fail.
                    const std::vector<Pixel> piece = Row(p, y, x + at, n);
                    for (int32_t i = 0; i < n; ++i)
                        ASSERT_EQ(piece[static_cast<size_t>(i)], whole[static_cast<size_t>(at + i)])
                            << "trial " << trial << " repeat " << repeat << " smooth " << smooth
                            << " pixel " << at + i;
                    at += n;
                }
            }
        }
    }
}

TEST(BitmapPaint, Sampling) {
    // 3 x 2 texels: red green blue / white black half-transparent grey.
    const Pixel red = P(255, 0, 0), green = P(0, 255, 0), blue = P(0, 0, 255),
                white = P(255, 255, 255), black = P(0, 0, 0), grey = P(64, 64, 64, 128);
    auto bmp = Bitmap(3, 2, {red, green, blue, white, black, grey});
    struct Case {
        const char* name;
        Matrix toPaint;  // device pixels to bitmap pixels
        bool repeat, smooth;
        int32_t y, x;
        std::vector<Pixel> want;
    };
    // Averages each channel separately, halves rounded up: red and green give (255 + 0 + 1) / 2 =
    // 128 in both channels and keep the alpha at 255.
    auto avg = [](Pixel a, Pixel b) {
        Pixel o = 0;
        for (int s = 0; s < 32; s += 8)
            o |= (((a >> s & 255) + (b >> s & 255) + 1) / 2) << s;
        return o;
    };
    // The expected values follow from sampling at pixel centres. At scale 0.5, pixel 1 has its
    // centre at 1.5, which maps to 0.75, still in texel 0, while pixel 2 maps to 1.25, in texel 1.
    // Shifted by 0.5, pixel 0 maps to 1.0, the border of texels 0 and 1, hence their average.
    // Mirrored, pixel 0 maps to 3 - 0.5 = 2.5, the blue texel. Repeated, x = -4 wraps to column 2
    // and y = -1 to row 1, which is grey.
    const std::vector<Case> cases = {
        {"nearest, one texel a pixel", {}, false, false, 0, 0, {red, green, blue}},
        {"bilinear, one texel a pixel, centres on centres",
         {},
         false,
         true,
         1,
         0,
         {white, black, grey}},
        {"nearest, two pixels a texel",
         Matrix::Scale(0.5, 0.5),
         false,
         false,
         0,
         0,
         {red, red, green, green, blue, blue}},
        {"bilinear halfway between texels",
         Matrix::Translate(0.5, 0),
         false,
         true,
         0,
         0,
         {avg(red, green), avg(green, blue)}},
        {"clamped beyond the edges: the edge texels",
         {},
         false,
         false,
         0,
         -2,
         {red, red, red, green, blue, blue, blue}},
        {"clamped and smoothed beyond the edges", {}, false, true, 5, 3, {grey, grey}},
        {"repeated", {}, true, false, 1, 2, {grey, white, black, grey, white}},
        {"repeated to the left and above", {}, true, false, -1, -4, {grey, white, black, grey}},
        {"repeated and smoothed across the seam",
         Matrix::Translate(0.5, 0),
         true,
         true,
         0,
         2,
         {avg(blue, red), avg(red, green)}},
        {"mirrored", Matrix{-1, 0, 0, 1, 3, 0}, false, false, 0, 0, {blue, green, red}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        raster::Paint p = BitmapPaint(bmp.get(), c.toPaint, c.repeat, c.smooth);
        std::vector<Pixel> got = Row(p, c.y, c.x, static_cast<int32_t>(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i) {
            // Channels are compared one by one with a tolerance of 1, which leaves room for
            // rounding in the bilinear weights. Comparing whole pixels would turn a difference of
            // 1 in a high channel into a huge number.
            for (int s = 0; s < 32; s += 8)
                EXPECT_NEAR(static_cast<int>(got[i] >> s & 255),
                            static_cast<int>(c.want[i] >> s & 255), 1)
                    << "pixel " << i << " channel " << s / 8;
        }
    }
}

// Straight colours transformed, as the transform's own Apply gives them.
TEST(BitmapPaint, ColorTransforms) {
    struct Case {
        const char* name;
        ColorTransform cx;
    };
    ColorTransform fade, tint, brighten, alphaAdd, invert;
    fade.aMul = 0.5;
    tint.rMul = 0;
    tint.bAdd = 100;
    brighten.rMul = brighten.gMul = brighten.bMul = 2;
    alphaAdd.aAdd = 128;
    // Multiplying by -1 and adding 255 turns 200 into 55. The product is negative on the way, so
    // it must not be clamped before the addition.
    invert.rMul = invert.gMul = invert.bMul = -1;
    invert.rAdd = invert.gAdd = invert.bAdd = 255;
    const std::vector<Case> cases = {{"fade", fade},
                                     {"tint", tint},
                                     {"brighten", brighten},
                                     {"alpha added", alphaAdd},
                                     {"invert", invert}};
    // The low alphas matter most: at alpha 3 a premultiplied channel has only the values 0 to 3,
    // and at alpha 0 no colour is left at all.
    const std::vector<Rgba> colours = {{200, 100, 50, 255},
                                       {200, 100, 50, 128},
                                       {10, 250, 0, 3},
                                       {0, 0, 0, 0},
                                       {255, 255, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Rgba& straight : colours) {
            Pixel px = raster::Premultiply(straight);
            raster::TransformPixels(c.cx, &px, 1);
            // The premultiplied pixel's own straight colour, transformed.
            uint32_t a = straight.a;
            // The expected value starts from the stored pixel, not from `straight`, because
            // premultiplying loses precision that no transform can bring back. A stored green of 3
            // at alpha 3 comes back as (3 * 255 + 1) / 3 = 255, not the 250 it was made from.
            Pixel in = raster::Premultiply(straight);
            Rgba back{0, 0, 0, static_cast<uint8_t>(a)};
            // At alpha 0 there is nothing to divide by, so the colour stays black. This shows
            // under the added alpha, where such a pixel becomes visible.
            if (a) {
                back.r =
                    static_cast<uint8_t>(std::min<uint32_t>(255, ((in & 255) * 255 + a / 2) / a));
                back.g = static_cast<uint8_t>(
                    std::min<uint32_t>(255, ((in >> 8 & 255) * 255 + a / 2) / a));
                back.b = static_cast<uint8_t>(
                    std::min<uint32_t>(255, ((in >> 16 & 255) * 255 + a / 2) / a));
            }
            // The reference transforms straight channels and premultiplies last. Transforming
            // premultiplied channels directly would scale the added terms wrongly for translucent
            // pixels.
            Pixel want = raster::Premultiply(c.cx.Apply(back));
            for (int s = 0; s < 32; s += 8)
                EXPECT_NEAR(static_cast<int>(px >> s & 255), static_cast<int>(want >> s & 255), 1)
                    << "colour " << int(straight.r) << "," << int(straight.a) << " channel "
                    << s / 8;
            // Checked apart from the tolerance above, which alone would let a colour end up one
            // higher than its alpha. The colours sit in the three low bytes and the alpha in the
            // top one.
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(px >> (8 * k) & 255, px >> 24) << "valid premultiplied";
        }
    }
}

// A row transformed at once (the kernels take four pixels a step) is the
// row transformed pixel by pixel (the plain loop), for every alpha, with
// channels at and above it, under transforms small and large.
TEST(BitmapPaint, ColorTransformsOfRowsMatchSinglePixels) {
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Pixel> row;
    for (uint32_t a = 0; a < 256; ++a)
        for (int k = 0; k < 12; ++k) {
            // Called once per colour channel, so each gets its own random value. At alpha 0 the
            // first eleven pixels are all zero and the twelfth may still carry colour.
            auto c = [&] {  // mostly valid, now and then above the alpha
                return static_cast<uint8_t>(k == 11 ? byte(rng) : raster::Mul255(byte(rng), a));
            };
            row.push_back(P(c(), c(), c(), static_cast<uint8_t>(a)));
        }
    // Odd values are opaque. Even ones use the value as alpha, and below 128 the green then
    // exceeds it: 10 gives green 245 over alpha 10.
    for (uint32_t v = 0; v < 256; ++v)  // each channel value at full alpha and at its own
        row.push_back(P(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                        static_cast<uint8_t>(v), static_cast<uint8_t>(v % 2 ? 255 : v)));
    ColorTransform fade, tint, flicker, inverted, huge;
    fade.aMul = 0.3;
    tint.rMul = 0.93;
    tint.gMul = 0.97;
    tint.aMul = 0.55;
    flicker.rMul = flicker.gMul = 1.2;
    flicker.bAdd = -40;
    flicker.aAdd = 30;
    inverted.rMul = inverted.gMul = inverted.bMul = -1;
    inverted.rAdd = inverted.gAdd = inverted.bAdd = 255;
    huge.rMul = 300;  // beyond the kernels' 16-bit multipliers
    // A negative multiplier drives any nonzero alpha below zero, so the result depends on clamping
    // at the bottom as well as at the top.
    huge.aMul = -2;
    huge.gAdd = 1e5;
    for (const ColorTransform& cx : {fade, tint, flicker, inverted, huge}) {
        // A fresh copy for each transform, since TransformPixels writes in place and `row` must
        // stay the common input.
        std::vector<Pixel> whole = row;
        raster::TransformPixels(cx, whole.data(), static_cast<int32_t>(whole.size()));
        for (size_t i = 0; i < row.size(); ++i) {
            Pixel one = row[i];
            raster::TransformPixels(cx, &one, 1);
            // Exact equality, unlike the test above: both results come from the same function, so
            // even a rounding difference would show up between neighbouring pixels of one image.
            ASSERT_EQ(whole[i], one) << "pixel " << i << " rMul " << cx.rMul;
        }
    }
}

// The same white in two types: this one is handed to the renderer as background, and pWhite is
// compared with pixels read back.
const Rgba kWhite{255, 255, 255, 255};
const Px pWhite{255, 255, 255, 255};
const Matrix kStage = Matrix::Scale(1 / 20.0, 1 / 20.0);  // twips to pixels at scale 1

// Width and height are in twips, and `fillMatrix` takes texels to twips. Bitmap id 1 is the one
// the fixture's source knows.
Shape BitmapRect(int32_t w, int32_t h, FillType type, const Matrix& fillMatrix) {
    Shape s;
    FillStyle f;
    f.type = type;
    f.bitmapId = 1;
    f.matrix = fillMatrix;
    s.styles.push_back({{f}, {}});
    // Fill styles are counted from 1 in SWF, 0 meaning none, so the 1 selects the single style
    // added above.
    s.records.push_back(Styles(0, 1, 0));
    AddRect(s.records, 0, 0, w, h);
    return s;
}

// Tests call Begin, draw, and read pixels with At. The renderer is declared last and so destroyed
// first, while the surface and bitmap it was given still exist.
class BitmapDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 2 x 2: red green / blue black.
        bmp = Bitmap(2, 2, {P(255, 0, 0), P(0, 255, 0), P(0, 0, 255), P(0, 0, 0)});
        // The lambda reads `bmp` through `this` when it is called. Any id but 1 gets a null
        // pointer, which the last test relies on.
        renderer.SetBitmapSource(
            [this](uint16_t id) { return id == 1 ? bmp : std::shared_ptr<const Surface>(); });
    }
    // Starts a new white frame, so a test can call it again to discard what it drew before.
    void Begin(int w, int h, Quality q) {
        surface.Resize(w, h);
        renderer.BeginFrame(surface, kWhite, kStage, q);
    }
    Px At(int x, int y) const { return PixelAt(surface, x, y); }
    std::shared_ptr<Surface> bmp;
    Surface surface;
    Renderer renderer;
};

// A fill's matrix (20 twips a texel at 1:1) and the shape's matrix compose;
// smoothing follows the fill type at high quality, never at low.
TEST_F(BitmapDrawTest, FillsUnderBothMatrices) {
    struct Case {
        const char* name;
        FillType type;
        Quality quality;
        bool smoothed;
    };
    for (const Case& c :
         {Case{"smoothed at high quality", FillType::ClippedBitmap, Quality::High, true},
          Case{"smoothed fill at low quality", FillType::ClippedBitmap, Quality::Low, false},
          Case{"unsmoothed fill", FillType::NonSmoothedClippedBitmap, Quality::High, false}}) {
        SCOPED_TRACE(c.name);
        // Texels of 4 pixels: fill matrix 40 twips a texel, shape scaled by 2.
        Begin(20, 20, c.quality);
        // The 80 twip square doubles to 160 twips, 8 pixels. A texel of 40 twips doubles to 80, 4
        // pixels.
        renderer.DrawShape(BitmapRect(80, 80, c.type, Matrix::Scale(40, 40)), Matrix::Scale(2, 2),
                           {});
        // The frame is ended before its pixels are read, as in the other test that draws at high
        // quality. The tests that draw only at low quality read them without this call.
        renderer.EndFrame();
        // The corner pixels lie outside the outermost texel centres, so smoothing has nothing to
        // mix there: pixel 0 samples at 0.5 / 4 = 0.125, before the first centre at 0.5. One set
        // of expectations therefore serves all three cases.
        EXPECT_EQ(At(0, 0), (Px{255, 0, 0, 255}));
        EXPECT_EQ(At(7, 0), (Px{0, 255, 0, 255}));
        EXPECT_EQ(At(0, 7), (Px{0, 0, 255, 255}));
        EXPECT_EQ(At(7, 7), (Px{0, 0, 0, 255}));
        EXPECT_EQ(At(8, 8), pWhite);  // outside the shape
        // Across the texels' boundary, between their centres.
        Px mid = At(4, 1);
        if (c.smoothed) {
            EXPECT_GT(mid.r, 60);
            EXPECT_GT(mid.g, 60);
        } else {
            EXPECT_TRUE(mid == (Px{0, 255, 0, 255}));
        }
    }
}

TEST_F(BitmapDrawTest, ClippedFillsExtendTheirEdgesRepeatingOnesTile) {
    // The shape fills all 8 x 2 pixels but the bitmap covers only the first two columns, so the
    // others show how the fill continues.
    Begin(8, 2, Quality::Low);
    renderer.DrawShape(
        BitmapRect(160, 40, FillType::NonSmoothedClippedBitmap, Matrix::Scale(20, 20)), {}, {});
    EXPECT_EQ(At(1, 0), (Px{0, 255, 0, 255}));
    EXPECT_EQ(At(7, 0), (Px{0, 255, 0, 255}));
    Begin(8, 2, Quality::Low);
    renderer.DrawShape(
        BitmapRect(160, 40, FillType::NonSmoothedRepeatingBitmap, Matrix::Scale(20, 20)), {}, {});
    // Row 1 takes the bitmap's lower row, so even columns are blue and odd ones black.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(At(x, 1), x % 2 ? (Px{0, 0, 0, 255}) : (Px{0, 0, 255, 255})) << x;
}

TEST_F(BitmapDrawTest, ColourTransformOfTheObject) {
    ColorTransform cx;
    cx.rMul = 0;
    cx.gAdd = 255;
    Begin(2, 2, Quality::Low);
    renderer.DrawShape(
        BitmapRect(40, 40, FillType::NonSmoothedClippedBitmap, Matrix::Scale(20, 20)), {}, cx);
    // The red texel loses its red and gains full green. The blue texel below keeps its blue and
    // becomes cyan.
    EXPECT_EQ(At(0, 0), (Px{0, 255, 0, 255}));
    EXPECT_EQ(At(0, 1), (Px{0, 255, 255, 255}));
}

TEST_F(BitmapDrawTest, PlacedBitmapsLandOnWholePixelsWhenUntransformed) {
    // At (3.4, 1.6) pixels, scale 1: drawn at (3, 2), each texel on one pixel.
    Begin(8, 6, Quality::High);
    // 68 / 20 = 3.4 and 32 / 20 = 1.6, so the nearest whole pixel lies to the left in x but below
    // in y. Truncating instead would put the bitmap at (3, 1).
    renderer.DrawBitmap(1, Matrix::Translate(68, 32), {}, true);
    renderer.EndFrame();
    EXPECT_EQ(At(3, 2), (Px{255, 0, 0, 255}));
    EXPECT_EQ(At(4, 2), (Px{0, 255, 0, 255}));
    EXPECT_EQ(At(3, 3), (Px{0, 0, 255, 255}));
    EXPECT_EQ(At(4, 3), (Px{0, 0, 0, 255}));
    // One pixel beyond each side stays pure white, so no texel is spread over a neighbouring
    // pixel.
    EXPECT_EQ(At(2, 2), pWhite);
    EXPECT_EQ(At(5, 2), pWhite);
    EXPECT_EQ(At(3, 1), pWhite);
    EXPECT_EQ(At(3, 4), pWhite);
}

TEST_F(BitmapDrawTest, PlacedBitmapsTransformedAndAsMasks) {
    // Scaled by 3 and turned a quarter: the 6 x 6 pixel square at (6..12, 0..6).
    Begin(14, 8, Quality::Low);
    // In twips, x becomes 240 - 3y and y becomes 3x. The bitmap is 40 twips a side, so it spans x
    // 120 to 240 and y 0 to 120.
    Matrix turn{0, 3, -3, 0, 240, 0};
    renderer.DrawBitmap(1, turn, {}, false);
    EXPECT_EQ(At(10, 1), (Px{255, 0, 0, 255}));  // texel (0, 0) maps to x 9..12, y 0..3
    EXPECT_EQ(At(7, 1), (Px{0, 0, 255, 255}));   // texel (0, 1) to its left
    // Texel (1, 0), to the right of red in the bitmap, ends up below it after the turn.
    EXPECT_EQ(At(10, 4), (Px{0, 255, 0, 255}));
    EXPECT_EQ(At(5, 1), pWhite);
    // As a mask its rectangle covers, whatever its colours.
    Shape red;
    red.styles.push_back({{SolidFill({255, 0, 0, 255})}, {}});
    red.records.push_back(Styles(0, 1, 0));
    // 280 x 160 twips is the whole 14 x 8 surface, so only the mask limits where red appears.
    AddRect(red.records, 0, 0, 280, 160);
    Begin(14, 8, Quality::Low);
    // What is drawn between PushMask and ActivateMask forms the mask, and what follows up to
    // PopMask is limited by it.
    renderer.PushMask();
    // 40 twips is 2 pixels, so the mask covers (2, 2) to (3, 3).
    renderer.DrawBitmap(1, Matrix::Translate(40, 40), {}, false);
    renderer.ActivateMask();
    renderer.DrawShape(red, {}, {});
    renderer.PopMask();
    int covered = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 14; ++x)
            covered += At(x, y) == (Px{255, 0, 0, 255});
    // All four texels cover, the black and blue ones too, and counting over the whole surface
    // shows that no red lies outside them.
    EXPECT_EQ(covered, 4);
    EXPECT_EQ(At(2, 2), (Px{255, 0, 0, 255}));
    // Unknown ids draw nothing.
    Begin(4, 4, Quality::Low);
    renderer.DrawBitmap(9, {}, {}, false);
    EXPECT_EQ(At(0, 0), pWhite);
}

}  // namespace
}  // namespace zel::swf
