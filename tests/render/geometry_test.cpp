#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render_test_util.h"
#include "swf/geometry/flatten.h"
#include "swf/geometry/morph.h"
#include "swf/geometry/shape_paths.h"
#include "swf/geometry/stroke.h"
#include "swf/raster/rasterizer.h"

namespace zel::swf {
namespace {

using geometry::Path;
using geometry::Polyline;
using namespace test;

constexpr double kPi = 3.14159265358979323846;

double SignedArea(const Polyline& p) {
    double a = 0;
    for (size_t c = 0; c < p.ContourCount(); ++c) {
        uint32_t b = p.Begin(c), e = p.ends[c];
        for (uint32_t i = b; i < e; ++i) {
            const PointD& u = p.points[i];
            const PointD& v = p.points[i + 1 < e ? i + 1 : b];
            a += u.x * v.y - v.x * u.y;
        }
    }
    return a / 2;
}

// The area an outline covers under the non-zero rule, measured by the
// anti-aliased rasterizer on a 400 x 400 pixel box.
double CoveredArea(const Polyline& p) {
    raster::Rasterizer r;
    r.Reset(400, 400, true);
    for (size_t c = 0; c < p.ContourCount(); ++c)
        r.AddContour(p.points.data() + p.Begin(c), p.ends[c] - p.Begin(c));
    CoverageGrid g(400, 400);
    r.Sweep(raster::FillRule::NonZero, g);
    return g.Area();
}

Polyline Flat(const Path& path) {
    Polyline p;
    geometry::Flatten(path, 0.5, true, p);
    return p;
}

Shape TwoSquares() {
    // Two 100 x 100 squares side by side sharing the edge x = 100. Walking an
    // edge on screen (y down), fill1 is on the right-hand side, fill0 on the
    // left. The shared edge runs down: the left square (fill 1) is on its
    // right, the right square (fill 2) on its left.
    Shape s;
    s.styles.push_back({{SolidFill({255, 0, 0, 255}), SolidFill({0, 0, 255, 255})}, {}});
    auto& r = s.records;
    r.push_back(MoveStyles(100, 0, 2, 1, 0));
    r.push_back(LineTo(100, 100));
    r.push_back(Styles(0, 1, 0));
    r.push_back(LineTo(0, 100));
    r.push_back(LineTo(0, 0));
    r.push_back(LineTo(100, 0));
    // The right square's outer edges run anticlockwise, with it on the left.
    r.push_back(MoveStyles(100, 100, 2, 0, 0));
    r.push_back(LineTo(200, 100));
    r.push_back(LineTo(200, 0));
    r.push_back(LineTo(100, 0));
    return s;
}

TEST(ShapePaths, BothFillSidesMakeClosedFills) {
    Shape s = TwoSquares();
    geometry::ShapePaths paths = geometry::BuildShapePaths(s);
    ASSERT_EQ(paths.layers.size(), 1u);
    ASSERT_EQ(paths.layers[0].fills.size(), 2u);
    for (const auto& f : paths.layers[0].fills) {
        Polyline p = Flat(f.path);
        EXPECT_EQ(p.ContourCount(), 1u) << "fill " << f.style;
        // Both come out closed and clockwise on screen (positive in y-down
        // coordinates), whichever side the records put them on.
        EXPECT_DOUBLE_EQ(SignedArea(p), 10000) << "fill " << f.style;
    }
}

TEST(ShapePaths, OpenChainIsClosedStraight) {
    Shape s;
    s.styles.push_back({{SolidFill({255, 0, 0, 255})}, {}});
    s.records = {MoveStyles(0, 0, 0, 1, 0), LineTo(100, 0), LineTo(100, 100)};
    geometry::ShapePaths paths = geometry::BuildShapePaths(s);
    ASSERT_EQ(paths.layers.size(), 1u);
    Polyline p = Flat(paths.layers[0].fills[0].path);
    EXPECT_DOUBLE_EQ(std::fabs(SignedArea(p)), 5000);
}

TEST(ShapePaths, AChainReachingAPointWhoseEdgesAreAllUsedEndsThere) {
    // The triangle P->Q->S->P closes first; the later R->Q then reaches Q,
    // whose one outgoing edge is used, and its chain must end there.
    Shape s;
    s.styles.push_back({{SolidFill({255, 0, 0, 255})}, {}});
    s.records = {MoveStyles(0, 0, 0, 1, 0),
                 LineTo(100, 0),
                 LineTo(50, 50),
                 LineTo(0, 0),
                 Move(100, 100),
                 LineTo(100, 0)};
    geometry::ShapePaths paths = geometry::BuildShapePaths(s);
    ASSERT_EQ(paths.layers.size(), 1u);
    ASSERT_EQ(paths.layers[0].fills.size(), 1u);
    Polyline p = Flat(paths.layers[0].fills[0].path);
    EXPECT_EQ(p.ContourCount(), 2u);
    EXPECT_DOUBLE_EQ(std::fabs(SignedArea(p)), 2500);
}

TEST(ShapePaths, StyleTablesMakeLayers) {
    Shape s;
    s.styles.push_back({{SolidFill({255, 0, 0, 255})}, {Line(20, {0, 0, 0, 255})}});
    s.styles.push_back({{SolidFill({0, 255, 0, 255}), SolidFill({0, 0, 255, 255})}, {}});
    s.records.push_back(Styles(0, 1, 1));
    AddRect(s.records, 0, 0, 100, 100);
    ShapeRecord next = Styles(0, 2, 0);
    next.styleTable = 1;
    s.records.push_back(next);
    AddRect(s.records, 50, 50, 150, 150);
    // Out-of-range indices are ignored, not an error.
    s.records.push_back(Styles(7, 9, 4));
    AddRect(s.records, 0, 0, 10, 10);
    geometry::ShapePaths paths = geometry::BuildShapePaths(s);
    ASSERT_EQ(paths.layers.size(), 2u);
    EXPECT_EQ(paths.layers[0].table, 0u);
    ASSERT_EQ(paths.layers[0].fills.size(), 1u);
    ASSERT_EQ(paths.layers[0].strokes.size(), 1u);
    EXPECT_EQ(paths.layers[1].table, 1u);
    ASSERT_EQ(paths.layers[1].fills.size(), 1u);
    EXPECT_EQ(paths.layers[1].fills[0].style, 1u);
    EXPECT_TRUE(paths.layers[1].strokes.empty());
    // The rectangle's stroke is one closed subpath.
    const Path& stroke = paths.layers[0].strokes[0].path;
    EXPECT_EQ(stroke.verbs.front(), Path::Verb::Move);
    EXPECT_EQ(stroke.verbs.back(), Path::Verb::Close);
    EXPECT_EQ(std::count(stroke.verbs.begin(), stroke.verbs.end(), Path::Verb::Move), 1);
}

TEST(ShapePaths, StrokeSubpathsFollowRecords) {
    Shape s;
    s.styles.push_back({{SolidFill({255, 0, 0, 255})}, {Line(20, {}), Line(40, {})}});
    s.records = {MoveStyles(0, 0, 0, 0, 1),
                 LineTo(100, 0),
                 Styles(0, 1, 1),  // a fill change alone keeps the subpath going
                 LineTo(100, 100),
                 Styles(0, 0, 2),
                 LineTo(0, 100),
                 Move(0, 50),
                 LineTo(0, 0)};
    geometry::ShapePaths paths = geometry::BuildShapePaths(s);
    ASSERT_EQ(paths.layers.size(), 1u);
    ASSERT_EQ(paths.layers[0].strokes.size(), 2u);
    const Path& a = paths.layers[0].strokes[0].path;
    const Path& b = paths.layers[0].strokes[1].path;
    EXPECT_EQ(std::count(a.verbs.begin(), a.verbs.end(), Path::Verb::Move), 1);
    EXPECT_EQ(std::count(a.verbs.begin(), a.verbs.end(), Path::Verb::Line), 2);
    EXPECT_EQ(std::count(b.verbs.begin(), b.verbs.end(), Path::Verb::Move), 2);
}

TEST(Flatten, WithinToleranceAndBounded) {
    struct Case {
        PointD p0, c, p1;
        double tol;
    };
    const Case cases[] = {
        {{0, 0}, {50, 100}, {100, 0}, 0.2},
        {{0, 0}, {1000, 0}, {0, 1}, 0.05},
        {{5, 5}, {5, 5}, {6, 6}, 0.1},
    };
    for (const auto& c : cases) {
        std::vector<PointD> pts{c.p0};
        geometry::FlattenQuad(c.p0, c.c, c.p1, c.tol, pts);
        EXPECT_EQ(pts.back(), c.p1);
        // Sample the curve densely: every point lies near the polyline.
        for (int i = 0; i <= 400; ++i) {
            double t = i / 400.0, mt = 1 - t;
            PointD q{mt * mt * c.p0.x + 2 * mt * t * c.c.x + t * t * c.p1.x,
                     mt * mt * c.p0.y + 2 * mt * t * c.c.y + t * t * c.p1.y};
            double best = 1e300;
            for (size_t k = 0; k + 1 < pts.size(); ++k) {
                PointD a = pts[k], b = pts[k + 1];
                double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
                double u = len2 > 0
                               ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / len2, 0.0, 1.0)
                               : 0;
                best = std::min(best, std::hypot(q.x - a.x - u * dx, q.y - a.y - u * dy));
            }
            EXPECT_LE(best, c.tol * 1.01);
        }
    }
    // Absurd control points stay bounded in size.
    EXPECT_EQ(geometry::QuadPieces({0, 0}, {1e300, -1e300}, {1, 1}, 0.1),
              geometry::kMaxCurvePieces);
    EXPECT_EQ(geometry::QuadPieces({0, 0}, {std::nan(""), 0}, {1, 1}, 0.1), 1);
}

Path Polyline2(std::vector<PointD> pts, bool close = false) {
    Path p;
    p.MoveTo(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i)
        p.LineTo(pts[i]);
    if (close) p.Close();
    return p;
}

double StrokeArea(const Path& p, geometry::StrokeStyle st) {
    Polyline out;
    geometry::StrokePath(p, st, 0.05, out);
    return CoveredArea(out);
}

TEST(Stroke, CapsAddTheirArea) {
    const double w = 20, L = 100;
    struct Case {
        CapStyle cap;
        double area;
    };
    const Case cases[] = {
        {CapStyle::None, L * w},
        {CapStyle::Square, (L + w) * w},
        {CapStyle::Round, L * w + kPi * w * w / 4},
    };
    for (const auto& c : cases) {
        geometry::StrokeStyle st;
        st.width = w;
        st.startCap = st.endCap = c.cap;
        // A diagonal segment too, so that caps are not axis aligned.
        EXPECT_NEAR(StrokeArea(Polyline2({{100, 100}, {200, 100}}), st), c.area, c.area * 0.004);
        EXPECT_NEAR(
            StrokeArea(Polyline2({{100, 100}, {100 + L / std::sqrt(2), 100 + L / std::sqrt(2)}}),
                       st),
            c.area, c.area * 0.006);
    }
}

TEST(Stroke, JoinsAtARightAngle) {
    const double w = 20, L = 100, h = w / 2;
    struct Case {
        JoinStyle join;
        double miterLimit;
        double extra;  // area beyond the two butt-capped arms
    };
    const Case cases[] = {
        {JoinStyle::Bevel, 3, h * h / 2},
        {JoinStyle::Round, 3, kPi * h * h / 4},
        {JoinStyle::Miter, 3, h * h},
        // The miter reaches sqrt(2) half-widths: a limit of 1.2 cuts it
        // square to the bisector at 1.2 half-widths from the corner.
        {JoinStyle::Miter, 1.2,
         h * h - (std::sqrt(2) * h - 1.2 * h) * (std::sqrt(2) * h - 1.2 * h)},
    };
    for (const auto& c : cases) {
        geometry::StrokeStyle st;
        st.width = w;
        st.startCap = st.endCap = CapStyle::None;
        st.join = c.join;
        st.miterLimit = c.miterLimit;
        double area = StrokeArea(Polyline2({{50, 50}, {50 + L, 50}, {50 + L, 50 + L}}), st);
        // Arms of length L each, overlapping in an h x h square at the corner.
        double arms = 2 * L * w - h * h;
        EXPECT_NEAR(area - arms, c.extra, 2.0)
            << "join " << static_cast<int>(c.join) << " limit " << c.miterLimit;
    }
}

TEST(Stroke, ClosedLoopsAndDots) {
    geometry::StrokeStyle st;
    st.width = 10;
    st.join = JoinStyle::Miter;
    // A closed square: outer 110 x 110 minus inner 90 x 90, no caps.
    EXPECT_NEAR(
        StrokeArea(Polyline2({{50, 50}, {150, 50}, {150, 150}, {50, 150}, {50, 50}}, true), st),
        110 * 110 - 90 * 90, 20);
    // Reversed direction draws the same.
    EXPECT_NEAR(
        StrokeArea(Polyline2({{50, 50}, {50, 150}, {150, 150}, {150, 50}, {50, 50}}, true), st),
        110 * 110 - 90 * 90, 20);
    // noClose: the same loop gets (round) caps where it meets instead.
    st.noClose = true;
    st.join = JoinStyle::Round;
    st.startCap = st.endCap = CapStyle::None;
    double open =
        StrokeArea(Polyline2({{50, 50}, {150, 50}, {150, 150}, {50, 150}, {50, 50}}, true), st);
    EXPECT_LT(open, 110 * 110 - 90 * 90 - 10);
    // A zero-length subpath with round caps is a dot; with no caps, nothing.
    geometry::StrokeStyle dot;
    dot.width = 30;
    EXPECT_NEAR(StrokeArea(Polyline2({{100, 100}, {100, 100}}), dot), kPi * 15 * 15, 4);
    dot.startCap = dot.endCap = CapStyle::None;
    EXPECT_EQ(StrokeArea(Polyline2({{100, 100}, {100, 100}}), dot), 0);
}

TEST(Stroke, SelfOverlapIsUnion) {
    // A path crossing itself: the crossing is covered once, not cancelled.
    geometry::StrokeStyle st;
    st.width = 10;
    st.startCap = st.endCap = CapStyle::None;
    st.join = JoinStyle::Bevel;
    Path p = Polyline2({{100, 50}, {100, 250}});
    p.MoveTo({0, 150});
    p.LineTo({200, 150});
    EXPECT_NEAR(StrokeArea(p, st), 2 * 200 * 10 - 10 * 10, 2);
    // A curve stroke: a half circle of radius 50, width 10: pi * r * w.
    Path arc;
    arc.MoveTo({250, 200});
    arc.QuadTo({250, 150}, {200, 150});
    arc.QuadTo({150, 150}, {150, 200});
    Polyline out;
    geometry::StrokePath(arc, st, 0.05, out);
    double area = CoveredArea(out);
    // Two quadratics are not a circle; the centre line is about 2 % longer.
    EXPECT_NEAR(area, kPi * 50 * 10, kPi * 50 * 10 * 0.04);
}

MorphShape SquareToWideCurve() {
    MorphShape m;
    FillStyle a = SolidFill({255, 0, 0, 255}), b = SolidFill({0, 0, 255, 128});
    m.startFills = {a};
    m.endFills = {b};
    m.startLines = {Line(20, {0, 0, 0, 255})};
    m.endLines = {Line(60, {255, 255, 255, 255})};
    m.startRecords.push_back(Styles(0, 1, 1));
    AddRect(m.startRecords, 0, 0, 100, 100);
    m.endRecords.push_back(Move(0, 0));
    m.endRecords.push_back(LineTo(300, 0));
    m.endRecords.push_back(CurveTo(400, 50, 300, 100));  // pairs with a straight edge
    m.endRecords.push_back(LineTo(0, 100));
    m.endRecords.push_back(LineTo(0, 0));
    return m;
}

TEST(Morph, InterpolatesEdgesAndStyles) {
    MorphShape m = SquareToWideCurve();
    struct Case {
        double ratio;
        double area;  // of the fill, from the shoelace of the flattened path
        Rgba fill;
        uint16_t width;
    };
    // The curved side bulges by half its control point's offset: a parabolic
    // segment of chord 100 and that height adds 2/3 * chord * height.
    const Case cases[] = {
        {0, 100 * 100, {255, 0, 0, 255}, 20},
        // Colours truncate: half way from 255 to 0 is 127.
        {0.5, 200 * 100 + (2.0 / 3) * 100 * 25, {127, 0, 127, 191}, 40},
        {1, 300 * 100 + (2.0 / 3) * 100 * 50, {0, 0, 255, 128}, 60},
        {-3, 100 * 100, {255, 0, 0, 255}, 20},            // clamped
        {std::nan(""), 100 * 100, {255, 0, 0, 255}, 20},  // NaN as 0
    };
    for (const auto& c : cases) {
        geometry::MorphFrame f = geometry::InterpolateMorph(m, c.ratio);
        geometry::ShapePaths paths = geometry::BuildMorphPaths(f);
        ASSERT_EQ(paths.layers.size(), 1u);
        ASSERT_EQ(paths.layers[0].fills.size(), 1u);
        Polyline p;
        geometry::Flatten(paths.layers[0].fills[0].path, 0.01, true, p);
        EXPECT_NEAR(std::fabs(SignedArea(p)), c.area, 2) << c.ratio;
        EXPECT_EQ(f.styles.fills[0].color, c.fill) << c.ratio;
        EXPECT_EQ(f.styles.lines[0].width, c.width) << c.ratio;
    }
}

TEST(Morph, GradientStopsAndMatrices) {
    FillStyle a, b;
    a.type = b.type = FillType::LinearGradient;
    a.gradient.records = {{0, {0, 0, 0, 255}}, {100, {255, 255, 255, 255}}};
    b.gradient.records = {{50, {255, 0, 0, 255}}, {255, {0, 0, 0, 255}}};
    a.matrix = Matrix::Scale(1, 1);
    b.matrix = Matrix::Translate(200, -100);
    FillStyle mid = geometry::LerpFill(a, b, 0.5);
    EXPECT_EQ(mid.gradient.records[0].ratio, 25);
    EXPECT_EQ(mid.gradient.records[1].ratio, 178);
    EXPECT_EQ(mid.gradient.records[0].color, (Rgba{127, 0, 0, 255}));
    EXPECT_DOUBLE_EQ(mid.matrix.tx, 100);
    EXPECT_DOUBLE_EQ(mid.matrix.ty, -50);
}

TEST(Morph, MismatchedRecordsStayBounded) {
    // An end shape with fewer edges than the start, and one with extra moves.
    MorphShape m = SquareToWideCurve();
    m.endRecords.resize(3);
    geometry::MorphFrame f = geometry::InterpolateMorph(m, 0.5);
    EXPECT_EQ(f.records.size(), f.points.size());
    EXPECT_EQ(f.points.size(), f.controls.size());
    geometry::ShapePaths paths = geometry::BuildMorphPaths(f);
    EXPECT_EQ(paths.layers.size(), 1u);
    m.endRecords.clear();
    f = geometry::InterpolateMorph(m, 1);
    paths = geometry::BuildMorphPaths(f);
    EXPECT_LE(paths.layers.size(), 1u);
}

}  // namespace
}  // namespace zel::swf
