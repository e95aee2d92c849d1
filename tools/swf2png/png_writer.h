// A minimal PNG writer on zlib (8-bit RGBA, no interlace), so that swf2png
// needs no other library on any platform. It streams: what it holds beside
// the image is a row and a block of compressed output, whatever the size.
#pragma once

#include <cstdint>
#include <ostream>

namespace zel::tools {

// Writes the PNG file of a straight-alpha RGBA image, rows from the top;
// false when the stream failed.
bool WritePng(std::ostream& out, const uint8_t* rgba, int width, int height);

}  // namespace zel::tools
