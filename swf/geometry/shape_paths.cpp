/*
 * Turns shape records into fill contours and stroke subpaths, grouped in layers by style table.
 * BuildShapePaths splits the records into parallel arrays for BuildPaths, which tracks the pen and
 * current styles and hands edges to a Builder. The Builder collects fill edges unordered per
 * style, because a contour's edges may be scattered through the records, but writes strokes
 * directly in record order. StartLayer and FinishLayer must bracket the edges of a layer; JoinFill
 * chains the fill edges when the layer is finished.
 */
#include "swf/geometry/shape_paths.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace zel::swf::geometry {
namespace {

// Runs from a to b; the control point c counts only when curve is set.
struct Edge {
    PointD a, c, b;
    bool curve;
};

// Hashes the exact bits of the coordinates, so edges chain only where their end points are
// identical; there is no tolerance.
struct PointHash {
    size_t operator()(const PointD& p) const {
        uint64_t x, y;
        double px = p.x + 0.0, py = p.y + 0.0;  // -0 and +0 hash alike
        std::memcpy(&x, &px, 8);
        std::memcpy(&y, &py, 8);
        return static_cast<size_t>(x * 0x9E3779B97F4A7C15ULL ^
                                   (y + 0x632BE59BD9B4E019ULL + (x << 6)));
    }
};

// Chains directed edges end to start into closed contours.
void JoinFill(const std::vector<Edge>& edges, Path& out) {
    // Edge indices by start point, to find what can follow a given end point.
    std::unordered_map<PointD, std::vector<uint32_t>, PointHash> starts;
    starts.reserve(edges.size());
    for (uint32_t i = 0; i < edges.size(); ++i)
        starts[edges[i].a].push_back(i);
    std::unordered_map<PointD, size_t, PointHash> cursor;  // first maybe-unused entry per bucket
    std::vector<uint8_t> used(edges.size(), 0);

    // Returns an unused edge starting at p, or -1, without marking it; the caller does that. Edges
    // never become unused again, so the cursor only moves forward and a point shared by many edges
    // is not rescanned from the beginning.
    auto take = [&](const PointD& p) -> int64_t {
        auto it = starts.find(p);
        if (it == starts.end()) return -1;
        size_t& k = cursor[p];
        while (k < it->second.size() && used[it->second[k]])
            ++k;
        return k < it->second.size() ? static_cast<int64_t>(it->second[k]) : -1;
    };
    auto emit = [&](const Edge& e) {
        if (e.curve)
            out.QuadTo(e.c, e.b);
        else
            out.LineTo(e.b);
    };
    for (uint32_t i = 0; i < edges.size(); ++i) {
        if (used[i]) continue;
        used[i] = 1;
        PointD start = edges[i].a;
        out.MoveTo(start);
        emit(edges[i]);
        PointD end = edges[i].b;
        // Stops at the first return to the start. Edges A-B, C-A, B-C are taken as 0, 2, 1 and
        // give one contour; a curve that ends at its own start is a contour by itself.
        while (!(end == start)) {
            int64_t next = take(end);
            if (next < 0) break;  // open chain: Close draws the straight way back
            used[next] = 1;
            emit(edges[next]);
            end = edges[next].b;
        }
        out.Close();
    }
}

struct Builder {
    Builder(const std::vector<size_t>& fills, const std::vector<size_t>& lines)
        : fillCounts(fills), lineCounts(lines) {}

    // References to the caller's lists, which must outlive the Builder.
    const std::vector<size_t>& fillCounts;
    const std::vector<size_t>& lineCounts;
    ShapePaths result;

    uint32_t table = 0;
    std::vector<std::vector<Edge>> fillEdges;
    std::vector<Path> strokes;
    int64_t openLine = -1;  // line style whose subpath is open, 0-based
    PointD openStart{}, openEnd{};

    // An unknown table counts as having no styles, so AddEdge drops its edges.
    size_t FillCount() const { return table < fillCounts.size() ? fillCounts[table] : 0; }
    size_t LineCount() const { return table < lineCounts.size() ? lineCounts[table] : 0; }

    // Discards the edges gathered so far, so FinishLayer has to run first.
    void StartLayer(uint32_t t) {
        table = t;
        fillEdges.assign(FillCount(), {});
        strokes.assign(LineCount(), {});
        openLine = -1;
    }

    void EndStroke() {
        // Compares the ends only when the subpath is over, since passing through its start midway
        // does not close it. Resetting openLine makes a second call harmless.
        if (openLine >= 0 && openStart == openEnd) strokes[openLine].Close();
        openLine = -1;
    }

    void FinishLayer() {
        // The last stroke must get its Close before the paths are moved out below.
        EndStroke();
        ShapeLayer layer;
        layer.table = table;
        for (uint32_t s = 0; s < fillEdges.size(); ++s) {
            if (fillEdges[s].empty()) continue;
            StyledPath sp;
            sp.style = s;
            JoinFill(fillEdges[s], sp.path);
            result.segmentCount += fillEdges[s].size();
            layer.fills.push_back(std::move(sp));
        }
        for (uint32_t s = 0; s < strokes.size(); ++s) {
            if (strokes[s].Empty()) continue;
            // Counts verbs, Move and Close included: a filled square with an outline adds 4 for
            // the fill and 6 for the stroke.
            result.segmentCount += strokes[s].verbs.size();
            layer.strokes.push_back({s, std::move(strokes[s])});
        }
        // Empty layers are dropped, so a layer's position can differ from its table number.
        if (!layer.fills.empty() || !layer.strokes.empty())
            result.layers.push_back(std::move(layer));
        fillEdges.clear();
        strokes.clear();
    }

    void AddEdge(uint32_t fill0, uint32_t fill1, uint32_t line, const Edge& e) {
        // A curve that returns to its start with its control point elsewhere still encloses a loop
        // and is kept.
        if (e.a == e.b && (!e.curve || e.c == e.a)) return;  // zero-length
        // Style numbers are 1-based and 0 means none. An edge between two fills goes to both
        // lists, in opposite directions; a reversed quadratic keeps its control point.
        if (fill1 > 0 && fill1 <= fillEdges.size()) fillEdges[fill1 - 1].push_back(e);
        if (fill0 > 0 && fill0 <= fillEdges.size())
            fillEdges[fill0 - 1].push_back({e.b, e.c, e.a, e.curve});
        if (line > 0 && line <= strokes.size()) {
            int64_t l = line - 1;
            if (openLine != l || !(openEnd == e.a)) {
                EndStroke();
                strokes[l].MoveTo(e.a);
                openLine = l;
                openStart = e.a;
            }
            if (e.curve)
                strokes[l].QuadTo(e.c, e.b);
            else
                strokes[l].LineTo(e.b);
            openEnd = e.b;
        }
    }
};

}  // namespace

ShapePaths BuildPaths(const std::vector<ShapeRecord>& records, const std::vector<PointD>& points,
                      const std::vector<PointD>& controls, const std::vector<size_t>& fillCounts,
                      const std::vector<size_t>& lineCounts) {
    Builder b{fillCounts, lineCounts};
    b.StartLayer(0);
    uint32_t fill0 = 0, fill1 = 0, line = 0;
    PointD pen{0, 0};
    // The shortest list sets the limit, so no index runs past any of the three.
    size_t n = std::min({records.size(), points.size(), controls.size()});
    for (size_t i = 0; i < n; ++i) {
        const ShapeRecord& r = records[i];
        if (r.kind == ShapeRecord::Kind::StyleChange) {
            // The table switch comes before the style numbers are read, because those in the same
            // record refer to the new table. Old numbers are reset but the pen carries over.
            if (r.styleTable >= 0) {
                b.FinishLayer();
                b.StartLayer(static_cast<uint32_t>(r.styleTable));
                fill0 = fill1 = line = 0;
            }
            if (r.hasFill0) fill0 = r.fill0;
            if (r.hasFill1) fill1 = r.fill1;
            // Selecting the current line style again leaves the subpath open, so the stroke
            // continues unbroken.
            if (r.hasLine && r.line != line) {
                b.EndStroke();
                line = r.line;
            }
            if (r.hasMove) {
                b.EndStroke();
                // Taken from points, not from the record, whose own coordinates are unblended in a
                // morph.
                pen = points[i];
            }
            continue;
        }
        Edge e{pen, controls[i], points[i], r.kind == ShapeRecord::Kind::Curve};
        b.AddEdge(fill0, fill1, line, e);
        pen = points[i];
    }
    b.FinishLayer();
    // A member is not moved implicitly on return, so the move avoids copying the paths.
    return std::move(b.result);
}

ShapePaths BuildShapePaths(const Shape& shape) {
    // Style changes get entries too, so the indices match the records; for a move the entry is its
    // target.
    std::vector<PointD> points(shape.records.size()), controls(shape.records.size());
    for (size_t i = 0; i < shape.records.size(); ++i) {
        const ShapeRecord& r = shape.records[i];
        points[i] = {static_cast<double>(r.x), static_cast<double>(r.y)};
        controls[i] = {static_cast<double>(r.cx), static_cast<double>(r.cy)};
    }
    std::vector<size_t> fillCounts, lineCounts;
    // Same order as shape.styles, so a record's styleTable indexes these counts directly.
    for (const StyleTable& t : shape.styles) {
        fillCounts.push_back(t.fills.size());
        lineCounts.push_back(t.lines.size());
    }
    return BuildPaths(shape.records, points, controls, fillCounts, lineCounts);
}

}  // namespace zel::swf::geometry
