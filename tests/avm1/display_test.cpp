// What scripts do to the display: properties they set change what is drawn,
// clips they make and remove, and the timeline's hold on clips they moved.
#include <gtest/gtest.h>

#include <cmath>

#include "script_fixture.h"
#include "swf/avm1/machine.h"
#include "swf/timeline/draw_list.h"
#include "swf/timeline/instance.h"
#include "swf/timeline/movie.h"
#include "swf/writer/shape_builder.h"

namespace zel::swf {
namespace {

std::unique_ptr<MovieInstance> Start(const test::ScriptMovie& sm) {
    auto mi = std::make_unique<MovieInstance>(Movie::Load(test::BuildScriptMovie(sm)),
                                              std::make_unique<avm1::Machine>(sm.version));
    mi->RunActions();
    return mi;
}

// The matrix and colour of the one shape drawn.
DrawItem OnlyShape(const MovieInstance& mi) {
    std::vector<DrawItem> items;
    BuildDrawList(mi, items);
    EXPECT_EQ(items.size(), 1u);
    return items.empty() ? DrawItem{} : items[0];
}

TEST(Display, PropertiesSetByScriptsChangeWhatIsDrawn) {
    struct Case {
        const char* name;
        const char* script;
        Matrix matrix;  // of the clip's shape, in twips
        double alpha;
    };
    const double r = std::sqrt(0.5);
    const Case cases[] = {
        {"_x and _y",
         "Push \"mc._x\", 10\nSetVariable\nPush \"mc._y\", 2.5\nSetVariable",
         {1, 0, 0, 1, 200, 50},
         1},
        {"_xscale",
         "Push \"mc\"\nGetVariable\nPush \"_xscale\", 200\nSetMember",
         {2, 0, 0, 1, 0, 0},
         1},
        {"_rotation",
         "Push \"mc\"\nGetVariable\nPush \"_rotation\", 45\nSetMember",
         {r, r, -r, r, 0, 0},
         1},
        {"_alpha through SetProperty", "Push \"mc\", 6, 25\nSetProperty", {1, 0, 0, 1, 0, 0}, 0.25},
        {"_width from the bounds",
         "Push \"mc\"\nGetVariable\nPush \"_width\", 20\nSetMember",
         {2, 0, 0, 1, 0, 0},
         1},
        // Turned a quarter, the box shows 5 px wide: the parent's x axis
        // doubles, and the scales come off the matrix's rows.
        {"_width of a turned clip",
         "Push \"mc\"\nGetVariable\nPush \"_rotation\", 90\nSetMember\n"
         "Push \"mc\"\nGetVariable\nPush \"_width\", 10\nSetMember",
         {0, 2, -1, 0, 0, 0},
         1},
        {"_width of a turned clip again",
         "Push \"mc\"\nGetVariable\nPush \"_rotation\", 90\nSetMember\n"
         "Push \"mc\"\nGetVariable\nPush \"_width\", 10\nSetMember\n"
         "Push \"mc\"\nGetVariable\nPush \"_width\", 5\nSetMember",
         {0, 1, -2, 0, 0, 0},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptMovie sm;
        sm.withClip = true;
        sm.frames = {c.script};
        auto mi = Start(sm);
        DrawItem d = OnlyShape(*mi);
        EXPECT_NEAR(d.matrix.a, c.matrix.a, 1e-9);
        EXPECT_NEAR(d.matrix.b, c.matrix.b, 1e-9);
        EXPECT_NEAR(d.matrix.c, c.matrix.c, 1e-9);
        EXPECT_NEAR(d.matrix.d, c.matrix.d, 1e-9);
        EXPECT_NEAR(d.matrix.tx, c.matrix.tx, 1e-9);
        EXPECT_NEAR(d.matrix.ty, c.matrix.ty, 1e-9);
        EXPECT_NEAR(d.colorTransform.aMul, c.alpha, 1e-9);
    }
}

TEST(Display, PlaceTagsLeaveAScriptMovedClipAlone) {
    // A sprite of 2 frames; the main timeline moves it on its second frame.
    writer::MovieWriter w({0, 4000, 0, 3000}, 24, 10);
    writer::ShapeBuilder sb(1);
    sb.Rect(0, 0, 200, 100, sb.AddFill(writer::SolidFill({255, 0, 0, 255})));
    w.DefineShape(sb.Build());
    writer::TimelineWriter s;
    s.Place(1, 1).ShowFrame();
    w.DefineSprite(2, s);
    PlaceObject p;
    p.depth = 1;
    p.characterId = 2;
    p.name = "mc";
    w.Place(p).Actions(writer::ActionWriter().Asm("Push \"mc._x\", 50\nSetVariable")).ShowFrame();
    w.Move(1, Matrix{1, 0, 0, 1, 4000, 0}).ShowFrame();
    auto mi = std::make_unique<MovieInstance>(Movie::Load(w.Build()),
                                              std::make_unique<avm1::Machine>(10));
    mi->RunActions();
    mi->Tick(true);
    EXPECT_EQ(mi->Root().CurrentFrame(), 1);
    EXPECT_EQ(OnlyShape(*mi).matrix.tx, 1000);
}

TEST(Display, ClipsMadeAndRemovedByScripts) {
    test::ScriptMovie sm;
    sm.withClip = true;
    sm.frames = {R"(
Push "a", 5, "a", "clip", 3, "this"
GetVariable
Push "attachMovie"
CallMethod
DefineLocal
Push 0, "this"
GetVariable
Push "getNextHighestDepth"
CallMethod
Trace
Push 9, "b", 2, "a"
GetVariable
Push "duplicateMovieClip"
CallMethod
Pop
Push 0, "e", 2, "this"
GetVariable
Push "createEmptyMovieClip"
CallMethod
Pop
Push 0, "a"
GetVariable
Push "removeMovieClip"
CallMethod
Pop
Push 0, "mc"
GetVariable
Push "removeMovieClip"
CallMethod
Pop
Push "a"
GetVariable
TypeOf
Trace
Push "b._name"
GetVariable
Trace)"};
    std::vector<std::string> traces;
    avm1::MachineHost host;
    host.trace = [&](std::string_view l) { traces.emplace_back(l); };
    auto mi = std::make_unique<MovieInstance>(Movie::Load(test::BuildScriptMovie(sm)),
                                              std::make_unique<avm1::Machine>(10, host));
    mi->RunActions();
    // a went, b and e stay; mc stays too (a timeline clip, not the scripts').
    EXPECT_EQ(traces, (std::vector<std::string>{"6", "movieclip", "b"}));
    std::vector<int32_t> depths;
    for (const auto& [d, o] : mi->Root().DisplayList())
        depths.push_back(d - kScriptDepthOffset);
    EXPECT_EQ(depths, (std::vector<int32_t>{1 - kScriptDepthOffset, 0, 9}));
}

TEST(Display, CodeWhoseClipACallRemovesStopsAndItsCallerGoesOn) {
    // SWF 5: a function runs on the clip it is called on. a.go removes a;
    // the rest of go is skipped, the frame script that called it goes on.
    test::ScriptMovie sm;
    sm.version = 5;
    sm.withClip = true;
    sm.frames = {R"(
Push "a", 5, "a", "clip", 3, "this"
GetVariable
Push "attachMovie"
CallMethod
DefineLocal
Push "a"
GetVariable
Push "go"
DefineFunction () {
    Push "go"
    Trace
    Push 0, "this"
    GetVariable
    Push "removeMovieClip"
    CallMethod
    Pop
    Push "after the removal"
    Trace
}
SetMember
Push 0, "a"
GetVariable
Push "go"
CallMethod
Pop
Push "the caller goes on"
Trace)"};
    EXPECT_EQ(test::Play(sm).traces, (std::vector<std::string>{"go", "the caller goes on"}));
}

TEST(Display, EnterFrameThenUnloadWhenTheTimelineRemovesTheClip) {
    // mc is placed on frame 1 and removed on frame 3; its handlers count
    // the frames it saw.
    writer::MovieWriter w({0, 4000, 0, 3000}, 24, 10);
    writer::TimelineWriter s;
    s.ShowFrame();
    w.DefineSprite(2, s);
    PlaceObject p;
    p.depth = 1;
    p.characterId = 2;
    p.name = "mc";
    w.Place(p).Actions(writer::ActionWriter().Asm(R"(
Push "n", 0
SetVariable
Push "mc"
GetVariable
Push "onEnterFrame"
DefineFunction () {
    Push "n", "n"
    GetVariable
    Increment
    SetVariable
}
SetMember
Push "mc"
GetVariable
Push "onUnload"
DefineFunction () {
    Push "unload after "
    Push "n"
    GetVariable
    Add2
    Trace
}
SetMember
)"));
    w.ShowFrame().ShowFrame().Remove(1).Actions(writer::ActionWriter().Stop()).ShowFrame();
    std::vector<std::string> traces;
    avm1::MachineHost host;
    host.trace = [&](std::string_view l) { traces.emplace_back(l); };
    auto mi = std::make_unique<MovieInstance>(Movie::Load(w.Build()),
                                              std::make_unique<avm1::Machine>(10, host));
    mi->RunActions();
    for (int i = 0; i < 4; ++i)
        mi->Tick(true);
    EXPECT_EQ(traces, std::vector<std::string>{"unload after 2"});
}

}  // namespace
}  // namespace zel::swf
