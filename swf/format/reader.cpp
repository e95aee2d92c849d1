/*
 * Reads a movie's little-endian numbers, strings and packed bit fields, and throws FormatError
 * instead of passing the end of the data. Ub takes bits from the high end of a byte and keeps the
 * rest for its next call; byte-sized reads call Align before they look at the data. DecodeBudget
 * counts down what decoded data may still take.
 */
#include "swf/format/reader.h"

#include <bit>
#include <cstring>

#include "swf/format/limits.h"

namespace zel::swf {

void DecodeBudget::Take(size_t n) {
    // Compared before subtracting, as the unsigned count would wrap. Zeroing it makes later
    // requests for more than 0 fail too.
    if (n > remaining) {
        remaining = 0;
        throw FormatError("movie too large to hold: its decoded data needs more than " +
                          std::to_string(limit >> 20) + " MiB");
    }
    remaining -= n;
}

void Reader::Truncated() {
    throw FormatError("unexpected end of data");
}

// Moves this reader past all n bytes, however many the new one reads. Both use the same budget.
Reader Reader::Sub(size_t n) {
    auto bytes = Bytes(n);
    return Reader(bytes, budget_);
}

uint8_t Reader::U8() {
    Align();
    if (pos_ >= data_.size()) Truncated();
    return data_[pos_++];
}

uint16_t Reader::U16() {
    Align();
    if (Remaining() < 2) Truncated();
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

uint32_t Reader::U32() {
    Align();
    if (Remaining() < 4) Truncated();
    uint32_t v = static_cast<uint32_t>(data_[pos_]) |
                 (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
                 (static_cast<uint32_t>(data_[pos_ + 2]) << 16) |
                 (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
}

double Reader::Fixed8() {
    // The cast keeps the sign: 0xFF80 gives -0.5.
    return static_cast<int16_t>(U16()) / 256.0;
}

double Reader::Fixed() {
    return static_cast<int32_t>(U32()) / 65536.0;
}

float Reader::Float() {
    return std::bit_cast<float>(U32());
}

// Returns a view, not a copy, so the underlying data must outlive it.
std::span<const uint8_t> Reader::Bytes(size_t n) {
    Align();
    if (Remaining() < n) Truncated();
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
}

std::string Reader::String() {
    Align();
    const uint8_t* begin = data_.data() + pos_;
    const void* nul = std::memchr(begin, 0, Remaining());
    if (!nul) Truncated();
    size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - begin);
    std::string s(reinterpret_cast<const char*>(begin), len);
    // Steps over the terminator too.
    pos_ += len + 1;
    return s;
}

// Five bits of 0x78 give 15 and leave three for the next call. Zero bits give 0 and read nothing.
uint32_t Reader::Ub(unsigned bits) {
    if (bits > 32) throw FormatError("bit field wider than 32 bits");
    uint32_t v = 0;
    while (bits > 0) {
        if (bitsLeft_ == 0) {
            if (pos_ >= data_.size()) Truncated();
            bitByte_ = data_[pos_++];
            bitsLeft_ = 8;
        }
        unsigned take = bits < bitsLeft_ ? bits : bitsLeft_;
        uint32_t chunk =
            (static_cast<uint32_t>(bitByte_) >> (bitsLeft_ - take)) & ((1u << take) - 1);
        v = (v << take) | chunk;
        bitsLeft_ -= take;
        bits -= take;
    }
    return v;
}

int32_t Reader::Sb(unsigned bits) {
    if (bits == 0) return 0;
    uint32_t v = Ub(bits);
    // Extends the sign: five bits 11110 are 30, so -2. A 32-bit field needs none, and shifting by
    // 32 would be undefined.
    if (bits < 32 && (v & (1u << (bits - 1)))) v |= ~((1u << bits) - 1);
    return static_cast<int32_t>(v);
}

}  // namespace zel::swf
