// Stroke expansion: a path (already in device pixels) to the outline of
// its stroke, as closed contours to fill with the non-zero rule.
#pragma once

#include "swf/core/shape.h"
#include "swf/geometry/path.h"

namespace zel::swf::geometry {

struct StrokeStyle {
    double width = 1;  // device pixels, full width
    CapStyle startCap = CapStyle::Round;
    CapStyle endCap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    double miterLimit = 3;  // miter length over half the width beyond which the miter is cut
    bool noClose = false;   // closed subpaths get caps instead of a join where they meet
};

// Appends the outline of every subpath of `path` to `out`. Joins apply where
// two segments of the path meet; inside a curve the offset follows the curve.
// All contours come out with the same orientation, so that overlapping parts
// of one stroke add up instead of cancelling.
void StrokePath(const Path& path, const StrokeStyle& style, double tolerance, Polyline& out);

}  // namespace zel::swf::geometry
