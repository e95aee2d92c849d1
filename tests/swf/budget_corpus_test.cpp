// Every bundled sample movie and every conformance movie draws each of its
// frames within the work budget: the budget stops hostile movies only.
// Skips, saying so, when a folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "swf/player/player.h"

namespace zel::swf {
namespace {

namespace fs = std::filesystem;

// Frames the conformance case asks for (num_frames or num_ticks), 0 if none.
int FramesAskedFor(const fs::path& toml) {
    std::ifstream in(toml);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    if (std::regex_search(s, m, std::regex(R"((?:num_frames|num_ticks)\s*=\s*(\d+))")))
        return std::stoi(m[1]);
    return 0;
}

// Plays every frame (at least `frames`, at most 1000) and renders each;
// the largest work of a frame, or a failure.
::testing::AssertionResult EveryFrameWithinBudget(const fs::path& movie, int frames,
                                                  uint64_t* most) {
    Player p;
    p.PutLoop(true);
    p.PutMovie(movie.string());
    if (p.IsEmpty()) return ::testing::AssertionFailure() << "cannot load: " << p.LastError();
    p.Play();
    const int n = std::min(std::max(frames, static_cast<int>(p.FrameCount())), 1000);
    Surface s;
    for (int f = 1; f <= n; ++f) {
        if (f > 1) p.StepFrame();
        p.RenderStage(s, 1);
        if (p.IsEmpty())
            return ::testing::AssertionFailure() << "frame " << f << ": " << p.LastError();
        *most = std::max(*most, p.LastFrameWork());
    }
    return ::testing::AssertionSuccess();
}

TEST(BudgetCorpus, SampleMovies) {
    const fs::path dir = ZEL_SAMPLES_DIR;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no sample movies in " << dir;
    uint64_t most = 0;
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".swf") continue;
        EXPECT_TRUE(EveryFrameWithinBudget(e.path(), 0, &most)) << e.path();
        ++count;
    }
    EXPECT_GT(count, 0);
    std::printf("samples: %d movies, the heaviest frame %.1f %% of the budget\n", count,
                100.0 * static_cast<double>(most) / static_cast<double>(Player::WorkLimit()));
}

TEST(BudgetCorpus, ConformanceMovies) {
    const fs::path dir = ZEL_CONFORMANCE_DIR;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no conformance corpus in " << dir;
    uint64_t most = 0;
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const fs::path movie = e.path() / "test.swf";
        if (!fs::exists(movie)) continue;
        EXPECT_TRUE(EveryFrameWithinBudget(movie, FramesAskedFor(e.path() / "test.toml"), &most))
            << movie;
        ++count;
    }
    EXPECT_GT(count, 0);
    std::printf("conformance: %d movies, the heaviest frame %.1f %% of the budget\n", count,
                100.0 * static_cast<double>(most) / static_cast<double>(Player::WorkLimit()));
}

}  // namespace
}  // namespace zel::swf
