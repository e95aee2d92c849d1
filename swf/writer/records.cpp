/*
 * Turns in-memory shapes, placements, filters and buttons into the bytes of SWF records and tag
 * bodies. The small writers append to a BitWriter that the caller owns; its bit position is the
 * state they share, so fields must go out in exactly the order a reader expects. The body
 * functions start their own writer, run the small writers in sequence and return the bytes without
 * a tag header. Rectangles, matrices and colour transforms convert values to integers, find one
 * common width, then write the width and the values. Shape records also carry index widths and a
 * pen position from one record to the next.
 */
#include "swf/writer/records.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zel::swf::writer {
namespace {

// Alpha is stored from shape version 3 on; for versions 1 and 2 `c.a` is dropped. A wrong version
// here changes the colour from four bytes to three and shifts everything after it.
void WriteColor(BitWriter& w, Rgba c, int shapeVersion) {
    if (shapeVersion >= 3)
        WriteRgba(w, c);
    else
        WriteRgb(w, c);
}

// Counts below 255 take one byte. In the extended form the byte 0xFF is a marker for a 16-bit
// count, so 300 goes out as 0xFF and then 300, and 255 itself needs the long form too.
void WriteCount(BitWriter& w, size_t n, bool extended) {
    if (n >= 0xFF && extended) {
        w.U8(0xFF);
        w.U16(static_cast<uint16_t>(n));
    } else {
        // Without the extended form a count of 255 cannot be told from the marker, so 254 is the
        // largest count accepted.
        if (n >= 0xFF) throw std::invalid_argument("too many styles for this shape version");
        w.U8(static_cast<uint8_t>(n));
    }
}

// Converts to 8.8 fixed point: 1.0 becomes 256 and 0.5 becomes 128. The result stays 32 bits wide
// so that the caller can measure how many bits it needs.
int32_t Mul88(double v) {
    return static_cast<int32_t>(std::lround(v * 256.0));
}
// Rounds to a whole number, halves away from zero: 12.5 gives 13 and -12.5 gives -13. WriteCxform
// also uses it for the add terms, which are not lengths.
int32_t Twips(double v) {
    return static_cast<int32_t>(std::lround(v));
}

// The fields before the miter limit add up to 16 bits, so a byte-aligned writer is aligned again
// after them. DefineMorphShapeBody shares this layout, so a change here affects both kinds of
// shape.
void WriteLineStyle2Flags(BitWriter& w, const LineStyle& l) {
    w.Ub(2, static_cast<uint32_t>(l.startCap));
    w.Ub(2, static_cast<uint32_t>(l.join));
    w.Bit(l.hasFill);
    w.Bit(l.noHScale);
    w.Bit(l.noVScale);
    w.Bit(l.pixelHinting);
    w.Ub(5, 0);
    w.Bit(l.noClose);
    w.Ub(2, static_cast<uint32_t>(l.endCap));
    // The limit is present only for miter joins, as 8.8 fixed point (3.0 is stored as 768). A
    // reader decides from the join bits whether to expect it.
    if (l.join == JoinStyle::Miter) w.U16(static_cast<uint16_t>(std::lround(l.miterLimit * 256.0)));
}

// Packs spread, interpolation and record count into one byte of 2 + 2 + 4 bits. `count` must equal
// the number of records the caller writes next, because nothing else marks where they end.
void WriteGradientFlags(BitWriter& w, const Gradient& g, size_t count) {
    w.Align();
    w.Ub(2, static_cast<uint32_t>(g.spread));
    w.Ub(2, static_cast<uint32_t>(g.interpolation));
    w.Ub(4, static_cast<uint32_t>(count));
}

// Writes each property as a start and end pair. The fill type comes from `s` alone, so `e` is read
// as if it had the same type, and colours carry alpha whatever the morph version.
void WriteMorphFillStyle(BitWriter& w, const FillStyle& s, const FillStyle& e) {
    w.U8(static_cast<uint8_t>(s.type));
    if (s.type == FillType::Solid) {
        WriteRgba(w, s.color);
        WriteRgba(w, e.color);
    } else if (s.IsGradient()) {
        WriteMatrix(w, s.matrix);
        WriteMatrix(w, e.matrix);
        size_t n = s.gradient.records.size();
        WriteGradientFlags(w, s.gradient, n);
        for (size_t i = 0; i < n; ++i) {
            // Both sides share one record count, taken from the start gradient. An end gradient
            // that is shorter is filled up with the start's own records, which then do not change
            // during the morph; surplus end records are ignored.
            const GradientRecord& b =
                i < e.gradient.records.size() ? e.gradient.records[i] : s.gradient.records[i];
            w.U8(s.gradient.records[i].ratio);
            WriteRgba(w, s.gradient.records[i].color);
            w.U8(b.ratio);
            WriteRgba(w, b.color);
        }
        if (s.type == FillType::FocalRadialGradient) {
            w.Fixed8(s.gradient.focalPoint);
            w.Fixed8(e.gradient.focalPoint);
        }
    } else {
        // A single bitmap id serves both ends; only the matrix can morph.
        w.U16(s.bitmapId);
        WriteMatrix(w, s.matrix);
        WriteMatrix(w, e.matrix);
    }
}

// Common signed width for the deltas of one edge. The record stores the width minus 2 in four
// bits, which allows 2 to 17 bits, hence the minimum of 2 here.
unsigned EdgeBits(std::initializer_list<int64_t> values) {
    unsigned n = 2;
    for (int64_t v : values) {
        // Seventeen signed bits hold -65536 to 65535. The test runs on the 64-bit value, before
        // the cast below could cut a larger delta down to one that seems to fit.
        if (v < -(int64_t{1} << 16) || v >= (int64_t{1} << 16)) {
            throw std::invalid_argument("edge too long for one shape record");
        }
        n = std::max(n, BitWriter::SbBits(static_cast<int32_t>(v)));
    }
    return n;
}

}  // namespace

// All four values share one width, set by the largest. For {0, 11000, 0, 8000} the 11000 needs 14
// bits and a sign, so n is 15 and the record takes 5 + 4 * 15 = 65 bits, padded to 9 bytes.
void WriteRect(BitWriter& w, const Rect& r) {
    w.Align();
    unsigned n = std::max({BitWriter::SbBits(r.xMin), BitWriter::SbBits(r.xMax),
                           BitWriter::SbBits(r.yMin), BitWriter::SbBits(r.yMax)});
    w.Ub(5, n);
    w.Sb(n, r.xMin);
    w.Sb(n, r.xMax);
    w.Sb(n, r.yMin);
    w.Sb(n, r.yMax);
    w.Align();
}

// Scale and rotation are optional pairs, each behind a presence bit and with a width of its own;
// the translation is always written. Aligning at both ends lets callers put byte fields on either
// side.
void WriteMatrix(BitWriter& w, const Matrix& m) {
    w.Align();
    // One differing value brings in both, since the pair shares a flag. With a = 1.5 and d = 1 the
    // 16.16 values are 98304 and 65536, and n is 18.
    bool hasScale = m.a != 1 || m.d != 1;
    w.Bit(hasScale);
    if (hasScale) {
        int32_t a = BitWriter::ToFixed(m.a), d = BitWriter::ToFixed(m.d);
        unsigned n = std::max(BitWriter::SbBits(a), BitWriter::SbBits(d));
        w.Ub(5, n);
        w.Sb(n, a);
        w.Sb(n, d);
    }
    bool hasRotate = m.b != 0 || m.c != 0;
    w.Bit(hasRotate);
    if (hasRotate) {
        int32_t b = BitWriter::ToFixed(m.b), c = BitWriter::ToFixed(m.c);
        unsigned n = std::max(BitWriter::SbBits(b), BitWriter::SbBits(c));
        w.Ub(5, n);
        w.Sb(n, b);
        w.Sb(n, c);
    }
    // Translation is held in whole units, not 16.16, so a fraction in tx or ty is rounded away
    // here.
    int32_t tx = Twips(m.tx), ty = Twips(m.ty);
    unsigned n = std::max(BitWriter::SbBits(tx), BitWriter::SbBits(ty));
    w.Ub(5, n);
    w.Sb(n, tx);
    w.Sb(n, ty);
    w.Align();
}

// Multipliers and add terms are two optional groups under one shared width. With `withAlpha` false
// the alpha entries are neither tested nor written, so an alpha change alone leaves both groups
// out.
void WriteCxform(BitWriter& w, const ColorTransform& cx, bool withAlpha) {
    w.Align();
    int32_t mul[4] = {Mul88(cx.rMul), Mul88(cx.gMul), Mul88(cx.bMul), Mul88(cx.aMul)};
    int32_t add[4] = {Twips(cx.rAdd), Twips(cx.gAdd), Twips(cx.bAdd), Twips(cx.aAdd)};
    int channels = withAlpha ? 4 : 3;
    bool hasMul = false, hasAdd = false;
    unsigned n = 0;
    // The tests use the converted integers, so a multiplier that rounds to 256 counts as unchanged
    // and does not force the group out.
    for (int i = 0; i < channels; ++i) {
        hasMul |= mul[i] != 256;
        hasAdd |= add[i] != 0;
    }
    // Needs its own pass, because a group that is present is written for all channels, unchanged
    // ones included. If only blue is 0.5, its 128 needs 9 bits but the 256 of red and green needs
    // 10; one combined loop would pass those two by before it saw blue.
    for (int i = 0; i < channels; ++i) {
        if (hasMul) n = std::max(n, BitWriter::SbBits(mul[i]));
        if (hasAdd) n = std::max(n, BitWriter::SbBits(add[i]));
    }
    // The flag order is add, then multiply, but the values below come in the opposite order.
    // Swapping either breaks decoding.
    w.Bit(hasAdd);
    w.Bit(hasMul);
    w.Ub(4, n);
    if (hasMul)
        for (int i = 0; i < channels; ++i)
            w.Sb(n, mul[i]);
    if (hasAdd)
        for (int i = 0; i < channels; ++i)
            w.Sb(n, add[i]);
    w.Align();
}

void WriteRgb(BitWriter& w, Rgba c) {
    w.U8(c.r);
    w.U8(c.g);
    w.U8(c.b);
}

void WriteRgba(BitWriter& w, Rgba c) {
    WriteRgb(w, c);
    w.U8(c.a);
}

void WriteArgb(BitWriter& w, Rgba c) {
    w.U8(c.a);
    WriteRgb(w, c);
}

// `focal` must agree with the fill type already written, because the focal point follows the
// records with no flag of its own.
void WriteGradient(BitWriter& w, const Gradient& g, int shapeVersion, bool focal) {
    WriteGradientFlags(w, g, g.records.size());
    for (const auto& rec : g.records) {
        w.U8(rec.ratio);
        WriteColor(w, rec.color, shapeVersion);
    }
    if (focal) w.Fixed8(g.focalPoint);
}

void WriteFillStyle(BitWriter& w, const FillStyle& f, int shapeVersion) {
    w.U8(static_cast<uint8_t>(f.type));
    if (f.type == FillType::Solid) {
        WriteColor(w, f.color, shapeVersion);
    } else if (f.IsGradient()) {
        WriteMatrix(w, f.matrix);
        WriteGradient(w, f.gradient, shapeVersion, f.type == FillType::FocalRadialGradient);
    } else {
        // Fill types that are neither solid nor gradient are written as bitmap fills: the
        // character id, then the matrix.
        w.U16(f.bitmapId);
        WriteMatrix(w, f.matrix);
    }
}

void WriteFillStyles(BitWriter& w, const std::vector<FillStyle>& v, int shapeVersion) {
    // Only shape version 2 and later may use the long count for fills; a version 1 shape with 255
    // or more fills throws.
    WriteCount(w, v.size(), shapeVersion >= 2);
    for (const auto& f : v)
        WriteFillStyle(w, f, shapeVersion);
}

void WriteLineStyle(BitWriter& w, const LineStyle& l, int shapeVersion) {
    w.U16(l.width);
    // Below version 4 a line is just width and colour. Version 4 puts caps, joins and scaling
    // flags after the width, and then a fill takes the place of the colour when `hasFill` is set.
    if (shapeVersion < 4) {
        WriteColor(w, l.color, shapeVersion);
        return;
    }
    WriteLineStyle2Flags(w, l);
    if (l.hasFill)
        WriteFillStyle(w, l.fill, shapeVersion);
    else
        WriteRgba(w, l.color);
}

void WriteLineStyles(BitWriter& w, const std::vector<LineStyle>& v, int shapeVersion) {
    WriteCount(w, v.size(), true);
    for (const auto& l : v)
        WriteLineStyle(w, l, shapeVersion);
}

// Turns absolute points into the deltas that edges store, tracking the pen in x and y and the
// current style index widths. A caller that passes a first table must already have written its
// styles, as DefineShapeBody does, because only the widths are written here.
void WriteShapeRecords(BitWriter& w, int shapeVersion, const std::vector<StyleTable>& styles,
                       size_t firstTable, const std::vector<ShapeRecord>& records) {
    w.Align();
    unsigned fillBits = 0, lineBits = 0;
    // A `firstTable` past the end gives zero-width indices. DefineMorphShapeBody relies on this
    // for its end shape, which has no styles.
    if (firstTable < styles.size()) {
        // Style indices start at 1 and 0 means none, so the width must hold the count itself: 3
        // fills need 2 bits, 4 fills need 3.
        fillBits = BitWriter::UbBits(static_cast<uint32_t>(styles[firstTable].fills.size()));
        lineBits = BitWriter::UbBits(static_cast<uint32_t>(styles[firstTable].lines.size()));
    }
    w.Ub(4, fillBits);
    w.Ub(4, lineBits);
    int64_t x = 0, y = 0;
    for (const auto& rec : records) {
        switch (rec.kind) {
            case ShapeRecord::Kind::StyleChange: {
                // A negative or out-of-range table number means that the record starts no new
                // table.
                bool newStyles =
                    rec.styleTable >= 0 && static_cast<size_t>(rec.styleTable) < styles.size();
                uint32_t flags = (newStyles ? 0x10u : 0u) | (rec.hasLine ? 0x08u : 0u) |
                                 (rec.hasFill1 ? 0x04u : 0u) | (rec.hasFill0 ? 0x02u : 0u) |
                                 (rec.hasMove ? 0x01u : 0u);
                if (flags == 0) break;  // would read as the end record
                w.Bit(false);
                // The fields that follow are in the order of the flags from the lowest bit to the
                // highest: move, fill0, fill1, line, new styles.
                w.Ub(5, flags);
                if (rec.hasMove) {
                    // A move is written as an absolute position, not as a delta from the pen, so
                    // it can use the full five-bit width and has no edge length limit.
                    unsigned n = std::max(BitWriter::SbBits(rec.x), BitWriter::SbBits(rec.y));
                    w.Ub(5, n);
                    w.Sb(n, rec.x);
                    w.Sb(n, rec.y);
                    x = rec.x;
                    y = rec.y;
                }
                // These indices use the widths in force before this record; widths of a new table
                // are written after it and apply from the next record on.
                if (rec.hasFill0) w.Ub(fillBits, rec.fill0);
                if (rec.hasFill1) w.Ub(fillBits, rec.fill1);
                if (rec.hasLine) w.Ub(lineBits, rec.line);
                if (newStyles) {
                    const StyleTable& t = styles[static_cast<size_t>(rec.styleTable)];
                    WriteFillStyles(w, t.fills, shapeVersion);
                    WriteLineStyles(w, t.lines, shapeVersion);
                    // The widths must be worked out again and written straight after the tables,
                    // since later records index into the new styles.
                    fillBits = BitWriter::UbBits(static_cast<uint32_t>(t.fills.size()));
                    lineBits = BitWriter::UbBits(static_cast<uint32_t>(t.lines.size()));
                    w.Ub(4, fillBits);
                    w.Ub(4, lineBits);
                }
                break;
            }
            case ShapeRecord::Kind::Line: {
                // Deltas run from the end of the previous record, so x and y must be updated after
                // each edge and each move or all later edges drift.
                int64_t dx = rec.x - x, dy = rec.y - y;
                unsigned n = EdgeBits({dx, dy});
                w.Bit(true);
                w.Bit(true);
                w.Ub(4, n - 2);
                // A line has three forms: both deltas, vertical only, or horizontal only, the last
                // two saving one delta. From (0, 0) to (200, 0) n is 9 and the record takes 2 + 4
                // + 2 + 9 = 17 bits. A zero-length line goes out as a vertical one with delta 0.
                if (dx != 0 && dy != 0) {
                    w.Bit(true);
                    w.Sb(n, static_cast<int32_t>(dx));
                    w.Sb(n, static_cast<int32_t>(dy));
                } else if (dx == 0) {
                    w.Bit(false);
                    w.Bit(true);
                    w.Sb(n, static_cast<int32_t>(dy));
                } else {
                    w.Bit(false);
                    w.Bit(false);
                    w.Sb(n, static_cast<int32_t>(dx));
                }
                x = rec.x;
                y = rec.y;
                break;
            }
            case ShapeRecord::Kind::Curve: {
                // The control point is relative to the pen, but the end point is relative to the
                // control point. From (0, 0) by (100, 0) to (100, 100) the deltas are 100, 0, 0,
                // 100.
                int64_t cdx = rec.cx - x, cdy = rec.cy - y, adx = rec.x - rec.cx,
                        ady = rec.y - rec.cy;
                unsigned n = EdgeBits({cdx, cdy, adx, ady});
                w.Bit(true);
                w.Bit(false);
                w.Ub(4, n - 2);
                w.Sb(n, static_cast<int32_t>(cdx));
                w.Sb(n, static_cast<int32_t>(cdy));
                w.Sb(n, static_cast<int32_t>(adx));
                w.Sb(n, static_cast<int32_t>(ady));
                x = rec.x;
                y = rec.y;
                break;
            }
        }
    }
    // The end record is a type bit of 0 followed by five zero flags.
    w.Bit(false);
    w.Ub(5, 0);
    w.Align();
}

std::vector<uint8_t> DefineShapeBody(const Shape& s) {
    BitWriter w;
    w.U16(s.id);
    WriteRect(w, s.bounds);
    // Version 4 adds the bounds of the bare edges and a byte of flags, five reserved bits and
    // three in use.
    if (s.version >= 4) {
        WriteRect(w, s.edgeBounds);
        w.Ub(5, 0);
        w.Bit(s.usesFillWindingRule);
        w.Bit(s.usesNonScalingStrokes);
        w.Bit(s.usesScalingStrokes);
    }
    StyleTable empty;
    // The first table is part of the tag itself, and the same table sets the index widths for the
    // records. A shape without tables gets two zero counts.
    const StyleTable& t = s.styles.empty() ? empty : s.styles[0];
    WriteFillStyles(w, t.fills, s.version);
    WriteLineStyles(w, t.lines, s.version);
    WriteShapeRecords(w, s.version, s.styles, 0, s.records);
    return w.Take();
}

std::vector<uint8_t> DefineMorphShapeBody(const MorphShape& m) {
    BitWriter w;
    w.U16(m.id);
    WriteRect(w, m.startBounds);
    WriteRect(w, m.endBounds);
    if (m.version >= 2) {
        WriteRect(w, m.startEdgeBounds);
        WriteRect(w, m.endEdgeBounds);
        w.Ub(6, 0);
        w.Bit(m.usesNonScalingStrokes);
        w.Bit(m.usesScalingStrokes);
    }
    // The offset to the end edges comes before the data it measures, so styles and edges are
    // gathered in a second writer and appended once the offset is known.
    BitWriter rest;
    WriteCount(rest, m.startFills.size(), true);
    for (size_t i = 0; i < m.startFills.size(); ++i) {
        WriteMorphFillStyle(rest, m.startFills[i],
                            i < m.endFills.size() ? m.endFills[i] : m.startFills[i]);
    }
    WriteCount(rest, m.startLines.size(), true);
    for (size_t i = 0; i < m.startLines.size(); ++i) {
        const LineStyle& s = m.startLines[i];
        // Start lines set the count. A missing end line falls back to its start line, and caps,
        // joins and flags are taken from the start line alone.
        const LineStyle& e = i < m.endLines.size() ? m.endLines[i] : s;
        rest.U16(s.width);
        rest.U16(e.width);
        if (m.version >= 2) {
            WriteLineStyle2Flags(rest, s);
            // A filled stroke has a morph fill in place of its two colours, so the colour writes
            // below must be skipped.
            if (s.hasFill) {
                WriteMorphFillStyle(rest, s.fill, e.fill);
                continue;
            }
        }
        WriteRgba(rest, s.color);
        WriteRgba(rest, e.color);
    }
    std::vector<StyleTable> startStyles(1);
    startStyles[0].fills = m.startFills;
    startStyles[0].lines = m.startLines;
    WriteShapeRecords(rest, 3, startStyles, 0, m.startRecords);
    // Counted from the first byte after the 32-bit offset field. The start records end aligned, so
    // this is a whole number of bytes.
    size_t endOffset = rest.Size();
    // The end shape repeats no styles. With an empty table list both index widths are zero, and no
    // record can start a new table.
    WriteShapeRecords(rest, 3, {}, 0, m.endRecords);
    w.U32(static_cast<uint32_t>(endOffset));
    w.Bytes(rest.Take());
    return w.Take();
}

// Version 1 has a fixed layout without flags; later versions begin with flags that say which
// optional fields follow. The writes below must keep their order and match those flags one for
// one.
std::vector<uint8_t> PlaceObjectBody(const PlaceObject& p) {
    BitWriter w;
    if (p.version == 1) {
        w.U16(p.characterId.value_or(0));
        w.U16(p.depth);
        WriteMatrix(w, p.matrix.value_or(Matrix{}));
        // No flag announces this transform in version 1; a reader can tell only from bytes left in
        // the body. It has no alpha.
        if (p.colorTransform) WriteCxform(w, *p.colorTransform, false);
        return w.Take();
    }
    uint8_t f = static_cast<uint8_t>((p.hasClipActions ? 0x80 : 0) | (p.clipDepth ? 0x40 : 0) |
                                     (p.name ? 0x20 : 0) | (p.ratio ? 0x10 : 0) |
                                     (p.colorTransform ? 0x08 : 0) | (p.matrix ? 0x04 : 0) |
                                     (p.characterId ? 0x02 : 0) | (p.move ? 0x01 : 0));
    w.U8(f);
    if (p.version >= 3) {
        // These bits say whether a value is given, not what it is. An object set to invisible has
        // the 0x20 bit on and a 0 byte later.
        uint8_t f2 = static_cast<uint8_t>((p.backgroundColor ? 0x40 : 0) | (p.visible ? 0x20 : 0) |
                                          (p.hasImage ? 0x10 : 0) | (p.className ? 0x08 : 0) |
                                          (p.cacheAsBitmap ? 0x04 : 0) | (p.blendMode ? 0x02 : 0) |
                                          (p.filters ? 0x01 : 0));
        w.U8(f2);
    }
    w.U16(p.depth);
    if (p.version >= 3 && p.className) w.String(*p.className);
    if (p.characterId) w.U16(*p.characterId);
    if (p.matrix) WriteMatrix(w, *p.matrix);
    if (p.colorTransform) WriteCxform(w, *p.colorTransform, true);
    if (p.ratio) w.U16(*p.ratio);
    if (p.name) w.String(*p.name);
    if (p.clipDepth) w.U16(*p.clipDepth);
    if (p.version >= 3) {
        if (p.filters) WriteFilterList(w, *p.filters);
        if (p.blendMode) w.U8(*p.blendMode);
        if (p.cacheAsBitmap) w.U8(*p.cacheAsBitmap ? 1 : 0);
        if (p.visible) w.U8(*p.visible ? 1 : 0);
        if (p.backgroundColor) WriteRgba(w, *p.backgroundColor);
    }
    if (p.hasClipActions) {
        // Reserved, all-events flags, the handlers, end flags (32-bit form).
        uint32_t all = 0;
        // The union of all handler events goes ahead of the handlers, so it has to be collected
        // first.
        for (const ClipAction& a : p.clipActions)
            all |= a.events;
        w.U16(0);
        w.U32(all);
        for (const ClipAction& a : p.clipActions) {
            w.U32(a.events);
            bool key = a.events & clip_events::kKeyPress;
            // The length covers the key code byte as well: 20 bytes of actions on a key press give
            // 21. Without the extra one a reader would end the handler a byte early.
            w.U32(static_cast<uint32_t>(a.actions.size() + (key ? 1 : 0)));
            if (key) w.U8(a.keyCode);
            w.Bytes(a.actions);
        }
        w.U32(0);
    }
    return w.Take();
}

std::vector<uint8_t> RemoveObjectBody(const RemoveObject& r) {
    BitWriter w;
    // Only version 1 names the character; later versions identify the object by depth alone.
    if (r.version == 1) w.U16(r.characterId);
    w.U16(r.depth);
    return w.Take();
}

std::vector<uint8_t> FrameLabelBody(const FrameLabel& l) {
    BitWriter w;
    w.String(l.name);
    // The anchor mark is an extra byte that is left out when unset, so its presence is seen from
    // the length of the body.
    if (l.anchor) w.U8(1);
    return w.Take();
}

namespace {

// Unsigned 8.8 fixed point, limited to its range: 1.5 becomes 384, while 300 would be 76800 and is
// held at 65535. Negative values become 0.
void WriteStrength(BitWriter& w, double s) {
    w.U16(static_cast<uint16_t>(std::clamp(std::lround(s * 256), 0L, 65535L)));
}

// The bevel layout gives one bit to `onTop` and leaves four for the passes; the other layout has
// five bits for them. Gradient filters use the bevel layout as well.
void WriteFlags(BitWriter& w, const Filter& f, bool bevelLayout) {
    uint8_t b = (f.inner ? 0x80 : 0) | (f.knockout ? 0x40 : 0) | (f.compositeSource ? 0x20 : 0);
    if (bevelLayout)
        b |= (f.onTop ? 0x10 : 0) | (f.passes & 0x0F);
    else
        b |= f.passes & 0x1F;
    w.U8(b);
}

}  // namespace

void WriteFilterList(BitWriter& w, const std::vector<Filter>& filters) {
    if (filters.size() > 255) throw std::invalid_argument("more than 255 filters");
    w.U8(static_cast<uint8_t>(filters.size()));
    for (const Filter& f : filters) {
        w.U8(static_cast<uint8_t>(f.type));
        // Drop shadow, glow and bevel have a fixed number of colours, so a missing one is written
        // as a default Rgba to keep the field sizes right.
        auto color = [&](size_t i) { WriteRgba(w, i < f.colors.size() ? f.colors[i] : Rgba{}); };
        switch (f.type) {
            case Filter::Type::DropShadow:
                color(0);
                w.Fixed(f.blurX);
                w.Fixed(f.blurY);
                w.Fixed(f.angle);
                w.Fixed(f.distance);
                WriteStrength(w, f.strength);
                WriteFlags(w, f, false);
                break;
            case Filter::Type::Blur:
                w.Fixed(f.blurX);
                w.Fixed(f.blurY);
                // The pass count sits in the upper five bits and the lower three stay zero, so 3
                // passes are stored as 0x18.
                w.U8(static_cast<uint8_t>((f.passes & 0x1F) << 3));
                break;
            case Filter::Type::Glow:
                color(0);
                w.Fixed(f.blurX);
                w.Fixed(f.blurY);
                WriteStrength(w, f.strength);
                WriteFlags(w, f, false);
                break;
            case Filter::Type::Bevel:
                color(0);
                color(1);
                w.Fixed(f.blurX);
                w.Fixed(f.blurY);
                w.Fixed(f.angle);
                w.Fixed(f.distance);
                WriteStrength(w, f.strength);
                WriteFlags(w, f, true);
                break;
            case Filter::Type::GradientGlow:
            case Filter::Type::GradientBevel: {
                // One count byte covers both lists, which are written one after the other, so they
                // must have the same length and at most 255 entries.
                if (f.colors.size() > 255 || f.ratios.size() != f.colors.size())
                    throw std::invalid_argument("gradient filter colours and ratios differ");
                w.U8(static_cast<uint8_t>(f.colors.size()));
                for (Rgba c : f.colors)
                    WriteRgba(w, c);
                for (uint8_t r : f.ratios)
                    w.U8(r);
                w.Fixed(f.blurX);
                w.Fixed(f.blurY);
                w.Fixed(f.angle);
                w.Fixed(f.distance);
                WriteStrength(w, f.strength);
                WriteFlags(w, f, true);
                break;
            }
            case Filter::Type::Convolution:
                // The matrix length is not stored; a reader works it out from the two dimensions,
                // so a mismatch would shift the fields after it.
                if (f.matrix.size() != size_t{f.matrixX} * f.matrixY)
                    throw std::invalid_argument("convolution matrix of the wrong size");
                w.U8(f.matrixX);
                w.U8(f.matrixY);
                w.Float(f.divisor);
                w.Float(f.bias);
                for (float v : f.matrix)
                    w.Float(v);
                WriteRgba(w, f.defaultColor);
                w.U8(static_cast<uint8_t>((f.clamp ? 0x02 : 0) | (f.preserveAlpha ? 0x01 : 0)));
                break;
            case Filter::Type::ColorMatrix:
                for (float v : f.colorMatrix)
                    w.Float(v);
                break;
        }
    }
}

// Writes the button records up to a zero byte, then the actions. Version 2 adds menu tracking, an
// offset to the actions, and a colour transform, filters and blend mode for each record; its
// actions are split into blocks with conditions.
std::vector<uint8_t> DefineButtonBody(const ButtonDefinition& b) {
    BitWriter w;
    w.U16(b.id);
    size_t offsetAt = 0;
    if (b.version >= 2) {
        w.U8(b.trackAsMenu ? 1 : 0);
        offsetAt = w.Size();
        w.U16(0);  // the action offset, set below
    }
    for (const ButtonRecord& r : b.records) {
        uint8_t flags = static_cast<uint8_t>((r.up ? 0x01 : 0) | (r.over ? 0x02 : 0) |
                                             (r.down ? 0x04 : 0) | (r.hitTest ? 0x08 : 0));
        if (b.version >= 2)
            flags = static_cast<uint8_t>(flags | (r.filters ? 0x10 : 0) | (r.blendMode ? 0x20 : 0));
        // A zero flag byte is what ends the record list, so such a record would cut the list
        // short.
        if (flags == 0) throw std::invalid_argument("a button record in no state");
        w.U8(flags);
        w.U16(r.characterId);
        w.U16(r.depth);
        WriteMatrix(w, r.matrix);
        if (b.version >= 2) {
            WriteCxform(w, r.colorTransform, true);
            if (r.filters) WriteFilterList(w, *r.filters);
            if (r.blendMode) w.U8(*r.blendMode);
        }
    }
    w.U8(0);
    if (b.version == 1) {
        // Version 1 has no conditions or sizes: the action bytes of the entries are simply joined.
        for (const ButtonAction& a : b.actions)
            w.Bytes(a.actions);
        return w.Take();
    }
    std::vector<uint8_t> out = w.Take();
    if (!b.actions.empty()) {
        // The offset counts from the offset field itself. With no records the body so far is 6
        // bytes and the field is at 3, so the offset is 3. Without actions the field keeps its 0.
        size_t offset = out.size() - offsetAt;
        out[offsetAt] = static_cast<uint8_t>(offset & 0xFF);
        out[offsetAt + 1] = static_cast<uint8_t>(offset >> 8);
    }
    for (size_t i = 0; i < b.actions.size(); ++i) {
        const ButtonAction& a = b.actions[i];
        // Each size covers its own four-byte head, so 10 bytes of actions give 14 and lead to the
        // next block. A size of 0 marks the last block.
        size_t size = i + 1 == b.actions.size() ? 0 : a.actions.size() + 4;
        if (size > 0xFFFF) throw std::invalid_argument("button actions too long");
        out.push_back(static_cast<uint8_t>(size & 0xFF));
        out.push_back(static_cast<uint8_t>(size >> 8));
        // The conditions go high byte first, unlike the size before them.
        out.push_back(static_cast<uint8_t>(a.conditions >> 8));
        out.push_back(static_cast<uint8_t>(a.conditions & 0xFF));
        out.insert(out.end(), a.actions.begin(), a.actions.end());
    }
    return out;
}

std::vector<uint8_t> DefineButtonCxformBody(const ButtonCxform& c) {
    BitWriter w;
    w.U16(c.id);
    // This tag holds a transform without alpha, unlike the ones inside version 2 button records.
    WriteCxform(w, c.colorTransform, false);
    return w.Take();
}

std::vector<uint8_t> DefineScalingGridBody(const ScalingGrid& g) {
    BitWriter w;
    w.U16(g.id);
    WriteRect(w, g.splitter);
    return w.Take();
}

}  // namespace zel::swf::writer
