// Nine-slice scaling (DefineScalingGrid): a scaled sprite keeps the corners
// of its grid at their own size, stretches the edges along one axis and the
// centre along both. When the sprite is drawn smaller than its corners, they
// shrink together and the centre vanishes.
#pragma once

#include "swf/core/shape.h"
#include "swf/core/types.h"

namespace zel::swf::effects {

struct NineSlice {
    Rect bounds;  // of the sprite's content, in its own twips
    Rect grid;    // the splitter, in the same twips
    double scaleX = 1;
    double scaleY = 1;
    friend bool operator==(const NineSlice&, const NineSlice&) = default;
};

// Where the sprite's point `p` (its own twips) goes: in the sprite's
// coordinates scaled by the slicing, its translation and its parent's matrix
// left to apply.
PointD SlicePoint(const NineSlice& s, PointD p);

// `shape`, placed in the sprite by `toSprite`, with every point mapped by
// SlicePoint (strokes keep their width; fills follow the box of the shape).
Shape SliceShape(const Shape& shape, const Matrix& toSprite, const NineSlice& s);

}  // namespace zel::swf::effects
