// A minimal PNG writer on zlib (8-bit RGBA, no interlace), so that swf2png
// needs no other library on any platform.
#pragma once

#include <cstdint>
#include <vector>

namespace zel::tools {

// The PNG file of a straight-alpha RGBA image, rows from the top.
std::vector<uint8_t> EncodePng(const uint8_t* rgba, int width, int height);

}  // namespace zel::tools
