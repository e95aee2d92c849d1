// Static text: DefineText and DefineText2, records of font, height, colour,
// offsets and glyphs with their advances, placed once at load.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "swf/core/text_drawing.h"
#include "swf/core/types.h"
#include "swf/format/reader.h"

namespace zel::swf::text {

class Font;
class DeviceFonts;

struct TextGlyphEntry {
    uint32_t index = 0;
    int32_t advance = 0;
    friend bool operator==(const TextGlyphEntry&, const TextGlyphEntry&) = default;
};

struct TextRecord {
    bool hasFont = false;
    bool hasColor = false;
    bool hasX = false;
    bool hasY = false;
    uint16_t fontId = 0;
    Rgba color;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t height = 0;  // twips; with the font
    std::vector<TextGlyphEntry> glyphs;
    friend bool operator==(const TextRecord&, const TextRecord&) = default;
};

struct StaticTextDefinition {
    uint16_t id = 0;
    int version = 1;  // DefineText 1, DefineText2 2 (colours with alpha)
    Rect bounds;
    Matrix matrix;
    std::vector<TextRecord> records;
    friend bool operator==(const StaticTextDefinition&, const StaticTextDefinition&) = default;
};

StaticTextDefinition ReadDefineText(Reader& r, int version);

// Places the glyphs of the records in the text's twips (its matrix
// applied). A glyph of a font without outlines is drawn from the device font
// of the font's name, by its character code; a font id without a font draws
// nothing.
TextDrawing LayOutStaticText(const StaticTextDefinition& def,
                             const std::function<const Font*(uint16_t)>& fontById,
                             DeviceFonts* device);

}  // namespace zel::swf::text
