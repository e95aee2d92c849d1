// One table of (bytes, decoded value) per record drives both directions:
// reading the bytes gives the value, writing the value gives the bytes. The
// bytes were packed by hand (tools outside this code), so reader and writer
// cannot drift together.
#include <gtest/gtest.h>

#include <functional>

#include "swf/format/button.h"
#include "swf/format/error.h"
#include "swf/format/reader.h"
#include "swf/format/records.h"
#include "swf/format/tags.h"
#include "swf/writer/bit_writer.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/records.h"
#include "tests/render/render_test_util.h"

namespace zel::swf {
namespace {

using writer::BitWriter;
using Bytes = std::vector<uint8_t>;

// One case of a table: the name shown on failure, the packed bytes and the value they stand for. T
// needs an operator== that covers each field the row is meant to check.
template <typename T>
struct Row {
    const char* name;
    Bytes bytes;
    T value;
};

// Runs each row both ways with a fresh Reader and BitWriter. Callers must name T, because it
// cannot be deduced from a lambda passed as a std::function. The checks do not abort, so a wrong
// read still lets the write be tested.
template <typename T>
void CheckTable(const std::vector<Row<T>>& rows, const std::function<T(Reader&)>& read,
                const std::function<void(BitWriter&, const T&)>& write) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reader r(row.bytes);
        T got = read(r);
        EXPECT_TRUE(got == row.value) << "read differs";
        // Catches a reader that stops early although its value is right. Padding bits in the last
        // byte count as used: an identity matrix takes 7 bits of its single byte.
        EXPECT_EQ(r.Remaining(), 0u) << "read did not use every byte";
        BitWriter w;
        write(w, row.value);
        EXPECT_EQ(w.Take(), row.bytes) << "write differs";
    }
}

// A 5-bit field width is followed by four signed values of that width. For the stage, 11000 needs
// 14 bits and a sign, so 0x78 starts with 01111 = 15, and 5 + 4 * 15 = 65 bits fill 9 bytes. An
// empty rectangle has width 0 and takes no value bits.
TEST(Records, Rect) {
    CheckTable<Rect>(
        {
            {"stage 550x400",
             {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00},
             {0, 11000, 0, 8000}},
            {"empty", {0x00}, {0, 0, 0, 0}},
            {"negative", {0x3E, 0xC2, 0x96, 0x14, 0x00}, {-20, 20, -40, 40}},
        },
        ReadRect, writer::WriteRect);
}

// Scale and skew are 16.16 fixed point, each pair behind a flag; translation always has its width
// field. In the scale row 2.0 is 131072, which needs 19 bits with its sign, so 0xCD starts with
// the flag 1 and then 10011. The rotate row has scales of 1 and leaves that pair out.
TEST(Records, Matrix) {
    CheckTable<Matrix>(
        {
            {"identity", {0x00}, {}},
            {"translate", {0x12, 0x64, 0x64, 0x00}, Matrix::Translate(100, 200)},
            {"scale", {0xCD, 0x00, 0x00, 0x08, 0x00, 0x01, 0xAC, 0x00}, {2, 0, 0, 0.5, -20, 0}},
            {"rotate", {0x62, 0x80, 0x00, 0xC0, 0x00, 0x09, 0xC0}, {1, 0.5, -0.5, 1, 1, -1}},
            {"scale and skew",
             {0xCA, 0xC0, 0x00, 0x40, 0x00, 0x30, 0x40, 0x00, 0x00, 0x00, 0x00},
             {-1.25, 0.25, 0, 1, 0, 0}},
        },
        ReadMatrix, writer::WriteMatrix);
}

TEST(Records, ColorTransform) {
    // The alpha flag is fixed inside these lambdas, since CheckTable passes only the stream and
    // the value. It must be the same for reading and writing.
    auto read3 = [](Reader& r) { return ReadCxform(r, false); };
    auto write3 = [](BitWriter& w, const ColorTransform& c) { writer::WriteCxform(w, c, false); };
    auto read4 = [](Reader& r) { return ReadCxform(r, true); };
    auto write4 = [](BitWriter& w, const ColorTransform& c) { writer::WriteCxform(w, c, true); };
    ColorTransform half;
    // Multipliers are stored in 256ths. This one is 128, but green and blue stay at 256, which
    // needs 10 bits signed, so all three fields are 10 bits wide.
    half.rMul = 0.5;
    CheckTable<ColorTransform>(
        {{"none", {0x00}, {}}, {"mul", {0x68, 0x80, 0x40, 0x10, 0x00}, half}}, read3, write3);
    ColorTransform add;
    add.rAdd = 10;
    add.gAdd = -10;
    // -255 sets the common width of 9 bits; the small red and green values are stored just as
    // wide.
    add.aAdd = -255;
    // Multipliers of 256, 512, 0 and 128: the 512 makes each of the eight fields 11 bits wide, 6 +
    // 88 = 94 bits in 12 bytes.
    ColorTransform both{1, 2, 0, 0.5, 1, 2, 3, 4};
    CheckTable<ColorTransform>(
        {
            {"add with alpha", {0xA4, 0x15, 0xF6, 0x00, 0x40, 0x40}, add},
            {"mul and add with alpha",
             {0xEC, 0x80, 0x20, 0x00, 0x00, 0x20, 0x00, 0x08, 0x02, 0x00, 0x60, 0x10},
             both},
        },
        read4, write4);
}

// Leaves the type at its default, which the rows below write as 0x00, a solid fill.
FillStyle Solid(Rgba c) {
    FillStyle f;
    f.color = c;
    return f;
}

TEST(Records, FillStyle) {
    // Returns a reader bound to one shape version. The inner lambda holds v by value because it
    // outlives this call.
    auto reader = [](int v) { return [v](Reader& r) { return ReadFillStyle(r, v); }; };
    // The local name hides the namespace for ordinary use only: a name before :: is looked up
    // among namespaces and types, so writer::WriteFillStyle still resolves.
    auto writer = [](int v) {
        return [v](BitWriter& w, const FillStyle& f) { writer::WriteFillStyle(w, f, v); };
    };
    // Shape version 1 stores no alpha byte, and the colour must read back as opaque. Version 3
    // below adds the fourth byte.
    CheckTable<FillStyle>({{"solid rgb", {0x00, 0xFF, 0x00, 0x00}, Solid({255, 0, 0, 255})}},
                          reader(1), writer(1));
    CheckTable<FillStyle>({{"solid rgba", {0x00, 0x01, 0x02, 0x03, 0x80}, Solid({1, 2, 3, 128})}},
                          reader(3), writer(3));

    FillStyle lin;
    lin.type = FillType::LinearGradient;
    lin.matrix = {0.5, 0, 0, 0.5, 1000, 2000};
    // Each record is a ratio from 0 to 255 and a colour, four bytes long in version 3. The 0x02
    // before them holds the count in its low four bits; spread and interpolation are both 0 above
    // it.
    lin.gradient.records = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 0}}};
    CheckTable<FillStyle>({{"linear",
                            {0x10, 0xC5, 0x00, 0x00, 0x80, 0x00, 0x30, 0xFA, 0x1F, 0x40, 0x02,
                             0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00},
                            lin}},
                          reader(3), writer(3));

    FillStyle focal;
    focal.type = FillType::FocalRadialGradient;
    focal.matrix = Matrix::Translate(50, 50);
    // Spread, interpolation and count share one byte: reflect 01, linear RGB 01 and two records
    // 0010 give 0x52.
    focal.gradient.spread = SpreadMode::Reflect;
    focal.gradient.interpolation = InterpolationMode::LinearRgb;
    focal.gradient.records = {{0, {10, 20, 30, 40}}, {128, {50, 60, 70, 80}}};
    // Stored as signed 8.8 fixed point after the records: -0.5 * 256 = -128, low byte first, is
    // 0x80 0xFF. Only the focal type has this field.
    focal.gradient.focalPoint = -0.5;
    CheckTable<FillStyle>({{"focal",
                            {0x13, 0x0E, 0xC9, 0x90, 0x52, 0x00, 0x0A, 0x14, 0x1E, 0x28, 0x80, 0x32,
                             0x3C, 0x46, 0x50, 0x80, 0xFF},
                            focal}},
                          reader(4), writer(4));

    FillStyle radial;
    radial.type = FillType::RadialGradient;
    // Repeat puts 10 in the top bits, so one record makes 0x81. Version 2 still has colours
    // without alpha, hence 255 in the value.
    radial.gradient.spread = SpreadMode::Repeat;
    radial.gradient.records = {{7, {1, 2, 3, 255}}};
    CheckTable<FillStyle>({{"radial rgb", {0x12, 0x00, 0x81, 0x07, 0x01, 0x02, 0x03}, radial}},
                          reader(2), writer(2));

    FillStyle bitmap;
    bitmap.type = FillType::ClippedBitmap;
    bitmap.bitmapId = 7;
    // Scale 20 draws one bitmap pixel as 20 twips, one stage pixel. In 16.16 it is 1310720, which
    // needs 22 bits with its sign.
    bitmap.matrix = Matrix::Scale(20, 20);
    CheckTable<FillStyle>(
        {{"bitmap", {0x41, 0x07, 0x00, 0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00}, bitmap}},
        reader(3), writer(3));
}

TEST(Records, LineStyle) {
    auto reader = [](int v) { return [v](Reader& r) { return ReadLineStyle(r, v); }; };
    auto writer = [](int v) {
        return [v](BitWriter& w, const LineStyle& l) { writer::WriteLineStyle(w, l, v); };
    };
    // Before version 4 a line is only a 16-bit width and a colour, here without alpha: five bytes.
    LineStyle thin;
    thin.width = 20;
    thin.color = {0, 0, 0, 255};
    CheckTable<LineStyle>({{"LINESTYLE", {0x14, 0x00, 0x00, 0x00, 0x00}, thin}}, reader(1),
                          writer(1));

    // The caps, join and flags fill two bytes. Square cap 10, miter join 10, then 0101 for
    // noHScale and pixelHinting give 0xA5; noClose and an end cap of none give 0x05.
    LineStyle miter;
    miter.width = 40;
    miter.startCap = CapStyle::Square;
    miter.join = JoinStyle::Miter;
    miter.noHScale = true;
    miter.pixelHinting = true;
    miter.noClose = true;
    miter.endCap = CapStyle::None;
    // The limit is 8.8 fixed point, 0x80 0x02 for 2.5, and is stored for miter joins only; the
    // bevel row below has no such field.
    miter.miterLimit = 2.5;
    miter.color = {9, 8, 7, 6};
    LineStyle filled;
    filled.width = 60;
    filled.join = JoinStyle::Bevel;
    // A line with a fill stores the fill in place of the colour, so the colour must stay at its
    // default here or the value read would differ.
    filled.hasFill = true;
    filled.endCap = CapStyle::Square;
    filled.fill = Solid({1, 2, 3, 4});
    CheckTable<LineStyle>(
        {
            {"LINESTYLE2 miter",
             {0x28, 0x00, 0xA5, 0x05, 0x80, 0x02, 0x09, 0x08, 0x07, 0x06},
             miter},
            {"LINESTYLE2 fill", {0x3C, 0x00, 0x18, 0x02, 0x00, 0x01, 0x02, 0x03, 0x04}, filled},
        },
        reader(4), writer(4));
}

// Builds a style change that sets the second fill and the line and leaves the first fill
// untouched. Index 0 selects no style; other indices count from 1 into the current table.
ShapeRecord Style(bool move, int32_t x, int32_t y, uint32_t fill1, uint32_t line) {
    ShapeRecord r;
    r.kind = ShapeRecord::Kind::StyleChange;
    r.hasMove = move;
    r.x = x;
    r.y = y;
    r.hasFill1 = true;
    r.fill1 = fill1;
    r.hasLine = true;
    r.line = line;
    return r;
}

TEST(Records, DefineShape) {
    // The id, a rectangle with 9-bit fields, one fill and one line come first. Then 0x11 gives one
    // bit each for fill and line indices, and the packed records follow.
    const Bytes bytes = {0x01, 0x00, 0x48, 0x01, 0x90, 0x00, 0x64, 0x00, 0x01, 0x00, 0xFF, 0x00,
                         0x00, 0x01, 0x14, 0x00, 0x00, 0x00, 0x00, 0x11, 0x34, 0xAA, 0xB7, 0xB8,
                         0xBE, 0xDD, 0x69, 0x6D, 0x9C, 0xFB, 0x9B, 0x4E, 0x73, 0x4E, 0x5C, 0x00};
    Shape want;
    want.id = 1;
    want.version = 1;
    // Version 1 stores a single rectangle, so both bounds of the value are the same.
    want.bounds = want.edgeBounds = {0, 200, 0, 200};
    want.styles.resize(1);
    want.styles[0].fills = {Solid({255, 0, 0, 255})};
    LineStyle l;
    l.width = 20;
    want.styles[0].lines = {l};
    // Horizontal, vertical and general lines, then a curve back to the start.
    want.records = {Style(true, 10, -10, 1, 1), test::LineTo(200, -10), test::LineTo(200, 200),
                    test::LineTo(100, 195), test::CurveTo(55, 95, 10, -10)};

    Reader r(bytes);
    Shape got = ReadDefineShape(r, 1);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.bounds, want.bounds);
    EXPECT_EQ(got.styles, want.styles);
    EXPECT_EQ(got.records, want.records);
    // The shape's records hold absolute points while the bytes hold steps from the last point, so
    // this also checks the conversion. From (100, 195) the curve is stored as (-45, -100) and then
    // (-45, -105).
    EXPECT_EQ(writer::DefineShapeBody(want), bytes);
}

// Checks by writing and reading back, with no fixed bytes, what only version 4 or a second style
// table brings.
TEST(Records, DefineShapeNewStylesRoundTrip) {
    Shape s;
    s.id = 9;
    s.version = 4;
    s.bounds = {-100, 3000, -100, 3000};
    // Differs from the outer bounds, so that swapping the two rectangles would be noticed.
    s.edgeBounds = {0, 2900, 0, 2900};
    // Two of the three flags are set and usesNonScalingStrokes is left off, so a flag read from a
    // neighbouring bit shows up.
    s.usesFillWindingRule = true;
    s.usesScalingStrokes = true;
    s.styles.resize(2);
    s.styles[0].fills = {Solid({1, 2, 3, 4}), Solid({5, 6, 7, 8})};
    LineStyle l0;
    l0.width = 1;
    s.styles[0].lines = {l0};
    s.styles[1].fills = {Solid({9, 9, 9, 9})};
    LineStyle l;
    l.width = 5;
    l.join = JoinStyle::Bevel;
    // Three lines would need 2-bit indices where the first table has 1-bit ones, so a writer or
    // reader that changes width too early gets out of step.
    s.styles[1].lines = {l, l, l};
    // The indices of a record that starts new styles are written with the
    // old table's bit widths, and refer to the new table.
    ShapeRecord ns = Style(true, 2900, 0, 1, 1);
    ns.styleTable = 1;
    // The last curve steps from x = 1400 to -60000, that is -61400. It needs 17 bits with its
    // sign, the widest an edge can store, so a longer step here would not fit.
    s.records = {Style(true, 0, 0, 2, 0),  test::LineTo(1000, 0),
                 test::LineTo(0, 0),       ns,
                 test::LineTo(2900, 2900), test::CurveTo(70000 / 50, 2000, -60000, 2000)};
    auto bytes = writer::DefineShapeBody(s);
    Reader r(bytes);
    Shape got = ReadDefineShape(r, 4);
    EXPECT_EQ(got.edgeBounds, s.edgeBounds);
    EXPECT_TRUE(got.usesFillWindingRule);
    EXPECT_FALSE(got.usesNonScalingStrokes);
    EXPECT_TRUE(got.usesScalingStrokes);
    EXPECT_EQ(got.styles, s.styles);
    EXPECT_EQ(got.records, s.records);
}

TEST(Records, DefineMorphShapeRoundTrip) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        MorphShape m;
        m.id = 3;
        m.version = version;
        m.startBounds = {0, 100, 0, 100};
        m.endBounds = {-50, 200, 0, 300};
        // Version 1 has no edge rectangles in its body, so the expected value repeats the outer
        // bounds. In version 2 the four rectangles all differ.
        m.startEdgeBounds = version == 2 ? Rect{1, 99, 1, 99} : m.startBounds;
        m.endEdgeBounds = version == 2 ? Rect{-49, 199, 1, 299} : m.endBounds;
        m.usesNonScalingStrokes = version == 2;
        FillStyle g;
        g.type = FillType::FocalRadialGradient;
        g.gradient.records = {{0, {1, 1, 1, 1}}, {200, {2, 2, 2, 2}}};
        g.gradient.focalPoint = 0.25;
        // A copy, because both ends of a morph fill share one type and one number of gradient
        // records. Only matrices, ratios, colours and focal points may differ.
        FillStyle g2 = g;
        g2.matrix = Matrix::Translate(10, 10);
        g2.gradient.records = {{50, {3, 3, 3, 3}}, {255, {4, 4, 4, 4}}};
        g2.gradient.focalPoint = -0.75;
        m.startFills = {Solid({1, 2, 3, 4}), g};
        m.endFills = {Solid({5, 6, 7, 8}), g2};
        LineStyle a, b;
        a.width = 10;
        b.width = 30;
        a.color = {1, 0, 0, 255};
        b.color = {0, 1, 0, 255};
        // Joins and miter limits exist only in version 2, where both ends share them. Setting them
        // for version 1 would make the values read back differ.
        if (version == 2) {
            a.join = b.join = JoinStyle::Miter;
            a.miterLimit = b.miterLimit = 4;
        }
        m.startLines = {a};
        m.endLines = {b};
        m.startRecords = {Style(true, 0, 0, 1, 1), test::LineTo(100, 0),
                          test::CurveTo(100, 100, 0, 100), test::LineTo(0, 0)};
        // The end shape's records carry only positions; styles come from the start records. The
        // kind is left at its default, which must be a style change for the move to survive the
        // round trip.
        ShapeRecord mv;
        mv.hasMove = true;
        mv.x = -50;
        mv.y = 0;
        // Has as many edges as the start but of other kinds: a curve faces the line and a line
        // faces the curve. Both lists must come back as written, with nothing converted to match
        // the other.
        m.endRecords = {mv, test::CurveTo(75, -40, 200, 0), test::LineTo(200, 300),
                        test::LineTo(-50, 0)};
        auto bytes = writer::DefineMorphShapeBody(m);
        Reader r(bytes);
        MorphShape got = ReadDefineMorphShape(r, version);
        EXPECT_EQ(r.Remaining(), 0u);
        EXPECT_EQ(got.startBounds, m.startBounds);
        EXPECT_EQ(got.endEdgeBounds, m.endEdgeBounds);
        EXPECT_EQ(got.usesNonScalingStrokes, m.usesNonScalingStrokes);
        EXPECT_EQ(got.startFills, m.startFills);
        EXPECT_EQ(got.endFills, m.endFills);
        EXPECT_EQ(got.startLines, m.startLines);
        EXPECT_EQ(got.endLines, m.endLines);
        EXPECT_EQ(got.startRecords, m.startRecords);
        EXPECT_EQ(got.endRecords, m.endRecords);
    }
}

TEST(Records, PlaceObject) {
    PlaceObject move;
    move.depth = 3;
    // A move without a character id changes what already stands at the depth. Its flag byte is
    // 0x35: name 0x20, ratio 0x10, matrix 0x04 and move 0x01.
    move.move = true;
    move.matrix = Matrix::Translate(100, 200);
    move.ratio = 300;
    move.name = "hero";
    PlaceObject clip;
    clip.depth = 1;
    clip.characterId = 5;
    ColorTransform half;
    half.aMul = 0.5;
    clip.colorTransform = half;
    // Flags 0x4A are clip depth 0x40, colour transform 0x08 and character 0x02. Absent fields take
    // no bytes, so a wrong flag would shift all that follows.
    clip.clipDepth = 9;
    CheckTable<PlaceObject>(
        {
            {"PlaceObject2 move",
             {0x35, 0x03, 0x00, 0x12, 0x64, 0x64, 0x00, 0x2C, 0x01, 0x68, 0x65, 0x72, 0x6F, 0x00},
             move},
            {"PlaceObject2 clip",
             {0x4A, 0x01, 0x00, 0x05, 0x00, 0x69, 0x00, 0x40, 0x10, 0x02, 0x00, 0x09, 0x00},
             clip},
        },
        [](Reader& r) { return ReadPlaceObject(r, 2); },
        [](BitWriter& w, const PlaceObject& p) { w.Bytes(writer::PlaceObjectBody(p)); });

    // The second flag byte is 0x2A: visibility 0x20, class name 0x08 and blend mode 0x02. The
    // class name comes straight after the depth, ahead of the character id.
    PlaceObject p3;
    p3.version = 3;
    p3.depth = 2;
    p3.className = "Foo";
    p3.characterId = 7;
    // An identity matrix that is present is not the same as none: it sets the flag and takes one
    // byte.
    p3.matrix = Matrix{};
    p3.blendMode = 3;
    p3.visible = false;
    PlaceObject effects;
    effects.version = 3;
    effects.depth = 1;
    effects.move = true;
    Filter blur;
    blur.blurX = blur.blurY = 1;
    effects.filters = std::vector<Filter>{blur};
    effects.cacheAsBitmap = true;
    effects.backgroundColor = Rgba{1, 2, 3, 4};
    PlaceObject cleared;
    cleared.version = 3;
    cleared.depth = 1;
    cleared.move = true;
    // A list that is present but empty is written as the filter flag and a count of 0. It must not
    // read back as an absent list, which would leave the filters unmentioned.
    cleared.filters = std::vector<Filter>{};
    // An image placed as the authoring tools write it: image and character
    // flags, no class name.
    PlaceObject image;
    image.version = 3;
    image.depth = 1;
    image.characterId = 9;
    image.hasImage = true;
    image.matrix = Matrix{};
    CheckTable<PlaceObject>(
        {{"PlaceObject3",
          {0x06, 0x2A, 0x02, 0x00, 0x46, 0x6F, 0x6F, 0x00, 0x07, 0x00, 0x00, 0x03, 0x00},
          p3},
         {"PlaceObject3 filters, caching, background",
          {0x01, 0x45, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00,
           0x00, 0x00, 0x01, 0x00, 0x08, 0x01, 0x01, 0x02, 0x03, 0x04},
          effects},
         {"PlaceObject3 empty filter list", {0x01, 0x01, 0x01, 0x00, 0x00}, cleared},
         {"PlaceObject3 image without class name",
          {0x06, 0x10, 0x01, 0x00, 0x09, 0x00, 0x00},
          image}},
        [](Reader& r) { return ReadPlaceObject(r, 3); },
        [](BitWriter& w, const PlaceObject& p) { w.Bytes(writer::PlaceObjectBody(p)); });

    // The oldest form has no flags: character, depth and matrix always follow each other, and the
    // colour transform without alpha is the optional tail.
    PlaceObject p1;
    p1.version = 1;
    p1.characterId = 4;
    p1.depth = 1;
    p1.matrix = Matrix::Translate(20, 40);
    ColorTransform add;
    add.rAdd = add.gAdd = add.bAdd = 1;
    p1.colorTransform = add;
    CheckTable<PlaceObject>(
        {{"PlaceObject", {0x04, 0x00, 0x01, 0x00, 0x0E, 0x51, 0x40, 0x89, 0x50}, p1}},
        [](Reader& r) { return ReadPlaceObject(r, 1); },
        [](BitWriter& w, const PlaceObject& p) { w.Bytes(writer::PlaceObjectBody(p)); });
}

TEST(Records, ClipActionsKeepOnlyTheEventsTheirUnionNames) {
    PlaceObject p;
    p.depth = 1;
    p.characterId = 1;
    p.hasClipActions = true;
    // The first handler answers to two events, the second to one that the narrowed union will not
    // name.
    p.clipActions = {{clip_events::kLoad | clip_events::kEnterFrame, 0, {0x07}},
                     {clip_events::kUnload, 0, {0x06}}};
    std::vector<uint8_t> body = writer::PlaceObjectBody(p);
    // Flags, depth, character, reserved: then the union, narrowed to load.
    ASSERT_GT(body.size(), 11u);
    // Flags take 1 byte, depth, character and reserved 2 each, so the 4-byte union starts at
    // offset 7. The load bit lies in its first byte, so clearing the other three leaves load
    // alone.
    body[7] = static_cast<uint8_t>(clip_events::kLoad);
    body[8] = body[9] = body[10] = 0;
    Reader r(body);
    PlaceObject back = ReadPlaceObject(r, 2);
    // The first handler keeps load and loses enterFrame. The second is left with no event and is
    // dropped whole.
    ASSERT_EQ(back.clipActions.size(), 1u);
    EXPECT_EQ(back.clipActions[0].events, clip_events::kLoad);
    EXPECT_EQ(back.clipActions[0].actions, std::vector<uint8_t>{0x07});
}

Filter MakeFilter(Filter::Type type) {
    Filter f;
    f.type = type;
    return f;
}

TEST(Records, FilterList) {
    Filter shadow = MakeFilter(Filter::Type::DropShadow);
    shadow.colors = {{0, 0, 0, 255}};
    shadow.blurX = shadow.blurY = 5;
    // Blur, angle and distance are 16.16 fixed point: 0.75 is 0xC000, written 0x00 0xC0 0x00 0x00.
    // Strength is 8.8 and its default 1 is written 0x00 0x01.
    shadow.angle = 0.75;
    shadow.distance = 4;

    Filter blur = MakeFilter(Filter::Type::Blur);
    blur.blurX = 10;
    blur.blurY = 2.5;
    // For a blur the passes sit above three unused bits: 3 << 3 = 0x18.
    blur.passes = 3;

    Filter glow = MakeFilter(Filter::Type::Glow);
    glow.colors = {{255, 0, 0, 128}};
    glow.blurX = glow.blurY = 6;
    glow.strength = 2;
    // The last byte packs inner 0x80, knockout 0x40, a bit 0x20 set in each such row, and the
    // passes: with 2 passes, 0xE2.
    glow.inner = glow.knockout = true;
    glow.passes = 2;

    Filter bevel = MakeFilter(Filter::Type::Bevel);
    bevel.colors = {{255, 255, 255, 255}, {0, 0, 0, 255}};
    bevel.blurX = bevel.blurY = 4;
    bevel.angle = 0.75;
    bevel.distance = 4;
    // Adds 0x10 to the closing byte, which becomes 0x31 with one pass; bevels and gradients have
    // this bit, so their pass count has one bit less.
    bevel.onTop = true;

    Filter gradientGlow = MakeFilter(Filter::Type::GradientGlow);
    gradientGlow.colors = {{255, 255, 255, 0}, {0, 0, 255, 255}};
    // One ratio for each colour: the count is stored once, then all colours, then all ratios, so
    // the two lists must be equally long.
    gradientGlow.ratios = {0, 255};
    gradientGlow.blurX = gradientGlow.blurY = 8;
    gradientGlow.strength = 1.5;
    gradientGlow.passes = 2;

    Filter gradientBevel = MakeFilter(Filter::Type::GradientBevel);
    gradientBevel.colors = {{0, 0, 0, 255}, {255, 0, 0, 0}, {255, 255, 255, 255}};
    gradientBevel.ratios = {0, 128, 255};
    gradientBevel.blurX = gradientBevel.blurY = 2;
    gradientBevel.angle = 0.75;
    gradientBevel.distance = 3;
    gradientBevel.inner = true;

    Filter convolution = MakeFilter(Filter::Type::Convolution);
    convolution.matrixX = 3;
    convolution.matrixY = 1;
    convolution.divisor = 4;
    convolution.bias = 0.5;
    // Must hold matrixX * matrixY values, here 3 * 1. They are 32-bit floats, as are the divisor
    // and bias, so use numbers a float holds exactly.
    convolution.matrix = {1, 2, 1};
    convolution.defaultColor = {10, 20, 30, 40};
    convolution.clamp = convolution.preserveAlpha = true;

    Filter matrix = MakeFilter(Filter::Type::ColorMatrix);
    // Four rows of five: four factors and an offset for each output channel, 20 floats or 80
    // bytes. Red is halved and raised by 10, alpha lowered by 20.
    matrix.colorMatrix = {0.5, 0, 0, 0, 10, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, -20};

    // Two filters in one list check that the first one ends exactly where the second one's type
    // byte stands.
    Filter smallBlur = MakeFilter(Filter::Type::Blur);
    smallBlur.blurX = smallBlur.blurY = 1;
    Filter blueGlow = MakeFilter(Filter::Type::Glow);
    blueGlow.colors = {{0, 0, 255, 255}};
    blueGlow.blurX = blueGlow.blurY = 2;

    using List = std::vector<Filter>;
    CheckTable<List>(
        {
            {"drop shadow",
             {0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05,
              0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x21},
             {shadow}},
            {"blur", {0x01, 0x01, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x80, 0x02, 0x00, 0x18}, {blur}},
            {"glow inner knockout",
             {0x01, 0x02, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x06, 0x00,
              0x00, 0x02, 0xE2},
             {glow}},
            {"bevel on top (highlight first)",
             {0x01, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF,
              0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0xC0,
              0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x31},
             {bevel}},
            {"gradient glow",
             {0x01, 0x04, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF,
              0x00, 0xFF, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x22},
             {gradientGlow}},
            {"gradient bevel",
             {0x01, 0x07, 0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF,
              0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00,
              0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0xA1},
             {gradientBevel}},
            {"convolution",
             {0x01, 0x05, 0x03, 0x01, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00,
              0x00, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,
              0x00, 0x00, 0x80, 0x3F, 0x0A, 0x14, 0x1E, 0x28, 0x03},
             {convolution}},
            {"colour matrix",
             {0x01, 0x06, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0xA0, 0xC1},
             {matrix}},
            {"blur and glow",
             {0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x02, 0x00, 0x00,
              0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x21},
             {smallBlur, blueGlow}},
            {"empty", {0x00}, {}},
        },
        [](Reader& r) { return ReadFilterList(r); },
        [](BitWriter& w, const List& l) { writer::WriteFilterList(w, l); });
}

TEST(Records, FilterListErrors) {
    // Each list must end in a FormatError, not a shorter list. The last one claims 255 x 255
    // values, 260100 bytes, with only its divisor and bias present, so the size must be held
    // against the data left.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"unknown type", {0x01, 0x08, 0x00}},
        {"cut-off blur", {0x01, 0x01, 0x00, 0x00, 0x0A}},
        {"second filter missing",
         {0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08}},
        {"convolution larger than its data",
         {0x01, 0x05, 0xFF, 0xFF, 0, 0, 0x80, 0x3F, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.bytes);
        EXPECT_THROW(ReadFilterList(r), FormatError);
    }
}

TEST(Records, Buttons) {
    ButtonDefinition b2;
    b2.id = 3;
    // State flags 0x07 for up, over and down, plus 0x20 for the blend mode, make 0x27.
    ButtonRecord face;
    face.up = face.over = face.down = true;
    face.characterId = 1;
    face.depth = 1;
    face.blendMode = 3;
    ButtonRecord hit;
    hit.hitTest = true;
    hit.characterId = 2;
    hit.depth = 2;
    hit.matrix = Matrix::Translate(20, 40);
    b2.records = {face, hit};
    // Conditions go out high byte first, 0x0400 as 0x04 0x00, unlike the sizes. The first action's
    // size is 6, its 4-byte header and 2 action bytes; the last one has size 0, which means it
    // runs to the end of the tag.
    b2.actions = {{0x0400, {0x06, 0x00}}, {ButtonAction::kOverDownToOverUp, {0x07, 0x00}}};
    ButtonDefinition b1;
    b1.id = 4;
    b1.version = 1;
    ButtonRecord plain;
    plain.up = plain.hitTest = true;
    plain.characterId = 1;
    plain.depth = 1;
    b1.records = {plain};
    // Version 1 stores neither condition nor size: the bytes after the records are one action
    // list, read as run on release over the button.
    b1.actions = {{ButtonAction::kOverDownToOverUp, {0x06, 0x00}}};
    // Without actions the offset is 0 and the body ends with the records. With them it is 20,
    // counted from the offset field itself: 3 + 20 = 23 is where the first action starts.
    ButtonDefinition noActions = b2;
    noActions.actions.clear();
    CheckTable<ButtonDefinition>(
        {
            {"DefineButton2 with a blend mode and two actions",
             {0x03, 0x00, 0x00, 0x14, 0x00, 0x27, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
              0x03, 0x08, 0x02, 0x00, 0x02, 0x00, 0x0E, 0x51, 0x40, 0x00, 0x00, 0x06,
              0x00, 0x04, 0x00, 0x06, 0x00, 0x00, 0x00, 0x08, 0x00, 0x07, 0x00},
             b2},
            {"DefineButton2 without actions",
             {0x03, 0x00, 0x00, 0x00, 0x00, 0x27, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
              0x03, 0x08, 0x02, 0x00, 0x02, 0x00, 0x0E, 0x51, 0x40, 0x00, 0x00},
             noActions},
        },
        [](Reader& r) { return ReadDefineButton(r, 2); },
        [](BitWriter& w, const ButtonDefinition& b) { w.Bytes(writer::DefineButtonBody(b)); });
    CheckTable<ButtonDefinition>(
        {{"DefineButton", {0x04, 0x00, 0x09, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00}, b1}},
        [](Reader& r) { return ReadDefineButton(r, 1); },
        [](BitWriter& w, const ButtonDefinition& b) { w.Bytes(writer::DefineButtonBody(b)); });

    ColorTransform half;
    // All three multipliers are 128 here, so 9 bits are enough, where the transform with untouched
    // channels in the ColorTransform test needs 10.
    half.rMul = half.gMul = half.bMul = 0.5;
    CheckTable<ButtonCxform>(
        {{"DefineButtonCxform", {0x04, 0x00, 0x65, 0x00, 0x80, 0x40, 0x00}, {4, half}}},
        ReadDefineButtonCxform,
        [](BitWriter& w, const ButtonCxform& c) { w.Bytes(writer::DefineButtonCxformBody(c)); });
    CheckTable<ScalingGrid>({{"DefineScalingGrid",
                              {0x05, 0x00, 0x49, 0x91, 0x90, 0x64, 0x64, 0x00},
                              {5, {100, 200, 100, 200}}}},
                            ReadDefineScalingGrid, [](BitWriter& w, const ScalingGrid& g) {
                                w.Bytes(writer::DefineScalingGridBody(g));
                            });
}

TEST(Records, ButtonErrors) {
    // The offsets count from their own field at byte 3. An offset of 64 leaves the 6-byte tag, and
    // 1 points into the field itself. In the last row the offset 3 is good, but an action size of
    // 2 cannot cover its 4-byte header.
    const struct {
        const char* name;
        Bytes bytes;
        int version;
    } cases[] = {
        {"record cut off", {0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}, 2},
        {"no end of records", {0x04, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00}, 1},
        {"action offset beyond the tag", {0x03, 0x00, 0x00, 0x40, 0x00, 0x00}, 2},
        {"action offset into the records", {0x03, 0x00, 0x00, 0x01, 0x00, 0x00}, 2},
        {"action size below its header",
         {0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.bytes);
        EXPECT_THROW(ReadDefineButton(r, c.version), FormatError);
    }
}

TEST(Records, RemoveObjectAndFrameLabel) {
    // The value is version, character and depth. Version 2 stores the depth alone, so the
    // character reads as 0; version 1 puts the character first.
    CheckTable<RemoveObject>(
        {{"RemoveObject2", {0x05, 0x00}, {2, 0, 5}}},
        [](Reader& r) { return ReadRemoveObject(r, 2); },
        [](BitWriter& w, const RemoveObject& ro) { w.Bytes(writer::RemoveObjectBody(ro)); });
    CheckTable<RemoveObject>(
        {{"RemoveObject", {0x07, 0x00, 0x05, 0x00}, {1, 7, 5}}},
        [](Reader& r) { return ReadRemoveObject(r, 1); },
        [](BitWriter& w, const RemoveObject& ro) { w.Bytes(writer::RemoveObjectBody(ro)); });
    // An anchor is marked by one more byte after the text's end; a plain label has nothing there.
    CheckTable<FrameLabel>(
        {{"label", {0x67, 0x6F, 0x00}, {"go", false}}, {"anchor", {0x61, 0x00, 0x01}, {"a", true}}},
        ReadFrameLabel,
        [](BitWriter& w, const FrameLabel& l) { w.Bytes(writer::FrameLabelBody(l)); });
}

TEST(Records, TagHeaders) {
    struct TagRow {
        const char* name;
        Bytes bytes;
        uint16_t code;
        size_t length;
        bool forceLong;
    };
    // A header is code * 64 + length, low byte first: code 10 with 3 bytes is 643 = 0x0283. Length
    // 63 is the mark for a 32-bit length that follows, so a 63-byte body is the shortest that must
    // take the long form.
    std::vector<TagRow> rows = {
        {"ShowFrame", {0x40, 0x00}, 1, 0, false},
        {"short, 3 bytes", {0x83, 0x02, 0xAA, 0xAA, 0xAA}, 10, 3, false},
        {"long by choice", {0xBF, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAA, 0xAA}, 2, 2, true},
        {"long by length",
         [] {
             Bytes b = {0x7F, 0x00, 0x3F, 0x00, 0x00, 0x00};
             b.resize(6 + 63, 0xAA);
             return b;
         }(),
         1, 63, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TagReader tr(row.bytes);
        Tag t;
        ASSERT_TRUE(tr.Next(t));
        EXPECT_EQ(t.code, row.code);
        EXPECT_EQ(t.body.size(), row.length);
        Bytes out;
        // The last argument asks for the long form where the short one would do, as the 2-byte row
        // needs; at 63 bytes the long form comes without asking.
        writer::AppendTag(out, row.code, Bytes(row.length, 0xAA), row.forceLong);
        EXPECT_EQ(out, row.bytes);
    }
}

TEST(Records, StyleIndicesBeyondTheTableReadAsNone) {
    Shape s;
    s.id = 1;
    s.version = 3;
    s.styles.resize(1);
    s.styles[0].fills = {Solid({1, 2, 3, 4}), Solid({5, 6, 7, 8})};  // 2 bits per fill index
    LineStyle l;
    s.styles[0].lines = {l};
    // Index 3 fits the 2-bit field, so the writer can store it although the table has only two
    // fills.
    ShapeRecord bad = Style(true, 0, 0, 3, 1);  // fill 3 of 2
    bad.hasFill0 = true;
    bad.fill0 = 2;
    s.records = {bad, test::LineTo(100, 0)};
    auto bytes = writer::DefineShapeBody(s);
    Reader r(bytes);
    Shape got = ReadDefineShape(r, 3);
    ASSERT_EQ(got.records.size(), 2u);
    // Only the bad index becomes 0, no fill. The first fill at 2, the last valid index, and the
    // line are kept.
    EXPECT_EQ(got.records[0].fill1, 0u);
    EXPECT_EQ(got.records[0].fill0, 2u);
    EXPECT_EQ(got.records[0].line, 1u);
}

TEST(Records, BitFields) {
    // SB sign extension, UB of 0 bits, FB.
    Bytes b = {0xF0, 0x0F};  // 1111 0000 0000 1111
    Reader r(b);
    // Four set bits are -1 in two's complement; the next four, all clear, are 0.
    EXPECT_EQ(r.Sb(4), -1);
    // A field of 0 bits reads as 0 and must not move the position, or the values after it would be
    // wrong.
    EXPECT_EQ(r.Ub(0), 0u);
    EXPECT_EQ(r.Sb(4), 0);
    EXPECT_EQ(r.Ub(8), 0x0Fu);
    // All 16 bits are used up, so one more must throw instead of reading past the end.
    EXPECT_THROW(r.Ub(1), FormatError);
    // The least width for a signed value includes its sign bit: 1 needs 01, two bits, while -1
    // needs one. 8 bits reach down to -128, so -129 takes 9.
    EXPECT_EQ(BitWriter::SbBits(0), 0u);
    EXPECT_EQ(BitWriter::SbBits(-1), 1u);
    EXPECT_EQ(BitWriter::SbBits(1), 2u);
    EXPECT_EQ(BitWriter::SbBits(-129), 9u);
    EXPECT_EQ(BitWriter::UbBits(255), 8u);
}

}  // namespace
}  // namespace zel::swf
