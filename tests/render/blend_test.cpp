// Compositing kernels and coverage masks against the per-pixel arithmetic
// they stand for: every fast path (four opaque pixels, four clear ones,
// solid runs, run masks, rows kept pixel by pixel) must give the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "swf/raster/blend.h"
#include "swf/raster/color.h"

namespace zel::swf {
namespace {

using raster::CoverageMask;
using raster::Pixel;
using raster::Span;

// A valid premultiplied pixel; `kind` picks opaque, clear or any alpha.
Pixel RandomPixel(std::mt19937& rng, int kind) {
    // Kind 0 gives alpha 255, kind 1 gives 0, and other kinds draw from 0 to 255, so a random
    // pixel can still turn out opaque or clear.
    uint32_t a = kind == 0 ? 255 : kind == 1 ? 0 : rng() % 256;
    // The modulus a + 1 keeps a channel between 0 and its alpha, which is what makes the pixel
    // validly premultiplied. With alpha 40, for example, a colour lies in 0..40.
    auto ch = [&] { return a == 0 ? 0 : static_cast<uint32_t>(rng() % (a + 1)); };
    // The compiler may evaluate the three ch() calls in any order, so the same seed can place the
    // draws in different channels. Each still stays within alpha.
    return raster::Pack(ch(), ch(), ch(), a);
}

std::vector<uint8_t> Bytes(const std::vector<Pixel>& p) {
    std::vector<uint8_t> b(p.size() * 4);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!p.empty()) std::memcpy(b.data(), p.data(), b.size());
    return b;
}

// The index counts pixels, so i = 3 reads bytes 12 to 15. Copying the bytes avoids reading a Pixel
// through a byte pointer.
Pixel PixelOf(const std::vector<uint8_t>& b, size_t i) {
    Pixel p;
    std::memcpy(&p, b.data() + i * 4, 4);
    return p;
}

TEST(BlendKernels, MatchPerPixelArithmetic) {
    std::mt19937 rng(42);
    const uint32_t coverages[] = {255, 254, 128, 1, 0};
    // Source mixes: runs of opaque pixels, of clear ones, and of anything, so
    // that groups of four take each path.
    const char* mixes[] = {"0000", "1111", "2222", "0120", "0001"};
    // Lengths on both sides of multiples of 4 and 16 exercise whole groups as well as leftover
    // pixels, and 0 checks that an empty run is accepted.
    for (int n : {0, 1, 3, 4, 5, 8, 15, 16, 17, 33, 64}) {
        for (uint32_t cov : coverages) {
            for (const char* mix : mixes) {
                std::vector<Pixel> src(static_cast<size_t>(n)), dst(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) {
                    // One digit of the mix covers four neighbouring pixels and the pattern repeats
                    // after sixteen. "0120" makes pixels 0-3 opaque, 4-7 clear, 8-11 of any alpha,
                    // 12-15 opaque, and pixel 16 opaque again.
                    src[static_cast<size_t>(i)] = RandomPixel(rng, mix[(i / 4) % 4] - '0');
                    dst[static_cast<size_t>(i)] = RandomPixel(rng, 2);
                }
                // The kernels write in place, so they work on a copy while dst stays intact for
                // computing the expected values.
                std::vector<uint8_t> got = Bytes(dst);
                raster::BlendPixels(got.data(), src.data(), n, cov);
                for (int i = 0; i < n; ++i) {
                    size_t k = static_cast<size_t>(i);
                    // Coverage weighs the whole premultiplied source first, alpha included, and
                    // the result then goes over the old destination.
                    Pixel want = raster::Over(raster::Scale(src[k], cov), dst[k]);
                    ASSERT_EQ(PixelOf(got, k), want)
                        << "BlendPixels n=" << n << " cov=" << cov << " mix=" << mix << " i=" << i;
                }

                // For n = 0 there is no src[0] to read, so a fixed pixel stands in. The solid
                // colour is scaled beforehand because BlendSolid takes no coverage.
                Pixel c = raster::Scale(src.empty() ? raster::Pack(9, 8, 7, 200) : src[0], cov);
                got = Bytes(dst);
                raster::BlendSolid(got.data(), n, c);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(PixelOf(got, static_cast<size_t>(i)),
                              raster::Over(c, dst[static_cast<size_t>(i)]))
                        << "BlendSolid n=" << n << " i=" << i;

                got = Bytes(dst);
                // Unlike the blend, a fill replaces the destination even where c is not opaque, so
                // the expected value is c itself.
                raster::FillPixels(got.data(), n, c);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(PixelOf(got, static_cast<size_t>(i)), c) << "FillPixels n=" << n;

                // Each pixel its own coverage: this one's, or a neighbour's
                // of the table, or full.
                std::vector<uint8_t> covs(static_cast<size_t>(n));
                // With cov 128 the row reads 128, 255, random, 128, 255 and so on, so a group of
                // four mixes different coverages.
                for (int i = 0; i < n; ++i)
                    covs[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 3 == 0   ? cov
                                                                        : i % 3 == 1 ? 255
                                                                                     : rng() % 256);
                got = Bytes(dst);
                raster::BlendPixelsCovered(got.data(), src.data(), covs.data(), n);
                for (int i = 0; i < n; ++i) {
                    size_t k = static_cast<size_t>(i);
                    ASSERT_EQ(PixelOf(got, k), raster::Over(raster::Scale(src[k], covs[k]), dst[k]))
                        << "BlendPixelsCovered n=" << n << " mix=" << mix << " i=" << i;
                }

                // This kernel has no destination, so it scales a copy of the source in place.
                got = Bytes(src);
                raster::ScalePixels(got.data(), n, cov);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(PixelOf(got, static_cast<size_t>(i)),
                              raster::Scale(src[static_cast<size_t>(i)], cov))
                        << "ScalePixels n=" << n << " cov=" << cov << " i=" << i;
            }
        }
    }
}

TEST(BlendKernels, EveryAlphaAndChannelValue) {
    // All 256 x 256 pairs of destination channel and source alpha (and of
    // source channel and coverage) through the four-pixel arithmetic.
    std::vector<Pixel> dst(256);
    // Destination v has alpha v and green 255 - v, so below 128 the green exceeds the alpha. The
    // kernel must match Over for such pixels too, not just for validly premultiplied ones.
    for (uint32_t v = 0; v < 256; ++v)
        dst[v] = raster::Pack(v, 255 - v, v / 2, v);
    for (uint32_t a = 0; a < 256; ++a) {
        Pixel c = raster::Pack(a / 3, a, 0, a);
        std::vector<uint8_t> got = Bytes(dst);
        raster::BlendSolid(got.data(), 256, c);
        for (size_t v = 0; v < 256; ++v)
            ASSERT_EQ(PixelOf(got, v), raster::Over(c, dst[v])) << "alpha " << a << " value " << v;
        std::vector<Pixel> src(256);
        for (uint32_t v = 0; v < 256; ++v)
            src[v] = raster::Pack(v, v / 2, 0, 255);
        got = Bytes(dst);
        // Here a serves as the coverage. The source is opaque, so the scaled alpha varies with the
        // coverage alone.
        raster::BlendPixels(got.data(), src.data(), 256, a);
        for (size_t v = 0; v < 256; ++v)
            ASSERT_EQ(PixelOf(got, v), raster::Over(raster::Scale(src[v], a), dst[v]))
                << "coverage " << a << " value " << v;
    }
}

TEST(BlendKernels, WriteOnlyTheirPixels) {
    // Kernels on a run inside a row leave the pixels around it alone.
    std::vector<uint8_t> row(4 * 40, 0xAB);
    std::vector<Pixel> src(21, raster::Pack(10, 20, 30, 40));
    // This writes pixels 7 to 27: five groups of four and one left over.
    raster::BlendPixels(row.data() + 4 * 7, src.data(), 21, 255);
    // This writes pixels 29 to 33, leaving pixel 28 as a one-pixel gap between the two runs.
    raster::FillPixels(row.data() + 4 * 29, 5, raster::Pack(1, 2, 3, 255));
    for (int i : {0, 6, 28, 34, 39})
        EXPECT_EQ(PixelOf(row, static_cast<size_t>(i)), 0xABABABABu) << i;
    // The first and last pixels of the blended run must change, so a kernel that stops short fails
    // as well.
    EXPECT_NE(PixelOf(row, 7), 0xABABABABu);
    EXPECT_NE(PixelOf(row, 27), 0xABABABABu);
}

// A per-pixel model of a mask for comparison.
struct DenseMask {
    int32_t w, h;
    std::vector<uint8_t> v;
    DenseMask(int32_t width, int32_t height)
        : w(width), h(height), v(static_cast<size_t>(width) * height, 0) {}
    // Rows are stored one after another, and the caller must keep x and y inside the mask as
    // nothing checks them here.
    uint8_t& At(int32_t x, int32_t y) { return v[static_cast<size_t>(y) * w + x]; }
    // Each layer covers a share of what is still uncovered, so the sum cannot pass 255. Coverage
    // 85 followed by 51 gives 85 + 51 * 170 / 255 = 119.
    void Add(int32_t y, const std::vector<Span>& spans) {
        for (const Span& s : spans)
            for (int32_t x = s.x; x < s.x + s.len; ++x)
                At(x, y) =
                    static_cast<uint8_t>(At(x, y) + raster::Mul255(s.coverage, 255u - At(x, y)));
    }
};

// Spans of one row as the rasterizer makes them: left to right, apart.
std::vector<Span> RandomSpans(std::mt19937& rng, int32_t width, int maxSpans, int maxLen) {
    std::vector<Span> out;
    int32_t x = static_cast<int32_t>(rng() % 4);
    int count = 1 + static_cast<int>(rng() % static_cast<uint32_t>(maxSpans));
    for (int i = 0; i < count && x < width; ++i) {
        int32_t len = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(maxLen));
        // The last span is cut at the row's end, which keeps DenseMask::At within its row.
        len = std::min(len, width - x);
        // About a third of the spans are fully covered. The others start from 1, so no span has
        // zero coverage.
        uint8_t cov = rng() % 3 == 0 ? 255 : static_cast<uint8_t>(1 + rng() % 255);
        out.push_back({x, len, cov});
        x += len + static_cast<int32_t>(rng() % 3);  // touching or apart
    }
    return out;
}

// A failed ASSERT returns from this helper but not from the calling test, which goes on with its
// next round.
void ExpectSameMask(const CoverageMask& m, DenseMask& ref, const char* what) {
    std::vector<Span> scratch;
    for (int32_t y = 0; y < ref.h; ++y) {
        size_t n = 0;
        const Span* runs = m.Runs(y, scratch, &n);
        // Pixels outside the runs stay 0, so coverage missing from the runs shows up as a
        // difference from the model.
        std::vector<uint8_t> row(static_cast<size_t>(ref.w), 0);
        int32_t last = -1;
        for (size_t i = 0; i < n; ++i) {
            // Comparing with the last covered pixel also rules out overlaps. After a run at 3 of
            // length 2, last is 4 and the next may start at 5. Starting from -1 admits a run at 0.
            ASSERT_GT(runs[i].x, last) << what << ": runs out of order in row " << y;
            ASSERT_GT(runs[i].coverage, 0) << what;
            for (int32_t x = runs[i].x; x < runs[i].x + runs[i].len; ++x)
                row[static_cast<size_t>(x)] = runs[i].coverage;
            last = runs[i].x + runs[i].len - 1;
        }
        for (int32_t x = 0; x < ref.w; ++x) {
            ASSERT_EQ(row[static_cast<size_t>(x)], ref.At(x, y)) << what << " at " << x << "," << y;
            ASSERT_EQ(m.At(x, y), ref.At(x, y)) << what << " At() at " << x << "," << y;
        }
    }
}

TEST(CoverageMask, UnionMatchesPerPixelModel) {
    struct Case {
        const char* name;
        int32_t width;
        int maxSpans, maxLen, layers;
    };
    const Case cases[] = {
        {"few long runs", 300, 4, 120, 5},
        {"many short runs (rows kept pixel by pixel)", 300, 200, 3, 6},
        {"narrow surface", 5, 3, 2, 8},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        CoverageMask mask;
        for (int round = 0; round < 2; ++round) {  // the second reuses the first's memory
            mask.Reset(c.width, 6);
            DenseMask ref(c.width, 6);
            for (int layer = 0; layer < c.layers; ++layer) {
                for (int32_t y = 0; y < 6; ++y) {
                    if (y == 2) continue;  // a row no layer touches
                    // The mask and the model receive the same spans, so differences can come only
                    // from how they combine and store them.
                    std::vector<Span> spans = RandomSpans(rng, c.width, c.maxSpans, c.maxLen);
                    mask.Add(y, spans.data(), spans.size());
                    ref.Add(y, spans);
                }
            }
            ExpectSameMask(mask, ref, c.name);
        }
    }
}

// Records what reaches it.
class Collect final : public raster::SpanSink {
  public:
    void Row(int32_t y, const Span* spans, size_t count) override {
        // Spans are copied and appended in arrival order, so several calls for one row add up
        // instead of replacing each other.
        for (size_t i = 0; i < count; ++i)
            rows[y].insert(rows[y].end(), spans + i, spans + i + 1);
    }
    // There is one list for each of the eight rows the clip test draws, and Row does not check y
    // against that.
    std::vector<std::vector<Span>> rows = std::vector<std::vector<Span>>(8);
};

TEST(CoverageMask, ClipSinkWeighsByTheMask) {
    std::mt19937 rng(3);
    for (int maxSpans : {3, 150}) {
        CoverageMask mask;
        mask.Reset(200, 8);
        DenseMask ref(200, 8);
        // Rows 0 and 7 get no mask coverage, so whatever is drawn there must be clipped away
        // entirely.
        for (int32_t y = 1; y < 7; ++y) {
            std::vector<Span> spans = RandomSpans(rng, 200, maxSpans, maxSpans > 10 ? 2 : 60);
            mask.Add(y, spans.data(), spans.size());
            ref.Add(y, spans);
        }
        Collect out;
        raster::ClipSink clip(out, mask);
        std::vector<std::vector<Span>> drawn(8);
        for (int32_t y = 0; y < 8; ++y) {
            drawn[static_cast<size_t>(y)] = RandomSpans(rng, 200, 6, 50);
            clip.Row(y, drawn[static_cast<size_t>(y)].data(), drawn[static_cast<size_t>(y)].size());
        }
        for (int32_t y = 0; y < 8; ++y) {
            std::vector<int> want(200, 0), got(200, 0);
            // Drawn spans do not overlap, so each pixel is assigned once: the drawn coverage times
            // the mask's, over 255.
            for (const Span& s : drawn[static_cast<size_t>(y)])
                for (int32_t x = s.x; x < s.x + s.len; ++x)
                    want[static_cast<size_t>(x)] =
                        static_cast<int>(raster::Mul255(s.coverage, ref.At(x, y)));
            int32_t last = -1;
            for (const Span& s : out.rows[static_cast<size_t>(y)]) {
                ASSERT_GT(s.x, last) << "row " << y;
                // Where the mask is empty the sink must leave pixels out, not pass on spans of
                // zero coverage.
                ASSERT_GT(s.coverage, 0);
                for (int32_t x = s.x; x < s.x + s.len; ++x)
                    got[static_cast<size_t>(x)] = s.coverage;
                last = s.x + s.len - 1;
            }
            EXPECT_EQ(got, want) << "row " << y << " maxSpans " << maxSpans;
        }
    }
}

TEST(CoverageMask, ResetEmptiesAndResizes) {
    CoverageMask mask;
    mask.Reset(10, 4);
    std::vector<Span> all = {{0, 10, 255}};
    for (int32_t y = 0; y < 4; ++y)
        mask.Add(y, all.data(), all.size());
    EXPECT_EQ(mask.At(9, 3), 255);
    // Resetting to the same size must still clear the full rows added above.
    mask.Reset(10, 4);
    EXPECT_EQ(mask.At(9, 3), 0);
    EXPECT_LE(mask.Bottom(), mask.Top());  // no row holds coverage
    mask.Reset(3, 2);
    EXPECT_EQ(mask.Width(), 3);
    EXPECT_EQ(mask.Height(), 2);
    std::vector<Span> one = {{2, 1, 9}};
    mask.Add(1, one.data(), one.size());
    mask.Add(5, one.data(), one.size());  // outside: ignored
    EXPECT_EQ(mask.At(2, 1), 9);
    // Top is the first row with coverage and Bottom is one past the last, so row 1 alone gives 1
    // and 2. The ignored row 5 must not widen them.
    EXPECT_EQ(mask.Top(), 1);
    EXPECT_EQ(mask.Bottom(), 2);
}

}  // namespace
}  // namespace zel::swf
