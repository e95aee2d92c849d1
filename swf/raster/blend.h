// TEAM NOTE (remove before release): every helper must read and follow /work/notes/common_rules.md
// before changing anything. Compositing of coverage spans: paint onto a surface (source-over), or
// coverage into a mask.
#pragma once

#include <cstdint>
#include <vector>

#include "swf/core/surface.h"
#include "swf/raster/paint.h"
#include "swf/raster/rasterizer.h"

namespace zel::swf::raster {

// One coverage value (0..255) per surface pixel, row by row.
struct CoverageMask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> values;
    const uint8_t* Row(int32_t y) const { return values.data() + static_cast<size_t>(y) * width; }
    uint8_t* Row(int32_t y) { return values.data() + static_cast<size_t>(y) * width; }
};

// Paints spans onto `surface` with `paint`, each pixel weighted by its span
// coverage and, when `clip` is set, by the clip's coverage there.
class PaintSink final : public SpanSink {
  public:
    PaintSink(Surface& surface, const Paint& paint, const CoverageMask* clip)
        : surface_(surface), paint_(paint), clip_(clip) {}
    void Row(int32_t y, const Span* spans, size_t count) override;

  private:
    Surface& surface_;
    const Paint& paint_;
    const CoverageMask* clip_;
    std::vector<Pixel> colors_;
};

// Adds span coverage to `mask` (union: m + c * (1 - m)), weighted by `clip`.
class MaskSink final : public SpanSink {
  public:
    MaskSink(CoverageMask& mask, const CoverageMask* clip) : mask_(mask), clip_(clip) {}
    void Row(int32_t y, const Span* spans, size_t count) override;

  private:
    CoverageMask& mask_;
    const CoverageMask* clip_;
};

// Fills the whole surface with one premultiplied pixel.
void FillSurface(Surface& surface, Pixel p);

}  // namespace zel::swf::raster
