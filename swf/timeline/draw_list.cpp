/*
 * Flattens a tree of timelines into a linear list of draw commands, and measures stretches of that
 * list. Emit walks a display list in depth order and hands each object to EmitObject, which adds a
 * draw item or goes back into Emit for a nested clip. Masks and layers become paired push and pop
 * items around their content. Items hold plain pointers into characters, texts and filters, so a
 * list must be used before those objects change or go away; shapes made on the way are kept alive
 * by the item itself.
 */
#include "swf/timeline/draw_list.h"

#include <algorithm>
#include <cmath>

#include "swf/effects/filters.h"
#include "swf/effects/scaling_grid.h"

namespace zel::swf {
namespace {

// The children of a sprite drawn with nine-slice scaling: its own shapes
// are sliced and drawn through `draw` (the sprite's translation and its
// parent's matrix); nested clips scale as usual.
struct Slicing {
    effects::NineSlice slice;
    Matrix draw;
};

// Whether the object draws through a layer of its own.
bool NeedsLayer(const PlaceProps& p) {
    return p.blendMode != BlendMode::Normal || !p.filters.empty() || p.cacheAsBitmap ||
           p.opaqueBackground;
}

// Declared ahead because the calls form a ring: Emit calls EmitObject, which calls SlicingOf and
// Emit, and SlicingOf calls Emit to measure.
void Emit(const TimelineInstance& t, const Matrix& m, const ColorTransform& cx, bool maskMode,
          std::vector<DrawItem>& out, const Slicing* slicing = nullptr);

// The slicing of a sprite or button with a scaling grid whose own matrix
// scales it without rotating or skewing; none otherwise.
std::optional<Slicing> SlicingOf(const DisplayObject& o, const Matrix& m, bool maskMode) {
    const Matrix& own = o.props.matrix;
    // A scale of 1 in both directions needs no slicing, and a scale of 0 has no inverse for the
    // division below.
    if (!o.clip || !o.character->scalingGrid || own.b != 0 || own.c != 0 ||
        (own.a == 1 && own.d == 1) || own.a == 0 || own.d == 0)
        return std::nullopt;
    // The content is emitted with an identity matrix, so its bounds come out in the sprite's own
    // unscaled space, where the grid is given too.
    std::vector<DrawItem> content;
    Emit(*o.clip, Matrix{}, ColorTransform{}, maskMode, content);
    StageBounds b = BoundsOf(content, 0, content.size());
    if (b.empty || b.unbounded) return std::nullopt;
    // Converting a double outside the range of int32_t is undefined, hence the clamp. The box is
    // rounded outwards: 10.4 to 20.2 becomes 10 to 21.
    auto twips = [](double v) { return static_cast<int32_t>(std::clamp(v, -1e9, 1e9)); };
    Slicing s;
    s.slice.bounds = {twips(std::floor(b.xMin)), twips(std::ceil(b.xMax)),
                      twips(std::floor(b.yMin)), twips(std::ceil(b.yMax))};
    s.slice.grid = *o.character->scalingGrid;
    s.slice.scaleX = own.a;
    s.slice.scaleY = own.d;
    // The parent's matrix, then the sprite's translation alone.
    s.draw = m * own.Inverse() * Matrix::Translate(own.tx, own.ty);
    return s;
}

void EmitObject(const DisplayObject& o, const Matrix& m, const ColorTransform& cx, bool maskMode,
                std::vector<DrawItem>& out, const Slicing* slicing = nullptr) {
    // A clip without a character of its own (made empty by a script, or a
    // loaded movie) draws what it holds.
    if (o.clip && !o.character) {
        Emit(*o.clip, m, cx, maskMode, out);
        return;
    }
    if (!o.character) return;
    switch (o.character->kind) {
        case CharacterKind::Shape: {
            DrawItem d;
            d.op = DrawItem::Op::Shape;
            d.shape = o.character->shape.get();
            d.matrix = m;
            d.colorTransform = cx;
            if (slicing && d.shape) {
                // The sliced shape exists nowhere else, so the item shares its ownership while
                // `shape` points at it. The child's own matrix goes into the slicing, which is why
                // the item's matrix becomes the sprite's.
                d.ownedShape = std::make_shared<const Shape>(
                    effects::SliceShape(*d.shape, o.props.matrix, slicing->slice));
                d.shape = d.ownedShape.get();
                d.matrix = slicing->draw;
            }
            out.push_back(d);
            break;
        }
        case CharacterKind::Morph: {
            DrawItem d;
            d.op = DrawItem::Op::Morph;
            d.morph = o.character->morph.get();
            // Brings the 16-bit ratio to 0 to 1: 0 is the start shape and 65535 the end shape.
            d.ratio = o.props.ratio / 65535.0;
            d.matrix = m;
            d.colorTransform = cx;
            out.push_back(d);
            break;
        }
        case CharacterKind::Text:
        case CharacterKind::EditText: {
            const TextDrawing* t = nullptr;
            if (o.character->staticText) t = &o.character->staticText->drawing;
            // An object's own edit text wins over the character's static text.
            if (o.editText) t = &o.editText->Drawing();
            if (!t || t->Empty()) break;
            DrawItem d;
            d.op = DrawItem::Op::Text;
            d.text = t;
            d.matrix = m;
            d.colorTransform = cx;
            out.push_back(d);
            break;
        }
        case CharacterKind::Sprite:
        case CharacterKind::Button:
            if (!o.clip) break;
            // Shapes placed directly in this clip are sliced; other children still use `m`, the
            // full matrix. An outer slicing is not passed on, so it reaches one level only.
            if (auto s = SlicingOf(o, m, maskMode))
                Emit(*o.clip, m, cx, maskMode, out, &*s);
            else
                Emit(*o.clip, m, cx, maskMode, out);
            break;
        case CharacterKind::Bitmap: {
            DrawItem d;
            d.op = DrawItem::Op::Bitmap;
            d.bitmapId = o.characterId;
            d.smoothing = o.smoothing;
            d.matrix = m;
            d.colorTransform = cx;
            out.push_back(d);
            break;
        }
        default:
            break;  // drawn by later modules
    }
}

// The sizes of the bitmaps among out[from...] that `t` placed, for their bounds.
void SizeBitmaps(const TimelineInstance& t, std::vector<DrawItem>& out, size_t from) {
    for (size_t i = from; i < out.size(); ++i) {
        DrawItem& d = out[i];
        // A nested Emit has already sized its own bitmaps from its own movie, and those are left
        // alone. A bitmap whose size is not found keeps none, and BoundsOf then reports unbounded.
        if (d.op != DrawItem::Op::Bitmap || d.bitmapWidth > 0) continue;
        int w = 0, h = 0;
        if (t.GetMovie().Bitmaps().Size(d.bitmapId, &w, &h)) {
            d.bitmapWidth = w;
            d.bitmapHeight = h;
        }
    }
}

void Emit(const TimelineInstance& t, const Matrix& m, const ColorTransform& cx, bool maskMode,
          std::vector<DrawItem>& out, const Slicing* slicing) {
    // What its scripts drew, under its children.
    if (const ClipDrawing* drawing = t.Drawing()) {
        if (std::shared_ptr<const Shape> s = drawing->Snapshot()) {
            DrawItem d;
            d.op = DrawItem::Op::Shape;
            // The pointer is taken before the move, which leaves `s` empty.
            d.shape = s.get();
            d.ownedShape = std::move(s);
            d.matrix = m;
            d.colorTransform = cx;
            out.push_back(std::move(d));
        }
    }
    std::vector<int32_t> masks;  // clip depths of the open clip layers, innermost last
    auto pop = [&] {
        masks.pop_back();
        DrawItem d;
        d.op = DrawItem::Op::PopMask;
        out.push_back(d);
    };
    for (const auto& [depth, obj] : t.DisplayList()) {
        // A mask at depth 2 with clip depth 5 covers depths 3 to 5 and is popped at 6. Several can
        // end at one object, hence the loop. It runs before the visibility test, so a hidden
        // object closes them too.
        while (!masks.empty() && depth > masks.back())
            pop();
        if (!obj.props.visible) continue;
        // A clip a script made another's mask draws only as that mask.
        if (obj.clip && obj.clip->IsScriptMask()) continue;
        // Not looked up while emitting a mask's content, nor for an object that is itself a clip
        // layer.
        const TimelineInstance* scriptMask =
            obj.clip && !maskMode && obj.props.clipDepth == 0 ? obj.clip->ScriptMask() : nullptr;
        if (scriptMask) {
            DrawItem d;
            d.op = DrawItem::Op::PushMask;
            out.push_back(d);
            const size_t from = out.size();
            // The script mask lies elsewhere in the tree, so it is placed by its own stage matrix
            // and not by `m`. Its bitmaps are sized from its own movie.
            Emit(*scriptMask, scriptMask->ToStage(), ColorTransform{}, true, out, nullptr);
            SizeBitmaps(*scriptMask, out, from);
            d.op = DrawItem::Op::ActivateMask;
            out.push_back(d);
        }
        // Adds the closing PopMask when the iteration ends, so that the `continue` paths below
        // close the script mask as well, after the object's items.
        struct CloseMask {
            std::vector<DrawItem>& out;
            bool open;
            ~CloseMask() {
                if (!open) return;
                DrawItem d;
                d.op = DrawItem::Op::PopMask;
                out.push_back(d);
            }
        } closeMask{out, scriptMask != nullptr};
        // Taken after the script mask's items, so that sizing from this timeline's movie starts
        // with the object itself.
        const size_t before = out.size();
        Matrix om = m * obj.props.matrix;
        if (obj.props.clipDepth > 0) {
            // Inside a mask's own content, nested clip layers add nothing.
            if (maskMode) continue;
            DrawItem d;
            d.op = DrawItem::Op::PushMask;
            out.push_back(d);
            // The order is PushMask, mask content, ActivateMask, masked objects, PopMask. The
            // mask's content gets a neutral color transform and no layers; the pop comes from the
            // loop above or from the end of the function.
            EmitObject(obj, om, ColorTransform{}, true, out, slicing);
            SizeBitmaps(t, out, before);
            d.op = DrawItem::Op::ActivateMask;
            out.push_back(d);
            masks.push_back(obj.props.clipDepth);
            continue;
        }
        ColorTransform ocx = cx * obj.props.colorTransform;
        if (maskMode || !NeedsLayer(obj.props)) {
            EmitObject(obj, om, ocx, maskMode, out, slicing);
            SizeBitmaps(t, out, before);
            continue;
        }
        // An index and not a reference, because emitting the content can reallocate the vector.
        size_t at = out.size();
        DrawItem layer;
        layer.op = DrawItem::Op::PushLayer;
        layer.matrix = om;
        layer.colorTransform = ocx;
        layer.blendMode = obj.props.blendMode;
        layer.filters = obj.props.filters.empty() ? nullptr : &obj.props.filters;
        layer.cacheAsBitmap = obj.props.cacheAsBitmap;
        layer.background = obj.props.opaqueBackground;
        out.push_back(layer);
        // The layer carries the color transform, so the content is emitted with a neutral one;
        // otherwise it would be applied twice. The matrix is not held back: the content still uses
        // `om`.
        EmitObject(obj, om, ColorTransform{}, false, out, slicing);
        SizeBitmaps(t, out, at + 1);
        // Measured only now, when the content is complete and its bitmaps have their sizes. Nested
        // layers inside already have their bounds.
        out[at].bounds = BoundsOf(out, at + 1, out.size());
        DrawItem close;
        close.op = DrawItem::Op::PopLayer;
        out.push_back(close);
    }
    // Clip layers that reach past the last object are still open here and need their pops.
    while (!masks.empty())
        pop();
}

}  // namespace

void BuildDrawList(const TimelineInstance& root, std::vector<DrawItem>& out) {
    out.clear();
    // The main timeline's own transform is the identity unless a script set it.
    const PlaceProps& rp = root.RootProps();
    // The list was cleared first, so a hidden root gives an empty list and not a stale one.
    if (!rp.visible) return;
    Emit(root, rp.matrix, rp.colorTransform, false, out);
}

// The caller's matrix and color transform stand in for the clip's own placement, and its
// visibility is not looked at.
void BuildClipDrawList(const TimelineInstance& clip, const Matrix& m, const ColorTransform& cx,
                       std::vector<DrawItem>& out) {
    out.clear();
    Emit(clip, m, cx, false, out);
}

void BuildDrawList(const MovieInstance& movie, std::vector<DrawItem>& out) {
    BuildDrawList(movie.Root(), out);
    // BuildDrawList clears its output, so each level is built in a scratch list and appended,
    // which draws it over the root.
    std::vector<DrawItem> level;
    for (const auto& [n, root] : movie.Levels()) {
        BuildDrawList(*root, level);
        out.insert(out.end(), level.begin(), level.end());
    }
}

void StageBounds::Add(const StageBounds& b) {
    // Merged before the early return, so an empty box that is marked unbounded still counts.
    unbounded = unbounded || b.unbounded;
    if (b.empty) return;
    // The first real box is copied, so the initial coordinates never take part in the minimum or
    // maximum.
    if (empty) {
        xMin = b.xMin;
        yMin = b.yMin;
        xMax = b.xMax;
        yMax = b.yMax;
        empty = false;
        return;
    }
    xMin = std::min(xMin, b.xMin);
    yMin = std::min(yMin, b.yMin);
    xMax = std::max(xMax, b.xMax);
    yMax = std::max(yMax, b.yMax);
}

void StageBounds::Add(const Rect& r, const Matrix& m) {
    // All four corners are needed because a rotation changes which one is outermost. A box 20 wide
    // and 40 high, with x' = -y and y' = x, covers x from -40 to 0 and y from 0 to 20.
    const PointD c[4] = {m.Apply(r.xMin, r.yMin), m.Apply(r.xMax, r.yMin), m.Apply(r.xMin, r.yMax),
                         m.Apply(r.xMax, r.yMax)};
    StageBounds b;
    b.empty = false;
    b.xMin = b.xMax = c[0].x;
    b.yMin = b.yMax = c[0].y;
    for (const PointD& p : c) {
        b.xMin = std::min(b.xMin, p.x);
        b.xMax = std::max(b.xMax, p.x);
        b.yMin = std::min(b.yMin, p.y);
        b.yMax = std::max(b.yMax, p.y);
    }
    Add(b);
}

StageBounds BoundsOf(const std::vector<DrawItem>& items, size_t from, size_t to) {
    StageBounds b;
    for (size_t i = from; i < to && i < items.size(); ++i) {
        const DrawItem& d = items[i];
        switch (d.op) {
            case DrawItem::Op::Shape:
                b.Add(d.shape->bounds, d.matrix);
                break;
            case DrawItem::Op::Morph:
                // Every point of the morph lies between its two ends.
                b.Add(d.morph->startBounds, d.matrix);
                b.Add(d.morph->endBounds, d.matrix);
                break;
            case DrawItem::Op::PushLayer: {
                StageBounds inner = d.bounds;
                // Filters draw beyond the content, so the box grows by their reach, turned into
                // twips by the factor 20. An empty box has no edges to move.
                if (d.filters && !inner.empty) {
                    double reach = effects::FilterReach(*d.filters) * 20;
                    inner.xMin -= reach;
                    inner.yMin -= reach;
                    inner.xMax += reach;
                    inner.yMax += reach;
                }
                b.Add(inner);
                // On past the matching PopLayer.
                int open = 1;
                // The layer's bounds already cover its content, so that is skipped. Counting
                // nested layers finds the right PopLayer; the outer loop then steps past it.
                while (open > 0 && ++i < to) {
                    if (items[i].op == DrawItem::Op::PushLayer) ++open;
                    if (items[i].op == DrawItem::Op::PopLayer) --open;
                }
                break;
            }
            case DrawItem::Op::Text:
                // The field's box; glyphs reach past it by no more than its height.
                if (d.text && d.text->box.Width() > 0 && d.text->box.Height() > 0) {
                    const Rect& t = d.text->box;
                    // A box of 2000 by 400 at the origin grows to -400 to 2400 across and -400 to
                    // 800 down.
                    int32_t over = t.Height();
                    b.Add(Rect{t.xMin - over, t.xMax + over, t.yMin - over, t.yMax + over},
                          d.matrix);
                } else {
                    b.unbounded = true;
                }
                break;
            case DrawItem::Op::Bitmap:
                // A placed bitmap covers its pixels, 20 twips each.
                if (d.bitmapWidth > 0 && d.bitmapHeight > 0)
                    b.Add(Rect{0, d.bitmapWidth * 20, 0, d.bitmapHeight * 20}, d.matrix);
                else
                    b.unbounded = true;
                break;
            // Masks do not narrow the result: masked content counts in full, so the box may be
            // larger than what is seen.
            case DrawItem::Op::PushMask:
            case DrawItem::Op::ActivateMask:
            case DrawItem::Op::PopMask:
            case DrawItem::Op::PopLayer:
                break;
            default:
                // An operation without a known extent makes the whole range unbounded, and
                // SlicingOf, for one, then gives up.
                b.unbounded = true;
                break;
        }
    }
    return b;
}

}  // namespace zel::swf
