// The blend of one pixel, and the fast row kernel that must match it.
#pragma once

#include <cstdint>

#include "swf/format/filters.h"
#include "swf/raster/color.h"
#include "swf/raster/wide.h"

namespace zel::swf::effects::detail {

// Any mode but Normal and Layer, coverage applied by the caller.
raster::Pixel BlendPixel(BlendMode mode, raster::Pixel src, raster::Pixel dst);

#if ZEL_SIMD
#define ZEL_EFFECTS_COMPOSITE_SSE2 1
#else
#define ZEL_EFFECTS_COMPOSITE_SSE2 0
#endif
// Blends a prefix of the row (a multiple of its vector width) exactly as
// BlendRowScalar would; returns the pixels done (0 without SIMD).
int32_t BlendRowFast(BlendMode mode, uint8_t* dst, const uint8_t* src, int32_t n,
                     uint32_t coverage);

}  // namespace zel::swf::effects::detail
