/*
 * Maps points and whole shapes through a nine-slice grid. Each axis is handled alone by SliceAxis,
 * which is linear within each of its three parts, and SlicePoint joins the two. SliceShape first
 * brings points into the sprite by toSprite, then slices them, and rounds to whole twips at the
 * end. Fills cannot follow the bends of the grid, so they get one linear map from the shape's old
 * edge box to its new one.
 */
#include "swf/effects/scaling_grid.h"

#include <algorithm>
#include <cmath>

namespace zel::swf::effects {
namespace {

// One axis: the content [b0, b1] with the grid lines g0 <= g1 inside it,
// drawn `scale` times as large.
double SliceAxis(double v, double b0, double b1, double g0, double g1, double scale) {
    // Content without extent has no parts to keep, so it is simply scaled.
    if (!(b1 > b0) || !std::isfinite(scale)) return v * scale;
    // Pulls grid lines outside the content onto its edges and keeps g0 <= g1. The order matters,
    // as g0 is the lower limit for g1.
    g0 = std::clamp(g0, b0, b1);
    g1 = std::clamp(g1, g0, b1);
    const double sign = scale < 0 ? -1 : 1, k = std::fabs(scale);
    const double out0 = b0 * k, out1 = b1 * k;
    const double left = g0 - b0, right = b1 - g1, total = out1 - out0;
    double r;
    // Content 0..100 with grid 20..80 at scale 2 becomes 0..200 with a centre of 160: 50 goes to
    // 20 + 30 * 160 / 60 = 100, and 90 to 200 - 10 = 190.
    if (total >= left + right) {
        double centre = total - left - right;
        if (v <= g0)
            r = out0 + (v - b0);
        else if (v >= g1)
            r = out1 - (b1 - v);
        else
            r = out0 + left + (v - g0) * (g1 > g0 ? centre / (g1 - g0) : 0);
    } else {
        // Smaller than the corners: they shrink alike, the centre is gone.
        double f = left + right > 0 ? total / (left + right) : 0;
        // The same content at scale 0.2 has 20 for corners of 40, so f is 0.5: 10 goes to 5, 90 to
        // 15, and the whole centre to 10.
        if (v <= g0)
            r = out0 + (v - b0) * f;
        else if (v >= g1)
            r = out1 - (b1 - v) * f;
        else
            r = out0 + left * f;
    }
    // The slicing was done at the scale's absolute value; a negative scale mirrors the result
    // about 0.
    return sign * r;
}

int32_t Twips(double v) {
    // Far beyond any stage; keeps the conversion defined.
    return static_cast<int32_t>(std::clamp(std::round(v), -1e9, 1e9));
}

}  // namespace

PointD SlicePoint(const NineSlice& s, PointD p) {
    return {SliceAxis(p.x, s.bounds.xMin, s.bounds.xMax, s.grid.xMin, s.grid.xMax, s.scaleX),
            SliceAxis(p.y, s.bounds.yMin, s.bounds.yMax, s.grid.yMin, s.grid.yMax, s.scaleY)};
}

Shape SliceShape(const Shape& shape, const Matrix& toSprite, const NineSlice& s) {
    Shape out = shape;
    // Takes x and y by value, so a record's own fields can be both input and output.
    auto map = [&](int32_t x, int32_t y, int32_t& ox, int32_t& oy) {
        PointD p = SlicePoint(s, toSprite.Apply(x, y));
        ox = Twips(p.x);
        oy = Twips(p.y);
    };
    for (ShapeRecord& r : out.records) {
        // A style change without a move holds no point to map.
        if (r.kind == ShapeRecord::Kind::StyleChange && !r.hasMove) continue;
        map(r.x, r.y, r.x, r.y);
        if (r.kind == ShapeRecord::Kind::Curve) map(r.cx, r.cy, r.cx, r.cy);
    }
    // The boxes, and the map from the old box to the new one for the fills.
    auto box = [&](const Rect& r) {
        // All four corners are needed: toSprite may turn the box and a negative scale may flip it,
        // so any of them can be an extreme.
        PointD a = SlicePoint(s, toSprite.Apply(r.xMin, r.yMin));
        PointD b = SlicePoint(s, toSprite.Apply(r.xMax, r.yMax));
        PointD c = SlicePoint(s, toSprite.Apply(r.xMin, r.yMax));
        PointD d = SlicePoint(s, toSprite.Apply(r.xMax, r.yMin));
        Rect o;
        o.xMin = Twips(std::min({a.x, b.x, c.x, d.x}));
        o.xMax = Twips(std::max({a.x, b.x, c.x, d.x}));
        o.yMin = Twips(std::min({a.y, b.y, c.y, d.y}));
        o.yMax = Twips(std::max({a.y, b.y, c.y, d.y}));
        return o;
    };
    // Taken from the untouched input, as the boxes in `out` are overwritten next.
    PointD from0 = toSprite.Apply(shape.edgeBounds.xMin, shape.edgeBounds.yMin);
    PointD from1 = toSprite.Apply(shape.edgeBounds.xMax, shape.edgeBounds.yMax);
    out.bounds = box(shape.bounds);
    out.edgeBounds = box(shape.edgeBounds);
    PointD to0 = SlicePoint(s, from0), to1 = SlicePoint(s, from1);
    // A box flat along an axis would divide by zero; it keeps its size there and just moves.
    double fx = from1.x != from0.x ? (to1.x - to0.x) / (from1.x - from0.x) : 1;
    double fy = from1.y != from0.y ? (to1.y - to0.y) / (from1.y - from0.y) : 1;
    // The offset makes from0 land on to0: 100..300 to 120..520 gives a factor of 2 and an offset
    // of -80.
    Matrix boxMap{fx, 0, 0, fy, to0.x - from0.x * fx, to0.y - from0.y * fy};
    // toSprite applies first, since the box map is measured in the sprite's coordinates.
    Matrix fillMap = boxMap * toSprite;
    for (StyleTable& t : out.styles) {
        for (FillStyle& f : t.fills)
            f.matrix = fillMap * f.matrix;
        for (LineStyle& l : t.lines)
            if (l.hasFill) l.fill.matrix = fillMap * l.fill.matrix;
    }
    return out;
}

}  // namespace zel::swf::effects
