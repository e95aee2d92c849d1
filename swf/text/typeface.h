// What layout needs of a font face: metrics, the glyph of a character, and
// glyph outlines. Embedded fonts and system fonts both provide it.
#pragma once

#include <cstdint>
#include <memory>

#include "swf/core/shape.h"

namespace zel::swf::text {

// Every value is in the face's own units (UnitsPerEm to the em square); y
// grows downwards and the baseline is at 0.
class Typeface {
  public:
    virtual ~Typeface() = default;
    virtual double UnitsPerEm() const = 0;
    // Both positive: above and below the baseline.
    virtual double Ascent() const = 0;
    virtual double Descent() const = 0;
    virtual double Leading() const { return 0; }
    // The glyph of a character; -1 when the face has none.
    virtual int32_t GlyphFor(char32_t c) const = 0;
    virtual double Advance(int32_t glyph) const = 0;
    // Added to the advance of `left` when `right` follows it.
    virtual double Kerning(int32_t left, int32_t right) const {
        (void)left;
        (void)right;
        return 0;
    }
    // A fill shape; nullptr for a glyph that draws nothing (a space) or that
    // cannot be read.
    virtual std::shared_ptr<const Shape> Outline(int32_t glyph) const = 0;
    virtual bool IsBold() const { return false; }
    virtual bool IsItalic() const { return false; }
};

}  // namespace zel::swf::text
