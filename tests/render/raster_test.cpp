#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render_test_util.h"
#include "swf/raster/rasterizer.h"

namespace zel::swf {
namespace {

using raster::FillRule;
using raster::Rasterizer;
using test::CoverageGrid;

struct P {
    double x, y;
};

CoverageGrid Raster(const std::vector<std::vector<P>>& contours, int w, int h, bool aa,
                    FillRule rule = FillRule::NonZero) {
    Rasterizer r;
    r.Reset(w, h, aa);
    for (const auto& c : contours)
        r.AddContour(c.data(), c.size());
    CoverageGrid g(w, h);
    r.Sweep(rule, g);
    EXPECT_FALSE(g.outOfBounds);
    EXPECT_FALSE(g.overlapping);
    return g;
}

std::vector<P> Box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

struct CoverageCase {
    const char* name;
    std::vector<P> polygon;
    int px, py;
    int expected;
};

TEST(RasterCoverage, ExactAreaPerPixel) {
    const CoverageCase cases[] = {
        {"aligned square inside", Box(1, 1, 3, 3), 2, 2, 255},
        {"aligned square corner", Box(1, 1, 3, 3), 1, 1, 255},
        {"aligned square outside left", Box(1, 1, 3, 3), 0, 1, 0},
        {"aligned square outside right", Box(1, 1, 3, 3), 3, 2, 0},
        {"half pixel, vertical edge", Box(0.5, 0, 2, 1), 0, 0, 128},
        {"half pixel, horizontal edge", Box(0, 0.5, 1, 2), 0, 0, 128},
        {"quarter pixel", Box(0, 0, 0.5, 0.5), 0, 0, 64},
        {"diagonal half", {{0, 0}, {1, 0}, {1, 1}}, 0, 0, 128},
        {"three quarters", Box(0.25, 0, 1, 1), 0, 0, 191},
        {"thin sliver", Box(2, 0, 2.125, 1), 2, 0, 32},
        {"reversed orientation", {{1, 1}, {1, 3}, {3, 3}, {3, 1}}, 2, 2, 255},
    };
    for (const auto& c : cases) {
        CoverageGrid g = Raster({c.polygon}, 5, 5, true);
        EXPECT_NEAR(g.At(c.px, c.py), c.expected, 1) << c.name;
    }
}

TEST(RasterCoverage, AreasSumToPolygonArea) {
    // A star and an ellipse at odd positions: the total coverage is the area.
    std::vector<P> star, ellipse;
    for (int i = 0; i < 10; ++i) {
        double a = i * 3.14159265358979 / 5, r = i % 2 ? 7.3 : 18.1;
        star.push_back({25.3 + r * std::cos(a), 24.7 + r * std::sin(a)});
    }
    for (int i = 0; i < 200; ++i) {
        double a = i * 2 * 3.14159265358979 / 200;
        ellipse.push_back({70.37 + 21.2 * std::cos(a), 30.11 + 13.9 * std::sin(a)});
    }
    for (const auto* poly : {&star, &ellipse}) {
        double area = 0;
        for (size_t i = 0; i < poly->size(); ++i) {
            const P& a = (*poly)[i];
            const P& b = (*poly)[(i + 1) % poly->size()];
            area += a.x * b.y - b.x * a.y;
        }
        area = std::fabs(area) / 2;
        CoverageGrid g = Raster({*poly}, 100, 60, true);
        // Each edge pixel rounds to 1/255; the sum stays within a fraction of a pixel per
        // hundred pixels of outline.
        EXPECT_NEAR(g.Area(), area, area * 0.003);
    }
}

TEST(RasterCoverage, AdjacentPolygonsSumToFull) {
    // Two triangles sharing a diagonal through the middle of pixels: their
    // coverages add to a full pixel everywhere in the square.
    CoverageGrid a = Raster({{{0, 0}, {8, 0}, {8, 8}}}, 8, 8, true);
    CoverageGrid b = Raster({{{0, 0}, {8, 8}, {0, 8}}}, 8, 8, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NEAR(a.At(x, y) + b.At(x, y), 255, 1) << x << "," << y;
}

struct WindingCase {
    const char* name;
    bool sameDirection;
    FillRule rule;
    int overlap;  // coverage where the squares overlap
};

TEST(RasterWinding, OverlapByRule) {
    const WindingCase cases[] = {
        {"same direction, non-zero", true, FillRule::NonZero, 255},
        {"same direction, even-odd", true, FillRule::EvenOdd, 0},
        {"opposite directions, non-zero", false, FillRule::NonZero, 0},
        {"opposite directions, even-odd", false, FillRule::EvenOdd, 0},
    };
    for (bool aa : {true, false}) {
        for (const auto& c : cases) {
            std::vector<P> a = Box(0, 0, 6, 6);
            std::vector<P> b = Box(3, 3, 9, 9);
            if (!c.sameDirection) std::reverse(b.begin(), b.end());
            CoverageGrid g = Raster({a, b}, 10, 10, aa, c.rule);
            EXPECT_EQ(g.At(4, 4), c.overlap) << c.name << " aa=" << aa;
            EXPECT_EQ(g.At(1, 1), 255) << c.name << " aa=" << aa;
            EXPECT_EQ(g.At(7, 7), 255) << c.name << " aa=" << aa;
            EXPECT_EQ(g.At(8, 1), 0) << c.name << " aa=" << aa;
        }
    }
}

TEST(RasterWinding, EvenOddFoldsPartialCoverage) {
    // Three stacked layers over half a pixel: winding 3 there is inside under
    // even-odd; half the pixel is covered.
    std::vector<P> b = Box(0.5, 0, 4, 1);
    CoverageGrid g = Raster({b, b, b}, 4, 1, true, FillRule::EvenOdd);
    EXPECT_NEAR(g.At(0, 0), 128, 1);
    EXPECT_EQ(g.At(2, 0), 255);
    CoverageGrid two = Raster({b, b}, 4, 1, true, FillRule::EvenOdd);
    EXPECT_EQ(two.At(2, 0), 0);
}

struct CentreCase {
    const char* name;
    std::vector<P> polygon;
    std::vector<std::pair<int, int>> inside;
    std::vector<std::pair<int, int>> outside;
};

TEST(RasterAliased, PixelCentreRule) {
    const CentreCase cases[] = {
        {"edges on centres: left/top in, right/bottom out",
         Box(0.5, 0.5, 2.5, 2.5),
         {{0, 0}, {1, 1}},
         {{2, 0}, {0, 2}, {2, 2}}},
        {"narrow box over one centre",
         Box(1.49, 1.49, 1.51, 1.51),
         {{1, 1}},
         {{0, 1}, {2, 1}, {1, 0}, {1, 2}}},
        {"box between centres", Box(1.6, 0, 2.4, 4), {}, {{1, 1}, {2, 1}}},
        {"aligned square is exact",
         Box(1, 1, 3, 3),
         {{1, 1}, {2, 2}, {1, 2}},
         {{0, 0}, {3, 3}, {3, 1}}},
        // The hypotenuse is a right-hand edge: centres on it are outside.
        {"diagonal through centres",
         {{0, 0}, {4, 0}, {0, 4}},
         {{0, 0}, {1, 1}, {2, 0}, {0, 2}},
         {{0, 3}, {1, 2}, {2, 1}, {3, 0}, {2, 2}}},
    };
    for (const auto& c : cases) {
        CoverageGrid g = Raster({c.polygon}, 4, 4, false);
        for (auto [x, y] : c.inside)
            EXPECT_EQ(g.At(x, y), 255) << c.name << " " << x << "," << y;
        for (auto [x, y] : c.outside)
            EXPECT_EQ(g.At(x, y), 0) << c.name << " " << x << "," << y;
        for (uint8_t v : g.values)
            EXPECT_TRUE(v == 0 || v == 255) << c.name;
    }
}

TEST(RasterClip, OutsideTheBox) {
    struct Case {
        const char* name;
        std::vector<P> polygon;
        double area;  // expected covered pixels
    };
    const double big = 1e12;
    const Case cases[] = {
        {"left of the box still covers to its right", Box(-50, 0, 2, 4), 8},
        {"entirely left", Box(-50, 0, -10, 4), 0},
        {"entirely right", Box(20, 0, 40, 4), 0},
        {"right of the box, closing a fill from inside", Box(3, 0, 40, 4), 7 * 4},
        {"above and below", Box(1, -30, 3, 40), 2 * 8},
        {"crossing every side", Box(-5, -5, 15, 15), 10 * 8},
        {"huge triangle", {{-big, -big}, {big, -big}, {0, big}}, 10 * 8},
        {"diagonal leaving left", {{-4, 0}, {4, 8}, {-4, 8}}, 8},
    };
    for (bool aa : {true, false}) {
        for (const auto& c : cases) {
            Rasterizer r;
            r.Reset(10, 8, aa);
            r.AddContour(c.polygon.data(), c.polygon.size());
            const PixelRect box = r.Box();
            CoverageGrid g(10, 8);
            r.Sweep(FillRule::NonZero, g);
            EXPECT_NEAR(g.Area(), c.area, 0.05 + (aa ? 0 : 2)) << c.name << " aa=" << aa;
            // What a partial redraw takes as the pixels it can cover.
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 10; ++x)
                    if (g.At(x, y) != 0) {
                        EXPECT_TRUE(box.Intersects(PixelRect{x, y, x + 1, y + 1}))
                            << c.name << " aa=" << aa << " covers " << x << "," << y
                            << " outside its box";
                    }
        }
    }
}

TEST(RasterClip, NonFiniteAndEmpty) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (bool aa : {true, false}) {
        Rasterizer r;
        r.Reset(8, 8, aa);
        r.AddEdge(nan, 0, 4, 4);
        r.AddEdge(0, inf, 4, 4);
        r.AddEdge(1, 1, 5, 1);  // horizontal: no cover
        EXPECT_TRUE(r.Empty());
        CoverageGrid g(8, 8);
        r.Sweep(FillRule::NonZero, g);
        EXPECT_EQ(g.Area(), 0);
        // A zero-size box takes edges without effect.
        r.Reset(0, 0, aa);
        r.AddEdge(0, 0, 3, 3);
        CoverageGrid none(1, 1);
        r.Sweep(FillRule::NonZero, none);
        EXPECT_EQ(none.Area(), 0);
    }
}

TEST(RasterCoverage, SameWhereverRowsAreGrouped) {
    // Rows are swept in groups and edges carry their steps from one group to
    // the next: a shape moved down by whole rows must give the same coverage
    // moved down, whatever rows its edges start and end in. Crossing edges and
    // both fill rules included.
    const std::vector<std::vector<P>> shapes = {
        {{3.3, 0.2}, {17.9, 5.7}, {9.1, 29.4}, {1.2, 13.6}},
        {{2.5, 1.25}, {18.75, 26.5}, {18.5, 2.1}, {1.9, 27.3}},  // a bow tie
        {{10, 0.5}, {10.4, 30.5}, {9.6, 30.5}},                  // a tall sliver
    };
    for (bool aa : {true, false}) {
        for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
            for (size_t k = 0; k < shapes.size(); ++k) {
                CoverageGrid base = Raster({shapes[k]}, 20, 64, aa, rule);
                for (int dy : {1, 3, 7, 8, 13}) {
                    std::vector<P> moved = shapes[k];
                    for (P& q : moved)
                        q.y += dy;
                    CoverageGrid g = Raster({moved}, 20, 64, aa, rule);
                    for (int y = 0; y + dy < 64; ++y)
                        for (int x = 0; x < 20; ++x)
                            ASSERT_EQ(g.At(x, y + dy), base.At(x, y))
                                << "shape " << k << " dy " << dy << " at " << x << "," << y
                                << (aa ? " aa" : " aliased");
                }
            }
        }
    }
}

TEST(RasterClip, ManyEdgesThroughOneCell) {
    // An odd number of boxes stacked over half a cell: under even-odd the
    // folded sum is exactly the half cell again, which needs the per-cell
    // sums to hold 200001 half-covered pieces without overflow.
    for (FillRule rule : {FillRule::EvenOdd, FillRule::NonZero}) {
        Rasterizer r;
        r.Reset(4, 4, true);
        std::vector<P> b = Box(1.25, 1, 1.75, 2);
        for (int i = 0; i < 200001; ++i)
            r.AddContour(b.data(), b.size());
        CoverageGrid g(4, 4);
        r.Sweep(rule, g);
        // Non-zero saturates: the accumulated area exceeds the cell.
        EXPECT_NEAR(g.At(1, 1), rule == FillRule::EvenOdd ? 128 : 255, 1);
        EXPECT_EQ(g.At(2, 1), 0);
    }
}

}  // namespace
}  // namespace zel::swf
