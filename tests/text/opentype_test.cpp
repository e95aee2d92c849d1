/*
 * Tests OpenTypeFace on fonts built in memory, and on an installed DejaVu Sans where there is one.
 * The font writers give a whole file as bytes, OpenBytes opens it as a face, and the tests ask
 * that face for glyph numbers, outlines, metrics and kerning. Damaged fonts come from raw glyph
 * data, raw tables or patched bytes. Expected lengths are font units times kSubUnits, and outlines
 * have y pointing down. The outline cache is reached through static methods, so the test that
 * changes its limit puts the old one back.
 */
#include "swf/text/opentype.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "swf/text/system_fonts.h"
#include "text_fixtures.h"

namespace zel::swf::text {
namespace {

using writer::CffFont;
using writer::CffFontOptions;
using writer::CffGlyph;
using writer::KerningTable;
using writer::TrueTypeFont;
using writer::TrueTypeGlyph;

// Moves the bytes into a shared constant vector, so a test can pass a temporary and keep nothing
// alive itself. Opens face 0 of the file. The error text is optional, and a null result means that
// the font was refused.
std::shared_ptr<OpenTypeFace> OpenBytes(std::vector<uint8_t> bytes, FaceTrust trust,
                                        std::string* error = nullptr) {
    auto v = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return OpenTypeFace::Open(FontBytes::FromVector(v), 0, trust, error);
}

TEST(OpenTypeFace, ReadsACffFontsMapMetricsAndOutlines) {
    CffFontOptions o;
    o.family = "ZelBox";
    o.bold = true;
    // Three characters make four glyphs, because glyph 0 is the one for missing characters. The
    // others are numbered from 1 in the order given, so the space is glyph 3.
    auto face = OpenBytes(fixtures::BoxCffFont(U"AB ", "ZelBox", true), FaceTrust::Untrusted);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->UnitsPerEm(), 1000.0 * OpenTypeFace::kSubUnits);
    EXPECT_EQ(face->GlyphCount(), 4u);
    EXPECT_EQ(face->GlyphFor('A'), 1);
    EXPECT_EQ(face->GlyphFor(' '), 3);
    // A character the font lacks gives -1 and not glyph 0, so callers can tell it from a real
    // glyph.
    EXPECT_EQ(face->GlyphFor('Z'), -1);
    EXPECT_EQ(face->Advance(1), 500.0 * OpenTypeFace::kSubUnits);
    EXPECT_EQ(face->Ascent(), 781.0 * OpenTypeFace::kSubUnits);
    EXPECT_TRUE(face->IsBold());
    EXPECT_FALSE(face->IsItalic());
    EXPECT_EQ(face->FamilyNames(), std::vector<std::string>{"ZelBox"});
    auto a = face->Outline(1);
    ASSERT_TRUE(a);
    // The box of 'A' (63..437 x 0..684 units), y turned downwards.
    const int k = OpenTypeFace::kSubUnits;
    EXPECT_EQ(a->bounds.xMin, 63 * k);
    EXPECT_EQ(a->bounds.xMax, 438 * k);
    // Turning y swaps the two ends: the top at 684 becomes yMin at -684, and the baseline stays at
    // 0 as yMax.
    EXPECT_EQ(a->bounds.yMin, -684 * k);
    EXPECT_EQ(a->bounds.yMax, 0);
    EXPECT_EQ(face->Outline(3), nullptr);  // a space draws nothing
    EXPECT_EQ(face->Outline(99), nullptr);
}

TEST(OpenTypeFace, AGlyphDrawnThroughASubroutineIsTheSameGlyph) {
    std::vector<CffGlyph> glyphs(2);
    glyphs[0].character = 'A';
    glyphs[0].contours = {{{0, 0}, {0, 500}, {300, 700}, {400, 0}}};
    glyphs[1] = glyphs[0];
    glyphs[1].character = 'B';
    // Both glyphs hold the same contour, and only the way it is stored differs. Equal records show
    // that the call leaves the operands and the current point as the direct program does.
    glyphs[1].throughSubroutine = true;
    auto face = OpenBytes(CffFont(glyphs), FaceTrust::Untrusted);
    ASSERT_TRUE(face);
    auto a = face->Outline(face->GlyphFor('A')), b = face->Outline(face->GlyphFor('B'));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->records, b->records);
}

TEST(OpenTypeFace, NestedSubroutinesThatWouldRunForeverAreRefused) {
    // Ten levels, each calling the next 30 times: 30^9 calls.
    CffFontOptions o;
    for (int level = 0; level < 10; ++level) {
        std::vector<uint8_t> s;
        // The last level makes no calls and only returns, so the nine levels above it do the
        // multiplying.
        if (level < 9) {
            for (int k = 0; k < 30; ++k) {
                // A one-byte operand is stored as its value plus 139, and in a small index
                // subroutine numbers are stored less a bias of 107. Level 0 calls subroutine 1
                // with the byte 1 - 107 + 139 = 33.
                s.push_back(static_cast<uint8_t>(level + 1 - 107 + 139));
                // The byte 0x0A is the call operator. It takes the number just pushed.
                s.push_back(0x0A);
            }
        }
        // Each level ends with the return operator.
        s.push_back(0x0B);
        o.rawSubroutines.push_back(s);
    }
    // The glyph's own program calls subroutine 0, pushed as the byte 32, and then ends the glyph.
    o.rawCharstrings = {{static_cast<uint8_t>(0 - 107 + 139), 0x0A, 0x0E}};
    auto face = OpenBytes(CffFont({}, o), FaceTrust::Untrusted);
    ASSERT_TRUE(face);
    auto start = std::chrono::steady_clock::now();
    // Glyph 1 is the raw program above, as glyph 0 is taken. The font itself still opens, so the
    // refusal comes when the outline is asked for.
    EXPECT_EQ(face->Outline(1), nullptr);
    // Refused by counting, not by running it out (that would take years).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(OpenTypeFace, ProgramsOfGarbageDrawNothingOrSomethingButStayInside) {
    CffFontOptions o;
    std::vector<uint8_t> junk;
    // The bytes are the same on every run. As 89 is odd, any 256 steps in a row pass through every
    // byte value, so the 600 bytes hold each operator at least twice.
    for (int i = 0; i < 600; ++i)
        junk.push_back(static_cast<uint8_t>((i * 89 + 17) & 0xFF));
    // The short programs hold operators without their operands, a five-byte number cut after three
    // bytes and a return outside any subroutine.
    o.rawCharstrings = {junk, {0x13, 0x13, 0x14}, {255, 1, 2}, {0x0C, 0x24}, {0x0B}, {0x1D}};
    o.rawSubroutines = {{0x0A, 0x0A}, {0x0C, 0x23, 0x0B}};
    auto face = OpenBytes(CffFont({}, o), FaceTrust::Untrusted);
    ASSERT_TRUE(face);
    // There is nothing to compare: a null outline and a drawn one are both accepted. The test
    // fails through a crash or through a sanitizer's report.
    for (int32_t g = 0; g < static_cast<int32_t>(face->GlyphCount()); ++g)
        face->Outline(g);
}

TEST(OpenTypeFace, CutOrCorruptFilesFailCleanly) {
    // One CFF font and two TrueType fonts, the latter with their kerning stored in different
    // tables, so that the damage below reaches each reader.
    for (const auto& good :
         {fixtures::BoxCffFont(U"ABC"),
          fixtures::BoxTrueTypeFont(U"ABC", {{'A', 'B', -50}}, KerningTable::GposClasses),
          fixtures::BoxTrueTypeFont(U"ABC", {{'A', 'B', -50}}, KerningTable::Kern)}) {
        // Every prefix: opened or refused, never read beyond.
        for (size_t n = 0; n < good.size(); n += 3) {
            // The first prefix is empty, so a file of no bytes is tried as well.
            std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
            // A prefix may still open, so the face is then asked for everything that reads tables
            // later on. Three characters give glyphs 0 to 3, which makes glyph 4 one past the end.
            if (auto face = OpenBytes(cut, FaceTrust::Untrusted)) {
                for (int32_t g = 0; g < 5; ++g) {
                    face->Outline(g);
                    face->Advance(g);
                }
                face->GlyphFor('A');
                face->FamilyNames();
                face->Kerning(1, 2);
            }
        }
        // Bytes changed one at a time through the directory and the tables.
        for (size_t i = 4; i < good.size(); i += 7) {
            // In the high byte of a big-endian field these values make a number small, very large
            // or, where it is signed, negative. The loop starts at byte 4 and so leaves the tag
            // that names the font format whole.
            for (uint8_t v : {0x00, 0xFF, 0x80}) {
                // A fresh copy each time keeps the changes from adding up.
                auto bad = good;
                bad[i] = v;
                if (auto face = OpenBytes(bad, FaceTrust::Untrusted)) {
                    for (int32_t g = 0; g < 5; ++g)
                        face->Outline(g);
                    face->GlyphFor('B');
                    face->Kerning(1, 2);
                }
            }
        }
        // The undamaged bytes must open. Otherwise a reader that refused everything would pass the
        // loops above.
        EXPECT_TRUE(OpenBytes(good, FaceTrust::Untrusted));
    }
    auto good = fixtures::BoxCffFont(U"ABC");
    std::string error;
    // A bare format tag with no table directory behind it must be refused with a message.
    EXPECT_EQ(OpenBytes({'O', 'T', 'T', 'O'}, FaceTrust::Untrusted, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(OpenTypeFace::FaceCount(good), 1);
    EXPECT_EQ(OpenTypeFace::FaceCount(std::vector<uint8_t>{1, 2, 3}), 0);
}

TEST(OpenTypeFace, IndexOffsetsBeyondTheTableAreRefused) {
    // Found by fuzzing: offsets of 2^31 and more overflowed stb's arithmetic.
    for (uint32_t end : {0x80000001u, 0xFFFFFFFFu, 0x00100000u}) {
        // The three ends are just above 2^31, the largest 32-bit value, and 2^20. The last one
        // fits a signed int without trouble and is wrong only because it lies beyond the table.
        CffFontOptions o;
        o.charstringsEndOffset = end;
        std::string error;
        EXPECT_EQ(OpenBytes(CffFont({}, o), FaceTrust::Untrusted, &error), nullptr) << end;
        // The exact message is compared, so that a refusal for some other reason does not pass for
        // this one.
        EXPECT_EQ(error, "bad CFF index");
    }
}

// A circle of four control points (the outline through their midpoints), a
// "D" of lines and a curve from an on-curve start, and both in a composite.
std::vector<TrueTypeGlyph> CurvedGlyphs() {
    // The glyphs are numbered one higher than their place in this vector, as glyph 0 comes before
    // them.
    std::vector<TrueTypeGlyph> g(3);
    g[0].character = 'O';
    // The value false marks a point off the curve. Between two such neighbours TrueType implies a
    // point on the curve halfway, so a contour without any point on the curve still has a start.
    g[0].contours = {{{250, 0, false}, {500, 250, false}, {250, 500, false}, {0, 250, false}}};
    g[1].character = 'D';
    g[1].contours = {
        {{0, 0}, {0, 600}, {200, 600}, {450, 600, false}, {450, 300}, {450, 0, false}, {200, 0}}};
    g[2].character = 'C';
    // Each component is a glyph number with an x and y offset in font units, y upwards.
    g[2].components = {{1, 600, -40}, {2, 0, 0}};
    return g;
}

TEST(OpenTypeFace, ReadsTrueTypeOutlinesOfAMoviesFont) {
    for (bool longLocations : {false, true}) {
        CffFontOptions o;
        // Runs the same checks with both ways of storing glyph locations: 16-bit halved offsets
        // and 32-bit offsets.
        o.longLocations = longLocations;
        auto face = OpenBytes(TrueTypeFont(CurvedGlyphs(), o), FaceTrust::Untrusted);
        ASSERT_TRUE(face);
        const int k = OpenTypeFace::kSubUnits;
        auto circle = face->Outline(face->GlyphFor('O'));
        ASSERT_TRUE(circle);
        // A move to the first midpoint and four curves through the others.
        ASSERT_EQ(circle->records.size(), 5u);
        // The start is halfway between (250, 0) and (500, 250), which is (375, 125). With y turned
        // it becomes -125.
        EXPECT_EQ(circle->records[0].x, 375 * k);
        EXPECT_EQ(circle->records[0].y, -125 * k);
        for (size_t i = 1; i < 5; ++i)
            EXPECT_EQ(circle->records[i].kind, ShapeRecord::Kind::Curve);
        // The first curve bends towards the second point of the contour, (500, 250).
        EXPECT_EQ(circle->records[1].cx, 500 * k);
        EXPECT_EQ(circle->records[1].cy, -250 * k);
        // The bounds take in the control points. The curve itself reaches only x = 437.5 on the
        // right, halfway between its ends at 375 and its control point at 500.
        EXPECT_EQ(circle->bounds, (Rect{0, 500 * k, -500 * k, 0}));
        auto d = face->Outline(face->GlyphFor('D'));
        ASSERT_TRUE(d);
        EXPECT_EQ(
            std::count_if(d->records.begin(), d->records.end(),
                          [](const ShapeRecord& r) { return r.kind == ShapeRecord::Kind::Curve; }),
            2);
        // The composite: the circle moved by (600, -40) units, then the D.
        auto both = face->Outline(face->GlyphFor('C'));
        ASSERT_TRUE(both);
        // The parts of a composite are joined in order, so the circle's records come first and the
        // D's start at circle->records.size().
        ASSERT_EQ(both->records.size(), circle->records.size() + d->records.size());
        for (size_t i = 0; i < circle->records.size(); ++i) {
            EXPECT_EQ(both->records[i].x, circle->records[i].x + 600 * k);
            // The offset of -40 moves the circle down in the font, which is +40 once y is turned.
            EXPECT_EQ(both->records[i].y, circle->records[i].y + 40 * k);
        }
        EXPECT_EQ(both->records.back().x, d->records.back().x);
        // The right edge is the circle's 500 + 600 = 1100, and the bottom is its 0 + 40. The left
        // edge at 0 and the top at -600 belong to the D, which is not moved.
        EXPECT_EQ(both->bounds, (Rect{0, 1100 * k, -600 * k, 40 * k}));
    }
}

// Glyph data of one simple glyph: `contours` ends, no instructions, then `rest`.
std::vector<uint8_t> SimpleGlyph(std::vector<uint16_t> ends, std::vector<uint8_t> rest) {
    // The header is the contour count, high byte first, and then four 16-bit bounds left at zero.
    std::vector<uint8_t> g{static_cast<uint8_t>(ends.size() >> 8),
                           static_cast<uint8_t>(ends.size()),
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0};
    for (uint16_t e : ends) {
        g.push_back(static_cast<uint8_t>(e >> 8));
        g.push_back(static_cast<uint8_t>(e));
    }
    // An instruction length of zero, so that `rest` starts directly with the point flags.
    g.push_back(0);
    g.push_back(0);
    g.insert(g.end(), rest.begin(), rest.end());
    return g;
}

// A composite glyph of `parts` (each at offset 0).
std::vector<uint8_t> CompositeGlyph(std::vector<uint16_t> parts) {
    // A contour count of -1 marks a composite glyph.
    std::vector<uint8_t> g{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < parts.size(); ++i) {
        // Each part has 16 bits of flags, a 16-bit glyph number and two one-byte offsets. The flag
        // 0x02 says that the last two are offsets, and 0x20 says that another part follows, so the
        // last part must leave it out.
        g.insert(g.end(),
                 {0, static_cast<uint8_t>(i + 1 < parts.size() ? 0x22 : 0x02),
                  static_cast<uint8_t>(parts[i] >> 8), static_cast<uint8_t>(parts[i]), 0, 0});
    }
    return g;
}

TEST(OpenTypeFace, BrokenTrueTypeGlyphsOfAMovieDrawNothing) {
    // Glyph 2 of each font is the broken one; glyph 1 a good square.
    TrueTypeGlyph square;
    square.character = 'A';
    square.contours = {{{0, 0}, {0, 500}, {500, 500}, {500, 0}}};
    // Puts the given bytes in the font as glyph 2, unchecked, next to the good square as glyph 1.
    // The composite cases rely on these numbers.
    auto font = [&](std::vector<uint8_t> broken) {
        TrueTypeGlyph b;
        b.character = 'B';
        b.raw = std::move(broken);
        return std::vector<TrueTypeGlyph>{square, b};
    };
    // Many points, each one flag byte and no coordinates (all zero deltas).
    std::vector<uint8_t> thousand(1000, 0x31);
    // The flag 0x39 is 0x31 with the repeat bit, and the byte after it counts the repeats. Each
    // pair stands for 256 points, so the four give 1024, while an end point of 2000 calls for
    // 2001.
    std::vector<uint8_t> repeated{0x39, 255, 0x39, 255, 0x39, 255, 0x39, 255};
    struct Case {
        const char* name;
        std::vector<TrueTypeGlyph> glyphs;
    };
    // Each entry breaks one rule. An end point of 199 claims 200 points with three bytes behind
    // it. In the case of missing coordinates, three points need two bytes for each x and y, twelve
    // in all, and have one. The instruction length of 0xFFFF runs far past the glyph.
    std::vector<Case> cases = {
        {"contour ends out of order", font(SimpleGlyph({5, 3}, std::vector<uint8_t>(6, 0x31)))},
        {"contour ends repeated", font(SimpleGlyph({3, 3}, std::vector<uint8_t>(4, 0x31)))},
        {"points past the data", font(SimpleGlyph({199}, {0x01, 0x02, 0x10}))},
        {"flags repeated past the data", font(SimpleGlyph({2000}, repeated))},
        {"coordinates past the data", font(SimpleGlyph({2}, {0x01, 0x01, 0x01, 0x00}))},
        {"instructions past the data",
         font({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 0x31})},
        {"a header cut short", font({0, 1, 0, 0})},
        {"a composite of itself", font(CompositeGlyph({2}))},
        {"a composite of a glyph the font lacks", font(CompositeGlyph({1, 77}))},
        {"a composite cut short", font({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x22, 0x00})},
    };
    {  // composites nested deeper than the limit
        std::vector<TrueTypeGlyph> chain{square};
        // Glyph 2 uses glyph 1, glyph 3 uses glyph 2, and so on up to glyph 13, which reaches the
        // square through twelve composites.
        for (uint16_t i = 0; i < 12; ++i) {
            TrueTypeGlyph c;
            c.character = static_cast<char32_t>('a' + i);
            c.raw = CompositeGlyph({static_cast<uint16_t>(i + 1)});
            chain.push_back(c);
        }
        // The outermost composite takes the character that the loop below expects to draw nothing.
        chain.back().character = 'B';
        cases.push_back({"composites twelve deep", chain});
    }
    {  // a thousand points a hundred times over
        TrueTypeGlyph big, many;
        big.character = 'Z';
        big.raw = SimpleGlyph({999}, thousand);
        many.character = 'B';
        // Glyph 2 is the one with a thousand points, so this asks for 100,000 points from a few
        // hundred bytes of parts. The limit has to count points as they are expanded, not the size
        // of the data.
        many.raw = CompositeGlyph(std::vector<uint16_t>(100, 2));
        cases.push_back({"a composite of too many points", {square, big, many}});
    }
    for (const Case& c : cases) {
        auto face = OpenBytes(TrueTypeFont(c.glyphs), FaceTrust::Untrusted);
        ASSERT_TRUE(face) << c.name;
        // The fault must stay within its glyph: the font opens and the good square still draws.
        EXPECT_TRUE(face->Outline(face->GlyphFor('A'))) << c.name;
        EXPECT_EQ(face->Outline(face->GlyphFor('B')), nullptr) << c.name;
    }
    // The same thousand points alone, and a composite of a few, are fine.
    TrueTypeGlyph big, few;
    big.character = 'B';
    big.raw = SimpleGlyph({999}, thousand);
    few.character = 'C';
    // Twice a thousand points and the square's four make 2004, which stays under the limit that
    // 100,000 exceeds. This also shows that using a glyph twice is not taken for a loop.
    few.raw = CompositeGlyph({2, 2, 1});
    auto face = OpenBytes(TrueTypeFont({square, big, few}), FaceTrust::Untrusted);
    ASSERT_TRUE(face);
    EXPECT_TRUE(face->Outline(face->GlyphFor('B')));
    EXPECT_TRUE(face->Outline(face->GlyphFor('C')));
}

TEST(OpenTypeFace, TrueTypeFontsOfAMovieNeedSoundGlyphLocations) {
    auto good = TrueTypeFont(CurvedGlyphs());
    // Returns a copy of the good font with bytes written over the table of the given tag, `at`
    // bytes from its start. The bytes must fit inside the file. An unknown tag gives the font back
    // unchanged.
    auto patched = [&](const char* tag, size_t at, std::vector<uint8_t> bytes) {
        auto v = good;
        // Bytes 4 and 5 hold the number of tables. The directory starts at byte 12 with 16 bytes
        // for each table: the tag first and the table's offset at byte 8, high byte first.
        for (size_t i = 0; i < static_cast<size_t>(v[4] << 8 | v[5]); ++i) {
            const size_t e = 12 + 16 * i;
            if (std::memcmp(&v[e], tag, 4) != 0) continue;
            const size_t off =
                static_cast<size_t>(v[e + 8]) << 24 | v[e + 9] << 16 | v[e + 10] << 8 | v[e + 11];
            std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<long>(off + at));
        }
        return v;
    };
    std::string error;
    // This field of the head table selects short or long glyph locations as 0 or 1. With a 2 no
    // location can be read, so the whole font is refused.
    EXPECT_EQ(OpenBytes(patched("head", 50, {0, 2}), FaceTrust::Untrusted, &error), nullptr);
    EXPECT_EQ(error, "bad glyph locations");
    // A location past the glyph data: that glyph draws nothing, nor the
    // composite that uses it; the others draw.
    auto face = OpenBytes(patched("loca", 2, {0x7F, 0xFF}), FaceTrust::Untrusted);
    ASSERT_TRUE(face);
    // With two-byte locations, byte 2 holds entry 1, where glyph 1 starts. The value 0x7FFF stands
    // for offset 65534, past the glyph data. Glyph 2 starts from entry 2, which is unchanged, and
    // glyph 3 is the composite that uses glyph 1.
    EXPECT_EQ(face->Outline(1), nullptr);
    EXPECT_TRUE(face->Outline(2));
    EXPECT_EQ(face->Outline(3), nullptr);
}

// Picks the outline format and the table that holds the kerning. The same pairs must come out of
// every combination.
struct KerningCase {
    const char* name;
    bool trueType;
    KerningTable table;
};

class OpenTypeKerning : public testing::TestWithParam<KerningCase> {};

TEST_P(OpenTypeKerning, PairsOfAMoviesFontAreKerned) {
    CffFontOptions o;
    // A pair has an order: A before V and V before A carry different values, and one value is
    // positive, so mixed-up sides or a lost sign would show.
    o.kerning = {{'A', 'V', -80}, {'V', 'A', -30}, {'T', 'o', -120}, {'o', 'T', 15}};
    o.kerningTable = GetParam().table;
    std::vector<uint8_t> bytes;
    const std::u32string chars = U"AVoT";
    if (GetParam().trueType) {
        std::vector<TrueTypeGlyph> glyphs(chars.size());
        for (size_t i = 0; i < chars.size(); ++i) {
            glyphs[i].character = chars[i];
            glyphs[i].contours = {{{0, 0}, {0, 500}, {400, 0}}};
        }
        bytes = TrueTypeFont(glyphs, o);
    } else {
        std::vector<CffGlyph> glyphs(chars.size());
        for (size_t i = 0; i < chars.size(); ++i) {
            glyphs[i].character = chars[i];
            glyphs[i].contours = {{{0, 0}, {0, 500}, {400, 0}}};
        }
        bytes = CffFont(glyphs, o);
    }
    auto face = OpenBytes(bytes, FaceTrust::Untrusted);
    ASSERT_TRUE(face);
    // Turns the result back into font units, so the checks can use the numbers given above.
    auto kern = [&](char32_t l, char32_t r) {
        return face->Kerning(face->GlyphFor(l), face->GlyphFor(r)) / OpenTypeFace::kSubUnits;
    };
    EXPECT_EQ(kern('A', 'V'), -80);
    EXPECT_EQ(kern('V', 'A'), -30);
    EXPECT_EQ(kern('T', 'o'), -120);
    EXPECT_EQ(kern('o', 'T'), 15);
    EXPECT_EQ(kern('A', 'A'), 0);
    // V starts one listed pair and o ends another, yet the two together are not listed. A reader
    // of class tables that mixed up row and column could find a value here.
    EXPECT_EQ(kern('V', 'o'), 0);
    EXPECT_EQ(kern('o', 'A'), 0);
    // Glyph numbers outside the font kern by nothing. The -1 is what GlyphFor returns for a
    // missing character, so its result can be passed on unchecked.
    EXPECT_EQ(face->Kerning(-1, 1), 0);
    EXPECT_EQ(face->Kerning(1, 999), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, OpenTypeKerning,
    testing::Values(KerningCase{"CffKern", false, KerningTable::Kern},
                    KerningCase{"CffGposPairs", false, KerningTable::GposPairs},
                    KerningCase{"CffGposClasses", false, KerningTable::GposClasses},
                    KerningCase{"TrueTypeKern", true, KerningTable::Kern},
                    KerningCase{"TrueTypeGposPairs", true, KerningTable::GposPairs},
                    KerningCase{"TrueTypeGposClasses", true, KerningTable::GposClasses},
                    KerningCase{"TrueTypeGposExtension", true, KerningTable::GposExtension}),
    [](const auto& p) { return std::string(p.param.name); });

// Big-endian bytes of 16-bit values.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> out;
    // Keeps the low 16 bits of each value, so 6014 becomes 0x17 0x7E.
    for (uint32_t w : v) {
        out.push_back(static_cast<uint8_t>(w >> 8));
        out.push_back(static_cast<uint8_t>(w));
    }
    return out;
}

TEST(OpenTypeFace, BrokenKerningTablesOfAMovieKernNothingOrWithinThemselves) {
    // A GPOS header of ten bytes: version 1.0, then the offsets of the script, feature and lookup
    // lists. The feature list at offset 10 begins directly behind it.
    std::vector<uint8_t> bomb = Words({1, 0, 10, 10, 0});
    // 65535 kern features, every one naming 65535 lookups (all the same):
    // the walk gives up long before.
    bomb.insert(bomb.end(), {0xFF, 0xFF});
    for (int i = 0; i < 2000; ++i) {
        bomb.insert(bomb.end(), {'k', 'e', 'r', 'n'});
        // Offsets count from the start of the feature list: two bytes for the count and six for
        // each of the 2000 records. All of them therefore point at 12002, the single feature table
        // appended after the loop.
        auto w = Words({static_cast<uint32_t>(2 + 6 * 2000)});
        bomb.insert(bomb.end(), w.begin(), w.end());
    }
    // A feature table with no parameters and a claimed 65535 lookups.
    auto feature = Words({0, 0xFFFF});
    bomb.insert(bomb.end(), feature.begin(), feature.end());
    struct Case {
        const char* name;
        const char* tag;
        std::vector<uint8_t> table;
    };
    // The first table claims 1000 pairs but ends after two words of the first one. The second
    // claims eight subtables and holds one, which is empty.
    const std::vector<Case> cases = {
        {"kern pairs past the table", "kern",
         Words({0, 1, 0, 14 + 6 * 1000, 1, 1000, 6, 0, 0, 1, 2})},
        {"kern subtables past the table", "kern", Words({0, 8, 0, 14, 1, 0, 0, 0, 0})},
        {"kern of another version", "kern", Words({1, 0, 0, 1})},
        {"GPOS lists past the table", "GPOS", Words({1, 0, 0xFFF0, 0xFFF0, 0xFFF0})},
        {"GPOS cut short", "GPOS", Words({1, 0})},
        {"GPOS with a feature bomb", "GPOS", bomb},
    };
    for (const Case& c : cases) {
        CffFontOptions o;
        // Places the bytes in the font under their tag as they are.
        o.rawTables[c.tag] = c.table;
        std::vector<CffGlyph> glyphs(2);
        glyphs[0].character = 'A';
        glyphs[1].character = 'V';
        auto face = OpenBytes(CffFont(glyphs, o), FaceTrust::Untrusted);
        // A broken kerning table must not cost the movie its font: the face still opens.
        ASSERT_TRUE(face) << c.name;
        auto start = std::chrono::steady_clock::now();
        // Glyphs 0 to 2 are all the font has, so this covers every pair. A finite value is all
        // that is asked, and the time check that follows catches a walk through every claimed
        // feature and lookup.
        for (int32_t l = 0; l < 3; ++l)
            for (int32_t r = 0; r < 3; ++r)
                EXPECT_TRUE(std::isfinite(face->Kerning(l, r))) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    }
}

// The glyph outlines of a TrueType font as this file reads a movie's fonts
// and as stb reads the system's.
TEST(OpenTypeFace, TrueTypeGlyphsOfAMovieReadAsStbReadsTheSystemsOwn) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    auto bytes = MapFontFile(path);
    ASSERT_TRUE(bytes);
    // The same bytes are opened twice, and only the trust differs. That selects the reader of the
    // glyph outlines.
    auto system = OpenTypeFace::Open(bytes, 0, FaceTrust::System, nullptr);
    auto movie = OpenTypeFace::Open(bytes, 0, FaceTrust::Untrusted, nullptr);
    ASSERT_TRUE(system && movie);
    ASSERT_EQ(movie->GlyphCount(), system->GlyphCount());
    size_t compared = 0, differ = 0;
    for (int32_t g = 0; g < static_cast<int32_t>(system->GlyphCount()); ++g) {
        auto a = system->Outline(g), b = movie->Outline(g);
        // Both readers must agree on which glyphs draw nothing before any records are compared.
        ASSERT_EQ(!a, !b) << "glyph " << g;
        if (!a) continue;
        ++compared;
        // Differences are counted and checked once at the end, so a failure gives their number and
        // not a message for each glyph.
        if (a->records != b->records) ++differ;
    }
    // Guards against passing without having compared anything.
    EXPECT_GT(compared, 1000u);
    EXPECT_EQ(differ, 0u);
    // Kerning of the system's fonts is stb's own; a movie's is read here.
    const int32_t a = movie->GlyphFor('A'), v = movie->GlyphFor('V');
    // A value below zero shows that the pair really is kerned, so the equality that follows cannot
    // hold merely because both are zero.
    EXPECT_LT(system->Kerning(a, v), 0);
    EXPECT_EQ(movie->Kerning(a, v), system->Kerning(a, v));
}

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(OpenTypeFace, SystemFontsReadTheirTrueTypeOutlinesAndKerning) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
    auto bytes = MapFontFile(kDejaVu);
    ASSERT_TRUE(bytes);
    auto face = OpenTypeFace::Open(bytes, 0, FaceTrust::System, nullptr);
    ASSERT_TRUE(face);
    auto o = face->Outline(face->GlyphFor('o'));
    ASSERT_TRUE(o);
    // The letter is round, so an outline made only of lines would mean that the curves were lost.
    EXPECT_TRUE(std::any_of(o->records.begin(), o->records.end(), [](const ShapeRecord& r) {
        return r.kind == ShapeRecord::Kind::Curve;
    }));
    // A font can carry several family names, so the expected one is looked for among them.
    EXPECT_NE(std::find(face->FamilyNames().begin(), face->FamilyNames().end(), "DejaVu Sans"),
              face->FamilyNames().end());
    // DejaVu Sans kerns "AV".
    EXPECT_LT(face->Kerning(face->GlyphFor('A'), face->GlyphFor('V')), 0);
}

TEST(OpenTypeFace, TheOutlineCacheKeepsToItsLimit) {
    std::u32string chars;
    for (char32_t c = 'A'; c <= 'Z'; ++c)
        chars += c;
    auto face = OpenBytes(fixtures::BoxCffFont(chars), FaceTrust::Untrusted);
    ASSERT_TRUE(face);
    // The counters are shared between faces and may already hold the work of earlier tests. They
    // are compared with this starting point, which also keeps the limit to restore.
    auto before = OpenTypeFace::OutlineCacheStats();
    OpenTypeFace::SetOutlineCacheLimit(2000);
    for (char32_t c : chars)
        face->Outline(face->GlyphFor(c));
    auto after = OpenTypeFace::OutlineCacheStats();
    // The cache may stand up to 1000 bytes above its limit here.
    EXPECT_LE(after.bytes, 2000u + 1000u);
    // The face is new, so none of its 26 glyphs can be in the cache yet and each has to be
    // converted at least once.
    EXPECT_GE(after.conversions, before.conversions + chars.size());
    // A glyph still held stays valid after the cache let it go.
    auto held = face->Outline(1);
    // Goes through the whole alphabet again, which gives a cache this small cause to drop glyph 1
    // while `held` still refers to it.
    for (char32_t c : chars)
        face->Outline(face->GlyphFor(c));
    EXPECT_FALSE(held->records.empty());
    // The limit is not tied to this face. Left at 2000 bytes it would carry over into the tests
    // that run afterwards.
    OpenTypeFace::SetOutlineCacheLimit(before.limit);
}

}  // namespace
}  // namespace zel::swf::text
