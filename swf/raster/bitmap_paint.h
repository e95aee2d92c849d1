// Bitmap paints: the texels under each pixel centre, nearest or bilinear,
// clamped to the bitmap's edge pixels or repeated, then the colour
// transform.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "swf/raster/color.h"
#include "swf/raster/paint.h"

namespace zel::swf::raster {

// Which code samples bitmaps bilinearly: the fastest the processor runs, or
// one named (all give the same results; tests compare them).
enum class BitmapKernel { Fastest, Portable, Sse2, Ssse3 };
bool BitmapKernelAvailable(BitmapKernel kernel);

// The colours of pixels x .. x+len-1 of row y under a Bitmap paint (whose
// bitmap has pixels). Positions step in 1/65536 of a texel from each run of
// 1024 pixels' exact start; bilinear weights have 7 bits across, 6 down.
void ShadeBitmapRow(const Paint& paint, int32_t y, int32_t x, int32_t len, Pixel* out,
                    BitmapKernel kernel = BitmapKernel::Fastest);

// The colour transform `cx` on premultiplied pixels: the straight colour
// transformed, then premultiplied again.
void TransformPixels(const ColorTransform& cx, Pixel* px, int32_t n);

// A bitmap paint's rows shaded across a whole surface, kept for later frames
// that draw it the same again (a still photo under moving things): each row
// is shaded once, the first time it is asked for.
class ShadedRows {
  public:
    bool Holds(const Paint& paint, int32_t width, int32_t height) const;
    // Holds `paint` over `width` x `height` (its bitmap kept alive by
    // `pixels`), no row shaded yet.
    void Hold(const Paint& paint, std::shared_ptr<const Surface> pixels, int32_t width,
              int32_t height);
    void Clear();
    // Row y (0 <= y < the height held), all its pixels.
    const Pixel* Row(int32_t y);

  private:
    Paint paint_;
    std::shared_ptr<const Surface> pixels_;
    int32_t width_ = 0, height_ = 0;
    std::vector<Pixel> rows_;
    std::vector<uint8_t> shaded_;
};

}  // namespace zel::swf::raster
