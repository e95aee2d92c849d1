// The movie the script fuzz target plays: its input is one byte for the
// movie's version, then action bytes run as the init actions of a clip, as
// the first frame's script of the main timeline and as the clip's own frame
// script. Shared by the target and the seed maker.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "swf/writer/bit_writer.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace zel::swf::fuzz {

inline uint8_t ScriptMovieVersion(uint8_t b) {
    return static_cast<uint8_t>(4 + b % 7);  // 4..10
}

inline std::vector<uint8_t> ScriptMovie(std::span<const uint8_t> input) {
    uint8_t version = input.empty() ? 10 : ScriptMovieVersion(input[0]);
    std::vector<uint8_t> actions;
    if (!input.empty()) actions.assign(input.begin() + 1, input.end());
    actions.push_back(0);  // ActionEnd
    writer::MovieWriter w({0, 2000, 0, 2000}, 24, version);
    writer::ShapeBuilder sb(1);
    sb.Rect(0, 0, 200, 100, sb.AddFill(writer::SolidFill({255, 0, 0, 255})));
    w.DefineShape(sb.Build());
    writer::TimelineWriter s;
    s.Place(1, 1).Tag(TagCode::DoAction, actions).ShowFrame().ShowFrame();
    w.DefineSprite(2, s);
    writer::BitWriter e;
    e.U16(1);
    e.U16(2);
    e.String("clip");
    w.Tag(TagCode::ExportAssets, e.Take());
    std::vector<uint8_t> init{2, 0};
    init.insert(init.end(), actions.begin(), actions.end());
    w.Tag(TagCode::DoInitAction, init);
    PlaceObject p;
    p.depth = 1;
    p.characterId = 2;
    p.name = "mc";
    w.Place(p).Tag(TagCode::DoAction, actions).ShowFrame().ShowFrame().ShowFrame();
    return w.Build();
}

}  // namespace zel::swf::fuzz
