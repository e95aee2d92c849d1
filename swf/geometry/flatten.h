// Curve flattening: quadratic segments to straight ones within a distance
// tolerance, in the units of the path.
#pragma once

#include "swf/geometry/path.h"

namespace zel::swf::geometry {

// Upper bound on the pieces of one curve, whatever the tolerance: a hostile
// curve with absurd coordinates must not expand into millions of points.
inline constexpr int kMaxCurvePieces = 256;

// The number of straight pieces that keep a quadratic within `tolerance` of
// its chords (uniform parameter steps).
int QuadPieces(PointD p0, PointD c, PointD p1, double tolerance);

// Appends the points after p0 (p0 itself excluded, p1 included).
void FlattenQuad(PointD p0, PointD c, PointD p1, double tolerance, std::vector<PointD>& out);

// Flattens every subpath of `path`. Subpaths marked Close, and, when
// `closeAll` is set, every subpath, are closed contours.
void Flatten(const Path& path, double tolerance, bool closeAll, Polyline& out);

}  // namespace zel::swf::geometry
