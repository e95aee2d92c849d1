// Device fonts through this system's own fonts (fontconfig here, the fonts
// folder on Windows). The test machine has Latin and Japanese fonts.
#include "swf/text/device_fonts.h"

#include <gtest/gtest.h>

namespace zel::swf::text {
namespace {

struct NameCase {
    const char* name;
    const char* family;
};

class SystemDeviceFonts : public testing::TestWithParam<NameCase> {};

TEST_P(SystemDeviceFonts, EveryNameGivesAFaceWithLatinAndJapaneseGlyphs) {
    auto t = DeviceFonts::Shared().Get(GetParam().family, false, false);
    ASSERT_TRUE(t);
    // Capital and small Latin letters, a kana and a kanji: a family whose own font covers only
    // Latin passes only if another font is found for the last two.
    for (char32_t c : {U'A', U'g', U'\u3042', U'\u65E5'}) {
        DeviceTypeface::Glyph g = t->Find(c);
        ASSERT_TRUE(g.face) << int(c);
        // Find returns a face even when no font has the character, namely the shared box face. A
        // non-null face therefore proves nothing alone; this comparison shows that a real font
        // answered.
        EXPECT_NE(g.face, MissingGlyphBoxes().get())
            << "no system font has U+" << std::hex << int(c);
        EXPECT_GE(g.glyph, 0);
        EXPECT_TRUE(g.face->Outline(g.glyph)) << int(c);
    }
    EXPECT_NE(&t->Primary(), MissingGlyphBoxes().get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemDeviceFonts,
    testing::Values(NameCase{"Sans", "_sans"}, NameCase{"Serif", "_serif"},
                    NameCase{"Typewriter", "_typewriter"},
                    NameCase{"JapaneseGothic", "_\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"},
                    NameCase{"Arial", "Arial"}, NameCase{"AFamilyNobodyHas", "No Such Family Zq"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SystemDeviceFonts, StylesAndFamiliesAreKeptOnce) {
    DeviceFonts& fonts = DeviceFonts::Shared();
    auto a = fonts.Get("_sans", true, false);
    // Differs from the first request in letter case alone. Equal pointers show that both spellings
    // reach one kept typeface, while the plain style asked for below must give another.
    auto b = fonts.Get("_SANS", true, false);
    EXPECT_EQ(a, b);
    EXPECT_NE(fonts.Get("_sans", false, false), a);
    auto stats = fonts.GetStats();
    EXPECT_GE(stats.faces, 1u);
    EXPECT_GT(stats.mappedBytes, 0u);
}

}  // namespace
}  // namespace zel::swf::text
