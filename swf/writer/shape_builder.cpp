/*
 * Builds a Shape from pen commands in absolute coordinates. Adding a style returns its index in
 * the newest style table, and the drawing calls select styles by that index. Selections and moves
 * collect in one pending style-change record, which is pushed before the next edge so that it
 * applies to it. Each point also widens a bounding box, from which Build works out the bounds of
 * the finished copy.
 */
#include "swf/writer/shape_builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zel::swf::writer {

FillStyle SolidFill(Rgba c) {
    FillStyle f;
    f.type = FillType::Solid;
    f.color = c;
    return f;
}

static FillStyle GradientFill(FillType t, const Matrix& m, std::vector<GradientRecord> stops,
                              SpreadMode s) {
    FillStyle f;
    f.type = t;
    f.matrix = m;
    f.gradient.spread = s;
    f.gradient.records = std::move(stops);
    return f;
}

FillStyle LinearFill(const Matrix& m, std::vector<GradientRecord> stops, SpreadMode spread) {
    return GradientFill(FillType::LinearGradient, m, std::move(stops), spread);
}

FillStyle RadialFill(const Matrix& m, std::vector<GradientRecord> stops, SpreadMode spread) {
    return GradientFill(FillType::RadialGradient, m, std::move(stops), spread);
}

FillStyle FocalFill(const Matrix& m, std::vector<GradientRecord> stops, double focal,
                    SpreadMode spread) {
    FillStyle f = GradientFill(FillType::FocalRadialGradient, m, std::move(stops), spread);
    f.gradient.focalPoint = focal;
    return f;
}

// Maps the gradient square, 32768 units wide and centred on the origin, onto the given box, turned
// by `angle` radians about the box's centre. A box of 16384 by 8192 at (0, 0) with angle 0 gives
// scales 0.5 and 0.25 and a translation of (8192, 4096).
Matrix GradientBox(double x, double y, double w, double h, double angle) {
    double sx = w / 32768.0, sy = h / 32768.0;
    double c = std::cos(angle), s = std::sin(angle);
    Matrix m{sx * c, sx * s, -sy * s, sy * c, x + w / 2, y + h / 2};
    // Keep to what the file format can hold exactly (16.16 and whole twips).
    auto q = [](double v) { return std::round(v * 65536.0) / 65536.0; };
    return {q(m.a), q(m.b), q(m.c), q(m.d), std::round(m.tx), std::round(m.ty)};
}

LineStyle Line(uint16_t width, Rgba c) {
    LineStyle l;
    l.width = width;
    l.color = c;
    return l;
}

// One empty table is there from the start, so AddFill and AddLine have a last table to append to.
ShapeBuilder::ShapeBuilder(uint16_t id, int version) {
    shape_.id = id;
    shape_.version = version;
    shape_.styles.emplace_back();
}

// The returned index is the size after the push, so the first fill is 1 and 0 stays free for no
// fill. Numbering starts again after NewStyles.
uint32_t ShapeBuilder::AddFill(const FillStyle& f) {
    shape_.styles.back().fills.push_back(f);
    return static_cast<uint32_t>(shape_.styles.back().fills.size());
}

uint32_t ShapeBuilder::AddLine(const LineStyle& l) {
    shape_.styles.back().lines.push_back(l);
    // The widest line over all tables is kept, because Build pads the bounds by half of it.
    maxLine_ = std::max(maxLine_, l.width);
    return static_cast<uint32_t>(shape_.styles.back().lines.size());
}

// Selections made so far are flushed first, so they stay with the old table. Later selections join
// the new record, and styles added afterwards still reach its table because the record holds just
// the table's number.
ShapeBuilder& ShapeBuilder::NewStyles() {
    FlushPending();
    shape_.styles.emplace_back();
    ShapeRecord& r = Pending();
    r.styleTable = static_cast<int32_t>(shape_.styles.size() - 1);
    return *this;
}

ShapeRecord& ShapeBuilder::Pending() {
    if (!hasPending_) {
        pending_ = ShapeRecord{};
        pending_.kind = ShapeRecord::Kind::StyleChange;
        hasPending_ = true;
    }
    return pending_;
}

// The record takes the current pen position, so MoveTo has to update the pen before it flushes.
void ShapeBuilder::FlushPending() {
    if (!hasPending_) return;
    pending_.x = penX_;
    pending_.y = penY_;
    shape_.records.push_back(pending_);
    hasPending_ = false;
}

ShapeBuilder& ShapeBuilder::Fill0(uint32_t i) {
    ShapeRecord& r = Pending();
    r.hasFill0 = true;
    r.fill0 = i;
    return *this;
}

ShapeBuilder& ShapeBuilder::Fill1(uint32_t i) {
    ShapeRecord& r = Pending();
    r.hasFill1 = true;
    r.fill1 = i;
    return *this;
}

ShapeBuilder& ShapeBuilder::Stroke(uint32_t i) {
    ShapeRecord& r = Pending();
    r.hasLine = true;
    r.line = i;
    return *this;
}

void ShapeBuilder::Extend(int32_t x, int32_t y) {
    // The first point sets the box, so the origin is not included unless the shape reaches it.
    if (!any_) {
        box_ = {x, x, y, y};
        any_ = true;
    }
    box_.xMin = std::min(box_.xMin, x);
    box_.xMax = std::max(box_.xMax, x);
    box_.yMin = std::min(box_.yMin, y);
    box_.yMax = std::max(box_.yMax, y);
}

ShapeBuilder& ShapeBuilder::MoveTo(int32_t x, int32_t y) {
    ShapeRecord& r = Pending();
    r.hasMove = true;
    penX_ = x;
    penY_ = y;
    FlushPending();
    Extend(x, y);
    return *this;
}

// Pushes one or more line records. Each split point is computed from the start, so rounding does
// not build up and the last one lands exactly on (x, y).
ShapeBuilder& ShapeBuilder::LineTo(int32_t x, int32_t y) {
    FlushPending();
    ShapeRecord r;
    r.kind = ShapeRecord::Kind::Line;
    // Split edges too long for one record.
    int64_t dx = x - penX_, dy = y - penY_;
    // Parts stay at or below 60000 units, within the 65535 that one record can hold. A run of
    // 130000 gives 3 parts, ending at 43333, 86666 and 130000.
    int parts = static_cast<int>(std::max<int64_t>(std::abs(dx), std::abs(dy)) / 60000) + 1;
    int32_t sx = penX_, sy = penY_;
    for (int i = 1; i <= parts; ++i) {
        r.x = static_cast<int32_t>(sx + dx * i / parts);
        r.y = static_cast<int32_t>(sy + dy * i / parts);
        shape_.records.push_back(r);
    }
    penX_ = x;
    penY_ = y;
    Extend(x, y);
    return *this;
}

// Curves are not split as lines are, so WriteShapeRecords throws if a delta is too long for one
// record.
ShapeBuilder& ShapeBuilder::CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) {
    FlushPending();
    ShapeRecord r;
    r.kind = ShapeRecord::Kind::Curve;
    r.cx = cx;
    r.cy = cy;
    r.x = x;
    r.y = y;
    shape_.records.push_back(r);
    penX_ = x;
    penY_ = y;
    // A quadratic curve stays within the triangle of its three points, so including the control
    // point covers it, though the box may be larger than needed.
    Extend(cx, cy);
    Extend(x, y);
    return *this;
}

ShapeBuilder& ShapeBuilder::Rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill,
                                 uint32_t line) {
    // The path runs clockwise on screen, with y pointing down, so the inside lies to the right of
    // each edge. That is the side of fill 1.
    Fill0(0).Fill1(fill).Stroke(line).MoveTo(x, y);
    return LineTo(x + w, y).LineTo(x + w, y + h).LineTo(x, y + h).LineTo(x, y);
}

ShapeBuilder& ShapeBuilder::Ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, uint32_t fill,
                                    uint32_t line) {
    // Eight quadratic arcs; control points at r / cos(22.5 degrees).
    const double k = 1.0 / std::cos(std::numbers::pi / 8);
    Fill0(0).Fill1(fill).Stroke(line).MoveTo(cx + rx, cy);
    for (int i = 1; i <= 8; ++i) {
        double a1 = (i - 0.5) * std::numbers::pi / 4, a2 = i * std::numbers::pi / 4;
        // With centre (0, 0) and both radii 1000, the first arc has its control point at (1000,
        // 414) and ends at (707, 707). The last arc reuses the integer start point, so the outline
        // closes exactly.
        CurveTo(static_cast<int32_t>(std::lround(cx + rx * k * std::cos(a1))),
                static_cast<int32_t>(std::lround(cy + ry * k * std::sin(a1))),
                i == 8 ? cx + rx : static_cast<int32_t>(std::lround(cx + rx * std::cos(a2))),
                i == 8 ? cy : static_cast<int32_t>(std::lround(cy + ry * std::sin(a2))));
    }
    return *this;
}

// Closes the outline itself, so the first point need not be repeated at the end. An empty list
// changes nothing, not even the selected styles.
ShapeBuilder& ShapeBuilder::Polygon(const std::vector<PointD>& pts, uint32_t fill, uint32_t line) {
    if (pts.empty()) return *this;
    auto ix = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    Fill0(0).Fill1(fill).Stroke(line).MoveTo(ix(pts[0].x), ix(pts[0].y));
    for (size_t i = 1; i < pts.size(); ++i)
        LineTo(ix(pts[i].x), ix(pts[i].y));
    return LineTo(ix(pts[0].x), ix(pts[0].y));
}

Shape ShapeBuilder::Build() const {
    Shape s = shape_;
    // A trailing style change is added to the copy only, so the builder is unchanged and can go on
    // drawing.
    if (hasPending_) {
        ShapeRecord r = pending_;
        r.x = penX_;
        r.y = penY_;
        s.records.push_back(r);
    }
    // Strokes reach half their width beyond the edge: a widest line of 40 pads each side by 20.
    // `edgeBounds` leaves this out.
    int32_t pad = maxLine_ / 2;
    s.bounds = any_ ? swf::Rect{box_.xMin - pad, box_.xMax + pad, box_.yMin - pad, box_.yMax + pad}
                    : swf::Rect{};
    s.edgeBounds = any_ ? box_ : swf::Rect{};
    return s;
}

}  // namespace zel::swf::writer
