// TextField and TextFormat on the text module's fields.
#include <gtest/gtest.h>

#include "display_fixture.h"
#include "swf/format/tags.h"
#include "swf/text/edit_text.h"
#include "swf/writer/text_tags.h"
#include "text_fixtures.h"

namespace zel::swf::test {
namespace {

// createTextField("f", 1, 10, 20, 100, 30) and a reference to it in `f`.
const std::string kMakeField =
    CallOn("this", "createTextField", {"\"f\"", "1", "10", "20", "100", "30"}) +
    "Pop\nPush \"f\"\nGetVariable\nPush \"f\"\nStackSwap\nSetVariable\n";

TEST(TextField, CreateTextFieldMakesAFieldObject) {
    for (uint8_t version : {7, 8}) {
        DisplayMovie m;
        m.version = version;
        m.frames = {CallOn("this", "createTextField", {"\"f\"", "1", "10", "20", "100", "30"}) +
                    "Trace\nPush \"f\"\nGetVariable\nTypeOf\nTrace\n" + TraceMember("f", "_x") +
                    TraceMember("f", "_width") + TraceMember("f", "_name") +
                    SetMember("f", "text", "\"hello\"") + TraceMember("f", "text") +
                    TraceMember("f", "length") + CallOn("f", "removeTextField") + "Pop\n" +
                    TraceMember("f", "text")};
        // The runtime returns the field from SWF 8 on.
        std::string made = version >= 8 ? "_level0.f" : "undefined";
        EXPECT_EQ(Joined(Play(m)), made + "|object|10|100|f|hello|5|undefined")
            << "SWF " << int{version};
    }
}

TEST(TextField, AFieldShowsItsVariable) {
    DisplayMovie m;
    m.version = 6;
    m.define = [](writer::MovieWriter& w) {
        text::EditTextDefinition d = text::ScriptFieldDefinition(Rect{0, 2000, 0, 400});
        d.variableName = "shown";
        d.hasText = true;
        d.initialText = "first";
        d.id = 1;
        std::vector<uint8_t> body = writer::DefineEditTextBody(d);
        w.Tag(TagCode::DefineEditText, body);
        PlaceNamed(w, 1, 1, "field");
    };
    m.frames = {// The field's text gives the undefined variable its value.
                "Push \"shown\"\nGetVariable\nTrace\n"
                // The variable sets the field; the field's text sets it.
                "Push \"shown\", \"second\"\nSetVariable\n" +
                TraceMember("field", "text") + SetMember("field", "text", "\"third\"") +
                "Push \"shown\"\nGetVariable\nTrace\n" + TraceMember("field", "variable")};
    EXPECT_EQ(Joined(Play(m)), "first|second|third|shown");
}

TEST(TextField, FormatsOfRanges) {
    DisplayMovie m;
    m.frames = {kMakeField + SetMember("f", "text", "\"abcd\"") +
                "Push 0, \"TextFormat\"\nNewObject\nPush \"bold\"\nStackSwap\nSetVariable\n" +
                SetMember("bold", "bold", "true") +
                CallOn("f", "setTextFormat", {"0", "2", "@bold"}) + "Pop\n" +
                // Characters 0 and 1 are bold; the whole text is not all bold.
                CallOn("f", "getTextFormat", {"0"}) + "Push \"bold\"\nGetMember\nTrace\n" +
                CallOn("f", "getTextFormat", {"2"}) + "Push \"bold\"\nGetMember\nTrace\n" +
                CallOn("f", "getTextFormat") + "Push \"bold\"\nGetMember\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), "true|false|null");
}

TEST(TextField, TabIndexOfAFieldIsUnsigned) {
    DisplayMovie m;
    m.frames = {kMakeField + TraceMember("f", "tabIndex") + SetMember("f", "tabIndex", "-4") +
                TraceMember("f", "tabIndex") + SetMember("f", "tabIndex", "\"x\"") +
                TraceMember("f", "tabIndex")};
    EXPECT_EQ(Joined(Play(m)), "undefined|4294967292|0");
}

TEST(TextField, AnAutoSizedFieldsXFollowsItsBox) {
    DisplayMovie m;
    // Empty and auto-sized at its right edge, the 100 px field is 4 px wide
    // at 106; _x set then places that edge.
    m.frames = {kMakeField + SetMember("f", "autoSize", "\"right\"") + TraceMember("f", "_x") +
                TraceMember("f", "_width") + SetMember("f", "_x", "0") + TraceMember("f", "_x")};
    EXPECT_EQ(Joined(Play(m)), "106|4|0");
}

TEST(TextField, WidthAndHeightSizeTheBoxNotTheScale) {
    DisplayMovie m;
    // The box takes 50 x 40 px at its left top corner; the scale stays. Auto-
    // sized at its right edge, the empty field is 4 px at 56; 20 px wide from
    // there, it shrinks again to its right edge, 72.
    m.frames = {kMakeField + SetMember("f", "_width", "50") + SetMember("f", "_height", "40") +
                TraceMember("f", "_width") + TraceMember("f", "_height") +
                TraceMember("f", "_xscale") + SetMember("f", "autoSize", "\"right\"") +
                SetMember("f", "_width", "20") + TraceMember("f", "_x") +
                TraceMember("f", "_width") + TraceMember("f", "_height")};
    EXPECT_EQ(Joined(Play(m)), "50|40|100|72|4|4");
}

TEST(TextField, ASizeSetIsTheBoxsAndAutoSizeWorksFromWhereItLeftTheBox) {
    DisplayMovie m;
    // Auto-sized at its right edge the field is 4 px wide at 106; a width of
    // 50 from there moves that edge to 156, where auto-size leaves 4 px again.
    m.frames = {kMakeField + SetMember("f", "autoSize", "\"right\"") +
                SetMember("f", "_width", "50") + TraceMember("f", "_x") +
                TraceMember("f", "_width")};
    EXPECT_EQ(Joined(Play(m)), "152|4");
    // Without auto-size the size stays as set, and is no scale.
    m.frames = {kMakeField + SetMember("f", "_width", "50") + SetMember("f", "_height", "60") +
                TraceMember("f", "_x") + TraceMember("f", "_width") + TraceMember("f", "_height") +
                TraceMember("f", "_xscale") + TraceMember("f", "_yscale")};
    EXPECT_EQ(Joined(Play(m)), "10|50|60|100|100");
}

TEST(TextField, ATurnedFieldsBoundsAreWholeTwips) {
    DisplayMovie m;
    // 2000 x 600 twips turned by 5 degrees: its left corner at -52.29 and its
    // right one at 1992.39 twips from its origin come to 2044 whole twips.
    m.frames = {kMakeField + SetMember("f", "_rotation", "5") + TraceMember("f", "_width")};
    EXPECT_EQ(Joined(Play(m)), "102.2");
}

TEST(TextFormat, GetTextExtentMeasuresInTheMoviesFont) {
    DisplayMovie m;
    m.define = [](writer::MovieWriter& w) {
        w.Tag(TagCode::DefineFont2, writer::DefineFont23Body(fixtures::BoxFont(1, "Box", U"A")));
    };
    m.frames = {std::string("Push 20, \"Box\", 2, \"TextFormat\"\nNewObject\nPush \"tf\"\n"
                            "StackSwap\nSetVariable\n") +
                CallOn("tf", "getTextExtent", {"\"AA\""}) + "Push \"e\"\nStackSwap\nSetVariable\n" +
                TraceMember("e", "ascent") + TraceMember("e", "descent") +
                TraceMember("e", "width") + TraceMember("e", "height") +
                TraceMember("e", "textFieldWidth") + TraceMember("e", "textFieldHeight")};
    // Box glyphs at 20 px: ascent 15.6 and descent 3.9 px, rounded; 10 px
    // advances; the field around them 2 px wider on each side.
    EXPECT_EQ(Joined(Play(m)), "16|4|20|20|24|24");
}

struct FormatCase {
    const char* name;
    const char* property;
    const char* value;  // Push operands
    const char* read;   // what the property reads back
};

class TextFormatField : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TextFormatField, KeepsWhatTheRuntimeKeeps) {
    const FormatCase& c = GetParam();
    DisplayMovie m;
    m.frames = {std::string("Push 0, \"TextFormat\"\nNewObject\nPush \"tf\"\nStackSwap\n"
                            "SetVariable\n") +
                SetMember("tf", "align", "\"right\"") + SetMember("tf", c.property, c.value) +
                TraceMember("tf", c.property)};
    EXPECT_EQ(Joined(Play(m)), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    TextFormat, TextFormatField,
    ::testing::Values(FormatCase{"FontAsString", "font", "-11", "-11"},
                      FormatCase{"SizeTruncated", "size", "-10.9", "-10"},
                      FormatCase{"ColorUnsigned", "color", "-11", "4294967285"},
                      FormatCase{"MarginNeverNegative", "leftMargin", "-5", "0"},
                      FormatCase{"AlignIgnoringCase", "align", "\"CENTER\"", "center"},
                      FormatCase{"AlignNullKept", "align", "null", "right"},
                      FormatCase{"AlignInvalidKept", "align", "\"middle\"", "right"},
                      FormatCase{"LeadingMayBeNegative", "leading", "-5", "-5"},
                      FormatCase{"LetterSpacingKeepsNaN", "letterSpacing", "\"x\"", "NaN"},
                      FormatCase{"BoldUnset", "bold", "null", "null"},
                      FormatCase{"DisplayInvalid", "display", "\"x\"", "block"},
                      FormatCase{"DisplayInline", "display", "\"inline\"", "inline"}),
    [](const ::testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

TEST(Selection, FocusSelectsAllAndReplaceSelFollowsTheCaret) {
    DisplayMovie m;
    m.version = 8;
    auto focus = [](const std::string& what) {
        return "Push " + what + ", 1, \"Selection\"\nGetVariable\nPush \"setFocus\"\nCallMethod\n";
    };
    auto selection = [](const char* method) {
        return std::string("Push 0, \"Selection\"\nGetVariable\nPush \"") + method +
               "\"\nCallMethod\nTrace\n";
    };
    m.frames = {kMakeField + SetMember("f", "text", "\"abcd\"") + selection("getFocus") +
                selection("getBeginIndex") + CallOn("f", "replaceSel", {"\"|\""}) + "Pop\n" +
                TraceMember("f", "text") + focus("\"f\"") + "Trace\n" + selection("getFocus") +
                selection("getEndIndex") + CallOn("f", "replaceSel", {"\"xy\""}) + "Pop\n" +
                TraceMember("f", "text") + selection("getBeginIndex") + focus("\"nothing\"") +
                "Trace\n" + CallOn("f", "removeTextField") + "Pop\n" + selection("getFocus")};
    // No focus: the field's own selection (at its start) takes the text; a
    // focused field is selected whole; a field that goes takes the focus along.
    EXPECT_EQ(Joined(Play(m)), "null|-1||abcd|true|_level0.f|5|xy|2|false|null");
}

TEST(StaticText, HitTestsByShapeMeetItsGlyphs) {
    DisplayMovie m;
    // "A B" in 20 px box glyphs on a baseline at 20 px: A covers about 1..9
    // px across, the space nothing, B 16..24; each 6..20 px down.
    m.define = [](writer::MovieWriter& w) {
        text::FontDefinition font = fixtures::BoxFont(1, "Box", U"AB ");
        w.Tag(TagCode::DefineFont2, writer::DefineFont23Body(font));
        w.Tag(TagCode::DefineText2,
              writer::DefineTextBody(fixtures::BoxText(2, 1, font, U"A B", 400, {}, 0, 400)));
        w.Place(1, 2);
    };
    auto hit = [](const char* x, const char* y) {
        return CallOn("this", "hitTest", {x, y, "true"}) + "Trace\n";
    };
    m.frames = {hit("5", "15") + hit("12", "15") + hit("20", "15") + hit("5", "3")};
    EXPECT_EQ(Joined(Play(m)), "true|false|true|false");
}

TEST(TextSnapshot, ReadsAndSearchesTheStaticTextsOfAClip) {
    DisplayMovie m;
    m.version = 8;
    m.define = [](writer::MovieWriter& w) {
        text::FontDefinition font = fixtures::BoxFont(1, "Box", U"ABCDEF");
        w.Tag(TagCode::DefineFont2, writer::DefineFont23Body(font));
        w.Tag(TagCode::DefineText2,
              writer::DefineTextBody(fixtures::BoxText(2, 1, font, U"ABC", 400, {}, 0, 400)));
        w.Tag(TagCode::DefineText2,
              writer::DefineTextBody(fixtures::BoxText(3, 1, font, U"DEF", 400, {}, 0, 900)));
        w.Place(2, 3).Place(1, 2);
    };
    auto find = [](const char* start, const char* what, const char* exact) {
        return CallOn("s", "findText", {start, what, exact}) + "Trace\n";
    };
    m.frames = {CallOn("this", "getTextSnapshot") + "Push \"s\"\nStackSwap\nSetVariable\n" +
                CallOn("s", "getCount") + "Trace\n" + CallOn("s", "getText", {"1", "5"}) +
                "Trace\n" + find("0", "\"cd\"", "false") + find("0", "\"cd\"", "true") +
                find("4", "\"CD\"", "true") + CallOn("s", "findText", {"0", "\"C\""}) + "Trace\n"};
    // Texts by depth; a search from past a match or without all three
    // arguments finds nothing.
    EXPECT_EQ(Joined(Play(m)), "6|BCDE|2|-1|-1|undefined");
}

TEST(TextFormat, GetTextExtentMeasuresTheTextAndItsField) {
    DisplayMovie m;
    m.version = 8;
    m.frames = {"Push 0, \"TextFormat\"\nNewObject\nPush \"tf\"\nStackSwap\nSetVariable\n" +
                SetMember("tf", "size", "20") + CallOn("tf", "getTextExtent", {"\"WWWW\""}) +
                "Push \"one\"\nStackSwap\nSetVariable\n" +
                CallOn("tf", "getTextExtent", {"\"WWWW WWWW\"", "30"}) +
                "Push \"two\"\nStackSwap\nSetVariable\n"
                "Push \"one\"\nGetVariable\nPush \"width\"\nGetMember\nPush 0\nGreater\nTrace\n"
                "Push \"one\"\nGetVariable\nPush \"textFieldWidth\"\nGetMember\n"
                "Push \"one\"\nGetVariable\nPush \"width\"\nGetMember\nSubtract\nTrace\n"
                "Push \"two\"\nGetVariable\nPush \"height\"\nGetMember\n"
                "Push \"one\"\nGetVariable\nPush \"height\"\nGetMember\nGreater\nTrace\n"};
    // Wrapped at a narrow width, two lines are taller than one.
    EXPECT_EQ(Joined(Play(m)), "true|4|true");
}

}  // namespace
}  // namespace zel::swf::test
