#include "swf/render/geometry_cache.h"

#include <algorithm>
#include <cstdlib>

namespace zel::swf::render {

namespace {

struct Digest {
    uint64_t h = 0xCBF29CE484222325ULL;
    void Add(uint64_t v) {
        h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
        h *= 0x100000001B3ULL;
    }
    void Add(const Rect& r) {
        Add(static_cast<uint32_t>(r.xMin));
        Add(static_cast<uint32_t>(r.xMax));
        Add(static_cast<uint32_t>(r.yMin));
        Add(static_cast<uint32_t>(r.yMax));
    }
    void Add(const std::vector<ShapeRecord>& rs) {
        Add(rs.size());
        size_t step = rs.size() / 64 + 1;
        for (size_t i = 0; i < rs.size(); i += step)
            Add(rs[i]);
        if (!rs.empty()) Add(rs.back());
    }
    void Add(const ShapeRecord& r) {
        Add(static_cast<uint64_t>(r.kind) | uint64_t{r.hasMove} << 8 | uint64_t{r.hasFill0} << 9 |
            uint64_t{r.hasFill1} << 10 | uint64_t{r.hasLine} << 11);
        Add(static_cast<uint32_t>(r.x) | uint64_t{static_cast<uint32_t>(r.y)} << 32);
        Add(static_cast<uint32_t>(r.cx) | uint64_t{static_cast<uint32_t>(r.cy)} << 32);
        Add(r.fill0 | uint64_t{r.fill1} << 32);
        Add(r.line | uint64_t{static_cast<uint32_t>(r.styleTable)} << 32);
    }
    void Add(const FillStyle& f) {
        Add(static_cast<uint64_t>(f.type) | uint64_t{f.color.r} << 8 | uint64_t{f.color.g} << 16 |
            uint64_t{f.color.b} << 24 | uint64_t{f.color.a} << 32 | uint64_t{f.bitmapId} << 40);
        Add(f.gradient.records.size());
    }
    void Add(const LineStyle& l) {
        Add(l.width | uint64_t{l.color.r} << 16 | uint64_t{l.color.g} << 24 |
            uint64_t{l.color.b} << 32 | uint64_t{l.color.a} << 40 | uint64_t{l.noHScale} << 48 |
            uint64_t{l.noVScale} << 49 | uint64_t{l.hasFill} << 50);
    }
};

}  // namespace

uint64_t Fingerprint(const Shape& s) {
    Digest d;
    d.Add(s.id);
    d.Add(s.bounds);
    d.Add(s.styles.size());
    for (const StyleTable& t : s.styles) {
        d.Add(t.fills.size() | uint64_t{t.lines.size()} << 32);
        if (!t.fills.empty()) d.Add(t.fills.front());
        if (!t.lines.empty()) d.Add(t.lines.front());
        if (s.styles.size() > 8) break;
    }
    d.Add(s.records);
    return d.h;
}

uint64_t Fingerprint(const MorphShape& m) {
    Digest d;
    d.Add(m.id);
    d.Add(m.startBounds);
    d.Add(m.endBounds);
    d.Add(m.startFills.size() | uint64_t{m.startLines.size()} << 32);
    for (const auto* f : {&m.startFills, &m.endFills})
        if (!f->empty()) d.Add(f->front());
    for (const auto* l : {&m.startLines, &m.endLines})
        if (!l->empty()) d.Add(l->front());
    d.Add(m.startRecords);
    d.Add(m.endRecords);
    return d.h;
}

size_t BytesOf(const geometry::Polyline& p) {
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
    return {std::max(a.edges, b.edges), std::max(a.sumDx, b.sumDx), std::max(a.sumDy, b.sumDy)};
}

}  // namespace zel::swf::render
