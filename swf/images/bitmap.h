// Decoding one bitmap character of any of the six bitmap tags into
// premultiplied RGBA, the engine's pixel format.
#pragma once

#include <cstdint>
#include <span>

#include "swf/core/surface.h"

namespace zel::swf::images {

// True for DefineBits, DefineBitsJPEG2/3/4 and DefineBitsLossless/2.
bool IsBitmapTag(uint16_t tagCode);

// Decodes the tag body after its character id. `jpegTables` is the movie's
// JPEGTables, which DefineBits uses. JPEG tags may hold PNG or GIF data
// instead (their alpha plane then goes unused). Throws FormatError naming the
// cause: data that does not decode, or a size beyond images::limits (checked
// from the headers, before anything large is allocated).
Surface DecodeBitmap(uint16_t tagCode, std::span<const uint8_t> body,
                     std::span<const uint8_t> jpegTables = {});

// The width and height the headers state, without decoding the pixels;
// false when no header can be read.
bool BitmapSize(uint16_t tagCode, std::span<const uint8_t> body,
                std::span<const uint8_t> jpegTables, int* width, int* height);

}  // namespace zel::swf::images
