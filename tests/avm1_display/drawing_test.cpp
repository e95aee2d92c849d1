// The drawing API and attachBitmap, drawn by the renderer.
#include <gtest/gtest.h>

#include "display_fixture.h"
#include "tests/swf/redraw_check.h"

namespace zel::swf::test {
namespace {

// A closed square of `fill` from (x, y), `size` pixels, on clip `clip`.
std::string Square(const std::string& clip, int x, int y, int size, const std::string& fill) {
    // CallOn leaves the method's result on the stack, so each call is followed by a Pop to keep
    // the stack level for the next one.
    auto point = [&](const char* m, int px, int py) {
        return CallOn(clip, m, {std::to_string(px), std::to_string(py)}) + "Pop\n";
    };
    // Only three sides are drawn: Square("c", 10, 10, 40, ...) goes (10, 10), (50, 10), (50, 50),
    // (10, 50), and endFill supplies the left side back to the start. No line style is set here,
    // so on a fresh clip the square has exactly `size` pixels a side, with no stroke to widen it.
    return CallOn(clip, "beginFill", {fill}) + "Pop\n" + point("moveTo", x, y) +
           point("lineTo", x + size, y) + point("lineTo", x + size, y + size) +
           point("lineTo", x, y + size) + CallOn(clip, "endFill") + "Pop\n";
}

// Arguments are Push operands, so the clip's name carries its own quotes inside the C++ string.
// Clip "c" sits at depth 1 of the main timeline, unmoved and unscaled, so its coordinates are also
// stage pixels in the tests that follow.
const std::string kMakeClip = CallOn("this", "createEmptyMovieClip", {"\"c\"", "1"}) + "Pop\n";

TEST(Drawing, FillsDrawAndLaterOnesCoverEarlierOnes) {
    DisplayMovie m;
    // The squares span 10 to 50 and 30 to 70 on both axes, so the width of the whole drawing is 70
    // - 10 = 60.
    m.frames = {kMakeClip + Square("c", 10, 10, 40, "0xFF0000") +
                Square("c", 30, 30, 40, "0x0000FF") + TraceMember("c", "_width")};
    Surface s;
    EXPECT_EQ(Joined(Render(m, 1, s)), "60");
    // (15, 15) lies in the red square alone and (65, 65) in the blue one alone; (40, 40) lies in
    // both and shows the one drawn last.
    EXPECT_EQ(RgbAt(s, 15, 15), 0xFF0000u);
    EXPECT_EQ(RgbAt(s, 40, 40), 0x0000FFu);  // where both are
    EXPECT_EQ(RgbAt(s, 65, 65), 0x0000FFu);
    EXPECT_EQ(RgbAt(s, 5, 5), 0xFFFFFFu);  // the stage
}

TEST(Drawing, AnOpenFillClosesAndLinesDrawOverIt) {
    // There is no endFill and no line back to (10, 10), so the fill has to be closed when it is
    // drawn. The line style is set after moveTo and switched off, by lineStyle without arguments,
    // before the other two sides, so only the top edge is stroked.
    DisplayMovie m;
    // Three sides only, with a thick green line along the top.
    m.frames = {kMakeClip + CallOn("c", "beginFill", {"0xFF0000"}) + "Pop\n" +
                CallOn("c", "moveTo", {"10", "10"}) + "Pop\n" +
                CallOn("c", "lineStyle", {"6", "0x00FF00"}) + "Pop\n" +
                CallOn("c", "lineTo", {"50", "10"}) + "Pop\n" + CallOn("c", "lineStyle") + "Pop\n" +
                CallOn("c", "lineTo", {"50", "50"}) + "Pop\n" +
                CallOn("c", "lineTo", {"10", "50"}) + "Pop\n"};
    Surface s;
    Render(m, 1, s);
    EXPECT_EQ(RgbAt(s, 30, 30), 0xFF0000u);
    // The 6 pixel stroke is centred on y = 10 and covers 7 to 13, over the fill's upper edge.
    EXPECT_EQ(RgbAt(s, 30, 10), 0x00FF00u);
    // Two pixels below the fill's lower edge. A stroke still in force there would cover 47 to 53
    // and turn this pixel green, so white shows that the bare lineStyle ended the line.
    EXPECT_EQ(RgbAt(s, 30, 52), 0xFFFFFFu);
}

TEST(Drawing, TheLineThatClosesAFillIsStrokedInTheLineStyleInForce) {
    // The fill is the side of the diagonal where x is greater than y. Point (27, 30) is on the
    // other side, 3 / sqrt(2) = 2.1 pixels from the diagonal, which is within the stroke's half
    // width of 3. Both the hit test and the pixel can therefore only come from a stroked closing
    // line.
    DisplayMovie m;
    // A triangle of two sides and a 6 px green line; endFill closes it
    // along the diagonal from (50, 50) back to (10, 10).
    m.frames = {kMakeClip + CallOn("c", "lineStyle", {"6", "0x00FF00"}) + "Pop\n" +
                CallOn("c", "moveTo", {"10", "10"}) + "Pop\n" +
                CallOn("c", "beginFill", {"0xFF0000"}) + "Pop\n" +
                CallOn("c", "lineTo", {"50", "10"}) + "Pop\n" +
                CallOn("c", "lineTo", {"50", "50"}) + "Pop\n" + CallOn("c", "endFill") + "Pop\n" +
                CallOn("c", "hitTest", {"27", "30", "true"}) + "Trace\n"};
    Surface s;
    EXPECT_EQ(Joined(Render(m, 1, s)), "true");
    EXPECT_EQ(RgbAt(s, 40, 20), 0xFF0000u);
    EXPECT_EQ(RgbAt(s, 27, 30), 0x00FF00u);  // outside the fill, on the closing line
    // Also beyond the diagonal, but about 14 pixels from it, so neither the fill nor the stroke
    // reaches it.
    EXPECT_EQ(RgbAt(s, 20, 40), 0xFFFFFFu);
}

TEST(Drawing, GradientFillsFollowTheirBox) {
    // InitArray takes its elements from the top of the stack, so they are pushed last first:
    // colors becomes [0xFF0000, 0x0000FF] and ratios [0, 255]. SetVariable wants the name beneath
    // the value, hence the StackSwap after each name.
    DisplayMovie m;
    // Red on the left to blue on the right across a 100 pixel box.
    std::string box =
        "Push \"matrixType\", \"box\", \"x\", 0, \"y\", 0, \"w\", 100, \"h\", 100, "
        "\"r\", 0, 6\nInitObject\nPush \"box\"\nStackSwap\nSetVariable\n"
        "Push 0x0000FF, 0xFF0000, 2\nInitArray\nPush \"colors\"\nStackSwap\n"
        "SetVariable\nPush 100, 100, 2\nInitArray\nPush \"alphas\"\nStackSwap\n"
        "SetVariable\nPush 255, 0, 2\nInitArray\nPush \"ratios\"\nStackSwap\n"
        "SetVariable\n";
    m.frames = {
        kMakeClip + box +
        CallOn("c", "beginGradientFill", {"\"linear\"", "@colors", "@alphas", "@ratios", "@box"}) +
        "Pop\n" + CallOn("c", "moveTo", {"0", "0"}) + "Pop\n" +
        CallOn("c", "lineTo", {"100", "0"}) + "Pop\n" + CallOn("c", "lineTo", {"100", "100"}) +
        "Pop\n" + CallOn("c", "lineTo", {"0", "100"}) + "Pop\n" + CallOn("c", "endFill") + "Pop\n"};
    Surface s;
    Render(m, 1, s);
    // Samples are taken just inside the edges, where the colour is nearly but not wholly pure:
    // about 2.5 % of the way across, red is near 249 and blue near 6. The bounds leave room for
    // rounding, as does the tolerance of 12 at the middle.
    uint32_t left = RgbAt(s, 2, 50), right = RgbAt(s, 97, 50), middle = RgbAt(s, 50, 50);
    EXPECT_GT(left >> 16, 0xF0u);
    EXPECT_LT(left & 0xFF, 0x10u);
    EXPECT_GT(right & 0xFF, 0xF0u);
    EXPECT_LT(right >> 16, 0x10u);
    EXPECT_NEAR(static_cast<double>(middle >> 16), 128, 12);
}

TEST(Drawing, BitmapFillsAndAttachedBitmapsShowTheirPixelsAsTheyChange) {
    // The constructor's arguments are pushed last first: width 4, height 4, not transparent,
    // opaque green. The matrix makes each bitmap pixel a 5 x 5 block, so the four of them exactly
    // span the 20 pixel square, while clip "d" shows the bitmap unscaled.
    DisplayMovie m;
    m.version = 8;
    // A 4 x 4 green bitmap fills a square scaled by 5, and is attached to a
    // second clip at (60, 0); then a pixel of it turns red.
    std::string bmp =
        "Push 0xFF00FF00, false, 4, 4, 4, \"flash\"\nGetVariable\nPush \"display\"\n"
        "GetMember\nPush \"BitmapData\"\nNewMethod\nPush \"b\"\nStackSwap\n"
        "SetVariable\n"
        "Push \"a\", 5, \"b\", 0, \"c\", 0, \"d\", 5, \"tx\", 0, \"ty\", 0, 6\n"
        "InitObject\nPush \"scale\"\nStackSwap\nSetVariable\n";
    // Both clips are given the same variable "b", and the second frame changes only that bitmap,
    // without drawing or attaching again. Red in both places then shows that the fill and the
    // attachment read the live pixels.
    m.frames = {kMakeClip + bmp + CallOn("c", "beginBitmapFill", {"@b", "@scale", "false"}) +
                    "Pop\n" + CallOn("c", "moveTo", {"0", "0"}) + "Pop\n" +
                    CallOn("c", "lineTo", {"20", "0"}) + "Pop\n" +
                    CallOn("c", "lineTo", {"20", "20"}) + "Pop\n" +
                    CallOn("c", "lineTo", {"0", "20"}) + "Pop\n" + CallOn("c", "endFill") +
                    "Pop\n" + CallOn("this", "createEmptyMovieClip", {"\"d\"", "2"}) + "Pop\n" +
                    SetMember("d", "_x", "60") + CallOn("d", "attachBitmap", {"@b", "1"}) + "Pop\n",
                CallOn("b", "setPixel32", {"0", "0", "0xFFFF0000"}) + "Pop\n"};
    Surface one;
    Render(m, 1, one);
    EXPECT_EQ(RgbAt(one, 10, 10), 0x00FF00u);
    EXPECT_EQ(RgbAt(one, 61, 1), 0x00FF00u);
    EXPECT_EQ(RgbAt(one, 30, 10), 0xFFFFFFu);
    Surface two;
    Render(m, 2, two);
    // Bitmap pixel (0, 0) covers 0 to 5 in the fill but only stage pixel (60, 0) in "d"; (62, 2)
    // is bitmap pixel (2, 2), which stays green.
    EXPECT_EQ(RgbAt(two, 2, 2), 0xFF0000u);
    EXPECT_EQ(RgbAt(two, 60, 0), 0xFF0000u);
    EXPECT_EQ(RgbAt(two, 62, 2), 0x00FF00u);
}

TEST(Drawing, BitmapChangedByScriptsIsDrawnAgainWhenOnlyChangesAreDrawn) {
    // An attached bitmap keeps its id while its pixels change: drawing only
    // what changed must still draw it anew.
    DisplayMovie m;
    m.version = 8;
    m.frames = {
        "Push 0xFF0000FF, false, 40, 40, 4, \"flash\"\nGetVariable\nPush \"display\"\n"
        "GetMember\nPush \"BitmapData\"\nNewMethod\nPush \"b\"\nStackSwap\n"
        "SetVariable\n" +
        CallOn("this", "attachBitmap", {"@b", "1"}) + "Pop\n"};
    // Seven more frames each turn one further pixel yellow, at x = 4, 8, up to 28 in row 5, all
    // within the 40 pixel bitmap. With the frame that creates it this makes the 8 frames set in
    // `run`, so each later frame has a change to draw.
    for (int f = 1; f < 8; ++f)
        m.frames.push_back(CallOn("b", "setPixel", {std::to_string(f * 4), "5", "0xFFFF00"}) +
                           "Pop\n");
    // Built once, so that each Player handed to the lambda loads the same bytes.
    const std::vector<uint8_t> movie = Build(m);
    RedrawRun run;
    run.width = 550;  // the stage's pixels, each bitmap pixel one of them
    run.height = 400;
    run.frames = 8;
    EXPECT_TRUE(DrawsAlikeBothWays([&](Player& p) { p.LoadMovieData(movie); }, run));
}

TEST(Drawing, AClipMadeAMaskShowsOnlyAsTheMask) {
    // The mask's square is moved to x = 10, so it covers 10 to 30 across and 0 to 20 down. The two
    // later calls, with a name that finds no clip and with no argument, return false and undefined
    // and must leave the first mask in place; the first picture is taken after them.
    DisplayMovie m;
    m.frames = {kMakeClip + Square("c", 0, 0, 40, "0xFF0000") +
                    CallOn("this", "createEmptyMovieClip", {"\"k\"", "2"}) + "Pop\n" +
                    Square("k", 0, 0, 20, "0x0000FF") + SetMember("k", "_x", "10") +
                    CallOn("c", "setMask", {"@k"}) + "Trace\n" +
                    CallOn("c", "setMask", {"\"nothing\""}) + "Trace\n" + CallOn("c", "setMask") +
                    "Trace\n",
                CallOn("c", "setMask", {"null"}) + "Trace\n"};
    Surface one;
    EXPECT_EQ(Joined(Render(m, 1, one)), "true|false|undefined");
    EXPECT_EQ(RgbAt(one, 15, 5), 0xFF0000u);  // the clip, inside the mask
    EXPECT_EQ(RgbAt(one, 5, 5), 0xFFFFFFu);   // outside it
    EXPECT_EQ(RgbAt(one, 35, 35), 0xFFFFFFu);
    Surface two;
    // The second frame's null takes the mask away and returns true. Clip "k" is then an ordinary
    // clip again, at depth 2 over "c" at depth 1.
    EXPECT_EQ(Joined(Render(m, 2, two)), "true|false|undefined|true");
    EXPECT_EQ(RgbAt(two, 5, 5), 0xFF0000u);   // the whole clip again
    EXPECT_EQ(RgbAt(two, 15, 5), 0x0000FFu);  // and the mask drawn above it
}

TEST(Drawing, HitTestsByShapeMeetStrokesByTheirWidth) {
    DisplayMovie m;
    auto hit = [](const char* x, const char* y) {
        return CallOn("c", "hitTest", {x, y, "true"}) + "Trace\n";
    };
    // A width of 10 reaches 5 pixels from the line: y = 24 is within 20 + 5 and 26 is not, and
    // past the end at x = 110, 114 is within 115 and 116 is not.
    m.frames = {kMakeClip + CallOn("c", "lineStyle", {"10", "0"}) + "Pop\n" +
                CallOn("c", "moveTo", {"10", "20"}) + "Pop\n" +
                CallOn("c", "lineTo", {"110", "20"}) + "Pop\n" + hit("60", "24") + hit("60", "26") +
                hit("114", "20") + hit("116", "20")};
    // Half the width either side, and round ends.
    EXPECT_EQ(Joined(Play(m)), "true|false|true|false");
}

TEST(Drawing, ClearRemovesTheDrawingAndDuplicatesCopyIt) {
    DisplayMovie m;
    // The duplicate is made before the clear and must keep its own drawing afterwards: "c"
    // measures 0 while "e" still measures 20. Moved to x = 40, "e" covers 40 to 60, clear of where
    // "c" was.
    m.frames = {kMakeClip + Square("c", 0, 0, 20, "0xFF0000") +
                CallOn("c", "duplicateMovieClip", {"\"e\"", "5"}) + "Pop\n" +
                SetMember("e", "_x", "40") + CallOn("c", "clear") + "Pop\n" +
                TraceMember("c", "_width") + TraceMember("e", "_width")};
    Surface s;
    EXPECT_EQ(Joined(Render(m, 1, s)), "0|20");
    EXPECT_EQ(RgbAt(s, 10, 10), 0xFFFFFFu);
    EXPECT_EQ(RgbAt(s, 50, 10), 0xFF0000u);
}

}  // namespace
}  // namespace zel::swf::test
