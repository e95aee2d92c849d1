/*
 * Turns a timeline's state into one line of text that a test can compare with a string. ListOf
 * reads the placed objects straight from the instance, while DrawOf has BuildDrawList fill a list
 * of items first and writes a token for each.
 */
#pragma once

#include <sstream>
#include <string>

#include "swf/timeline/draw_list.h"
#include "swf/timeline/instance.h"

namespace zel::swf::test {

// "depth:id@tx,ty" for each object, by depth.
inline std::string ListOf(const TimelineInstance& t) {
    std::ostringstream s;
    for (const auto& [depth, o] : t.DisplayList()) {
        // Nothing is written yet at the first object, so the space only separates; an empty list
        // gives an empty string.
        if (s.tellp() > 0) s << ' ';
        // Character 7 at depth 1 with tx 20 and ty 40 gives "1:7@20,40", the matrix values
        // unconverted.
        s << depth << ':' << o.characterId << '@' << o.props.matrix.tx << ',' << o.props.matrix.ty;
    }
    return s.str();
}

// The draw list in short: shape ids, "m<id>:<ratio>" for morphs, "b<id>" for
// bitmaps, "t" for text, push/act/pop, "layer(" ... ")" around a layer.
inline std::string DrawOf(const TimelineInstance& t) {
    std::vector<DrawItem> items;
    BuildDrawList(t, items);
    std::ostringstream s;
    for (const auto& d : items) {
        // Brackets get spaces too: shape 5 in a layer reads "layer( 5 )".
        if (s.tellp() > 0) s << ' ';
        // An op without a case would leave only its space.
        switch (d.op) {
            case DrawItem::Op::Shape:
                s << d.shape->id;
                break;
            case DrawItem::Op::Morph:
                s << 'm' << d.morph->id << ':' << d.ratio;
                break;
            case DrawItem::Op::Bitmap:
                s << 'b' << d.bitmapId;
                break;
            case DrawItem::Op::Text:
                s << 't';
                break;
            case DrawItem::Op::PushMask:
                s << "push";
                break;
            case DrawItem::Op::ActivateMask:
                s << "act";
                break;
            case DrawItem::Op::PopMask:
                s << "pop";
                break;
            case DrawItem::Op::PushLayer:
                s << "layer(";
                break;
            case DrawItem::Op::PopLayer:
                s << ")";
                break;
        }
    }
    return s.str();
}

}  // namespace zel::swf::test
