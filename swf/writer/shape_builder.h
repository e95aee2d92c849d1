// Drawing shapes for fixtures and sample movies: styles, moves, lines and
// quadratic curves in twips, with helpers for rectangles, circles and
// polygons. Build() fills in the bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "swf/core/shape.h"

namespace zel::swf::writer {

FillStyle SolidFill(Rgba c);
// A gradient over the unit square -16384..16384 twips mapped by `m`.
FillStyle LinearFill(const Matrix& m, std::vector<GradientRecord> stops,
                     SpreadMode spread = SpreadMode::Pad);
FillStyle RadialFill(const Matrix& m, std::vector<GradientRecord> stops,
                     SpreadMode spread = SpreadMode::Pad);
FillStyle FocalFill(const Matrix& m, std::vector<GradientRecord> stops, double focal,
                    SpreadMode spread = SpreadMode::Pad);
// The matrix that maps the gradient square onto the box (x, y, w, h) in twips,
// turned by `angle` radians about its centre.
Matrix GradientBox(double x, double y, double w, double h, double angle = 0);
LineStyle Line(uint16_t width, Rgba c);

class ShapeBuilder {
  public:
    explicit ShapeBuilder(uint16_t id, int version = 3);
    // 1-based indices into the current style table.
    uint32_t AddFill(const FillStyle& f);
    uint32_t AddLine(const LineStyle& l);
    // Starts a new style table (DefineShape2 and later); indices restart at 1.
    ShapeBuilder& NewStyles();

    // The styles for the edges that follow (0: none); applied with the next move or edge.
    ShapeBuilder& Fill0(uint32_t i);
    ShapeBuilder& Fill1(uint32_t i);
    ShapeBuilder& Stroke(uint32_t i);
    ShapeBuilder& MoveTo(int32_t x, int32_t y);
    ShapeBuilder& LineTo(int32_t x, int32_t y);
    ShapeBuilder& CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y);

    // Closed figures drawn with fill1 = `fill` and line = `line`.
    ShapeBuilder& Rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill,
                       uint32_t line = 0);
    ShapeBuilder& Ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, uint32_t fill,
                          uint32_t line = 0);
    ShapeBuilder& Circle(int32_t cx, int32_t cy, int32_t r, uint32_t fill, uint32_t line = 0) {
        return Ellipse(cx, cy, r, r, fill, line);
    }
    ShapeBuilder& Polygon(const std::vector<PointD>& pts, uint32_t fill, uint32_t line = 0);

    Shape Build() const;

  private:
    ShapeRecord& Pending();
    void FlushPending();
    void Extend(int32_t x, int32_t y);
    Shape shape_;
    bool hasPending_ = false;
    ShapeRecord pending_;
    int32_t penX_ = 0, penY_ = 0;
    bool any_ = false;
    swf::Rect box_;
    uint16_t maxLine_ = 0;
};

}  // namespace zel::swf::writer
