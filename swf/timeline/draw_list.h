// The display list flattened into drawing operations for one frame: shapes,
// morphs and bitmaps with their full matrix and colour transform, and the mask
// brackets of clip layers (nested masks included). The player replays it into
// the Renderer; tests read it directly.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/text_drawing.h"
#include "swf/core/types.h"
#include "swf/timeline/instance.h"

namespace zel::swf {

// A box in stage twips; `unbounded` when something inside has no known size.
struct StageBounds {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool empty = true;
    bool unbounded = false;
    void Add(const StageBounds& b);
    void Add(const Rect& r, const Matrix& m);  // the box around r through m
};

struct DrawItem {
    enum class Op : uint8_t {
        Shape,
        Morph,
        Bitmap,
        Text,
        PushMask,
        ActivateMask,
        PopMask,
        PushLayer,
        PopLayer,
    };
    Op op = Op::Shape;
    const Shape* shape = nullptr;
    // A shape made for this frame (nine-slice scaling, a clip's drawing).
    std::shared_ptr<const Shape> ownedShape;
    const MorphShape* morph = nullptr;
    const TextDrawing* text = nullptr;  // static and edit text
    double ratio = 0;                   // morphs: 0..1
    Matrix matrix;                      // object twips to stage twips
    ColorTransform colorTransform;
    // Bitmaps: the character (its pixels are in Movie::Bitmaps()), and
    // whether to smooth them; bitmaps placed as they are draw unsmoothed.
    uint16_t bitmapId = 0;
    bool smoothing = false;
    int32_t bitmapWidth = 0;  // pixels, as its headers state; 0: not known
    int32_t bitmapHeight = 0;

    // PushLayer: the items up to the matching PopLayer draw one object into
    // a layer of its own (with the identity colour transform), which then
    // takes `colorTransform`, the filters, and goes onto what is below with
    // the blend mode. `matrix` is the object's own.
    BlendMode blendMode = BlendMode::Normal;
    const std::vector<Filter>* filters = nullptr;  // nullptr: none
    bool cacheAsBitmap = false;
    std::optional<Rgba> background;  // opaqueBackground: fills the layer first
    StageBounds bounds;              // of the layer's items, the filters' reach left out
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

// Where items[from, to) draw, in stage twips; nested layers with their
// filters' reach.
StageBounds BoundsOf(const std::vector<DrawItem>& items, size_t from, size_t to);

}  // namespace zel::swf
