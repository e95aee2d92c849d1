// Drawing only what changed, in RGBA or BGRA, gives every frame exactly as
// drawing it whole in RGBA: the engine's fixtures, played both ways.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "redraw_check.h"
#include "tests/case_name.h"

namespace zel::swf {
namespace {

struct FixtureCase {
    std::string name;
    fixtures::Bytes movie;
};

class RedrawFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(RedrawFixtures, DrawsAlikeBothWays) {
    const fixtures::Bytes& movie = GetParam().movie;
    auto load = [&](Player& p) { p.LoadMovieData(movie); };
    // Drawn in part in either order, against whole in RGBA; in BGRA into a
    // host's three pictures in turn.
    for (PixelOrder order : {PixelOrder::Rgba, PixelOrder::Bgra}) {
        const int buffers = order == PixelOrder::Bgra ? 3 : 1;
        SCOPED_TRACE(order == PixelOrder::Bgra ? "in BGRA" : "in RGBA");
        RedrawRun whole;
        whole.frames = 12;
        whole.order = order;
        whole.buffers = buffers;
        EXPECT_TRUE(DrawsAlikeBothWays(load, whole));
        // A part of a larger area, placed off the whole pixels of the stage.
        RedrawRun part;
        part.frames = 12;
        part.areaWidth = 517;
        part.areaHeight = 389;
        part.x = 83;
        part.y = 41;
        part.width = 301;
        part.height = 203;
        part.order = order;
        part.buffers = buffers;
        EXPECT_TRUE(DrawsAlikeBothWays(load, part));
    }
}

std::vector<FixtureCase> Fixtures() {
    std::vector<FixtureCase> out;
    for (auto& [name, bytes] : fixtures::All()) {
        Player probe;
        if (!probe.LoadMovieData(bytes)) continue;  // fuzz seeds that are meant to fail
        out.push_back({name, bytes});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(All, RedrawFixtures, ::testing::ValuesIn(Fixtures()),
                         [](const auto& c) { return zel::tests::CaseName(c.param.name); });

}  // namespace
}  // namespace zel::swf
