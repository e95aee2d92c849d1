/*
 * Gives each piece of a frame's draw list a 64-bit key of what decides its picture, then pairs the
 * pieces with those of an earlier frame. SplitUnits walks the list in order, folds a whole layer
 * into one unit and mixes the masks in force into the keys of the units they clip. MatchUnits
 * works on those keys alone and carries box and work over, so the earlier list needs both fields
 * filled in first.
 */
#include "swf/player/redraw.h"

#include <atomic>
#include <bit>
#include <unordered_map>

namespace zel::swf {
namespace {

// The result depends on order: a then b gives another key than b then a. Equal keys later count as
// equal content with no further check, so whatever affects drawing has to be mixed in.
uint64_t Mix(uint64_t h, uint64_t v) {
    v *= 0x9E3779B97F4A7C15ULL;
    v ^= v >> 29;
    h = (h ^ v) * 0xBF58476D1CE4E5B9ULL;
    return h ^ (h >> 31);
}

// Goes by bits, so 0.0 and -0.0 give different keys; that can lose a match but not make a false
// one.
uint64_t Mix(uint64_t h, double v) {
    return Mix(h, std::bit_cast<uint64_t>(v));
}

uint64_t Mix(uint64_t h, const void* p) {
    return Mix(h, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)));
}

uint64_t Mix(uint64_t h, const Rgba& c) {
    return Mix(h, uint64_t{c.r} | uint64_t{c.g} << 8 | uint64_t{c.b} << 16 | uint64_t{c.a} << 24);
}

uint64_t Mix(uint64_t h, const Matrix& m) {
    for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty})
        h = Mix(h, v);
    return h;
}

uint64_t Mix(uint64_t h, const ColorTransform& cx) {
    for (double v : {cx.rMul, cx.gMul, cx.bMul, cx.aMul, cx.rAdd, cx.gAdd, cx.bAdd, cx.aAdd})
        h = Mix(h, v);
    return h;
}

uint64_t Mix(uint64_t h, const Filter& f) {
    h = Mix(h, uint64_t{static_cast<uint8_t>(f.type)});
    for (double v : {f.blurX, f.blurY, f.angle, f.distance, f.strength})
        h = Mix(h, v);
    // Each field has its own bits, which holds while passes and matrixX stay below 256.
    h = Mix(h, uint64_t{f.passes} | uint64_t{f.inner} << 8 | uint64_t{f.knockout} << 9 |
                   uint64_t{f.compositeSource} << 10 | uint64_t{f.onTop} << 11 |
                   uint64_t{f.clamp} << 12 | uint64_t{f.preserveAlpha} << 13 |
                   uint64_t{f.matrixX} << 16 | uint64_t{f.matrixY} << 24);
    h = Mix(h, uint64_t{f.colors.size()});
    for (const Rgba& c : f.colors)
        h = Mix(h, c);
    h = Mix(h, uint64_t{f.ratios.size()});
    for (uint8_t r : f.ratios)
        h = Mix(h, uint64_t{r});
    h = Mix(h, static_cast<double>(f.divisor));
    h = Mix(h, static_cast<double>(f.bias));
    h = Mix(h, uint64_t{f.matrix.size()});
    for (float v : f.matrix)
        h = Mix(h, static_cast<double>(v));
    h = Mix(h, f.defaultColor);
    for (float v : f.colorMatrix)
        h = Mix(h, static_cast<double>(v));
    return h;
}

// A key that no other item has: for what may change without telling.
uint64_t Unique() {
    // For a fixed first argument Mix maps different values to different results, so no two counts
    // share a number; the atomic keeps counts distinct across threads.
    static std::atomic<uint64_t> next{0};
    return Mix(0x5EEDULL, ++next);
}

// Everything about one item that decides what it draws.
uint64_t ItemKey(const DrawItem& d) {
    uint64_t h = Mix(0x243F6A8885A308D3ULL, uint64_t{static_cast<uint8_t>(d.op)});
    switch (d.op) {
        case DrawItem::Op::Shape:
            // A shape made for this frame may reuse a freed one's address.
            h = Mix(h, d.ownedShape ? Unique() : Mix(0, d.shape));
            break;
        case DrawItem::Op::Morph:
            h = Mix(Mix(h, d.morph), d.ratio);
            break;
        case DrawItem::Op::Text:
            // Each drawing's content has an id of its own; 0 tells nothing.
            h = Mix(h, d.text && d.text->id != 0 ? Mix(Mix(0, d.text), d.text->id) : Unique());
            break;
        case DrawItem::Op::Bitmap:
            h = Mix(h, uint64_t{d.bitmapId} | uint64_t{d.smoothing} << 16);
            // The casts to 32 bits keep a negative width from spilling into the height's half. 640
            // x 480 packs to 0x1E000000280.
            h = Mix(h, uint64_t{static_cast<uint32_t>(d.bitmapWidth)} |
                           uint64_t{static_cast<uint32_t>(d.bitmapHeight)} << 32);
            break;
        case DrawItem::Op::PushLayer:
            h = Mix(h, uint64_t{static_cast<uint8_t>(d.blendMode)} |
                           uint64_t{d.cacheAsBitmap} << 8 |
                           uint64_t{d.background.has_value()} << 9 |
                           uint64_t{d.bounds.empty} << 10 | uint64_t{d.bounds.unbounded} << 11);
            if (d.background) h = Mix(h, *d.background);
            for (double v : {d.bounds.xMin, d.bounds.yMin, d.bounds.xMax, d.bounds.yMax})
                h = Mix(h, v);
            if (d.filters) {
                h = Mix(h, uint64_t{d.filters->size()});
                for (const Filter& f : *d.filters)
                    h = Mix(h, f);
            }
            break;
        // Markers return before the matrix and colour transform, so leftover values there can't
        // change the key of a layer that contains them.
        case DrawItem::Op::PushMask:
        case DrawItem::Op::ActivateMask:
        case DrawItem::Op::PopMask:
        case DrawItem::Op::PopLayer:
            return h;
    }
    return Mix(Mix(h, d.matrix), d.colorTransform);
}

}  // namespace

void SplitUnits(const std::vector<DrawItem>& items, std::vector<DrawUnit>& out) {
    out.clear();
    // The clip layers open on the stage: each mask's key, and whether its
    // content is still being given.
    struct Mask {
        uint64_t key;
        bool building;
    };
    std::vector<Mask> masks;
    // Mixes the keys of the finished masks, outermost first, so a changed mask changes the key of
    // each unit under it even if the unit's own items are the same.
    auto context = [&] {
        uint64_t h = 0x13198A2E03707344ULL;
        for (const Mask& m : masks)
            if (!m.building) h = Mix(h, m.key);
        return h;
    };
    auto building = [&]() -> Mask* {
        for (size_t i = masks.size(); i-- > 0;)
            if (masks[i].building) return &masks[i];
        return nullptr;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const DrawItem& d = items[i];
        switch (d.op) {
            case DrawItem::Op::PushMask:
                masks.push_back({0x452821E638D01377ULL, true});
                continue;
            case DrawItem::Op::ActivateMask:
                if (Mask* m = building()) m->building = false;
                continue;
            case DrawItem::Op::PopMask:
                if (!masks.empty()) {
                    const Mask done = masks.back();
                    masks.pop_back();
                    // A mask closed inside another's content helps shape that content, so its key
                    // goes into the outer mask still being built.
                    if (Mask* m = building()) m->key = Mix(m->key, done.key);
                }
                continue;
            case DrawItem::Op::PopLayer:
                continue;  // unmatched: nothing to close
            default:
                break;
        }
        // A layer runs to its matching PopLayer, all of it one unit.
        size_t end = i + 1;
        uint64_t key = ItemKey(d);
        if (d.op == DrawItem::Op::PushLayer) {
            // For PushLayer, Shape, PushLayer, Shape, PopLayer, PopLayer at 0 to 5, depth falls to
            // 0 at 5 and end becomes 6, one past the unit. A layer with no matching PopLayer runs
            // to the end of the list.
            for (int depth = 1; end < items.size() && depth > 0; ++end) {
                const DrawItem& in = items[end];
                if (in.op == DrawItem::Op::PushLayer) ++depth;
                if (in.op == DrawItem::Op::PopLayer) --depth;
                key = Mix(key, ItemKey(in));
            }
        }
        if (Mask* m = building()) {
            m->key = Mix(m->key, key);  // part of a mask: no unit of its own
        } else {
            DrawUnit u;
            u.key = Mix(context(), key);
            u.from = static_cast<uint32_t>(i);
            u.to = static_cast<uint32_t>(end);
            out.push_back(u);
        }
        i = end - 1;
    }
}

// Fills match with each unit's index in before, or -1; unmatched units keep their own box and
// work. Matched indices rise strictly, so paint order is kept: with A B C D before and A C B D
// now, A and D match at the ends, C takes 2, and B at 1 is passed over, giving 0, 2, -1, 3.
void MatchUnits(const std::vector<DrawUnit>& before, std::vector<DrawUnit>& now,
                std::vector<int32_t>& match) {
    match.assign(now.size(), -1);
    // Units that stayed at their place in the order: those before and after
    // the part that changed match one for one; in between, by key in order.
    size_t head = 0;
    while (head < before.size() && head < now.size() && before[head].key == now[head].key)
        ++head;
    size_t tailBefore = before.size(), tailNow = now.size();
    // Stopping at head keeps a unit from being matched from both ends, as when A A becomes A.
    while (tailBefore > head && tailNow > head &&
           before[tailBefore - 1].key == now[tailNow - 1].key) {
        --tailBefore;
        --tailNow;
    }
    std::unordered_map<uint64_t, std::vector<uint32_t>> at;  // positions, last first
    for (size_t j = tailBefore; j-- > head;)
        at[before[j].key].push_back(static_cast<uint32_t>(j));
    // Signed, since it starts at -1 when no unit matches at the front.
    int64_t last = static_cast<int64_t>(head) - 1;
    auto take = [&](size_t i, size_t j) {
        match[i] = static_cast<int32_t>(j);
        now[i].box = before[j].box;
        now[i].work = before[j].work;
    };
    for (size_t i = 0; i < head; ++i)
        take(i, i);
    for (size_t i = head; i < tailNow; ++i) {
        auto it = at.find(now[i].key);
        if (it == at.end()) continue;
        std::vector<uint32_t>& js = it->second;
        // Positions at or before last can be dropped for good, because last only grows.
        while (!js.empty() && static_cast<int64_t>(js.back()) <= last)
            js.pop_back();
        if (js.empty()) continue;
        take(i, js.back());
        last = js.back();
        js.pop_back();
    }
    // Both tails have the same length, so one bound serves for both lists.
    for (size_t k = 0; tailNow + k < now.size(); ++k)
        take(tailNow + k, tailBefore + k);
}

}  // namespace zel::swf
