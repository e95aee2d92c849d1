// Blend modes: how a layer's pixels combine with what lies under them.
// Colour modes follow the separable blend formulas on premultiplied colours
// (the result's alpha is that of source-over); Alpha and Erase change only
// the destination, by the layer's alpha.
#pragma once

#include <cstdint>

#include "swf/core/region.h"
#include "swf/core/surface.h"
#include "swf/core/types.h"
#include "swf/format/filters.h"
#include "swf/raster/blend.h"

namespace zel::swf::effects {

// n pixels of `src` onto `dst` (both premultiplied RGBA), each weighted by
// `coverage` (255: fully).
void BlendRow(BlendMode mode, uint8_t* dst, const uint8_t* src, int32_t n, uint32_t coverage);
// The plain per-pixel loop that BlendRow's fast paths must match exactly.
void BlendRowScalar(BlendMode mode, uint8_t* dst, const uint8_t* src, int32_t n, uint32_t coverage);

// Composites `layer`, whose pixel (0, 0) lies on pixel (x, y) of `dst`,
// with `mode`, limited to `clip` (coverage in the pixels of `dst`) when given
// and to the pixels of `dst` in `window`. Each layer pixel is taken scaled by
// `fade` / 255 first, as TransformColors scales it for a fade.
void Composite(Surface& dst, const Surface& layer, int32_t x, int32_t y, BlendMode mode,
               const raster::CoverageMask* clip, const PixelRect* window = nullptr,
               uint32_t fade = 255);

// The colour transform on every pixel of `s` (premultiplied in and out, in
// the surface's order).
void TransformColors(Surface& s, const ColorTransform& cx);
// Whether TransformColors does no more with `cx` than scale every pixel by
// `*fade` / 255 (255 for the identity).
bool FadeOf(const ColorTransform& cx, uint32_t* fade);

}  // namespace zel::swf::effects
