/*
 * Drives the screen saver's form through loading, layout, pointer input, timer ticks and closing,
 * on a fake platform with a scripted player in place of the real one. The fixture sets the global
 * settings and playlist, loads the form, and then fires the timer or queues window events by hand.
 * Platform and player calls go into one log, and most tests compare a stretch of that log with the
 * exact sequence expected, so the order of calls is tested as much as the outcome. The end of the
 * program arrives as a ProcessEnded exception, which unwinds through whatever handler was running.
 */
#include "saver/form1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/case_name.h"
#include "tests/fake/fake_platform.h"
#include "tests/saver/scripted_player.h"

namespace zel {
namespace {

using namespace Module1;
using fake::FakeEnvironment;
using fake::FakeMovieHost;
using fake::FakePlatform;
using fake::FakeTimer;
using fake::FakeWindow;
using fake::ProcessEnded;
using test::ScriptedMovie;
using test::ScriptedPlayer;
using Calls = std::vector<std::string>;

// These give 28800 by 16200 twips, the window size from which the expected places below are worked
// out.
constexpr double kScreenWidth = 1920 * 15.0;  // twips at 96 dpi
constexpr double kScreenHeight = 1080 * 15.0;

// The saver's window over a scripted player, on the fake platform.
class SaverTest : public ::testing::Test {
  protected:
    // The settings are globals that outlive a test, so they go back to two thirds each way and
    // random play before each one. A test that needs other values sets them before Load, because
    // the form converts the texts while it loads.
    void SetUp() override {
        HeightFraction = {"2", "3"};
        WidthFraction = {"2", "3"};
        RandomPlay = "True";
    }

    // Call this before Load: HasMovies is settled there, from the first entry. Only the slots
    // given are written, and PlayCount is what bounds the list.
    void SetPlayList(const std::vector<std::string>& entries) {
        for (size_t i = 0; i < entries.size(); ++i)
            PlayList[i] = entries[i];
        PlayCount = static_cast<int32_t>(entries.size());
    }

    Form1& Load() { return Load(sys()); }
    // The form takes ownership of the scripted player and the fixture keeps a raw pointer to steer
    // it. Library and empty reading are handed over here, so a test fills them beforehand. The
    // window can be looked up once Show has run the load sequence.
    Form1& Load(FakePlatform& platform) {
        auto scripted = std::make_unique<ScriptedPlayer>(platform);
        player = scripted.get();
        player->library = library;
        player->emptyFrameNum = emptyFrameNum;
        form = std::make_unique<Form1>(std::move(scripted));
        form->Show();
        window = platform.FindWindow("Form1");
        return *form;
    }

    FakePlatform& sys() { return env.platform; }
    FakeTimer& timer() const { return Found(window->FindTimer("Timer1")); }
    FakeMovieHost& host() const { return Found(window->Find<FakeMovieHost>("ShockwaveFlash1")); }
    // A control that is missing or renamed fails the test with an exception instead of a null
    // dereference.
    template <typename T>
    static T& Found(T* control) {
        if (!control) throw std::logic_error("no such control on Form1");
        return *control;
    }
    // A position in the call log; passing it to Since later gives only the calls made after this
    // point, optionally only those with a given prefix.
    size_t Mark() const { return env.platform.calls.size(); }
    Calls Since(size_t mark, const std::string& prefix = "") const {
        return env.platform.CallsFrom(mark, prefix);
    }
    // Runs the timer's handler at once, with no waiting, so a test decides exactly what happens
    // between two ticks.
    void Tick() { timer().Fire(); }
    // The window was closed and the program ended (once).
    bool Unloaded() const {
        const Calls unloads = Since(0, "Form1.Unload");
        return unloads.size() == 1 && env.platform.processEnds == 1;
    }
    ControlPlace Place() const {
        return {host().Left(), host().Top(), host().Width(), host().Height()};
    }

    FakeEnvironment env;
    std::map<std::string, ScriptedMovie> library;
    // What the player reports as its frame number while it holds no movie. The default of -1
    // differs from the form's starting LastFrame of 0, so the first tick sees no stall; a value of
    // 0 makes it see one.
    int32_t emptyFrameNum = -1;
    // Owned by form, so it dangles once form is reset.
    ScriptedPlayer* player = nullptr;
    std::unique_ptr<Form1> form;  // after env: goes before the platform does
    FakeWindow* window = nullptr;
};

// Exact comparison of doubles is sound here because the layout yields whole twips.
void ExpectPlace(const ControlPlace& place, double left, double top, double width, double height) {
    EXPECT_EQ(place.left, left);
    EXPECT_EQ(place.top, top);
    EXPECT_EQ(place.width, width);
    EXPECT_EQ(place.height, height);
}

// --- The window as designed and the load sequence

TEST_F(SaverTest, TheWindowIsCreatedHiddenBorderlessBlackMaximisedAndOutOfTheTaskbar) {
    SetPlayList({"/m/a.swf"});
    Load();
    const FormDesign& design = window->Design();
    EXPECT_EQ(design.caption, "Form1");
    EXPECT_EQ(design.backColor, 0u);
    EXPECT_EQ(design.borderStyle, BorderStyle::None);
    EXPECT_EQ(design.windowState, WindowState::Maximized);
    EXPECT_FALSE(design.showInTaskbar);
    EXPECT_EQ(design.startUpPosition, StartUpPosition::WindowsDefault);
    // The design size matters only until the window is maximised: the first Move in the load
    // sequence already has a width taken from the full screen.
    EXPECT_EQ(design.clientWidth, 5670);
    EXPECT_EQ(design.clientHeight, 4710);
    EXPECT_EQ(timer().interval, 150);
}

// A layout sets width, height, left and top one after the other, and each shows as a Move of its
// own. With two thirds of 28800 by 16200 that is width 19200, height 10800, left 14400 - 9600 =
// 4800 and top 8100 - 5400 = 2700. The second group of four is the load's own layout, which finds
// the values in place already. The timer is enabled last, so that no tick can run on a half-loaded
// form.
TEST_F(SaverTest, TheLoadSequenceRunsItsStepsInOrder) {
    SetPlayList({"/m/a.swf", "/m/b.swf"});
    const size_t mark = Mark();
    Form1& f = Load();
    const Calls expected = {
        "CreateForm Form1",
        "Randomize",
        "SaverInHostWindow",
        "SetCursorPos(1, 1)",
        "ShowCursor(0)",
        "DoEvents",
        "SystemParametersInfoA(17, -1, &\"\", 0)",
        "Form1.WindowState=2",
        "Form1.Visible=True",
        "DoEvents",
        // Showing the window raised Resize, dispatched in that yield.
        "ShockwaveFlash1.Move(240, 240, 19200, 3735)",
        "ShockwaveFlash1.Move(240, 240, 19200, 10800)",
        "ShockwaveFlash1.Move(4800, 240, 19200, 10800)",
        "ShockwaveFlash1.Move(4800, 2700, 19200, 10800)",
        "SetWindowPos(Form1, -1, 0, 0, 0, 0, 0x43)",
        "ShockwaveFlash1.Move(4800, 2700, 19200, 10800)",
        "ShockwaveFlash1.Move(4800, 2700, 19200, 10800)",
        "ShockwaveFlash1.Move(4800, 2700, 19200, 10800)",
        "ShockwaveFlash1.Move(4800, 2700, 19200, 10800)",
        "DoEvents",
        "Timer1.Enabled=True",
    };
    EXPECT_EQ(Since(mark), expected);
    EXPECT_TRUE(f.Ready);
    EXPECT_TRUE(f.HasMovies);
    EXPECT_EQ(f.RandomText, "True");
    EXPECT_EQ(f.HeightNumbers, (std::array<int32_t, 2>{2, 3}));
    EXPECT_EQ(f.WidthNumbers, (std::array<int32_t, 2>{2, 3}));
    EXPECT_EQ(sys().cursor.x, 1);
    EXPECT_EQ(sys().cursor.y, 1);
    // ShowCursor works on a counter, and hiding took it from 0 to -1. The unload has to bring it
    // back by the same amount.
    EXPECT_EQ(sys().cursorCount, -1);
    EXPECT_TRUE(sys().topmost);
    EXPECT_TRUE(window->Visible());
    // Nothing is played before the first tick.
    EXPECT_TRUE(Since(mark, "ShockwaveFlash1.Movie").empty());
}

// Blanks around a number are accepted, and \" 4.5 \" and \"2.5\" become 4 and 2. The texts \"abc\"
// and \"\" do not convert and leave their own element at 0, while the other element of the same
// pair is still converted. The load finishes either way.
TEST_F(SaverTest, TheFractionsAreTakenElementByElementAndAFailedOneKeepsZero) {
    HeightFraction = {" 4.5 ", "abc"};
    WidthFraction = {"", "2.5"};
    RandomPlay = "False";
    Form1& f = Load();
    EXPECT_EQ(f.HeightNumbers, (std::array<int32_t, 2>{4, 0}));
    EXPECT_EQ(f.WidthNumbers, (std::array<int32_t, 2>{0, 2}));
    EXPECT_EQ(f.RandomText, "False");
    EXPECT_TRUE(f.Ready);
}

// Only PlayList[0] decides HasMovies: here slot 1 is filled and the count is 2, yet the form
// counts as having no movies. The timer runs all the same, since the tick also polls the pointer.
TEST_F(SaverTest, AnEmptyFirstEntryLeavesHasMoviesFalseWhateverTheCount) {
    PlayList[1] = "/m/b.swf";
    PlayCount = 2;
    Form1& f = Load();
    EXPECT_FALSE(f.HasMovies);
    EXPECT_TRUE(f.Ready);
    EXPECT_TRUE(timer().Enabled());
}

// A platform on which some load steps fail.
class FailingPlatform : public FakePlatform {
  public:
    // The overrides throw without reaching the base class, so the failed steps leave no entry in
    // the call log.
    void Randomize() override { throw PlatformError("no clock"); }
    int32_t SetCursorPos(int32_t, int32_t) override { throw PlatformError("no pointer"); }
    int32_t SetWindowPos(intptr_t, intptr_t, int32_t, int32_t, int32_t, int32_t,
                         uint32_t) override {
        throw PlatformError("no rank");
    }
};

// The expected log is the normal one less Randomize, SetCursorPos and SetWindowPos. ShowCursor(0)
// following the failed SetCursorPos shows that each step is guarded on its own and that a failure
// does not skip its neighbours.
TEST_F(SaverTest, AFailingLoadStepIsSkippedAndTheNextOneRuns) {
    FailingPlatform failing;
    // The fake has to be the current platform before the form is built.
    SetPlatform(&failing);
    SetPlayList({"/m/a.swf"});
    Form1& f = Load(failing);
    EXPECT_EQ(failing.calls, (Calls{"CreateForm Form1", "SaverInHostWindow", "ShowCursor(0)",
                                    "DoEvents", "SystemParametersInfoA(17, -1, &\"\", 0)",
                                    "Form1.WindowState=2", "Form1.Visible=True", "DoEvents",
                                    "ShockwaveFlash1.Move(240, 240, 19200, 3735)",
                                    "ShockwaveFlash1.Move(240, 240, 19200, 10800)",
                                    "ShockwaveFlash1.Move(4800, 240, 19200, 10800)",
                                    "ShockwaveFlash1.Move(4800, 2700, 19200, 10800)",
                                    "ShockwaveFlash1.Move(4800, 2700, 19200, 10800)",
                                    "ShockwaveFlash1.Move(4800, 2700, 19200, 10800)",
                                    "ShockwaveFlash1.Move(4800, 2700, 19200, 10800)",
                                    "ShockwaveFlash1.Move(4800, 2700, 19200, 10800)", "DoEvents",
                                    "Timer1.Enabled=True"}));
    EXPECT_TRUE(f.Ready);
    EXPECT_TRUE(f.HasMovies);
    // The form is a fixture member and would outlive this local platform, so it is destroyed
    // first, while the platform it ran on still exists. Only then does the fixture's platform
    // become current again.
    form.reset();
    SetPlatform(&sys());
}

// A platform whose pointer moves far out of the square before every yield.
class RestlessPointerPlatform : public FakePlatform {
  public:
    // The moves are queued before the base class dispatches, so each yield delivers them within
    // itself, even the yields in the middle of the load.
    void DoEvents() override {
        for (FakeWindow* w : windows)
            w->QueueMouseMove(9000, 9000);
        FakePlatform::DoEvents();
    }
};

// The load yields three times, and the yields after the window exists deliver moves to (9000,
// 9000), far beyond the limit of 500. They are ignored because the saver is armed only once it is
// Ready with its timer on, which comes after the last yield.
TEST_F(SaverTest, PointerMovesDispatchedInsideTheLoadDoNotEndTheSaver) {
    RestlessPointerPlatform restless;
    SetPlatform(&restless);
    SetPlayList({"/m/a.swf"});
    Form1& f = Load(restless);
    EXPECT_EQ(restless.processEnds, 0);
    EXPECT_FALSE(Unloaded());
    EXPECT_TRUE(f.Ready);
    // Armed now: the next yield's move ends it.
    EXPECT_THROW(restless.DoEvents(), ProcessEnded);
    EXPECT_EQ(restless.processEnds, 1);
    form.reset();
    SetPlatform(&sys());
}

// --- LayoutMovie

struct LayoutCase {
    // The name becomes the test's suffix, so it must be unique and made of letters, digits or
    // underscores. Screen size and expected place are in twips.
    const char* name;
    std::array<const char*, 2> width;  // numerator, denominator texts
    std::array<const char*, 2> height;
    double screenWidth, screenHeight;
    ControlPlace expected;
};

class Layout : public SaverTest, public ::testing::WithParamInterface<LayoutCase> {};

// The size is screen / denominator * numerator cut to whole twips, and the place is half the
// screen less half the size, rounded down. A zero numerator is usable and gives size 0, as does
// one that does not convert. A negative numerator, or a denominator that is zero, negative or
// unreadable, makes that axis alone fall back to two thirds. Signs are judged one by one: -2 / -3
// would come to the same two thirds, but -1 / 3 does not give a third.
TEST_P(Layout, SizesAndCentresThePlayerInWholeTwips) {
    const LayoutCase& c = GetParam();
    WidthFraction = {c.width[0], c.width[1]};
    HeightFraction = {c.height[0], c.height[1]};
    // The screen has to be sized before Load, as the layout checked below is the one made while
    // loading.
    sys().screenWidth = c.screenWidth;
    sys().screenHeight = c.screenHeight;
    Load();
    ExpectPlace(Place(), c.expected.left, c.expected.top, c.expected.width, c.expected.height);
}

const double W = kScreenWidth, H = kScreenHeight;
INSTANTIATE_TEST_SUITE_P(
    All, Layout,
    ::testing::Values(
        // Two thirds each way, edges at one sixth.
        LayoutCase{"Default", {"2", "3"}, {"2", "3"}, W, H, {4800, 2700, 19200, 10800}},
        LayoutCase{"ZeroNumerator", {"0", "3"}, {"2", "3"}, W, H, {14400, 2700, 0, 10800}},
        LayoutCase{
            "NumeratorThatDoesNotConvert", {"2", "3"}, {"x", "3"}, W, H, {4800, 8100, 19200, 0}},
        // Wider than the window, with equal overhang: Left is minus a quarter.
        LayoutCase{"ThreeHalves", {"3", "2"}, {"2", "3"}, W, H, {-7200, 2700, 43200, 10800}},
        // Divided first, then multiplied: 28800 / 21 * 21 falls just short.
        LayoutCase{"DivideFirst", {"21", "21"}, {"2", "3"}, W, H, {0, 2700, 28799, 10800}},
        // 20571 wide: its half leaves half a twip, which goes down.
        LayoutCase{"HalfTwipGoesDown", {"5", "7"}, {"2", "3"}, W, H, {4114, 2700, 20571, 10800}},
        // 1366 x 768: 35125 wide, Left -7317.5 goes to the next lower whole number.
        LayoutCase{"NegativeHalfGoesDown",
                   {"12", "7"},
                   {"2", "3"},
                   1366 * 15.0,
                   768 * 15.0,
                   {-7318, 1920, 35125, 7680}},
        // Unusable fractions: that axis is laid out at two thirds.
        LayoutCase{"ZeroDenominator", {"1", "0"}, {"2", "3"}, W, H, {4800, 2700, 19200, 10800}},
        LayoutCase{"DenominatorThatDoesNotConvert",
                   {"2", "3"},
                   {"1", ""},
                   W,
                   H,
                   {4800, 2700, 19200, 10800}},
        LayoutCase{"NegativeNumerator", {"-1", "3"}, {"1", "2"}, W, H, {4800, 4050, 19200, 8100}},
        LayoutCase{
            "NegativeDenominator", {"2", "3"}, {"2", "-3"}, W, H, {4800, 2700, 19200, 10800}},
        LayoutCase{"BothNegative", {"-2", "-3"}, {"2", "3"}, W, H, {4800, 2700, 19200, 10800}}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

// Real controls sit on whole pixels, so the width read back can differ from the width put.
// Centring must use the value read back, or the player would be slightly off centre.
TEST_F(SaverTest, LeftAndTopCentreTheSizeThePlayerReadsBack) {
    WidthFraction = {"1", "7"};
    Load();
    // 28800 / 7 = 4114.29 -> 4114 put; on a screen it takes 274 pixels.
    host().readBackStep = 15;
    // The step can only be set once Load has made the host, so the layout is run again by hand to
    // see its effect.
    form->LayoutMovie();
    EXPECT_EQ(host().Width(), 4110);
    EXPECT_EQ(host().Left(), 12345);  // 14400 - 4110 / 2, not 14400 - 4114 / 2
}

// The two-thirds fallback follows the new window size: 1280 pixels are 19200 twips, giving width
// 12800 and left 9600 - 6400 = 3200. The usable half of 15360 gives height 7680 and top 3840. An
// empty window is no error and gives a player of size 0 at the origin.
TEST_F(SaverTest, EveryResizeLaysThePlayerOutAgainUnusableFractionsIncluded) {
    WidthFraction = {"1", "0"};
    HeightFraction = {"1", "2"};
    Load();
    window->ResizeTo(1280 * 15.0, 1024 * 15.0);
    // ResizeTo only queues the event; the layout runs when this yield dispatches it.
    sys().DoEvents();
    ExpectPlace(Place(), 3200, 3840, 12800, 7680);
    window->ResizeTo(0, 0);
    sys().DoEvents();
    ExpectPlace(Place(), 0, 0, 0, 0);
}

// --- The pointer rule

struct PointerCase {
    // Position in twips within the window, the unit of mouse move events. The timer's poll of the
    // pointer works in pixels instead.
    float x, y;
    bool ends;
};

class PointerRule : public SaverTest, public ::testing::WithParamInterface<PointerCase> {};

// One coordinate at 500 or more is enough to end the saver: 499.9 stays, and (500, 0) and (0, 500)
// both end it. The move takes effect in the yield, so that is where the exception comes from.
TEST_P(PointerRule, EndsTheArmedSaverOutsideTheSquareOf500Twips) {
    SetPlayList({"/m/a.swf"});
    Load();
    window->QueueMouseMove(GetParam().x, GetParam().y);
    if (GetParam().ends) {
        EXPECT_THROW(sys().DoEvents(), ProcessEnded);
        EXPECT_TRUE(Unloaded());
    } else {
        sys().DoEvents();
        EXPECT_FALSE(Unloaded());
        EXPECT_EQ(sys().processEnds, 0);
    }
}

// At 15 twips a pixel: column and row 33 stay inside, 34 is out.
INSTANTIATE_TEST_SUITE_P(All, PointerRule,
                         ::testing::Values(PointerCase{495, 495, false}, PointerCase{15, 15, false},
                                           PointerCase{499.9f, 0, false},
                                           PointerCase{510, 495, true}, PointerCase{495, 510, true},
                                           PointerCase{500, 0, true}, PointerCase{0, 500, true},
                                           PointerCase{9000, 9000, true}),
                         [](const auto& param) {
                             return "X" + tests::NumberName(param.param.x) + "_Y" +
                                    tests::NumberName(param.param.y);
                         });

// The handler is called directly with a position far outside, so only the two guards can keep it
// quiet. Each is switched off alone while the other holds, and with both back the same call ends
// the program, which shows that the position was not the reason for the silence.
TEST_F(SaverTest, ThePointerRuleIsQuietWhileTheTimerIsOffOrTheSaverNotReady) {
    Form1& f = Load();
    timer().enabled = false;
    f.Form_MouseMove(0, 0, 9000, 9000);
    timer().enabled = true;
    f.Ready = false;
    f.Form_MouseMove(0, 0, 9000, 9000);
    EXPECT_FALSE(Unloaded());
    f.Ready = true;
    EXPECT_THROW(f.Form_MouseMove(0, 0, 9000, 9000), ProcessEnded);
}

// --- The unload sequence

TEST_F(SaverTest, ClosingRunsTheUnloadSequenceInOrderAndEndsTheProgram) {
    SetPlayList({"/m/a.swf"});
    library["/m/a.swf"] = {30};
    Load();
    Tick();
    // A move and a tick waiting in the yield of the unload do nothing.
    window->QueueMouseMove(9000, 9000);
    // This tick and the move above wait until the unload yields. By then Timer1 is off, as the
    // first step of the sequence, and that is why neither leaves a trace in the log; with the
    // timer switched off later, the tick could load a movie into a player being shut down.
    sys().Queue([this] { Tick(); });
    const size_t mark = Mark();
    // The form's unload ends the process itself, so closing the window does not return but throws.
    EXPECT_THROW(window->UserClose(), ProcessEnded);
    EXPECT_EQ(Since(mark),
              (Calls{"Form1.Unload", "Timer1.Enabled=False", "ShockwaveFlash1.Stop",
                     "ShockwaveFlash1.Movie=", "SetWindowPos(Form1, -2, 0, 0, 0, 0, 0x43)",
                     "ShowCursor(-1)", "DoEvents", "EndProcess"}));
    // The count is back where it was before the load, and the window no longer stays above others.
    EXPECT_EQ(sys().cursorCount, 0);
    EXPECT_FALSE(sys().topmost);
    EXPECT_FALSE(player->Loaded());
    EXPECT_EQ(sys().processEnds, 1);
}

// --- In another program's window (XScreenSaver's hack mode)

TEST_F(SaverTest, InAHostWindowThePointerIsLeftToTheHostAndOnlyClosingEndsTheSaver) {
    // Set before Load, because the form asks for this near the start of its load sequence and
    // leaves out the cursor steps accordingly.
    sys().saverInHostWindow = true;
    sys().cursor = {700, 400};
    SetPlayList({"/m/a.swf"});
    library["/m/a.swf"] = {30};
    Form1& f = Load();
    EXPECT_TRUE(Since(0, "SetCursorPos").empty());
    EXPECT_TRUE(Since(0, "ShowCursor").empty());
    EXPECT_EQ(sys().cursorCount, 0);
    EXPECT_TRUE(f.Ready);
    // Neither a move over the window nor the pointer far away ends it, and
    // the movie plays.
    f.Form_MouseMove(0, 0, 9000, 9000);
    Tick();
    sys().cursor = {1900, 1000};
    Tick();
    EXPECT_FALSE(Unloaded());
    EXPECT_TRUE(Since(0, "GetCursorPos").empty());
    EXPECT_FALSE(Since(0, "ShockwaveFlash1.Movie=/m/a.swf").empty());
    // Closed (the host's end), it unloads without touching the pointer.
    EXPECT_THROW(window->UserClose(), ProcessEnded);
    EXPECT_TRUE(Unloaded());
    EXPECT_TRUE(Since(0, "ShowCursor").empty());
    // Still where the test put it, so closing did not move it back.
    EXPECT_EQ(sys().cursor.x, 1900);
}

// --- The tick

// Loads the saver with movies a, b, c of 30 frames each.
class TickTest : public SaverTest {
  protected:
    void LoadThree(const char* randomText) {
        RandomPlay = randomText;
        SetPlayList({"/m/a.swf", "/m/b.swf", "/m/c.swf"});
        for (const char* m : {"/m/a.swf", "/m/b.swf", "/m/c.swf"})
            library[m] = {30};
        Load();
    }
    // The movies put by switches (recoveries put "" and the saved path).
    Calls MoviesLoaded(size_t mark) const {
        // Calls that empty the player are dropped and the rest are cut to the path. A recovery's
        // reload of the saved path does stay in the list, so a movie may appear twice in a row.
        Calls out;
        for (const std::string& c : Since(mark, "ShockwaveFlash1.Movie=")) {
            if (c != "ShockwaveFlash1.Movie=") out.push_back(c.substr(c.find('=') + 1));
        }
        return out;
    }
    // A tick while the movie has moved on, then one after it went round.
    void PlayThrough() {
        // Starting from frame 0 of 30, the first tick notes frame 5. Another 28 steps reach 33,
        // which wraps to frame 3; that is below 5, so the second tick takes the movie as finished
        // and switches.
        player->StepFrames(5);
        Tick();
        player->StepFrames(28);
        Tick();
    }
};

// The first reading of -1 differs from LastFrame 0, so no recovery runs. The switch test then
// reads twice, since both of its comparisons are evaluated, and -1 leads to a switch. After Play
// the frame is read once more for LastFrame, and the pointer is polled at the end. PlayIndex
// already names the entry for the next switch.
TEST_F(TickTest, TheFirstTickLoadsTheFirstEntryOnTheEmptyPlayer) {
    LoadThree("False");
    const size_t mark = Mark();
    Tick();
    EXPECT_EQ(Since(mark),
              (Calls{"ShockwaveFlash1.FrameNum -> -1", "ShockwaveFlash1.FrameNum -> -1",
                     "ShockwaveFlash1.FrameNum -> -1", "ShockwaveFlash1.Movie=/m/a.swf",
                     "ShockwaveFlash1.Loop=True", "ShockwaveFlash1.Play",
                     "ShockwaveFlash1.FrameNum -> 0", "GetCursorPos"}));
    EXPECT_EQ(form->PlayIndex, 1);
    EXPECT_EQ(form->LastFrame, 0);
    EXPECT_TRUE(player->Playing());
    EXPECT_TRUE(player->Looping());
}

// A reading of 0 equals LastFrame 0 and looks like a stall. The recovery saves an empty path and
// frame 0, so it puts the empty path twice and jumps to 0 + 50. The player still reads 0, which is
// not above the saved frame, and the same tick goes on to load the first entry.
TEST_F(TickTest, AnEmptyPlayerThatReadsZeroIsRecoveredAndThenSwitched) {
    emptyFrameNum = 0;
    LoadThree("False");
    const size_t mark = Mark();
    Tick();
    EXPECT_EQ(
        Since(mark),
        (Calls{"ShockwaveFlash1.FrameNum -> 0", "ShockwaveFlash1.FrameNum -> 0",
               "ShockwaveFlash1.Movie -> ", "ShockwaveFlash1.Stop",
               "ShockwaveFlash1.Movie=", "ShockwaveFlash1.Play", "ShockwaveFlash1.Stop",
               "ShockwaveFlash1.Movie=", "ShockwaveFlash1.FrameNum=50", "ShockwaveFlash1.Play",
               "DoEvents", "ShockwaveFlash1.FrameNum -> 0", "ShockwaveFlash1.FrameNum -> 0",
               "ShockwaveFlash1.Movie=/m/a.swf", "ShockwaveFlash1.Loop=True",
               "ShockwaveFlash1.Play", "ShockwaveFlash1.FrameNum -> 0", "GetCursorPos"}));
}

// The reads are one for the stall test, two for the switch test and one for LastFrame. Each asks
// the player afresh, so a frame that changes during the tick can be seen differently by them.
TEST_F(TickTest, AGrowingFrameNumberIsOnlyNoted) {
    LoadThree("False");
    Tick();
    player->StepFrames(4);
    const size_t mark = Mark();
    Tick();
    // Four reads of the frame and one of the pointer, nothing else.
    EXPECT_EQ(Since(mark), (Calls{"ShockwaveFlash1.FrameNum -> 4", "ShockwaveFlash1.FrameNum -> 4",
                                  "ShockwaveFlash1.FrameNum -> 4", "ShockwaveFlash1.FrameNum -> 4",
                                  "GetCursorPos"}));
    EXPECT_EQ(form->LastFrame, 4);
}

struct OrderCase {
    const char* randomText;
    bool ordered;
};

class PlayOrder : public TickTest, public ::testing::WithParamInterface<OrderCase> {};

// Only the text False, in upper or lower case, turns random play off; an empty text and \"False \"
// with its trailing blank both count as random. With three entries the draws give 0.9 * 3 = 2.7,
// index 2, then 1.5, index 1, and 0.3, index 0. Ordered play must not draw at all.
TEST_P(PlayOrder, OnlyFalseInAnyCaseGivesListOrder) {
    LoadThree(GetParam().randomText);
    // Random draws that would give c, b, a, c, b.
    sys().randomValues = {0.9, 0.5, 0.1, 0.9, 0.5};
    const size_t mark = Mark();
    Tick();
    for (int i = 0; i < 4; ++i)
        PlayThrough();
    const Calls ordered = {"/m/a.swf", "/m/b.swf", "/m/c.swf", "/m/a.swf", "/m/b.swf"};
    const Calls random = {"/m/c.swf", "/m/b.swf", "/m/a.swf", "/m/c.swf", "/m/b.swf"};
    EXPECT_EQ(MoviesLoaded(mark), GetParam().ordered ? ordered : random);
    EXPECT_EQ(Since(mark, "Rnd").size(), GetParam().ordered ? 0u : 5u);
    // PlayIndex advances in either order.
    EXPECT_EQ(form->PlayIndex, 2);
}

INSTANTIATE_TEST_SUITE_P(All, PlayOrder,
                         ::testing::Values(OrderCase{"False", true}, OrderCase{"false", true},
                                           OrderCase{"FALSE", true}, OrderCase{"True", false},
                                           OrderCase{"", false}, OrderCase{"no", false},
                                           OrderCase{"False ", false}),
                         [](const auto& param) { return tests::CaseName(param.param.randomText); });

struct SwitchCase {
    const char* name;
    int32_t lastFrame;
    std::vector<int32_t> readings;  // stall test, then the two of the switch test
    bool switches;
};

class SwitchTest : public TickTest, public ::testing::WithParamInterface<SwitchCase> {};

// A switch follows when the first reading is not above the saved frame, or the second is not above
// LastFrame. With LastFrame 5, readings 6 and 5 switch on the second comparison, and 0 and 6 on
// the first; 1 and 6 pass both.
TEST_P(SwitchTest, EitherComparisonOnItsOwnFreshReadingSwitches) {
    LoadThree("False");
    Tick();  // a is loaded; the next switch loads b
    // Set by hand so that the scripted readings are compared with a known frame. The stall reading
    // of 6 differs from it in the cases below, which keeps the recovery out.
    form->LastFrame = GetParam().lastFrame;
    player->frameReadings.assign(GetParam().readings.begin(), GetParam().readings.end());
    const size_t mark = Mark();
    Tick();
    EXPECT_EQ(MoviesLoaded(mark), GetParam().switches ? Calls{"/m/b.swf"} : Calls{});
    EXPECT_TRUE(Since(mark, "ShockwaveFlash1.Stop").empty());  // no recovery ran
}

// No recovery here (the first reading differs from LastFrame), so the saved
// frame is 0.
INSTANTIATE_TEST_SUITE_P(All, SwitchTest,
                         ::testing::Values(SwitchCase{"Growing", 5, {6, 6, 6}, false},
                                           SwitchCase{"WentBack", 5, {6, 6, 4}, true},
                                           SwitchCase{"BackToLastFrame", 5, {6, 6, 5}, true},
                                           SwitchCase{"FirstReadingZero", 5, {6, 0, 6}, true},
                                           SwitchCase{"FirstReadingNegative", 5, {6, -1, 6}, true},
                                           SwitchCase{"FirstReadingOne", 5, {6, 1, 6}, false}),
                         [](const ::testing::TestParamInfo<SwitchCase>& p) {
                             return std::string(p.param.name);
                         });

// PlayIndex wraps to 0 after every switch, so the same path is put again. A single movie therefore
// restarts by being reloaded when it goes round.
TEST_F(TickTest, OrderedPlayWithOneEntryReloadsItAtEverySwitch) {
    RandomPlay = "False";
    SetPlayList({"/m/a.swf"});
    library["/m/a.swf"] = {30};
    Load();
    const size_t mark = Mark();
    Tick();
    PlayThrough();
    PlayThrough();
    EXPECT_EQ(MoviesLoaded(mark), (Calls{"/m/a.swf", "/m/a.swf", "/m/a.swf"}));
    EXPECT_EQ(form->PlayIndex, 0);
}

struct RandomCase {
    int count;
    double r;
    int index;
};

class RandomPlayBounds : public SaverTest, public ::testing::WithParamInterface<RandomCase> {};

// The index is the draw times the count, cut to a whole number: 0.3333 * 3 = 0.9999 gives 0 and
// 0.3334 * 3 = 1.0002 gives 1. The draws just under 1 check that the product does not round up to
// the count, which would index past the last entry. The paths are not in the library, but the put
// is logged all the same.
TEST_P(RandomPlayBounds, TheDrawTimesTheCountGivesTheIndex) {
    std::vector<std::string> entries;
    for (int i = 0; i < GetParam().count; ++i)
        entries.push_back("/m/" + std::to_string(i));
    SetPlayList(entries);
    Load();
    sys().randomValues = {GetParam().r};
    const size_t mark = Mark();
    Tick();
    EXPECT_EQ(Since(mark, "ShockwaveFlash1.Movie="),
              (Calls{"ShockwaveFlash1.Movie=/m/" + std::to_string(GetParam().index)}));
}

INSTANTIATE_TEST_SUITE_P(All, RandomPlayBounds,
                         ::testing::Values(RandomCase{1, 0.0, 0}, RandomCase{1, 0.999999, 0},
                                           RandomCase{3, 0.0, 0}, RandomCase{3, 0.3333, 0},
                                           RandomCase{3, 0.3334, 1}, RandomCase{3, 0.6667, 2},
                                           RandomCase{3, 0.9999999999999999, 2},
                                           RandomCase{100, 0.9999999999999999, 99}),
                         [](const auto& param) {
                             return "Count" + std::to_string(param.param.count) + "_Draw" +
                                    tests::NumberName(param.param.r);
                         });

// Reading LastFrame again counts as a stall. The recovery saves frame and path, empties the
// player, loads the path again and jumps to 10 + 50 = 60. Since 60 is above both the saved frame
// and LastFrame, no switch follows, and PlayIndex stays at the next entry.
TEST_F(TickTest, AStalledMovieIsReloadedFiftyFramesOnAndPlaysOnFromThere) {
    RandomPlay = "False";
    SetPlayList({"/m/long.swf", "/m/b.swf"});
    library["/m/long.swf"] = {200};
    Load();
    Tick();
    player->StepFrames(10);
    Tick();
    ASSERT_EQ(form->LastFrame, 10);
    // Its frames last longer than a tick: the next tick sees frame 10 again.
    const size_t mark = Mark();
    Tick();
    EXPECT_EQ(Since(mark),
              (Calls{"ShockwaveFlash1.FrameNum -> 10", "ShockwaveFlash1.FrameNum -> 10",
                     "ShockwaveFlash1.Movie -> /m/long.swf", "ShockwaveFlash1.Stop",
                     "ShockwaveFlash1.Movie=", "ShockwaveFlash1.Play", "ShockwaveFlash1.Stop",
                     "ShockwaveFlash1.Movie=/m/long.swf", "ShockwaveFlash1.FrameNum=60",
                     "ShockwaveFlash1.Play", "DoEvents", "ShockwaveFlash1.FrameNum -> 60",
                     "ShockwaveFlash1.FrameNum -> 60", "ShockwaveFlash1.FrameNum -> 60",
                     "GetCursorPos"}));
    EXPECT_EQ(form->LastFrame, 60);
    EXPECT_EQ(form->PlayIndex, 1);
    EXPECT_TRUE(player->Playing());
}

// The recovery asks for frame 19 + 50 = 69, but the movie has only 20 frames and reads 19 again.
// That is not above the saved frame 19, so the tick switches at once; without this, a movie that
// stops itself would be reloaded tick after tick.
TEST_F(TickTest, AMovieHaltedOnItsLastFrameIsSwitchedByTheSameTick) {
    RandomPlay = "False";
    SetPlayList({"/m/once.swf", "/m/b.swf"});
    library["/m/once.swf"] = {20, 24, true};
    library["/m/b.swf"] = {30};
    Load();
    Tick();
    player->StepFrames(25);  // stops itself on frame 19
    Tick();
    ASSERT_EQ(form->LastFrame, 19);
    const size_t mark = Mark();
    Tick();
    EXPECT_EQ(Since(mark),
              (Calls{"ShockwaveFlash1.FrameNum -> 19", "ShockwaveFlash1.FrameNum -> 19",
                     "ShockwaveFlash1.Movie -> /m/once.swf", "ShockwaveFlash1.Stop",
                     "ShockwaveFlash1.Movie=", "ShockwaveFlash1.Play", "ShockwaveFlash1.Stop",
                     "ShockwaveFlash1.Movie=/m/once.swf", "ShockwaveFlash1.FrameNum=69",
                     "ShockwaveFlash1.Play", "DoEvents", "ShockwaveFlash1.FrameNum -> 19",
                     "ShockwaveFlash1.FrameNum -> 19", "ShockwaveFlash1.Movie=/m/b.swf",
                     "ShockwaveFlash1.Loop=True", "ShockwaveFlash1.Play",
                     "ShockwaveFlash1.FrameNum -> 0", "GetCursorPos"}));
    EXPECT_EQ(form->PlayIndex, 0);
}

// After the first tick the player is empty and LastFrame is -1. The second tick reads -1 again and
// starts a recovery, which puts the missing path a second time; the reading stays at -1, so the
// same tick moves on to b. That is why the missing path is listed twice.
TEST_F(TickTest, AnEntryThatYieldsNoMovieIsPassedOverAtTheNextTick) {
    RandomPlay = "False";
    SetPlayList({"/m/missing.swf", "/m/b.swf"});
    library["/m/b.swf"] = {30};
    Load();
    const size_t mark = Mark();
    Tick();
    EXPECT_FALSE(player->Loaded());
    Tick();
    EXPECT_EQ(MoviesLoaded(mark), (Calls{"/m/missing.swf", "/m/missing.swf", "/m/b.swf"}));
    EXPECT_TRUE(player->Loaded());
    EXPECT_EQ(form->LastFrame, 0);
}

// With HasMovies false the tick leaves out the stall and switch tests, so the player is not even
// asked for its frame. The pointer must still be polled, or a saver without movies could not be
// ended this way.
TEST_F(TickTest, WithoutMoviesTheTickOnlyPollsThePointerAndTheScreenStaysBlack) {
    Load();  // empty playlist
    const size_t mark = Mark();
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(Since(mark), (Calls{"GetCursorPos", "GetCursorPos", "GetCursorPos"}));
    EXPECT_FALSE(player->Loaded());
    EXPECT_EQ(player->GetMovie(), "");
    sys().cursor = {700, 1};
    EXPECT_THROW(Tick(), ProcessEnded);
    EXPECT_TRUE(Unloaded());
}

struct PollCase {
    // Screen position in pixels, as the platform reports the cursor.
    int32_t x, y;
    bool ends;
};

class PointerPoll : public TickTest, public ::testing::WithParamInterface<PollCase> {};

// Either coordinate at 500 or more ends the saver, and a negative one such as -5 counts as inside
// because no distance is taken.
TEST_P(PointerPoll, EndsTheSaverAt500PixelsFromTheLeftOrTopEdge) {
    LoadThree("True");
    // Placed after loading, since the load itself moves the pointer to (1, 1).
    sys().cursor = {GetParam().x, GetParam().y};
    if (GetParam().ends) {
        EXPECT_THROW(Tick(), ProcessEnded);
        EXPECT_TRUE(Unloaded());
    } else {
        Tick();
        EXPECT_FALSE(Unloaded());
    }
    // The polled position is stored before it is judged, so it can be read even after the tick has
    // thrown.
    EXPECT_EQ(form->CursorPoint.x, GetParam().x);
    EXPECT_EQ(form->CursorPoint.y, GetParam().y);
}

INSTANTIATE_TEST_SUITE_P(All, PointerPoll,
                         ::testing::Values(PollCase{1, 1, false}, PollCase{499, 499, false},
                                           PollCase{-5, 499, false}, PollCase{500, 0, true},
                                           PollCase{0, 500, true}, PollCase{500, 500, true},
                                           PollCase{1919, 1079, true}),
                         [](const auto& param) {
                             return "X" + tests::NumberName(param.param.x) + "_Y" +
                                    tests::NumberName(param.param.y);
                         });

// The move is handled in the middle of a running tick. The unload it starts throws through the
// recovery and the tick, so neither goes on with a player that has been emptied. Only x is outside
// here; y = 10 would not end anything.
TEST_F(TickTest, APointerMoveDispatchedInTheRecoveryYieldEndsTheSaverThere) {
    LoadThree("False");
    Tick();  // a loaded at frame 0, which the next tick sees again
    window->QueueMouseMove(9000, 10);
    const size_t mark = Mark();
    EXPECT_THROW(Tick(), ProcessEnded);
    const Calls calls = Since(mark);
    // The unload yields too, but later; the first DoEvents in the log is the recovery's.
    const auto yield = std::find(calls.begin(), calls.end(), "DoEvents");
    ASSERT_NE(yield, calls.end());
    EXPECT_EQ(*(yield + 1), "Form1.Unload");
    EXPECT_EQ(calls.back(), "EndProcess");
    // Nothing of the tick ran after the yield but the unload.
    EXPECT_EQ(std::count(yield, calls.end(), "GetCursorPos"), 0);
}

// A nested tick would start a second recovery while the first is half done. It would show as a
// second pointer poll and as extra calls beyond the eleven of the recovery, the three reads and
// the one poll.
TEST_F(TickTest, ATickThatFallsDueInTheRecoveryYieldDoesNotRunInsideIt) {
    LoadThree("False");
    Tick();
    sys().Queue([this] { Tick(); });
    const size_t mark = Mark();
    Tick();
    const Calls calls = Since(mark);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetCursorPos"), 1);
    EXPECT_EQ(calls.size(), 15u);    // the recovery, three reads and the poll
    // Recovery asks for frame 0 + 50, and a movie of 30 frames ends at 29. That is above 0, so the
    // tick keeps the movie and does not switch.
    EXPECT_EQ(form->LastFrame, 29);  // the jump ran into the last frame
}

}  // namespace
}  // namespace zel
