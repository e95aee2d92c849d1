/*
 * Plays small movies and compares what the timeline shows after each tick or jump with what was
 * written into them. Movies come from the shared fixtures or are built in the test with
 * MovieWriter, then loaded and started by Play. Checks look at the display list itself, through
 * ListOf, or at the flattened drawing order, through DrawOf and BuildDrawList. Frames count from
 * 0, and a loaded movie is already on frame 0, so a test checks first and ticks afterwards.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "swf/timeline/draw_list.h"
#include "swf/timeline/instance.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"
#include "test_util.h"

namespace zel::swf {
namespace {

using test::DrawOf;
using test::ListOf;

// Runs the actions due on the first frame before the caller looks at anything, so tests start from
// the state that a viewer of frame 0 would get.
std::unique_ptr<MovieInstance> Play(const std::vector<uint8_t>& bytes) {
    auto mi = std::make_unique<MovieInstance>(Movie::Load(bytes));
    mi->RunActions();
    return mi;
}

// Expected lists for DisplayListSteps, indexed by frame. An entry reads depth:character@x,y, with
// the position in twips.
const char* const kSteps[] = {
    "1:1@0,0 2:2@0,400",    // place two
    "1:1@100,0 2:2@0,400",  // move depth 1
    "1:1@100,0 2:3@0,400",  // replace depth 2: matrix kept
    "2:3@0,400",            // remove depth 1
    "1:1@500,0 2:3@0,400",  // place again
    "1:1@500,0 2:3@0,400",  // nothing new
};

TEST(Timeline, DisplayListFrameByFrame) {
    auto mi = Play(fixtures::DisplayListSteps());
    EXPECT_EQ(mi->Root().FrameCount(), 6);
    // The second lap checks the rewind from frame 5 to 0: depth 2 must go back from character 3 to
    // 2, and depth 1 from x 500 to 0.
    for (int lap = 0; lap < 2; ++lap) {
        for (int f = 0; f < 6; ++f) {
            SCOPED_TRACE("lap " + std::to_string(lap) + " frame " + std::to_string(f));
            EXPECT_EQ(mi->Root().CurrentFrame(), f);
            EXPECT_EQ(ListOf(mi->Root()), kSteps[f]);
            mi->Tick(true);
        }
    }
}

// Twenty ticks are far more than the six frames need. With looping off the timeline must stop on
// frame 5 and report that nothing can change any more.
TEST(Timeline, MainTimelineWithoutLoopHaltsOnLastFrame) {
    auto mi = Play(fixtures::DisplayListSteps());
    for (int i = 0; i < 20; ++i)
        mi->Tick(false);
    EXPECT_EQ(mi->Root().CurrentFrame(), 5);
    EXPECT_FALSE(mi->Root().IsPlaying());
    EXPECT_FALSE(mi->CanChange(false));
}

// Targets outside the movie are clamped: 100 lands on frame 5 and -7 on frame 0. Going back can't
// just keep the present list: from 5 to 1, depth 2 has to show character 2 again, which frame 2
// had replaced.
TEST(Timeline, GotoForwardBackwardAndBeyond) {
    struct Jump {
        int from, to, lands;
    };
    for (Jump j : {Jump{0, 4, 4}, Jump{5, 1, 1}, Jump{4, 0, 0}, Jump{2, 3, 3}, Jump{0, 100, 5},
                   Jump{3, -7, 0}, Jump{5, 2, 2}}) {
        SCOPED_TRACE(std::to_string(j.from) + " -> " + std::to_string(j.to));
        // A new instance for each jump, so that no jump depends on where the one before it ended.
        auto mi = Play(fixtures::DisplayListSteps());
        mi->Goto(j.from);
        EXPECT_EQ(mi->Root().CurrentFrame(), j.from);
        EXPECT_EQ(ListOf(mi->Root()), kSteps[j.from]);
        mi->Goto(j.to);
        EXPECT_EQ(mi->Root().CurrentFrame(), j.lands);
        EXPECT_EQ(ListOf(mi->Root()), kSteps[j.lands]);
    }
}

TEST(Timeline, ObjectsThatStayKeepTheirState) {
    auto mi = Play(fixtures::SpriteLoop());
    const auto& list = mi->Root().DisplayList();
    ASSERT_EQ(list.size(), 1u);
    // Kept as an identity to compare with: if a rewind made a new clip, the pointer in the list
    // would differ.
    TimelineInstance* clip = list.at(1).clip.get();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->FrameCount(), 3);
    // The main timeline loops over 2 frames, the clip over 3, each on its own;
    // the clip placed on frame 0 survives the main timeline's rewinds.
    const int root[] = {0, 1, 0, 1, 0, 1, 0};
    const int sprite[] = {0, 1, 2, 0, 1, 2, 0};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mi->Root().CurrentFrame(), root[i]);
        ASSERT_EQ(mi->Root().DisplayList().at(1).clip.get(), clip);
        EXPECT_EQ(clip->CurrentFrame(), sprite[i]);
        // The clip moves its shape by 20 twips a frame, so this also shows that its display list
        // follows its own frame number.
        EXPECT_EQ(clip->DisplayList().at(1).props.matrix.tx, 20.0 * sprite[i]);
        mi->Tick(true);
    }
    // A stopped main timeline: the clip still plays.
    mi->Root().SetPlaying(false);
    // After seven ticks the clip is on frame 1, so the next tick must bring it to 2. CanChange has
    // to stay true for the clip's sake although the main timeline is stopped.
    int before = clip->CurrentFrame();
    EXPECT_TRUE(mi->CanChange(true));
    mi->Tick(true);
    EXPECT_EQ(clip->CurrentFrame(), (before + 1) % 3);
}

TEST(Timeline, NestedClipsLoopOnTheirOwn) {
    // Main timeline: 1 frame with clip A (2 frames), which holds clip B (3 frames).
    writer::MovieWriter m({0, 4000, 0, 2000}, 24);
    writer::ShapeBuilder sb(1);
    sb.Rect(0, 0, 100, 100, sb.AddFill(writer::SolidFill({1, 2, 3, 255})));
    m.DefineShape(sb.Build());
    // B is defined before A, and A before it's placed, because a character has to exist before a
    // placement names it.
    writer::TimelineWriter b;
    b.Place(1, 1)
        .ShowFrame()
        .Move(1, Matrix::Translate(10, 0))
        .ShowFrame()
        .Move(1, Matrix::Translate(20, 0))
        .ShowFrame();
    m.DefineSprite(3, b);
    writer::TimelineWriter a;
    a.Place(1, 3).ShowFrame().ShowFrame();
    m.DefineSprite(2, a);
    m.Place(1, 2).ShowFrame();
    auto mi = Play(m.Build());
    TimelineInstance* clipA = mi->Root().DisplayList().at(1).clip.get();
    ASSERT_NE(clipA, nullptr);
    TimelineInstance* clipB = clipA->DisplayList().at(1).clip.get();
    ASSERT_NE(clipB, nullptr);
    // The two clips are back in step after six ticks, so seven rounds cover each combination and
    // the first repeat. At i = 5, A is on frame 1 and B on frame 2, which puts the shape at x 20.
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mi->Root().CurrentFrame(), 0);
        EXPECT_EQ(clipA->CurrentFrame(), i % 2);
        ASSERT_EQ(clipA->DisplayList().at(1).clip.get(), clipB);  // kept through A's rewinds
        EXPECT_EQ(clipB->CurrentFrame(), i % 3);
        std::vector<DrawItem> items;
        BuildDrawList(mi->Root(), items);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].matrix.tx, 10.0 * (i % 3));
        mi->Tick(true);
    }
}

// The tick that enters frame 1 creates the clip and must not advance it as well, or its first
// frame would never be seen. Only the next tick moves it on to frame 1.
TEST(Timeline, NewClipsShowTheirFirstFrameFirst) {
    writer::MovieWriter m({0, 4000, 0, 2000}, 24);
    writer::ShapeBuilder sb(1);
    sb.Rect(0, 0, 100, 100, sb.AddFill(writer::SolidFill({1, 2, 3, 255})));
    m.DefineShape(sb.Build());
    writer::TimelineWriter s;
    s.Place(1, 1).ShowFrame().Move(1, Matrix::Translate(5, 0)).ShowFrame();
    m.DefineSprite(2, s);
    m.ShowFrame();
    m.Place(1, 2).ShowFrame();  // placed on frame 1
    m.ShowFrame();
    auto mi = Play(m.Build());
    mi->Tick(true);
    ASSERT_EQ(mi->Root().DisplayList().size(), 1u);
    EXPECT_EQ(mi->Root().DisplayList().at(1).clip->CurrentFrame(), 0);
    mi->Tick(true);
    EXPECT_EQ(mi->Root().DisplayList().at(1).clip->CurrentFrame(), 1);
}

TEST(Timeline, NestedMasks) {
    auto mi = Play(fixtures::NestedMasks());
    // Depth 1 masks 2..5, depth 2 (inside it) masks 3; 4 is under the outer
    // mask alone, 6 under none.
    EXPECT_EQ(DrawOf(mi->Root()), "push 1 act push 2 act 3 pop 3 pop 3");
}

TEST(Timeline, MasksInsideAClipAndClipsAsMasks) {
    writer::MovieWriter m({0, 4000, 0, 2000}, 24);
    for (uint16_t id = 1; id <= 3; ++id) {
        writer::ShapeBuilder sb(id);
        sb.Rect(0, 0, 100, 100, sb.AddFill(writer::SolidFill({1, 2, 3, 255})));
        m.DefineShape(sb.Build());
    }
    writer::TimelineWriter s;  // a clip with its own clip layer
    PlaceObject mask;
    mask.depth = 1;
    mask.characterId = 1;
    mask.clipDepth = 2;
    s.Place(mask).Place(2, 2).Place(3, 3).ShowFrame();
    m.DefineSprite(10, s);
    PlaceObject clipMask;  // and the clip itself used as a mask
    clipMask.depth = 1;
    clipMask.characterId = 10;
    // A clip depth of 2 masks the clip at depth 2 and leaves out the shape at depth 3.
    clipMask.clipDepth = 2;
    clipMask.matrix = Matrix::Translate(1000, 0);
    m.Place(clipMask).Place(2, 10).Place(3, 1).ShowFrame();
    auto mi = Play(m.Build());
    // As a mask the clip gives its shapes (its own clip layer adds nothing).
    EXPECT_EQ(DrawOf(mi->Root()), "push 2 3 act push 1 act 2 pop 3 pop 1");
    std::vector<DrawItem> items;
    BuildDrawList(mi->Root(), items);
    // Item 0 is the push, so item 1 is the mask's first shape.
    EXPECT_EQ(items[1].matrix.tx, 1000);  // the clip's matrix applies to its shapes
}

TEST(Timeline, MorphRatios) {
    auto mi = Play(fixtures::MorphRatios());
    EXPECT_EQ(DrawOf(mi->Root()), "m1:0");
    mi->Tick(true);
    // Ratios are stored in 16 bits with 65535 as the end shape, so an exact half doesn't exist.
    EXPECT_EQ(DrawOf(mi->Root()), "m1:0.500008");  // 32768 / 65535
    mi->Tick(true);
    EXPECT_EQ(DrawOf(mi->Root()), "m1:1");
}

TEST(Timeline, TransformsCompose) {
    writer::MovieWriter m({0, 4000, 0, 2000}, 24);
    writer::ShapeBuilder sb(1);
    sb.Rect(0, 0, 100, 100, sb.AddFill(writer::SolidFill({1, 2, 3, 255})));
    m.DefineShape(sb.Build());
    writer::TimelineWriter s;
    PlaceObject child;
    child.depth = 1;
    child.characterId = 1;
    child.matrix = Matrix::Translate(20, 0);
    ColorTransform half;
    half.aMul = 0.5;
    child.colorTransform = half;
    s.Place(child).ShowFrame();
    m.DefineSprite(2, s);
    PlaceObject parent;
    parent.depth = 1;
    parent.characterId = 2;
    // The parent scales the child's offset before adding its own: 20 * 2 + 100 = 140. The child's
    // alpha factor and the parent's red offset touch different channels, so both come through
    // unchanged.
    parent.matrix = Matrix{2, 0, 0, 2, 100, 0};
    ColorTransform red;
    red.rAdd = 50;
    parent.colorTransform = red;
    m.Place(parent).ShowFrame();
    auto mi = Play(m.Build());
    std::vector<DrawItem> items;
    BuildDrawList(mi->Root(), items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].matrix, (Matrix{2, 0, 0, 2, 140, 0}));
    EXPECT_EQ(items[0].colorTransform.aMul, 0.5);
    EXPECT_EQ(items[0].colorTransform.rAdd, 50);
}

TEST(Timeline, InvisibleObjectsAreNotDrawn) {
    writer::MovieWriter m({0, 4000, 0, 2000}, 24);
    writer::ShapeBuilder sb(1);
    sb.Rect(0, 0, 100, 100, sb.AddFill(writer::SolidFill({1, 2, 3, 255})));
    m.DefineShape(sb.Build());
    PlaceObject p;
    // Visibility is a field of PlaceObject3, so the version has to be 3 for the flag to be
    // written.
    p.version = 3;
    p.depth = 1;
    p.characterId = 1;
    p.visible = false;
    // The same shape at depth 2 stays visible, so exactly one "1" is expected below.
    m.Place(p).Place(2, 1).ShowFrame();
    auto mi = Play(m.Build());
    EXPECT_EQ(DrawOf(mi->Root()), "1");
}

// Version must change with a new frame and stay the same through idle ticks. The movie stops
// itself on frame 2, so even with looping on, five more ticks leave it alone and CanChange is
// false.
TEST(Timeline, VersionChangesOnlyWithWhatIsShown) {
    auto mi = Play(fixtures::StopOnLastFrame());
    uint64_t v = mi->Version();
    mi->Tick(true);
    EXPECT_NE(mi->Version(), v);
    mi->Tick(true);  // last frame: stops itself
    v = mi->Version();
    for (int i = 0; i < 5; ++i)
        mi->Tick(true);
    EXPECT_EQ(mi->Version(), v);
    EXPECT_EQ(mi->Root().CurrentFrame(), 2);
    EXPECT_FALSE(mi->CanChange(true));
}

TEST(Timeline, BackgroundAndHeader) {
    auto movie = Movie::Load(fixtures::SingleRect());
    EXPECT_EQ(movie->Background(), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(movie->Header().stage, (Rect{0, 4000, 0, 2000}));
    EXPECT_EQ(movie->FrameRate(), 24);
    writer::MovieWriter m({0, 4000, 0, 2000}, 0);
    m.ShowFrame();
    auto plain = Movie::Load(m.Build());
    EXPECT_EQ(plain->Background(), (Rgba{255, 255, 255, 255}));  // none set: white
    EXPECT_EQ(plain->FrameRate(), 12);                           // 0 in the header: the fallback
    // A file without any ShowFrame still has one frame.
    writer::MovieWriter empty({0, 4000, 0, 2000}, 24);
    EXPECT_EQ(Movie::Load(empty.Build())->Root().FrameCount(), 1);
}

TEST(Timeline, AllCompressionsLoadTheSame) {
    for (auto c : {Compression::None, Compression::Zlib, Compression::Lzma}) {
        // SWF version 13 is the first that allows LZMA, so it's used for all three to keep the
        // compression the only difference.
        auto movie = Movie::Load(fixtures::SingleRect(c, 13));
        EXPECT_EQ(movie->Header().compression, c);
        ASSERT_NE(movie->Find(1), nullptr);
        EXPECT_EQ(movie->Find(1)->kind, CharacterKind::Shape);
        EXPECT_EQ(movie->Find(1)->shape->records.size(), 5u);
    }
}

}  // namespace
}  // namespace zel::swf
