// The engine's one premultiply rounds to nearest.
#include <gtest/gtest.h>

#include <cmath>

#include "swf/core/premultiply.h"

namespace zel::swf {
namespace {

TEST(Premultiply, RoundsToNearestForEveryChannelAndAlpha) {
    for (uint32_t v = 0; v < 256; ++v) {
        for (uint32_t a = 0; a < 256; ++a) {
            // v * a / 255 is never exactly half way, so rounding is unambiguous.
            const auto want = static_cast<uint32_t>(std::lround(v * a / 255.0));
            ASSERT_EQ(Mul255(v, a), want) << v << " * " << a;
        }
    }
}

TEST(Premultiply, PacksTheRoundedChannels) {
    struct Case {
        Rgba c;
        uint32_t r, g, b;
    };
    const Case cases[] = {
        {{254, 128, 3, 127}, 127, 64, 1},  // 126.5, 63.75, 1.49: truncating gives 126, 63, 1
        {{255, 255, 255, 255}, 255, 255, 255},
        {{200, 100, 50, 0}, 0, 0, 0},
        {{1, 2, 255, 1}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const uint32_t p = Premultiply(c.c);
        EXPECT_EQ(p & 0xFF, c.r);
        EXPECT_EQ(p >> 8 & 0xFF, c.g);
        EXPECT_EQ(p >> 16 & 0xFF, c.b);
        EXPECT_EQ(p >> 24, c.c.a);
    }
}

}  // namespace
}  // namespace zel::swf
