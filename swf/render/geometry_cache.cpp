/*
 * Puts numbers on shape geometry: the bytes a cache entry holds, and the work one draw of a
 * definition takes. The renderer hands BytesOf of the whole entry to the cache each time it puts
 * the entry back, since drawing may have refilled its fills and strokes. CostOf runs when an entry
 * is new; its unscaled sums stay in the entry and are scaled by each placement when a draw is
 * charged.
 */
#include "swf/render/geometry_cache.h"

#include <algorithm>
#include <cstdlib>

namespace zel::swf::render {

size_t BytesOf(const geometry::Polyline& p) {
    // Capacity, not size, is counted, because a vector keeps the memory it once grew to.
    return p.points.capacity() * sizeof(PointD) + p.ends.capacity() * 4 + p.closed.capacity() +
           sizeof(p);
}

size_t BytesOf(const geometry::ShapePaths& p) {
    size_t n = sizeof(p);
    for (const auto& l : p.layers) {
        for (const auto* list : {&l.fills, &l.strokes})
            for (const auto& sp : *list)
                n += sp.path.points.capacity() * sizeof(PointD) + sp.path.verbs.capacity() +
                     sizeof(sp);
    }
    return n;
}

size_t BytesOf(const GeometryEntry& e) {
    size_t n = sizeof(GeometryEntry) + BytesOf(e.paths);
    for (const auto& p : e.fills)
        n += BytesOf(p);
    for (const auto& p : e.strokes)
        n += BytesOf(p);
    if (e.morph) {
        n += e.morph->records.capacity() * sizeof(ShapeRecord) +
             (e.morph->points.capacity() + e.morph->controls.capacity()) * sizeof(PointD) +
             e.morph->styles.fills.capacity() * sizeof(FillStyle) +
             e.morph->styles.lines.capacity() * sizeof(LineStyle);
        for (const FillStyle& f : e.morph->styles.fills)
            n += f.gradient.records.capacity() * sizeof(GradientRecord);
    }
    return n;
}

DrawCost CostOf(const std::vector<ShapeRecord>& records) {
    DrawCost c;
    int64_t x = 0, y = 0;
    bool stroked = false;
    for (const ShapeRecord& r : records) {
        if (r.kind == ShapeRecord::Kind::StyleChange) {
            // The line style stays in force over the edges that follow until another style change
            // sets it; a move shifts the pen without adding an edge.
            if (r.hasLine) stroked = r.line != 0;
            if (r.hasMove) x = r.x, y = r.y;
            continue;
        }
        const int64_t ex = r.x, ey = r.y;
        double dx, dy;
        if (r.kind == ShapeRecord::Kind::Line) {
            dx = static_cast<double>(std::abs(ex - x));
            dy = static_cast<double>(std::abs(ey - y));
        } else {
            // The control polygon bounds the curve's extent.
            const int64_t cx = r.cx, cy = r.cy;
            dx = static_cast<double>(std::abs(cx - x) + std::abs(ex - cx));
            dy = static_cast<double>(std::abs(cy - y) + std::abs(ey - cy));
        }
        // A stroked line from (0, 0) to (100, 40) adds 3 edges, 300 to sumDx and 120 to sumDy.
        const int times = stroked ? 3 : 1;
        c.edges += static_cast<uint64_t>(times);
        c.sumDx += dx * times;
        c.sumDy += dy * times;
        x = ex;
        y = ey;
    }
    return c;
}

DrawCost CostOf(const MorphShape& morph) {
    // Every ratio lies between the two ends, and so does its cost.
    DrawCost a = CostOf(morph.startRecords), b = CostOf(morph.endRecords);
    // Each field takes its own maximum, so the result may match neither end: {10, 500, 20} and
    // {10, 300, 90} give {10, 500, 90}.
    return {std::max(a.edges, b.edges), std::max(a.sumDx, b.sumDx), std::max(a.sumDy, b.sumDy)};
}

}  // namespace zel::swf::render
