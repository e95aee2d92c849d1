// The bitmap library holds each bitmap once, decodes it when first asked
// for, and keeps what it holds within its byte limit.
#include <gtest/gtest.h>

#include <vector>

#include "swf/format/tags.h"
#include "swf/images/bitmap_library.h"
#include "swf/writer/bitmap_writer.h"

namespace zel::swf::images {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kLossless = static_cast<uint16_t>(TagCode::DefineBitsLossless);
constexpr uint16_t kJpeg2 = static_cast<uint16_t>(TagCode::DefineBitsJpeg2);

// A w x h lossless body (after the id) of one colour.
Bytes Flat(int w, int h, Rgba c) {
    Bytes b = writer::DefineBitsLosslessBody(1, writer::Image(w, h, c), 5, false);
    return Bytes(b.begin() + 2, b.end());
}

TEST(BitmapLibrary, DecodesOnceWhenFirstAsked) {
    BitmapLibrary lib;
    lib.Define(3, kLossless, Flat(4, 2, {9, 8, 7, 255}));
    EXPECT_TRUE(lib.Has(3));
    EXPECT_FALSE(lib.Has(4));
    int w = 0, h = 0;
    ASSERT_TRUE(lib.Size(3, &w, &h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(lib.GetStats().decodes, 0u);  // the size came from the header

    auto a = lib.Bitmap(3);
    auto b = lib.Bitmap(3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(lib.GetStats().decodes, 1u);
    EXPECT_EQ(lib.GetStats().bytes, 4u * 2 * 4);
    EXPECT_EQ(a->pixels[0], 9);
    EXPECT_EQ(lib.Bitmap(4), nullptr);
    // The first definition of an id stands.
    lib.Define(3, kLossless, Flat(1, 1, {1, 1, 1, 255}));
    EXPECT_EQ(lib.Bitmap(3)->width, 4);
}

TEST(BitmapLibrary, BrokenBitmapsAreTriedOnce) {
    BitmapLibrary lib;
    lib.Define(5, kJpeg2, Bytes(30, 0x42));
    EXPECT_EQ(lib.Error(5), "");
    EXPECT_EQ(lib.Bitmap(5), nullptr);
    EXPECT_NE(lib.Error(5), "");
    EXPECT_EQ(lib.Bitmap(5), nullptr);
    int w, h;
    EXPECT_FALSE(lib.Size(5, &w, &h));
    EXPECT_EQ(lib.GetStats().decodes, 0u);
    EXPECT_EQ(lib.GetStats().bytes, 0u);
}

TEST(BitmapLibrary, StaysWithinItsLimit) {
    // Bitmaps of 64 x 64 (16 KB decoded) in a library of 40 KB: two fit.
    const size_t one = 64 * 64 * 4;
    BitmapLibrary lib(one * 5 / 2);
    for (uint16_t id = 1; id <= 4; ++id)
        lib.Define(id, kLossless, Flat(64, 64, {static_cast<uint8_t>(id * 50), 0, 0, 255}));
    for (int round = 0; round < 3; ++round) {
        for (uint16_t id = 1; id <= 4; ++id) {
            auto s = lib.Bitmap(id);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->pixels[0], id * 50);
            EXPECT_LE(lib.GetStats().bytes, one * 5 / 2);
            EXPECT_LE(lib.GetStats().kept, 2u);
        }
    }
    // Drawn in turn, each was dropped and decoded again.
    EXPECT_EQ(lib.GetStats().decodes, 12u);
    EXPECT_EQ(lib.GetStats().evictions, 10u);
    // The one drawn last is kept; drawing it again costs nothing.
    lib.Bitmap(4);
    EXPECT_EQ(lib.GetStats().decodes, 12u);
    // Pixels handed out stay valid after their eviction.
    auto held = lib.Bitmap(1);
    lib.Bitmap(2);
    lib.Bitmap(3);
    EXPECT_EQ(held->pixels[0], 50);
}

TEST(BitmapLibrary, ABitmapLargerThanTheLimitIsStillDrawn) {
    BitmapLibrary lib(100);
    lib.Define(1, kLossless, Flat(16, 16, {1, 2, 3, 255}));
    lib.Define(2, kLossless, Flat(2, 2, {1, 2, 3, 255}));
    auto big = lib.Bitmap(1);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->width, 16);
    // Handed out, not kept: asked for again, it is decoded again.
    EXPECT_EQ(lib.GetStats().kept, 0u);
    EXPECT_NE(lib.Bitmap(1), nullptr);
    EXPECT_EQ(lib.GetStats().decodes, 2u);
    EXPECT_NE(lib.Bitmap(2), nullptr);
    EXPECT_EQ(lib.GetStats().kept, 1u);
    EXPECT_EQ(lib.GetStats().bytes, 16u);
}

// A decode charges the bitmap's pixels to the frame's work budget first; a
// bitmap already decoded costs nothing more.
TEST(BitmapLibrary, DecodingIsWorkOfTheFrame) {
    BitmapLibrary lib;
    lib.Define(1, kLossless, Flat(40, 30, {1, 2, 3, 255}));
    lib.Define(2, kLossless, Flat(100, 100, {1, 2, 3, 255}));
    WorkBudget budget(5000);
    ASSERT_NE(lib.Bitmap(1, &budget), nullptr);
    EXPECT_EQ(budget.Count(Work::Area), 1200u);
    ASSERT_NE(lib.Bitmap(1, &budget), nullptr);
    EXPECT_EQ(budget.Count(Work::Area), 1200u);
    // 10,000 more pixels are beyond the budget: left undecoded.
    EXPECT_EQ(lib.Bitmap(2, &budget), nullptr);
    EXPECT_TRUE(budget.Exceeded());
    EXPECT_EQ(lib.GetStats().decodes, 1u);
    EXPECT_EQ(lib.Error(2), "");
    // In a later frame with room for it, it decodes.
    budget.Reset();
    budget.SetLimit(20000);
    EXPECT_NE(lib.Bitmap(2, &budget), nullptr);
    EXPECT_EQ(lib.GetStats().decodes, 2u);
}

}  // namespace
}  // namespace zel::swf::images
