// Glyph coverage kept between frames: each glyph rasterised once for its
// transformation and sub-pixel position (to 1/256 of a pixel, the
// rasteriser's own step), as spans that a frame then only copies. Text that
// stays put costs its pixels, not its curves.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/types.h"
#include "swf/geometry/path.h"
#include "swf/raster/rasterizer.h"

namespace zel::swf::render {

struct GlyphCoverage {
    // Spans of row r are spans[rows[r] .. rows[r + 1]), x from x0, row r at y0 + r,
    // relative to the whole-pixel part of the glyph's position.
    int32_t x0 = 0;
    int32_t y0 = 0;
    std::vector<uint32_t> rows;
    std::vector<raster::Span> spans;
    uint64_t lastUse = 0;
    size_t bytes = 0;
};

struct GlyphCoverageKey {
    const Shape* outline = nullptr;
    double a = 0, b = 0, c = 0, d = 0;  // the linear part to device pixels
    int32_t fx = 0, fy = 0;             // the sub-pixel position, in 1/256 pixel
    bool antiAlias = true;
    friend bool operator==(const GlyphCoverageKey& p, const GlyphCoverageKey& q) {
        return p.outline == q.outline && std::memcmp(&p.a, &q.a, 4 * sizeof(double)) == 0 &&
               p.fx == q.fx && p.fy == q.fy && p.antiAlias == q.antiAlias;
    }
};

struct GlyphCoverageKeyHash {
    size_t operator()(const GlyphCoverageKey& k) const;
};

class GlyphCoverageCache {
  public:
    // Glyphs whose box on the surface is larger than this are not cached
    // (they are drawn as paths).
    static constexpr int32_t kMaxSide = 256;

    // Splits a translation into its whole pixels and its phase (1/256).
    static void Split(double t, int32_t& whole, int32_t& phase);

    // The entry, now used in `frame`; nullptr when there is none.
    const GlyphCoverage* Find(const GlyphCoverageKey& key, uint64_t frame);
    // Rasterises `fills` (the outline flattened, in outline units) under the
    // key's linear part and phase; nullptr when the glyph is too large to cache.
    const GlyphCoverage* Build(const GlyphCoverageKey& key, const Rect& outlineBounds,
                               const std::vector<geometry::Polyline>& fills, uint64_t frame);
    // Whether a glyph with these bounds under the key's transformation fits.
    static bool Fits(const GlyphCoverageKey& key, const Rect& outlineBounds);

    // Drops entries not used in `frame` while the total exceeds the budget.
    void Trim(uint64_t frame, size_t budgetBytes);
    void Clear();
    size_t Bytes() const { return bytes_; }
    size_t Count() const { return entries_.size(); }
    uint64_t Builds() const { return builds_; }

  private:
    std::unordered_map<GlyphCoverageKey, GlyphCoverage, GlyphCoverageKeyHash> entries_;
    raster::Rasterizer rast_;
    size_t bytes_ = 0;
    uint64_t builds_ = 0;
};

// Spans of many glyphs gathered row by row and handed on one row at a time,
// left to right; where glyphs share pixels their coverage adds up (as their
// edges would in one sweep), up to full.
class CoverageRows {
  public:
    void Begin(int32_t width, int32_t height);
    // The glyph at whole-pixel position (dx, dy), clipped to the surface.
    void Add(const GlyphCoverage& g, int32_t dx, int32_t dy);
    bool Empty() const { return touched_.empty(); }
    // Rows top to bottom into `sink`; empties the rows.
    void Emit(raster::SpanSink& sink);

  private:
    void Merge(std::vector<raster::Span>& row);
    void MergeByPixel(std::vector<raster::Span>& row);
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<std::vector<raster::Span>> rows_;
    std::vector<uint8_t> unsorted_;
    std::vector<int32_t> touched_;
    std::vector<uint16_t> sum_;
    std::vector<raster::Span> merged_;
};

}  // namespace zel::swf::render
