// The movie player of the program: the engine's player with the control's
// design-time settings.
#pragma once

#include <memory>

#include "saver/movie_player.h"

namespace zel {

// No auto-start, Loop on, Quality High, Scale ShowAll, background 000001.
// The control has no menu here, so Menu off needs nothing.
std::unique_ptr<MoviePlayer> CreateEnginePlayer();

}  // namespace zel
