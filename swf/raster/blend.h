// Compositing of coverage spans: paint onto a surface (source-over), or
// coverage into a mask.
#pragma once

#include <cstdint>
#include <vector>

#include "swf/core/surface.h"
#include "swf/raster/bitmap_paint.h"
#include "swf/raster/paint.h"
#include "swf/raster/rasterizer.h"

namespace zel::swf::raster {

// Row kernels on surface memory (4 bytes a pixel, premultiplied). For valid
// premultiplied input (no colour channel above alpha) they give exactly the
// per-pixel results of Over and Scale in color.h, whichever path they take.
void FillPixels(uint8_t* dst, int32_t n, Pixel c);
// `c` (coverage already applied) over each of the n pixels.
void BlendSolid(uint8_t* dst, int32_t n, Pixel c);
// Scale(src[i], coverage) over dst pixel i.
void BlendPixels(uint8_t* dst, const Pixel* src, int32_t n, uint32_t coverage);
// Scale(src[i], coverage[i]) over dst pixel i.
void BlendPixelsCovered(uint8_t* dst, const Pixel* src, const uint8_t* coverage, int32_t n);
// src[i] over `under` into dst pixel i: what filling with `under` and then
// BlendPixels at full coverage leave.
void BlendPixelsOnto(uint8_t* dst, const Pixel* src, int32_t n, Pixel under);
// Every channel of the n pixels times f / 255 (0 <= f <= 255), rounded: Scale.
void ScalePixels(uint8_t* px, int32_t n, uint32_t f);
// Saturating sums of `rows` rows of `width` bytes of `src` onto `dst`; every
// row of both must hold `width` rounded up to 16.
void AddCoverage(uint8_t* dst, size_t dstStride, const uint8_t* src, size_t srcStride,
                 int32_t width, int32_t rows);

// The coverage of a clip layer (0..255 a pixel) as runs of equal coverage,
// row by row: a mask costs memory and time in proportion to its edges, not to
// the surface. A row whose runs would take more room than one byte a pixel
// keeps its coverage pixel by pixel instead.
class CoverageMask {
  public:
    // Empty (coverage 0 everywhere), keeping the memory of earlier use.
    void Reset(int32_t width, int32_t height);
    // Union with the spans of row y (m + c * (1 - m) at each pixel).
    void Add(int32_t y, const Span* spans, size_t count);
    // The runs of row y, left to right, not overlapping, coverage 1..255;
    // `scratch` holds them when the row is kept pixel by pixel.
    const Span* Runs(int32_t y, std::vector<Span>& scratch, size_t* count) const;
    // Rows that can hold coverage: [Top(), Bottom()).
    int32_t Top() const { return top_; }
    int32_t Bottom() const { return bottom_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Coverage at one pixel, for tests.
    uint8_t At(int32_t x, int32_t y) const;
    // The memory it holds, kept rows and their spare capacity included.
    size_t Bytes() const;
    // Empty, and lets go of all its memory.
    void Release();

  private:
    struct Row {
        std::vector<Span> runs;
        std::vector<uint8_t> dense;  // width bytes when the row is kept pixel by pixel
        bool isDense = false;
    };
    void MakeDense(Row& row);
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t top_ = 0;
    int32_t bottom_ = 0;
    std::vector<Row> rows_;
    std::vector<Span> merged_;
};

// Paints spans onto `surface` with `paint`, each pixel weighted by its span
// coverage.
class PaintSink final : public SpanSink {
  public:
    PaintSink(Surface& surface, const Paint& paint) : surface_(surface), paint_(paint) {}
    // For a draw onto pixels that are yet to be filled with `under`: each
    // pixel it reaches comes out as though they had been, without the fill.
    void SetUnder(Pixel under) {
        under_ = under;
        hasUnder_ = true;
    }
    // Bitmap colours taken from `rows`, which holds the paint over the surface.
    void SetShaded(ShadedRows* rows) { shaded_ = rows; }
    void Row(int32_t y, const Span* spans, size_t count) override;

  private:
    Surface& surface_;
    const Paint& paint_;
    ShadedRows* shaded_ = nullptr;
    static constexpr int32_t kShortSpan = 8;
    Pixel under_ = 0;
    bool hasUnder_ = false;
    std::vector<uint8_t> coverage_;
    std::vector<Pixel> colors_;
};

// Opaque glyphs as the runtime's text references show them composited: a
// fully covered pixel takes the colour, a level lower in each channel where
// the destination was above it (its text blitter's rounding); partly covered
// pixels blend as shapes do.
class GlyphSink final : public SpanSink {
  public:
    GlyphSink(Surface& surface, Pixel color);
    void Row(int32_t y, const Span* spans, size_t count) override;
    bool DenseRow(int32_t y, int32_t x, const uint8_t* coverage, int32_t n) override;

  private:
    void Full(uint8_t* p, int32_t n);

    Surface& surface_;
    Pixel color_;
    int32_t channel_[4];
};

// Adds span coverage to `mask`.
class MaskSink final : public SpanSink {
  public:
    explicit MaskSink(CoverageMask& mask) : mask_(mask) {}
    void Row(int32_t y, const Span* spans, size_t count) override { mask_.Add(y, spans, count); }

  private:
    CoverageMask& mask_;
};

// Passes spans on to `next` weighted by the coverage of `clip` (the product,
// rounded); what the clip leaves at 0 is dropped.
class ClipSink final : public SpanSink {
  public:
    ClipSink(SpanSink& next, const CoverageMask& clip) : next_(next), clip_(clip) {}
    void Row(int32_t y, const Span* spans, size_t count) override;

  private:
    SpanSink& next_;
    const CoverageMask& clip_;
    std::vector<Span> scratch_;
    std::vector<Span> out_;
};

// Fills the whole surface with one premultiplied pixel.
void FillSurface(Surface& surface, Pixel p);

}  // namespace zel::swf::raster
