/*
 * Checks which timeline actions a movie obeys and what they do to the current frame and the
 * playing state. Most tests build a small movie with the writer, load the resulting bytes and run
 * the first frame's actions, so writer, loader and runner are exercised together. Others advance a
 * movie with Tick or Goto to see when a frame's actions run. The last test feeds damaged action
 * blocks straight to the runner with a target that counts calls.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "swf/actions/action_runner.h"
#include "swf/timeline/instance.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace zel::swf {
namespace {

using writer::ActionWriter;
using writer::MovieWriter;

// Five frames (label "end" on the last), frame 0 runs `a`; a sprite "clip"
// of 3 frames sits at depth 1.
std::unique_ptr<MovieInstance> WithFirstFrameActions(const ActionWriter& a) {
    // The movie needs a clip with frames of its own, so that tests can tell an action on the clip
    // from one on the main timeline. The clip's three frames and the root's five also keep their
    // last frames apart.
    MovieWriter m({0, 4000, 0, 2000}, 24);
    writer::ShapeBuilder sb(1);
    sb.Rect(0, 0, 100, 100, sb.AddFill(writer::SolidFill({1, 2, 3, 255})));
    m.DefineShape(sb.Build());
    writer::TimelineWriter s;
    s.Place(1, 1).ShowFrame().ShowFrame().ShowFrame();
    m.DefineSprite(2, s);
    PlaceObject p;
    p.depth = 1;
    p.characterId = 2;
    p.name = "clip";
    m.Place(p).Actions(a).ShowFrame();
    m.Label("two").ShowFrame();
    m.ShowFrame();
    m.ShowFrame();
    m.Label("end").ShowFrame();
    auto mi = std::make_unique<MovieInstance>(Movie::Load(m.Build()));
    // Runs the first frame's actions without a Tick, so any change of frame a test sees was made
    // by the actions themselves.
    mi->RunActions();
    return mi;
}

TimelineInstance& Clip(MovieInstance& mi) {
    // Looks the clip up by its depth, 1, at which the movies here place it. The reference points
    // into the movie instance and must not outlive it.
    return *mi.Root().DisplayList().at(1).clip;
}

TEST(Actions, TimelineControls) {
    struct Case {
        const char* name;
        ActionWriter actions;
        int frame;
        bool playing;
    };
    // GotoFrame counts from 0 but GotoFrame2 counts from 1: GotoFrame(3) reaches frame 3, while a
    // pushed 3 reaches frame 2. A number past the end goes to the last frame, 4. A goto stops the
    // timeline unless play is asked for, but a missing label or an unknown value changes nothing,
    // so the movie plays on at 0. The offset 1 for If and Jump skips exactly the Stop that
    // follows, since that action is a single byte.
    std::vector<Case> cases = {
        {"nothing", ActionWriter(), 0, true},
        {"stop", ActionWriter().Stop(), 0, false},
        {"stop then play", ActionWriter().Stop().Play(), 0, true},
        {"goto frame stops", ActionWriter().GotoFrame(3), 3, false},
        {"gotoAndPlay", ActionWriter().GotoFrame(3).Play(), 3, true},
        {"goto beyond the end", ActionWriter().GotoFrame(900), 4, false},
        {"goto label", ActionWriter().GotoLabel("end"), 4, false},
        {"goto label, any case", ActionWriter().GotoLabel("END"), 4, false},
        {"goto missing label", ActionWriter().GotoLabel("nowhere"), 0, true},
        {"next frame", ActionWriter().NextFrame(), 1, false},
        {"next then previous", ActionWriter().NextFrame().NextFrame().PrevFrame(), 1, false},
        {"previous on the first", ActionWriter().PrevFrame(), 0, false},
        {"GotoFrame2 number", ActionWriter().PushInt(3).GotoFrame2(false), 2, false},
        {"GotoFrame2 double, play", ActionWriter().PushNumber(4.0).GotoFrame2(true), 3, true},
        {"GotoFrame2 label", ActionWriter().PushString("two").GotoFrame2(false), 1, false},
        {"GotoFrame2 numeric text", ActionWriter().PushString("5").GotoFrame2(true), 4, true},
        {"GotoFrame2 unknown value", ActionWriter().Raw(0x1C).GotoFrame2(false), 0, true},
        {"If on true skips the stop", ActionWriter().PushBool(true).If(1).Stop(), 0, true},
        {"If on false falls through", ActionWriter().PushBool(false).If(1).Stop(), 0, false},
        {"Jump over a stop", ActionWriter().Jump(1).Stop(), 0, true},
        {"other actions skipped",
         ActionWriter().PushInt(1).PushInt(2).Raw(0x0A).Raw(0x1D).Raw(0x26), 0, true},
        {"function bodies are not run",
         ActionWriter().Raw(0x9B, std::vector<uint8_t>{'f', 0, 0, 0, 1, 0}).Stop().Play(), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new movie, so no frame or playing state carries over from the one
        // before.
        auto mi = WithFirstFrameActions(c.actions);
        EXPECT_EQ(mi->Root().CurrentFrame(), c.frame);
        EXPECT_EQ(mi->Root().IsPlaying(), c.playing);
    }
}

TEST(Actions, SetTargetControlsAClip) {
    // An empty target name returns control to the main timeline, so Stop reaches the clip and
    // NextFrame the root. In the next movie "/clip" and "_root" name the same two places from the
    // top.
    auto mi =
        WithFirstFrameActions(ActionWriter().SetTarget("clip").Stop().SetTarget("").NextFrame());
    EXPECT_FALSE(Clip(*mi).IsPlaying());
    EXPECT_EQ(mi->Root().CurrentFrame(), 1);
    auto abs = WithFirstFrameActions(
        ActionWriter().SetTarget("/clip").GotoFrame(2).SetTarget("_root").Stop());
    EXPECT_EQ(Clip(*abs).CurrentFrame(), 2);
    EXPECT_FALSE(abs->Root().IsPlaying());
    // A target that does not exist: its actions go nowhere.
    auto none = WithFirstFrameActions(ActionWriter().SetTarget("ghost").Stop());
    EXPECT_TRUE(none->Root().IsPlaying());
    // SetTarget2 with a pushed path, and "path:frame" gotos.
    auto two = WithFirstFrameActions(ActionWriter().PushString("clip").Raw(0x20).Stop());
    EXPECT_FALSE(Clip(*two).IsPlaying());
    // The number after the colon counts from 1, so "/clip:2" means frame 1 of the clip. Only the
    // clip is moved and stopped; the root goes on playing.
    auto colon = WithFirstFrameActions(ActionWriter().PushString("/clip:2").GotoFrame2(false));
    EXPECT_EQ(Clip(*colon).CurrentFrame(), 1);
    EXPECT_TRUE(colon->Root().IsPlaying());
}

TEST(Actions, FrameActionsRunWhenTheFrameIsEntered) {
    auto mi = std::make_unique<MovieInstance>(Movie::Load(fixtures::StopOnFrame2()));
    mi->RunActions();
    // Two ticks reach frame 2, where the stop runs; the other four must leave the movie there.
    for (int i = 0; i < 6; ++i)
        mi->Tick(true);
    EXPECT_EQ(mi->Root().CurrentFrame(), 2);
    EXPECT_FALSE(mi->Root().IsPlaying());
    // Played on, it loops back past the stop frame's actions only when it enters it again.
    mi->Root().Play();
    mi->Tick(true);
    mi->Tick(true);
    mi->Tick(true);
    EXPECT_EQ(mi->Root().CurrentFrame(), 0);
    EXPECT_TRUE(mi->Root().IsPlaying());
    mi->Tick(true);
    mi->Tick(true);
    EXPECT_EQ(mi->Root().CurrentFrame(), 2);
    EXPECT_FALSE(mi->Root().IsPlaying());
}

TEST(Actions, GotoRunsTheTargetFramesActions) {
    auto mi = std::make_unique<MovieInstance>(Movie::Load(fixtures::StopOnFrame2()));
    mi->RunActions();
    // There is no RunActions call after this, so Goto itself must run the actions of the frame it
    // lands on.
    mi->Goto(2);
    EXPECT_FALSE(mi->Root().IsPlaying());
}

TEST(Actions, AJumpBeyondTheEndIsAJumpToTheLastFrame) {
    auto mi = std::make_unique<MovieInstance>(Movie::Load(fixtures::StopOnLastFrame()));
    mi->RunActions();
    // Makes sure the movie was playing before the jump, so that the stop seen afterwards can only
    // come from the last frame.
    ASSERT_TRUE(mi->Root().IsPlaying());
    mi->Goto(1000);
    mi->RunActions();
    EXPECT_EQ(mi->Root().CurrentFrame(), 2);
    EXPECT_FALSE(mi->Root().IsPlaying());  // the last frame's stop ran
}

TEST(Actions, ClipActionsRunInTheClip) {
    // A sprite whose second frame stops it; the main timeline plays on.
    MovieWriter m({0, 4000, 0, 2000}, 24);
    writer::TimelineWriter s;
    // The stop belongs to the sprite's second frame, so it has to act on the sprite and not on the
    // movie that contains it.
    s.ShowFrame().Actions(ActionWriter().Stop()).ShowFrame().ShowFrame();
    m.DefineSprite(2, s);
    m.Place(1, 2).ShowFrame().ShowFrame().ShowFrame();
    auto mi = std::make_unique<MovieInstance>(Movie::Load(m.Build()));
    mi->RunActions();
    for (int i = 0; i < 4; ++i)
        mi->Tick(true);
    // Four ticks take the three-frame main timeline round its end, 0-1-2-0-1, so both timelines
    // show frame 1 here. What tells them apart is the playing state: stopped for the clip, still
    // playing for the root.
    EXPECT_EQ(Clip(*mi).CurrentFrame(), 1);
    EXPECT_FALSE(Clip(*mi).IsPlaying());
    EXPECT_TRUE(mi->Root().IsPlaying());
}

TEST(Actions, HostileBlocksEndSafely) {
    std::vector<std::vector<uint8_t>> blocks = {
        {0x81, 0xFF, 0xFF, 0x00},              // length past the block
        {0x96, 0x05, 0x00, 0x00, 'a'},         // push of a cut-off string
        {0x96, 0x02, 0x00, 0x06, 0x00},        // push of a cut-off double
        {0x99, 0x02, 0x00, 0x00, 0x80},        // jump far before the block
        {0x99, 0x02, 0x00, 0xFB, 0xFF},        // jump to itself: runs into the step cap
        {0x9B, 0x03, 0x00, 0x00, 0x00, 0x00},  // function with a cut-off header
        {0x94, 0x02, 0x00, 0xFF, 0x7F},        // with-block past the end
        {0x88, 0x02, 0x00, 0xFF, 0xFF},        // constant pool claiming 65535 strings
        {0x96, 0x02, 0x00, 0x08, 0x09, 0x9F, 0x01, 0x00,
         0x01},  // constant outside the pool, then goto
    };
    // Stands in for a timeline and counts each play, stop and frame goto it receives. It finds no
    // labels and no other targets.
    struct Target : ActionTarget {
        int calls = 0;
        void Play() override { ++calls; }
        void Stop() override { ++calls; }
        void GotoFrame(int32_t) override { ++calls; }
        bool GotoLabel(std::string_view) override { return false; }
        int32_t CurrentFrame() const override { return 0; }
        int32_t FrameCount() const override { return 1; }
        ActionTarget* ResolveTarget(std::string_view) override { return nullptr; }
    } target;
    TimelineControlRunner runner(10);
    // One runner takes all the blocks in turn, so a damaged block must not stop the following ones
    // from being run. The block that jumps to itself would never return without the step cap.
    for (const auto& b : blocks)
        runner.Run(b, target);
    // None of the blocks holds a complete, valid control action, so nothing may reach the target;
    // the final goto has a value from outside the pool and must be dropped.
    EXPECT_EQ(target.calls, 0);
}

}  // namespace
}  // namespace zel::swf
