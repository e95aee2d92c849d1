// Movies for the display side's tests: a main timeline whose frames run
// assembled scripts, beside sprites, shapes and text fields defined for
// them, played by the Player with their traces collected.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "swf/core/surface.h"
#include "swf/player/player.h"
#include "swf/writer/movie_writer.h"

namespace zel::swf::test {

struct DisplayMovie {
    uint8_t version = 10;
    // Definitions and placements before the first frame's script.
    std::function<void(writer::MovieWriter&)> define;
    // Each frame's script in assembler text (empty: none).
    std::vector<std::string> frames;
};

std::vector<uint8_t> Build(const DisplayMovie& m);

// Plays `frames` frames (the first included); what was traced.
std::vector<std::string> Play(const DisplayMovie& m, int frames = 1);

// Plays `frames` frames and renders the stage at scale 1 (a stage pixel a
// surface pixel); the traces too.
std::vector<std::string> Render(const DisplayMovie& m, int frames, Surface& out);
// The straight RGB of a surface pixel as 0xRRGGBB.
uint32_t RgbAt(const Surface& s, int x, int y);

// Plays `frames` frames of the movie from a folder of its own, with `files`
// (name, bytes) beside it; the traces. With `picture`, the stage rendered
// at scale 1 after them.
std::vector<std::string> PlayInFolder(const DisplayMovie& m, int frames,
                                      const std::vector<std::pair<std::string, std::string>>& files,
                                      Surface* picture = nullptr);

// A filled square of `size` twips from the origin (shape `id`).
Shape Square(uint16_t id, int32_t size);

// DefineSprite `id`: its frames' scripts, each frame placing nothing else;
// `exportName` exports it when not empty.
void DefineSprite(writer::MovieWriter& w, uint16_t id, const std::vector<std::string>& frames,
                  const std::string& exportName = {});

// DoInitAction of sprite `id`.
void InitActions(writer::MovieWriter& w, uint16_t id, const std::string& script);

// DefineSprite `id` whose first frame places `child` at depth 1 as `name`
// before its script.
void DefineParentSprite(writer::MovieWriter& w, uint16_t id, uint16_t child,
                        const std::string& name, const std::string& script,
                        const std::string& exportName = {});

// PlaceObject2 of `id` at `depth` named `name`.
void PlaceNamed(writer::TimelineWriter& w, uint16_t depth, uint16_t id, const std::string& name);

// Assembler for `object.method(args...)` leaving its result on the stack:
// `object` a variable's name ("this" too), each argument Push operands or
// "@name" for a variable's value.
std::string CallOn(const std::string& object, const std::string& method,
                   const std::vector<std::string>& args = {});
// Assembler that traces `object.member`.
std::string TraceMember(const std::string& object, const std::string& member);
// Assembler for `object.member = value` (Push operands).
std::string SetMember(const std::string& object, const std::string& member,
                      const std::string& value);

// The traces joined with '|', for compact expectations.
std::string Joined(const std::vector<std::string>& lines);

}  // namespace zel::swf::test
