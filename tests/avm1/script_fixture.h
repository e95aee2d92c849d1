// Movies whose scripts come from the writer's assembler, played by the
// Player with their traces collected.
#pragma once

#include <string>
#include <vector>

#include "swf/player/player.h"
#include "swf/writer/movie_writer.h"

namespace zel::swf::test {

// Frames of a movie: each frame's script (empty: none) in assembler text.
struct ScriptMovie {
    std::vector<std::string> frames;
    uint8_t version = 10;
    // A sprite (id 2) of `spriteFrames` empty frames, exported as "clip" and
    // placed at depth 1 as "mc" on the first frame, when true.
    bool withClip = false;
    int spriteFrames = 1;
};

std::vector<uint8_t> BuildScriptMovie(const ScriptMovie& m);

struct Played {
    std::vector<std::string> traces;
    std::vector<std::string> notices;
};

// Plays `frames` frames (the first included) and returns what was traced.
Played Play(const ScriptMovie& m, int frames = 1);
// One frame of one script.
std::vector<std::string> Traces(const std::string& script, uint8_t version = 10);

}  // namespace zel::swf::test
