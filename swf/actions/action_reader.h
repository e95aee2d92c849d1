// ACTIONRECORDs of a DoAction block: a code byte, and for codes from 0x80 on
// a 16-bit length and a payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zel::swf {

struct ActionRecord {
    uint8_t code = 0;
    std::span<const uint8_t> payload;
    size_t offset = 0;  // of the code byte
    size_t next = 0;    // offset of the record after this one
};

// Reads the record at `pos`. False at ActionEnd (code 0), at the end of the
// block, or when the record's length runs past the block.
bool ReadActionRecord(std::span<const uint8_t> block, size_t pos, ActionRecord& out);

}  // namespace zel::swf
