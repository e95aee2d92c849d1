// Small valid movies that cost a player far more to draw or to hold than
// their size suggests: for the tests of the work budget and the caches, the
// fuzzer's seeds and the end-to-end checks that the saver still ends at
// once. Every one is a well-formed SWF file; the sizes are parameters so that
// unit tests can use small versions of the same kinds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::swf::writer::hostile {

using Bytes = std::vector<uint8_t>;

// One filled zigzag of `edges` straight edges, each crossing the whole
// stage from top to bottom, placed at `placements` depths.
Bytes ManyPlacements(int edges, int placements);

// One shape with `fills` gradient fills (a small square each), placed
// `placements` times, each placement with a colour transform of its own.
Bytes RampsUnderTransforms(int fills, int placements);

// One morph of `edges` edges placed `placements` times, each at a ratio of
// its own.
Bytes MorphRatios(int edges, int placements);

// An empty stage of the given size in pixels (at most 65535 each way), with
// one rectangle across it.
Bytes HugeStage(int widthPixels, int heightPixels);

// Sprites nested `levels` deep, each placing the next one `copies` times;
// the innermost holds a zigzag of `edges` edges across the stage.
Bytes DeepNesting(int levels, int copies, int edges);

// Clip layers nested `levels` deep, each a zigzag of `edges` edges across a
// stage of `stagePixels` a side (so that every row of a mask holds many
// runs), over one shape.
Bytes NestedMasks(int levels, int stagePixels, int edges);

// A sprite of `perSprite` small shapes at their own depths, placed `copies`
// times: that many display objects at once.
Bytes ManyObjects(int perSprite, int copies);

// `ops` place tags over as many frames as it takes (at most 60 a frame): a
// timeline far larger decoded than written.
Bytes ManyFrameOps(int ops);

struct Named {
    std::string name;
    Bytes bytes;
};

// The set at full strength, as an attacker would write them.
std::vector<Named> All();

// A clip that places itself twice (a tree as large as the player's caps
// allow), made and dropped on alternate frames at `fps`.
Bytes SelfPlacingTree(double fps);
// Scripts that never end, at `fps`: the first frame's, an enterFrame handler
// and an interval callback, each a loop without end.
Bytes EndlessScripts(double fps);

// Movies that take all a frame step may in every frame (not for fuzzing
// seeds: each frame is as slow as the player allows).
std::vector<Named> Overloading();

}  // namespace zel::swf::writer::hostile
