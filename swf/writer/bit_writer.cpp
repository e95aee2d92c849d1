/*
 * Builds a byte vector from whole bytes and bit fields. Bit fields gather in cur_ from its top bit
 * down, while byte-level writes go through Align first, which pads a started byte with zero bits.
 * Wider integers funnel into U8, low byte first.
 */
#include "swf/writer/bit_writer.h"

#include <bit>
#include <cmath>

namespace zel::swf::writer {

void BitWriter::Align() {
    if (used_ > 0) {
        bytes_.push_back(cur_);
        cur_ = 0;
        used_ = 0;
    }
}

void BitWriter::U8(uint8_t v) {
    Align();
    bytes_.push_back(v);
}

void BitWriter::U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
}

void BitWriter::U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
}

void BitWriter::Fixed8(double v) {
    S16(static_cast<int16_t>(std::lround(v * 256.0)));
}

void BitWriter::Fixed(double v) {
    U32(static_cast<uint32_t>(ToFixed(v)));
}

void BitWriter::Float(float v) {
    U32(std::bit_cast<uint32_t>(v));
}

void BitWriter::Bytes(std::span<const uint8_t> b) {
    Align();
    bytes_.insert(bytes_.end(), b.begin(), b.end());
}

void BitWriter::String(const std::string& s) {
    Align();
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
}

void BitWriter::Ub(unsigned bits, uint32_t v) {
    // `bits` must not pass 32, the width of the shifted value; 0 writes nothing, matching what
    // UbBits gives for 0.
    for (unsigned i = bits; i-- > 0;) {
        cur_ = static_cast<uint8_t>(cur_ | (((v >> i) & 1u) << (7 - used_)));
        if (++used_ == 8) {
            bytes_.push_back(cur_);
            cur_ = 0;
            used_ = 0;
        }
    }
}

void BitWriter::Sb(unsigned bits, int32_t v) {
    Ub(bits, static_cast<uint32_t>(v));
}

unsigned BitWriter::UbBits(uint32_t v) {
    return static_cast<unsigned>(std::bit_width(v));
}

unsigned BitWriter::SbBits(int32_t v) {
    if (v == 0) return 0;
    // The complement of a negative number needs as many bits as its magnitude part: -4 becomes 3,
    // two bits and a sign, so 3; +4 needs 4.
    uint32_t u = v < 0 ? ~static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return static_cast<unsigned>(std::bit_width(u)) + 1;
}

int32_t BitWriter::ToFixed(double v) {
    return static_cast<int32_t>(std::lround(v * 65536.0));
}

}  // namespace zel::swf::writer
