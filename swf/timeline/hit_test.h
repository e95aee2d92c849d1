// Whether a point falls on what a character draws: the pointer over a
// button's hit-test state.
#pragma once

#include "swf/core/types.h"
#include "swf/timeline/movie.h"

namespace zel::swf {

// `point` in the character's own twips. Shapes and morphs (at their start)
// count where their fills cover, static text where its glyphs do; sprites and buttons by the
// characters of their first frame and hit-test state, `nesting` levels deep at most.
bool HitsCharacter(const Movie& movie, const Character& c, PointD point, int nesting = 8);

// `point` in stage twips, `toStage` the button's matrix.
bool HitsButton(const Movie& movie, const ButtonDef& button, const Matrix& toStage, PointD point);

}  // namespace zel::swf
