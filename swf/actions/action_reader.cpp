/*
 * Reads one action record and checks its length against the block; the payload is a view into the
 * block, not a copy.
 */
#include "swf/actions/action_reader.h"

namespace zel::swf {

bool ReadActionRecord(std::span<const uint8_t> block, size_t pos, ActionRecord& out) {
    if (pos >= block.size()) return false;
    out.code = block[pos];
    out.offset = pos;
    if (out.code == 0) return false;
    if (out.code < 0x80) {
        out.payload = {};
        out.next = pos + 1;
        return true;
    }
    if (block.size() - pos < 3) return false;
    size_t len = static_cast<size_t>(block[pos + 1]) | (static_cast<size_t>(block[pos + 2]) << 8);
    // Three bytes are known to remain here, so the subtraction cannot wrap.
    if (len > block.size() - pos - 3) return false;
    out.payload = block.subspan(pos + 3, len);
    out.next = pos + 3 + len;
    return true;
}

}  // namespace zel::swf
