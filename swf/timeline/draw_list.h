// The display list flattened into drawing operations for one frame: shapes,
// morphs and bitmaps with their full matrix and colour transform, and the mask
// brackets of clip layers (nested masks included). The player replays it into
// the Renderer; tests read it directly.
#pragma once

#include <memory>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/text_drawing.h"
#include "swf/core/types.h"
#include "swf/timeline/instance.h"

namespace zel::swf {

struct DrawItem {
    enum class Op : uint8_t { Shape, Morph, Bitmap, Text, PushMask, ActivateMask, PopMask };
    Op op = Op::Shape;
    const Shape* shape = nullptr;
    const MorphShape* morph = nullptr;
    const TextDrawing* text = nullptr;  // static and edit text
    double ratio = 0;                   // morphs: 0..1
    Matrix matrix;                      // object twips to stage twips
    ColorTransform colorTransform;
    // Bitmaps: the character (its pixels are in Movie::Bitmaps()), and
    // whether to smooth them; bitmaps placed as they are draw unsmoothed.
    uint16_t bitmapId = 0;
    bool smoothing = false;
    // A shape that lives only as long as the list (a clip's drawing).
    std::shared_ptr<const Shape> held;
};

// Replaces `out` with the operations that draw `root` (children by depth;
// a clip layer at depth d with clip depth c masks the depths d+1..c).
void BuildDrawList(const TimelineInstance& root, std::vector<DrawItem>& out);
// One clip as if it stood alone, its twips mapped by `m` and its colours by
// `cx` (BitmapData.draw).
void BuildClipDrawList(const TimelineInstance& clip, const Matrix& m, const ColorTransform& cx,
                       std::vector<DrawItem>& out);
// The whole movie: level 0, then the levels loaded above it.
void BuildDrawList(const MovieInstance& movie, std::vector<DrawItem>& out);

}  // namespace zel::swf
