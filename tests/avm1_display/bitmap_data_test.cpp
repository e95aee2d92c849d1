// flash.display.BitmapData: pixels kept as the runtime keeps them, its
// answers to wrong arguments, and its limits.
#include <gtest/gtest.h>

#include "display_fixture.h"

namespace zel::swf::test {
namespace {

// `name = new flash.display.BitmapData(w, h, transparent, fill)`.
std::string NewBitmap(const std::string& name, const std::string& w, const std::string& h,
                      const std::string& transparent, const std::string& fill) {
    return "Push " + fill + ", " + transparent + ", " + h + ", " + w +
           ", 4, \"flash\"\nGetVariable\nPush \"display\"\nGetMember\nPush \"BitmapData\"\n"
           "NewMethod\nPush \"" +
           name + "\"\nStackSwap\nSetVariable\n";
}

struct PixelCase {
    const char* name;
    const char* transparent;
    const char* set;   // setPixel32's colour
    const char* read;  // getPixel32 then, as a signed number
};

class Pixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(Pixels, ReadBackThroughPremultipliedStorage) {
    const PixelCase& c = GetParam();
    DisplayMovie m;
    m.version = 8;
    m.frames = {NewBitmap("b", "3", "3", c.transparent, "0") +
                CallOn("b", "setPixel32", {"1", "1", c.set}) + "Pop\n" +
                CallOn("b", "getPixel32", {"1", "1"}) + "Trace\n"};
    EXPECT_EQ(Joined(Play(m)), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    BitmapData, Pixels,
    ::testing::Values(
        // 0xAABBCCDD reads back 0xAABBCCDC, 0x12345678 as 0x12395571.
        PixelCase{"HalfAlpha", "true", "0xAABBCCDD", "-1430532900"},
        PixelCase{"LowAlpha", "true", "0x12345678", "305747313"},
        PixelCase{"Opaque", "true", "0xFF102030", "-15720400"},
        PixelCase{"ClearIsBlack", "true", "0x00FFFFFF", "0"},
        PixelCase{"OpaqueBitmapKeepsAlpha", "false", "0x12345678", "-13347208"}),
    [](const ::testing::TestParamInfo<PixelCase>& p) { return std::string(p.param.name); });

struct AnswerCase {
    const char* name;
    std::string call;  // assembler leaving the answer on the stack
    const char* answer;
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, AsTheRuntimeGivesThem) {
    const AnswerCase& c = GetParam();
    DisplayMovie m;
    m.version = 8;
    m.frames = {NewBitmap("b", "3", "3", "true", "0xFFFF0000") +
                NewBitmap("gone", "3", "3", "true", "0") + CallOn("gone", "dispose") + "Pop\n" +
                "Push 2, 2, 0, 0, 4, \"flash\"\nGetVariable\nPush \"geom\"\nGetMember\n"
                "Push \"Rectangle\"\nNewMethod\nPush \"r\"\nStackSwap\nSetVariable\n"
                "Push 0, 0, 2, \"flash\"\nGetVariable\nPush \"geom\"\nGetMember\n"
                "Push \"Point\"\nNewMethod\nPush \"p\"\nStackSwap\nSetVariable\n" +
                c.call + "Trace\n"};
    EXPECT_EQ(Joined(Play(m)), c.answer);
}

const std::vector<AnswerCase> kAnswers = {
    {"GetPixelWithoutY", CallOn("b", "getPixel", {"1"}), "-1"},
    {"GetPixelOutside", CallOn("b", "getPixel", {"3", "0"}), "0"},
    {"GetPixelOfDisposed", CallOn("gone", "getPixel", {"0", "0"}), "-1"},
    {"FillRectDone", CallOn("b", "fillRect", {"@r", "0"}), "0"},
    {"FillRectWithoutRect", CallOn("b", "fillRect", {"null", "0"}), "-1"},
    {"CopyChannelNoSource", CallOn("b", "copyChannel", {"null", "@r", "@p", "1", "2"}), "-2"},
    {"CopyChannelDisposedSource", CallOn("b", "copyChannel", {"@gone", "@r", "@p", "1", "2"}),
     "-3"},
    {"CopyChannelNoRect", CallOn("b", "copyChannel", {"@b", "null", "@p", "1", "2"}), "-4"},
    // A source channel that is none reads as 0: the red goes.
    {"CopyChannelFromNoChannel",
     CallOn("b", "copyChannel", {"@b", "@r", "@p", "0", "1"}) + "Pop\n" +
         CallOn("b", "getPixel32", {"0", "0"}),
     "-16777216"},
    {"FloodFillInside", CallOn("b", "floodFill", {"1", "1", "0"}), "1"},
    {"FloodFillOutside", CallOn("b", "floodFill", {"9", "1", "0"}), "0"},
    {"FloodFillWithItsOwnColour", CallOn("b", "floodFill", {"1", "1", "0xFFFF0000"}), "0"},
    // The four pixels of the rectangle are red.
    {"ThresholdCounts",
     CallOn("b", "threshold",
            {"@b", "@r", "@p", "\"==\"", "0xFFFF0000", "0xFF0000FF", "0xFFFFFFFF"}),
     "4"},
    // An operation it does not know is "<": all four are below.
    {"ThresholdUnknownOperation",
     CallOn("b", "threshold",
            {"@b", "@r", "@p", "\"=<\"", "0xFFFF0001", "0xFF0000FF", "0xFFFFFFFF"}),
     "4"},
    // Its colour keeps its alpha in an opaque bitmap, and reads back
    // premultiplied: 0x80FF0000 as 0x80800000.
    {"ThresholdIntoOpaque",
     NewBitmap("o", "3", "3", "false", "0") +
         CallOn("o", "threshold",
                {"@o", "@r", "@p", "\"==\"", "0xFF000000", "0x80FF0000", "0xFFFFFFFF"}) +
         "Pop\n" + CallOn("o", "getPixel32", {"0", "0"}),
     "-2139095040"},
    // The far corner at (0, 0) means nothing found.
    {"ColorBoundsOfLoneTopLeft",
     CallOn("b", "setPixel32", {"0", "0", "0xFF00FF00"}) + "Pop\n" +
         CallOn("b", "getColorBoundsRect", {"0xFFFFFFFF", "0xFF00FF00"}),
     "(x=0, y=0, w=0, h=0)"},
    {"ColorBoundsOfLoneMiddle",
     CallOn("b", "setPixel32", {"1", "1", "0xFF00FF00"}) + "Pop\n" +
         CallOn("b", "getColorBoundsRect", {"0xFFFFFFFF", "0xFF00FF00"}),
     "(x=1, y=1, w=1, h=1)"},
    // An opaque bitmap compares colour only, with the colour unmasked.
    {"ColorBoundsOpaqueIgnoresAlpha",
     NewBitmap("o", "3", "3", "false", "0xAABBCCDD") +
         CallOn("o", "getColorBoundsRect", {"0xFF000000", "0xAA000000"}),
     "(x=0, y=0, w=3, h=3)"},
    {"ColorBoundsOpaqueUnmaskedColour",
     NewBitmap("o", "3", "3", "false", "0xAABBCCDD") +
         CallOn("o", "getColorBoundsRect", {"0", "0xFF0000"}),
     "(x=0, y=0, w=0, h=0)"},
    {"HitTestWithoutFirstPoint", CallOn("b", "hitTest", {"null", "0", "@b"}), "-2"},
    {"HitTestAgainstNothing", CallOn("b", "hitTest", {"@p", "0", "1"}), "-3"},
    {"HitTestDisposedBitmap", CallOn("b", "hitTest", {"@p", "0", "@gone", "@p"}), "-3"},
    {"HitTestBitmapWithoutItsPoint", CallOn("b", "hitTest", {"@p", "0", "@b", "null"}), "-4"},
    // Against a threshold of 0, a clear pixel hits as part of a rectangle
    // but not as a lone point.
    {"HitTestClearPoint",
     CallOn("b", "fillRect", {"@r", "0"}) + "Pop\n" + CallOn("b", "hitTest", {"@p", "0", "@p"}),
     "false"},
    {"HitTestClearRectangle",
     CallOn("b", "fillRect", {"@r", "0"}) + "Pop\n" + CallOn("b", "hitTest", {"@p", "0", "@r"}),
     "true"},
    {"PixelDissolveIntoOpaque",
     NewBitmap("o", "3", "3", "false", "0") + NewBitmap("t", "3", "3", "true", "0x80FF0000") +
         CallOn("o", "pixelDissolve", {"@t", "@r", "@p", "0", "4"}) + "Pop\n" +
         CallOn("o", "getPixel32", {"0", "0"}),
     "-2139095040"},
    {"CompareSame", CallOn("b", "compare", {"@b"}), "0"},
    {"CompareDisposed", CallOn("b", "compare", {"@gone"}), "-2"},
};

INSTANTIATE_TEST_SUITE_P(BitmapData, Answers, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& p) {
                             return std::string(p.param.name);
                         });

struct SizeCase {
    const char* name;
    uint8_t version;
    const char* w;
    const char* h;
    const char* made;  // typeof the new BitmapData
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, FollowTheMoviesVersion) {
    const SizeCase& c = GetParam();
    DisplayMovie m;
    m.version = c.version;
    m.frames = {NewBitmap("b", c.w, c.h, "true", "0") + "Push \"b\"\nGetVariable\nTypeOf\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), c.made);
}

INSTANTIATE_TEST_SUITE_P(
    BitmapData, Sizes,
    ::testing::Values(SizeCase{"Swf8Largest", 8, "2880", "10", "object"},
                      SizeCase{"Swf8TooWide", 8, "2881", "10", "undefined"},
                      SizeCase{"Swf10Wide", 10, "8191", "10", "object"},
                      SizeCase{"Swf10TooWide", 10, "8192", "10", "undefined"},
                      SizeCase{"Swf10TooMany", 10, "4096", "4097", "undefined"},
                      SizeCase{"Empty", 10, "0", "10", "undefined"}),
    [](const ::testing::TestParamInfo<SizeCase>& p) { return std::string(p.param.name); });

TEST(BitmapData, AllTogetherStayWithinTheCap) {
    // Bitmaps of 64 MiB kept in an array: the cap refuses the third.
    DisplayMovie m;
    m.version = 10;
    m.frames = {
        "Push 0\nInitArray\nPush \"all\"\nStackSwap\nSetVariable\n"
        "Push \"i\", 0\nSetVariable\n"
        "loop:\n" +
        NewBitmap("b", "4096", "4095", "true", "0") + CallOn("all", "push", {"@b"}) +
        "Pop\nPush \"b\"\nGetVariable\nTypeOf\nTrace\n"
        "Push \"i\", \"i\"\nGetVariable\nIncrement\nSetVariable\n"
        "Push \"i\"\nGetVariable\nPush 3\nLess2\nIf loop\n"};
    EXPECT_EQ(Joined(Play(m)), "object|object|undefined");
}

}  // namespace
}  // namespace zel::swf::test
