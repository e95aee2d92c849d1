// Small helpers shared by the render tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/surface.h"
#include "swf/raster/rasterizer.h"

namespace zel::swf::test {

// Collects span coverage into a width x height grid (0..255).
class CoverageGrid final : public raster::SpanSink {
  public:
    // Cells start at 0, so a pixel that no span reaches reads as uncovered.
    CoverageGrid(int32_t w, int32_t h)
        : width(w), height(h), values(static_cast<size_t>(w) * h, 0) {}
    void Row(int32_t y, const raster::Span* spans, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            for (int32_t x = spans[i].x; x < spans[i].x + spans[i].len; ++x) {
                // A stray pixel is flagged and skipped, which keeps the index below inside the
                // vector and lets the rest of the span still be recorded.
                if (x < 0 || x >= width || y < 0 || y >= height) {
                    outOfBounds = true;
                    continue;
                }
                // A later span replaces the value instead of adding to it, so doubled coverage
                // would not show in Area; the overlapping flag reports it.
                values[static_cast<size_t>(y) * width + x] = spans[i].coverage;
            }
            // Spans must run left to right within one call. After x 3, len 2, a span at 5 only
            // touches and passes, while one at 4 sets the flag. Separate calls for the same row
            // are not compared.
            if (i > 0 && spans[i].x < spans[i - 1].x + spans[i - 1].len) overlapping = true;
        }
    }
    // No bounds check: x and y must lie inside the grid.
    int At(int32_t x, int32_t y) const { return values[static_cast<size_t>(y) * width + x]; }
    // Sum of coverage in pixel units.
    double Area() const {
        double a = 0;
        for (uint8_t v : values)
            a += v / 255.0;
        return a;
    }
    int32_t width, height;
    std::vector<uint8_t> values;
    bool outOfBounds = false;
    bool overlapping = false;
};

// Builders for shape records in twips.
inline ShapeRecord Move(int32_t x, int32_t y) {
    ShapeRecord r;
    r.hasMove = true;
    r.x = x;
    r.y = y;
    return r;
}
inline ShapeRecord Styles(uint32_t fill0, uint32_t fill1, uint32_t line) {
    ShapeRecord r;
    // The flags are set whatever the indices are, so passing 0 is an explicit choice, distinct
    // from leaving a style out.
    r.hasFill0 = r.hasFill1 = r.hasLine = true;
    r.fill0 = fill0;
    r.fill1 = fill1;
    r.line = line;
    return r;
}
inline ShapeRecord MoveStyles(int32_t x, int32_t y, uint32_t fill0, uint32_t fill1, uint32_t line) {
    ShapeRecord r = Styles(fill0, fill1, line);
    r.hasMove = true;
    r.x = x;
    r.y = y;
    return r;
}
// The end point is an absolute position, not an offset from the previous one.
inline ShapeRecord LineTo(int32_t x, int32_t y) {
    ShapeRecord r;
    r.kind = ShapeRecord::Kind::Line;
    r.x = x;
    r.y = y;
    return r;
}
inline ShapeRecord CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) {
    ShapeRecord r;
    r.kind = ShapeRecord::Kind::Curve;
    r.cx = cx;
    r.cy = cy;
    r.x = x;
    r.y = y;
    return r;
}

inline FillStyle SolidFill(Rgba c) {
    FillStyle f;
    f.color = c;
    return f;
}

inline LineStyle Line(uint16_t width, Rgba c) {
    LineStyle l;
    l.width = width;
    l.color = c;
    return l;
}

// Appends a rectangle as edges (clockwise on screen), with the current styles.
inline void AddRect(std::vector<ShapeRecord>& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    r.push_back(Move(x0, y0));
    r.push_back(LineTo(x1, y0));
    r.push_back(LineTo(x1, y1));
    r.push_back(LineTo(x0, y1));
    // Returns to the start so the outline is closed by a real edge.
    r.push_back(LineTo(x0, y0));
}

struct Px {
    uint8_t r, g, b, a;
    friend bool operator==(const Px&, const Px&) = default;
};
inline std::ostream& operator<<(std::ostream& o, const Px& p) {
    // The int casts print numbers; a uint8_t would be streamed as a character.
    return o << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}
inline Px PixelAt(const Surface& s, int x, int y) {
    // Four bytes per pixel, in the order r, g, b, a; x and y are not checked here.
    const uint8_t* p = s.Row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace zel::swf::test
