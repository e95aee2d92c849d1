// Limits that make a hostile or broken movie fail cleanly instead of eating
// memory or time. Every allocation of the loader is bounded by what the file
// really holds and by these caps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::swf::limits {

// The largest movie file the player reads from disk (64 MiB). Real SWF movies
// are far smaller; a larger file is refused with "file too large".
inline constexpr size_t kMaxFileBytes = size_t{64} << 20;

// The largest uncompressed movie body (header length field of CWS/ZWS files),
// 128 MiB. A body that claims more is refused before anything is allocated.
inline constexpr size_t kMaxBodyBytes = size_t{128} << 20;

// Decoded data that one movie may hold (shape records, styles, gradient
// stops, frame operations, action blocks, definitions kept for later),
// counted in bytes of what the decoders keep: every decoder charges the size
// of each element it makes and of each byte it copies. A movie that needs
// more is refused as too large to hold, before it takes the memory. 64 MiB
// by default, so that a movie with everything else at its limit too (the
// display objects, the caches, a 4096 x 4096 picture) stays within 256 MB; a
// host with more room for one movie may allow more (Player::SetDecodedLimit).
inline constexpr size_t kMaxDecodedBytes = size_t{64} << 20;

// Frames of one timeline (the header field is 16 bits wide anyway).
inline constexpr size_t kMaxFrames = 65535;

// Run time: how deep movie clips may nest inside each other (a clip that
// places itself would otherwise recurse without end) and how many clip
// instances may live at once. Deeper or further clips stay empty.
inline constexpr int kMaxClipNesting = 32;
inline constexpr int kMaxClipInstances = 20000;
// Display objects of all timelines together.
inline constexpr int kMaxDisplayObjects = 200000;
// Movies loaded or imported from, each held for the movie's life (functions
// their code defined may still run), in number and in bytes.
inline constexpr size_t kMaxRetainedMovies = 256;
inline constexpr size_t kMaxRetainedMovieBytes = size_t{256} << 20;
// Pixels of the images loaded into clips that are shown at once.
inline constexpr size_t kMaxLoadedImageBytes = size_t{256} << 20;
// Clip instances created in one frame step (or jump), removed ones included:
// a clip that places itself several times at one depth would otherwise
// create and drop whole subtrees at every level, without end. What a step
// creates it also drops later, so this bounds the cost of a step (a tree of
// self-placing clips made and dropped on alternate frames) to milliseconds.
inline constexpr int kMaxClipCreationsPerStep = 5000;

// Frame actions: action blocks run in one frame step (gotos that queue each
// other in a cycle end there), and records executed by one block (backward
// jumps end there).
inline constexpr int kMaxActionBlocksPerFrame = 1000;
inline constexpr int kMaxActionStepsPerBlock = 100000;
// Clip events (enterFrame, load, unload…) handled in one frame step.
inline constexpr int kMaxClipEventsPerFrame = 200000;
// Rounds of interval timers run in one frame step (each round runs every
// due timer once).
inline constexpr int kMaxTimerRoundsPerFrame = 100;
// And records executed by all blocks of one frame step together.
inline constexpr int kMaxActionStepsPerFrame = 200000;

// The frame clock runs at most this many frames for one AdvanceClock call;
// time beyond is dropped, so a huge time step cannot run thousands of frames.
inline constexpr int kMaxCatchUpFrames = 32;

}  // namespace zel::swf::limits
