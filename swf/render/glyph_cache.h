// Glyph coverage kept between frames: each glyph rasterised once for its
// transformation and sub-pixel position (to 1/256 of a pixel, the
// rasteriser's own step), as a small mask of one byte a pixel that a frame
// then only adds up. Text that stays put costs its pixels, not its curves.
// The coverage is kept in a byte-counting cache like every other.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "swf/core/byte_cache.h"
#include "swf/core/shape.h"
#include "swf/core/types.h"
#include "swf/geometry/path.h"
#include "swf/raster/rasterizer.h"

namespace zel::swf::render {

struct GlyphCoverage {
    // Coverage of the pixels [x0, x0 + width) x [y0, y0 + height), relative
    // to the whole-pixel part of the glyph's position, cut to those it
    // covers. Rows are `stride` bytes apart, a multiple of 16, and zero past
    // `width`, so that they add up in whole vectors.
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> alpha;
};

struct GlyphCoverageKey {
    uint64_t outline = 0;               // the outline's serial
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
    using Entries = ByteCache<GlyphCoverageKey, GlyphCoverage, GlyphCoverageKeyHash>;

  public:
    // The way back to an entry without a look-up, valid while Generation()
    // stays the same.
    using Ref = Entries::Ref;

    explicit GlyphCoverageCache(size_t limitBytes) : entries_(limitBytes) {}

    // Glyphs whose box on the surface is larger than this are not cached
    // (they are drawn as paths).
    static constexpr int32_t kMaxSide = 256;

    // Splits a translation into its whole pixels and its phase (1/256).
    static void Split(double t, int32_t& whole, int32_t& phase);

    // The entry, now the most recently used, and the way back to it in
    // `ref`; nullptr when there is none.
    const GlyphCoverage* Find(const GlyphCoverageKey& key, Ref* ref);
    // The entry `ref` leads to, now the most recently used.
    const GlyphCoverage& Use(Ref ref) { return entries_.Use(ref); }
    // Rasterises `fills` (the outline flattened, in outline units) under the
    // key's linear part and phase and keeps it; nullptr when the glyph is too
    // large to cache.
    const GlyphCoverage* Build(const GlyphCoverageKey& key, const Rect& outlineBounds,
                               const std::vector<geometry::Polyline>& fills, Ref* ref);
    // Whether a glyph with these bounds under the key's transformation fits.
    static bool Fits(const GlyphCoverageKey& key, const Rect& outlineBounds);

    void Clear();
    // Changes whenever entries are dropped: pointers and refs to entries
    // taken before stay valid while it stays the same.
    uint64_t Generation() const { return entries_.Evictions() + clears_; }
    size_t Bytes() const { return entries_.Bytes(); }
    size_t Count() const { return entries_.Count(); }
    uint64_t Builds() const { return builds_; }

  private:
    Entries entries_;
    raster::Rasterizer rast_;
    std::vector<uint32_t> rows_;
    std::vector<raster::Span> spans_;
    uint64_t builds_ = 0;
    uint64_t clears_ = 0;
};

// The coverage of many glyphs added up pixel by pixel and handed on one row
// at a time, top to bottom; where glyphs share pixels their coverage adds up
// (as their edges would in one sweep), up to full. It keeps one byte a pixel
// of the largest surface it has served, all zero between uses.
class CoverageRows {
  public:
    void Begin(int32_t width, int32_t height);
    // The glyph at whole-pixel position (dx, dy), clipped to the surface.
    void Add(const GlyphCoverage& g, int32_t dx, int32_t dy);
    bool Empty() const { return top_ >= bottom_; }
    // Rows top to bottom into `sink`, pixel by pixel where it takes them so
    // and as spans otherwise; empties the rows.
    void Emit(raster::SpanSink& sink);

  private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    size_t stride_ = 0;
    std::vector<uint8_t> canvas_;
    // Per row the columns [first, second) that may hold coverage.
    std::vector<std::pair<int32_t, int32_t>> extents_;
    int32_t top_ = 0;
    int32_t bottom_ = 0;
    std::vector<raster::Span> spans_;
};

}  // namespace zel::swf::render
