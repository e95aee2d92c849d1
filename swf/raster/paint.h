// Paints: what colour a fill puts at each pixel.
#pragma once

#include <cstdint>

#include "swf/core/shape.h"
#include "swf/core/surface.h"
#include "swf/raster/color.h"
#include "swf/raster/gradient.h"

namespace zel::swf::raster {

struct Paint {
    enum class Kind : uint8_t { Solid, Linear, Radial, Focal, Bitmap };
    Kind kind = Kind::Solid;
    Pixel solid = 0;      // premultiplied
    bool opaque = false;  // every pixel it paints has alpha 255

    // Gradients: `toPaint` maps device pixels to the gradient square
    // (-16384..16384 on both axes).
    const ColorRamp* ramp = nullptr;
    SpreadMode spread = SpreadMode::Pad;
    double focal = 0;  // -1..1 along the gradient's x axis
    Matrix toPaint;

    // Bitmaps: `toPaint` maps device pixels to bitmap pixels.
    const Surface* bitmap = nullptr;
    bool repeat = false;
    bool smooth = false;
    ColorTransform bitmapCx;   // applied to the sampled colour; identity skips the work
    bool swapRedBlue = false;  // the bitmap's PixelOrder is not the surface's

    static Paint Solid(Pixel p) {
        Paint paint;
        paint.solid = p;
        paint.opaque = AlphaOf(p) == 255;
        return paint;
    }
};

// Shades pixels x .. x+len-1 of row y, sampled at the pixel centres. When
// they all come out one colour and that is cheap to tell (solid paints,
// linear gradients running along the row or padded beyond their ends),
// returns true with that colour in `uniform`, `out` untouched; otherwise
// writes their premultiplied colours to `out` and returns false.
bool Shade(const Paint& paint, int32_t y, int32_t x, int32_t len, Pixel* out, Pixel* uniform);

// Whether Shade over x .. x+len-1 of row y gives every pixel what Shade over
// any piece of it does: true but for linear gradients too steep for their
// exact stepping, which take another path at the far end of a longer run.
bool ShadesAlike(const Paint& paint, int32_t y, int32_t x, int32_t len);

}  // namespace zel::swf::raster
