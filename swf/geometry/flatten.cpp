/*
 * Turns paths of lines and quadratic curves into polylines. Flatten walks the verbs, taking points
 * from the path in step, and has FlattenQuad split curves into as many pieces as QuadPieces finds
 * the tolerance to need. Contours are appended to the output, where `ends` holds the point count
 * at which a contour stops.
 */
#include "swf/geometry/flatten.h"

#include <algorithm>
#include <cmath>

namespace zel::swf::geometry {

int QuadPieces(PointD p0, PointD c, PointD p1, double tolerance) {
    // The second derivative of a quadratic is constant, 2 * (p0 - 2c + p1);
    // a chord over a parameter step h deviates at most |p0 - 2c + p1| h^2 / 4.
    double ddx = p0.x - 2 * c.x + p1.x;
    double ddy = p0.y - 2 * c.y + p1.y;
    double dd = std::sqrt(ddx * ddx + ddy * ddy);
    // Written as a negation so that NaN is replaced as well as zero and negative values.
    if (!(tolerance > 0)) tolerance = 1;
    // Solves dd / (4 n^2) <= tolerance for n. The curve (0,0), (50,100), (100,0) has dd = 200;
    // with tolerance 0.5 that gives sqrt(100) = 10 pieces.
    double n = std::ceil(std::sqrt(dd / (4 * tolerance)));
    if (!(n >= 1)) return 1;  // also NaN
    return n > kMaxCurvePieces ? kMaxCurvePieces : static_cast<int>(n);
}

// Leaves out p0, which the caller has already stored, and adds p1 itself rather than a computed
// value, so the next segment starts exactly there.
void FlattenQuad(PointD p0, PointD c, PointD p1, double tolerance, std::vector<PointD>& out) {
    int n = QuadPieces(p0, c, p1, tolerance);
    double step = 1.0 / n;
    for (int i = 1; i < n; ++i) {
        double t = i * step;
        double mt = 1 - t;
        out.push_back({mt * mt * p0.x + 2 * mt * t * c.x + t * t * p1.x,
                       mt * mt * p0.y + 2 * mt * t * c.y + t * t * p1.y});
    }
    out.push_back(p1);
}

void Flatten(const Path& path, double tolerance, bool closeAll, Polyline& out) {
    size_t pi = 0;
    bool open = false;
    PointD cur{};
    auto finish = [&](bool closed) {
        if (!open) return;
        // A contour begins where the one before it ended.
        uint32_t begin = out.ends.empty() ? 0 : out.ends.back();
        if (out.points.size() - begin < 2) {
            out.points.resize(begin);  // a lone move draws nothing
        } else {
            out.ends.push_back(static_cast<uint32_t>(out.points.size()));
            out.closed.push_back(closed || closeAll ? 1 : 0);
        }
        open = false;
    };
    for (Path::Verb v : path.verbs) {
        switch (v) {
            case Path::Verb::Move:
                finish(false);
                cur = path.points[pi++];
                out.points.push_back(cur);
                open = true;
                break;
            case Path::Verb::Line:
                // A segment with no open contour starts one at the current point, which is (0, 0)
                // before the first move.
                if (!open) {
                    out.points.push_back(cur);
                    open = true;
                }
                cur = path.points[pi++];
                out.points.push_back(cur);
                break;
            case Path::Verb::Quad: {
                if (!open) {
                    out.points.push_back(cur);
                    open = true;
                }
                PointD c = path.points[pi++];
                PointD p = path.points[pi++];
                FlattenQuad(cur, c, p, tolerance, out.points);
                cur = p;
                break;
            }
            case Path::Verb::Close:
                finish(true);
                break;
        }
    }
    // Ends a last contour that has no Close verb; it counts as closed only with `closeAll`.
    finish(false);
}

}  // namespace zel::swf::geometry
