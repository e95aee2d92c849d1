// The player contract that the saver's player control relies on, with the clock stepped
// exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "swf/player/player.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace zel::swf {
namespace {

namespace fs = std::filesystem;

// Gives a test its own directory under the system's temporary one and removes it at scope exit. It
// must be built inside a running test: current_test_info() returns null outside one, and its name
// keeps tests of this suite apart when they share a seed.
class TempDir {
  public:
    TempDir() {
        path_ = fs::temp_directory_path() /
                ("zel_player_test_" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal, such as a file still open, from throwing
        // out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Writes `bytes` under the UTF-8 name; returns the UTF-8 path.
    std::string Write(const std::string& utf8Name, const std::vector<uint8_t>& bytes) const {
        // char8_t text makes fs::path decode the name as UTF-8; a plain char string would be read
        // in the platform's narrow encoding, which need not be UTF-8.
        std::u8string name(utf8Name.begin(), utf8Name.end());
        fs::path p = path_ / fs::path(name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a player opens it. Binary mode keeps 0x0A bytes from being translated.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        auto u8 = p.u8string();
        return std::string(u8.begin(), u8.end());
    }

  private:
    fs::path path_;
};

constexpr double kFrame = 1000.0 / 24;  // the fixtures' frame interval

// Every call here runs without a movie. The setters must leave the state as it was, and the
// getters must answer with fixed values instead of failing.
TEST(Player, EmptyPlayerMembersNeverFail) {
    Player p;
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_EQ(p.GetMovie(), "");
    // Frames count from 0, so -1 is free to mean that there is no movie.
    EXPECT_EQ(p.GetFrameNum(), -1);
    EXPECT_TRUE(p.GetLoop());
    EXPECT_EQ(p.GetQuality(), Quality::High);
    EXPECT_FALSE(p.IsPlaying());
    p.Play();
    p.Stop();
    p.PutFrameNum(5);
    p.StepFrame();
    EXPECT_FALSE(p.AdvanceClock(1000));
    // With nothing to play the wait is merely very long; the test sets a lower bound of a minute
    // and no exact value.
    EXPECT_GT(p.MillisecondsToNextFrame(), 60000);
    EXPECT_EQ(p.FrameRate(), 0);
    EXPECT_EQ(p.FrameCount(), 0);
    EXPECT_EQ(p.StageRect(), Rect{});
    // PutFrameNum(5) and StepFrame() above must not have given the empty player a position.
    EXPECT_EQ(p.GetFrameNum(), -1);
    Surface s;
    p.Render(s, 8, 4);
    ASSERT_EQ(s.width, 8);
    // Four bytes a pixel with no row padding: 8 * 4 * 4 = 128.
    ASSERT_EQ(s.pixels.size(), 8u * 4 * 4);
    EXPECT_EQ(s.pixels[0], 0);
    EXPECT_EQ(s.pixels[3], 255);  // black
    p.SetBackgroundOverride(Rgba{0, 0, 1, 255});
    p.Render(s, 8, 4);
    EXPECT_EQ(s.pixels[2], 1);
    // A size that is not positive gives an empty surface, and the 8 x 4 picture left in it from
    // the last call must not survive.
    p.Render(s, -3, 0);
    EXPECT_EQ(s.width, 0);
    // Without a movie the stage is an empty rectangle, so any scale of it is still 0 wide.
    p.RenderStage(s, 1);
    EXPECT_EQ(s.width, 0);
}

TEST(Player, TranslucentBackgroundIsPremultipliedAsTheRendererDoes) {
    // Rounded, not truncated: 254 * 127 / 255 = 126.5 and 128 * 127 / 255 = 63.75.
    const Rgba bg{254, 128, 3, 127};
    // The third channel is 3 * 127 / 255 = 1.49, which rounds down to 1. Alpha itself is stored
    // unchanged.
    const uint8_t want[4] = {127, 64, 1, 127};
    TempDir dir;
    std::string movie = dir.Write("rect.swf", fixtures::SingleRect());
    Player empty, loaded;
    loaded.PutMovie(movie);
    ASSERT_FALSE(loaded.IsEmpty());
    // One player has only the background to draw, the other a movie over it. Both must arrive at
    // the same bytes, or the colour would shift when a movie loads.
    for (Player* p : {&empty, &loaded}) {
        p->SetBackgroundOverride(bg);
        Surface s;
        p->Render(s, 200, 100);
        ASSERT_EQ(s.width, 200);
        // Pixel (150, 80): 80 rows of 200 pixels plus 150, times 4 bytes, is offset 64600. The
        // fixture's square ends at 50, so only background lies here.
        const uint8_t* px = s.pixels.data() + (80 * 200 + 150) * 4;  // beside the rectangle
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(px[c], want[c]) << (p == &empty ? "empty" : "loaded") << " channel " << c;
    }
}

TEST(Player, MoviePutOfNothingOrJunkLeavesItEmpty) {
    TempDir dir;
    Player p;
    std::string good = dir.Write("good.swf", fixtures::SingleRect());
    // A hundred 'x' bytes carry no SWF signature, so the load fails on the content although the
    // file opens.
    std::string junk = dir.Write("junk.swf", std::vector<uint8_t>(100, 'x'));
    p.PutMovie(good);
    EXPECT_FALSE(p.IsEmpty());
    EXPECT_EQ(p.LastError(), "");
    // A failed put also unloads the good movie before it; the old one does not go on showing.
    p.PutMovie(junk);
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_EQ(p.GetMovie(), junk);  // the text last put
    EXPECT_EQ(p.GetFrameNum(), -1);
    EXPECT_NE(p.LastError().find("not a SWF file"), std::string::npos);
    // The good movie goes in again first, so that the empty string is seen to unload something.
    p.PutMovie(good);
    p.PutMovie("");
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_EQ(p.GetMovie(), "");
    p.PutMovie(good + ".missing");
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_NE(p.LastError().find("no such file"), std::string::npos);
    // The temporary directory exists but is no file. Only the empty state is checked, since the
    // message is not part of this test.
    p.PutMovie(fs::temp_directory_path().string());
    EXPECT_TRUE(p.IsEmpty());
}

// The path must be taken as UTF-8 to find the file that TempDir wrote, and GetMovie() must return
// the very same bytes.
TEST(Player, NonAsciiPaths) {
    TempDir dir;
    Player p;
    std::string path = dir.Write("ムービー é.swf", fixtures::SingleRect());
    p.PutMovie(path);
    EXPECT_FALSE(p.IsEmpty()) << p.LastError();
    EXPECT_EQ(p.GetMovie(), path);
}

TEST(Player, LoadsHaltedOnTheFirstFrame) {
    Player p;
    ASSERT_TRUE(p.LoadMovieData(fixtures::DisplayListSteps()));
    EXPECT_EQ(p.GetFrameNum(), 0);
    EXPECT_FALSE(p.IsPlaying());
    EXPECT_EQ(p.FrameCount(), 6);
    EXPECT_EQ(p.FrameRate(), 24);
    // Bounds are in twips, 20 to the pixel, ordered left, right, top, bottom: 4000 x 2000 is a
    // stage of 200 x 100 pixels.
    EXPECT_EQ(p.StageRect(), (Rect{0, 4000, 0, 2000}));
    // AdvanceClock() returns whether there is a new picture to show. The load leaves one pending,
    // and this call uses it up, so the next can return false.
    EXPECT_TRUE(p.AdvanceClock(0));  // the new movie is to be shown
    EXPECT_FALSE(p.AdvanceClock(10 * kFrame));
    EXPECT_EQ(p.GetFrameNum(), 0);
    EXPECT_GT(p.MillisecondsToNextFrame(), 60000);
}

TEST(Player, ClockGrowsWhilePlayingAndDropsBackOnLoop) {
    Player p;
    ASSERT_TRUE(p.LoadMovieData(fixtures::DisplayListSteps()));
    p.Play();
    EXPECT_TRUE(p.IsPlaying());
    p.AdvanceClock(0);
    // Nothing of the first interval has passed, so the full 41.67 ms remain.
    EXPECT_DOUBLE_EQ(p.MillisecondsToNextFrame(), kFrame);
    EXPECT_FALSE(p.AdvanceClock(kFrame / 2));
    EXPECT_EQ(p.GetFrameNum(), 0);
    // Time short of a whole frame is kept: half an interval now and half in the next call add up
    // to one step.
    EXPECT_DOUBLE_EQ(p.MillisecondsToNextFrame(), kFrame / 2);
    EXPECT_TRUE(p.AdvanceClock(kFrame / 2));
    EXPECT_EQ(p.GetFrameNum(), 1);
    for (int f = 2; f <= 5; ++f) {
        EXPECT_TRUE(p.AdvanceClock(kFrame));
        EXPECT_EQ(p.GetFrameNum(), f);
    }
    // The movie has six frames, 0 to 5, so the step after frame 5 wraps to 0.
    EXPECT_TRUE(p.AdvanceClock(kFrame));
    EXPECT_EQ(p.GetFrameNum(), 0);  // looped
    // One late call takes as many steps as are due, here three.
    EXPECT_TRUE(p.AdvanceClock(3 * kFrame));
    EXPECT_EQ(p.GetFrameNum(), 3);
}

TEST(Player, StopHaltsAndPlayGoesOn) {
    Player p;
    ASSERT_TRUE(p.LoadMovieData(fixtures::DisplayListSteps()));
    p.Play();
    p.AdvanceClock(2 * kFrame);
    EXPECT_EQ(p.GetFrameNum(), 2);
    p.Stop();
    EXPECT_FALSE(p.IsPlaying());
    // Uses up any picture still pending from before the stop, so that the false below speaks only
    // of the time passed.
    p.AdvanceClock(0);
    EXPECT_FALSE(p.AdvanceClock(100 * kFrame));
    EXPECT_EQ(p.GetFrameNum(), 2);
    p.Play();
    // The 100 intervals spent halted must not count as arrears: one interval after Play() moves
    // exactly one frame, from 2 to 3.
    p.AdvanceClock(kFrame);
    EXPECT_EQ(p.GetFrameNum(), 3);
}

TEST(Player, LoopOffHaltsOnTheLastFrame) {
    Player p;
    ASSERT_TRUE(p.LoadMovieData(fixtures::DisplayListSteps()));
    p.PutLoop(false);
    EXPECT_FALSE(p.GetLoop());
    p.Play();
    // Twenty steps are far more than the five needed to reach the end, so a wrap would show as
    // another frame number.
    for (int i = 0; i < 20; ++i)
        p.AdvanceClock(kFrame);
    EXPECT_EQ(p.GetFrameNum(), 5);
    EXPECT_FALSE(p.AdvanceClock(kFrame));
    EXPECT_GT(p.MillisecondsToNextFrame(), 60000);
}

// Looping is on by default and stays on here, so it is the movie's own stop action that must hold
// the last frame.
TEST(Player, MovieThatStopsItselfOnItsLastFrameStaysPut) {
    Player p;
    ASSERT_TRUE(p.LoadMovieData(fixtures::StopOnLastFrame()));
    p.Play();
    p.AdvanceClock(2 * kFrame);
    EXPECT_EQ(p.GetFrameNum(), 2);
    EXPECT_FALSE(p.IsPlaying());
    // Many steps, because a player that looped in spite of the stop might be back on frame 2 at a
    // single check.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(p.AdvanceClock(kFrame));
        EXPECT_EQ(p.GetFrameNum(), 2);
    }
    EXPECT_GT(p.MillisecondsToNextFrame(), 60000);
}

TEST(Player, FrameNumPut) {
    Player p;
    ASSERT_TRUE(p.LoadMovieData(fixtures::DisplayListSteps()));
    // Frame numbers are clamped to 0..5 in this six-frame movie: 1000 gives 5 and -4 gives 0.
    p.PutFrameNum(3);
    EXPECT_EQ(p.GetFrameNum(), 3);
    EXPECT_FALSE(p.IsPlaying());  // a jump leaves play and stop alone
    p.PutFrameNum(1000);          // beyond the end: accepted, lands on the last frame
    EXPECT_EQ(p.GetFrameNum(), 5);
    p.PutFrameNum(-4);
    EXPECT_EQ(p.GetFrameNum(), 0);
    p.Play();
    p.PutFrameNum(4);
    EXPECT_TRUE(p.IsPlaying());
    // The jump itself leaves a picture pending, so no time need pass for a true result.
    EXPECT_TRUE(p.AdvanceClock(0));
    p.AdvanceClock(kFrame);
    EXPECT_EQ(p.GetFrameNum(), 5);
}

TEST(Player, CatchUpIsCapped) {
    writer::MovieWriter m({0, 4000, 0, 2000}, 24);
    for (int i = 0; i < 200; ++i)
        m.ShowFrame();
    Player p;
    ASSERT_TRUE(p.LoadMovieData(m.Build()));
    p.Play();
    // A billion milliseconds at 24 frames a second are 24 million frames. One call takes 32 steps
    // at most, and with 200 frames in the movie the frame number shows the count without a wrap.
    p.AdvanceClock(1e9);
    EXPECT_EQ(p.GetFrameNum(), 32);
    // The rest of the arrears is dropped, not saved for later calls; otherwise the next frame
    // would be long overdue. The 1e-6 allows for rounding.
    EXPECT_LT(p.MillisecondsToNextFrame(), kFrame + 1e-6);
    // An infinite, undefined or negative time must neither move the movie nor hang the call.
    p.AdvanceClock(std::numeric_limits<double>::infinity());
    p.AdvanceClock(std::numeric_limits<double>::quiet_NaN());
    p.AdvanceClock(-5);
    EXPECT_EQ(p.GetFrameNum(), 32);
}

// Frames that take all a frame step may: a clip that places itself twice
// (a tree as large as the caps allow) made on the odd frames and dropped on
// the even ones; and an enterFrame handler that never returns.
std::vector<uint8_t> OverloadedFrames(bool script) {
    // 120 frames a second make 8.33 ms a frame, so the 250 ms the test passes are 30 frames.
    writer::MovieWriter m({0, 4000, 0, 2000}, 120);
    if (script) {
        // Leaves this.onEnterFrame set to a function whose only instruction jumps to itself, so
        // only the script limit can end it.
        m.Actions(
            writer::ActionWriter().Asm("Push \"this\"\nGetVariable\nPush \"onEnterFrame\"\n"
                                       "DefineFunction () {\nspin:\nJump spin\n}\nSetMember"));
    } else {
        writer::TimelineWriter tree;
        // Sprite 20 holds two copies of sprite 20, so the count doubles at each level until the
        // player's caps stop it.
        tree.Place(1, 20).Place(2, 20).ShowFrame();
        m.DefineSprite(20, tree);
    }
    m.ShowFrame();
    for (int i = 1; i < 60; ++i) {
        if (!script) i % 2 ? m.Place(1, 20) : m.Remove(1);
        m.ShowFrame();
    }
    return m.Build();
}

TEST(Player, TheClockCatchesUpNoFrameAfterOneThatTookAllAStepMay) {
    for (bool script : {false, true}) {
        SCOPED_TRACE(script ? "a script" : "clips");
        Player p;
        // Set before the load, so that the movie runs under these limits from its first action on.
        // A low first limit also ends the endless handler quickly.
        p.SetScriptLimits(100'000, size_t{64} << 20);
        ASSERT_TRUE(p.LoadMovieData(OverloadedFrames(script)));
        p.Play();
        p.AdvanceClock(0);
        // Thirty frames are due; the first takes all it may and ends the
        // catching up, the movie plays on at the next call: a frame that
        // drops the tree is followed by the next, which makes it again.
        p.AdvanceClock(250);
        EXPECT_EQ(p.GetFrameNum(), 1);
        p.AdvanceClock(250);
        // For the clips, frame 2 only removes the tree, which is cheap, so the same call goes on
        // to frame 3, which builds it again and ends the catching up. The script spins on each
        // frame and gets one frame a call.
        EXPECT_EQ(p.GetFrameNum(), script ? 2 : 3);
        p.AdvanceClock(250);
        EXPECT_EQ(p.GetFrameNum(), script ? 3 : 5);
    }
}

TEST(Player, NestedClipsChangeWhileTheMainTimelineIsStopped) {
    Player p;
    ASSERT_TRUE(p.LoadMovieData(fixtures::SpriteLoop()));
    p.AdvanceClock(0);
    EXPECT_EQ(p.GetFrameNum(), 0);
    // The main timeline is halted, yet the wait is one interval and not the long one, because a
    // nested clip still plays.
    EXPECT_DOUBLE_EQ(p.MillisecondsToNextFrame(), kFrame);
    EXPECT_TRUE(p.AdvanceClock(kFrame));  // the clip moved on
    EXPECT_EQ(p.GetFrameNum(), 0);
}

TEST(Player, StepFrameStepsOneFrame) {
    Player p;
    ASSERT_TRUE(p.LoadMovieData(fixtures::StopOnFrame2()));
    p.Play();
    p.StepFrame();
    EXPECT_EQ(p.GetFrameNum(), 1);
    // Two more steps are asked for but only one is taken: the stop on frame 2 holds against
    // StepFrame() too.
    p.StepFrame();
    p.StepFrame();
    EXPECT_EQ(p.GetFrameNum(), 2);  // its own stop
}

TEST(Player, FirstFrameActionsRunBeforeTheFirstFrameIsShown) {
    // A movie whose first frame says stop: Play() right after the load still
    // halts on frame 0, as with the original control.
    writer::MovieWriter m({0, 4000, 0, 2000}, 24);
    m.Actions(writer::ActionWriter().Stop()).ShowFrame();
    // A second frame gives the movie somewhere to go; with one alone, staying on frame 0 would
    // prove nothing.
    m.ShowFrame();
    Player p;
    ASSERT_TRUE(p.LoadMovieData(m.Build()));
    p.Play();
    // Play() came before the first frame's actions ran. They run now, and their stop overrules it
    // despite five intervals of time.
    p.AdvanceClock(5 * kFrame);
    EXPECT_EQ(p.GetFrameNum(), 0);
    EXPECT_FALSE(p.IsPlaying());
}

TEST(Player, RendersShowAllCentredOverTheBackground) {
    Player p;
    ASSERT_TRUE(p.LoadMovieData(fixtures::SingleRect()));  // 200 x 100, blue, red square at 0..50
    Surface s;
    // The 200 x 100 stage fits at scale 1, which leaves 100 rows, 50 above and 50 below.
    p.Render(s, 200, 200);
    ASSERT_EQ(s.width, 200);
    ASSERT_EQ(s.height, 200);
    // Surfaces hold premultiplied colour; the pixels read here are opaque, so the bytes equal the
    // plain colour. The surface is captured by reference, so later calls see the latest picture.
    auto px = [&](int x, int y) {
        const uint8_t* q = s.Row(y) + x * 4;
        return Rgba{q[0], q[1], q[2], q[3]};
    };
    EXPECT_EQ(px(100, 10), (Rgba{0, 0, 255, 255}));   // letterbox: the movie's background
    EXPECT_EQ(px(25, 75), (Rgba{255, 0, 0, 255}));    // the square, moved down by 50
    EXPECT_EQ(px(100, 120), (Rgba{0, 0, 255, 255}));  // the stage
    p.SetBackgroundOverride(Rgba{0, 0, 1, 255});
    p.Render(s, 200, 200);
    EXPECT_EQ(px(100, 10), (Rgba{0, 0, 1, 255}));
    EXPECT_EQ(px(25, 75), (Rgba{255, 0, 0, 255}));
    // RenderStage() takes a scale instead of a size: 200 x 100 at 2 gives 400 x 200 with no
    // letterbox, so (50, 50) is stage point (25, 25), inside the square.
    p.RenderStage(s, 2);
    EXPECT_EQ(s.width, 400);
    EXPECT_EQ(s.height, 200);
    EXPECT_EQ(px(50, 50), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px(300, 150), (Rgba{0, 0, 255, 255}));  // RenderStage: the movie's own background
}

TEST(Player, AMovieAskingForAnUnscaledStageIsDrawnAtItsOwnSize) {
    // 200 x 100 px, blue, a red square at 0..50; the script traces the stage
    // size before and after asking for noScale.
    writer::MovieWriter w({0, 4000, 0, 2000}, 24, 8);
    w.Background({0, 0, 255, 255});
    writer::ShapeBuilder sb(1);
    // 1000 twips are 50 pixels.
    sb.Rect(0, 0, 1000, 1000, sb.AddFill(writer::SolidFill({255, 0, 0, 255})));
    w.DefineShape(sb.Build());
    w.Place(1, 1);
    const std::string width = "Push \"Stage\"\nGetVariable\nPush \"width\"\nGetMember\nTrace\n";
    w.Actions(writer::ActionWriter().Asm(width +
                                         "Push \"Stage\"\nGetVariable\nPush \"scaleMode\", "
                                         "\"noScale\"\nSetMember\n" +
                                         width));
    w.ShowFrame();
    Player p;
    std::vector<std::string> traces;
    p.SetTraceHandler([&](std::string_view l) { traces.emplace_back(l); });
    // The view size must be known before the script runs, as nothing has been rendered yet that
    // could supply it.
    p.SetViewSize(400, 400);
    ASSERT_TRUE(p.LoadMovieData(w.Build()));
    p.Play();
    p.AdvanceClock(0);
    // Scaled, the stage reports the movie's own width of 200; unscaled, it reports the view's 400.
    EXPECT_EQ(traces, (std::vector<std::string>{"200", "400"}));
    Surface s;
    p.Render(s, 400, 400);
    auto px = [&](int x, int y) {
        const uint8_t* q = s.Row(y) + x * 4;
        return Rgba{q[0], q[1], q[2], q[3]};
    };
    // The stage at its own size, centred: the square covers 100..150 x 150..200.
    EXPECT_EQ(px(125, 175), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px(175, 175), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(px(125, 210), (Rgba{0, 0, 255, 255}));
}

TEST(Player, StageAlignKeepsTheStageToTheEdgesItNames) {
    // 200 x 100 px, blue, a red square at 0..50, unscaled at the bottom right.
    writer::MovieWriter w({0, 4000, 0, 2000}, 24, 8);
    w.Background({0, 0, 255, 255});
    writer::ShapeBuilder sb(1);
    sb.Rect(0, 0, 1000, 1000, sb.AddFill(writer::SolidFill({255, 0, 0, 255})));
    w.DefineShape(sb.Build());
    w.Place(1, 1);
    w.Actions(writer::ActionWriter().Asm(
        "Push \"Stage\"\nGetVariable\nPush \"scaleMode\", \"noScale\"\nSetMember\n"
        "Push \"Stage\"\nGetVariable\nPush \"align\", \"br\"\nSetMember\n"));
    w.ShowFrame();
    Player p;
    ASSERT_TRUE(p.LoadMovieData(w.Build()));
    p.Play();
    p.AdvanceClock(0);
    Surface s;
    p.Render(s, 400, 400);
    auto px = [&](int x, int y) {
        const uint8_t* q = s.Row(y) + x * 4;
        return Rgba{q[0], q[1], q[2], q[3]};
    };
    // The free space is 200 columns and 300 rows, all put at the left and top, so the square
    // covers 200..250 x 300..350.
    EXPECT_EQ(px(225, 325), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px(125, 175), (Rgba{0, 0, 255, 255}));  // where a centred stage's square was
}

TEST(Player, AnUnscaledStageTellsItsListenersWhenTheViewTakesAnotherSize) {
    writer::MovieWriter w({0, 4000, 0, 2000}, 24, 8);
    // Defines onResize on the main timeline, asks for noScale and registers _root as a listener of
    // Stage. CallMethod takes the argument first, then the count 1, the object and the method
    // name; Pop drops its result.
    w.Actions(writer::ActionWriter().Asm(
        "DefineFunction \"onResize\" () {\n"
        "Push \"Stage\"\nGetVariable\nPush \"width\"\nGetMember\nTrace\n}\n"
        "Push \"Stage\"\nGetVariable\nPush \"scaleMode\", \"noScale\"\nSetMember\n"
        "Push \"_root\"\nGetVariable\nPush 1, \"Stage\"\nGetVariable\n"
        "Push \"addListener\"\nCallMethod\nPop\nStop\n"));
    w.ShowFrame();
    w.ShowFrame();
    Player p;
    std::vector<std::string> traces;
    p.SetTraceHandler([&](std::string_view l) { traces.emplace_back(l); });
    ASSERT_TRUE(p.LoadMovieData(w.Build()));
    p.Play();
    p.AdvanceClock(0);
    // The first picture gives the view its size; the next frame tells.
    Surface s;
    p.Render(s, 640, 480);
    p.StepFrame();
    p.Render(s, 640, 480);
    p.StepFrame();
    // Exactly one line: the second picture has the same size as the first, so the step after it
    // must not call onResize again.
    EXPECT_EQ(traces, (std::vector<std::string>{"640"}));
}

}  // namespace
}  // namespace zel::swf
