/*
 * Checks how a text field turns its definition and later script calls into lines, measurements and
 * a drawing. The base fixture builds a library with a box font of known advances, Field makes a
 * field that uses it, and Glyphs and Lines read the result back from the field's Drawing, so
 * positions can be expected to the twip. A derived fixture supplies device fonts held in memory by
 * setting device_ before a field is made. The last test follows a field inside a loaded movie,
 * from a text change to the draw list.
 */
#include "swf/text/edit_text.h"

#include <gtest/gtest.h>

#include <map>

#include "swf/text/encoding.h"
#include "swf/timeline/draw_list.h"
#include "swf/timeline/instance.h"
#include "text_test_util.h"

namespace zel::swf::text {
namespace {

// Box font 1 at 20 px (400 twips): advances A 200, i and space 100, W 400
// twips; ascent 312, descent 78 (each cut to whole twips).
constexpr int32_t kA = 200;
// The box font's ascent is 800 of 1024 units: 800 * 400 / 1024 = 312.5, cut to 312. The line
// height adds ascent and descent after each has been cut.
constexpr int32_t kAscent = 312;
constexpr int32_t kLine = 312 + 78;
const std::u32string kChars = U"ABW i*\u65E5";

// The character and position are copies, but glyph points into the field's Drawing. It may be
// followed only while that field lives and its drawing is unchanged; tests that pass a temporary
// field to Glyphs must keep to c, x and y.
struct Placed {
    char32_t c;  // 0: a rectangle (underline, bullet)
    double x, y;
    const PlacedGlyph* glyph;
};

class EditTextLayout : public testing::Test {
  protected:
    // Builds the way back from a drawn outline to its character. This works by pointer identity,
    // so it relies on the drawing using the very shapes that the library's font holds. Glyphs
    // without an outline get no entry.
    EditTextLayout() : lib_(test::BoxLibrary(kChars)) {
        const Font* f = lib_->FontById(1);
        for (uint32_t i = 0; i < f->GlyphCount(); ++i)
            if (auto o = f->GlyphOutline(i)) charOf_[o.get()] = f->CharOf(i);
    }

    // A field at (100, 200) twips of `width` x `height`, box font 1 at 20 px.
    std::unique_ptr<EditText> Field(std::string text, int32_t width, int32_t height = 2000,
                                    std::function<void(EditTextDefinition&)> change = {},
                                    int swfVersion = 8) {
        // The rectangle is given as xMin, xMax, yMin, yMax. Layout keeps a gutter of 40 twips on
        // each side, so the text has width - 80 twips of room and starts at x = 140.
        EditTextDefinition d =
            fixtures::EditField(5, {100, 100 + width, 200, 200 + height}, 1, 400, std::move(text));
        d.useOutlines = d.multiline = d.wordWrap = true;
        // Runs after the defaults are set, so a test can switch off wrapping, multiline or
        // outlines again.
        if (change) change(d);
        // The field gets plain pointers to the library and the device fonts, so it must not be
        // used after the fixture is gone. device_ is read at this moment; setting it later does
        // not change this environment.
        return std::make_unique<EditText>(std::make_shared<const EditTextDefinition>(d),
                                          TextEnvironment{lib_.get(), device_, swfVersion});
    }

    std::vector<Placed> Glyphs(const EditText& e) {
        std::vector<Placed> out;
        for (const GlyphRun& r : e.Drawing().runs)
            for (const PlacedGlyph& g : r.glyphs) {
                auto it = charOf_.find(g.outline);
                out.push_back({it == charOf_.end() ? 0 : it->second, g.matrix.tx, g.matrix.ty, &g});
            }
        return out;
    }

    // The visible characters line by line (glyphs grouped by baseline).
    std::vector<std::string> Lines(const EditText& e) {
        // The ordered map sorts baselines from top to bottom, since y grows downwards. Spaces
        // place no glyph, so they are missing from the strings, and a line without visible
        // characters is missing altogether.
        std::map<double, std::u32string> byBaseline;
        for (const Placed& p : Glyphs(e))
            if (p.c) byBaseline[p.y] += p.c;
        std::vector<std::string> out;
        for (auto& [y, s] : byBaseline)
            out.push_back(Utf32ToUtf8(s));
        return out;
    }

    std::unique_ptr<TextLibrary> lib_;
    // Null here, so fields have the embedded font alone; DeviceTextLayout sets it in its
    // constructor.
    DeviceFonts* device_ = nullptr;
    std::map<const Shape*, char32_t> charOf_;
};

TEST_F(EditTextLayout, PlacesGlyphsByAdvancesCutToWholeTwipsInsideTheGutter) {
    auto e = Field("AiB", 4000);
    auto g = Glyphs(*e);
    ASSERT_EQ(g.size(), 3u);
    // The left edge at 100 plus the gutter of 40 gives 140. 'A' then advances 512 * 400 / 1024 =
    // 200 to 340, and 'i' another 100 to 440.
    EXPECT_EQ(g[0].x, 100 + 40);
    EXPECT_EQ(g[1].x, 140 + kA);
    EXPECT_EQ(g[2].x, 140 + kA + 100);
    EXPECT_EQ(g[0].y, 200 + 40 + kAscent);
    // 333 twips: 512 * 333 / 1024 = 166.5 cut to 166.
    auto f = Field("AA", 4000, 2000, [](EditTextDefinition& d) { d.fontHeight = 333; });
    auto h = Glyphs(*f);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].x - h[0].x, 166);
    // Only the advance is cut to whole twips; the glyph's scale keeps the exact fraction.
    EXPECT_EQ(h[0].glyph->matrix.a, 333.0 / 1024);
}

// The expected lines list visible characters only: "AA AA" on one line is written "AAAA".
struct WrapCase {
    const char* name;
    std::string text;
    int32_t room;  // twips inside the gutters
    bool wordWrap;
    std::vector<std::string> lines;
};

class EditTextWrapping : public EditTextLayout, public testing::WithParamInterface<WrapCase> {};

TEST_P(EditTextWrapping, BreaksLinesWhereTheRuntimeDoes) {
    const WrapCase& c = GetParam();
    // The two gutters are added back, so that exactly c.room twips are left for the text.
    auto e =
        Field(c.text, c.room + 80, 4000, [&](EditTextDefinition& d) { d.wordWrap = c.wordWrap; });
    EXPECT_EQ(Lines(*e), c.lines);
    EXPECT_EQ(e->LineCount(), static_cast<int32_t>(c.lines.size()));
}

// Widths follow from 200 for 'A' and 100 for a space. "AA AA" takes 2 * 200 + 100 + 2 * 200 = 900
// and just fits in 900. In 450 two 'A' take 400 and a third would need 600, so the word breaks.
// Without wrapping in 300 twips, the second 'A' starts at 200 and is kept although it ends at 400,
// while the next one starts at 500 and is left out; the line count stays 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditTextWrapping,
    testing::Values(WrapCase{"FitsOnOneLine", "AA AA", 900, true, {"AAAA"}},
                    WrapCase{"BreaksAtTheLastSpace", "AA AA AA", 900, true, {"AAAA", "AA"}},
                    WrapCase{"TrailingSpacesHang", "AAAA   AA", 800, true, {"AAAA", "AA"}},
                    WrapCase{"ALongWordBreaksInside", "AAAAA", 450, true, {"AA", "AA", "A"}},
                    WrapCase{"AtLeastOneCharacterALine", "WW", 100, true, {"W", "W"}},
                    WrapCase{"WithoutWrapOneLineCutAtTheBox", "AA AA AA AA", 300, false, {"AA"}},
                    WrapCase{
                        "ParagraphsBreakAnyway", "AA\rA\nA\rB", 2000, false, {"AA", "A", "A", "B"}},
                    WrapCase{"JapaneseBreaksBetweenCharacters",
                             "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5",
                             450,
                             true,
                             {"\xE6\x97\xA5\xE6\x97\xA5", "\xE6\x97\xA5"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(EditTextLayout, AlignsEachLineInItsRoom) {
    auto x0 = [&](uint8_t align, std::string text) {
        auto e = Field(text, 1000 + 80, 2000, [&](EditTextDefinition& d) {
            d.hasLayout = true;
            d.align = align;
        });
        return Glyphs(*e);
    };
    // "AA" is 400 wide in 1000 twips of room, which leaves 600. Left alignment uses none of it,
    // right alignment (1) all of it and centring (2) half, 300.
    EXPECT_EQ(x0(0, "AA")[0].x, 140);
    EXPECT_EQ(x0(1, "AA")[0].x, 140 + 600);
    EXPECT_EQ(x0(2, "AA")[0].x, 140 + 300);
    // Justified: the first line's space takes the slack, the last line none.
    auto j = x0(3, "AA AA AA");
    ASSERT_EQ(j.size(), 6u);
    // "AA AA" takes 900 of 1000 twips, so its one space grows from 100 to 200 and the third 'A'
    // starts at 400 + 200.
    EXPECT_EQ(j[2].x, 140 + 400 + 100 + 100);
    EXPECT_EQ(j[4].x, 140);
}

TEST_F(EditTextLayout, AFieldThatStopsBeingHtmlAlignsNewTextLeft) {
    auto e = Field("<p align='center'>A</p>", 2000, 2000, [](EditTextDefinition& d) {
        d.html = true;
        d.hasLayout = true;
        d.align = 2;  // centre
        d.indent = 200;
    });
    EXPECT_EQ(e->GetNewTextFormat().align, TextAlign::Center);
    // Leaving HTML mode resets the alignment for new text but not the whole format: the indent of
    // 200 twips is still there, read as 10 pixels.
    e->SetHtml(false);
    EXPECT_EQ(e->GetNewTextFormat().align, TextAlign::Left);
    EXPECT_EQ(e->GetNewTextFormat().indent, 10);
}

TEST_F(EditTextLayout, MarginsIndentAndLeadingMoveTheLines) {
    // The first line has room for "AAAA", the second for more.
    auto e = Field("AAAA AA", 100 + 200 + 800 + 80, 4000, [](EditTextDefinition& d) {
        d.hasLayout = true;
        d.leftMargin = 100;
        d.indent = 200;
        d.leading = 40;
    });
    auto g = Glyphs(*e);
    ASSERT_EQ(g.size(), 6u);
    // The first line starts after gutter, left margin and indent; the second keeps the margin but
    // not the indent. Index 4 is the fifth 'A', the first one after the break, because the space
    // places no glyph. Leading widens the distance between the baselines.
    EXPECT_EQ(g[0].x, 100 + 40 + 100 + 200);
    EXPECT_EQ(g[4].x, 100 + 40 + 100);
    EXPECT_EQ(g[4].y - g[0].y, kLine + 40);
}

TEST_F(EditTextLayout, AutoSizeFitsTheBoxToTheText) {
    auto e = Field("AAA", 3000, 3000, [](EditTextDefinition& d) {
        d.autoSize = true;
        d.wordWrap = false;
    });
    // Three 'A' take 600 twips and the gutters 80, so the box shrinks from 3000 to 680. The mode
    // decides which part of the defined box stays put: the left edge at 100, the right edge at
    // 3100, or the middle at (100 + 3100) / 2 = 1600.
    EXPECT_EQ(e->Bounds(), (Rect{100, 100 + 600 + 80, 200, 200 + kLine + 80}));
    e->SetAutoSize(AutoSize::Right);
    EXPECT_EQ(e->Bounds(), (Rect{3100 - 680, 3100, 200, 200 + kLine + 80}));
    e->SetAutoSize(AutoSize::Center);
    EXPECT_EQ(e->Bounds().Width(), 680);
    EXPECT_EQ(e->Bounds().xMin + 340, 1600);
    // The defined rectangle has to survive the earlier fitting, since switching auto-size off
    // brings it back in full.
    e->SetAutoSize(AutoSize::None);
    EXPECT_EQ(e->Bounds(), (Rect{100, 3100, 200, 3200}));
    // Wrapping fields keep their width and grow downwards.
    auto w = Field("AAAA", 480, 100, [](EditTextDefinition& d) { d.autoSize = true; });
    // A width of 480 leaves 400 for text, so "AAAA" breaks into two lines of two. The height grows
    // from 100 to two lines plus gutters.
    EXPECT_EQ(w->Bounds(), (Rect{100, 580, 200, 200 + 2 * kLine + 80}));
    EXPECT_EQ(w->Drawing().box, w->Bounds());
}

TEST_F(EditTextLayout, PasswordsShowStars) {
    auto e = Field("AB", 4000, 2000, [](EditTextDefinition& d) { d.password = true; });
    auto g = Glyphs(*e);
    ASSERT_EQ(g.size(), 2u);
    // The star must be in the test font, since a character that an embedded font lacks draws
    // nothing. Only the drawing is masked; Text still gives the real characters.
    EXPECT_EQ(g[0].c, U'*');
    EXPECT_EQ(g[1].c, U'*');
    EXPECT_EQ(e->Text(), "AB");
}

TEST_F(EditTextLayout, ScrollingShowsLaterLinesAtTheTop) {
    auto e = Field("A\rA\rA\rA\rB", 1000, 80 + 2 * kLine);
    // Scroll positions count lines from 1. Five lines with two in view give a last top line of 5 -
    // 2 + 1 = 4. Values outside 1 to 4 are clamped, as 99 and 0 show below.
    EXPECT_EQ(e->MaxScroll(), 4);
    EXPECT_EQ(e->BottomScroll(), 2);
    e->SetScroll(99);
    EXPECT_EQ(e->Scroll(), 4);
    auto g = Glyphs(*e);
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(g[0].y, 200 + 40 + kAscent);
    EXPECT_EQ(e->BottomScroll(), 5);
    EXPECT_TRUE(e->Drawing().clip);
    e->SetScroll(0);
    EXPECT_EQ(e->Scroll(), 1);
}

TEST_F(EditTextLayout, TabsGoToTheNextStop) {
    auto stops = Field("<textformat tabstops='50,80'><p>A\tB\tA\tB</p></textformat>", 4000, 2000,
                       [](EditTextDefinition& d) { d.html = true; });
    auto g = Glyphs(*stops);
    ASSERT_EQ(g.size(), 4u);
    // Tab stops are in pixels from the text's left edge: 50 becomes 1000 twips and 80 becomes
    // 1600.
    EXPECT_EQ(g[1].x, 140 + 1000);
    EXPECT_EQ(g[2].x, 140 + 1600);
    // Past the last stop a tab moves nothing.
    EXPECT_EQ(g[3].x, 140 + 1600 + kA);
    // Without stops, every four average characters: 2.7 em of 400 twips.
    auto plain = Glyphs(*Field("A\tB\tB", 4000));
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[1].x, 140 + 1080);
    EXPECT_EQ(plain[2].x, 140 + 2160);
}

TEST_F(EditTextLayout, AParagraphFromHtmlTakesItsFirstCharactersParagraphFormat) {
    // On one line the item's text joins the paragraph that the plain text opened.
    auto e = Field("<i>a<li>b</li></i>", 4000, 2000, [](EditTextDefinition& d) {
        d.html = true;
        d.multiline = false;
    });
    EXPECT_EQ(e->Text(), "ab");
    EXPECT_EQ(e->GetTextFormat(0, 2).bullet, false);
    auto ml = Field("<i>a<li>b</li></i>", 4000, 2000, [](EditTextDefinition& d) { d.html = true; });
    // With multiline on, the item opens a paragraph of its own, so its 'b' sits at index 2, behind
    // 'a' and the line end.
    EXPECT_EQ(ml->GetTextFormat(2, 3).bullet, true);
}

TEST_F(EditTextLayout, UnderlinesAndBulletsAreRectangles) {
    auto e = Field("<u>AA</u><li>B</li>", 4000, 2000, [](EditTextDefinition& d) { d.html = true; });
    auto g = Glyphs(*e);
    std::vector<Placed> rects;
    for (const Placed& p : g)
        if (!p.c) rects.push_back(p);
    ASSERT_EQ(rects.size(), 2u);
    // A rectangle's width is in matrix.a. One rectangle of 400 twips spans both letters, rather
    // than one for each.
    EXPECT_EQ(rects[0].glyph->matrix.a, 2 * kA);  // under both characters
    EXPECT_GT(rects[0].y, 200 + 40 + kAscent);
    const Placed& b = *std::find_if(g.begin(), g.end(), [](const Placed& p) { return p.c == 'B'; });
    EXPECT_LT(rects[1].x, b.x);  // the bullet, left of its item
    // A list item's text starts 600 twips in from the usual left edge, which leaves room for the
    // bullet.
    EXPECT_EQ(b.x, 140 + 600);
}

TEST_F(EditTextLayout, CharactersTheEmbeddedFontLacksDrawNothing) {
    auto g = Glyphs(*Field("AZA", 4000));
    ASSERT_EQ(g.size(), 2u);
    // The missing 'Z' takes no width either: the second 'A' follows the first directly.
    EXPECT_EQ(g[1].x, 140 + kA);
}

TEST_F(EditTextLayout, AFieldWithoutTextHasNoHeight) {
    auto e = Field("", 4000);
    EXPECT_EQ(e->TextHeight(), 0);
    e->SetAutoSize(AutoSize::Left);
    EXPECT_EQ(e->Bounds().Height(), 80);  // the gutters alone
}

TEST_F(EditTextLayout, TextInAnEmbeddedFontTheMovieLacksHasNoHeight) {
    auto e = Field("AB", 4000, 2000, [](EditTextDefinition& d) { d.fontId = 99; });
    EXPECT_EQ(e->TextHeight(), 0);
}

TEST_F(EditTextLayout, SpacesEndingALineCountUpToSwf7AndWhereTheBoxShowsTheLine) {
    // 'A' and space advance 200 and 100 twips at 20 px.
    auto no = [](EditTextDefinition& d) { d.wordWrap = false; };
    // TextWidth is in pixels: 200 + 100 twips are 15, and without the space 200 twips are 10.
    EXPECT_EQ(Field("A ", 4000, 2000, no, 8)->TextWidth(), 15);
    EXPECT_EQ(Field("A ", 4000, 2000, no, 7)->TextWidth(), 15);
    // The box shows one line: from SWF 8 the second one's space goes
    // unmeasured, unless auto-size makes room for it.
    EXPECT_EQ(Field("A\rA ", 4000, 80 + kLine, no, 8)->TextWidth(), 10);
    EXPECT_EQ(Field("A\rA ", 4000, 80 + kLine, no, 7)->TextWidth(), 15);
    auto grown = [](EditTextDefinition& d) {
        d.wordWrap = false;
        d.autoSize = true;
    };
    EXPECT_EQ(Field("A\rA ", 4000, 80 + kLine, grown, 8)->TextWidth(), 15);
}

TEST_F(EditTextLayout, CarriageReturnAndLineFeedAreTwoLineEnds) {
    auto e = Field("A\r\nB", 4000);
    // Each of the two characters becomes its own '\r', so an empty line stands between the
    // letters.
    EXPECT_EQ(e->Text(), "A\r\rB");
    EXPECT_EQ(e->LineCount(), 3);
}

TEST_F(EditTextLayout, ScriptsSetAndReadTextAndFormats) {
    auto e = Field("", 4000);
    int changes = 0;
    e->SetOnChange([&] { ++changes; });
    e->SetText("ab\ncd\ref");
    EXPECT_EQ(e->Text(), "ab\rcd\ref");
    // The line feed was stored as '\r', which keeps the length. The indices used below are a 0, b
    // 1, '\r' 2, c 3, d 4, '\r' 5, e 6, f 7, with the end of a range left out.
    EXPECT_EQ(e->Length(), 8u);
    EXPECT_EQ(changes, 1);

    TextFormat bold;
    bold.bold = true;
    e->SetTextFormat(0, 1, bold);
    EXPECT_EQ(e->GetTextFormat(0, 1).bold, true);
    // A range whose characters differ in a property reports it as unset, not as false; here 'a' is
    // bold and 'b' is not. The size is the same for both and is still reported.
    EXPECT_FALSE(e->GetTextFormat(0, 2).bold.has_value());
    EXPECT_EQ(e->GetTextFormat(0, 2).size, 20);

    TextFormat right;
    right.align = TextAlign::Right;
    e->SetTextFormat(4, 5, right);  // inside "cd": the whole paragraph
    EXPECT_EQ(e->GetTextFormat(3, 5).align, TextAlign::Right);
    EXPECT_EQ(e->GetTextFormat(0, 2).align, TextAlign::Left);
    EXPECT_EQ(e->GetTextFormat(6, 8).align, TextAlign::Left);

    e->ReplaceText(0, 2, "XYZ");
    EXPECT_EQ(e->Text(), "XYZ\rcd\ref");
    // One SetText, two SetTextFormat and one ReplaceText each count at least once; the exact
    // number is left open.
    EXPECT_GE(changes, 4);

    // Not an HTML field: markup is text.
    e->SetHtmlText("<b>x</b>");
    EXPECT_EQ(e->Text(), "<b>x</b>");
    EXPECT_EQ(e->HtmlText(), "<b>x</b>");
    e->SetHtml(true);
    e->SetHtmlText("<p align='center'><b>x</b></p>");
    // The closing paragraph tag leaves a line end in the text.
    EXPECT_EQ(e->Text(), "x\r");
    EXPECT_NE(e->HtmlText().find("<B>x</B>"), std::string::npos);
    EXPECT_NE(e->HtmlText().find("ALIGN=\"CENTER\""), std::string::npos);

    e->SetTextColor({10, 20, 30, 40});
    // Text and background colours are made opaque whatever alpha is passed in.
    EXPECT_EQ(e->GetTextFormat(0, 1).color, (Rgba{10, 20, 30, 255}));
    e->SetBorder(true);
    EXPECT_FALSE(e->Drawing().hasBackground);
    e->SetBackground(true);
    e->SetBackgroundColor({1, 2, 3, 4});
    EXPECT_TRUE(e->Drawing().hasBorder);
    EXPECT_TRUE(e->Drawing().hasBackground);
    EXPECT_EQ(e->Drawing().background, (Rgba{1, 2, 3, 255}));
}

TEST_F(EditTextLayout, AFieldAScriptCreatesHasTheRuntimesDefaults) {
    EditText e(std::make_shared<const EditTextDefinition>(ScriptFieldDefinition({0, 2000, 0, 400})),
               TextEnvironment{lib_.get(), nullptr, 8});
    TextFormat f = e.GetNewTextFormat();
    EXPECT_EQ(f.font, "Times New Roman");
    EXPECT_EQ(f.size, 12);
    EXPECT_EQ(f.color, (Rgba{0, 0, 0, 255}));
    EXPECT_FALSE(e.Multiline() || e.WordWrap() || e.Border() || e.Background() || e.Html() ||
                 e.EmbedFonts() || e.Password());
    EXPECT_TRUE(e.Selectable());
    EXPECT_EQ(e.Text(), "");
    EXPECT_EQ(e.Bounds(), (Rect{0, 2000, 0, 400}));
}

TEST_F(EditTextLayout, TheFieldsFormatComesFromItsDefinition) {
    auto e = Field("A", 4000, 2000, [](EditTextDefinition& d) {
        d.textColor = {9, 8, 7, 0};
        d.hasLayout = true;
        d.align = 2;
        d.leftMargin = 60;
        d.leading = -20;
        d.variableName = "_root.v";
    });
    TextFormat f = e->GetTextFormat(0, 1);
    EXPECT_EQ(f.font, "Box");
    EXPECT_EQ(f.size, 20);
    // The definition's alpha of 0 is replaced by 255, so the text is visible. Lengths change from
    // twips to pixels: 60 becomes 3 and -20 becomes -1.
    EXPECT_EQ(f.color, (Rgba{9, 8, 7, 255}));
    EXPECT_EQ(f.align, TextAlign::Center);
    EXPECT_EQ(f.leftMargin, 3);
    EXPECT_EQ(f.leading, -1);
    EXPECT_EQ(e->Variable(), "_root.v");
    EXPECT_EQ(e->Drawing().runs.at(0).color, (Rgba{9, 8, 7, 255}));
}

class DeviceTextLayout : public EditTextLayout {
  protected:
    // Sets up a main font with 'A', 'B' and space and a second one with a single kanji, so a test
    // can tell the main face, a fallback and the missing-glyph box apart.
    DeviceTextLayout() {
        writer::CffFontOptions ja;
        ja.family = "ZelJa";
        writer::CffGlyph nichi;
        nichi.character = U'\u65E5';
        nichi.advance = 1000;
        nichi.contours = {{{0, 0}, {0, 800}, {900, 800}, {900, 0}}};
        auto fallback = writer::CffFont({nichi}, ja);
        // DeviceFonts takes ownership on the next line. system_ stays a plain pointer for reading
        // the query counter and is valid only as long as fonts_ is.
        system_ = new test::MemoryFonts(fixtures::BoxCffFont(U"AB "), {fallback});
        fonts_ = std::make_unique<DeviceFonts>(std::unique_ptr<SystemFonts>(system_));
        device_ = fonts_.get();
    }
    std::unique_ptr<EditText> DeviceField(std::string text, bool html = false) {
        return Field(std::move(text), 8000, 2000, [&](EditTextDefinition& d) {
            d.useOutlines = false;
            d.html = html;
        });
    }
    test::MemoryFonts* system_;
    std::unique_ptr<DeviceFonts> fonts_;
};

TEST_F(DeviceTextLayout, EveryCharacterFindsAFaceOrTheEnginesBox) {
    auto e = DeviceField("A\xE6\x97\xA5Z");
    std::vector<const Shape*> outlines;
    for (const GlyphRun& r : e->Drawing().runs)
        for (const PlacedGlyph& g : r.glyphs)
            outlines.push_back(g.outline);
    ASSERT_EQ(outlines.size(), 3u);
    // "Box" is the name of the embedded font that the field refers to, so this is the typeface the
    // field asked for.
    auto sans = fonts_->Get("Box", false, false);
    auto a = sans->Find('A'), ja = sans->Find(U'\u65E5'), z = sans->Find('Z');
    EXPECT_EQ(a.face, &sans->Primary());
    EXPECT_NE(ja.face, &sans->Primary());
    EXPECT_EQ(ja.face->Outline(ja.glyph).get(), outlines[1]);
    EXPECT_EQ(z.face, MissingGlyphBoxes().get());
    EXPECT_EQ(z.face->Outline(z.glyph).get(), outlines[2]);
    // What a face was found for is remembered.
    int queries = system_->coverQueries;
    sans->Find(U'\u65E5');
    sans->Find('Z');
    // An unchanged counter covers the miss as well as the hit: that no font has 'Z' is remembered
    // too.
    EXPECT_EQ(system_->coverQueries, queries);
}

TEST_F(DeviceTextLayout, MissingStylesAreSynthesised) {
    auto e = DeviceField("<b>A</b><i>B</i>", true);
    std::vector<const PlacedGlyph*> g;
    for (const GlyphRun& r : e->Drawing().runs)
        for (const PlacedGlyph& p : r.glyphs)
            g.push_back(&p);
    // The memory fonts hold no bold or italic face. Bold draws the same outline twice, which makes
    // two glyphs for 'A' and one for 'B'.
    ASSERT_EQ(g.size(), 3u);  // bold: twice, a little apart
    EXPECT_EQ(g[0]->outline, g[1]->outline);
    EXPECT_GT(g[1]->matrix.tx, g[0]->matrix.tx);
    EXPECT_EQ(g[0]->matrix.c, 0);
    // y grows downwards, so a negative c moves the upper parts of a glyph to the right.
    EXPECT_LT(g[2]->matrix.c, 0);  // slanted to the right
}

TEST_F(DeviceTextLayout, StaticTextInAFontWithoutOutlinesDrawsTheDeviceFont) {
    TextLibrary lib(8, fonts_.get());
    // The glyph order "BA" is the reverse of the text "AB". Taking a glyph index of this font for
    // one of the device font would swap the letters, so the test passes only if the lookup goes
    // through the character codes.
    FontDefinition codes = fixtures::BoxFont(1, "_sans", U"BA");
    for (auto& g : codes.glyphs)
        g.outline = nullptr;
    test::AddTag(lib, TagCode::DefineFont2, writer::DefineFont23Body(codes));
    StaticTextDefinition t = fixtures::BoxText(2, 1, codes, U"AB", 400, {0, 0, 0, 255}, 0, 400);
    // Laid out as the library reads it.
    auto body = writer::DefineTextBody(t);
    Reader r(body);
    auto d = lib.Read(static_cast<uint16_t>(TagCode::DefineText2), r);
    ASSERT_TRUE(d && d->staticText);
    const TextDrawing& drawing = d->staticText->drawing;
    ASSERT_EQ(drawing.runs.size(), 1u);
    ASSERT_EQ(drawing.runs[0].glyphs.size(), 2u);
    auto sans = fonts_->Get("_sans", false, false);
    EXPECT_EQ(drawing.runs[0].glyphs[0].outline,
              sans->Primary().Outline(sans->Find('A').glyph).get());
    EXPECT_EQ(drawing.runs[0].glyphs[1].outline,
              sans->Primary().Outline(sans->Find('B').glyph).get());
}

TEST(EditTextInMovie, AFieldsChangesReachTheMoviesDrawList) {
    auto movie = Movie::Load(fixtures::EditTextMovie());
    MovieInstance inst(movie);
    inst.RunActions();
    const DisplayObject& o = inst.Root().DisplayList().at(2);
    ASSERT_TRUE(o.editText);
    std::vector<DrawItem> items;
    BuildDrawList(inst.Root(), items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].op, DrawItem::Op::Text);
    EXPECT_TRUE(items[1].text->hasBorder);
    uint64_t v = inst.Version();
    // The change is made on the field directly, not through the movie, and must still raise the
    // movie's version.
    o.editText->SetText("Changed");
    EXPECT_GT(inst.Version(), v);
    BuildDrawList(inst.Root(), items);
    // The draw list refers to the field's own Drawing by address and does not hold a copy.
    EXPECT_EQ(items[1].text, &o.editText->Drawing());
}

}  // namespace
}  // namespace zel::swf::text
