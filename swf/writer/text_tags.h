// The mirror of the text module's readers: font, font info, alignment
// zone, CSM settings, static text and edit text tag bodies; glyph tables
// taken from any typeface (a system font read by the text module); and small
// OpenType fonts with CFF outlines, as DefineFont4 carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "swf/core/shape.h"
#include "swf/text/edit_text.h"
#include "swf/text/font.h"
#include "swf/text/library.h"
#include "swf/text/static_text.h"
#include "swf/text/typeface.h"

namespace zel::swf::writer {

// DefineFont: the glyph shapes alone (names and codes come with font info).
std::vector<uint8_t> DefineFontBody(const text::FontDefinition& f);
// DefineFontInfo (version 1) or DefineFontInfo2 (2).
std::vector<uint8_t> DefineFontInfoBody(const text::FontDefinition& f, int version);
// DefineFont2 or DefineFont3 after f.version. Throws std::invalid_argument
// when the glyphs need wide offsets that f leaves out.
std::vector<uint8_t> DefineFont23Body(const text::FontDefinition& f);
std::vector<uint8_t> DefineFont4Body(const text::FontDefinition& f);
std::vector<uint8_t> DefineFontAlignZonesBody(const text::FontDefinition& f);
std::vector<uint8_t> CsmTextSettingsBody(uint16_t textId, const text::CsmSettings& s);
// DefineText or DefineText2 after t.version.
std::vector<uint8_t> DefineTextBody(const text::StaticTextDefinition& t);
std::vector<uint8_t> DefineEditTextBody(const text::EditTextDefinition& e);

// A glyph: a fill shape (fill style 1) in font units.
Shape GlyphShape(const std::vector<std::vector<PointD>>& contours);

// A font of `chars` with the outlines, advances and metrics of `face`,
// scaled to the em square of `version` (2 or 3), with layout tables.
text::FontDefinition EmbedGlyphs(const text::Typeface& face, std::u32string_view chars, uint16_t id,
                                 const std::string& name, int version = 3);

// A glyph of a CFF font: polygons in font units (y up), its advance.
struct CffGlyph {
    char32_t character = 0;
    int advance = 500;
    std::vector<std::vector<PointD>> contours;
    // Drawn through a local subroutine (the first glyph's contours), to
    // exercise the calls.
    bool throughSubroutine = false;
};

struct CffFontOptions {
    std::string family = "ZelTest";
    int unitsPerEm = 1000;
    int ascent = 800;
    int descent = 200;
    bool bold = false;
    bool italic = false;
    // Raw charstrings appended as extra glyphs without characters (for
    // hostile programs), and raw local subroutines.
    std::vector<std::vector<uint8_t>> rawCharstrings;
    std::vector<std::vector<uint8_t>> rawSubroutines;
    // The charstrings' INDEX with four-byte offsets, its last one this
    // (0: the true one), for fonts that lie about their tables.
    uint32_t charstringsEndOffset = 0;
};

// An OpenType font file with CFF outlines: glyph 0 is an empty .notdef.
std::vector<uint8_t> CffFont(const std::vector<CffGlyph>& glyphs, const CffFontOptions& o = {});

}  // namespace zel::swf::writer
