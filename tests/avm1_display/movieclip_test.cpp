// MovieClip methods and properties on the display list.
#include <gtest/gtest.h>

#include "display_fixture.h"
#include "swf/writer/bitmap_writer.h"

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

struct MixedPathCase {
    const char* name;
    const char* path;  // read with GetVariable from the root
    const char* value;
};

class MixedPaths : public ::testing::TestWithParam<MixedPathCase> {};

// Clips a.b.c made by the script; the path read as a variable.
TEST_P(MixedPaths, DotsSeparateOnlyBeforeTheFirstSlash) {
    DisplayMovie m;
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"a\"", "1"}) + "Pop\n" +
                CallOn("a", "createEmptyMovieClip", {"\"b\"", "1"}) + "Pop\n" +
                CallOn("a.b", "createEmptyMovieClip", {"\"c\"", "1"}) + "Pop\n" + "Push \"" +
                GetParam().path + "\"\nGetVariable\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    MovieClip, MixedPaths,
    ::testing::Values(MixedPathCase{"DotsThenSlash", "a.b/c._name", "c"},
                      MixedPathCase{"DotAfterSlashIsPartOfTheName", "a/b.c._name", "undefined"},
                      MixedPathCase{"MemberAfterTheLastDot", "a.b/c", "undefined"},
                      MixedPathCase{"SlashesOnly", "a/b/c", "_level0.a.b.c"},
                      MixedPathCase{"ParentSteps", "a/b/../b/c._name", "c"},
                      MixedPathCase{"ColonsStartingAStepAreSkipped", "::a.:::b/:::c:_name", "c"},
                      MixedPathCase{"AColonThatLeavesNoStep", "a/b:::_name", "undefined"},
                      MixedPathCase{"ThisInAVariablesPath", "this/a:_name", "a"},
                      MixedPathCase{"NoThisInATargetPath", "this/a", "undefined"},
                      MixedPathCase{"DotsAfterALeadingSlashAreNames", "/a.b:_name", "undefined"},
                      MixedPathCase{"ParentBeforeAColon", "a:b:..:_name", "a"},
                      MixedPathCase{"TheLastDotEvenInAParent", "a/b/c/..", "undefined"}),
    [](const ::testing::TestParamInfo<MixedPathCase>& p) { return std::string(p.param.name); });

TEST(MovieClip, AReferenceToAGoneClipFindsTheClipAtThePathItWasMadeWith) {
    DisplayMovie m;
    m.frames = {"Push \"r\"\n" + CallOn("this", "createEmptyMovieClip", {"\"a\"", "1"}) +
                "SetVariable\n" + SetMember("r", "_name", "\"b\"") +
                "Push \"r\"\nGetVariable\nTrace\n" + CallOn("r", "removeMovieClip") + "Pop\n" +
                CallOn("this", "createEmptyMovieClip", {"\"a\"", "2"}) + "Pop\n" +
                "Push \"r\"\nGetVariable\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), "_level0.b|_level0.a");
}

TEST(MovieClip, ALevelNameEndsWithItsDigits) {
    DisplayMovie m;
    m.frames = {
        "Push \"_level0x\"\nGetVariable\nTrace\nPush \"_level0x.y\"\nGetVariable\nTrace\n"
        "Push \"_level0.\"\nGetVariable\nTrace\nPush \"_levelx\"\nGetVariable\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), "_level0|undefined|undefined|undefined");
}

struct Swf4PathCase {
    const char* name;
    const char* path;
    const char* xAndName;  // "_x,_name" of the clip the path names ("," for none)
};

class Swf4Paths : public ::testing::TestWithParam<Swf4PathCase> {};

// SWF 4: clip a holds clip child; the path read by GetProperty.
TEST_P(Swf4Paths, StepOnlyAtSlashes) {
    const std::string path = GetParam().path;
    DisplayMovie m;
    m.version = 4;
    m.define = [](writer::MovieWriter& w) {
        DefineSprite(w, 2, {""});
        DefineParentSprite(w, 3, 2, "child", "");
        PlaceNamed(w, 1, 3, "a");
    };
    m.frames = {"Push \"\", \"" + path + "\", 0\nGetProperty\nStringAdd\nPush \",\"\nStringAdd\n" +
                "Push \"" + path + "\", 13\nGetProperty\nStringAdd\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), GetParam().xAndName);
}

INSTANTIATE_TEST_SUITE_P(
    MovieClip, Swf4Paths,
    ::testing::Values(Swf4PathCase{"Slashes", "a/child", "0,child"},
                      Swf4PathCase{"ColonIsPartOfTheName", "a:child", ","},
                      Swf4PathCase{"DotIsPartOfTheName", "a.child", ","},
                      Swf4PathCase{"LevelIgnoresTheRestOfItsStep", "_level0:a:child", "0,"},
                      Swf4PathCase{"OldLevelName", "_flash0/a", "0,a"},
                      Swf4PathCase{"NoRootName", "_root/a", ","},
                      Swf4PathCase{"EmptyStep", "//a", ","}, Swf4PathCase{"LastSlash", "a/", "0,a"},
                      Swf4PathCase{"Parent", "a/child/../child", "0,child"}),
    [](const ::testing::TestParamInfo<Swf4PathCase>& p) { return std::string(p.param.name); });

TEST(MovieClip, Swf4VariablesOfClipsGoByColonsAndClipsAreNoValues) {
    DisplayMovie m;
    m.version = 4;
    m.define = [](writer::MovieWriter& w) {
        DefineSprite(w, 2, {""});
        PlaceNamed(w, 1, 2, "a");
    };
    m.frames = {
        "Push \"a:v\", \"x\"\nSetVariable\n"
        "Push \"a:v\"\nGetVariable\nTypeOf\nTrace\n"
        "Push \"a.v\"\nGetVariable\nTypeOf\nTrace\n"
        "Push \":v\"\nGetVariable\nTypeOf\nTrace\n"
        "Push \"_level0\"\nGetVariable\nTypeOf\nTrace\n"
        "Push \"this\"\nGetVariable\nTypeOf\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), "string|undefined|undefined|undefined|undefined");
}

TEST(MovieClip, ForInListsOwnNamesThenEveryNamedChildHighestFirst) {
    DisplayMovie m;
    m.define = [](writer::MovieWriter& w) {
        w.DefineShape(Square(1, 200));
        PlaceNamed(w, 5, 1, "shape");
        PlaceNamed(w, 6, 1, "");
    };
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"low\"", "1"}) + "Pop\n" +
                CallOn("this", "createEmptyMovieClip", {"\"high\"", "9"}) + "Pop\n" +
                "Push \"v\", 1\nSetVariable\n"
                "Push \"this\"\nGetVariable\nEnumerate2\nloop:\nStoreRegister 0\n"
                "Push null\nEquals2\nIf done\nPush r:0\nTrace\nJump loop\ndone:\n"};
    // Script depths lie above the timeline's.
    EXPECT_EQ(Joined(Play(m)), "v|high|low|shape");
}

TEST(MovieClip, AFailedLoadLeavesNoFramesAndAnUnloadEmptiesAfterTheFrame) {
    DisplayMovie m;
    const std::string state = TraceMember("c", "_framesloaded") + TraceMember("c", "_totalframes");
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"c\"", "1"}) + "Pop\n" +
                    CallOn("c", "loadMovie", {"\"missing.swf\""}) + "Pop\n",
                state + CallOn("c", "getBytesTotal") + "Trace\n" + CallOn("c", "getSWFVersion") +
                    "Trace\n" + CallOn("c", "unloadMovie") + "Pop\n" +
                    TraceMember("c", "_framesloaded"),
                state + CallOn("c", "getBytesTotal") + "Trace\n"};
    EXPECT_EQ(Joined(PlayInFolder(m, 3, {})), "-1|0|-1|-1|-1|0|0|0");
}

TEST(MovieClip, AnImageLoadsAsAFrameThatShowsIt) {
    writer::Image red(30, 20, Rgba{255, 0, 0, 255});
    std::vector<uint8_t> png = writer::EncodePng(red);
    DisplayMovie m;
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"c\"", "1"}) + "Pop\n" +
                    CallOn("c", "loadMovie", {"\"red.png\""}) + "Pop\n",
                TraceMember("c", "_currentframe") + TraceMember("c", "_totalframes") +
                    TraceMember("c", "_width") + TraceMember("c", "_height") +
                    CallOn("c", "getBytesTotal") + "Trace\n" + CallOn("c", "getSWFVersion") +
                    "Trace\n" + CallOn("c", "getNextHighestDepth") + "Trace\n"};
    Surface out;
    std::vector<std::string> lines =
        PlayInFolder(m, 2, {{"red.png", std::string(png.begin(), png.end())}}, &out);
    EXPECT_EQ(Joined(lines), "1|1|30|20|" + std::to_string(png.size()) + "|-1|0");
    EXPECT_EQ(RgbAt(out, 10, 10), 0xFF0000u);
}

struct TellTargetCase {
    const char* name;
    const char* path;  // SetTarget2 operands
    const char* target;
};

class TellTargets : public ::testing::TestWithParam<TellTargetCase> {};

// Clips a.b.c; the _name of the clip tellTarget(path) acts on.
TEST_P(TellTargets, FollowTargetPaths) {
    DisplayMovie m;
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"a\"", "1"}) + "Pop\n" +
                CallOn("a", "createEmptyMovieClip", {"\"b\"", "1"}) + "Pop\n" +
                CallOn("a.b", "createEmptyMovieClip", {"\"c\"", "1"}) + "Pop\n" + "Push " +
                GetParam().path +
                "\nSetTarget2\nPush \"\", 13\nGetProperty\nTrace\nSetTarget \"\"\n"};
    EXPECT_EQ(Joined(Play(m)), GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(
    MovieClip, TellTargets,
    ::testing::Values(TellTargetCase{"ColonAfterSlash", "\"a:b/:c\"", "c"},
                      TellTargetCase{"OneColonEnds", "\"a/b/c:\"", "c"},
                      TellTargetCase{"TwoColonsEndNothing", "\"a/b/c::\"", "undefined"},
                      TellTargetCase{"NoThis", "\"this/a\"", "undefined"},
                      TellTargetCase{"DotStartsANameAfterSlash", "\"a.b/.c\"", "undefined"},
                      TellTargetCase{"ParentAfterColon", "\"a/b:..\"", "a"},
                      TellTargetCase{"ThreeDotsAreAName", "\"a:b:...c\"", "undefined"},
                      TellTargetCase{"Null", "null", "undefined"}),
    [](const ::testing::TestParamInfo<TellTargetCase>& p) { return std::string(p.param.name); });

TEST(MovieClip, AVariablesPathEndsAtItsLastDotOrColonAndSlashesAloneNameAVariable) {
    DisplayMovie m;
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"a\"", "1"}) + "Pop\n" +
                "Push \"a/x\", 1\nSetVariable\nPush \"a/..:y\", 2\nSetVariable\n" +
                SetMember("a", "o.p", "0\nInitObject") + "Push \"a/o.p.z\", 3\nSetVariable\n" +
                TraceMember("this", "a/x") + TraceMember("a", "x") + TraceMember("this", "y") +
                "Push \"a/x\"\nGetVariable\nTrace\n" +
                "Push \"a\"\nGetVariable\nPush \"o.p\"\nGetMember\nPush \"z\"\nGetMember\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), "1|undefined|2|1|3");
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
