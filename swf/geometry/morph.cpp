/*
 * Blends the two ends of a morph shape into one frame and turns that frame into paths.
 * InterpolateMorph blends the styles, then walks the start records while an index follows the end
 * records, with a pen position kept for both shapes. The start records set the sequence, so end
 * edges left over after the last of them are ignored. The resulting record, point and control
 * lists share one index, which BuildMorphPaths passes on to BuildPaths.
 */
#include "swf/geometry/morph.h"

#include <algorithm>
#include <cmath>

namespace zel::swf::geometry {
namespace {

double Lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

PointD Lerp(PointD a, PointD b, double t) {
    return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t)};
}

// Colours in between are truncated, as the runtime's references show (a
// third of the way from 255 to 0 is 169, not 170); the small allowance keeps
// exact values whole despite rounding error.
uint8_t Lerp8(uint8_t a, uint8_t b, double t) {
    double v = std::floor(Lerp(a, b, t) + 1e-6);
    // LerpFill and LerpLine can also be called directly, with a t outside 0..1; the clamp keeps
    // the cast within a byte.
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

Rgba Lerp(Rgba a, Rgba b, double t) {
    return {Lerp8(a.r, b.r, t), Lerp8(a.g, b.g, t), Lerp8(a.b, b.b, t), Lerp8(a.a, b.a, t)};
}

Matrix Lerp(const Matrix& a, const Matrix& b, double t) {
    return {Lerp(a.a, b.a, t), Lerp(a.b, b.b, t),   Lerp(a.c, b.c, t),
            Lerp(a.d, b.d, t), Lerp(a.tx, b.tx, t), Lerp(a.ty, b.ty, t)};
}

PointD P(const ShapeRecord& r) {
    return {static_cast<double>(r.x), static_cast<double>(r.y)};
}
PointD C(const ShapeRecord& r) {
    return {static_cast<double>(r.cx), static_cast<double>(r.cy)};
}

}  // namespace

FillStyle LerpFill(const FillStyle& a, const FillStyle& b, double t) {
    // Starting from a copy keeps whatever is not blended below, including gradient records beyond
    // the shorter list, as in the start style.
    FillStyle f = a;
    f.color = Lerp(a.color, b.color, t);
    f.matrix = Lerp(a.matrix, b.matrix, t);
    f.gradient.focalPoint = Lerp(a.gradient.focalPoint, b.gradient.focalPoint, t);
    size_t n = std::min(a.gradient.records.size(), b.gradient.records.size());
    for (size_t i = 0; i < n; ++i) {
        const GradientRecord& ga = a.gradient.records[i];
        const GradientRecord& gb = b.gradient.records[i];
        // Ratios are rounded while colours are floored: halfway from 0 to 255 a ratio gives 128, a
        // colour channel 127.
        f.gradient.records[i].ratio =
            static_cast<uint8_t>(std::clamp(std::round(Lerp(ga.ratio, gb.ratio, t)), 0.0, 255.0));
        f.gradient.records[i].color = Lerp(ga.color, gb.color, t);
    }
    return f;
}

LineStyle LerpLine(const LineStyle& a, const LineStyle& b, double t) {
    LineStyle l = a;
    double w = std::round(Lerp(a.width, b.width, t));
    l.width = static_cast<uint16_t>(std::clamp(w, 0.0, 65535.0));
    l.color = Lerp(a.color, b.color, t);
    l.miterLimit = Lerp(a.miterLimit, b.miterLimit, t);
    // With no fill on the end line, the start fill is blended with itself and so stays unchanged.
    if (a.hasFill) l.fill = LerpFill(a.fill, b.hasFill ? b.fill : a.fill, t);
    return l;
}

MorphFrame InterpolateMorph(const MorphShape& morph, double ratio) {
    // NaN needs its own test because comparisons with it are false, so clamp would pass it
    // through.
    double t = std::isnan(ratio) ? 0 : std::clamp(ratio, 0.0, 1.0);
    MorphFrame f;
    // One output style per start style, in the same order, keeps the style numbers in the start
    // records valid.
    for (size_t i = 0; i < morph.startFills.size(); ++i) {
        const FillStyle& a = morph.startFills[i];
        f.styles.fills.push_back(i < morph.endFills.size() ? LerpFill(a, morph.endFills[i], t) : a);
    }
    for (size_t i = 0; i < morph.startLines.size(); ++i) {
        const LineStyle& a = morph.startLines[i];
        f.styles.lines.push_back(i < morph.endLines.size() ? LerpLine(a, morph.endLines[i], t) : a);
    }

    const auto& S = morph.startRecords;
    const auto& E = morph.endRecords;
    size_t j = 0;  // next end record
    PointD sPen{0, 0}, ePen{0, 0};
    f.records.reserve(S.size());
    auto push = [&](const ShapeRecord& r, PointD p, PointD c) {
        f.records.push_back(r);
        f.points.push_back(p);
        f.controls.push_back(c);
    };
    for (const ShapeRecord& s : S) {
        if (s.kind == ShapeRecord::Kind::StyleChange) {
            // A style change without a move takes no end record, so edge pairing is unaffected.
            if (!s.hasMove) {
                push(s, {}, {});
                continue;
            }
            sPen = P(s);
            // The end shape's matching move, if it comes next.
            if (j < E.size() && E[j].kind == ShapeRecord::Kind::StyleChange) {
                // Takes the whole run of end style changes; the last move in it wins. Without one,
                // ePen stays where the last end edge finished.
                while (j < E.size() && E[j].kind == ShapeRecord::Kind::StyleChange) {
                    if (E[j].hasMove) ePen = P(E[j]);
                    ++j;
                }
            }
            push(s, Lerp(sPen, ePen, t), {});
            continue;
        }
        // An edge: skip end style changes, following their moves.
        bool moved = false;
        while (j < E.size() && E[j].kind == ShapeRecord::Kind::StyleChange) {
            if (E[j].hasMove) {
                ePen = P(E[j]);
                moved = true;
            }
            ++j;
        }
        // The end shape jumps here but the start shape does not, so a move is inserted. With sPen
        // at (100, 0), ePen at (300, 0) and t = 0.5 it goes to (200, 0); at t = 0 it lands on
        // sPen.
        if (moved) {
            ShapeRecord mv;
            mv.hasMove = true;
            push(mv, Lerp(sPen, ePen, t), {});
        }
        PointD sEnd = P(s), eEnd = ePen;
        // A control point at the midpoint draws the same straight line, so a line can blend with a
        // curve: controls (50, 0) and (50, 80) give (50, 40) at t = 0.5.
        PointD sCtl = s.kind == ShapeRecord::Kind::Curve ? C(s) : Lerp(sPen, sEnd, 0.5);
        PointD eCtl = eEnd;
        bool curve = s.kind == ShapeRecord::Kind::Curve;
        if (j < E.size()) {
            const ShapeRecord& e = E[j++];
            eEnd = P(e);
            if (e.kind == ShapeRecord::Kind::Curve) {
                eCtl = C(e);
                curve = true;
            } else {
                eCtl = Lerp(ePen, eEnd, 0.5);
            }
        } else {
            eCtl = ePen;  // the end shape ran out of edges: the edge shrinks to its pen
        }
        // The copy still holds the start shape's own coordinates; the blended ones are in points
        // and controls.
        ShapeRecord r = s;
        r.kind = curve ? ShapeRecord::Kind::Curve : ShapeRecord::Kind::Line;
        push(r, Lerp(sEnd, eEnd, t), Lerp(sCtl, eCtl, t));
        // Both pens advance in their own shape's unblended coordinates, ready for the next pair.
        sPen = sEnd;
        ePen = eEnd;
    }
    return f;
}

ShapePaths BuildMorphPaths(const MorphFrame& frame) {
    // The braces make one-entry lists holding the counts, since a frame has a single style table.
    return BuildPaths(frame.records, frame.points, frame.controls, {frame.styles.fills.size()},
                      {frame.styles.lines.size()});
}

}  // namespace zel::swf::geometry
