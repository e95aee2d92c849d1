// The decoded form of shape and morph-shape definitions: what the format
// module produces and what geometry and raster consume.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "swf/core/types.h"

namespace zel::swf {

enum class FillType : uint8_t {
    Solid = 0x00,
    LinearGradient = 0x10,
    RadialGradient = 0x12,
    FocalRadialGradient = 0x13,
    RepeatingBitmap = 0x40,
    ClippedBitmap = 0x41,
    NonSmoothedRepeatingBitmap = 0x42,
    NonSmoothedClippedBitmap = 0x43,
};

enum class SpreadMode : uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };
enum class InterpolationMode : uint8_t { Normal = 0, LinearRgb = 1 };

struct GradientRecord {
    uint8_t ratio = 0;
    Rgba color;
    friend bool operator==(const GradientRecord&, const GradientRecord&) = default;
};

struct Gradient {
    SpreadMode spread = SpreadMode::Pad;
    InterpolationMode interpolation = InterpolationMode::Normal;
    std::vector<GradientRecord> records;  // 1 to 15 in valid files
    double focalPoint = 0;                // -1..1, focal radial gradients only
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

struct FillStyle {
    FillType type = FillType::Solid;
    Rgba color;     // solid fills
    Matrix matrix;  // gradient or bitmap matrix (gradient square is -16384..16384 twips)
    Gradient gradient;
    uint16_t bitmapId = 0;  // bitmap fills; 0xFFFF means "no bitmap" in files
    bool IsBitmap() const { return static_cast<uint8_t>(type) >= 0x40; }
    bool IsGradient() const {
        return type == FillType::LinearGradient || type == FillType::RadialGradient ||
               type == FillType::FocalRadialGradient;
    }
    friend bool operator==(const FillStyle&, const FillStyle&) = default;
};

enum class CapStyle : uint8_t { Round = 0, None = 1, Square = 2 };
enum class JoinStyle : uint8_t { Round = 0, Bevel = 1, Miter = 2 };

struct LineStyle {
    uint16_t width = 0;  // twips; 0 is a hairline (one pixel whatever the scale)
    Rgba color;
    // LINESTYLE2 (DefineShape4) fields; older versions keep these defaults.
    CapStyle startCap = CapStyle::Round;
    CapStyle endCap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    double miterLimit = 3;  // the file's 8.8 fixed-point factor, as a number
    bool noHScale = false;
    bool noVScale = false;
    bool pixelHinting = false;
    bool noClose = false;
    bool hasFill = false;  // stroke painted with `fill` instead of `color`
    FillStyle fill;
    friend bool operator==(const LineStyle&, const LineStyle&) = default;
};

struct StyleTable {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    friend bool operator==(const StyleTable&, const StyleTable&) = default;
};

// One shape record with absolute coordinates in twips (the file's deltas
// already summed up).
struct ShapeRecord {
    enum class Kind : uint8_t { StyleChange, Line, Curve };
    Kind kind = Kind::StyleChange;

    // StyleChange. Style indices are 1-based into the current style table;
    // 0 means none. A record with a new style table starts using
    // Shape::styles[styleTable] from then on (the indices of this record
    // already refer to it).
    bool hasMove = false;
    bool hasFill0 = false;
    bool hasFill1 = false;
    bool hasLine = false;
    int32_t styleTable = -1;  // index into Shape::styles when new styles start here
    uint32_t fill0 = 0;
    uint32_t fill1 = 0;
    uint32_t line = 0;

    // The pen position after the record: the move target (StyleChange with
    // hasMove) or the edge's end point (Line, Curve).
    int32_t x = 0;
    int32_t y = 0;
    // Control point of a Curve.
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const ShapeRecord&, const ShapeRecord&) = default;
};

// What the caches that keep work made of a definition know it by: a number
// no other definition of the process has. Every definition made, copied or
// assigned takes a new one, since its content may then differ; an address is
// no such identity, as a definition freed and another made can share it.
class DefinitionSerial {
  public:
    DefinitionSerial() : value_(Next()) {}
    DefinitionSerial(const DefinitionSerial&) : value_(Next()) {}
    DefinitionSerial& operator=(const DefinitionSerial&) {
        value_ = Next();
        return *this;
    }
    uint64_t Value() const { return value_; }

  private:
    static uint64_t Next() {
        static std::atomic<uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    uint64_t value_;
};

struct Shape {
    DefinitionSerial serial;
    uint16_t id = 0;
    int version = 1;  // DefineShape 1..4
    Rect bounds;
    Rect edgeBounds;                   // DefineShape4; equals bounds otherwise
    bool usesFillWindingRule = false;  // DefineShape4: non-zero instead of even-odd
    bool usesNonScalingStrokes = false;
    bool usesScalingStrokes = false;
    std::vector<StyleTable> styles;  // styles[0] is the table of the definition itself
    std::vector<ShapeRecord> records;
};

// DefineMorphShape / DefineMorphShape2. Start and end fill and line styles are
// paired by index; the end records carry only moves and edges, paired in order
// with the edges of the start records.
struct MorphShape {
    DefinitionSerial serial;
    uint16_t id = 0;
    int version = 1;
    Rect startBounds;
    Rect endBounds;
    Rect startEdgeBounds;
    Rect endEdgeBounds;
    bool usesNonScalingStrokes = false;
    bool usesScalingStrokes = false;
    std::vector<FillStyle> startFills;
    std::vector<FillStyle> endFills;
    std::vector<LineStyle> startLines;
    std::vector<LineStyle> endLines;
    std::vector<ShapeRecord> startRecords;
    std::vector<ShapeRecord> endRecords;
};

}  // namespace zel::swf
