// Writers of the SWF records, the mirror of swf/format/records.h: each Write
// function produces the bytes that the matching Read function decodes back to
// the same value. Bit widths are always the fewest that hold the values.
#pragma once

#include <cstdint>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/types.h"
#include "swf/format/button.h"
#include "swf/format/records.h"
#include "swf/writer/bit_writer.h"

namespace zel::swf::writer {

void WriteRect(BitWriter& w, const Rect& r);
void WriteMatrix(BitWriter& w, const Matrix& m);
void WriteCxform(BitWriter& w, const ColorTransform& cx, bool withAlpha);
void WriteRgb(BitWriter& w, Rgba c);
void WriteRgba(BitWriter& w, Rgba c);
void WriteArgb(BitWriter& w, Rgba c);

void WriteGradient(BitWriter& w, const Gradient& g, int shapeVersion, bool focal);
void WriteFillStyle(BitWriter& w, const FillStyle& f, int shapeVersion);
void WriteFillStyles(BitWriter& w, const std::vector<FillStyle>& v, int shapeVersion);
void WriteLineStyle(BitWriter& w, const LineStyle& l, int shapeVersion);
void WriteLineStyles(BitWriter& w, const std::vector<LineStyle>& v, int shapeVersion);

// Shape records with absolute coordinates (as ReadShapeRecords returns them),
// an end record appended. `firstTable` is the style table in force at the
// start; records that start a new table take it from `styles`. Throws
// std::invalid_argument for an edge too long for one record.
void WriteShapeRecords(BitWriter& w, int shapeVersion, const std::vector<StyleTable>& styles,
                       size_t firstTable, const std::vector<ShapeRecord>& records);

// FILTERLIST. Throws std::invalid_argument for more than 255 filters or a
// filter whose lists do not fit its sizes.
void WriteFilterList(BitWriter& w, const std::vector<Filter>& filters);

// Tag bodies.
std::vector<uint8_t> DefineShapeBody(const Shape& s);
std::vector<uint8_t> DefineMorphShapeBody(const MorphShape& m);
std::vector<uint8_t> PlaceObjectBody(const PlaceObject& p);
std::vector<uint8_t> RemoveObjectBody(const RemoveObject& r);
std::vector<uint8_t> FrameLabelBody(const FrameLabel& l);
// DefineButton or DefineButton2 after b.version. Throws std::invalid_argument
// for a record in no state or actions too long for their size field.
std::vector<uint8_t> DefineButtonBody(const ButtonDefinition& b);
std::vector<uint8_t> DefineButtonCxformBody(const ButtonCxform& c);
std::vector<uint8_t> DefineScalingGridBody(const ScalingGrid& g);

}  // namespace zel::swf::writer
