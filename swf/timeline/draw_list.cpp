#include "swf/timeline/draw_list.h"

namespace zel::swf {
namespace {

void Emit(const TimelineInstance& t, const Matrix& m, const ColorTransform& cx, bool maskMode,
          std::vector<DrawItem>& out);

void EmitObject(const DisplayObject& o, const Matrix& m, const ColorTransform& cx, bool maskMode,
                std::vector<DrawItem>& out) {
    // A clip without a character of its own (made empty by a script, or a
    // loaded movie) draws what it holds.
    if (o.clip && (!o.character || o.character->kind != CharacterKind::Sprite)) {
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
            out.push_back(d);
            break;
        }
        case CharacterKind::Morph: {
            DrawItem d;
            d.op = DrawItem::Op::Morph;
            d.morph = o.character->morph.get();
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
            if (o.clip) Emit(*o.clip, m, cx, maskMode, out);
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

void Emit(const TimelineInstance& t, const Matrix& m, const ColorTransform& cx, bool maskMode,
          std::vector<DrawItem>& out) {
    // What its scripts drew, under its children.
    if (const ClipDrawing* drawing = t.Drawing()) {
        if (std::shared_ptr<const Shape> s = drawing->Snapshot()) {
            DrawItem d;
            d.op = DrawItem::Op::Shape;
            d.shape = s.get();
            d.held = std::move(s);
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
        while (!masks.empty() && depth > masks.back())
            pop();
        if (!obj.props.visible) continue;
        Matrix om = m * obj.props.matrix;
        if (obj.props.clipDepth > 0) {
            // Inside a mask's own content, nested clip layers add nothing.
            if (maskMode) continue;
            DrawItem d;
            d.op = DrawItem::Op::PushMask;
            out.push_back(d);
            EmitObject(obj, om, ColorTransform{}, true, out);
            d.op = DrawItem::Op::ActivateMask;
            out.push_back(d);
            masks.push_back(obj.props.clipDepth);
            continue;
        }
        EmitObject(obj, om, cx * obj.props.colorTransform, maskMode, out);
    }
    while (!masks.empty())
        pop();
}

}  // namespace

void BuildDrawList(const TimelineInstance& root, std::vector<DrawItem>& out) {
    out.clear();
    // The main timeline's own transform is the identity unless a script set it.
    const PlaceProps& rp = root.RootProps();
    if (!rp.visible) return;
    Emit(root, rp.matrix, rp.colorTransform, false, out);
}

void BuildClipDrawList(const TimelineInstance& clip, const Matrix& m, const ColorTransform& cx,
                       std::vector<DrawItem>& out) {
    out.clear();
    Emit(clip, m, cx, false, out);
}

void BuildDrawList(const MovieInstance& movie, std::vector<DrawItem>& out) {
    BuildDrawList(movie.Root(), out);
    std::vector<DrawItem> level;
    for (const auto& [n, root] : movie.Levels()) {
        BuildDrawList(*root, level);
        out.insert(out.end(), level.begin(), level.end());
    }
}

}  // namespace zel::swf
