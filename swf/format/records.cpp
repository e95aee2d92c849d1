/*
 * Decodes a movie's binary records, from rectangles, matrices and colours up to shapes, morph
 * shapes and display-list tags. The larger functions call the smaller ones in the order of the
 * fields in the data. One Reader passed down carries the position, the partly read bits and the
 * decode budget, so swapping two reads changes what both return. Style arrays are decoded ahead of
 * the shape records, because their sizes bound the style indices those records may hold. A
 * FormatError passes through to the caller, except from a broken clip-action list, which
 * ReadPlaceObject absorbs.
 */
#include "swf/format/records.h"

#include <algorithm>
#include <limits>

namespace zel::swf {
namespace {

// Takes 64 bits so that the caller's sum is exact before it is clamped: 2147483647 + 10 comes back
// as 2147483647 instead of overflowing.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Colours before version 3 are three bytes long and get alpha 255 from ReadRgb.
Rgba ReadColor(Reader& r, int shapeVersion) {
    return shapeVersion >= 3 ? ReadRgba(r) : ReadRgb(r);
}

// Count of a FILLSTYLEARRAY, LINESTYLEARRAY or morph variant: 8 bits, or 16
// after an 0xFF escape.
size_t ReadStyleCount(Reader& r, bool extended) {
    size_t n = r.U8();
    // The bytes FF 2C 01 give 300. Without `extended`, 0xFF is a plain count of 255 and the next
    // two bytes belong to the first style.
    if (n == 0xFF && extended) n = r.U16();
    return n;
}

// Values 0 and 3 both give Round, so no value of the two-bit field fails.
CapStyle ToCap(uint32_t v) {
    return v == 1 ? CapStyle::None : v == 2 ? CapStyle::Square : CapStyle::Round;
}
JoinStyle ToJoin(uint32_t v) {
    return v == 1 ? JoinStyle::Bevel : v == 2 ? JoinStyle::Miter : JoinStyle::Round;
}

// The flag bits of LINESTYLE2 and MORPHLINESTYLE2, up to the miter limit.
void ReadLineStyle2Flags(Reader& r, LineStyle& ls) {
    // These reads add up to 16 bits, the five skipped ones included, so whatever follows starts on
    // a byte boundary.
    ls.startCap = ToCap(r.Ub(2));
    ls.join = ToJoin(r.Ub(2));
    ls.hasFill = r.Bit();
    ls.noHScale = r.Bit();
    ls.noVScale = r.Bit();
    ls.pixelHinting = r.Bit();
    r.Ub(5);
    ls.noClose = r.Bit();
    ls.endCap = ToCap(r.Ub(2));
    // The limit is in the data for miter joins only; reading it for another join would eat the
    // start of the fill or colour. It is 8.8 fixed point: 0x0300 is 3.0.
    if (ls.join == JoinStyle::Miter) ls.miterLimit = r.U16() / 256.0;
}

// Spread, interpolation and count share one byte, so a gradient has at most 15 records. Unlisted
// spread values fall back to Pad.
void ReadGradientFlags(Reader& r, Gradient& g, size_t& count) {
    uint32_t spread = r.Ub(2);
    uint32_t interp = r.Ub(2);
    count = r.Ub(4);
    g.spread = spread == 1   ? SpreadMode::Reflect
               : spread == 2 ? SpreadMode::Repeat
                             : SpreadMode::Pad;
    g.interpolation = interp == 1 ? InterpolationMode::LinearRgb : InterpolationMode::Normal;
}

// The type decides how many bytes follow, so an unknown one throws: there would be no way to find
// the start of the next style.
FillType ToFillType(uint8_t t) {
    switch (t) {
        case 0x00:
        case 0x10:
        case 0x12:
        case 0x13:
        case 0x40:
        case 0x41:
        case 0x42:
        case 0x43:
            return static_cast<FillType>(t);
        default:
            throw FormatError("unknown fill style type " + std::to_string(t));
    }
}

// Start and end values alternate field by field in the data, while the type, the bitmap id and the
// gradient flags are stored once and copied to both ends.
void ReadMorphFillStyle(Reader& r, FillStyle& s, FillStyle& e) {
    s.type = e.type = ToFillType(r.U8());
    if (s.type == FillType::Solid) {
        s.color = ReadRgba(r);
        e.color = ReadRgba(r);
    } else if (s.IsGradient()) {
        s.matrix = ReadMatrix(r);
        e.matrix = ReadMatrix(r);
        size_t n = 0;
        ReadGradientFlags(r, s.gradient, n);
        e.gradient.spread = s.gradient.spread;
        e.gradient.interpolation = s.gradient.interpolation;
        // An entry yields one record for each end, so 8 entries are charged as 16 records.
        r.ChargeFor<GradientRecord>(2 * n);
        for (size_t i = 0; i < n; ++i) {
            GradientRecord a, b;
            a.ratio = r.U8();
            a.color = ReadRgba(r);
            b.ratio = r.U8();
            b.color = ReadRgba(r);
            s.gradient.records.push_back(a);
            e.gradient.records.push_back(b);
        }
        if (s.type == FillType::FocalRadialGradient) {
            s.gradient.focalPoint = r.Fixed8();
            e.gradient.focalPoint = r.Fixed8();
        }
    } else {
        s.bitmapId = e.bitmapId = r.U16();
        s.matrix = ReadMatrix(r);
        e.matrix = ReadMatrix(r);
    }
}

}  // namespace

// One 5-bit width serves all four signed values, and both x values come before the y values. With
// a width of 15 the record is 5 + 60 = 65 bits, and the closing Align drops the 7 bits left in the
// ninth byte.
Rect ReadRect(Reader& r) {
    r.Align();
    unsigned n = r.Ub(5);
    Rect rc;
    rc.xMin = r.Sb(n);
    rc.xMax = r.Sb(n);
    rc.yMin = r.Sb(n);
    rc.yMax = r.Sb(n);
    r.Align();
    return rc;
}

// The a/d and b/c pairs each have a presence flag and a width of their own; an absent pair keeps
// the defaults of Matrix. The translation has no flag and is in whole units, while the pairs are
// 16.16 fixed point: a raw 32768 is 0.5.
Matrix ReadMatrix(Reader& r) {
    r.Align();
    Matrix m;
    if (r.Bit()) {
        unsigned n = r.Ub(5);
        m.a = r.Fb(n);
        m.d = r.Fb(n);
    }
    if (r.Bit()) {
        unsigned n = r.Ub(5);
        m.b = r.Fb(n);
        m.c = r.Fb(n);
    }
    unsigned n = r.Ub(5);
    m.tx = r.Sb(n);
    m.ty = r.Sb(n);
    r.Align();
    return m;
}

// The add flag comes first, but the multipliers precede the add terms in the data. Both groups
// share one width. Multipliers are scaled by 256, so a raw 128 halves a channel; add terms are
// taken as they are.
ColorTransform ReadCxform(Reader& r, bool withAlpha) {
    r.Align();
    ColorTransform cx;
    bool hasAdd = r.Bit();
    bool hasMul = r.Bit();
    unsigned n = r.Ub(4);
    if (hasMul) {
        cx.rMul = r.Sb(n) / 256.0;
        cx.gMul = r.Sb(n) / 256.0;
        cx.bMul = r.Sb(n) / 256.0;
        if (withAlpha) cx.aMul = r.Sb(n) / 256.0;
    }
    if (hasAdd) {
        cx.rAdd = r.Sb(n);
        cx.gAdd = r.Sb(n);
        cx.bAdd = r.Sb(n);
        if (withAlpha) cx.aAdd = r.Sb(n);
    }
    r.Align();
    return cx;
}

Rgba ReadRgb(Reader& r) {
    auto b = r.Bytes(3);
    return {b[0], b[1], b[2], 255};
}

Rgba ReadRgba(Reader& r) {
    auto b = r.Bytes(4);
    return {b[0], b[1], b[2], b[3]};
}

// Alpha is the first byte in the data and the last member of the result.
Rgba ReadArgb(Reader& r) {
    auto b = r.Bytes(4);
    return {b[1], b[2], b[3], b[0]};
}

Gradient ReadGradient(Reader& r, int shapeVersion, bool focal) {
    r.Align();
    Gradient g;
    size_t n = 0;
    ReadGradientFlags(r, g, n);
    r.ChargeFor<GradientRecord>(n);
    g.records.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        GradientRecord rec;
        rec.ratio = r.U8();
        rec.color = ReadColor(r, shapeVersion);
        g.records.push_back(rec);
    }
    // The focal point follows the records, so it can be read only after the loop.
    if (focal) g.focalPoint = r.Fixed8();
    return g;
}

FillStyle ReadFillStyle(Reader& r, int shapeVersion) {
    FillStyle f;
    f.type = ToFillType(r.U8());
    if (f.type == FillType::Solid) {
        f.color = ReadColor(r, shapeVersion);
    } else if (f.IsGradient()) {
        f.matrix = ReadMatrix(r);
        f.gradient = ReadGradient(r, shapeVersion, f.type == FillType::FocalRadialGradient);
    } else {
        f.bitmapId = r.U16();
        f.matrix = ReadMatrix(r);
    }
    return f;
}

std::vector<FillStyle> ReadFillStyles(Reader& r, int shapeVersion) {
    size_t n = ReadStyleCount(r, shapeVersion >= 2);
    // The full count is charged before any storage is reserved.
    r.ChargeFor<FillStyle>(n);
    std::vector<FillStyle> v;
    // A style takes at least one byte, so a count above the remaining bytes cannot be met. A count
    // of 65535 with 100 bytes left reserves 100 slots, and the loop then throws at the end of the
    // data.
    v.reserve(std::min(n, r.Remaining()));
    for (size_t i = 0; i < n; ++i)
        v.push_back(ReadFillStyle(r, shapeVersion));
    return v;
}

// Before version 4 a line is a width and a colour. From version 4 on, flags follow the width and
// choose between a fill style and an RGBA colour.
LineStyle ReadLineStyle(Reader& r, int shapeVersion) {
    LineStyle ls;
    ls.width = r.U16();
    if (shapeVersion < 4) {
        ls.color = ReadColor(r, shapeVersion);
        return ls;
    }
    ReadLineStyle2Flags(r, ls);
    if (ls.hasFill) {
        ls.fill = ReadFillStyle(r, shapeVersion);
    } else {
        ls.color = ReadRgba(r);
    }
    return ls;
}

std::vector<LineStyle> ReadLineStyles(Reader& r, int shapeVersion) {
    // The 0xFF escape holds for line counts in version 1 too, unlike for fill counts.
    size_t n = ReadStyleCount(r, true);
    r.ChargeFor<LineStyle>(n);
    std::vector<LineStyle> v;
    v.reserve(std::min(n, r.Remaining()));
    for (size_t i = 0; i < n; ++i)
        v.push_back(ReadLineStyle(r, shapeVersion));
    return v;
}

// Walks bit-packed records with a pen (x, y), turning deltas into absolute positions. A first bit
// of 0 means a style change or the end; 1 is followed by a bit that picks a line (1) or a curve
// (0). Records are not byte-aligned between each other, so an Align inside the loop would lose
// data.
void ReadShapeRecords(Reader& r, int shapeVersion, std::vector<StyleTable>* styles,
                      std::vector<ShapeRecord>& out, size_t morphFills, size_t morphLines) {
    r.Align();
    size_t fills = styles && !styles->empty() ? styles->back().fills.size() : morphFills;
    size_t lines = styles && !styles->empty() ? styles->back().lines.size() : morphLines;
    unsigned fillBits = r.Ub(4);
    unsigned lineBits = r.Ub(4);
    int64_t x = 0, y = 0;
    for (;;) {
        ShapeRecord rec;
        if (!r.Bit()) {
            uint32_t flags = r.Ub(5);
            // A style change with no flags set is the end record.
            if (flags == 0) break;
            rec.kind = ShapeRecord::Kind::StyleChange;
            if (flags & 0x01) {
                unsigned n = r.Ub(5);
                // A move replaces the pen position instead of adding to it: from (100, 50), a move
                // of (20, 30) leads to (20, 30).
                x = r.Sb(n);
                y = r.Sb(n);
                rec.hasMove = true;
            }
            if (flags & 0x02) {
                rec.hasFill0 = true;
                rec.fill0 = r.Ub(fillBits);
            }
            if (flags & 0x04) {
                rec.hasFill1 = true;
                rec.fill1 = r.Ub(fillBits);
            }
            if (flags & 0x08) {
                rec.hasLine = true;
                rec.line = r.Ub(lineBits);
            }
            // The indices above were read with the old bit widths, so the new table and its widths
            // must be read after them. The indices are then checked against the new table.
            if (flags & 0x10) {
                if (!styles) throw FormatError("new style table inside a morph shape");
                StyleTable t;
                t.fills = ReadFillStyles(r, shapeVersion);
                t.lines = ReadLineStyles(r, shapeVersion);
                fillBits = r.Ub(4);
                lineBits = r.Ub(4);
                // The size before the push is the index the new table will get: with the shape's
                // first table at 0, the next is 1.
                rec.styleTable = static_cast<int32_t>(styles->size());
                // The sizes must be taken before the move below empties `t`.
                fills = t.fills.size();
                lines = t.lines.size();
                styles->push_back(std::move(t));
            }
            // Indices count from 1, with 0 for none: in a table of 3 fills, 3 is valid and 4
            // becomes 0.
            if (rec.fill0 > fills) rec.fill0 = 0;
            if (rec.fill1 > fills) rec.fill1 = 0;
            if (rec.line > lines) rec.line = 0;
        } else if (r.Bit()) {
            // The 4-bit field stores the width less 2, so deltas are 2 to 17 bits wide.
            unsigned n = r.Ub(4) + 2;
            int64_t dx = 0, dy = 0;
            // A set bit means both deltas follow. Otherwise one more bit tells a vertical line (dy
            // only) from a horizontal one (dx only).
            if (r.Bit()) {
                dx = r.Sb(n);
                dy = r.Sb(n);
            } else if (r.Bit()) {
                dy = r.Sb(n);
            } else {
                dx = r.Sb(n);
            }
            rec.kind = ShapeRecord::Kind::Line;
            x += dx;
            y += dy;
        } else {
            unsigned n = r.Ub(4) + 2;
            // Separate declarators are evaluated left to right, so the four reads keep the order
            // of the data; as arguments of one function call they would not be sure to.
            int64_t cdx = r.Sb(n), cdy = r.Sb(n), adx = r.Sb(n), ady = r.Sb(n);
            rec.kind = ShapeRecord::Kind::Curve;
            // The control point is relative to the pen and the anchor to the control point: pen
            // 100 with deltas 10 and 5 gives control 110 and anchor 115.
            int64_t cx = x + cdx, cy = y + cdy;
            x = Saturate(cx + adx);
            y = Saturate(cy + ady);
            rec.cx = Saturate(cx);
            rec.cy = Saturate(cy);
        }
        // Clamping after each record keeps the casts below lossless and the next 64-bit sums far
        // from overflow.
        x = Saturate(x);
        y = Saturate(y);
        rec.x = static_cast<int32_t>(x);
        rec.y = static_cast<int32_t>(y);
        // The data gives no record count up front, so records are charged one at a time.
        r.ChargeFor<ShapeRecord>(1);
        out.push_back(rec);
    }
    r.Align();
}

Shape ReadDefineShape(Reader& r, int version) {
    Shape s;
    s.version = version;
    s.id = r.U16();
    s.bounds = ReadRect(r);
    s.edgeBounds = s.bounds;
    if (version >= 4) {
        s.edgeBounds = ReadRect(r);
        // Five skipped bits and three flags fill one byte.
        r.Ub(5);
        s.usesFillWindingRule = r.Bit();
        s.usesNonScalingStrokes = r.Bit();
        s.usesScalingStrokes = r.Bit();
    }
    StyleTable t;
    t.fills = ReadFillStyles(r, version);
    t.lines = ReadLineStyles(r, version);
    // The first table must be in place before the records are read: ReadShapeRecords takes its
    // index limits from the last table.
    s.styles.push_back(std::move(t));
    ReadShapeRecords(r, version, &s.styles, s.records);
    return s;
}

MorphShape ReadDefineMorphShape(Reader& r, int version) {
    MorphShape m;
    m.version = version;
    m.id = r.U16();
    m.startBounds = ReadRect(r);
    m.endBounds = ReadRect(r);
    m.startEdgeBounds = m.startBounds;
    m.endEdgeBounds = m.endBounds;
    if (version >= 2) {
        m.startEdgeBounds = ReadRect(r);
        m.endEdgeBounds = ReadRect(r);
        r.Ub(6);
        m.usesNonScalingStrokes = r.Bit();
        m.usesScalingStrokes = r.Bit();
    }
    r.U32();  // offset of the end edges: they follow the start edges anyway
    size_t nFills = ReadStyleCount(r, true);
    // A fill entry becomes two FillStyles, one for each end.
    r.ChargeFor<FillStyle>(2 * nFills);
    for (size_t i = 0; i < nFills; ++i) {
        FillStyle s, e;
        ReadMorphFillStyle(r, s, e);
        m.startFills.push_back(std::move(s));
        m.endFills.push_back(std::move(e));
    }
    size_t nLines = ReadStyleCount(r, true);
    r.ChargeFor<LineStyle>(2 * nLines);
    for (size_t i = 0; i < nLines; ++i) {
        LineStyle s, e;
        s.width = r.U16();
        e.width = r.U16();
        if (version >= 2) {
            ReadLineStyle2Flags(r, s);
            // The copy gives the end line the same caps, join, flags and miter limit, but also the
            // start width, so the end width is saved and put back.
            uint16_t w = e.width;
            e = s;
            e.width = w;
            if (s.hasFill) {
                ReadMorphFillStyle(r, s.fill, e.fill);
            } else {
                s.color = ReadRgba(r);
                e.color = ReadRgba(r);
            }
        } else {
            s.color = ReadRgba(r);
            e.color = ReadRgba(r);
        }
        m.startLines.push_back(std::move(s));
        m.endLines.push_back(std::move(e));
    }
    // The start and end style arrays grow together, so the start sizes serve both edge lists. With
    // no style tables passed, a new-table flag throws before the shape version is used.
    ReadShapeRecords(r, 3, nullptr, m.startRecords, m.startFills.size(), m.startLines.size());
    ReadShapeRecords(r, 3, nullptr, m.endRecords, m.startFills.size(), m.startLines.size());
    return m;
}

namespace {

void ReadClipActions(Reader& r, int swfVersion, std::vector<ClipAction>& out) {
    auto flags = [&]() -> uint32_t { return swfVersion >= 6 ? r.U32() : r.U16(); };
    r.U16();  // reserved
    // The runtime sends a clip only the events this union names: a handler
    // for any other never runs.
    const uint32_t all = flags();
    while (r.Remaining() > 0) {
        uint32_t events = flags();
        if (events == 0) return;
        uint32_t size = r.U32();
        if (size > r.Remaining()) return;  // a cut-off handler is dropped
        // A reader of its own confines the handler to its stated size, and `r` already stands at
        // the next handler whatever is done with this one.
        Reader body = r.Sub(size);
        ClipAction a;
        a.events = events & all;
        // Tests the handler's own flags, not the masked ones: the key byte is in the data even
        // when the union leaves the event out, and would otherwise be taken as code.
        if ((events & clip_events::kKeyPress) && !body.AtEnd()) a.keyCode = body.U8();
        if (a.events == 0) continue;
        auto code = body.Rest();
        // The cost is a fraction of the code size plus 1, so empty handlers count too: 640 bytes
        // cost 11.
        r.Charge(1 + code.size() / 64);
        a.actions.assign(code.begin(), code.end());
        out.push_back(std::move(a));
    }
}

}  // namespace

PlaceObject ReadPlaceObject(Reader& r, int tagVersion, int swfVersion) {
    PlaceObject p;
    p.version = tagVersion;
    if (tagVersion == 1) {
        p.characterId = r.U16();
        p.depth = r.U16();
        p.matrix = ReadMatrix(r);
        // Version 1 has no flags; leftover bytes are the only sign of a colour transform, so `r`
        // must end where the tag body ends.
        if (!r.AtEnd()) p.colorTransform = ReadCxform(r, false);
        return p;
    }
    uint8_t f = r.U8();
    // With zero here for version 2, the PlaceObject3 fields stay off. In version 3 this byte comes
    // before the depth.
    uint8_t f2 = tagVersion >= 3 ? r.U8() : 0;
    p.depth = r.U16();
    p.move = f & 0x01;
    bool hasCharacter = f & 0x02;
    p.hasImage = tagVersion >= 3 && (f2 & 0x10);
    // The class name precedes the character id, although the other fields of the second flag byte
    // come after the clip depth.
    if (tagVersion >= 3 && (f2 & 0x08)) p.className = r.String();
    if (hasCharacter) p.characterId = r.U16();
    if (f & 0x04) p.matrix = ReadMatrix(r);
    if (f & 0x08) p.colorTransform = ReadCxform(r, true);
    if (f & 0x10) p.ratio = r.U16();
    if (f & 0x20) p.name = r.String();
    if (f & 0x40) p.clipDepth = r.U16();
    if (tagVersion >= 3) {
        if (f2 & 0x01) p.filters = ReadFilterList(r);
        if (f2 & 0x02) p.blendMode = r.U8();
        if (f2 & 0x04) p.cacheAsBitmap = r.U8() != 0;
        if (f2 & 0x20) p.visible = r.U8() != 0;
        if (f2 & 0x40) p.backgroundColor = ReadRgba(r);
    }
    if (f & 0x80) {
        p.hasClipActions = true;
        try {
            ReadClipActions(r, swfVersion, p.clipActions);
        } catch (const FormatError&) {
            // Handlers are optional extras of a placement: a broken list
            // keeps what was read, and the object is still placed.
        }
        // Leaves the reader at the end of the body, however far the handler list got.
        r.Rest();
    }
    return p;
}

RemoveObject ReadRemoveObject(Reader& r, int tagVersion) {
    RemoveObject ro;
    ro.version = tagVersion;
    if (tagVersion == 1) ro.characterId = r.U16();
    ro.depth = r.U16();
    return ro;
}

FrameLabel ReadFrameLabel(Reader& r) {
    FrameLabel l;
    l.name = r.String();
    // The anchor byte is optional and shows only as data left after the name, so `r` must cover
    // just this tag's body.
    if (!r.AtEnd()) l.anchor = r.U8() != 0;
    return l;
}

}  // namespace zel::swf
