// Text movies built by the project's writer: fonts of every tag, static
// text, edit text (plain, HTML, device fonts, old code pages). Their glyphs
// are boxes, so that tests can tell where each one lands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "swf/text/font.h"
#include "swf/text/static_text.h"
#include "swf/writer/text_tags.h"

namespace zel::swf::fixtures {

using Bytes = std::vector<uint8_t>;

// Box-font geometry, in units of the 1024 em square (DefineFont3 fonts use
// twenty times these): ascent 800, descent 200; each glyph a filled box from
// kBoxInset to advance - kBoxInset wide and 700 high on the baseline. Space
// and 'i' advance 256, 'W' 1024, the rest 512; space draws nothing.
inline constexpr int kBoxAscent = 800;
inline constexpr int kBoxDescent = 200;
inline constexpr int kBoxInset = 64;
inline constexpr int kBoxHeight = 700;
int BoxAdvance(char32_t c);

// A DefineFont2 (version 2) or DefineFont3 (3) font with layout tables.
text::FontDefinition BoxFont(uint16_t id, const std::string& name, std::u32string_view chars,
                             int version = 2, bool bold = false, bool italic = false);
// The same glyphs as a CFF OpenType font (DefineFont4 data, or a system font
// for tests of device text), 1000 units to the em.
Bytes BoxCffFont(std::u32string_view chars, const std::string& family = "ZelBox",
                 bool bold = false);

// The same glyphs as a TrueType font, 1000 units to the em, with `kerning`
// in the table `where`.
Bytes BoxTrueTypeFont(std::u32string_view chars,
                      const std::vector<writer::KerningPair>& kerning = {},
                      writer::KerningTable where = writer::KerningTable::GposPairs);

// A DefineText2 of one record: `chars` of `font` at `heightTwips`, colour `c`,
// from (x, y) in twips; advances from the box font's.
text::StaticTextDefinition BoxText(uint16_t id, uint16_t fontId, const text::FontDefinition& font,
                                   std::u32string_view chars, uint16_t heightTwips, Rgba c,
                                   int16_t x, int16_t y);

// An edit text definition: box in twips, font, height, text.
text::EditTextDefinition EditField(uint16_t id, Rect bounds, uint16_t fontId, uint16_t height,
                                   std::string text, bool html = false);

// Stage 200 x 100 px, white: static text of a DefineFont2 (red "AB i",
// 20 px, at (10, 30) px) and of a DefineFont with DefineFontInfo (blue "WA",
// 20 px, at (10, 70) px).
Bytes StaticTextMovie();
// Stage 300 x 200 px: an HTML field of box fonts (regular and bold) with
// every tag of the subset, a bordered plain field with word wrap, their CSM
// settings and alignment zones.
Bytes EditTextMovie();
// Stage 300 x 100 px, SWF 8: a field in the device font "_sans" with
// Latin and Japanese text, and an auto-sized password field.
Bytes DeviceTextMovie();
// SWF 5: a field whose text is "日本" in code page 932 bytes, in "_sans".
Bytes Cp932TextMovie();
// A DefineFont4 (box glyphs in CFF) used by an edit text field.
Bytes Font4Movie();
// Stage 200 x 50 px: a DefineFont4 (id 1) of box glyphs in TrueType, "AV"
// kerned by -200 of its 1000 units in GPOS, "VA" by -100 in its kern table
// (which GPOS overrides), used by an HTML field (id 2) at 20 px with
// kerning on: "AVA".
Bytes Font4TrueTypeMovie();

// Every text fixture, named, for the fuzzer's seed corpus.
std::vector<std::pair<std::string, Bytes>> TextFixtures();

}  // namespace zel::swf::fixtures
