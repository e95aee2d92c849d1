/*
 * Checks font definitions from their tag bytes up to lookups in a movie's library. The first part
 * writes definitions with the writer, reads them back, and damages the bytes to see what is
 * refused and what is kept. The Font tests then build the runtime font from a definition and check
 * its character mapping, units, advances and kerning. The library tests at the end feed whole tags
 * in and look fonts up by id, name and style. BoxFont supplies most definitions, with one box
 * glyph for each character asked for.
 */
#include "swf/text/font.h"

#include <gtest/gtest.h>

#include <functional>

#include "swf/format/error.h"
#include "swf/text/edit_text.h"
#include "swf/text/encoding.h"
#include "swf/timeline/movie.h"
#include "swf/writer/movie_writer.h"
#include "text_test_util.h"

namespace zel::swf::text {
namespace {

using fixtures::BoxFont;

// Each definition written by the writer, read back, must come out the same,
// and written again, give the same bytes.
struct FontCase {
    const char* name;
    std::function<FontDefinition()> make;
};

std::vector<uint8_t> Write(const FontDefinition& f) {
    // Versions 2 and 3 share one body layout and so one writer function. The version is not in the
    // body, which is why Read below needs it as an argument.
    switch (f.version) {
        case 1:
            return writer::DefineFontBody(f);
        case 4:
            return writer::DefineFont4Body(f);
        default:
            return writer::DefineFont23Body(f);
    }
}

FontDefinition Read(const std::vector<uint8_t>& body, int version) {
    Reader r(body);
    switch (version) {
        case 1:
            return ReadDefineFont(r);
        case 4:
            return ReadDefineFont4(r);
        default:
            return ReadDefineFont23(r, version);
    }
}

class FontTags : public testing::TestWithParam<FontCase> {};

TEST_P(FontTags, ReadBackAsWritten) {
    FontDefinition f = GetParam().make();
    std::vector<uint8_t> body = Write(f);
    FontDefinition back = Read(body, f.version);
    EXPECT_EQ(back, f);
    // Comparing the bytes as well shows that choices such as wide offsets or narrow codes were
    // read back and not just replaced by defaults.
    EXPECT_EQ(Write(back), body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FontTags,
    testing::Values(FontCase{"Font2", [] { return BoxFont(7, "Box", U"AB i"); }},
                    FontCase{"Font3WithFineUnits",
                             [] { return BoxFont(7, "Box", U"AB", 3, true, true); }},
                    FontCase{"WideOffsetsAndNarrowCodes",
                             [] {
                                 // Sets flags that the small font does not need, since a reader
                                 // that worked out the offset width from the font's size would
                                 // fail here. Narrow codes are possible because 'A' and 'B' fit in
                                 // one byte.
                                 FontDefinition f = BoxFont(7, "Box", U"AB");
                                 f.wideOffsets = true;
                                 f.wideCodes = false;
                                 f.shiftJis = true;
                                 f.smallText = true;
                                 f.language = 2;
                                 return f;
                             }},
                    FontCase{"Kerning",
                             [] {
                                 FontDefinition f = BoxFont(7, "Box", U"AB");
                                 f.kerning = {{'A', 'B', -40}, {'B', 'A', 12}};
                                 f.leading = -3;
                                 return f;
                             }},
                    FontCase{"WithoutGlyphs",
                             [] {
                                 FontDefinition f;
                                 f.id = 3;
                                 f.name = "_sans";
                                 return f;
                             }},
                    FontCase{"Font1",
                             [] {
                                 // The oldest tag carries outlines but no name, codes or metrics.
                                 // These are cleared here, because they could not come back and
                                 // the comparison would fail.
                                 FontDefinition f = BoxFont(7, "", U"AB ");
                                 f.version = 1;
                                 f.hasLayout = false;
                                 f.wideCodes = false;
                                 f.ascent = f.descent = 0;
                                 for (auto& g : f.glyphs) {
                                     g.code = 0;
                                     g.advance = 0;
                                     g.bounds = {};
                                 }
                                 return f;
                             }},
                    FontCase{"Font4",
                             [] {
                                 FontDefinition f;
                                 f.id = 9;
                                 f.version = 4;
                                 f.name = "ZelBox";
                                 f.bold = true;
                                 auto data = fixtures::BoxCffFont(U"A");
                                 f.fontData.assign(data.begin(), data.end());
                                 return f;
                             }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FontInfo, CompletesADefineFontInBothVersions) {
    for (int version : {1, 2}) {
        FontDefinition glyphs = BoxFont(4, "", U"AB");
        glyphs.version = 1;
        auto glyphBody = writer::DefineFontBody(glyphs);
        Reader r0(glyphBody);
        // The outlines have to be read first: the info tag then fills in names and codes for the
        // glyphs that f already holds.
        FontDefinition f = ReadDefineFont(r0);
        FontDefinition info = BoxFont(4, "Info", U"AB");
        info.italic = true;
        info.ansi = version == 1;
        info.wideCodes = version == 2;
        // Only version 2 of the info tag carries a language, so version 1 is expected to leave it
        // at 0.
        info.language = version == 2 ? 1 : 0;
        auto body = writer::DefineFontInfoBody(info, version);
        Reader r(body);
        ReadDefineFontInfo(r, version, f);
        EXPECT_EQ(f.name, "Info");
        EXPECT_TRUE(f.italic);
        EXPECT_EQ(f.infoVersion, version);
        ASSERT_EQ(f.glyphs.size(), 2u);
        EXPECT_EQ(f.glyphs[1].code, 'B');
        EXPECT_EQ(f.language, info.language);
    }
}

TEST(FontAlignZones, ReadBackAsWritten) {
    FontDefinition f = BoxFont(4, "Box", U"AB");
    f.csmTableHint = 2;
    f.zones = {{0.5f, 100, -700, 700, true, false}, {-2, 0.25f, 0, 1, false, true}};
    auto body = writer::DefineFontAlignZonesBody(f);
    // Starts from the full font and clears just the zone data, so that the reader has the two
    // glyphs the zones belong to and the result can come only from the tag.
    FontDefinition back = f;
    back.zones.clear();
    back.csmTableHint = 0;
    Reader r(body);
    ReadDefineFontAlignZones(r, back);
    EXPECT_EQ(back.zones, f.zones);
    EXPECT_EQ(back.csmTableHint, 2);
}

TEST(FontTags, GlyphsOutsideTheTagFailCleanly) {
    auto body = writer::DefineFont23Body(BoxFont(7, "Box", U"AB"));
    // The first glyph's offset (after id, flags, language, name and count).
    size_t at = 2 + 1 + 1 + 1 + 3 + 2;
    for (uint8_t v : {0xFF, 0x7F}) {
        auto bad = body;
        bad[at] = v;
        bad[at + 1] = v;
        Reader r(bad);
        EXPECT_THROW(ReadDefineFont23(r, 2), FormatError);
    }
    for (size_t cut = 1; cut < body.size(); cut += 5) {
        std::vector<uint8_t> shortBody(body.begin(), body.begin() + static_cast<long>(cut));
        Reader r(shortBody);
        // A cut body may either be refused or give a partial font. What must not happen is another
        // kind of exception or more glyphs than were written.
        try {
            FontDefinition f = ReadDefineFont23(r, 2);
            EXPECT_LE(f.glyphs.size(), 2u);
        } catch (const FormatError&) {
        }
    }
}

TEST(FontTags, CutLayoutTablesKeepTheGlyphs) {
    FontDefinition f = BoxFont(7, "Box", U"AB");
    f.kerning = {{'A', 'B', -40}};
    auto body = writer::DefineFont23Body(f);
    // The kerning table comes last, so the cut hits nothing else. Damage there must cost the
    // kerning alone, not the outlines read before it.
    body.resize(body.size() - 3);  // into the kerning record
    Reader r(body);
    FontDefinition back = ReadDefineFont23(r, 2);
    EXPECT_EQ(back.glyphs.size(), 2u);
    EXPECT_TRUE(back.glyphs[0].outline);
    EXPECT_TRUE(back.kerning.empty());
}

TEST(Font, MapsCharactersToGlyphsWithKerningAndItsUnits) {
    FontDefinition def = BoxFont(1, "Box", U"AB", 3);
    def.kerning = {{'A', 'B', -400}};
    def.name += '\0';  // names often carry their terminator
    Font f(def, 8, 1252);
    EXPECT_EQ(f.Name(), "Box");
    // Version 3 fonts are 20 times finer: 1024 * 20 = 20480 units to the em. Ascent and advances
    // grow by the same factor, but the kerning value comes back just as it was given.
    EXPECT_EQ(f.UnitsPerEm(), 20480);
    EXPECT_EQ(f.Ascent(), 800 * 20);
    EXPECT_EQ(f.GlyphFor('B'), 1);
    EXPECT_EQ(f.GlyphFor('C'), -1);
    EXPECT_EQ(f.Advance(0), 512 * 20);
    EXPECT_EQ(f.Kerning(0, 1), -400);
    // Kerning depends on the order of the pair, and a pair without a record gives 0.
    EXPECT_EQ(f.Kerning(1, 0), 0);
    EXPECT_TRUE(f.HasOutlines());
}

TEST(Font, DefineFont4OfTrueTypeOutlinesLaysOutWithItsKerning) {
    auto movie = Movie::Load(fixtures::Font4TrueTypeMovie());
    ASSERT_TRUE(movie);
    const Character* c = movie->Find(2);
    ASSERT_TRUE(c && c->editText);
    // The field uses the text library and device fonts inside movie, so movie has to stay alive as
    // long as the field does.
    EditText field(c->editText, TextEnvironment{&movie->Text(), movie->Text().Device(), 10});
    std::vector<double> xs;
    for (const GlyphRun& run : field.Drawing().runs)
        for (const PlacedGlyph& g : run.glyphs) {
            EXPECT_TRUE(g.outline);
            xs.push_back(g.matrix.tx);
        }
    // "AVA" at 20 px: advances of 200 twips, "AV" kerned by 200 of 1000
    // units in GPOS; "VA" only in the kern table, which GPOS overrides.
    ASSERT_EQ(xs.size(), 3u);
    // 200 of 1000 units at 400 twips are 80 twips, taken off the advance of the first 'A'.
    EXPECT_EQ(xs[1] - xs[0], 200 - 80);
    EXPECT_EQ(xs[2] - xs[1], 200);
}

TEST(Font, CodesOfOldMoviesReadInTheirEncoding) {
    // SWF 5: Shift-JIS wide codes, and single-byte codes in the ANSI page.
    FontDefinition sjis = BoxFont(1, "\x93\xfa", U"A");
    sjis.shiftJis = true;
    // Both bytes of the Shift-JIS character in one code, lead byte first. The font's name is in
    // the same encoding and must be converted too.
    sjis.glyphs[0].code = 0x93FA;
    Font a(sjis, 5, 1252);
    EXPECT_EQ(a.GlyphFor(U'日'), 0);
    EXPECT_EQ(a.Name(), "日");
    EXPECT_EQ(a.CharOf(0), U'日');

    FontDefinition ansi = BoxFont(2, "Box", U"A");
    ansi.ansi = true;
    ansi.wideCodes = false;
    ansi.glyphs[0].code = 0x80;
    // The same byte 0x80 stands for different characters in pages 1252 and 1251, so the page
    // passed to the constructor decides which one finds the glyph.
    EXPECT_EQ(Font(ansi, 5, 1252).GlyphFor(U'€'), 0);
    EXPECT_EQ(Font(ansi, 5, 1251).GlyphFor(U'Ђ'), 0);
    // From SWF 6 on, codes are UCS-2 whatever the flags say.
    EXPECT_EQ(Font(ansi, 6, 1252).GlyphFor(0x80), 0);
}

TEST(Font, WithoutLayoutTablesAdvancesByTheOutline) {
    FontDefinition def = BoxFont(1, "Box", U"A");
    // The stored advance and ascent no longer count, so both have to be worked out from the box
    // itself.
    def.hasLayout = false;
    Font f(def, 8, 1252);
    EXPECT_GT(f.Advance(0), 512 - fixtures::kBoxInset);
    EXPECT_GT(f.Ascent(), 0);
}

TEST(TextLibrary, ABrokenDefinitionIsLeftOutAndTheMovieStillPlays) {
    writer::MovieWriter m({0, 2000, 0, 2000}, 12, 8);
    auto font = writer::DefineFont23Body(BoxFont(1, "Box", U"AB"));
    font[11] = 0xFF;  // the first glyph's offset points past the tag
    font[12] = 0xFF;
    m.Tag(TagCode::DefineFont2, font);
    m.Tag(TagCode::DefineFont2, writer::DefineFont23Body(BoxFont(2, "Good", U"A")));
    m.Tag(TagCode::DefineEditText, std::vector<uint8_t>{0x03});  // cut short
    m.ShowFrame();
    auto bytes = m.Build();
    auto movie = Movie::Load(bytes);
    // Broken tags leave no character behind, yet loading goes on: font 2, which comes after the
    // broken font, is found, by its lower-case name as well.
    EXPECT_EQ(movie->Find(1), nullptr);
    EXPECT_EQ(movie->Find(3), nullptr);
    ASSERT_NE(movie->Find(2), nullptr);
    EXPECT_EQ(movie->Find(2)->kind, CharacterKind::Font);
    EXPECT_NE(movie->Text().FontByName("good", false, false), nullptr);
}

TEST(TextLibrary, FontInfoReplacesTheFontAndNamesPickTheStyle) {
    auto lib = test::BoxLibrary(U"AB");
    // The library holds the family twice, plain as font 1 and bold as font 2. Names match in any
    // letter case, and the style then picks between the two.
    EXPECT_EQ(lib->FontByName("BOX", true, false)->Id(), 2);
    EXPECT_EQ(lib->FontByName("box", false, false)->Id(), 1);
    // No italic face: the same name in another style.
    EXPECT_NE(lib->FontByName("Box", false, true), nullptr);
    EXPECT_EQ(lib->FontByName("Other", false, false), nullptr);

    FontDefinition info = BoxFont(1, "Renamed", U"AB");
    auto body = writer::DefineFontInfoBody(info, 2);
    Reader r(body);
    auto d = lib->Read(static_cast<uint16_t>(TagCode::DefineFontInfo2), r);
    ASSERT_TRUE(d);
    // The info tag makes no new character. It marks its result as a replacement for font 1, which
    // from then on answers under the new name.
    EXPECT_TRUE(d->replaces);
    EXPECT_EQ(lib->FontById(1)->Name(), "Renamed");
}

}  // namespace
}  // namespace zel::swf::text
