// The program's player: the engine with the control's design-time settings,
// on movies written by the project's SWF writer.
#include "saver/engine_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "swf/writer/hostile.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using namespace swf;

// A 4:3 stage on a grey background, filled but for a margin of 810 twips with
// red, `frames` frames at 10 frames a second.
std::vector<uint8_t> RedMovie(int frames) {
    writer::MovieWriter movie(Rect{0, 8000, 0, 6000}, 10, 8);
    movie.Background(Rgba{0x80, 0x80, 0x80, 0xFF});
    writer::ShapeBuilder shape(1);
    shape.Rect(810, 810, 6380, 4380, shape.AddFill(writer::SolidFill(Rgba{0xFF, 0, 0, 0xFF})));
    movie.DefineShape(shape.Build());
    movie.Place(1, 1);
    for (int f = 0; f < frames; ++f)
        movie.ShowFrame();
    return movie.Build();
}

class EnginePlayerTest : public ::testing::Test {
  protected:
    EnginePlayerTest() {
        folder = fs::temp_directory_path() / ("zel-engine-player-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        path = (folder / "red.swf").string();
        const std::vector<uint8_t> bytes = RedMovie(5);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~EnginePlayerTest() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // The whole picture at width x height pixels.
    Picture Render(int width, int height, bool bgra = false) {
        PictureRequest r;
        r.areaWidth = r.width = width;
        r.areaHeight = r.height = height;
        r.bgra = bgra;
        Picture out;
        player->Render(r, out);
        return out;
    }
    // The pixel at (x, y) of a render as r, g, b, in whichever order it came.
    static std::array<int, 3> Pixel(const Picture& pic, int x, int y) {
        const uint8_t* p = pic.pixels.data() + (static_cast<size_t>(y) * pic.width + x) * 4;
        if (pic.bgra) return {p[2], p[1], p[0]};
        return {p[0], p[1], p[2]};
    }

    fs::path folder;
    std::string path;
    std::unique_ptr<MoviePlayer> player = CreateEnginePlayer();
};

TEST_F(EnginePlayerTest, AnEmptyPlayerReadsFrameZeroOrLessAndShowsItsBackground) {
    EXPECT_LE(player->GetFrameNum(), 0);
    EXPECT_EQ(player->GetMovie(), "");
    const Picture pixels = Render(8, 4);
    EXPECT_EQ(Pixel(pixels, 0, 0), (std::array<int, 3>{0, 0, 1}));
    EXPECT_EQ(Pixel(pixels, 7, 3), (std::array<int, 3>{0, 0, 1}));
}

TEST_F(EnginePlayerTest, AMovieLoadsOnItsFirstFrameAndWaitsForPlay) {
    player->PutMovie(path);
    EXPECT_EQ(player->GetMovie(), path);
    EXPECT_EQ(player->GetFrameNum(), 0);
    player->AdvanceClock(1000);
    EXPECT_EQ(player->GetFrameNum(), 0);
    player->Play();
    player->AdvanceClock(100);
    EXPECT_EQ(player->GetFrameNum(), 1);
    player->Stop();
    player->AdvanceClock(1000);
    EXPECT_EQ(player->GetFrameNum(), 1);
}

TEST_F(EnginePlayerTest, LoopIsOnFromTheStart) {
    player->PutMovie(path);
    player->Play();
    for (int i = 0; i < 4; ++i)
        player->AdvanceClock(100);
    EXPECT_EQ(player->GetFrameNum(), 4);
    player->AdvanceClock(100);
    EXPECT_EQ(player->GetFrameNum(), 0);
}

TEST_F(EnginePlayerTest, AJumpBeyondTheLastFrameIsAccepted) {
    player->PutMovie(path);
    player->PutFrameNum(54);
    EXPECT_EQ(player->GetFrameNum(), 4);
}

TEST_F(EnginePlayerTest, APathThatNamesNoMovieLeavesThePlayerEmpty) {
    player->PutMovie(path);
    player->PutMovie((folder / "missing.swf").string());
    EXPECT_LE(player->GetFrameNum(), 0);
    EXPECT_EQ(player->GetMovie(), (folder / "missing.swf").string());
}

TEST_F(EnginePlayerTest, TheWholeStageShowsWithItsProportionsOnTheBackground000001) {
    player->PutMovie(path);
    // A 4:3 stage in a 16:9 picture: 120 x 90 pixels from x = 20, bands at
    // the sides in the player's background colour, which also replaces the
    // movie's own grey in the margin around the red.
    const Picture pixels = Render(160, 90);
    EXPECT_EQ(Pixel(pixels, 2, 45), (std::array<int, 3>{0, 0, 1}));
    EXPECT_EQ(Pixel(pixels, 157, 45), (std::array<int, 3>{0, 0, 1}));
    EXPECT_EQ(Pixel(pixels, 25, 45), (std::array<int, 3>{0, 0, 1}));
    EXPECT_EQ(Pixel(pixels, 80, 45), (std::array<int, 3>{255, 0, 0}));
    // High quality is anti-aliased: the red's left edge, 810 twips = 12.15
    // pixels into the stage, covers most of pixel 32 and not all of it.
    const int edge = Pixel(pixels, 32, 45)[0];
    EXPECT_GT(edge, 128);
    EXPECT_LT(edge, 255);
}

// Asked for BGRA, the picture comes in it, every pixel the RGBA one swapped.
TEST_F(EnginePlayerTest, APictureAskedForInBgraComesInBgra) {
    player->PutMovie(path);
    const Picture rgba = Render(160, 90);
    const Picture bgra = Render(160, 90, true);
    EXPECT_FALSE(rgba.bgra);
    ASSERT_TRUE(bgra.bgra);
    ASSERT_EQ(bgra.pixels.size(), rgba.pixels.size());
    for (size_t i = 0; i < rgba.pixels.size(); i += 4) {
        ASSERT_EQ(bgra.pixels[i], rgba.pixels[i + 2]) << i / 4;
        ASSERT_EQ(bgra.pixels[i + 1], rgba.pixels[i + 1]) << i / 4;
        ASSERT_EQ(bgra.pixels[i + 2], rgba.pixels[i]) << i / 4;
        ASSERT_EQ(bgra.pixels[i + 3], rgba.pixels[i + 3]) << i / 4;
    }
    EXPECT_EQ(Pixel(bgra, 80, 45), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(EnginePlayerTest, AMovieTooComplexToDrawShowsTheBackgroundAndReadsAsEmpty) {
    // So that the tick goes on to the next movie, as after an unreadable one,
    // and a playlist of only such movies stays black.
    const std::string hostile = (folder / "hostile.swf").string();
    const std::vector<uint8_t> bytes = swf::writer::hostile::ManyPlacements(20'000, 10);
    std::ofstream(hostile, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    player->PutMovie(hostile);
    player->Play();
    EXPECT_EQ(player->GetFrameNum(), 0);
    const Picture pixels = Render(32, 24);
    for (int y = 0; y < 24; y += 23)
        for (int x = 0; x < 32; x += 31)
            EXPECT_EQ(Pixel(pixels, x, y), (std::array<int, 3>{0, 0, 1})) << x << "," << y;
    EXPECT_EQ(Pixel(pixels, 16, 12), (std::array<int, 3>{0, 0, 1}));
    EXPECT_LE(player->GetFrameNum(), 0);
    EXPECT_EQ(player->GetMovie(), hostile);
}

TEST_F(EnginePlayerTest, APartOfAPictureIsThatPartOfTheWholePicture) {
    player->PutMovie(path);
    const Picture whole = Render(160, 90);
    PictureRequest part;
    part.areaWidth = 160;
    part.areaHeight = 90;
    part.x = 20;
    part.y = 30;
    part.width = 100;
    part.height = 40;
    Picture out;
    player->Render(part, out);
    ASSERT_EQ(out.width, 100);
    ASSERT_EQ(out.height, 40);
    for (int y = 0; y < 40; y += 13)
        for (int x = 0; x < 100; x += 11)
            EXPECT_EQ(Pixel(out, x, y), Pixel(whole, x + 20, y + 30)) << x << "," << y;
}

}  // namespace
}  // namespace zel
