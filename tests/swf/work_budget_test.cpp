// The work budget at the player: a movie with a frame too complex to draw
// counts as unreadable, whatever the picture's size, and names the frame.
#include <gtest/gtest.h>

#include <string>

#include "swf/player/player.h"
#include "swf/writer/hostile.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace zel::swf {
namespace {

using namespace zel::swf::writer;

struct Case {
    const char* name;
    std::vector<uint8_t> (*make)();
};

// Small movies of each hostile kind, each well over the budget.
const Case kOverBudget[] = {
    {"many placements of a big shape", [] { return hostile::ManyPlacements(20'000, 10); }},
    {"one shape of many edges", [] { return hostile::ManyPlacements(400'000, 1); }},
    {"ramps under many colour transforms", [] { return hostile::RampsUnderTransforms(100, 200); }},
    {"a morph at many ratios", [] { return hostile::MorphRatios(2'000, 100); }},
    {"deep nesting", [] { return hostile::DeepNesting(10, 2, 5'000); }},
};

class OverBudget : public ::testing::TestWithParam<Case> {};

TEST_P(OverBudget, MakesTheMovieUnreadableAtAnyPictureSize) {
    for (int side : {16, 640}) {
        Player p;
        ASSERT_TRUE(p.LoadMovieData(GetParam().make()));
        Surface s;
        p.Render(s, side, side);
        EXPECT_TRUE(p.IsEmpty()) << side;
        EXPECT_NE(p.LastError().find("frame 1 is too complex to draw"), std::string::npos)
            << p.LastError();
        EXPECT_GT(p.LastFrameWork(), Player::WorkLimit());
        // What is shown then is the empty player's picture, of the size asked.
        EXPECT_EQ(s.width, side);
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, OverBudget, ::testing::ValuesIn(kOverBudget),
                         [](const auto& param) {
                             std::string n = param.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(PlayerWorkBudget, ALighterVersionOfTheSameMoviePlays) {
    Player p;
    ASSERT_TRUE(p.LoadMovieData(hostile::ManyPlacements(20'000, 2)));
    Surface s;
    p.Render(s, 64, 64);
    EXPECT_FALSE(p.IsEmpty()) << p.LastError();
    EXPECT_GT(p.LastFrameWork(), 0u);
    EXPECT_LT(p.LastFrameWork(), Player::WorkLimit());
}

TEST(PlayerWorkBudget, NamesTheFrameThatIsTooComplex) {
    // Frames 1 and 2 show one zigzag; frame 3 adds forty more.
    MovieWriter m(Rect{0, 11000, 0, 8000}, 24);
    ShapeBuilder b(1);
    b.Fill0(0).Fill1(b.AddFill(SolidFill(Rgba{0, 0, 0xFF, 0xFF}))).MoveTo(0, 0);
    for (int i = 1; i < 20'000; ++i)
        b.LineTo(static_cast<int32_t>(int64_t{11000} * i / 20'000), i % 2 ? 8000 : 0);
    b.LineTo(0, 0);
    m.DefineShape(b.Build());
    m.Place(1, 1).ShowFrame();
    m.ShowFrame();
    for (uint16_t d = 2; d < 42; ++d)
        m.Place(d, 1);
    m.ShowFrame();
    Player p;
    ASSERT_TRUE(p.LoadMovieData(m.Build(Compression::Zlib)));
    p.Play();
    Surface s;
    for (int frame = 1; frame <= 2; ++frame) {
        if (frame > 1) p.StepFrame();
        p.RenderStage(s, 0.1);
        ASSERT_FALSE(p.IsEmpty()) << frame;
    }
    p.StepFrame();
    p.RenderStage(s, 0.1);
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_EQ(p.LastError().rfind("frame 3 is too complex to draw", 0), 0u) << p.LastError();
    EXPECT_EQ(s.width, 0);
}

}  // namespace
}  // namespace zel::swf
