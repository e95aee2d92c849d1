// The SWF file: signature (FWS plain, CWS zlib, ZWS LZMA), version, file
// length, and the body after the first 8 bytes, decompressed, with the rest
// of the header (stage rectangle, frame rate, frame count) decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "swf/core/types.h"

namespace zel::swf {

enum class Compression { None, Zlib, Lzma };

struct SwfHeader {
    Compression compression = Compression::None;
    uint8_t version = 0;
    uint32_t fileLength = 0;  // uncompressed length, header included
    Rect stage;
    uint16_t frameRate88 = 0;  // 8.8 fixed point frames per second
    uint16_t frameCount = 0;
    double FrameRate() const { return frameRate88 / 256.0; }
    friend bool operator==(const SwfHeader&, const SwfHeader&) = default;
};

struct SwfFile {
    SwfHeader header;
    std::vector<uint8_t> body;  // the uncompressed bytes after the first 8 of the file
    size_t tagsOffset = 0;      // where the tag stream starts in `body`
    // Empty, or why the body is shorter than the header says (a cut file,
    // whose tags up to the cut still play).
    std::string truncated;
    std::span<const uint8_t> Tags() const {
        return std::span<const uint8_t>(body).subspan(tagsOffset);
    }
};

// Throws FormatError naming the cause: no SWF signature, a header cut off, a
// corrupt compressed body, an absurd length. A file that ends before the
// length its header states gives the body it holds, with `truncated` set.
SwfFile ReadSwfFile(std::span<const uint8_t> file);

}  // namespace zel::swf
