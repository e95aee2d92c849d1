/*
 * Decides whether a point falls on a character by mapping it inward through each placement's
 * inverse matrix until it reaches shapes, morphs or glyphs. There the bounds reject most misses
 * cheaply, and the outlines are flattened to polylines for a winding test, with a distance test
 * for a shape's strokes. Sprites and buttons go through HitsTimeline, which calls HitsCharacter
 * for what their first frame places, with the nesting count going down at each step. No state is
 * kept between calls.
 */
#include "swf/timeline/hit_test.h"

#include <algorithm>
#include <cmath>

#include "swf/geometry/flatten.h"
#include "swf/geometry/morph.h"
#include "swf/geometry/shape_paths.h"

namespace zel::swf {
namespace {

// Twips: finer than a pixel at any scale that matters to a pointer.
constexpr double kTolerance = 2;

// The edges count as inside, so a shape with no width or height can still pass on to the stroke
// test.
bool Inside(const Rect& r, PointD p) {
    return p.x >= r.xMin && p.x <= r.xMax && p.y >= r.yMin && p.y <= r.yMax;
}

// The winding number of the closed polygon(s) around p.
int Winding(const geometry::Polyline& poly, PointD p) {
    // Counts the edges that cross a ray going right from p, +1 for rising y and -1 for falling.
    // The `<=` on one side only makes a shared vertex count once and skips horizontal edges, so
    // the division below has no zero divisor. Inside a square one vertical side lies to the right,
    // giving 1 or -1.
    int w = 0;
    for (size_t c = 0; c < poly.ContourCount(); ++c) {
        uint32_t b = poly.Begin(c), e = poly.ends[c];
        for (uint32_t i = b; i < e; ++i) {
            PointD a = poly.points[i], d = poly.points[i + 1 < e ? i + 1 : b];
            if ((a.y <= p.y) != (d.y <= p.y)) {
                double x = a.x + (p.y - a.y) * (d.x - a.x) / (d.y - a.y);
                if (x > p.x) w += d.y > a.y ? 1 : -1;
            }
        }
    }
    return w;
}

// Within `reach` of an edge of the contours (round caps and joins).
bool NearLines(const geometry::Polyline& poly, PointD p, double reach) {
    for (size_t c = 0; c < poly.ContourCount(); ++c) {
        uint32_t b = poly.Begin(c), e = poly.ends[c];
        uint32_t last = poly.closed[c] ? e : e - 1;
        for (uint32_t i = b; i < last; ++i) {
            PointD a = poly.points[i], d = poly.points[i + 1 < e ? i + 1 : b];
            double dx = d.x - a.x, dy = d.y - a.y, len = dx * dx + dy * dy;
            // Projects p onto the edge and clamps to its ends, which gives the round caps. An edge
            // without length uses its first point.
            double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
            t = std::clamp(t, 0.0, 1.0);
            double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
            if (ex * ex + ey * ey <= reach * reach) return true;
        }
        // A contour of one point has no edge when open, and counts as a dot.
        if (e - b == 1) {
            double ex = poly.points[b].x - p.x, ey = poly.points[b].y - p.y;
            if (ex * ex + ey * ey <= reach * reach) return true;
        }
    }
    return false;
}

// `lines`: each layer's line styles, for the strokes' widths (none: fills only).
bool HitsPaths(const geometry::ShapePaths& paths, PointD p, bool nonZero,
               const std::vector<StyleTable>* tables = nullptr) {
    for (const auto& layer : paths.layers) {
        for (const auto& f : layer.fills) {
            geometry::Polyline poly;
            geometry::Flatten(f.path, kTolerance, true, poly);
            // Even-odd looks at the lowest bit: a hole wound the same way as its surround gives 2,
            // which is a miss there and a hit under the non-zero rule.
            int w = Winding(poly, p);
            if (nonZero ? w != 0 : (w & 1) != 0) return true;
        }
        if (!tables || layer.table >= tables->size()) continue;
        const std::vector<LineStyle>& lines = (*tables)[layer.table].lines;
        for (const auto& s : layer.strokes) {
            if (s.style >= lines.size()) continue;
            // A hairline is a pixel wide whatever the scale.
            double reach = std::max<double>(lines[s.style].width, 20) / 2;
            geometry::Polyline poly;
            geometry::Flatten(s.path, kTolerance, false, poly);
            if (NearLines(poly, p, reach)) return true;
        }
    }
    return false;
}

// Tests the characters placed by the first frame's tags, and the first hit ends the search. A
// singular placement shows no area and has no inverse, so it is passed over.
bool HitsTimeline(const Movie& movie, const TimelineDef& t, PointD p, int nesting) {
    if (t.frames.empty()) return false;
    for (const FrameOp& op : t.frames[0].ops) {
        if (op.kind != FrameOp::Kind::Place || !op.place.characterId) continue;
        const Character* c = movie.Find(*op.place.characterId);
        if (!c) continue;
        Matrix placed = op.place.matrix.value_or(Matrix{});
        if (placed.Determinant() == 0) continue;
        Matrix m = placed.Inverse();
        if (HitsCharacter(movie, *c, m.Apply(p), nesting - 1)) return true;
    }
    return false;
}

}  // namespace

// Shapes pass their style tables, so strokes count for them; morphs and glyphs are tested by fills
// alone. Kinds without a case miss here, and TimelineInstance::HitTest checks those by their
// boxes. The nesting limit also ends sprites that place themselves.
bool HitsCharacter(const Movie& movie, const Character& c, PointD p, int nesting) {
    if (nesting <= 0 || !std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    switch (c.kind) {
        case CharacterKind::Shape:
            return c.shape && Inside(c.shape->bounds, p) &&
                   HitsPaths(geometry::BuildShapePaths(*c.shape), p, c.shape->usesFillWindingRule,
                             &c.shape->styles);
        case CharacterKind::Morph: {
            if (!c.morph || !Inside(c.morph->startBounds, p)) return false;
            geometry::MorphFrame f = geometry::InterpolateMorph(*c.morph, 0);
            return HitsPaths(geometry::BuildMorphPaths(f), p, false);
        }
        case CharacterKind::Text: {
            // Where the glyphs cover, each by its outline.
            if (!c.staticText || !Inside(c.staticText->definition.bounds, p)) return false;
            for (const GlyphRun& run : c.staticText->drawing.runs)
                for (const PlacedGlyph& g : run.glyphs) {
                    if (!g.outline || g.matrix.Determinant() == 0) continue;
                    PointD q = g.matrix.Inverse().Apply(p);
                    if (Inside(g.outline->bounds, q) &&
                        HitsPaths(geometry::BuildShapePaths(*g.outline), q, true))
                        return true;
                }
            return false;
        }
        case CharacterKind::Sprite:
            return c.sprite && HitsTimeline(movie, c.sprite->timeline, p, nesting);
        case CharacterKind::Button:
            return c.button &&
                   HitsTimeline(movie, c.button->State(ButtonState::HitTest), p, nesting);
        default:
            return false;
    }
}

bool HitsButton(const Movie& movie, const ButtonDef& button, const Matrix& toStage, PointD p) {
    if (toStage.Determinant() == 0) return false;
    return HitsTimeline(movie, button.State(ButtonState::HitTest), toStage.Inverse().Apply(p), 8);
}

}  // namespace zel::swf
