// A small LZMA1 encoder (greedy parsing over hash chains: literals, matches,
// short and long rep0 matches), enough to write ZWS movies and to test the
// decoder in swf/format/lzma.h both ways. Not tuned for ratio or speed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zel::swf::writer {

struct LzmaEncoded {
    std::array<uint8_t, 5> props{};  // lc/lp/pb byte and dictionary size
    std::vector<uint8_t> data;       // the raw range-coded stream
};

// lc 3, lp 0, pb 2, a 1 MiB dictionary. `endMarker` appends the end-of-stream
// marker (the decoder accepts both forms).
LzmaEncoded LzmaEncode(std::span<const uint8_t> input, bool endMarker = false);

}  // namespace zel::swf::writer
