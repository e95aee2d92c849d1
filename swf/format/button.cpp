/*
 * Decodes button definitions, button colour transforms and scaling grids, taking fields from the
 * Reader in the order they are stored. A button is a list of records ended by a zero byte, then
 * its actions, whose layout depends on the version. Offsets and sizes that cannot be right throw a
 * FormatError.
 */
#include "swf/format/button.h"

#include "swf/format/error.h"
#include "swf/format/records.h"

namespace zel::swf {

ButtonDefinition ReadDefineButton(Reader& r, int version) {
    ButtonDefinition b;
    b.version = version;
    b.id = r.U16();
    size_t actionOffset = 0;
    size_t actionBase = 0;
    if (version >= 2) {
        b.trackAsMenu = r.U8() & 0x01;
        // Taken before the offset is read, as the read moves the position on.
        actionBase = r.Pos();
        actionOffset = r.U16();
    }
    for (;;) {
        uint8_t flags = r.U8();
        if (flags == 0) break;
        r.Charge(1);
        ButtonRecord rec;
        rec.up = flags & 0x01;
        rec.over = flags & 0x02;
        rec.down = flags & 0x04;
        rec.hitTest = flags & 0x08;
        rec.characterId = r.U16();
        rec.depth = r.U16();
        rec.matrix = ReadMatrix(r);
        // Version 1 records end at the matrix, and there the two higher flag bits are ignored.
        if (version >= 2) {
            rec.colorTransform = ReadCxform(r, true);
            if (flags & 0x10) rec.filters = ReadFilterList(r);
            if (flags & 0x20) rec.blendMode = r.U8();
        }
        b.records.push_back(std::move(rec));
    }
    // Version 1 has no conditions: all that is left is one action list, filed under
    // kOverDownToOverUp, or none if nothing is left.
    if (version == 1) {
        auto rest = r.Rest();
        if (!rest.empty())
            b.actions.push_back({ButtonAction::kOverDownToOverUp, {rest.begin(), rest.end()}});
        return b;
    }
    if (actionOffset == 0) return b;
    // The offset counts from its own field; what lies between the records'
    // end and it is skipped.
    size_t at = actionBase + actionOffset;
    // The lower bound also keeps the subtraction below from wrapping.
    if (at < r.Pos() || at > r.Size()) throw FormatError("button action offset out of range");
    r.Skip(at - r.Pos());
    while (!r.AtEnd()) {
        size_t size = r.U16();
        // High byte first: 0x01 then 0x08 gives 0x0108. Two statements fix the order of the reads.
        uint16_t conditions = static_cast<uint16_t>(r.U8() << 8);
        conditions = static_cast<uint16_t>(conditions | r.U8());
        std::span<const uint8_t> body;
        // A size of 0 marks the last entry, which runs to the end of the data.
        if (size == 0) {
            body = r.Rest();
        } else {
            // The size counts its own two bytes and the two of conditions, so 10 leaves a body of
            // 6.
            if (size < 4) throw FormatError("button action size too small");
            body = r.Bytes(size - 4);
        }
        r.Charge(1 + body.size() / 64);
        b.actions.push_back({conditions, {body.begin(), body.end()}});
        if (size == 0) break;
    }
    return b;
}

ButtonCxform ReadDefineButtonCxform(Reader& r) {
    ButtonCxform c;
    c.id = r.U16();
    c.colorTransform = ReadCxform(r, false);
    return c;
}

ScalingGrid ReadDefineScalingGrid(Reader& r) {
    ScalingGrid g;
    g.id = r.U16();
    g.splitter = ReadRect(r);
    return g;
}

}  // namespace zel::swf
