/*
 * Builds SWF movies in memory whose cost to draw or hold grows much faster than their byte count.
 * The builders share one pattern: define the characters, place them by id at depths, end the frame
 * with ShowFrame and return the bytes from Build, keeping nothing between calls. The cost comes
 * from repetition, such as one shape placed at many depths, sprites that place sprites, or edges
 * that cross the whole stage. Coordinates are in twips, 20 to a pixel. All and Overloading run the
 * builders with fixed sizes and pair each result with a name.
 */
#include "swf/writer/hostile.h"

#include <algorithm>

#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace zel::swf::writer::hostile {

namespace {

constexpr int32_t kWidth = 11000, kHeight = 8000;  // 550 x 400 pixels
constexpr Rect kStage{0, kWidth, 0, kHeight};

// Maps a placement index to a depth from 1 to 65535, so depth 0 is never produced for an index
// from 0 up. Index 65534 gives 65535 and index 65535 wraps to 1, after which depths repeat.
uint16_t Depth(int i) {
    return static_cast<uint16_t>(1 + i % 65535);
}

// A closed zigzag from the top left: `edges` - 1 edges down and up across
// the stage, then one back to the start.
void Zigzag(ShapeBuilder& b, int edges, uint32_t fill, int32_t amplitude = kHeight) {
    b.Fill0(0).Fill1(fill).MoveTo(0, 0);
    // At least one edge besides the closing one, which also keeps the division below off zero.
    // With 4 edges, n is 3 and the path runs (3666, 8000), (7333, 0), (11000, 8000) and back to
    // (0, 0).
    const int n = std::max(edges - 1, 1);
    for (int i = 1; i <= n; ++i) {
        // The product needs 64 bits: 11000 times 3,900,000 edges is about 43 billion. The last
        // vertex lands exactly on kWidth because i equals n there.
        const auto x = static_cast<int32_t>(int64_t{kWidth} * i / n);
        b.LineTo(x, i % 2 ? amplitude : 0);
    }
    b.LineTo(0, 0);
}

Shape ZigzagShape(uint16_t id, int edges) {
    ShapeBuilder b(id);
    // The fill's alpha is 0x80, so a placement lets those beneath it show through.
    Zigzag(b, edges, b.AddFill(SolidFill(Rgba{0x30, 0x90, 0xE0, 0x80})));
    return b.Build();
}

}  // namespace

Bytes ManyPlacements(int edges, int placements) {
    MovieWriter m(kStage, 24);
    m.DefineShape(ZigzagShape(1, edges));
    // The offsets cycle through 7 by 5 values, so 35 placements in a row all differ in position
    // while staying almost on top of each other.
    for (int i = 0; i < placements; ++i)
        m.Place(Depth(i), 1, Matrix::Translate(i % 7, i % 5));
    m.ShowFrame();
    return m.Build(Compression::Lzma);
}

Bytes RampsUnderTransforms(int fills, int placements) {
    MovieWriter m(kStage, 24);
    ShapeBuilder b(1);
    const std::vector<GradientRecord> stops = {
        {0, Rgba{0xFF, 0, 0, 0xFF}}, {128, Rgba{0, 0xFF, 0, 0x80}}, {255, Rgba{0, 0, 0xFF, 0xFF}}};
    for (int i = 0; i < fills; ++i) {
        // Ten columns by eight rows of 1000-twip cells fit the stage. Fill 80 wraps back to the
        // first cell, so with 100 fills the last 20 lie over the first two rows.
        const int32_t x = (i % 10) * 1000, y = (i / 10 % 8) * 1000;
        const uint32_t f = b.AddFill(RadialFill(GradientBox(x, y, 1000, 1000), stops));
        b.Rect(x, y, 1000, 1000, f);
    }
    m.DefineShape(b.Build());
    for (int i = 0; i < placements; ++i) {
        PlaceObject p;
        p.depth = Depth(i);
        p.characterId = 1;
        p.matrix = Matrix::Translate(i % 11, i % 13);
        ColorTransform cx;
        // The red factor has 256 steps and the green offset moves on once per 256 placements, so
        // transforms stay distinct for 65536 placements. Placement 7999 gets a factor of 1 -
        // 63/256 and an offset of 31.
        cx.rMul = 1.0 - (i % 256) / 256.0;
        cx.gAdd = i / 256 % 256;
        cx.bMul = 0.5;
        p.colorTransform = cx;
        m.Place(p);
    }
    m.ShowFrame();
    return m.Build(Compression::Lzma);
}

Bytes MorphRatios(int edges, int placements) {
    MovieWriter m(kStage, 24);
    MorphShape ms;
    ms.id = 1;
    ms.startFills.push_back(SolidFill(Rgba{0xE0, 0x40, 0x20, 0xA0}));
    ms.endFills.push_back(SolidFill(Rgba{0x20, 0x40, 0xE0, 0xA0}));
    // Only the records of these two shapes are used, so their id of 0 never reaches the file. Fill
    // 1 in the calls below is the single entry pushed to startFills and endFills.
    ShapeBuilder a(0), b(0);
    Zigzag(a, edges, 1);
    // The same edge count as the start shape gives each start edge an end edge to pair with; only
    // the height differs.
    Zigzag(b, edges, 1, kHeight / 2);
    ms.startRecords = a.Build().records;
    ms.endRecords = b.Build().records;
    // In a morph, styles are selected by the start records alone. The end records carry geometry
    // only, so their style flags are cleared.
    for (auto& r : ms.endRecords)
        r.hasFill0 = r.hasFill1 = r.hasLine = false;
    ms.startBounds = ms.startEdgeBounds = kStage;
    ms.endBounds = ms.endEdgeBounds = Rect{0, kWidth, 0, kHeight / 2};
    m.DefineMorph(ms);
    for (int i = 0; i < placements; ++i) {
        PlaceObject p;
        p.depth = Depth(i);
        p.characterId = 1;
        // Spreads the ratios from 0 to 65535 with both ends included: three placements get 0,
        // 32767 and 65535. The max keeps a single placement from dividing by zero, and the 64-bit
        // product holds for large i.
        p.ratio = static_cast<uint16_t>(int64_t{65535} * i / std::max(placements - 1, 1));
        m.Place(p);
    }
    m.ShowFrame();
    return m.Build(Compression::Lzma);
}

Bytes HugeStage(int widthPixels, int heightPixels) {
    // The clamp keeps the result within 20 to 1310700 twips, which fits int32_t.
    const int32_t w = std::clamp(widthPixels, 1, 65535) * 20;
    const int32_t h = std::clamp(heightPixels, 1, 65535) * 20;
    MovieWriter m(Rect{0, w, 0, h}, 24);
    ShapeBuilder b(1);
    b.Rect(0, 0, w, h, b.AddFill(SolidFill(Rgba{0x80, 0x20, 0x20, 0xFF})));
    m.DefineShape(b.Build());
    m.Place(1, 1).ShowFrame();
    return m.Build(Compression::Zlib);
}

Bytes DeepNesting(int levels, int copies, int edges) {
    MovieWriter m(kStage, 24);
    m.DefineShape(ZigzagShape(1, edges));
    // Sprite ids from 2 upwards; sprite 2 holds the shape, each next one
    // places the one before it `copies` times.
    const int n = std::clamp(levels, 1, 1000);
    for (int level = 0; level < n; ++level) {
        TimelineWriter t;
        // Level 0 places shape 1 and level k places sprite k + 1, defined one step earlier. Three
        // levels make sprites 2, 3 and 4, and the root then places 4, or n + 1. Shape instances
        // multiply to copies to the power n: 2 copies over 31 levels give 2,147,483,648.
        const auto inner = static_cast<uint16_t>(level == 0 ? 1 : level + 1);
        for (int c = 0; c < copies; ++c)
            t.Place(Depth(c), inner, Matrix::Translate(c % 3, c % 2));
        t.ShowFrame();
        m.DefineSprite(static_cast<uint16_t>(level + 2), t);
    }
    m.Place(1, static_cast<uint16_t>(n + 1)).ShowFrame();
    return m.Build(Compression::Lzma);
}

Bytes NestedMasks(int levels, int stagePixels, int edges) {
    const int32_t side = std::clamp(stagePixels, 1, 65535) * 20;
    MovieWriter m(Rect{0, side, 0, side}, 24);
    ShapeBuilder mask(1);
    mask.Fill0(0).Fill1(mask.AddFill(SolidFill(Rgba{0xFF, 0xFF, 0xFF, 0xFF}))).MoveTo(0, 0);
    const int n0 = std::max(edges - 1, 1);
    for (int i = 1; i <= n0; ++i)
        mask.LineTo(static_cast<int32_t>(int64_t{side} * i / n0), i % 2 ? side : 0);
    mask.LineTo(0, 0);
    m.DefineShape(mask.Build());
    ShapeBuilder content(2);
    content.Rect(0, 0, side, side, content.AddFill(SolidFill(Rgba{0x20, 0x80, 0x40, 0xFF})));
    m.DefineShape(content.Build());
    // The upper limit keeps n + 1, used below as a depth and as a clip depth, within 16 bits.
    const int n = std::clamp(levels, 1, 60000);
    for (int i = 0; i < n; ++i) {
        PlaceObject p;
        p.depth = static_cast<uint16_t>(i + 1);
        p.characterId = 1;
        p.matrix = Matrix::Translate(i % 7, i % 5);
        // Every mask clips up to the same depth, n + 1, where the content sits, so all of them
        // apply to it at once. With two levels the masks are at depths 1 and 2 and the content at
        // 3.
        p.clipDepth = static_cast<uint16_t>(n + 1);
        m.Place(p);
    }
    m.Place(static_cast<uint16_t>(n + 1), 2).ShowFrame();
    return m.Build(Compression::Lzma);
}

Bytes ManyObjects(int perSprite, int copies) {
    MovieWriter m(kStage, 24);
    ShapeBuilder b(1);
    b.Rect(0, 0, 200, 200, b.AddFill(SolidFill(Rgba{0xC0, 0x40, 0x40, 0xFF})));
    m.DefineShape(b.Build());
    TimelineWriter sprite;
    // The squares fill a grid of 50 by 40 cells and start over after 2000, so 10,000 of them lie
    // five to a cell.
    for (int i = 0; i < perSprite; ++i)
        sprite.Place(Depth(i), 1, Matrix::Translate(i % 50 * 200, i / 50 % 40 * 200));
    sprite.ShowFrame();
    m.DefineSprite(2, sprite);
    for (int i = 0; i < copies; ++i)
        m.Place(Depth(i), 2, Matrix::Translate(i % 3, i % 2));
    m.ShowFrame();
    return m.Build(Compression::Lzma);
}

Bytes ManyFrameOps(int ops) {
    MovieWriter m(kStage, 24);
    ShapeBuilder b(1);
    b.Rect(0, 0, 200, 200, b.AddFill(SolidFill(Rgba{0x40, 0x40, 0xC0, 0xFF})));
    m.DefineShape(b.Build());
    for (int i = 0; i < ops; ++i) {
        m.Place(Depth(i % 60), 1, Matrix::Translate(i % 400, i % 300));
        // Depths 1 to 60 are filled again in each frame. The frame count is ops / 60 + 1, as the
        // ShowFrame after the loop adds one: 3,900,000 ops give 65,001 frames, which still fits
        // the 16-bit count in the header.
        if (i % 60 == 59) m.ShowFrame();
    }
    m.ShowFrame();
    return m.Build(Compression::Lzma);
}

Bytes SelfPlacingTree(double fps) {
    MovieWriter m(kStage, fps);
    m.DefineShape(ZigzagShape(1, 4));
    TimelineWriter tree;
    // Sprite 20 refers to its own id here, which works in the writer because an id is just a
    // number in the tag.
    tree.Place(1, 1)
        .Place(2, 20, Matrix::Translate(200, 0))
        .Place(3, 20, Matrix::Translate(0, 200));
    tree.ShowFrame();
    m.DefineSprite(20, tree);
    // The first frame stays empty and the second places the tree, so looping back to the first
    // drops it again.
    m.ShowFrame();
    m.Place(1, 20).ShowFrame();
    return m.Build();
}

Bytes EndlessScripts(double fps) {
    MovieWriter m(kStage, fps);
    m.DefineShape(ZigzagShape(1, 4));
    m.Place(1, 1);
    // The handler and the interval are registered before the frame's own loop, since nothing after
    // that loop would run. Call arguments are pushed last first: 1, then the function, then the
    // count 2 and the name.
    m.Actions(ActionWriter().Asm(R"(
Push "this"
GetVariable
Push "onEnterFrame"
DefineFunction () {
enter:
    Jump enter
}
SetMember
Push 1
DefineFunction () {
tick:
    Jump tick
}
Push 2, "setInterval"
CallFunction
Pop
frame:
Jump frame
)"));
    m.ShowFrame();
    return m.Build();
}

std::vector<Named> Overloading() {
    return {
        {"self_placing_tree", SelfPlacingTree(120)},
        {"endless_scripts", EndlessScripts(120)},
    };
}

std::vector<Named> All() {
    return {
        {"many_placements", ManyPlacements(390'000, 1'000)},
        {"many_edges", ManyPlacements(3'900'000, 1)},
        {"ramps_under_transforms", RampsUnderTransforms(100, 8'000)},
        {"morph_ratios", MorphRatios(2'000, 20'000)},
        {"huge_stage", HugeStage(65535, 65535)},
        {"deep_nesting", DeepNesting(31, 2, 20'000)},
        {"nested_masks", NestedMasks(32, 4096, 400)},
        {"many_objects", ManyObjects(10'000, 20)},
        {"many_frame_ops", ManyFrameOps(3'900'000)},
    };
}

}  // namespace zel::swf::writer::hostile
