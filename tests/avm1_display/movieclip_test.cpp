// MovieClip methods and properties on the display list.
#include <gtest/gtest.h>

#include "display_fixture.h"

namespace zel::swf::test {
namespace {

struct DepthCase {
    const char* name;
    const char* argument;  // assembler Push operands
    const char* depth;     // clip a's depth after swapDepths
};

class SwapDepths : public ::testing::TestWithParam<DepthCase> {};

// Clips a (depth 1) and b (depth 5) made by the script; a.swapDepths(x).
TEST_P(SwapDepths, TakesDepthsInThirtyTwoBitsAndSiblingsByValueOrPath) {
    const DepthCase& c = GetParam();
    DisplayMovie m;
    m.frames = {std::string("Push 1, \"a\", 2\n Push \"this\"\n GetVariable\n"
                            "Push \"createEmptyMovieClip\"\n CallMethod\n Pop\n"
                            "Push 5, \"b\", 2\n Push \"this\"\n GetVariable\n"
                            "Push \"createEmptyMovieClip\"\n CallMethod\n Pop\n"
                            "Push ") +
                c.argument +
                ", 1, \"a\"\n GetVariable\n Push \"swapDepths\"\n CallMethod\n Pop\n"
                "Push 0, \"a\"\n GetVariable\n Push \"getDepth\"\n CallMethod\n Trace\n"};
    EXPECT_EQ(Joined(Play(m)), c.depth);
}

INSTANTIATE_TEST_SUITE_P(
    MovieClip, SwapDepths,
    ::testing::Values(
        DepthCase{"Number", "7", "7"}, DepthCase{"Fraction", "-1.75", "-1"},
        DepthCase{"Wraps", "4294967297.1", "1"}, DepthCase{"NaN", "\"x\"", "0"},
        DepthCase{"Undefined", "undefined", "1"}, DepthCase{"Highest", "2130690044", "2130690044"},
        DepthCase{"AboveHighest", "2130690045", "1"}, DepthCase{"Lowest", "-16384", "-16384"},
        DepthCase{"BelowLowest", "-16385", "1"}, DepthCase{"SiblingByPath", "\"../b\"", "5"}),
    [](const ::testing::TestParamInfo<DepthCase>& p) { return std::string(p.param.name); });

TEST(MovieClip, AttachMovieTakesDepthsUpToTheHighest) {
    DisplayMovie m;
    m.define = [](writer::MovieWriter& w) { DefineSprite(w, 2, {""}, "thing"); };
    m.frames = {
        "Push 2130690044, \"a\", \"thing\", 3\n Push \"this\"\n GetVariable\n"
        "Push \"attachMovie\"\n CallMethod\n Trace\n"
        "Push 2130690045, \"b\", \"thing\", 3\n Push \"this\"\n GetVariable\n"
        "Push \"attachMovie\"\n CallMethod\n Trace\n"};
    EXPECT_EQ(Joined(Play(m)), "_level0.a|undefined");
}

TEST(MovieClip, ANamedShapeStandsForItsTimeline) {
    DisplayMovie m;
    m.define = [](writer::MovieWriter& w) {
        w.DefineShape(Square(1, 200));
        PlaceNamed(w, 1, 1, "shape");
    };
    m.frames = {"Push \"shape\"\n GetVariable\n Trace\n"};
    EXPECT_EQ(Joined(Play(m)), "_level0");
}

TEST(MovieClip, AMirroredClipReadsPositiveScalesAndStaysMirrored) {
    DisplayMovie m;
    m.define = [](writer::MovieWriter& w) {
        w.DefineShape(Square(1, 200));
        DefineParentSprite(w, 2, 1, "s", "");
        PlaceObject p;
        p.depth = 1;
        p.characterId = 2;
        p.name = "c";
        p.matrix = Matrix{-1, 0, 0, 1, 2000, 0};
        w.Place(p);
    };
    // After a scale the square is still left of the clip and below it (a
    // half turn without the mirror would put it above).
    m.frames = {
        TraceMember("c", "_xscale") + TraceMember("c", "_yscale") + TraceMember("c", "_rotation") +
        SetMember("c", "_xscale", "200") + CallOn("c", "hitTest", {"85", "5", "true"}) + "Trace\n" +
        CallOn("c", "hitTest", {"85", "-5", "true"}) + "Trace\n" + TraceMember("c", "_yscale")};
    EXPECT_EQ(Joined(Play(m)), "100|100|180|true|false|100");
}

TEST(MovieClip, LockRootMakesAClipTheRootOfWhatItHolds) {
    DisplayMovie m;
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"outer\"", "1"}) + "Pop\n" +
                CallOn("outer", "createEmptyMovieClip", {"\"inner\"", "1"}) + "Pop\n" +
                "Push \"outer.inner._root\"\nGetVariable\nTrace\n" +
                SetMember("outer", "_lockroot", "true") + TraceMember("outer", "_lockroot") +
                "Push \"outer.inner._root\"\nGetVariable\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), "_level0|true|_level0.outer");
}

TEST(MovieClip, HitTestsByShapeFollowTheFills) {
    // A square with a square hole (two contours of one fill, even-odd).
    auto rect = [](int x, int y, int w) {
        return CallOn("c", "moveTo", {std::to_string(x), std::to_string(y)}) + "Pop\n" +
               CallOn("c", "lineTo", {std::to_string(x + w), std::to_string(y)}) + "Pop\n" +
               CallOn("c", "lineTo", {std::to_string(x + w), std::to_string(y + w)}) + "Pop\n" +
               CallOn("c", "lineTo", {std::to_string(x), std::to_string(y + w)}) + "Pop\n" +
               CallOn("c", "lineTo", {std::to_string(x), std::to_string(y)}) + "Pop\n";
    };
    DisplayMovie m;
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"c\"", "1"}) + "Pop\n" +
                CallOn("c", "beginFill", {"0xFF0000"}) + "Pop\n" + rect(0, 0, 100) +
                rect(25, 25, 50) + CallOn("c", "endFill") + "Pop\n" +
                CallOn("c", "hitTest", {"10", "10", "true"}) + "Trace\n" +
                CallOn("c", "hitTest", {"50", "50", "true"}) + "Trace\n" +
                CallOn("c", "hitTest", {"50", "50", "false"}) + "Trace\n" +
                CallOn("c", "hitTest", {"150", "50", "false"}) + "Trace\n"};
    EXPECT_EQ(Joined(Play(m)), "true|false|true|false");
}

TEST(MovieClip, HitTestsByShapeMeetMasksAsTheRuntimeDoes) {
    DisplayMovie m;
    // Sprite 3: a 10 px square as a clip layer over a 20 px one. The main
    // timeline: "layered" (sprite 3), "masked" (a 20 px square in a sprite)
    // that "mask" (a 10 px square) masks, and "plain" under a clip layer.
    m.define = [](writer::MovieWriter& w) {
        w.DefineShape(Square(1, 200));
        w.DefineShape(Square(2, 400));
        writer::TimelineWriter layered;
        PlaceObject layer;
        layer.depth = 1;
        layer.characterId = 1;
        layer.clipDepth = 5;
        layered.Place(layer).Place(2, 2).ShowFrame();
        w.DefineSprite(3, layered);
        writer::TimelineWriter big;
        big.Place(1, 2).ShowFrame();
        w.DefineSprite(4, big);
        writer::TimelineWriter small;
        small.Place(1, 1).ShowFrame();
        w.DefineSprite(5, small);
        PlaceNamed(w, 1, 3, "layered");
        PlaceNamed(w, 2, 4, "masked");
        PlaceNamed(w, 3, 5, "mask");
        PlaceObject outer;
        outer.depth = 4;
        outer.characterId = 1;
        outer.clipDepth = 6;
        w.Place(outer);
        PlaceNamed(w, 5, 4, "plain");
    };
    auto hit = [](const char* clip, const char* x, const char* y) {
        return CallOn(clip, "hitTest", {x, y, "true"}) + "Trace\n";
    };
    m.frames = {CallOn("masked", "setMask", {"@mask"}) + "Pop\n" + hit("layered", "5", "5") +
                hit("layered", "15", "15") + hit("masked", "5", "5") + hit("masked", "15", "15") +
                hit("plain", "15", "15")};
    // Within a clip its clip layers mask what it holds; a script's mask
    // masks the clip; a clip layer around the clip itself counts for nothing.
    EXPECT_EQ(Joined(Play(m)), "true|false|true|false|true");
}

TEST(MovieClip, PointsMapToWholeTwipsThroughMatricesOnWholeTwips) {
    DisplayMovie m;
    auto point = [](const char* x, const char* y) {
        return std::string("Push \"x\", ") + x + ", \"y\", " + y +
               ", 2\nInitObject\nPush \"p\"\nStackSwap\nSetVariable\n";
    };
    // o turned 30 degrees: (1, 0) lands at 17.32 twips, kept as 17. i at
    // _x 1 in o turned 45: its place on the stage is kept at (14, 14)
    // twips, so 2 twips more along its x axis land at (15, 15), not (16, 16).
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"o\"", "1"}) + "Pop\n" +
                CallOn("o", "createEmptyMovieClip", {"\"i\"", "1"}) + "Pop\n" +
                SetMember("o", "_rotation", "30") + point("1", "0") +
                CallOn("o", "localToGlobal", {"@p"}) + "Pop\n" + TraceMember("p", "x") +
                SetMember("o", "_rotation", "45") + SetMember("o.i", "_x", "1") +
                point("0.1", "0") + CallOn("o.i", "localToGlobal", {"@p"}) + "Pop\n" +
                TraceMember("p", "x") + TraceMember("p", "y")};
    EXPECT_EQ(Joined(Play(m)), "0.85|0.75|0.75");
}

TEST(MovieClip, ScriptClipsAtTheTimelinesDepthsGoWhenItGoesBack) {
    // Frame 1 makes clips at -100 and 5; frame 2 goes back to frame 1.
    DisplayMovie m;
    m.frames = {"Push \"n\"\nGetVariable\nIf again\n" +
                    CallOn("this", "createEmptyMovieClip", {"\"low\"", "-100"}) + "Pop\n" +
                    CallOn("this", "createEmptyMovieClip", {"\"high\"", "5"}) + "Pop\n" +
                    "Push \"n\", 1\nSetVariable\nJump done\nagain:\n"
                    "Push \"low\"\nGetVariable\nTrace\nPush \"high\"\nGetVariable\nTrace\n"
                    "Stop\ndone:\n",
                "GotoFrame 0\n"};
    EXPECT_EQ(Joined(Play(m, 2)), "undefined|_level0.high");
}

TEST(MovieClip, BoundsFollowTheShapesThroughTurnedClipsAndPathsFromTheClip) {
    // o holds i, turned 45 degrees, holding j, turned 45 more, holding a
    // 100 px square: in o's space the square lies quarter-turned, at
    // -100..0 x 0..100 (i's own box turned again would be wider).
    const std::string j = "o.i.j";
    DisplayMovie m;
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"o\"", "1"}) + "Pop\n" +
                CallOn("o", "createEmptyMovieClip", {"\"i\"", "1"}) + "Pop\n" +
                CallOn("o.i", "createEmptyMovieClip", {"\"j\"", "1"}) + "Pop\n" +
                CallOn(j, "beginFill", {"0xFF0000"}) + "Pop\n" + CallOn(j, "lineTo", {"100", "0"}) +
                "Pop\n" + CallOn(j, "lineTo", {"100", "100"}) + "Pop\n" +
                CallOn(j, "lineTo", {"0", "100"}) + "Pop\n" + CallOn(j, "endFill") + "Pop\n" +
                SetMember("o.i", "_rotation", "45") + SetMember(j, "_rotation", "45") +
                CallOn("o", "getBounds", {"@o"}) + "Push \"b\"\nStackSwap\nSetVariable\n" +
                TraceMember("b", "xMin") + TraceMember("b", "xMax") + TraceMember("b", "yMax") +
                // "i/j" is a path from o, not from the script's clip; "" is none.
                CallOn("o", "getBounds", {"\"i/j\""}) + "Push \"xMax\"\nGetMember\nTrace\n" +
                CallOn("o", "getBounds", {"\"\""}) + "Trace\n"};
    EXPECT_EQ(Joined(Play(m)), "-100|0|100|100|undefined");
}

struct EmptyBoundsCase {
    const char* name;
    uint8_t version;
    const char* space;  // getBounds' argument
    const char* xMin;
};

class EmptyBounds : public ::testing::TestWithParam<EmptyBoundsCase> {};

TEST_P(EmptyBounds, ReadAsTheRuntimesInvalidRectangle) {
    const EmptyBoundsCase& c = GetParam();
    DisplayMovie m;
    m.version = c.version;
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"e\"", "1"}) + "Pop\n" +
                CallOn("e", "getBounds", {c.space}) + "Push \"xMin\"\nGetMember\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), c.xMin);
}

INSTANTIATE_TEST_SUITE_P(
    MovieClip, EmptyBounds,
    ::testing::Values(EmptyBoundsCase{"OwnSpace", 8, "@e", "6710886.35"},
                      EmptyBoundsCase{"ParentSpaceSwf8", 8, "@this", "6710886.4"},
                      EmptyBoundsCase{"ParentSpaceSwf7", 7, "@this", "6710886.35"}),
    [](const ::testing::TestParamInfo<EmptyBoundsCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zel::swf::test
