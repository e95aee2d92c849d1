// Hostile effects: the largest blurs on a large stage, a thousand of them in
// one frame, filters and buttons cut off or out of range. Each must end in
// bounded time and memory, or fail cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "swf/format/error.h"
#include "swf/player/player.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace zel::swf {
namespace {

Shape Square(uint16_t id, int32_t size) {
    writer::ShapeBuilder b(id, 3);
    b.Rect(0, 0, size, size, b.AddFill(writer::SolidFill({255, 0, 0, 255})));
    return b.Build();
}

Filter Largest(Filter::Type type) {
    Filter f;
    f.type = type;
    f.blurX = f.blurY = 255;
    f.passes = 15;
    f.strength = 255;
    f.distance = 1e6;
    f.colors = {{0, 0, 255, 255}, {0, 255, 0, 255}};
    f.ratios = {0, 255};
    return f;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(HostileEffects, LargestBlurOnALargeStageIsBounded) {
    // 2048 px a side, the whole stage blurred at 255 px, 15 passes.
    writer::MovieWriter m({0, 40960, 0, 40960}, 24, 10);
    m.DefineShape(Square(1, 20000));
    PlaceObject p;
    p.version = 3;
    p.depth = 1;
    p.characterId = 1;
    p.matrix = Matrix::Translate(10000, 10000);
    p.filters = std::vector<Filter>{Largest(Filter::Type::Blur)};
    m.Place(p).ShowFrame();
    Player player;
    ASSERT_TRUE(player.LoadMovieData(m.Build()));
    Surface s;
    player.RenderStage(s, 1);
    ASSERT_EQ(s.width, 2048);
    // Red over white: the middle of the square keeps most of its red, its
    // corner fades to a quarter or so.
    const uint8_t* mid = s.Row(1000) + 1000 * 4;
    const uint8_t* corner = s.Row(500) + 500 * 4;
    EXPECT_LT(mid[1], 64);
    EXPECT_GT(corner[1], 128);
}

TEST(HostileEffects, AThousandLargestFiltersStopAtTheWorkBudget) {
    writer::MovieWriter m({0, 4000, 0, 2000}, 24, 10);
    m.DefineShape(Square(1, 400));
    const Filter::Type types[] = {Filter::Type::Blur, Filter::Type::Glow, Filter::Type::Bevel,
                                  Filter::Type::DropShadow, Filter::Type::GradientGlow};
    for (int i = 0; i < 1000; ++i) {
        PlaceObject p;
        p.version = 3;
        p.depth = static_cast<uint16_t>(i + 1);
        p.characterId = 1;
        p.matrix = Matrix::Translate(i % 10 * 360, i / 100 * 160);
        p.filters = std::vector<Filter>{Largest(types[i % 5]), Largest(types[(i + 1) % 5])};
        p.blendMode = static_cast<uint8_t>(i % 14 + 1);
        m.Place(p);
    }
    m.ShowFrame();
    Player player;
    ASSERT_TRUE(player.LoadMovieData(m.Build()));
    Surface s;
    auto start = std::chrono::steady_clock::now();
    player.RenderStage(s, 1);
    // The layers charge the frame's work budget before they blur: the frame
    // stops at the budget, soon, and the movie is refused as too complex.
    EXPECT_LT(Seconds(start), 60);
    EXPECT_TRUE(player.IsEmpty());
    EXPECT_NE(player.LastError().find("too complex"), std::string::npos) << player.LastError();
}

TEST(HostileEffects, BrokenFiltersAndButtonsFailCleanly) {
    const struct {
        const char* name;
        TagCode code;
        std::vector<uint8_t> body;
        const char* error;
    } cases[] = {
        // PlaceObject3 with a filter list of a convolution larger than its data.
        {"convolution",
         TagCode::PlaceObject3,
         {0x02, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x05, 0xFF, 0xFF, 0, 0, 0x80, 0x3F},
         "unexpected end of data"},
        {"unknown filter",
         TagCode::PlaceObject3,
         {0x02, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x09},
         "unknown filter"},
        {"button record cut off",
         TagCode::DefineButton2,
         {0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01},
         "unexpected end of data"},
        {"button actions out of range",
         TagCode::DefineButton2,
         {0x03, 0x00, 0x00, 0x40, 0x00, 0x00},
         "button action offset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer::MovieWriter m;
        m.Tag(c.code, c.body).ShowFrame();
        Player player;
        std::string error;
        EXPECT_FALSE(player.LoadMovieData(m.Build(), &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace zel::swf
