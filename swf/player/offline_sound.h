// A movie's sound without a device: the player and its mixer driven as an
// output would drive them, at the pace of the samples instead of real time.
// What swf2wav writes, and what the sound tests listen to.
#pragma once

#include <cstdint>
#include <vector>

#include "swf/player/player.h"

namespace zel::swf {

// Plays the loaded movie from where it is for `frames` of its frames (at its
// own frame rate) and returns the mix: interleaved stereo, 16-bit, `rate` Hz.
// Sounds start at their frame's time to the sample (each buffer ends where
// the next frame is due). Starts the movie playing.
std::vector<int16_t> PlayOffline(Player& player, int32_t frames, int rate = 44100);

}  // namespace zel::swf
