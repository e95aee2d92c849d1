// The movie host that both backends share (platform/movie_host.h), through
// the fake backend: the choice of what to render, the clock after a stall,
// rendering only when the frame or the size changed, and, with its movie
// thread, that the user's input wins whatever the movie does.
#include "platform/movie_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "saver/form1.h"
#include "settings/settings.h"
#include "tests/fake/fake_platform.h"

namespace zel {
namespace {

using fake::FakeEnvironment;
using fake::FakeMovieHost;
using fake::FakeWindow;
using fake::ProcessEnded;

// --- What is rendered

struct ViewCase {
    const char* name;
    MovieView view;
    PictureRequest expected;
};

class ChoosePictureTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ChoosePictureTest, RendersTheAreasPartOnTheSurface) {
    EXPECT_EQ(ChoosePicture(GetParam().view), GetParam().expected);
}

const ViewCase kViews[] = {
    {"inside",
     {320, 180, 1280, 720, 1920, 1080},
     {1280, 720, 0, 0, 1280, 720, {320, 180, 1280, 720}}},
    {"rounded to whole pixels",
     {10.4, 10.6, 99.5, 50.2, 200, 100},
     {100, 50, 0, 0, 100, 50, {10, 11, 100, 50}}},
    {"partly off the left and top",
     {-100, -50, 400, 200, 1920, 1080},
     {400, 200, 100, 50, 300, 150, {0, 0, 300, 150}}},
    {"a thousand times the screen, centred",
     {-959040, -539460, 1920000, 1080000, 1920, 1080},
     {1920000, 1080000, 959040, 539460, 1920, 1080, {0, 0, 1920, 1080}}},
    {"wholly off the surface", {2000, 0, 100, 100, 1920, 1080}, {}},
    {"no size", {0, 0, 0, 100, 1920, 1080}, {}},
    {"not a number", {0, 0, std::nan(""), 100, 1920, 1080}, {}},
    {"no surface", {0, 0, 100, 100, 0, 0}, {}},
    {"a surface larger than the largest picture: rendered smaller",
     {0, 0, 8192, 8192, 8192, 8192},
     {4096, 4096, 0, 0, 4096, 4096, {0, 0, 8192, 8192}}},
};

INSTANTIATE_TEST_SUITE_P(Views, ChoosePictureTest, ::testing::ValuesIn(kViews),
                         [](const auto& param) {
                             std::string n = param.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(ChoosePicture, NeverMoreThanTheLargestPicture) {
    for (int side : {4097, 5000, 20000, 1 << 20}) {
        const PictureRequest r = ChoosePicture({0, 0, 1e9, 1e9, side, side});
        EXPECT_LE(int64_t{r.width} * r.height, kMaxPicturePixels) << side;
        EXPECT_GT(int64_t{r.width} * r.height, kMaxPicturePixels * 99 / 100) << side;
        EXPECT_EQ(r.shown.width, side);
    }
}

// --- The clock and the render rule, on the fake's own clock

// A movie of `interval` ms frames; records what the host asks of it. Safe to
// call from a movie thread.
class CountingSource : public FrameSource {
  public:
    explicit CountingSource(double interval = 40) : interval_(interval) {}
    bool AdvanceClock(double ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        steps.push_back(ms);
        if (halted) return false;
        clock_ += ms;
        bool changed = false;
        while (clock_ >= interval_) {
            clock_ -= interval_;
            ++frame;
            changed = true;
        }
        return changed;
    }
    double MillisecondsToNextFrame() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return halted ? 1e9 : interval_ - clock_;
    }
    void RenderFrame(const PictureRequest& request, Picture& out) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (hold) {
                holding = true;
                held_.notify_all();
                held_.wait(lock, [&] { return !hold; });
                holding = false;
            }
            requests.push_back(request);
        }
        out.width = request.width;
        out.height = request.height;
        out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4,
                          static_cast<uint8_t>(frame));
    }
    size_t Renders() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests.size();
    }
    // Holds the next render until Release.
    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        hold = true;
    }
    void WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        held_.wait(lock, [&] { return holding; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hold = false;
        }
        held_.notify_all();
    }

    bool halted = false;
    int frame = 0;
    std::vector<double> steps;
    std::vector<PictureRequest> requests;

  private:
    double interval_;
    double clock_ = 0;
    bool hold = false;
    bool holding = false;
    mutable std::mutex mutex_;
    std::condition_variable held_;
};

class EventsIgnored : public WindowEvents {};

class HostTest : public ::testing::Test {
  protected:
    HostTest() {
        window = env.platform.CreateForm(FormDesign{}, events);
        host = dynamic_cast<FakeMovieHost*>(window->AddMovieHost("ShockwaveFlash1", {}));
        host->Move(0, 0, 1500, 750);  // 100 x 50 pixels
    }
    FakeEnvironment env;
    EventsIgnored events;
    std::unique_ptr<Window> window;
    FakeMovieHost* host = nullptr;
    std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>();
};

TEST_F(HostTest, RendersOnlyWhenTheFrameOrTheSizeChanged) {
    host->SetSource(source);
    host->AdvanceClock(0);
    ASSERT_EQ(source->Renders(), 1u);
    EXPECT_EQ(host->Core().Shown().width, 100);
    // Short of the next frame: nothing new.
    host->AdvanceClock(39);
    EXPECT_EQ(source->Renders(), 1u);
    host->AdvanceClock(1);
    EXPECT_EQ(source->Renders(), 2u);
    // A new size renders at once, at that size.
    host->Move(0, 0, 3000, 750);
    host->AdvanceClock(0);
    EXPECT_EQ(source->Renders(), 3u);
    EXPECT_EQ(source->requests.back().width, 200);
    // A command that changes the picture renders anew; one that does not, not.
    host->Post([] {}, false);
    host->AdvanceClock(0);
    EXPECT_EQ(source->Renders(), 3u);
    host->Post([] {}, true);
    host->AdvanceClock(0);
    EXPECT_EQ(source->Renders(), 4u);
    // Off the surface: an empty picture, once, and no render.
    host->Move(-3000, 0, 1500, 750);
    host->AdvanceClock(0);
    EXPECT_EQ(source->Renders(), 4u);
    EXPECT_EQ(host->Core().Shown().width, 0);
    EXPECT_TRUE(host->Core().ShownAs().Empty());
}

TEST_F(HostTest, AfterAStallTheMovieResumesInsteadOfRacing) {
    host->SetSource(source);
    host->AdvanceClock(0);
    host->AdvanceClock(40);
    const int before = source->frame;
    // Ten seconds without a step (a suspend, a busy machine).
    host->AdvanceClock(10'000);
    EXPECT_DOUBLE_EQ(source->steps.back(), MovieScheduler::kLongestStepMs);
    EXPECT_EQ(source->frame - before, 6);  // 250 ms of 40 ms frames
    // Then it goes on at its own rate.
    host->AdvanceClock(40);
    EXPECT_DOUBLE_EQ(source->steps.back(), 40);
}

TEST_F(HostTest, AHaltedMovieIsLookedAtOnlyNowAndThen) {
    source->halted = true;
    host->SetSource(source);
    host->AdvanceClock(0);
    const size_t steps = source->steps.size();
    host->AdvanceClock(MovieScheduler::kLongestWaitMs - 1);
    EXPECT_EQ(source->steps.size(), steps);
    host->AdvanceClock(1);
    EXPECT_EQ(source->steps.size(), steps + 1);
}

TEST_F(HostTest, ACommandCountsTheMoviesTimeFromThen) {
    host->SetSource(source);
    host->AdvanceClock(0);
    host->clock->Advance(30);  // time passes without a step
    host->Post([] {}, true);   // a new movie, say
    host->AdvanceClock(10);
    EXPECT_DOUBLE_EQ(source->steps.back(), 10);
}

TEST(MovieHostCore, ThePictureHandedOverStaysUntilTheNextIsTaken) {
    FakeEnvironment env;
    EventsIgnored events;
    auto window = env.platform.CreateForm(FormDesign{}, events);
    auto* host = dynamic_cast<FakeMovieHost*>(window->AddMovieHost("ShockwaveFlash1", {}));
    host->Move(0, 0, 150, 150);
    auto source = std::make_shared<CountingSource>(10);
    host->StartThread();
    host->SetSource(source);
    // The next picture with something in it (the first may be the empty one
    // made before the source came).
    auto taken = [&] {
        const uint8_t* before = host->Core().Shown().pixels.data();
        for (int i = 0; i < 5000; ++i) {
            if (host->Core().TakePicture() && host->Core().Shown().width > 0 &&
                host->Core().Shown().pixels.data() != before)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return host->Core().Shown().pixels.data();
    };
    const uint8_t* first = taken();
    ASSERT_NE(first, nullptr);
    const std::vector<uint8_t> copy = host->Core().Shown().pixels;
    // The next picture is rendered; what is shown does not change under it.
    const uint64_t rendered = host->Core().Renders();
    host->Post([] {}, true);
    for (int i = 0; i < 5000 && host->Core().Renders() <= rendered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(host->Core().Shown().pixels, copy);
    EXPECT_EQ(host->Core().Shown().pixels.data(), first);
    // Taken, it is another buffer: the two never share one.
    EXPECT_NE(taken(), first);
    host->SetSource(nullptr);
}

// --- Only what changed is copied and shown

// A picture of 8 x 6 pixels whose frame n paints row n % 6 with n (and says
// so), after a first render of all of it.
class RowSource : public FrameSource {
  public:
    bool AdvanceClock(double) override { return true; }
    double MillisecondsToNextFrame() const override { return 0; }
    void RenderFrame(const PictureRequest& request, Picture& out) override {
        ++frame;
        const size_t bytes = static_cast<size_t>(request.width) * request.height * 4;
        if (truth.size() != bytes) {
            truth.assign(bytes, 0);
            for (int y = 0; y < request.height; ++y)
                Paint(y, request.width);
        } else {
            Paint(frame % request.height, request.width);
        }
        // The rows `out` lacks: all of them, or the rows painted since it
        // was drawn last (by buffer when it tells pictures apart).
        const bool sized = out.width == request.width && out.height == request.height;
        int since = frame - 1;
        if (tellsApart) {
            auto it = held.find(out.buffer);
            since = out.buffer != 0 && it != held.end() ? it->second : 0;
            held[out.buffer] = frame;
        }
        const bool whole = !sized || since == 0 || frame - since >= request.height;
        out.width = request.width;
        out.height = request.height;
        out.pixels.resize(bytes);
        // In the order asked for when it follows it, else in RGBA.
        out.bgra = followsOrder && request.bgra;
        if (!whole) out.changed.clear();
        for (int y = 0; y < out.height; ++y) {
            bool painted = whole;
            for (int n = since + 1; n <= frame && !painted; ++n)
                painted = n % out.height == y;
            if (!painted) continue;
            if (!whole) out.changed.push_back({0, y, out.width, 1});
            for (int x = 0; x < out.width; ++x)
                for (int c = 0; c < 4; ++c) {
                    const size_t i = (static_cast<size_t>(y) * out.width + x) * 4;
                    out.pixels[i + (out.bgra && c != 3 ? 2 - c : c)] = truth[i + c];
                }
        }
    }
    bool TellsPicturesApart() const override { return tellsApart; }
    bool followsOrder = false;
    bool tellsApart = false;
    int frame = 0;
    std::vector<uint8_t> truth;  // the picture as a whole render gives it

  private:
    void Paint(int y, int width) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                truth[(static_cast<size_t>(y) * width + x) * 4 + c] =
                    static_cast<uint8_t>(frame * 4 + c);
    }
    std::map<uint64_t, int> held;  // the frame each buffer holds
};

class ManualClock : public MovieClock {
  public:
    explicit ManualClock(double* now) : now_(now) {}
    double NowMs() override { return *now_; }

  private:
    double* now_;
};

class QuietDisplay : public MovieDisplay {
  public:
    explicit QuietDisplay(bool bgra) : bgra_(bgra) {}
    void Wake() override {}
    void HandleEventsUntil(const std::function<bool()>&) override {}
    bool WantsBgra() const override { return bgra_; }

  private:
    bool bgra_;
};

bool Inside(const std::vector<PictureRequest::Rect>& parts, int x, int y) {
    for (const PictureRequest::Rect& r : parts)
        if (x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height) return true;
    return false;
}

// The display's order, whether the source renders in it (else the host
// converts its RGBA), and whether it tells pictures apart (the host then
// renders straight into the pictures it hands over).
struct Orders {
    bool bgra;
    bool sourceFollows;
    bool tellsApart = false;
};

class ChangedParts : public ::testing::TestWithParam<Orders> {};

TEST_P(ChangedParts, ThePictureShownIsWholeAndSaysWhatDiffersFromTheOneBefore) {
    const bool bgra = GetParam().bgra;
    double now = 0;
    QuietDisplay display(bgra);
    MovieHostCore core(display, std::make_unique<ManualClock>(&now), MovieHostCore::Mode::Inline);
    auto source = std::make_shared<RowSource>();
    source->followsOrder = GetParam().sourceFollows;
    source->tellsApart = GetParam().tellsApart;
    core.SetSource(source);
    core.SetView({0, 0, 8, 6, 8, 6});
    std::vector<uint8_t> before;
    // Renders taken one by one, and two or three at once (the pictures in
    // between are never shown, and what they changed still counts).
    for (int renders : {1, 1, 2, 1, 3, 1, 1, 2}) {
        for (int k = 0; k < renders; ++k) {
            now += 10;
            core.RunDue();
        }
        ASSERT_TRUE(core.TakePicture());
        const Picture& shown = core.Shown();
        ASSERT_EQ(shown.pixels.size(), source->truth.size());
        EXPECT_EQ(shown.bgra, bgra);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                for (int c = 0; c < 4; ++c) {
                    const size_t i = (static_cast<size_t>(y) * 8 + x) * 4;
                    const int from = bgra && c != 3 ? 2 - c : c;
                    EXPECT_EQ(shown.pixels[i + c], source->truth[i + from])
                        << "frame " << source->frame << " pixel " << x << "," << y;
                    if (!before.empty() && shown.pixels[i + c] != before[i + c]) {
                        EXPECT_TRUE(Inside(shown.changed, x, y))
                            << "frame " << source->frame << " pixel " << x << "," << y;
                    }
                }
            }
        }
        before = shown.pixels;
    }
    // Only rows were said to change after the first picture, not all of it.
    int area = 0;
    for (const PictureRequest::Rect& r : core.Shown().changed) {
        EXPECT_EQ(r.height, 1);
        area += r.width * r.height;
    }
    EXPECT_GT(area, 0);
    EXPECT_LT(area, 48);
}

// Parts changed again by later renders count once: a picture that changes
// all over each time is brought up to date, and shown, as one part.
TEST_P(ChangedParts, PartsChangedAgainCountOnce) {
    double now = 0;
    QuietDisplay display(GetParam().bgra);
    MovieHostCore core(display, std::make_unique<ManualClock>(&now), MovieHostCore::Mode::Inline);
    struct AllOver : RowSource {
        void RenderFrame(const PictureRequest& request, Picture& out) override {
            RowSource::RenderFrame(request, out);
            out.changed = {{0, 0, out.width, out.height}, {2, 1, 3, 3}};
        }
    };
    auto source = std::make_shared<AllOver>();
    source->followsOrder = GetParam().sourceFollows;
    source->tellsApart = GetParam().tellsApart;
    core.SetSource(source);
    core.SetView({0, 0, 8, 6, 8, 6});
    for (int renders : {1, 3, 2}) {
        for (int k = 0; k < renders; ++k) {
            now += 10;
            core.RunDue();
        }
        ASSERT_TRUE(core.TakePicture());
        ASSERT_EQ(core.Shown().changed.size(), 1u) << renders << " renders";
        EXPECT_EQ(core.Shown().changed[0].width * core.Shown().changed[0].height, 48);
    }
}

// A source that tells pictures apart and changes all of its picture each
// time renders straight into the pictures shown; any other into the
// scheduler's own, which then is never the one shown.
TEST_P(ChangedParts, APictureChangedAllOverIsRenderedWhereItIsShown) {
    double now = 0;
    QuietDisplay display(GetParam().bgra);
    MovieHostCore core(display, std::make_unique<ManualClock>(&now), MovieHostCore::Mode::Inline);
    struct AllOver : RowSource {
        void RenderFrame(const PictureRequest& request, Picture& out) override {
            RowSource::RenderFrame(request, out);
            out.changed = {{0, 0, out.width, out.height}};
            into.push_back(out.pixels.data());
        }
        std::vector<const uint8_t*> into;
    };
    auto source = std::make_shared<AllOver>();
    source->followsOrder = GetParam().sourceFollows;
    source->tellsApart = GetParam().tellsApart;
    core.SetSource(source);
    core.SetView({0, 0, 8, 6, 8, 6});
    for (int k = 0; k < 5; ++k) {
        now += 10;
        core.RunDue();
        ASSERT_TRUE(core.TakePicture());
        const bool there = core.Shown().pixels.data() == source->into.back();
        EXPECT_EQ(there, GetParam().tellsApart && GetParam().bgra == GetParam().sourceFollows)
            << "render " << k;
        for (size_t i = 0; i < source->truth.size(); ++i) {
            const size_t c = i % 4, from = GetParam().bgra && c != 3 ? i - c + 2 - c : i;
            ASSERT_EQ(core.Shown().pixels[i], source->truth[from])
                << "render " << k << " byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Order, ChangedParts,
                         ::testing::Values(Orders{false, false}, Orders{true, false},
                                           Orders{true, true}, Orders{true, true, true},
                                           Orders{false, false, true}),
                         [](const auto& c) {
                             return std::string(c.param.bgra ? "Bgra" : "Rgba") +
                                    (c.param.sourceFollows ? "Rendered" : "Converted") +
                                    (c.param.tellsApart ? "Straight" : "");
                         });

// The frame log the measuring script reads: a picture is on the screen once
// the backend has drawn it, and counts once however often it is drawn.
TEST(MovieHostCore, TheFrameLogHasAPictureWhenItIsFirstDrawn) {
    const std::string path =
        ::testing::TempDir() + "zel_frame_log_" + std::to_string(::getpid()) + ".txt";
    std::remove(path.c_str());
    ::setenv("ZEL_FRAME_LOG", path.c_str(), 1);
    auto lines = [&] {
        std::ifstream in(path);
        std::string line;
        int n = 0;
        while (std::getline(in, line))
            ++n;
        return n;
    };
    double now = 0;
    QuietDisplay display(false);
    MovieHostCore core(display, std::make_unique<ManualClock>(&now), MovieHostCore::Mode::Inline);
    core.Drawn();  // nothing taken yet
    core.SetSource(std::make_shared<RowSource>());
    core.SetView({0, 0, 8, 6, 8, 6});
    const struct {
        bool render, drawn;
        int lines;
    } steps[] = {
        {true, false, 0},  // taken, not yet drawn
        {false, true, 1},  // drawn
        {false, true, 1},  // drawn again: the same picture
        {true, false, 1},  // the next one taken
        {true, true, 2},   // and one more before a draw: one picture seen
    };
    for (const auto& step : steps) {
        if (step.render) {
            now += 10;
            core.RunDue();
            ASSERT_TRUE(core.TakePicture());
        }
        if (step.drawn) core.Drawn();
        EXPECT_EQ(lines(), step.lines);
    }
    std::remove(path.c_str());
}

// --- The user's input wins

TEST_F(HostTest, AQueryWaitingForABusyMovieHandlesEventsAndWatches) {
    host->StartThread();
    host->SetSource(source);
    for (int i = 0; i < 2000 && source->Renders() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    source->Hold();
    host->Post([] {}, true);
    source->WaitUntilHeld();
    bool handled = false;
    env.platform.Queue([&] { handled = true; });
    int watched = 0;
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        source->Release();
    });
    auto answered = std::make_shared<bool>(false);
    host->Call([answered] { *answered = true; }, [&] { ++watched; });
    release.join();
    EXPECT_TRUE(*answered);
    EXPECT_TRUE(handled);
    EXPECT_GE(watched, 1);
    host->SetSource(nullptr);
}

TEST_F(HostTest, TheHostGoesWithoutWaitingForARenderInProgress) {
    host->StartThread();
    host->SetSource(source);
    source->Hold();
    host->Post([] {}, true);
    source->WaitUntilHeld();
    std::weak_ptr<CountingSource> watch = source;
    std::shared_ptr<CountingSource> keep = source;
    source.reset();
    const auto start = std::chrono::steady_clock::now();
    window.reset();  // the host with it
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // The movie thread still has the source; released, it lets go of it.
    keep->Release();
    keep.reset();
    for (int i = 0; i < 2000 && !watch.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(watch.expired());
}

// A player whose loads take as long as the test says: a huge movie.
class SlowPlayer : public MoviePlayer {
  public:
    void PutMovie(const std::string& path) override {
        std::unique_lock<std::mutex> lock(mutex_);
        loading_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        loading_ = false;
        movie_ = path;
    }
    std::string GetMovie() const override { return movie_; }
    void PutLoop(bool) override {}
    int32_t GetFrameNum() const override { return movie_.empty() ? -1 : 0; }
    void PutFrameNum(int32_t) override {}
    void Play() override {}
    void Stop() override {}
    bool AdvanceClock(double) override { return false; }
    double MillisecondsToNextFrame() const override { return 1e9; }
    void Render(const PictureRequest& r, Picture& out) override {
        out.width = r.width;
        out.height = r.height;
        out.pixels.assign(static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 4, 0);
    }
    void WaitUntilLoading() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return loading_; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool loading_ = false;
    bool released_ = false;
    std::string movie_;
};

// The saver on the fake platform with its movie thread, loading a movie that
// takes for ever: the user's input still ends it.
class SaverInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Module1::HeightFraction = {"2", "3"};
        Module1::WidthFraction = {"2", "3"};
        Module1::RandomPlay = "False";
        Module1::PlayList[0] = "/m/huge.swf";
        Module1::PlayCount = 1;
        auto p = std::make_unique<SlowPlayer>();
        player = p.get();
        form = std::make_unique<Form1>(std::move(p));
        form->Show();
        window = env.platform.FindWindow("Form1");
        window->Find<FakeMovieHost>("ShockwaveFlash1")->StartThread();
    }
    void TearDown() override {
        player->Release();
        form.reset();
    }
    // The first tick loads the huge movie; the end must come while it loads.
    void TickExpectingTheEnd() {
        std::thread watcher([this] { player->WaitUntilLoading(); });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(window->FindTimer("Timer1")->Fire(), ProcessEnded);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        watcher.join();
        EXPECT_EQ(env.platform.processEnds, 1);
        EXPECT_EQ(env.platform.CallsFrom(0, "Form1.Unload").size(), 1u);
    }
    FakeEnvironment env;
    SlowPlayer* player = nullptr;
    std::unique_ptr<Form1> form;  // after env: goes before the platform does
    FakeWindow* window = nullptr;
};

TEST_F(SaverInputTest, APointerMoveEndsTheSaverWhileAHugeMovieLoads) {
    window->QueueMouseMove(9000, 10);
    TickExpectingTheEnd();
}

TEST_F(SaverInputTest, AWindowCloseEndsTheSaverWhileAHugeMovieLoads) {
    env.platform.Queue([this] { window->UserClose(); });
    TickExpectingTheEnd();
}

TEST_F(SaverInputTest, ThePointerPollEndsTheSaverWhileAHugeMovieLoads) {
    // Over the movie: only the poll sees the pointer, and it goes on while
    // the tick waits for the player.
    env.platform.cursor = {900, 500};
    TickExpectingTheEnd();
}

}  // namespace
}  // namespace zel
