// Bitmaps in whole movies: every tag shows its pixels through fills and
// placed directly; each is decoded once, when first drawn.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures.h"
#include "swf/player/player.h"
#include "swf/render/renderer.h"
#include "swf/timeline/draw_list.h"
#include "swf/timeline/instance.h"
#include "swf/timeline/movie.h"
#include "test_util.h"

namespace zel::swf {
namespace {

TEST(BitmapMovie, EveryTagShowsItsPixels) {
    std::vector<fixtures::BitmapCell> cells = fixtures::BitmapCells();
    for (Quality q : {Quality::High, Quality::Low}) {
        SCOPED_TRACE(q == Quality::High ? "high quality" : "low quality");
        Player p;
        ASSERT_TRUE(p.LoadMovieData(fixtures::Bitmaps()));
        p.SetQuality(q);
        Surface s;
        p.RenderStage(s, 1);
        ASSERT_EQ(s.width, 240);
        for (size_t i = 0; i < cells.size(); ++i) {
            SCOPED_TRACE(cells[i].name);
            int x = static_cast<int>(i % 6) * 40, y = static_cast<int>(i / 6) * 40;
            // Inside the cell, and at its edges: filled to the last pixel.
            for (auto [dx, dy] : {std::pair{20, 20}, std::pair{0, 0}, std::pair{39, 39}}) {
                const uint8_t* px = s.Row(y + dy) + (x + dx) * 4;
                const Rgba& want = cells[i].shown;
                EXPECT_NEAR(px[0], want.r, 6) << dx << "," << dy;
                EXPECT_NEAR(px[1], want.g, 6) << dx << "," << dy;
                EXPECT_NEAR(px[2], want.b, 6) << dx << "," << dy;
            }
        }
        // Nothing beyond the cells: the black background.
        EXPECT_EQ(s.Row(119)[239 * 4], 0);
    }
}

TEST(BitmapMovie, DecodedOnceWhenFirstDrawn) {
    auto movie = Movie::Load(fixtures::Bitmaps());
    images::BitmapLibrary& lib = movie->Bitmaps();
    EXPECT_EQ(lib.GetStats().decodes, 0u);
    MovieInstance mi(movie);
    EXPECT_EQ(test::DrawOf(mi.Root()), "100 101 102 103 104 105 106 107 108 109 110 b21 b22");
    std::vector<DrawItem> items;
    BuildDrawList(mi.Root(), items);
    Renderer r;
    r.SetBitmapSource([&](uint16_t id) { return lib.Bitmap(id); });
    Surface s;
    // Three frames at three scales, each bitmap drawn twice in each.
    for (int frame = 0; frame < 3; ++frame) {
        s.Resize(100, 50);
        r.BeginFrame(s, {0, 0, 0, 255}, Matrix::Scale(0.01 * (frame + 1), 0.01 * (frame + 1)),
                     Quality::High);
        for (int twice = 0; twice < 2; ++twice) {
            for (const DrawItem& d : items) {
                if (d.op == DrawItem::Op::Shape) r.DrawShape(*d.shape, d.matrix, d.colorTransform);
                if (d.op == DrawItem::Op::Bitmap)
                    r.DrawBitmap(d.bitmapId, d.matrix, d.colorTransform, d.smoothing);
            }
        }
        r.EndFrame();
    }
    EXPECT_EQ(lib.GetStats().decodes, fixtures::BitmapCells().size());
    EXPECT_EQ(lib.GetStats().kept, fixtures::BitmapCells().size());
    EXPECT_EQ(lib.Error(30), "");  // never drawn, never decoded
    int w = 0, h = 0;
    EXPECT_TRUE(lib.Size(30, &w, &h));
    EXPECT_EQ(lib.GetStats().decodes, fixtures::BitmapCells().size());
}

}  // namespace
}  // namespace zel::swf
