// Paths in twips as the geometry module builds them from shape records,
// and the flattened polygons that the rasterizer consumes.
#pragma once

#include <cstdint>
#include <vector>

#include "swf/core/types.h"

namespace zel::swf::geometry {

// A path of straight and quadratic segments, split into subpaths.
struct Path {
    enum class Verb : uint8_t { Move, Line, Quad, Close };
    std::vector<Verb> verbs;
    std::vector<PointD> points;  // Move, Line: 1 point; Quad: control, end; Close: none

    void MoveTo(PointD p) {
        verbs.push_back(Verb::Move);
        points.push_back(p);
    }
    void LineTo(PointD p) {
        verbs.push_back(Verb::Line);
        points.push_back(p);
    }
    void QuadTo(PointD c, PointD p) {
        verbs.push_back(Verb::Quad);
        points.push_back(c);
        points.push_back(p);
    }
    void Close() { verbs.push_back(Verb::Close); }
    bool Empty() const { return verbs.empty(); }
    void Clear() {
        verbs.clear();
        points.clear();
    }
};

// Flattened subpaths: points of all contours back to back; `ends[i]` is one
// past the last point of contour i. `closed[i]` tells whether contour i joins
// its last point back to its first.
struct Polyline {
    std::vector<PointD> points;
    std::vector<uint32_t> ends;
    std::vector<uint8_t> closed;

    size_t ContourCount() const { return ends.size(); }
    uint32_t Begin(size_t i) const { return i == 0 ? 0 : ends[i - 1]; }
    void Clear() {
        points.clear();
        ends.clear();
        closed.clear();
    }
};

}  // namespace zel::swf::geometry
