// Movies built by the project's own writer for the engine's tests and the
// fuzzer's seed corpus. Each is small and exercises one area.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "swf/core/types.h"
#include "swf/format/file.h"

namespace zel::swf::fixtures {

using Bytes = std::vector<uint8_t>;

// Stage 200 x 100 px, blue background, one red rectangle (0,0)-(50,50) px at depth 1.
Bytes SingleRect(Compression c = Compression::None, uint8_t version = 10);

// Six frames of display-list work on the main timeline:
//  0: shape 1 at depth 1 (x 0), shape 2 at depth 2;
//  1: depth 1 moves to x 100 twips;
//  2: depth 2 is replaced by shape 3 (move with a character);
//  3: depth 1 is removed;
//  4: shape 1 placed again at depth 1 (x 500), frame labelled "five";
//  5: nothing new.
Bytes DisplayListSteps();

// A sprite (id 10) of 3 frames, its shape at x 0, 20, 40 twips, placed at
// depth 1 as "clip" on frame 0 of a 2-frame main timeline.
Bytes SpriteLoop();

// Nested clip layers: depth 1 masks 2..5, depth 2 masks 3, shapes at 3, 4, 6.
Bytes NestedMasks();

// A morph (id 1) placed with ratio 0, then 32768, then 65535.
Bytes MorphRatios();

// Frames 0..4; frame 2 stops; frame 4 labelled "end".
Bytes StopOnFrame2();

// Three frames; the last one stops.
Bytes StopOnLastFrame();

// Gradients and line styles of every kind in DefineShape4.
Bytes Styles();

// A sprite that places itself (runs into the nesting cap).
Bytes SelfNesting();

// Effects on a 200 x 100 px stage, white: at depth 1 a red 20 px square
// multiplied; at 2 a blue one at x 50 px with a drop shadow and a blur; at 3
// a red one at x 100.4 px cached as a bitmap on a green background; at 4 a
// sprite (10) at x 150 px with blend mode layer holding a red square and a
// blue one at (5, 5) px that erases. Frame 1: depth 2 loses its filters (an
// empty list), depth 1 its blend mode.
Bytes Effects();

// Buttons on a 200 x 100 px stage: at depth 1 button 10 (DefineButton2) shows
// a 20 px square, red up, green over, blue down, its hit area the top left
// 10 px; at depth 2 (x 50 px) button 11 (DefineButton) red in every state,
// halved by DefineButtonCxform; at depth 3 (x 100 px) sprite 12 with the
// scaling grid (5, 5)-(15, 15) px, three times as wide: shape 1 at its origin
// and shape 2 at (10, 10) px.
Bytes Buttons();

// One 20 px square per filter type (all eight, in their own variants), each
// in another blend mode, on a 300 x 100 px stage.
Bytes FilterKinds();

// Every bitmap tag, on a black stage of 240 x 120 px in cells of 40 x 40 px
// (six a row): 8 x 8 texels of one colour each, drawn by a shape whose
// smoothed clipped fill scales them to the cell, or placed directly (by
// PlaceObject2, and by PlaceObject3 with its image flag) scaled by 5.
// Bitmap 30 is defined and never drawn.
struct BitmapCell {
    const char* name;
    uint16_t tag;  // the bitmap's tag code
    Rgba colour;   // its texels (straight alpha)
    Rgba shown;    // what the cell shows over black
    bool placed;   // placed directly rather than drawn by a fill
};
std::vector<BitmapCell> BitmapCells();
Bytes Bitmaps();
// One bitmap of each decoder's format alone in a movie, for the fuzzer.
std::vector<std::pair<std::string, Bytes>> SingleBitmaps();

// Every fixture, named, for the fuzzer's seed corpus.
std::vector<std::pair<std::string, Bytes>> All();

}  // namespace zel::swf::fixtures
