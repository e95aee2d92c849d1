/*
 * Builds small SWF movies around a font whose glyphs are plain boxes, so that the place of a glyph
 * can be worked out by arithmetic. The font helpers turn a list of characters into glyph tables in
 * three forms, SWF outlines, CFF and TrueType, all with widths from BoxAdvance. The text helpers
 * fill in one definition, which the movie functions may adjust before writing it. Each movie
 * writes its fonts first, then the texts that name them by id, then the placements and ShowFrame;
 * the ids are plain numbers that have to agree between these steps.
 */
#include "text_fixtures.h"

#include "swf/format/tags.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace zel::swf::fixtures {

using namespace zel::swf::writer;

// With three different widths, text laid out with the wrong glyph's advance ends in another place:
// "iW" is 256 + 1024 = 1280 wide, "AA" 1024.
int BoxAdvance(char32_t c) {
    return c == ' ' || c == 'i' ? 256 : c == 'W' ? 1024 : 512;
}

// A glyph is appended for each character, space and duplicates included, so a glyph's index is its
// position in `chars`. Codes are cut to 16 bits, so characters above U+FFFF don't keep their
// value.
text::FontDefinition BoxFont(uint16_t id, const std::string& name, std::u32string_view chars,
                             int version, bool bold, bool italic) {
    text::FontDefinition f;
    f.id = id;
    f.version = version;
    f.name = name;
    f.bold = bold;
    f.italic = italic;
    f.hasLayout = true;
    f.wideCodes = true;
    // For version 3 the advance of 'A' becomes 512 * 20 = 10240 and its box runs from 1280 to
    // 8960; other versions keep the plain units.
    const double k = version == 3 ? 20 : 1;
    f.ascent = static_cast<int32_t>(kBoxAscent * k);
    f.descent = static_cast<int32_t>(kBoxDescent * k);
    for (char32_t c : chars) {
        text::FontGlyph g;
        g.code = static_cast<uint16_t>(c);
        g.advance = static_cast<int32_t>(BoxAdvance(c) * k);
        if (c != ' ') {
            // The y axis points down in SWF, so the top of the box is at -kBoxHeight and the
            // baseline at 0.
            double x0 = kBoxInset * k, x1 = (BoxAdvance(c) - kBoxInset) * k;
            auto s = std::make_shared<Shape>(
                GlyphShape({{{x0, -kBoxHeight * k}, {x1, -kBoxHeight * k}, {x1, 0}, {x0, 0}}}));
            // Read the bounds before the move below, which leaves `s` empty.
            g.bounds = s->bounds;
            g.outline = std::move(s);
        }
        f.glyphs.push_back(std::move(g));
    }
    return f;
}

// Follows BoxFont character by character, but y points up in OpenType, so the height is positive
// here.
Bytes BoxCffFont(std::u32string_view chars, const std::string& family, bool bold) {
    std::vector<CffGlyph> glyphs;
    for (char32_t c : chars) {
        CffGlyph g;
        g.character = c;
        // 1000 units to the em: the box font's 1024 scaled.
        double s = 1000.0 / 1024;
        // Adding 0.5 rounds to the nearest unit; the three advances come out exact: 256 gives 250,
        // 512 gives 500, 1024 gives 1000.
        g.advance = static_cast<int>(BoxAdvance(c) * s + 0.5);
        if (c != ' ') {
            // The corners are passed on unrounded: 'A' runs from 62.5 to 437.5.
            double x0 = kBoxInset * s, x1 = (BoxAdvance(c) - kBoxInset) * s, h = kBoxHeight * s;
            g.contours = {{{x0, 0}, {x0, h}, {x1, h}, {x1, 0}}};
        }
        glyphs.push_back(std::move(g));
    }
    CffFontOptions o;
    o.family = family;
    o.ascent = 781;  // 800 / 1024 of the em
    // 200 / 1024 of the em is 195.3, cut to a whole unit.
    o.descent = 195;
    o.bold = bold;
    return CffFont(glyphs, o);
}

namespace {

// TrueType points are whole units, so the corners are rounded, unlike those of BoxCffFont: 'A'
// runs from 63 to 438 and is 684 high, up to half a unit off the CFF box.
std::vector<TrueTypeGlyph> BoxTrueTypeGlyphs(std::u32string_view chars) {
    std::vector<TrueTypeGlyph> glyphs;
    const double s = 1000.0 / 1024;
    for (char32_t c : chars) {
        TrueTypeGlyph g;
        g.character = c;
        g.advance = static_cast<int>(BoxAdvance(c) * s + 0.5);
        if (c != ' ') {
            int x0 = static_cast<int>(kBoxInset * s + 0.5);
            int x1 = static_cast<int>((BoxAdvance(c) - kBoxInset) * s + 0.5);
            int h = static_cast<int>(kBoxHeight * s + 0.5);
            g.contours = {{{x0, 0}, {x0, h}, {x1, h}, {x1, 0}}};
        }
        glyphs.push_back(std::move(g));
    }
    return glyphs;
}

// Shared by BoxTrueTypeFont and Font4TrueTypeMovie, so that the font data whose kern table is
// borrowed and the font that receives it have the same family and metrics.
CffFontOptions BoxTrueTypeOptions() {
    CffFontOptions o;
    o.family = "ZelBoxTT";
    o.ascent = 781;
    o.descent = 195;
    return o;
}

}  // namespace

Bytes BoxTrueTypeFont(std::u32string_view chars, const std::vector<KerningPair>& kerning,
                      KerningTable where) {
    CffFontOptions o = BoxTrueTypeOptions();
    o.kerning = kerning;
    o.kerningTable = where;
    return TrueTypeFont(BoxTrueTypeGlyphs(chars), o);
}

// Static text stores glyph indices, so each character is looked up by its code in `font`. One that
// the font lacks is dropped without leaving a gap, and if a code occurs twice the first glyph is
// taken. The record is added even if it has no glyphs, so a caller can count on records[0].
text::StaticTextDefinition BoxText(uint16_t id, uint16_t fontId, const text::FontDefinition& font,
                                   std::u32string_view chars, uint16_t heightTwips, Rgba c,
                                   int16_t x, int16_t y) {
    text::StaticTextDefinition t;
    t.id = id;
    t.version = 2;
    t.bounds = {0, 4000, 0, 2000};
    text::TextRecord r;
    r.hasFont = r.hasColor = r.hasX = r.hasY = true;
    r.fontId = fontId;
    r.height = heightTwips;
    r.color = c;
    r.x = x;
    r.y = y;
    double em = text::EmSquare(font.version);
    for (char32_t ch : chars) {
        for (uint32_t i = 0; i < font.glyphs.size(); ++i) {
            if (font.glyphs[i].code != ch) continue;
            // From font units to twips: 'A' at height 400 gives 512 * 400 / 1024 = 200, a space
            // 100. Dividing by the em of the font's own version gives the same for a DefineFont3,
            // 10240 * 400 / 20480. Fractions are cut off.
            r.glyphs.push_back(
                {i, static_cast<int32_t>(font.glyphs[i].advance * heightTwips / em)});
            break;
        }
    }
    t.records.push_back(std::move(r));
    return t;
}

// The field is read-only with opaque black text. Layout, border, wrapping and useOutlines are left
// at their defaults, so a field meant to use embedded glyphs has to set useOutlines on the result.
text::EditTextDefinition EditField(uint16_t id, Rect bounds, uint16_t fontId, uint16_t height,
                                   std::string text, bool html) {
    text::EditTextDefinition e;
    e.id = id;
    e.bounds = bounds;
    e.hasFont = true;
    e.fontId = fontId;
    e.fontHeight = height;
    e.hasText = true;
    e.initialText = std::move(text);
    e.html = html;
    e.readOnly = true;
    e.hasTextColor = true;
    e.textColor = {0, 0, 0, 255};
    return e;
}

Bytes StaticTextMovie() {
    MovieWriter m({0, 4000, 0, 2000}, 24, 8);
    m.Background({255, 255, 255, 255});
    text::FontDefinition f2 = BoxFont(1, "Box", U"ABi ");
    m.Tag(TagCode::DefineFont2, DefineFont23Body(f2));
    text::FontDefinition f1 = BoxFont(2, "Box1", U"WA");
    // DefineFont holds outlines alone, so the layout is turned off, and the name and character
    // codes follow in a DefineFontInfo2 for the same font id.
    f1.version = 1;
    f1.hasLayout = false;
    m.Tag(TagCode::DefineFont, DefineFontBody(f1));
    m.Tag(TagCode::DefineFontInfo2, DefineFontInfoBody(f1, 2));
    m.Tag(TagCode::DefineText2,
          DefineTextBody(BoxText(3, 1, f2, U"AB i", 400, {255, 0, 0, 255}, 200, 600)));
    // BoxText looks glyphs up in f2 while the record names font 2, whose indices differ; the glyph
    // list is therefore written by hand below. Version 1 goes with the DefineText tag.
    text::StaticTextDefinition t1 = BoxText(4, 2, f2, U"", 400, {0, 0, 255, 255}, 200, 1400);
    t1.version = 1;
    // Font 2's glyph table holds W then A; the box advances.
    t1.records[0].glyphs = {{0, 400}, {1, 200}};
    m.Tag(TagCode::DefineText, DefineTextBody(t1));
    m.Tag(TagCode::CsmTextSettings, CsmTextSettingsBody(3, {1, 2, 0.5f, -1.0f}));
    m.Place(1, 3).Place(2, 4).ShowFrame();
    return m.Build();
}

Bytes EditTextMovie() {
    MovieWriter m({0, 6000, 0, 4000}, 24, 8);
    m.Background({255, 255, 255, 255});
    const std::u32string chars =
        U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz 0123456789.,&<>";
    text::FontDefinition regular = BoxFont(1, "Box", chars, 3);
    // One zone entry per glyph: the same entry is repeated to the length of the glyph table.
    regular.zones.resize(regular.glyphs.size(), {0, 100, -700, 700, true, true});
    // Has the same name as font 1, so only the bold flag and the id tell the two apart.
    text::FontDefinition bold = BoxFont(2, "Box", chars, 3, true);
    m.Tag(TagCode::DefineFont3, DefineFont23Body(regular));
    m.Tag(TagCode::DefineFontAlignZones, DefineFontAlignZonesBody(regular));
    m.Tag(TagCode::DefineFont3, DefineFont23Body(bold));
    text::EditTextDefinition html = EditField(
        3, {0, 5800, 0, 2400}, 1, 300,
        "<p align=\"center\"><font face=\"Box\" size=\"15\" color=\"#336699\">Centred <b>bold</b> "
        "&amp; <i>italic</i> <u>under</u></font></p><p align=\"right\">Right<br>Next</p>"
        "<textformat indent=\"10\" leftmargin=\"5\" leading=\"4\" tabstops=\"40,80\"><p>Tab\tstop"
        "</p></textformat><li>Item one</li><li>Item two</li><a href=\"http://x\">link</a>",
        true);
    html.multiline = html.wordWrap = html.useOutlines = true;
    m.Tag(TagCode::DefineEditText, DefineEditTextBody(html));
    m.Tag(TagCode::CsmTextSettings, CsmTextSettingsBody(3, {1, 1, 0, 0}));
    // Letters are 150 twips wide at height 300, 'i' and space 75, 'W' 300. "Words that wrap" takes
    // 2250 and adding " inside" makes 3075, more than the 3000 of the box, so the line has to
    // break.
    text::EditTextDefinition plain =
        EditField(4, {0, 3000, 0, 1400}, 1, 300, "Words that wrap inside a narrow box");
    plain.multiline = plain.wordWrap = plain.border = plain.useOutlines = true;
    plain.hasLayout = true;
    plain.align = 3;
    plain.leftMargin = 100;
    plain.leading = 40;
    m.Tag(TagCode::DefineEditText, DefineEditTextBody(plain));
    // The plain field lands at y 2500 to 3900, below the HTML field, which ends at 2400, and
    // within the stage height of 4000.
    m.Place(1, 3).Place(2, 4, Matrix::Translate(200, 2500)).ShowFrame();
    return m.Build();
}

Bytes DeviceTextMovie() {
    MovieWriter m({0, 6000, 0, 2000}, 24, 8);
    m.Background({255, 255, 255, 255});
    // The font gets a name but no glyphs, so there are no embedded outlines to draw the text with.
    text::FontDefinition sans;
    sans.id = 1;
    sans.name = "_sans";
    m.Tag(TagCode::DefineFont2, DefineFont23Body(sans));
    // The escaped bytes are UTF-8, the encoding of SWF text from version 6 on, with three bytes
    // for each Japanese character.
    m.Tag(TagCode::DefineEditText,
          DefineEditTextBody(EditField(2, {0, 5800, 0, 800}, 1, 400,
                                       "Device text \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E")));
    text::EditTextDefinition pass = EditField(3, {0, 400, 0, 400}, 1, 300, "secret");
    pass.password = pass.autoSize = pass.border = true;
    m.Tag(TagCode::DefineEditText, DefineEditTextBody(pass));
    m.Place(1, 2).Place(2, 3, Matrix::Translate(200, 1000)).ShowFrame();
    return m.Build();
}

Bytes Cp932TextMovie() {
    // The version 5 matters: from SWF 6 on the same bytes would count as UTF-8, in which 0x93
    // can't begin a character.
    MovieWriter m({0, 4000, 0, 1000}, 12, 5);
    m.Background({255, 255, 255, 255});
    text::FontDefinition sans;
    sans.id = 1;
    sans.name = "_sans";
    sans.wideCodes = false;
    m.Tag(TagCode::DefineFont2, DefineFont23Body(sans));
    m.Tag(TagCode::DefineEditText,
          DefineEditTextBody(EditField(2, {0, 3800, 0, 800}, 1, 400, "\x93\xfa\x96\x7b")));
    m.Place(1, 2).ShowFrame();
    return m.Build();
}

Bytes Font4Movie() {
    MovieWriter m({0, 4000, 0, 1000}, 24, 10);
    m.Background({255, 255, 255, 255});
    text::FontDefinition f;
    f.id = 1;
    f.version = 4;
    f.name = "ZelBox";
    // The space is in the list because the field's text "AB C" has one.
    Bytes data = BoxCffFont(U"ABC ");
    f.fontData.assign(data.begin(), data.end());
    m.Tag(TagCode::DefineFont4, DefineFont4Body(f));
    text::EditTextDefinition e = EditField(2, {0, 3800, 0, 800}, 1, 400, "AB C");
    e.useOutlines = true;
    m.Tag(TagCode::DefineEditText, DefineEditTextBody(e));
    m.Place(1, 2).ShowFrame();
    return m.Build();
}

Bytes Font4TrueTypeMovie() {
    MovieWriter m({0, 4000, 0, 1000}, 24, 10);
    m.Background({255, 255, 255, 255});
    text::FontDefinition f;
    f.id = 1;
    f.version = 4;
    f.name = "ZelBoxTT";
    CffFontOptions o = BoxTrueTypeOptions();
    // At height 400 this pulls V towards A by 200 * 400 / 1000 = 80 twips; the V A pair of the
    // kern table would be worth 40.
    o.kerning = {{'A', 'V', -200}};
    o.kerningTable = KerningTable::GposPairs;
    // The kern table refers to glyphs by number, so it's taken from a font built of the same
    // characters in the same order.
    o.rawTables["kern"] =
        FontTable(BoxTrueTypeFont(U"AV", {{'V', 'A', -100}}, KerningTable::Kern), "kern");
    Bytes data = TrueTypeFont(BoxTrueTypeGlyphs(U"AV"), o);
    f.fontData.assign(data.begin(), data.end());
    m.Tag(TagCode::DefineFont4, DefineFont4Body(f));
    text::EditTextDefinition e =
        EditField(2, {0, 3800, 0, 800}, 1, 400, "<font kerning=\"1\">AVA</font>", true);
    e.useOutlines = true;
    m.Tag(TagCode::DefineEditText, DefineEditTextBody(e));
    m.Place(1, 2).ShowFrame();
    return m.Build();
}

namespace {

// A DefineFont4 of `data` used by an HTML field with kerning on.
Bytes Font4FieldMovie(const Bytes& data, const std::string& text) {
    MovieWriter m({0, 4000, 0, 1000}, 24, 10);
    m.Background({255, 255, 255, 255});
    text::FontDefinition f;
    f.id = 1;
    f.version = 4;
    f.name = "ZelSeed";
    f.fontData.assign(data.begin(), data.end());
    m.Tag(TagCode::DefineFont4, DefineFont4Body(f));
    // `text` goes into the markup unescaped, so it must not contain '<' or '&' that are meant
    // literally.
    text::EditTextDefinition e =
        EditField(2, {0, 3800, 0, 800}, 1, 400, "<font kerning=\"1\">" + text + "</font>", true);
    e.useOutlines = true;
    m.Tag(TagCode::DefineEditText, DefineEditTextBody(e));
    m.Place(1, 2).ShowFrame();
    return m.Build();
}

// TrueType curves (contours starting off the curve, repeated flags, long
// coordinates), a scaled composite, class kerning: for the fuzzer to reach.
Bytes Font4CurvesMovie() {
    std::vector<TrueTypeGlyph> g(4);
    g[0].character = 'O';
    // The outer contour has no point on the curve; TrueType implies one halfway between two
    // neighbours, such as (375, 125) between the first two. The inner contour alternates, and its
    // last point curves back to the first.
    g[0].contours = {{{250, 0, false}, {500, 250, false}, {250, 500, false}, {0, 250, false}},
                     {{250, 100}, {100, 250, false}, {250, 400}, {400, 250, false}}};
    g[1].character = 'D';
    // Two off-curve points in a row imply (600, 350) between them.
    g[1].contours = {{{0, 0}, {0, 700}, {300, 700}, {600, 700, false}, {600, 0, false}}};
    g[2].character = 'C';
    g[2].components = {{1, 700, -300, 0.5}, {2, 0, 0}};
    g[3].character = 'L';
    // The repeated (0, 0) gives a run of equal flags, and steps of 700 don't fit the one-byte
    // form, which ends at 255.
    g[3].contours = {{{0, 0}, {0, 0}, {0, 0}, {0, 700}, {90, 700}, {90, 90}, {400, 90}, {400, 0}}};
    CffFontOptions o;
    o.longLocations = true;
    o.kerning = {{'O', 'D', -40}, {'C', 'O', 25}, {'L', 'O', -60}};
    o.kerningTable = KerningTable::GposClasses;
    // The text has each kerned pair next to each other: O D, C O and L O.
    return Font4FieldMovie(TrueTypeFont(g, o), "ODCOLO");
}

Bytes Font4CffKerningMovie() {
    std::vector<CffGlyph> glyphs(3);
    const char32_t chars[] = {'A', 'V', 'W'};
    for (size_t i = 0; i < 3; ++i) {
        glyphs[i].character = chars[i];
        glyphs[i].contours = {{{0, 0}, {250, 700}, {500, 0}}};
    }
    CffFontOptions o;
    o.kerning = {{'A', 'V', -70}, {'W', 'A', -50}};
    o.kerningTable = KerningTable::GposExtension;
    // V W is a pair that the GPOS kerning above lacks. Both fonts are built from the same glyphs,
    // so the glyph numbers in the borrowed table agree.
    o.rawTables["kern"] = FontTable(CffFont(glyphs,
                                            [] {
                                                CffFontOptions k;
                                                k.kerning = {{'V', 'W', 30}};
                                                return k;
                                            }()),
                                    "kern");
    return Font4FieldMovie(CffFont(glyphs, o), "AVWAV");
}

}  // namespace

// Each call builds every movie afresh. The last two can be had only through this list, as their
// functions are local to this file.
std::vector<std::pair<std::string, Bytes>> TextFixtures() {
    return {
        {"text_static", StaticTextMovie()},
        {"text_edit", EditTextMovie()},
        {"text_device", DeviceTextMovie()},
        {"text_cp932", Cp932TextMovie()},
        {"text_font4", Font4Movie()},
        {"text_font4_truetype", Font4TrueTypeMovie()},
        {"text_font4_curves", Font4CurvesMovie()},
        {"text_font4_cff_kerning", Font4CffKerningMovie()},
    };
}

}  // namespace zel::swf::fixtures
