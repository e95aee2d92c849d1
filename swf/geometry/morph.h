// Morph shapes in between their start and end.
#pragma once

#include <vector>

#include "swf/core/shape.h"
#include "swf/geometry/shape_paths.h"

namespace zel::swf::geometry {

// A morph shape at one ratio: the start records (edge kinds made to agree
// with the end edges) with interpolated points, and one interpolated style
// table.
struct MorphFrame {
    std::vector<ShapeRecord> records;
    std::vector<PointD> points;
    std::vector<PointD> controls;
    StyleTable styles;
};

// `ratio` is clamped to 0..1 (NaN counts as 0). Edges pair in order; a
// straight edge paired with a curve becomes a curve with its control point
// in the middle. Styles pair by index; where the end lists run short, the
// start style stays as it is.
MorphFrame InterpolateMorph(const MorphShape& morph, double ratio);

FillStyle LerpFill(const FillStyle& a, const FillStyle& b, double t);
LineStyle LerpLine(const LineStyle& a, const LineStyle& b, double t);

ShapePaths BuildMorphPaths(const MorphFrame& frame);

}  // namespace zel::swf::geometry
