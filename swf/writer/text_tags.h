// The mirror of the text module's readers: font, font info, alignment
// zone, CSM settings, static text and edit text tag bodies; glyph tables
// taken from any typeface (a system font read by the text module); and small
// OpenType fonts with CFF or TrueType outlines and kerning, as DefineFont4
// carries.
#pragma once

#include <cstdint>
#include <map>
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

// Kerning of two characters' glyphs, in font units.
struct KerningPair {
    char32_t left = 0;
    char32_t right = 0;
    int adjust = 0;
};

// Where a font file keeps its kerning: the kern table (format 0), or the
// GPOS table's kern feature with pair adjustments glyph by glyph (format 1),
// by glyph classes (format 2), or glyph by glyph inside an extension lookup.
enum class KerningTable : uint8_t { Kern, GposPairs, GposClasses, GposExtension };

// The options of both kinds of font file below.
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
    std::vector<KerningPair> kerning;
    KerningTable kerningTable = KerningTable::Kern;
    // TrueType: glyph locations as 32-bit offsets (else 16-bit halves).
    bool longLocations = false;
    // Tables written as they are, in place of the writer's own or beside
    // them (for fonts with broken tables); an empty one leaves it out.
    std::map<std::string, std::vector<uint8_t>> rawTables;
};

// An OpenType font file with CFF outlines: glyph 0 is an empty .notdef.
std::vector<uint8_t> CffFont(const std::vector<CffGlyph>& glyphs, const CffFontOptions& o = {});

// A glyph of a TrueType font: contours of points in font units (y up), each
// on the outline or the control point of a quadratic curve between its
// neighbours (two in a row have an implied point on the outline between
// them); or a composite of other glyphs, glyph i of the list being glyph
// i + 1 of the font.
struct TrueTypeGlyph {
    struct Point {
        int x = 0;
        int y = 0;
        bool onCurve = true;
    };
    struct Component {
        uint16_t glyph = 0;
        int dx = 0;
        int dy = 0;
        double scale = 1;  // written when not 1
    };
    char32_t character = 0;
    int advance = 500;
    std::vector<std::vector<Point>> contours;
    std::vector<Component> components;
    // The glyph's data as it is, in place of what the fields above give.
    std::vector<uint8_t> raw;
};

// An OpenType font file with TrueType outlines (glyf and loca): glyph 0 is
// an empty .notdef. The CFF-only options are ignored.
std::vector<uint8_t> TrueTypeFont(const std::vector<TrueTypeGlyph>& glyphs,
                                  const CffFontOptions& o = {});

// The table `tag` of a font file written above (empty when it has none), to
// put into another one.
std::vector<uint8_t> FontTable(const std::vector<uint8_t>& font, const std::string& tag);

}  // namespace zel::swf::writer
