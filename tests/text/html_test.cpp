/*
 * Checks ParseHtml and WriteHtml by comparing text. ParseHtml turns markup into styled runs, and
 * Describe flattens those runs into one short string, so a whole parse can be checked against a
 * literal. The parameterised cases send their markup through that path one at a time, while
 * separate tests cover very deep nesting and writing. The writing test feeds parsed runs to
 * WriteHtml, then parses the result again and compares the two descriptions. No state passes from
 * one test to another.
 */
#include "swf/text/html.h"

#include <gtest/gtest.h>

#include <sstream>

#include "swf/text/encoding.h"

namespace zel::swf::text {
namespace {

// Runs in short: text in braces, then what differs from the base format.
std::string Describe(const std::vector<StyledRun>& runs) {
    static const CharFormat base;
    // Indexed by the numeric value of the alignment, so the order of the words must follow the
    // enum. An enumerator added without a word here would read past the array.
    static const char* const kAlign[] = {"left", "right", "center", "justify"};
    std::ostringstream s;
    for (const StyledRun& r : runs) {
        std::string t = Utf32ToUtf8(r.text);
        // Line and paragraph ends are stored as a carriage return. Shown as a bar they can be read
        // in the expected strings, so the sample texts avoid a bar of their own.
        for (char& c : t)
            if (c == '\r') c = '|';
        s << '{' << t << '}';
        const CharFormat& f = r.format;
        if (f.bold) s << " b";
        if (f.italic) s << " i";
        if (f.underline) s << " u";
        if (f.bullet) s << " li";
        if (f.size != base.size) s << " size=" << f.size;
        if (f.font != base.font) s << " face=" << f.font;
        // The braces convert each channel to int, because an 8-bit channel would be streamed as a
        // character. The colour #ff8000 comes out as 255,128,0.
        if (!(f.color == base.color))
            s << " color=" << int{f.color.r} << ',' << int{f.color.g} << ',' << int{f.color.b};
        if (f.align != base.align) s << ' ' << kAlign[static_cast<int>(f.align)];
        // The target follows the last '>' and is printed even when empty. A target without a url
        // does not show.
        if (!f.url.empty()) s << " url=" << f.url << '>' << f.target;
        if (f.letterSpacing != 0) s << " spacing=" << f.letterSpacing;
        if (f.kerning) s << " kern";
        if (f.leftMargin != 0) s << " left=" << f.leftMargin;
        if (f.rightMargin != 0) s << " right=" << f.rightMargin;
        if (f.indent != 0) s << " indent=" << f.indent;
        if (f.blockIndent != 0) s << " block=" << f.blockIndent;
        if (f.leading != 0) s << " leading=" << f.leading;
        for (double t2 : f.tabStops)
            s << " tab=" << t2;
        // The semicolon ends a run, so the expected strings also fix where runs split: "{a}
        // b;{b};" is two runs, not one.
        s << ';';
    }
    return s.str();
}

// The name becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores. Options left out take their defaults.
struct HtmlCase {
    const char* name;
    std::string html;
    std::string expected;
    HtmlOptions options{};
};

class HtmlParsing : public testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlParsing, GivesTheRunsTheRuntimeReads) {
    EXPECT_EQ(Describe(ParseHtml(GetParam().html, CharFormat{}, GetParam().options)),
              GetParam().expected);
}

// Some results follow from numbers. In FontSizes the base of 12 plus 2 gives 14, and the nested -3
// counts from there to give 11. Equal neighbours merge, so 1.9, +0.5 and 0 all end at size 1 in
// the single run "{abc}". In AParagraphWithinOneIsNoTag the inner start is ignored, the first end
// closes the outer paragraph after "ab", and the last end finds nothing open.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlParsing,
    testing::Values(
        HtmlCase{"Plain", "Hello", "{Hello};"}, HtmlCase{"BoldThenNot", "<b>a</b>b", "{a} b;{b};"},
        HtmlCase{"Nested", "<b><i>x</i>y</b>z", "{x} b i;{y} b;{z};"},
        HtmlCase{"UpperCaseTags", "<B>x</B><U>y</U>", "{x} b;{y} u;"},
        HtmlCase{"Paragraphs", "<p>a</p><p>b</p>", "{a|b|};"},
        HtmlCase{"AStylesEndInsideAnotherEndsNothing", "<b>a<i>b</b>c</i>d</b>e",
                 "{a} b;{bc} b i;{d} b;{e};"},
        HtmlCase{"TextBeforeAParagraph", "a<p>b</p>", "{ab|};"},
        HtmlCase{"ParagraphsAndItemsEndApart", "<p><li><p>a</p></li></p><p><li>b</li></p>",
                 "{a||b|} li;{|};"},
        HtmlCase{"AParagraphWithinOneIsNoTag", "<p>a<p>b</p>c<p>d</p>e</p>", "{ab|cd|e};"},
        HtmlCase{"EmptyParagraph", "<p></p><p>b</p>", "{|b|};"},
        HtmlCase{"AParagraphEndTakesTheFontLastClosed",
                 "<p><font kerning='1'>a</font></p><p><b>b</b></p><b><p></p></b>",
                 "{a|} kern;{b} b;{||} kern;"},
        HtmlCase{"LineBreaks", "a<br>b<br/>", "{a|b|};"},
        HtmlCase{"Align", "<p align='RIGHT'>x</p><p align=\"justify\">y</p>",
                 "{x|} right;{y|} justify;"},
        HtmlCase{"FontSizes",
                 "<font size='+2'>a<font size=\"-3\">b</font></font><font size=30>c</font>",
                 "{a} size=14;{b} size=11;{c} size=30;"},
        HtmlCase{
            "FontFaceColourSpacing",
            "<font face=\"Box\" color=\"#ff8000\" letterSpacing=\"1.5\" kerning=\"1\">x</font>",
            "{x} face=Box color=255,128,0 spacing=1.5 kern;"},
        HtmlCase{"BadValuesAreIgnored", "<font size='big' color='red'>x</font>", "{x};"},
        HtmlCase{"FontSizesAreWholePointsFrom1To127",
                 "<font size='1.9'>a<font size='+0.5'>b</font></font><font size='0'>c</font>"
                 "<font size='300'>d<font size='+'>e</font></font>",
                 "{abc} size=1;{de} size=127;"},
        HtmlCase{"Entities", "&lt;&gt;&amp;&quot;&apos;&nbsp;&#65;&#x42;&bogus;&#xD800;",
                 "{<>&\"'\xC2\xA0"
                 "AB&bogus;\xEF\xBF\xBD};"},
        HtmlCase{"UnknownTagsKeepTheirText", "<span class='c'>a</span><img src='x'/>b", "{ab};"},
        HtmlCase{"UnclosedTagEndsTheText", "<b>a</b><i", "{a} b;"},
        HtmlCase{"StrayClosingTag", "a</b>b", "{ab};"},
        HtmlCase{"Comment", "a<!-- <b> -->b", "{ab};"},
        HtmlCase{"QuotedGreaterThan", "<a href=\"x>y\" target=\"_blank\">t</a>",
                 "{t} url=x>y>_blank;"},
        HtmlCase{"Bullets", "<li>one</li><li>two</li>", "{one|two|} li;"},
        HtmlCase{"TextFormat",
                 "<textformat leftmargin='5' rightmargin='6' indent='-7' blockindent='8' "
                 "leading='2' tabstops='10,20,x,30'>x</textformat>",
                 "{x} left=5 right=6 indent=-7 block=8 leading=2 tab=10 tab=20 tab=30;"},
        HtmlCase{"LineEndsInTheSource", "a\nb\r\nc\r", "{a|b|c|};"},
        HtmlCase{"NotMultiline", "<p>a</p><p>b<br>c</p>", "{abc};", HtmlOptions{false, false}},
        HtmlCase{"CondensedWhite", "a  \n\t b <b> c</b>", "{a b };{ c} b;",
                 HtmlOptions{true, true}},
        HtmlCase{"CondensedWhiteAloneBetweenTagsIsNothing", "\n <b> a\t</b> \n", "{ a } b;",
                 HtmlOptions{true, true}}),
    [](const auto& p) { return std::string(p.param.name); });

// Each level sets its own number as the indent, so the indent that reaches the text tells how many
// levels took effect. Without a limit it would be 4999.
TEST(HtmlParsing, DeepNestingStopsChangingTheFormatButKeepsTheText) {
    std::string html;
    for (int i = 0; i < 5000; ++i)
        html += "<textformat indent='" + std::to_string(i) + "'><b>";
    html += "deep";
    for (int i = 0; i < 5000; ++i)
        html += "</b></textformat>";
    html += "out";
    auto runs = ParseHtml(html, CharFormat{});
    // Stops here on a wrong count, since both runs are indexed below.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(Utf32ToUtf8(runs[0].text), "deep");
    EXPECT_TRUE(runs[0].format.bold);
    EXPECT_EQ(runs[0].format.indent, 127);  // the 128th of the tags that still count
    EXPECT_EQ(Utf32ToUtf8(runs[1].text), "out");
    EXPECT_FALSE(runs[1].format.bold);
}

// In the nested sample the font of size 14 is the last one closed, and the paragraph end takes
// that format. This is why an empty FONT of size 14 stands after the "d".
TEST(HtmlWriting, WritesTheRuntimesFormAndReadsBackTheSame) {
    CharFormat base;
    EXPECT_EQ(WriteHtml(ParseHtml("Hi", base)),
              "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" "
              "LETTERSPACING=\"0\" KERNING=\"0\">Hi</FONT></P>");
    EXPECT_EQ(WriteHtml(ParseHtml("", base)), "");  // no text, no paragraph
    // FONT tags nest: what differs opens inside, the same font again closes back out.
    EXPECT_EQ(
        WriteHtml(ParseHtml("<p>a<font size='14'>b<font face='X'>c</font></font>d</p>", base)),
        "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" "
        "LETTERSPACING=\"0\" KERNING=\"0\">a<FONT SIZE=\"14\">b<FONT FACE=\"X\">c</FONT>"
        "</FONT>d<FONT SIZE=\"14\"></FONT></FONT></P>");
    // The written markup differs from these samples in form, so the runs are compared and not the
    // markup. The quotes inside the font name and the ampersand would break the second parse if
    // they were written without escaping.
    for (const char* html :
         {"<p align='center'><b>a &amp; b</b> <i>c</i></p><p>d<u>e</u></p>",
          "<li>x</li><textformat leading='3' tabstops='4,5'><p>y</p></textformat>",
          "<p><font face='A &quot;B&quot;' size='9' color='#010203'><a href='u' "
          "target='t'>l</a></font></p>"}) {
        auto runs = ParseHtml(html, base);
        EXPECT_EQ(Describe(ParseHtml(WriteHtml(runs), base)), Describe(runs)) << html;
    }
}

}  // namespace
}  // namespace zel::swf::text
