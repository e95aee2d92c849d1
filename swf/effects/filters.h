// Filters on a layer: a premultiplied RGBA surface holding one object's
// pixels with room around them for what the filters add. Sizes, distances
// and blurs are in stage pixels and scale with the stage (not with the
// object), as the runtime draws them.
#pragma once

#include <cstdint>
#include <vector>

#include "swf/core/surface.h"
#include "swf/format/filters.h"

namespace zel::swf::effects {

// Device pixels per stage pixel along each axis.
struct FilterScale {
    double x = 1;
    double y = 1;
};

// Pixels a filter adds on each side of the object's own.
struct Growth {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    Growth& operator+=(const Growth& g) {
        left += g.left;
        top += g.top;
        right += g.right;
        bottom += g.bottom;
        return *this;
    }
};

// Blur sizes, passes and distances beyond these are taken as these: a
// hostile movie's filter stays bounded in time and memory.
inline constexpr double kMaxFilterBlur = 255;
inline constexpr int kMaxFilterPasses = 15;
inline constexpr double kMaxFilterDistance = 2048;
// Convolutions larger than this many taps are left out.
inline constexpr int kMaxConvolutionTaps = 15 * 15;

Growth FilterGrowth(const Filter& f, FilterScale scale);
// All of a list, applied in order.
Growth FilterGrowth(const std::vector<Filter>& filters, FilterScale scale);
// An upper bound of the growth on any side at any scale, in stage pixels
// per device pixel of scale (the growth at scale s is at most s times this
// plus one pixel per filter).
double FilterReach(const std::vector<Filter>& filters);

// About what the filter costs each pixel of its layer, in passes over it:
// its blur's passes (fewer for the wide ones that run at a lower
// resolution) and its own combining pass, or a convolution's taps.
double FilterWork(const Filter& f, FilterScale scale);

// The filter that does to pixels of `order` what `f` does to Rgba ones.
Filter InOrder(const Filter& f, PixelOrder order);

// Applies one filter to the whole of `layer` in place, in the layer's order.
void ApplyFilter(Surface& layer, const Filter& f, FilterScale scale);

}  // namespace zel::swf::effects
