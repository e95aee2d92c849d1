/*
 * Builds small movies in memory with the writer classes and hands back their bytes, so that tests
 * can load them without files on disk. A movie function defines characters by id, places them at
 * depths, closes frames with ShowFrame and serialises the lot with Build; tags written before a
 * ShowFrame belong to that frame. BitmapCells, BitmapBody, Bitmaps and SingleBitmaps work as a
 * group and refer to rows of one table by index, so its order matters. All gathers the movies
 * under names and adds the text fixtures. Coordinates are in twips, 20 to a pixel.
 */
#include "fixtures.h"

#include "text_fixtures.h"

#include "swf/writer/bitmap_writer.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace zel::swf::fixtures {

using namespace zel::swf::writer;

namespace {

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// The rectangle starts at the origin, so the placement matrix alone decides where it lands on the
// stage. AddFill returns the fill's number in the shape's style table, which Rect then refers to.
Shape RectShape(uint16_t id, int32_t w, int32_t h, Rgba c, int version = 3) {
    ShapeBuilder b(id, version);
    b.Rect(0, 0, w, h, b.AddFill(SolidFill(c)));
    return b.Build();
}

// The stage is 200 by 100 pixels.
MovieWriter Small() {
    return MovieWriter({0, 4000, 0, 2000}, 24);
}

}  // namespace

// Compression and version are parameters so that the same content can come in different
// containers. All asks for LZMA together with version 13, the first that allows it.
Bytes SingleRect(Compression c, uint8_t version) {
    MovieWriter m({0, 4000, 0, 2000}, 24, version);
    m.Background(kBlue);
    m.DefineShape(RectShape(1, 1000, 1000, kRed));
    m.Place(1, 1);
    m.ShowFrame();
    return m.Build(c);
}

// Six frames, each changing the display list in one way: place two, move, replace, remove, place
// again under a label, and a last frame with no change at all.
Bytes DisplayListSteps() {
    MovieWriter m = Small();
    m.DefineShape(RectShape(1, 200, 200, kRed));
    m.DefineShape(RectShape(2, 200, 200, kGreen));
    m.DefineShape(RectShape(3, 200, 200, kBlue));
    m.Place(1, 1).Place(2, 2, Matrix::Translate(0, 400)).ShowFrame();
    m.Move(1, Matrix::Translate(100, 0)).ShowFrame();
    // A move that also names a character swaps what stands at that depth, here shape 2 for shape
    // 3. The tag carries no matrix of its own.
    PlaceObject replace;
    replace.depth = 2;
    replace.move = true;
    replace.characterId = 3;
    m.Place(replace).ShowFrame();
    m.Remove(1).ShowFrame();
    m.Place(1, 1, Matrix::Translate(500, 0)).Label("five").ShowFrame();
    m.ShowFrame();
    return m.Build();
}

// The sprite has three frames and the main timeline two. The second main frame holds no tags, so
// the instance lives on into it and its own playhead moves independently of the main one.
Bytes SpriteLoop() {
    MovieWriter m = Small();
    m.DefineShape(RectShape(1, 200, 200, kRed));
    TimelineWriter s;
    s.Place(1, 1).ShowFrame();
    s.Move(1, Matrix::Translate(20, 0)).ShowFrame();
    s.Move(1, Matrix::Translate(40, 0)).ShowFrame();
    m.DefineSprite(10, s);
    PlaceObject p;
    p.depth = 1;
    p.characterId = 10;
    p.name = "clip";
    m.Place(p).ShowFrame();
    m.ShowFrame();
    return m.Build();
}

// A clip depth makes an object a mask for the depths above its own up to that number. The outer
// mask at depth 1 covers depths 2 to 5, the inner one at depth 2 covers depth 3. So depth 3 is cut
// by both to 1000 by 1000 twips, depth 4 by the outer alone to 2000 by 2000, and depth 6 by
// neither.
Bytes NestedMasks() {
    MovieWriter m = Small();
    m.DefineShape(RectShape(1, 2000, 2000, kRed));
    m.DefineShape(RectShape(2, 1000, 1000, kGreen));
    m.DefineShape(RectShape(3, 4000, 2000, kBlue));
    PlaceObject outer;
    outer.depth = 1;
    outer.characterId = 1;
    outer.clipDepth = 5;
    PlaceObject inner;
    inner.depth = 2;
    inner.characterId = 2;
    inner.clipDepth = 3;
    m.Place(outer).Place(inner).Place(3, 3).Place(4, 3).Place(6, 3).ShowFrame();
    return m.Build();
}

Bytes MorphRatios() {
    MovieWriter m = Small();
    MorphShape ms;
    ms.id = 1;
    ms.version = 1;
    ms.startFills.push_back(SolidFill(kRed));
    ms.endFills.push_back(SolidFill(kBlue));
    // The builders serve for their edge records alone, so their id is 0 and no fill is added to
    // them. Fill number 1 means the first entry of the morph's own fill lists, as style numbers
    // count from one and 0 stands for no style.
    ShapeBuilder a(0), b(0);
    a.Rect(0, 0, 400, 400, 1);
    b.Rect(1000, 0, 800, 800, 1);
    ms.startRecords = a.Build().records;
    ms.endRecords = b.Build().records;
    // A morph takes its styles from the start records, and the end records give geometry only. The
    // style selections that Rect wrote must therefore be cleared here.
    for (auto& r : ms.endRecords) {
        r.hasFill0 = r.hasFill1 = r.hasLine = false;
    }
    // Bounds run xMin, xMax, yMin, yMax, so the end square at x 1000 with side 800 ends at 1800.
    // They are written by hand and must follow the two Rect calls above.
    ms.startBounds = {0, 400, 0, 400};
    ms.endBounds = {1000, 1800, 0, 800};
    // Edge bounds leave out the stroke width; with no lines in this shape they equal the full
    // bounds.
    ms.startEdgeBounds = ms.startBounds;
    ms.endEdgeBounds = ms.endBounds;
    m.DefineMorph(ms);
    PlaceObject p;
    p.depth = 1;
    p.characterId = 1;
    p.ratio = 0;
    m.Place(p).ShowFrame();
    // This move names no character, so the one at depth 1 stays and just its ratio changes. Ratios
    // run from 0 to 65535: 32768 is about halfway, where the left edge is near 500 and the side
    // near 600.
    PlaceObject q;
    q.depth = 1;
    q.move = true;
    q.ratio = 32768;
    m.Place(q).ShowFrame();
    q.ratio = 65535;
    m.Place(q).ShowFrame();
    return m.Build();
}

// The stop lies in the third of five frames, which is frame 2 when counting from 0. Frames remain
// after it, the last one labelled, so there is somewhere to go on to from the stop.
Bytes StopOnFrame2() {
    MovieWriter m = Small();
    m.DefineShape(RectShape(1, 200, 200, kRed));
    m.Place(1, 1).ShowFrame();
    m.ShowFrame();
    m.Actions(ActionWriter().Stop()).ShowFrame();
    m.ShowFrame();
    m.Label("end").ShowFrame();
    return m.Build();
}

// The square stands at 0, 100 and 200 in the three frames, so its position tells which frame the
// movie rests on.
Bytes StopOnLastFrame() {
    MovieWriter m = Small();
    m.DefineShape(RectShape(1, 200, 200, kRed));
    m.Place(1, 1).ShowFrame();
    m.Move(1, Matrix::Translate(100, 0)).ShowFrame();
    m.Move(1, Matrix::Translate(200, 0)).Actions(ActionWriter().Stop()).ShowFrame();
    return m.Build();
}

Bytes Styles() {
    MovieWriter m({0, 8000, 0, 6000}, 30);
    // Focal gradients and lines with joins, caps or fills of their own need the fourth shape
    // version.
    ShapeBuilder b(1, 4);
    std::vector<GradientRecord> stops = {{0, kRed}, {128, {255, 255, 0, 200}}, {255, kBlue}};
    uint32_t lin = b.AddFill(LinearFill(GradientBox(0, 0, 2000, 2000), stops, SpreadMode::Reflect));
    uint32_t rad =
        b.AddFill(RadialFill(GradientBox(2000, 0, 2000, 2000), stops, SpreadMode::Repeat));
    // The focal point runs from -1 to 1 across the radius. With the centre at x 5000 and a radius
    // of 1000, -0.5 puts the focus at x 4500.
    uint32_t foc = b.AddFill(FocalFill(GradientBox(4000, 0, 2000, 2000), stops, -0.5));
    LineStyle thick = Line(100, {0, 0, 0, 255});
    thick.join = JoinStyle::Miter;
    thick.miterLimit = 2.5;
    thick.startCap = CapStyle::Square;
    thick.endCap = CapStyle::None;
    uint32_t l1 = b.AddLine(thick);
    // The colour is left empty because the fill set below takes its place.
    LineStyle filled = Line(60, {});
    filled.hasFill = true;
    filled.fill = LinearFill(GradientBox(0, 3000, 6000, 1000), stops);
    filled.noHScale = true;
    uint32_t l2 = b.AddLine(filled);
    // Three figures side by side in columns 2000 twips wide, each over the gradient box of its own
    // fill. The line number 0 on the last one means no outline.
    b.Rect(0, 0, 2000, 2000, lin, l1);
    b.Circle(3000, 1000, 1000, rad, l2);
    b.Rect(4000, 0, 2000, 2000, foc, 0);
    // NewStyles starts a fresh style table within the same shape, and numbers count from one
    // again. The numbers kept from above must not be used past this point.
    b.NewStyles();
    uint32_t s2 = b.AddFill(SolidFill({10, 200, 30, 128}));
    b.Polygon({{0, 3000}, {3000, 3000}, {1500, 5500}}, s2);
    m.DefineShape(b.Build());
    m.Place(1, 1).ShowFrame();
    return m.Build(Compression::Zlib);
}

// Sprite 20 places itself twice, so each level of nesting doubles the instances: 1, 2, 4, and 1024
// at the tenth. Whatever loads this movie needs a limit on nesting to come to an end.
Bytes SelfNesting() {
    MovieWriter m = Small();
    m.DefineShape(RectShape(1, 200, 200, kRed));
    TimelineWriter s;
    s.Place(1, 1)
        .Place(2, 20, Matrix::Translate(10, 10))
        .Place(3, 20, Matrix::Translate(-10, 10))
        .ShowFrame();
    s.ShowFrame();
    m.DefineSprite(20, s);
    m.Place(1, 20).ShowFrame();
    return m.Build();
}

Bytes Effects() {
    MovieWriter m({0, 4000, 0, 2000}, 24, 10);
    m.Background({255, 255, 255, 255});
    m.DefineShape(RectShape(1, 400, 400, kRed));
    m.DefineShape(RectShape(2, 400, 400, kBlue));
    // A sprite whose second child erases a hole into the first.
    TimelineWriter hole;
    // The erasing square is shifted by 100, so the sprite's content spans 0 to 500 and the overlap
    // is 100 to 400.
    hole.Place(1, 1);
    PlaceObject erase;
    erase.version = 3;
    erase.depth = 2;
    erase.characterId = 2;
    erase.matrix = Matrix::Translate(100, 100);
    erase.blendMode = static_cast<uint8_t>(BlendMode::Erase);
    hole.Place(erase).ShowFrame();
    m.DefineSprite(10, hole);

    PlaceObject multiply;
    multiply.version = 3;
    multiply.depth = 1;
    multiply.characterId = 1;
    multiply.blendMode = static_cast<uint8_t>(BlendMode::Multiply);
    PlaceObject shadowed;
    shadowed.version = 3;
    shadowed.depth = 2;
    shadowed.characterId = 2;
    shadowed.matrix = Matrix::Translate(1000, 0);
    Filter shadow;
    shadow.type = Filter::Type::DropShadow;
    shadow.colors = {{0, 0, 0, 128}};
    shadow.blurX = shadow.blurY = 4;
    shadow.distance = 4;
    shadow.angle = 0.785398;
    // The type is not set here, so this filter depends on the default that Filter starts with.
    Filter blur;
    blur.blurX = blur.blurY = 2;
    blur.passes = 2;
    shadowed.filters = std::vector<Filter>{shadow, blur};
    PlaceObject cached;
    cached.version = 3;
    cached.depth = 3;
    cached.characterId = 1;
    // 2008 twips are 100.4 pixels, so the cached object lies off the pixel grid.
    cached.matrix = Matrix::Translate(2008, 0);
    cached.cacheAsBitmap = true;
    cached.backgroundColor = Rgba{0, 255, 0, 255};
    // Erase takes effect within an enclosing layer. The Layer blend mode on the sprite supplies
    // it, so the hole is cut into the sprite and not into the stage behind it.
    PlaceObject layer;
    layer.version = 3;
    layer.depth = 4;
    layer.characterId = 10;
    layer.matrix = Matrix::Translate(3000, 0);
    layer.blendMode = static_cast<uint8_t>(BlendMode::Layer);
    m.Place(multiply).Place(shadowed).Place(cached).Place(layer).ShowFrame();
    // The shadowed one loses its filters, the multiplied one its blend mode.
    PlaceObject plain;
    plain.version = 3;
    plain.depth = 2;
    plain.move = true;
    // An empty list is not the same as an unset one: it is written to the tag and clears the
    // filters, while an unset field leaves them as they were. The explicit Normal below works
    // likewise for the blend mode.
    plain.filters = std::vector<Filter>{};
    PlaceObject normal;
    normal.version = 3;
    normal.depth = 1;
    normal.move = true;
    normal.blendMode = static_cast<uint8_t>(BlendMode::Normal);
    m.Place(plain).Place(normal).ShowFrame();
    return m.Build();
}

Bytes Buttons() {
    MovieWriter m({0, 4000, 0, 2000}, 24, 10);
    m.DefineShape(RectShape(1, 400, 400, kRed));
    m.DefineShape(RectShape(2, 400, 400, kGreen));
    m.DefineShape(RectShape(3, 400, 400, kBlue));
    m.DefineShape(RectShape(4, 200, 200, {0, 0, 0, 255}));  // the hit area: the top left quarter
    ButtonDefinition b;
    b.id = 10;
    auto record = [](uint16_t id, uint16_t depth, bool up, bool over, bool down, bool hit) {
        ButtonRecord r;
        r.characterId = id;
        r.depth = depth;
        r.up = up;
        r.over = over;
        r.down = down;
        r.hitTest = hit;
        return r;
    };
    // The three visible states share depth 1, as one shows at a time; the hit record marks an area
    // and is not drawn. A pointer at (300, 300) is on the up shape, 400 wide, yet outside the hit
    // area, 200 wide, so the button stays up.
    b.records = {record(1, 1, true, false, false, false), record(2, 1, false, true, false, false),
                 record(3, 1, false, false, true, false), record(4, 2, false, false, false, true)};
    b.actions = {{ButtonAction::kOverDownToOverUp, ActionWriter().Stop().Bytes()}};
    m.DefineButton(b);
    // A first-version button, dimmed by DefineButtonCxform.
    ButtonDefinition old;
    old.id = 11;
    old.version = 1;
    // One record serves all states and the hit area, so a change of state leaves the picture the
    // same.
    old.records = {record(1, 1, true, true, true, true)};
    m.DefineButton(old);
    ColorTransform dim;
    dim.rMul = dim.gMul = dim.bMul = 0.5;
    m.DefineButtonCxform(11, dim);
    // A sprite of two shapes with a scaling grid, stretched three times.
    TimelineWriter framed;
    framed.Place(1, 1).Place(2, 2, Matrix::Translate(200, 200)).ShowFrame();
    m.DefineSprite(12, framed);
    // The content is 600 wide and the stretch makes it 1800. The left column keeps 100 and the
    // right 300, so the centre grows from 200 to 1400, seven times. The first square, 0 to 400,
    // thus ends at 100 + 1400 + 100 = 1600, and the second, starting at 200, begins at 100 + 700 =
    // 800.
    m.DefineScalingGrid(12, {100, 300, 100, 300});
    m.Place(1, 10);
    m.Place(2, 11, Matrix::Translate(1000, 0));
    PlaceObject stretched;
    stretched.depth = 3;
    stretched.characterId = 12;
    stretched.matrix = Matrix{3, 0, 0, 1, 2000, 0};
    m.Place(stretched).ShowFrame();
    return m.Build();
}

// One square per filter type, 700 twips apart; the last starts at 4900 and ends at 5300, inside
// the stage of 6000.
Bytes FilterKinds() {
    MovieWriter m({0, 6000, 0, 2000}, 24, 10);
    m.DefineShape(RectShape(1, 400, 400, kRed));
    auto make = [](Filter::Type t) {
        Filter f;
        f.type = t;
        f.blurX = f.blurY = 3;
        f.distance = 2;
        f.angle = 1;
        f.colors = {{0, 0, 255, 255}, {255, 255, 0, 255}};
        return f;
    };
    std::vector<Filter> kinds;
    // The index in this list equals the numeric filter type, and the adjustments below rely on
    // that.
    for (int t = 0; t <= 7; ++t)
        kinds.push_back(make(static_cast<Filter::Type>(t)));
    kinds[2].inner = true;                               // inner glow
    kinds[3].onTop = true;                               // full bevel
    kinds[4].colors = {{0, 0, 0, 0}, {0, 255, 0, 255}};  // gradient glow
    // Gradient filters need one ratio for each colour, so the two lists must stay the same length.
    kinds[4].ratios = {0, 255};
    kinds[7].colors = {{255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 255}};
    kinds[7].ratios = {0, 128, 255};          // gradient bevel
    kinds[5].matrixX = kinds[5].matrixY = 3;  // convolution
    // Nine values for a 3 by 3 kernel. They add up to 1, which keeps areas of one colour unchanged
    // and sharpens edges.
    kinds[5].matrix = {0, -1, 0, -1, 5, -1, 0, -1, 0};
    kinds[6].colorMatrix[0] = 0.5f;  // colour matrix
    for (size_t i = 0; i < kinds.size(); ++i) {
        PlaceObject p;
        p.version = 3;
        p.depth = static_cast<uint16_t>(i + 1);
        p.characterId = 1;
        p.matrix = Matrix::Translate(static_cast<double>(i) * 700, 200);
        p.filters = std::vector<Filter>{kinds[i]};
        // Eight kinds give blend modes 1 to 8; the modulo would keep a longer list within 1 to 14.
        p.blendMode = static_cast<uint8_t>(1 + i % 14);
        m.Place(p);
    }
    m.ShowFrame();
    return m.Build();
}

// The first colour goes into the bitmap and the second is how it looks on the black stage of
// Bitmaps: blue at alpha 128 becomes 128, and 248, which is 31 in five bits, widens to 255.
// BitmapBody and SingleBitmaps pick rows by index, so add new ones at the end. The last field
// tells whether the bitmap is placed directly or used as a shape's fill.
std::vector<BitmapCell> BitmapCells() {
    using T = TagCode;
    auto c = [](T t) { return static_cast<uint16_t>(t); };
    return {
        {"Lossless 24 bit",
         c(T::DefineBitsLossless),
         {200, 30, 30, 255},
         {200, 30, 30, 255},
         false},
        {"Lossless 15 bit",
         c(T::DefineBitsLossless),
         {248, 248, 0, 255},
         {255, 255, 0, 255},
         false},
        {"Lossless colour-mapped",
         c(T::DefineBitsLossless),
         {0, 200, 0, 255},
         {0, 200, 0, 255},
         false},
        {"Lossless2 32 bit, half transparent",
         c(T::DefineBitsLossless2),
         {0, 0, 255, 128},
         {0, 0, 128, 255},
         false},
        {"Lossless2 colour-mapped",
         c(T::DefineBitsLossless2),
         {255, 0, 255, 255},
         {255, 0, 255, 255},
         false},
        {"DefineBits with JPEGTables",
         c(T::DefineBits),
         {40, 160, 220, 255},
         {40, 160, 220, 255},
         false},
        {"JPEG2 after a stray end and start marker",
         c(T::DefineBitsJpeg2),
         {220, 120, 40, 255},
         {220, 120, 40, 255},
         false},
        {"JPEG2 PNG", c(T::DefineBitsJpeg2), {10, 250, 250, 255}, {10, 250, 250, 255}, false},
        {"JPEG2 GIF", c(T::DefineBitsJpeg2), {250, 10, 130, 255}, {250, 10, 130, 255}, false},
        {"JPEG3 with a half transparent alpha plane",
         c(T::DefineBitsJpeg3),
         {100, 100, 250, 128},
         {50, 50, 125, 255},
         false},
        {"JPEG4 deblocked",
         c(T::DefineBitsJpeg4),
         {180, 180, 180, 255},
         {180, 180, 180, 255},
         false},
        {"placed by PlaceObject2",
         c(T::DefineBitsLossless),
         {255, 128, 0, 255},
         {255, 128, 0, 255},
         true},
        {"placed by PlaceObject3 with the image flag",
         c(T::DefineBitsJpeg2),
         {0, 128, 255, 255},
         {0, 128, 255, 255},
         true},
    };
}

namespace {

// The tag body of bitmap `id` of one colour in the way `cell` names.
Bytes BitmapBody(const BitmapCell& cell, size_t index, uint16_t id, Bytes* tables) {
    // Several rows share a tag, so the index picks the variant. Only the DefineBits case writes to
    // tables; the others leave it as it was.
    Image img(8, 8, cell.colour);
    switch (static_cast<TagCode>(cell.tag)) {
        case TagCode::DefineBitsLossless:
            // Format 3 is colour-mapped, 4 is 15 bit and 5 is 24 bit, or 32 bit with alpha in the
            // second version of the tag. Row 11 also comes through here and gets 5.
            return DefineBitsLosslessBody(id, img, index == 1 ? 4 : index == 2 ? 3 : 5, false);
        case TagCode::DefineBitsLossless2:
            return DefineBitsLosslessBody(id, img, index == 4 ? 3 : 5, true);
        // This tag's body holds a JPEG without its tables and cannot be decoded alone. The caller
        // must write the returned tables to the movie as a JpegTables tag.
        case TagCode::DefineBits: {
            SplitJpeg split = SplitJpegTables(EncodeJpeg(img));
            *tables = split.tables;
            return DefineBitsBody(id, split.image);
        }
        case TagCode::DefineBitsJpeg2: {
            if (index == 7) return DefineBitsBody(id, EncodePng(img));
            if (index == 8) return DefineBitsBody(id, EncodeGif(img));
            Bytes jpeg = EncodeJpeg(img);
            // An end marker and a second start marker now come before the real start of the image,
            // and a decoder has to skip them.
            if (index == 6) jpeg.insert(jpeg.begin(), {0xFF, 0xD9, 0xFF, 0xD8});
            return DefineBitsBody(id, jpeg);
        }
        case TagCode::DefineBitsJpeg3:
            return DefineBitsJpeg3Body(id, EncodeJpeg(img), AlphaPlane(img));
        default:
            // The deblocking strength is 8.8 fixed point, so 256 means 1.0. The alpha data is
            // empty, which leaves the image opaque.
            return DefineBitsJpeg4Body(id, 256, EncodeJpeg(img), {});
    }
}

}  // namespace

Bytes Bitmaps() {
    MovieWriter m({0, 4800, 0, 2400}, 24);
    m.Background({0, 0, 0, 255});
    std::vector<BitmapCell> cells = BitmapCells();
    Bytes tables;
    std::vector<Bytes> bodies;
    // All bodies are built before any is written, because the tables are known only once the
    // DefineBits row is encoded and their tag goes ahead of the images. A movie has one set of
    // tables, so a second DefineBits row would overwrite the first one's.
    for (size_t i = 0; i < cells.size(); ++i)
        bodies.push_back(BitmapBody(cells[i], i, static_cast<uint16_t>(10 + i), &tables));
    m.Tag(TagCode::JpegTables, tables);
    for (size_t i = 0; i < cells.size(); ++i)
        m.Tag(static_cast<TagCode>(cells[i].tag), bodies[i]);
    m.Tag(TagCode::DefineBitsLossless,
          DefineBitsLosslessBody(30, Image(4, 4, {1, 2, 3, 255}), 5, false));
    for (size_t i = 0; i < cells.size(); ++i) {
        auto id = static_cast<uint16_t>(10 + i);
        // Cells fill rows of six, 800 twips a side: cell 7 lands in column 1, row 1, at (800,
        // 800). The stage has room for 18.
        Matrix at =
            Matrix::Translate(static_cast<double>(i % 6) * 800, static_cast<double>(i / 6) * 800);
        auto depth = static_cast<uint16_t>(1 + i);
        if (!cells[i].placed) {
            ShapeBuilder b(static_cast<uint16_t>(100 + i), 3);
            // A bitmap fill maps pixels to twips, so a scale of 100 makes the 8 pixels exactly 800
            // wide.
            b.Rect(0, 0, 800, 800, b.AddFill(BitmapFill(id, Matrix::Scale(100, 100))));
            m.DefineShape(b.Build());
            m.Place(depth, static_cast<uint16_t>(100 + i), at);
            continue;
        }
        PlaceObject p;
        // Among the placed rows the tag alone tells the two apart: the JPEG one takes PlaceObject3
        // with the image flag, the lossless one PlaceObject2.
        p.version = cells[i].tag == static_cast<uint16_t>(TagCode::DefineBitsJpeg2) ? 3 : 2;
        p.hasImage = p.version == 3;
        p.depth = depth;
        p.characterId = id;
        // A placed bitmap already draws at 20 twips a pixel, unlike a fill, so a scale of 5 gives
        // 8 * 20 * 5 = 800, the same cell size.
        p.matrix = at * Matrix::Scale(5, 5);
        m.Place(p);
    }
    m.ShowFrame();
    return m.Build();
}

std::vector<std::pair<std::string, Bytes>> SingleBitmaps() {
    std::vector<BitmapCell> cells = BitmapCells();
    std::vector<std::pair<std::string, Bytes>> out;
    // The numbers are rows of BitmapCells; a change in that table's order would put these names on
    // the wrong encodings.
    const std::pair<const char*, size_t> picks[] = {
        {"bitmap_lossless", 0},  {"bitmap_lossless15", 1}, {"bitmap_colormap", 2},
        {"bitmap_lossless2", 3}, {"bitmap_tables", 5},     {"bitmap_jpeg", 6},
        {"bitmap_png", 7},       {"bitmap_gif", 8},        {"bitmap_jpeg3", 9},
        {"bitmap_jpeg4", 10}};
    // Shows bitmap 1 in two ways in one movie: as a repeating fill and placed directly on top. The
    // bodies passed in must therefore carry id 1.
    auto movie = [](TagCode tag, const Bytes& body, const Bytes& tables) {
        MovieWriter m({0, 800, 0, 800}, 24);
        if (!tables.empty()) m.Tag(TagCode::JpegTables, tables);
        m.Tag(tag, body);
        ShapeBuilder b(2, 3);
        // The matrix turns the bitmap by about 18 degrees and makes a pixel about 95 twips. An 8
        // pixel tile is then about 759 twips, less than the square's 800, so the repeat shows.
        b.Rect(
            0, 0, 800, 800,
            b.AddFill(BitmapFill(1, Matrix{90, 30, -30, 90, 100, 0}, FillType::RepeatingBitmap)));
        m.DefineShape(b.Build());
        m.Place(1, 2);
        m.Place(2, 1, Matrix::Translate(200, 200));
        m.ShowFrame();
        return m.Build();
    };
    for (const auto& [name, i] : picks) {
        // Declared afresh for each movie, so the tables of the DefineBits one do not carry over
        // into those after it.
        Bytes tables;
        Bytes body = BitmapBody(cells[i], i, 1, &tables);
        out.emplace_back(name, movie(static_cast<TagCode>(cells[i].tag), body, tables));
    }
    // A progressive JPEG, alone and with an alpha plane.
    Image ramp(19, 11);
    // The size is no multiple of 8, so the JPEG has partly filled blocks at its right and bottom
    // edges. The highest values, 18 * 13 = 234 and 10 * 23 = 230, and the lowest alpha, 255 - 18 *
    // 9 = 93, all fit a byte.
    for (int y = 0; y < ramp.height; ++y)
        for (int x = 0; x < ramp.width; ++x)
            ramp.At(x, y) = {static_cast<uint8_t>(x * 13), static_cast<uint8_t>(y * 23), 90,
                             static_cast<uint8_t>(255 - x * 9)};
    Bytes progressive = EncodeProgressiveJpeg(ramp);
    Bytes jpeg2 = DefineBitsBody(1, progressive);
    out.emplace_back("bitmap_progressive", movie(TagCode::DefineBitsJpeg2, jpeg2, {}));
    out.emplace_back(
        "bitmap_progressive_alpha",
        movie(TagCode::DefineBitsJpeg3, DefineBitsJpeg3Body(1, progressive, AlphaPlane(ramp)), {}));
    return out;
}

// The names identify the movies to callers, so keep them unique when adding one. The list includes
// the self-nesting sprite, so whoever plays them all must cope with endless nesting.
std::vector<std::pair<std::string, Bytes>> All() {
    std::vector<std::pair<std::string, Bytes>> bitmaps = SingleBitmaps();
    bitmaps.emplace_back("bitmaps", Bitmaps());
    std::vector<std::pair<std::string, Bytes>> all = {
        {"single_rect", SingleRect()},
        {"single_rect_zlib", SingleRect(Compression::Zlib)},
        {"single_rect_lzma", SingleRect(Compression::Lzma, 13)},
        {"display_list_steps", DisplayListSteps()},
        {"sprite_loop", SpriteLoop()},
        {"nested_masks", NestedMasks()},
        {"morph_ratios", MorphRatios()},
        {"stop_on_frame2", StopOnFrame2()},
        {"stop_on_last_frame", StopOnLastFrame()},
        {"styles", Styles()},
        {"self_nesting", SelfNesting()},
        {"effects", Effects()},
        {"buttons", Buttons()},
        {"filter_kinds", FilterKinds()},
    };
    all.insert(all.end(), bitmaps.begin(), bitmaps.end());
    for (auto& t : TextFixtures())
        all.push_back(std::move(t));
    return all;
}

}  // namespace zel::swf::fixtures
