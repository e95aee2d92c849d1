// Embedded fonts: DefineFont with DefineFontInfo and DefineFontInfo2,
// DefineFont2, DefineFont3 (units twenty times finer), DefineFont4 (an
// OpenType font with CFF outlines), and the hints of DefineFontAlignZones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/types.h"
#include "swf/format/reader.h"
#include "swf/text/typeface.h"

namespace zel::swf::text {

class OpenTypeFace;

struct FontGlyph {
    std::shared_ptr<const Shape> outline;  // nullptr: draws nothing
    uint16_t code = 0;                     // as stored in the code table
    int32_t advance = 0;                   // fonts with layout only
    Rect bounds;                           // fonts with layout only
    friend bool operator==(const FontGlyph& a, const FontGlyph& b) {
        return a.code == b.code && a.advance == b.advance && a.bounds == b.bounds &&
               (a.outline == b.outline ||
                (a.outline && b.outline && a.outline->records == b.outline->records));
    }
};

struct KerningRecord {
    uint16_t left = 0;  // character codes
    uint16_t right = 0;
    int16_t adjustment = 0;
    friend bool operator==(const KerningRecord&, const KerningRecord&) = default;
};

// One DefineFontAlignZones zone: the hinting positions of a glyph, which
// this renderer (drawing glyphs as shapes) keeps without using.
struct AlignZone {
    float left = 0, width = 0, bottom = 0, height = 0;
    bool hasX = false, hasY = false;
    friend bool operator==(const AlignZone&, const AlignZone&) = default;
};

// The fields of the font tags, as read and as the writer writes them.
struct FontDefinition {
    uint16_t id = 0;
    int version = 2;   // 1 DefineFont, 2 DefineFont2, 3 DefineFont3, 4 DefineFont4
    std::string name;  // as stored (trailing NULs removed); see Font::Name
    bool bold = false;
    bool italic = false;
    bool smallText = false;
    bool shiftJis = false;
    bool ansi = false;
    bool wideCodes = true;
    bool wideOffsets = false;
    bool hasLayout = false;
    uint8_t language = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t leading = 0;
    std::vector<FontGlyph> glyphs;
    std::vector<KerningRecord> kerning;
    // DefineFont4.
    std::vector<uint8_t> fontData;
    // DefineFontAlignZones.
    uint8_t csmTableHint = 0;
    std::vector<AlignZone> zones;
    // Which info tag filled the name and code table of a DefineFont (0: none).
    int infoVersion = 0;
    friend bool operator==(const FontDefinition&, const FontDefinition&) = default;
};

// The units of an em square of each font version: DefineFont3 counts
// twenty to the unit of the others.
double EmSquare(int fontVersion);

// Tag bodies. A glyph shape holds one fill style (style 1) and its edges;
// offsets that point outside the tag, or a glyph that runs past its end,
// fail with FormatError.
FontDefinition ReadDefineFont(Reader& r);
FontDefinition ReadDefineFont23(Reader& r, int version);
FontDefinition ReadDefineFont4(Reader& r);
// DefineFontInfo (version 1) and DefineFontInfo2 (2) complete a DefineFont.
void ReadDefineFontInfo(Reader& r, int version, FontDefinition& font);
void ReadDefineFontAlignZones(Reader& r, FontDefinition& font);
// The font id of a DefineFontInfo or DefineFontAlignZones body.
uint16_t PeekFontId(std::span<const uint8_t> body);

// A decoded embedded font as layout uses it.
class Font final : public Typeface {
  public:
    // `swfVersion` and `ansiCodePage` decide how the name and the codes of
    // fonts without wide codes read.
    Font(FontDefinition def, int swfVersion, int ansiCodePage);
    ~Font() override;

    const FontDefinition& Definition() const { return def_; }
    uint16_t Id() const { return def_.id; }
    // UTF-8.
    const std::string& Name() const { return name_; }
    // The font holds glyph outlines (device text uses fonts without any).
    bool HasOutlines() const;
    size_t GlyphCount() const { return def_.glyphs.size(); }
    // The outline of glyph `index` of the glyph table, as static text refers
    // to it (OpenType fonts: the glyph id).
    std::shared_ptr<const Shape> GlyphOutline(uint32_t index) const;
    // The character of glyph `index` (0 when its code does not decode).
    char32_t CharOf(uint32_t index) const;

    double UnitsPerEm() const override;
    double Ascent() const override;
    double Descent() const override;
    double Leading() const override;
    int32_t GlyphFor(char32_t c) const override;
    double Advance(int32_t glyph) const override;
    double Kerning(int32_t left, int32_t right) const override;
    std::shared_ptr<const Shape> Outline(int32_t glyph) const override;
    bool IsBold() const override { return def_.bold; }
    bool IsItalic() const override { return def_.italic; }

  private:
    FontDefinition def_;
    std::string name_;
    std::unordered_map<char32_t, int32_t> glyphOf_;
    std::vector<char32_t> chars_;
    std::unordered_map<uint32_t, int32_t> kerning_;  // glyph pair (left << 16 | right)
    std::shared_ptr<OpenTypeFace> face_;             // DefineFont4
};

}  // namespace zel::swf::text
