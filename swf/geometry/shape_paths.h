// Shape records to paths: one closed fill path per fill style and one
// stroke path per line style, for each style table of the shape (a "layer").
#pragma once

#include <cstdint>
#include <vector>

#include "swf/core/shape.h"
#include "swf/geometry/path.h"

namespace zel::swf::geometry {

struct StyledPath {
    uint32_t style = 0;  // 0-based index into the layer's fills or lines
    Path path;
};

struct ShapeLayer {
    uint32_t table = 0;             // index into Shape::styles
    std::vector<StyledPath> fills;  // in fill-style order, every subpath closed
    // In line-style order. A subpath that ends where it started ends with Close
    // (the stroker still draws caps there when the style says noClose).
    std::vector<StyledPath> strokes;
};

struct ShapePaths {
    std::vector<ShapeLayer> layers;  // drawn in order, each fills first, then strokes
    size_t segmentCount = 0;         // edges kept, for cache budgets
};

// Builds the paths of `shape`. Fill edges are gathered per fill style with the
// style on their right-hand side (fill1 as drawn, fill0 reversed), then chained
// end to start into contours; a chain that does not come back to its start is
// closed by a straight edge. Stroke subpaths follow the records: a move or a
// change of line style ends one. Indices outside the style tables are ignored.
ShapePaths BuildShapePaths(const Shape& shape);

// The same for records whose points are given separately (morph shapes in
// between their start and end): `points[i]` and `controls[i]` replace the end
// and control point of records[i]. `fillCounts`/`lineCounts` give the sizes of
// the style tables (one entry per table).
ShapePaths BuildPaths(const std::vector<ShapeRecord>& records, const std::vector<PointD>& points,
                      const std::vector<PointD>& controls, const std::vector<size_t>& fillCounts,
                      const std::vector<size_t>& lineCounts);

}  // namespace zel::swf::geometry
