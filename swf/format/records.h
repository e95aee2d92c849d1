// The records of the SWF format, decoded: basic records (RECT, MATRIX, CXFORM,
// colours), shape and morph-shape definitions into swf/core/shape.h, and the
// display-list tags. Each Read function reads one record from a Reader and
// throws FormatError on data that breaks the format. swf/writer/ has the
// matching Write function for each, and one table of (bytes, value) per record
// tests both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/types.h"
#include "swf/format/filters.h"
#include "swf/format/reader.h"

namespace zel::swf {

Rect ReadRect(Reader& r);
Matrix ReadMatrix(Reader& r);
// CXFORM (withAlpha false: alpha untouched) or CXFORMWITHALPHA.
ColorTransform ReadCxform(Reader& r, bool withAlpha);
Rgba ReadRgb(Reader& r);
Rgba ReadRgba(Reader& r);
Rgba ReadArgb(Reader& r);

// `shapeVersion` is 1..4 for DefineShape1..4 (colours carry alpha from 3 on).
Gradient ReadGradient(Reader& r, int shapeVersion, bool focal);
FillStyle ReadFillStyle(Reader& r, int shapeVersion);
std::vector<FillStyle> ReadFillStyles(Reader& r, int shapeVersion);
LineStyle ReadLineStyle(Reader& r, int shapeVersion);
std::vector<LineStyle> ReadLineStyles(Reader& r, int shapeVersion);

// Shape records up to and including the end record, with absolute
// coordinates, appended to `out`. New style tables (shape versions 2..4) are
// appended to `styles` when `styles` is given (its last table is the one in
// force at the start); morph shapes pass none and the sizes of their style
// arrays. A style index beyond the table in force reads as 0 (none), so
// decoded shapes only hold valid indices.
void ReadShapeRecords(Reader& r, int shapeVersion, std::vector<StyleTable>* styles,
                      std::vector<ShapeRecord>& out, size_t morphFills = 0, size_t morphLines = 0);

// Tag bodies. `version` is the definition's version (DefineShape3 is 3).
Shape ReadDefineShape(Reader& r, int version);
MorphShape ReadDefineMorphShape(Reader& r, int version);

// Clip events of a clip action (the 32-bit form of SWF 6 and later; SWF 5
// has the low 16 bits only).
namespace clip_events {
inline constexpr uint32_t kLoad = 1u << 0;
inline constexpr uint32_t kEnterFrame = 1u << 1;
inline constexpr uint32_t kUnload = 1u << 2;
inline constexpr uint32_t kMouseMove = 1u << 3;
inline constexpr uint32_t kMouseDown = 1u << 4;
inline constexpr uint32_t kMouseUp = 1u << 5;
inline constexpr uint32_t kKeyDown = 1u << 6;
inline constexpr uint32_t kKeyUp = 1u << 7;
inline constexpr uint32_t kData = 1u << 8;
inline constexpr uint32_t kInitialize = 1u << 9;
inline constexpr uint32_t kPress = 1u << 10;
inline constexpr uint32_t kRelease = 1u << 11;
inline constexpr uint32_t kReleaseOutside = 1u << 12;
inline constexpr uint32_t kRollOver = 1u << 13;
inline constexpr uint32_t kRollOut = 1u << 14;
inline constexpr uint32_t kDragOver = 1u << 15;
inline constexpr uint32_t kDragOut = 1u << 16;
inline constexpr uint32_t kKeyPress = 1u << 17;
inline constexpr uint32_t kConstruct = 1u << 18;
}  // namespace clip_events

// One handler of a placed clip: the events it answers, and its actions.
struct ClipAction {
    uint32_t events = 0;
    uint8_t keyCode = 0;  // kKeyPress only
    std::vector<uint8_t> actions;
    friend bool operator==(const ClipAction&, const ClipAction&) = default;
};

// PlaceObject, PlaceObject2 and PlaceObject3 in one form; the fields a tag
// leaves out are empty.
struct PlaceObject {
    int version = 2;  // 1, 2 or 3
    uint16_t depth = 0;
    bool move = false;  // PlaceObject2/3: modify the object at `depth`
    std::optional<uint16_t> characterId;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> colorTransform;
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clipDepth;
    // PlaceObject3 only. The class name comes with its own flag alone: files
    // that also set the image flag with a character carry none.
    std::optional<std::string> className;
    bool hasImage = false;  // the character placed is a bitmap
    std::optional<uint8_t> blendMode;
    std::optional<bool> cacheAsBitmap;
    std::optional<bool> visible;
    std::optional<Rgba> backgroundColor;
    std::optional<std::vector<Filter>> filters;  // an empty list clears the filters
    bool hasClipActions = false;
    std::vector<ClipAction> clipActions;
    friend bool operator==(const PlaceObject&, const PlaceObject&) = default;
};

// `tagVersion` is 1, 2 or 3 (PlaceObject, PlaceObject2, PlaceObject3);
// `swfVersion` decides the width of clip event flags (16 bits before 6).
// A clip-action list cut short keeps the handlers read before the cut.
PlaceObject ReadPlaceObject(Reader& r, int tagVersion, int swfVersion = 10);

struct RemoveObject {
    int version = 2;
    uint16_t characterId = 0;  // RemoveObject (1) only
    uint16_t depth = 0;
    friend bool operator==(const RemoveObject&, const RemoveObject&) = default;
};
RemoveObject ReadRemoveObject(Reader& r, int tagVersion);

struct FrameLabel {
    std::string name;
    bool anchor = false;
    friend bool operator==(const FrameLabel&, const FrameLabel&) = default;
};
FrameLabel ReadFrameLabel(Reader& r);

}  // namespace zel::swf
