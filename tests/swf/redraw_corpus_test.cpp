// Drawing only what changed, in RGBA or BGRA, gives every frame of every
// bundled sample movie and every conformance movie exactly as drawing it
// whole in RGBA. Skips, saying so,
// when a folder is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "redraw_check.h"

namespace zel::swf {
namespace {

namespace fs = std::filesystem;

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

void Check(const fs::path& movie, int frames, int width, int height) {
    RedrawRun run;
    run.width = width;
    run.height = height;
    run.frames = frames;
    EXPECT_TRUE(DrawsAlikeBothWays([&](Player& p) { p.PutMovie(movie.string()); }, run)) << movie;
    // In the display's order, into a host's three pictures in turn, every
    // pixel as in RGBA.
    RedrawRun bgra = run;
    bgra.order = PixelOrder::Bgra;
    bgra.buffers = 3;
    EXPECT_TRUE(DrawsAlikeBothWays([&](Player& p) { p.PutMovie(movie.string()); }, bgra))
        << movie << " in BGRA";
    std::printf("%-48s %3d of the frames drawn in part, %5.1f %% of the pixels drawn\n",
                movie.parent_path().filename().string() == "samples"
                    ? movie.filename().string().c_str()
                    : movie.parent_path().filename().string().c_str(),
                run.partialFrames, 100 * run.drawnShare);
}

TEST(RedrawCorpus, SampleMovies) {
    const fs::path dir = ZEL_SAMPLES_DIR;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no sample movies in " << dir;
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".swf") continue;
        Check(e.path(), 0, 640, 360);
        ++count;
    }
    EXPECT_GT(count, 0);
}

// Drawn in three bands at once, in either order, every frame of every sample
// and conformance movie comes out as on one thread in RGBA.
TEST(RedrawCorpus, BandsAtOnceDrawAsOneThread) {
    std::vector<fs::path> movies;
    for (const fs::path& dir : {fs::path(ZEL_SAMPLES_DIR), fs::path(ZEL_CONFORMANCE_DIR)}) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".swf") movies.push_back(e.path());
            if (fs::exists(e.path() / "test.swf")) movies.push_back(e.path() / "test.swf");
        }
    }
    if (movies.empty()) GTEST_SKIP() << "no sample or conformance movies";
    for (const fs::path& movie : movies) {
        for (PixelOrder order : {PixelOrder::Rgba, PixelOrder::Bgra}) {
            RedrawRun run;
            run.width = 640;
            run.height = 480;
            run.order = order;
            EXPECT_TRUE(DrawsAlikeInBands([&](Player& p) { p.PutMovie(movie.string()); }, 3, run))
                << movie << (order == PixelOrder::Bgra ? " in BGRA" : "");
        }
    }
}

TEST(RedrawCorpus, ConformanceMovies) {
    const fs::path dir = ZEL_CONFORMANCE_DIR;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no conformance corpus in " << dir;
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const fs::path movie = e.path() / "test.swf";
        if (!fs::exists(movie)) continue;
        Check(movie, FramesAskedFor(e.path() / "test.toml"), 400, 300);
        ++count;
    }
    EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace zel::swf
