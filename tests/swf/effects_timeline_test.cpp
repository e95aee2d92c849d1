// Effects, buttons and scaling grids on the timeline: what the display list
// holds and the draw list that comes of it.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "swf/effects/filters.h"
#include "swf/player/player.h"
#include "swf/timeline/draw_list.h"
#include "swf/timeline/instance.h"
#include "swf/writer/bitmap_writer.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/records.h"
#include "swf/writer/shape_builder.h"
#include "test_util.h"

namespace zel::swf {
namespace {

using test::DrawOf;

std::unique_ptr<MovieInstance> Play(const std::vector<uint8_t>& bytes) {
    auto mi = std::make_unique<MovieInstance>(Movie::Load(bytes));
    mi->RunActions();
    return mi;
}

std::vector<DrawItem> Items(const MovieInstance& mi) {
    std::vector<DrawItem> items;
    BuildDrawList(mi.Root(), items);
    return items;
}

Shape Square(uint16_t id, int32_t size, Rgba c) {
    writer::ShapeBuilder b(id, 3);
    b.Rect(0, 0, size, size, b.AddFill(writer::SolidFill(c)));
    return b.Build();
}

TEST(EffectsTimeline, ObjectsWithEffectsDrawThroughLayers) {
    auto mi = Play(fixtures::Effects());
    EXPECT_EQ(DrawOf(mi->Root()), "layer( 1 ) layer( 2 ) layer( 1 ) layer( 1 layer( 2 ) )");
    std::vector<DrawItem> items = Items(*mi);
    ASSERT_EQ(items.size(), 15u);
    EXPECT_EQ(items[0].blendMode, BlendMode::Multiply);
    ASSERT_TRUE(items[3].filters);
    EXPECT_EQ(items[3].filters->size(), 2u);
    EXPECT_EQ(items[6].cacheAsBitmap, true);
    EXPECT_EQ(items[6].background, (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(items[9].blendMode, BlendMode::Layer);
    EXPECT_EQ(items[11].blendMode, BlendMode::Erase);

    // The move tags of the next frame take the filters (an empty list) and
    // the blend mode away; the other effects stay.
    mi->Tick(true);
    EXPECT_EQ(DrawOf(mi->Root()), "1 2 layer( 1 ) layer( 1 layer( 2 ) )");
}

TEST(EffectsTimeline, LayerBoundsHoldTheirItemsAndNestedFilters) {
    auto mi = Play(fixtures::Effects());
    std::vector<DrawItem> items = Items(*mi);
    // The shadowed square: 1000..1400 twips.
    const StageBounds& b = items[3].bounds;
    EXPECT_FALSE(b.empty);
    EXPECT_FALSE(b.unbounded);
    EXPECT_DOUBLE_EQ(b.xMin, 1000);
    EXPECT_DOUBLE_EQ(b.xMax, 1400);
    EXPECT_DOUBLE_EQ(b.yMax, 400);
    // The layered sprite: its square and the erasing one inside, 3000..3500.
    EXPECT_DOUBLE_EQ(items[9].bounds.xMin, 3000);
    EXPECT_DOUBLE_EQ(items[9].bounds.xMax, 3500);

    // A filtered layer inside another widens the outer box by its reach.
    std::vector<DrawItem> outer = {items[3]};
    outer[0].op = DrawItem::Op::PushLayer;
    outer.push_back(items[4]);
    outer.push_back(items[5]);
    StageBounds grown = BoundsOf(outer, 0, outer.size());
    double reach = effects::FilterReach(*items[3].filters) * 20;
    EXPECT_DOUBLE_EQ(grown.xMin, 1000 - reach);
    EXPECT_DOUBLE_EQ(grown.yMax, 400 + reach);
}

TEST(EffectsTimeline, LayersTakeTheColourTransformAndMasksTakeNoLayers) {
    writer::MovieWriter m({0, 4000, 0, 2000}, 24, 10);
    m.DefineShape(Square(1, 400, {255, 0, 0, 255}));
    ColorTransform half;
    half.aMul = 0.5;
    PlaceObject mask;
    mask.version = 3;
    mask.depth = 1;
    mask.characterId = 1;
    mask.clipDepth = 3;
    mask.blendMode = static_cast<uint8_t>(BlendMode::Screen);
    PlaceObject faded;
    faded.version = 3;
    faded.depth = 2;
    faded.characterId = 1;
    faded.colorTransform = half;
    faded.blendMode = static_cast<uint8_t>(BlendMode::Screen);
    m.Place(mask).Place(faded).ShowFrame();
    auto mi = Play(m.Build());
    EXPECT_EQ(DrawOf(mi->Root()), "push 1 act layer( 1 ) pop");
    std::vector<DrawItem> items = Items(*mi);
    EXPECT_EQ(items[3].colorTransform, half);           // the layer's
    EXPECT_TRUE(items[4].colorTransform.IsIdentity());  // not its content's
}

TEST(EffectsTimeline, ButtonsFollowThePointerThroughTheirHitArea) {
    auto mi = Play(fixtures::Buttons());
    EXPECT_EQ(DrawOf(mi->Root()), "1 1 1 2");
    const struct {
        const char* name;
        PointD at;
        bool down;
        bool changes;
        const char* draws;
    } steps[] = {
        {"over the hit area", {100, 100}, false, true, "2 1 1 2"},
        {"pressed", {100, 100}, true, true, "3 1 1 2"},
        {"held still", {150, 150}, true, false, "3 1 1 2"},
        // Still on the up shape, but beyond the hit area.
        {"off the hit area", {300, 300}, true, true, "1 1 1 2"},
        {"back and released", {10, 10}, false, true, "2 1 1 2"},
        {"away", {3000, 1000}, false, true, "1 1 1 2"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(mi->SetPointer(s.at, s.down), s.changes);
        EXPECT_EQ(DrawOf(mi->Root()), s.draws);
    }
}

TEST(EffectsTimeline, ButtonCxformAndStatesOfTheFirstButtonVersion) {
    auto mi = Play(fixtures::Buttons());
    std::vector<DrawItem> items = Items(*mi);
    ColorTransform dim;
    dim.rMul = dim.gMul = dim.bMul = 0.5;
    EXPECT_TRUE(items[0].colorTransform.IsIdentity());
    EXPECT_EQ(items[1].colorTransform, dim);
    // Button 11 is its own hit area: the pointer over it changes a state
    // that looks the same, and the transform stays.
    EXPECT_TRUE(mi->SetPointer({1100, 100}, false));
    EXPECT_EQ(Items(*mi)[1].colorTransform, dim);
    // The movie keeps its button definitions with their actions for the scripts.
    const Character* c = mi->GetMovie().Find(10);
    ASSERT_TRUE(c && c->button);
    ASSERT_EQ(c->button->definition.actions.size(), 1u);
    EXPECT_EQ(c->button->definition.actions[0].conditions, ButtonAction::kOverDownToOverUp);
}

TEST(EffectsTimeline, ScalingGridSlicesTheSpritesShapes) {
    auto mi = Play(fixtures::Buttons());
    std::vector<DrawItem> items = Items(*mi);
    ASSERT_EQ(items.size(), 4u);
    // The sprite's content is 600 twips a side with the grid at 100..300; at
    // three times the width the left column keeps 100, the right 300, the
    // centre takes the other 1400.
    ASSERT_TRUE(items[2].ownedShape);
    EXPECT_EQ(items[2].shape->bounds, (Rect{0, 1600, 0, 400}));
    EXPECT_EQ(items[3].shape->bounds, (Rect{800, 1800, 200, 600}));
    // Drawn at the sprite's place without its scale.
    const Matrix& m = items[2].matrix;
    EXPECT_NEAR(m.a, 1, 1e-9);
    EXPECT_NEAR(m.d, 1, 1e-9);
    EXPECT_NEAR(m.tx, 2000, 1e-6);
    EXPECT_NEAR(m.ty, 0, 1e-6);
}

TEST(EffectsTimeline, ScalingGridSlicesButtonsAsSprites) {
    // The same two squares as a sprite's frame and as a button's up state,
    // each with the grid at 100..300 and stretched three times: both slice
    // alike. A grid defined inside a sprite, or on a shape, changes nothing.
    auto movie = [](bool button, bool gridInSprite) {
        writer::MovieWriter m({0, 4000, 0, 2000}, 24, 10);
        m.DefineShape(Square(1, 400, {255, 0, 0, 255}));
        m.DefineShape(Square(2, 400, {0, 255, 0, 255}));
        if (button) {
            ButtonDefinition b;
            b.id = 12;
            for (uint16_t i = 1; i <= 2; ++i) {
                ButtonRecord r;
                r.characterId = i;
                r.depth = i;
                r.up = r.hitTest = true;
                if (i == 2) r.matrix = Matrix::Translate(200, 200);
                b.records.push_back(r);
            }
            m.DefineButton(b);
        } else {
            writer::TimelineWriter framed;
            framed.Place(1, 1).Place(2, 2, Matrix::Translate(200, 200)).ShowFrame();
            m.DefineSprite(12, framed);
        }
        if (gridInSprite) {
            writer::TimelineWriter inner;
            inner.Tag(TagCode::DefineScalingGrid,
                      writer::DefineScalingGridBody({12, {100, 300, 100, 300}}));
            inner.ShowFrame();
            m.DefineSprite(13, inner);
        } else {
            m.DefineScalingGrid(12, {100, 300, 100, 300});
        }
        m.DefineScalingGrid(1, {100, 300, 100, 300});
        PlaceObject stretched;
        stretched.depth = 1;
        stretched.characterId = 12;
        stretched.matrix = Matrix{3, 0, 0, 1, 2000, 0};
        m.Place(stretched).ShowFrame();
        return m.Build();
    };
    for (bool button : {false, true}) {
        for (bool inSprite : {false, true}) {
            SCOPED_TRACE(std::string(button ? "button" : "sprite") +
                         (inSprite ? ", grid in a sprite" : ""));
            auto mi = Play(movie(button, inSprite));
            std::vector<DrawItem> items = Items(*mi);
            ASSERT_EQ(items.size(), 2u);
            if (inSprite) {
                EXPECT_FALSE(items[0].ownedShape);
                EXPECT_NEAR(items[0].matrix.a, 3, 1e-9);
                continue;
            }
            ASSERT_TRUE(items[0].ownedShape);
            EXPECT_EQ(items[0].shape->bounds, (Rect{0, 1600, 0, 400}));
            EXPECT_EQ(items[1].shape->bounds, (Rect{800, 1800, 200, 600}));
            EXPECT_NEAR(items[0].matrix.a, 1, 1e-9);
            EXPECT_NEAR(items[0].matrix.tx, 2000, 1e-6);
        }
    }
}

TEST(EffectsTimeline, PlacedBitmapsInLayersKeepTheirSize) {
    // A 10 x 4 px red bitmap placed at (20, 10) px, multiplied onto the blue
    // stage: its layer is its box, and it shows blue times red.
    writer::MovieWriter m({0, 4000, 0, 2000}, 24, 10);
    m.Background({0, 0, 255, 255});
    m.Tag(TagCode::DefineBitsLossless,
          writer::DefineBitsLosslessBody(7, writer::Image(10, 4, {255, 0, 0, 255}), 5, false));
    PlaceObject p;
    p.version = 3;
    p.depth = 1;
    p.characterId = 7;
    p.matrix = Matrix::Translate(400, 200);
    p.blendMode = static_cast<uint8_t>(BlendMode::Screen);
    m.Place(p).ShowFrame();
    auto mi = Play(m.Build());
    std::vector<DrawItem> items = Items(*mi);
    ASSERT_EQ(items.size(), 3u);
    const StageBounds& b = items[0].bounds;
    EXPECT_FALSE(b.unbounded);
    EXPECT_DOUBLE_EQ(b.xMin, 400);
    EXPECT_DOUBLE_EQ(b.xMax, 600);
    EXPECT_DOUBLE_EQ(b.yMax, 280);
    Player player;
    ASSERT_TRUE(player.LoadMovieData(m.Build()));
    Surface s;
    player.RenderStage(s, 1);
    const uint8_t* in = s.Row(12) + 25 * 4;   // screen of red over blue
    const uint8_t* out = s.Row(12) + 35 * 4;  // the stage
    EXPECT_EQ((Rgba{in[0], in[1], in[2], in[3]}), (Rgba{255, 0, 255, 255}));
    EXPECT_EQ((Rgba{out[0], out[1], out[2], out[3]}), (Rgba{0, 0, 255, 255}));
}

TEST(EffectsTimeline, VideoStaysEmpty) {
    // A stream of 2 frames, 32 x 16 px, placed with a drop shadow, and its
    // frames of data that nothing decodes.
    writer::MovieWriter m({0, 4000, 0, 2000}, 24, 10);
    m.Tag(TagCode::DefineVideoStream,
          std::vector<uint8_t>{0x05, 0x00, 0x02, 0x00, 0x20, 0x00, 0x10, 0x00, 0x00, 0x04});
    PlaceObject p;
    p.version = 3;
    p.depth = 1;
    p.characterId = 5;
    Filter shadow;
    shadow.type = Filter::Type::DropShadow;
    shadow.colors = {{0, 0, 0, 255}};
    shadow.distance = 4;
    p.filters = std::vector<Filter>{shadow};
    m.Place(p);
    m.Tag(TagCode::VideoFrame, std::vector<uint8_t>{0x05, 0x00, 0x00, 0x00, 0xDE, 0xAD});
    m.ShowFrame();
    m.Tag(TagCode::VideoFrame, std::vector<uint8_t>{0x05, 0x00, 0x01, 0x00});
    m.ShowFrame();
    Player player;
    ASSERT_TRUE(player.LoadMovieData(m.Build()));
    player.SetQuality(Quality::Low);
    Surface s;
    for (int f = 0; f < 3; ++f) {
        player.RenderStage(s, 1);
        ASSERT_EQ(s.width, 200);
        for (size_t i = 0; i < s.pixels.size(); i += 4)
            ASSERT_EQ(s.pixels[i], 255) << "frame " << f;  // the white background alone
        player.StepFrame();
    }
}

TEST(EffectsTimeline, PlayerFeedsThePointerIn) {
    Player p;
    ASSERT_TRUE(p.LoadMovieData(fixtures::Buttons()));
    p.SetQuality(Quality::Low);
    Surface s;
    auto colour = [&] {
        p.RenderStage(s, 1);
        const uint8_t* px = s.Row(15) + 15 * 4;
        return Rgba{px[0], px[1], px[2], px[3]};
    };
    EXPECT_EQ(colour(), (Rgba{255, 0, 0, 255}));
    p.SetPointer(5, 5, false);  // stage pixels
    EXPECT_TRUE(p.AdvanceClock(0));
    EXPECT_EQ(colour(), (Rgba{0, 255, 0, 255}));
    p.SetPointer(5, 5, true);
    EXPECT_EQ(colour(), (Rgba{0, 0, 255, 255}));
    p.SetPointer(std::nan(""), 5, false);  // ignored
    EXPECT_EQ(colour(), (Rgba{0, 0, 255, 255}));
}

}  // namespace
}  // namespace zel::swf
