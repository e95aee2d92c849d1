/*
 * Turns drawing calls into shape records: each call appends to `shape_.records` and moves an
 * integer pen, and Snapshot copies the result into a Shape the renderer can hold. Style tables
 * grow with the fills, and line styles join the newest table, so record indices refer to the table
 * in force. An open fill remembers where its outline began, and moving the pen, ending the fill or
 * starting another closes that outline first. Recording calls drop the cached snapshot, and bounds
 * grow as lines and curves arrive.
 */
#include "swf/timeline/drawing.h"

#include <algorithm>
#include <cmath>

namespace zel::swf {
namespace {

// Rounds to whole twips and clamps first, so the cast to 32 bits cannot overflow: 1e12 becomes
// 1000000000.
int32_t Twips(double v) {
    return static_cast<int32_t>(std::clamp(std::round(v), -1e9, 1e9));
}

}  // namespace

void ClipDrawing::Clear() {
    *this = ClipDrawing();
}

// Reuses the last record when it is a style change without a new table, so a run of moves and
// style settings costs one record. A record that brings a table is left alone and a fresh one
// follows it.
ShapeRecord& ClipDrawing::Change() {
    // A style change may take over a move or another change just before it.
    if (!shape_.records.empty() && shape_.records.back().kind == ShapeRecord::Kind::StyleChange &&
        shape_.records.back().styleTable < 0)
        return shape_.records.back();
    ShapeRecord r;
    r.x = penX_;
    r.y = penY_;
    shape_.records.push_back(r);
    return shape_.records.back();
}

void ClipDrawing::SetLineStyle(const LineStyle* style) {
    if (Full()) return;
    snapshot_.reset();
    if (shape_.styles.empty()) shape_.styles.emplace_back();
    hasLine_ = style != nullptr;
    lineWidth_ = style ? style->width : 0;
    ShapeRecord& r = Change();
    r.hasLine = true;
    if (!style) {
        r.line = 0;
        return;
    }
    Table().lines.push_back(*style);
    r.line = static_cast<uint32_t>(Table().lines.size());
    // The pen stays where it is: the new line starts there.
    r.hasMove = true;
    r.x = penX_;
    r.y = penY_;
}

// Leaves `fillOpen_` set, so MoveTo can close one outline and go on with another in the same fill.
void ClipDrawing::CloseFill() {
    if (!fillOpen_) return;
    if ((penX_ != fillStartX_ || penY_ != fillStartY_) && !Full()) {
        // The fill closes by a line in the line style in force.
        ShapeRecord e;
        e.kind = ShapeRecord::Kind::Line;
        e.x = fillStartX_;
        e.y = fillStartY_;
        shape_.records.push_back(e);
        penX_ = fillStartX_;
        penY_ = fillStartY_;
    }
}

void ClipDrawing::BeginFill(const FillStyle* fill, std::shared_ptr<const Surface> bitmap) {
    if (Full()) return;
    snapshot_.reset();
    EndFill();
    if (!fill) return;
    // A table of its own: this fill and the line style in force.
    LineStyle line;
    // The line style is copied out before the new table is added, because Table() means the last
    // table and line numbers count within it.
    bool hadLine = hasLine_ && !shape_.styles.empty() && !Table().lines.empty();
    if (hadLine) line = Table().lines.back();
    shape_.styles.emplace_back();
    Table().fills.push_back(*fill);
    if (hadLine) Table().lines.push_back(line);
    if (bitmap) bitmaps_.push_back(std::move(bitmap));
    ShapeRecord r;
    r.styleTable = static_cast<int32_t>(shape_.styles.size() - 1);
    r.hasFill0 = r.hasFill1 = r.hasLine = r.hasMove = true;
    r.fill0 = 0;
    r.fill1 = 1;
    r.line = hadLine ? 1 : 0;
    r.x = penX_;
    r.y = penY_;
    shape_.records.push_back(r);
    fillOpen_ = true;
    fillStartX_ = penX_;
    fillStartY_ = penY_;
}

void ClipDrawing::EndFill() {
    if (!fillOpen_) return;
    snapshot_.reset();
    CloseFill();
    fillOpen_ = false;
    if (Full()) return;
    ShapeRecord& r = Change();
    r.hasFill0 = r.hasFill1 = true;
    r.fill0 = r.fill1 = 0;
}

void ClipDrawing::MoveTo(double x, double y) {
    if (Full()) return;
    snapshot_.reset();
    // A fill's outline closes before the pen moves on.
    CloseFill();
    penX_ = Twips(x);
    penY_ = Twips(y);
    ShapeRecord& r = Change();
    r.hasMove = true;
    r.x = penX_;
    r.y = penY_;
    fillStartX_ = penX_;
    fillStartY_ = penY_;
}

void ClipDrawing::Extend(double x, double y, double pad) {
    // Only what shows counts: a line or the outline of a fill.
    if (!hasLine_ && !fillOpen_) return;
    Rect r{Twips(x - pad), Twips(x + pad), Twips(y - pad), Twips(y + pad)};
    if (!hasBounds_) {
        bounds_ = r;
        hasBounds_ = true;
        return;
    }
    bounds_.xMin = std::min(bounds_.xMin, r.xMin);
    bounds_.xMax = std::max(bounds_.xMax, r.xMax);
    bounds_.yMin = std::min(bounds_.yMin, r.yMin);
    bounds_.yMax = std::max(bounds_.yMax, r.yMax);
}

void ClipDrawing::LineTo(double x, double y) {
    if (Full()) return;
    snapshot_.reset();
    if (shape_.styles.empty()) shape_.styles.emplace_back();
    double pad = hasLine_ ? lineWidth_ / 2 : 0;
    Extend(penX_, penY_, pad);
    ShapeRecord e;
    e.kind = ShapeRecord::Kind::Line;
    e.x = penX_ = Twips(x);
    e.y = penY_ = Twips(y);
    shape_.records.push_back(e);
    Extend(penX_, penY_, pad);
}

void ClipDrawing::CurveTo(double cx, double cy, double x, double y) {
    if (Full()) return;
    snapshot_.reset();
    if (shape_.styles.empty()) shape_.styles.emplace_back();
    double pad = hasLine_ ? lineWidth_ / 2 : 0;
    Extend(penX_, penY_, pad);
    ShapeRecord e;
    e.kind = ShapeRecord::Kind::Curve;
    e.cx = Twips(cx);
    e.cy = Twips(cy);
    double x0 = penX_, y0 = penY_;
    e.x = penX_ = Twips(x);
    e.y = penY_ = Twips(y);
    shape_.records.push_back(e);
    // The curve's extremes, where its derivative is zero.
    auto extreme = [](double a, double b, double c) -> double {
        double d = a - 2 * b + c;
        if (d == 0) return -1;
        return (a - b) / d;
    };
    // A curve can bulge past its end points. With y going 0, 100, 0 the derivative is zero at t =
    // (0 - 100) / (0 - 200 + 0) = 0.5, where y is 50. Values outside the curve are skipped, and
    // 1.0 adds the end point.
    for (double t : {extreme(x0, e.cx, e.x), extreme(y0, e.cy, e.y), 1.0}) {
        if (t <= 0 || t > 1) continue;
        double u = 1 - t;
        Extend(u * u * x0 + 2 * u * t * e.cx + t * t * e.x,
               u * u * y0 + 2 * u * t * e.cy + t * t * e.y, pad);
    }
}

std::shared_ptr<const Shape> ClipDrawing::Snapshot() const {
    if (shape_.records.empty()) return nullptr;
    if (!snapshot_) {
        auto s = std::make_shared<Shape>(shape_);
        s->version = 4;
        s->usesFillWindingRule = false;
        s->bounds = hasBounds_ ? bounds_ : Rect{};
        s->edgeBounds = s->bounds;
        // An open fill draws as if closed.
        if (fillOpen_ && (penX_ != fillStartX_ || penY_ != fillStartY_)) {
            ShapeRecord c;
            c.hasLine = true;
            c.line = 0;
            c.x = penX_;
            c.y = penY_;
            s->records.push_back(c);
            ShapeRecord e;
            e.kind = ShapeRecord::Kind::Line;
            e.x = fillStartX_;
            e.y = fillStartY_;
            s->records.push_back(e);
        }
        snapshot_ = std::move(s);
    }
    return snapshot_;
}

}  // namespace zel::swf
