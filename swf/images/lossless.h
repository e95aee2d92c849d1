// The bitmap formats that no library reads: DefineBitsLossless and
// DefineBitsLossless2 (colour-mapped 8 bit, 15 bit, 24 bit, 32 bit with
// alpha) and the zlib alpha plane of DefineBitsJPEG3 and 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "swf/core/surface.h"

namespace zel::swf::images {

// The header of a lossless bitmap (the tag body after the character id).
struct LosslessHeader {
    uint8_t format = 0;  // 3: colour-mapped, 4: 15 bit, 5: 24 or 32 bit
    int width = 0;
    int height = 0;
    int colors = 0;         // format 3: entries of the colour table
    size_t dataOffset = 0;  // where the zlib data starts in the body
};

// Throws FormatError when the header is cut off or names no known format.
LosslessHeader ReadLosslessHeader(std::span<const uint8_t> body);

// Decodes into `out` (premultiplied). `withAlpha` for DefineBitsLossless2,
// whose colours carry alpha and are premultiplied already (a colour above
// its alpha is taken down to it). Pixels the data stops short of, and
// colour indices beyond the table, stay transparent. Throws FormatError for
// a bad header, a size beyond the limits or corrupt zlib data.
void DecodeLossless(std::span<const uint8_t> body, bool withAlpha, Surface& out);

// Inflates a zlib stream into at most `limit` bytes: memory and time grow
// with what is kept, however much the stream would give. A stream that ends
// early gives what it held. Throws FormatError for corrupt data.
std::vector<uint8_t> InflateAtMost(std::span<const uint8_t> zlib, size_t limit);

// Applies the zlib alpha plane (one byte a pixel, rows from the top) to
// straight-colour pixels, premultiplying them. Pixels the plane stops short
// of stay opaque; a plane that does not inflate leaves them all opaque.
void ApplyAlphaPlane(std::span<const uint8_t> zlib, Surface& straight);

}  // namespace zel::swf::images
