// Text as the renderer draws it: glyph outlines placed in the object's
// twips, grouped in runs of one colour, with the frame of a text field.
// The text module lays text out into this; the renderer knows no fonts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/types.h"

namespace zel::swf {

struct PlacedGlyph {
    const Shape* outline = nullptr;  // a fill shape in its font's units
    Matrix matrix;                   // outline units to object twips
};

// Glyphs of one colour, filled together with the non-zero rule (glyphs that
// touch or overlap show as one).
struct GlyphRun {
    Rgba color;
    std::vector<PlacedGlyph> glyphs;
};

struct TextDrawing {
    // Tells this drawing's content apart from every other one (the renderer
    // keeps the coverage of text that stays put under it); 0 keeps nothing.
    uint64_t id = 0;
    // The field's box in object twips: the frame, the background and, with
    // `clip`, the area the glyphs are clipped to.
    Rect box;
    bool clip = false;
    bool hasBackground = false;
    Rgba background;
    // A one-pixel frame along the box's edges, inside at the left and top,
    // just outside at the right and bottom, whatever the scale.
    bool hasBorder = false;
    Rgba border;
    std::vector<GlyphRun> runs;
    // Keeps the outlines that `runs` point to alive.
    std::vector<std::shared_ptr<const Shape>> outlines;

    bool Empty() const { return !hasBackground && !hasBorder && runs.empty(); }
};

// A new drawing id, unique in the process.
inline uint64_t NewTextDrawingId() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

}  // namespace zel::swf
