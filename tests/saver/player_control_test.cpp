/*
 * Checks MoviePlayerControl between its two neighbours: a scripted player that it owns and a fake
 * movie container that it is attached to. A test acts on the control and then looks at either
 * side, since the place must end up on the container and the movie members on the player. The
 * player's clock moves only when a test advances it through the container's host.
 */
#include "saver/player_control.h"

#include <gtest/gtest.h>

#include "tests/fake/fake_platform.h"
#include "tests/saver/scripted_player.h"

namespace zel {
namespace {

using fake::FakeEnvironment;
using fake::FakeMovieHost;

class EventsIgnored : public WindowEvents {};

class PlayerControl : public ::testing::Test {
  protected:
    // The raw player pointer is taken before the unique_ptr moves into the control, so it may be
    // used only while the control is alive. The same holds for host, which belongs to the window.
    PlayerControl() {
        auto scripted = std::make_unique<test::ScriptedPlayer>(env.platform);
        player = scripted.get();
        player->library["/m/a.swf"] = {10, 20};
        control = std::make_unique<MoviePlayerControl>(std::move(scripted));
        window = env.platform.CreateForm(FormDesign{}, events);
        host = dynamic_cast<FakeMovieHost*>(window->AddMovieHost("ShockwaveFlash1", {}));
        control->Attach(host);
    }
    // The control goes first, while the window with its host and the platform that the player
    // records into still exist.
    ~PlayerControl() override { control.reset(); }

    FakeEnvironment env;
    EventsIgnored events;
    std::unique_ptr<Window> window;
    FakeMovieHost* host = nullptr;
    test::ScriptedPlayer* player = nullptr;
    std::unique_ptr<MoviePlayerControl> control;
};

TEST_F(PlayerControl, TheContainerShowsTheControlsFrames) {
    EXPECT_EQ(host->source, control->Source());
    control->Attach(nullptr);
    EXPECT_EQ(host->source, nullptr);
}

TEST_F(PlayerControl, PictureChangesOutsideTheClockInvalidateTheContainer) {
    struct Case {
        const char* what;
        std::function<void()> act;
        int invalidations;
    };
    // The cases share one control and run in this order: Play needs the movie that the first case
    // put, and frame 4 must lie within its 10 frames.
    const Case cases[] = {
        {"Movie put", [&] { control->SetMovie("/m/a.swf"); }, 1},
        {"Play", [&] { control->Play(); }, 1},
        {"FrameNum put", [&] { control->SetFrameNum(4); }, 1},
        {"Stop", [&] { control->Stop(); }, 1},
        {"Loop put", [&] { control->SetLoop(true); }, 0},
        {"Movie get", [&] { (void)control->Movie(); }, 0},
        {"FrameNum get", [&] { (void)control->FrameNum(); }, 0},
    };
    for (const Case& c : cases) {
        const int before = host->invalidations;
        c.act();
        EXPECT_EQ(host->invalidations - before, c.invalidations) << c.what;
    }
}

TEST_F(PlayerControl, MembersReachThePlayer) {
    control->SetMovie("/m/a.swf");
    control->SetLoop(true);
    control->Play();
    EXPECT_EQ(control->Movie(), "/m/a.swf");
    EXPECT_TRUE(player->Playing());
    EXPECT_TRUE(player->Looping());
    control->SetFrameNum(7);
    EXPECT_EQ(control->FrameNum(), 7);
    control->Stop();
    EXPECT_FALSE(player->Playing());
}

TEST_F(PlayerControl, TheContainersHostRunsThePlayersClockAndRendersItsPicture) {
    control->SetWidth(60);  // 4 x 2 pixels of 15 twips
    control->SetHeight(30);
    control->SetMovie("/m/a.swf");
    control->Play();
    host->AdvanceClock(0);  // a new movie shows at once
    EXPECT_EQ(player->renders, 1);
    host->AdvanceClock(49);  // 20 frames a second
    EXPECT_EQ(control->FrameNum(), 0);
    EXPECT_EQ(player->renders, 1);
    // A frame takes 1000 / 20 = 50 ms, so the 49 ms before left the clock just short and this one
    // completes the frame.
    host->AdvanceClock(1);
    EXPECT_EQ(control->FrameNum(), 1);
    EXPECT_EQ(player->renders, 2);
    const Picture& shown = host->Core().Shown();
    ASSERT_EQ(shown.width, 4);
    ASSERT_EQ(shown.height, 2);
    // The picture has 4 * 2 = 8 pixels of four bytes, so the last one starts at byte 28, with blue
    // at 30 and alpha at 31.
    EXPECT_EQ(shown.pixels[4 * 7 + 2], 1);  // the last pixel is the background 000001
    EXPECT_EQ(shown.pixels[4 * 7 + 3], 255);
}

TEST_F(PlayerControl, ThePlaceGoesToTheContainerOneSideAtATime) {
    control->SetWidth(19200);
    control->SetHeight(10800);
    control->SetLeft(-7200);
    control->SetTop(2700);
    EXPECT_EQ(host->Left(), -7200);
    EXPECT_EQ(host->Top(), 2700);
    EXPECT_EQ(host->Width(), 19200);
    EXPECT_EQ(host->Height(), 10800);
    host->readBackStep = 15;
    control->SetWidth(4114);
    // 4114 / 15 is 274.27, and 274 steps of 15 read back as 4110: the width comes from the
    // container, not from the value that was put.
    EXPECT_EQ(control->Width(), 4110);
}

TEST_F(PlayerControl, ANegativeSizeIsRefusedAndTheContainerKeepsItsPlace) {
    control->SetWidth(100);
    control->SetHeight(200);
    EXPECT_THROW(control->SetWidth(-1), PlatformError);
    EXPECT_THROW(control->SetHeight(-0.5), PlatformError);
    EXPECT_EQ(host->Width(), 100);
    EXPECT_EQ(host->Height(), 200);
}

TEST(PlayerControlAlone, WithoutAContainerThePlaceFailsButThePlayerWorks) {
    FakeEnvironment env;
    auto scripted = std::make_unique<test::ScriptedPlayer>(env.platform);
    scripted->library["/m/a.swf"] = {10};
    MoviePlayerControl control(std::move(scripted));
    EXPECT_THROW(control.SetWidth(10), PlatformError);
    control.SetMovie("/m/a.swf");
    // Frame 0 shows that the movie loaded, because an empty scripted player would read -1.
    EXPECT_EQ(control.FrameNum(), 0);
}

}  // namespace
}  // namespace zel
