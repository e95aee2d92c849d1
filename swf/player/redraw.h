// What changed on the stage between two frames, so that only that is drawn
// again.
//
// A frame's draw list splits into units: each object that paints (outside
// the content of a clip layer's mask), and each layer as a whole. A unit's
// key covers everything that decides its pixels, the masks of the clip
// layers it lies in included. Two frames' units are matched in order by
// key; the pixels of a frame can differ from the last only inside the boxes
// of the units left unmatched on either side (outside them, the same units
// paint in the same order over the same background).
#pragma once

#include <cstdint>
#include <vector>

#include "swf/core/region.h"
#include "swf/timeline/draw_list.h"

namespace zel::swf {

struct DrawUnit {
    uint64_t key = 0;
    uint32_t from = 0, to = 0;  // its items in the draw list
    // The pixels it can change, and the work it charged, when it was drawn
    // or measured last.
    PixelRect box;
    uint64_t work = 0;
};

// The units of `items`, in order. Items outside every unit (the clip
// layers' brackets and their masks' content) are drawn in every frame.
void SplitUnits(const std::vector<DrawItem>& items, std::vector<DrawUnit>& out);

// For each unit of `now`, the index of the unit of `before` with the same key
// that it takes the place of, or -1; the indices rise, so that matched units
// keep their order. Matched units of `now` take the box and work of theirs.
void MatchUnits(const std::vector<DrawUnit>& before, std::vector<DrawUnit>& now,
                std::vector<int32_t>& match);

}  // namespace zel::swf
