// The box blur of the blur, shadow, glow and bevel filters: each pass
// averages a box of whole pixels, first along the rows, then down the
// columns, as often as the filter's quality says. A box of an even width w
// spans w + 1 pixels, the two at its ends at half weight, centred as odd
// boxes are. Running sums make a
// pass cost the same whatever the box's width. Pixels beyond the plane count
// as 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::swf::effects {

// width x height elements of `channels` bytes (1 or 4), rows `stride` bytes apart.
struct Plane {
    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 4;
    size_t stride = 0;
};

// The box of one pass for a blur of `pixels` device pixels: its whole
// pixels (1, no blur, below 2), at most kMaxBox.
inline constexpr int32_t kMaxBox = 4095;
int32_t BoxWidth(double pixels);

// `passes` passes of a box `boxX` wide along the rows and `boxY` high down the
// columns (1: no blur in that direction). Each pass truncates its averages;
// premultiplied colours stay at or below their alpha. Three passes
// and more of boxes 42 pixels wide and wider run at a half, a quarter... of
// the resolution, where the box is 21 or more wide, and come back within
// four levels of 255 of the full-resolution passes: a large blur costs no
// more than a small one.
void BoxBlur(const Plane& p, int32_t boxX, int32_t boxY, int passes);

// The same through the plain loops alone, for the tests that hold the fast
// paths to it.
void BoxBlurScalar(const Plane& p, int32_t boxX, int32_t boxY, int passes);

// Every box at full resolution, for the tests that hold the reduced ones to it.
void BoxBlurFullResolution(const Plane& p, int32_t boxX, int32_t boxY, int passes);

}  // namespace zel::swf::effects
