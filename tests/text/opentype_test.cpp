#include "swf/text/opentype.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "swf/text/system_fonts.h"
#include "text_fixtures.h"

namespace zel::swf::text {
namespace {

using writer::CffFont;
using writer::CffFontOptions;
using writer::CffGlyph;

std::shared_ptr<OpenTypeFace> OpenBytes(std::vector<uint8_t> bytes, FaceTrust trust,
                                        std::string* error = nullptr) {
    auto v = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return OpenTypeFace::Open(FontBytes::FromVector(v), 0, trust, error);
}

TEST(OpenTypeFace, ReadsACffFontsMapMetricsAndOutlines) {
    CffFontOptions o;
    o.family = "ZelBox";
    o.bold = true;
    auto face = OpenBytes(fixtures::BoxCffFont(U"AB ", "ZelBox", true), FaceTrust::Untrusted);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->UnitsPerEm(), 1000.0 * OpenTypeFace::kSubUnits);
    EXPECT_EQ(face->GlyphCount(), 4u);
    EXPECT_EQ(face->GlyphFor('A'), 1);
    EXPECT_EQ(face->GlyphFor(' '), 3);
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
        if (level < 9) {
            for (int k = 0; k < 30; ++k) {
                s.push_back(static_cast<uint8_t>(level + 1 - 107 + 139));
                s.push_back(0x0A);
            }
        }
        s.push_back(0x0B);
        o.rawSubroutines.push_back(s);
    }
    o.rawCharstrings = {{static_cast<uint8_t>(0 - 107 + 139), 0x0A, 0x0E}};
    auto face = OpenBytes(CffFont({}, o), FaceTrust::Untrusted);
    ASSERT_TRUE(face);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(face->Outline(1), nullptr);
    // Refused by counting, not by running it out (that would take years).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(OpenTypeFace, ProgramsOfGarbageDrawNothingOrSomethingButStayInside) {
    CffFontOptions o;
    std::vector<uint8_t> junk;
    for (int i = 0; i < 600; ++i)
        junk.push_back(static_cast<uint8_t>((i * 89 + 17) & 0xFF));
    o.rawCharstrings = {junk, {0x13, 0x13, 0x14}, {255, 1, 2}, {0x0C, 0x24}, {0x0B}, {0x1D}};
    o.rawSubroutines = {{0x0A, 0x0A}, {0x0C, 0x23, 0x0B}};
    auto face = OpenBytes(CffFont({}, o), FaceTrust::Untrusted);
    ASSERT_TRUE(face);
    for (int32_t g = 0; g < static_cast<int32_t>(face->GlyphCount()); ++g)
        face->Outline(g);
}

TEST(OpenTypeFace, CutOrCorruptFilesFailCleanly) {
    auto good = fixtures::BoxCffFont(U"ABC");
    // Every prefix: opened or refused, never read beyond.
    for (size_t n = 0; n < good.size(); n += 3) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        if (auto face = OpenBytes(cut, FaceTrust::Untrusted)) {
            for (int32_t g = 0; g < 5; ++g) {
                face->Outline(g);
                face->Advance(g);
            }
            face->GlyphFor('A');
            face->FamilyNames();
        }
    }
    // Bytes changed one at a time through the directory and the tables.
    for (size_t i = 4; i < good.size(); i += 7) {
        for (uint8_t v : {0x00, 0xFF, 0x80}) {
            auto bad = good;
            bad[i] = v;
            if (auto face = OpenBytes(bad, FaceTrust::Untrusted)) {
                for (int32_t g = 0; g < 5; ++g)
                    face->Outline(g);
                face->GlyphFor('B');
            }
        }
    }
    std::string error;
    EXPECT_EQ(OpenBytes({'O', 'T', 'T', 'O'}, FaceTrust::Untrusted, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(OpenTypeFace::FaceCount(good), 1);
    EXPECT_EQ(OpenTypeFace::FaceCount(std::vector<uint8_t>{1, 2, 3}), 0);
}

TEST(OpenTypeFace, IndexOffsetsBeyondTheTableAreRefused) {
    // Found by fuzzing: offsets of 2^31 and more overflowed stb's arithmetic.
    for (uint32_t end : {0x80000001u, 0xFFFFFFFFu, 0x00100000u}) {
        CffFontOptions o;
        o.charstringsEndOffset = end;
        std::string error;
        EXPECT_EQ(OpenBytes(CffFont({}, o), FaceTrust::Untrusted, &error), nullptr) << end;
        EXPECT_EQ(error, "bad CFF index");
    }
}

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(OpenTypeFace, TrueTypeOutlinesAreReadFromSystemFontsOnly) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
    auto bytes = MapFontFile(kDejaVu);
    ASSERT_TRUE(bytes);
    std::string error;
    EXPECT_EQ(OpenTypeFace::Open(bytes, 0, FaceTrust::Untrusted, &error), nullptr);
    EXPECT_NE(error.find("CFF"), std::string::npos);
    auto face = OpenTypeFace::Open(bytes, 0, FaceTrust::System, nullptr);
    ASSERT_TRUE(face);
    auto o = face->Outline(face->GlyphFor('o'));
    ASSERT_TRUE(o);
    EXPECT_TRUE(std::any_of(o->records.begin(), o->records.end(), [](const ShapeRecord& r) {
        return r.kind == ShapeRecord::Kind::Curve;
    }));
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
    auto before = OpenTypeFace::OutlineCacheStats();
    OpenTypeFace::SetOutlineCacheLimit(2000);
    for (char32_t c : chars)
        face->Outline(face->GlyphFor(c));
    auto after = OpenTypeFace::OutlineCacheStats();
    EXPECT_LE(after.bytes, 2000u + 1000u);
    EXPECT_GE(after.conversions, before.conversions + chars.size());
    // A glyph still held stays valid after the cache let it go.
    auto held = face->Outline(1);
    for (char32_t c : chars)
        face->Outline(face->GlyphFor(c));
    EXPECT_FALSE(held->records.empty());
    OpenTypeFace::SetOutlineCacheLimit(before.limit);
}

}  // namespace
}  // namespace zel::swf::text
