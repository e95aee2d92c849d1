// The project's own LZMA decoder, written from the public description of the
// format (the format description published with the LZMA SDK): the range decoder, the
// literal, length and distance models and the state machine of LZMA1. SWF
// files with a `ZWS` signature store their body this way, with the 5 property
// bytes (lc/lp/pb, dictionary size) in the SWF header and no size field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zel::swf {

// Decodes `input` (the raw LZMA stream after the 5 property bytes `props`)
// until `outSize` bytes are produced or an end marker is met. Output memory
// grows with the data actually decoded, never from `outSize` alone. Throws
// FormatError on bad properties or corrupt data, and on input that ends early
// unless `cut` is given: then the bytes decoded so far come back, with `*cut`
// set.
std::vector<uint8_t> LzmaDecode(std::span<const uint8_t> props, std::span<const uint8_t> input,
                                size_t outSize, bool* cut = nullptr);

}  // namespace zel::swf
