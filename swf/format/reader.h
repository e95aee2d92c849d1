// A byte and bit reader over a span of a movie's data. Every read checks the
// bounds and throws FormatError("unexpected end of data") past the end.
// Multi-byte integers are little-endian; bit fields are read most significant
// bit first, and every byte-level read first drops the rest of a partly read
// byte (the format's alignment rule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "swf/format/error.h"

namespace zel::swf {

// Caps the bytes of decoded data that the readers of one movie produce (see
// limits::kMaxDecodedBytes). Shared by all readers of one load through a
// pointer; no budget: unlimited.
struct DecodeBudget {
    size_t remaining = 0;
    size_t limit = remaining;  // what `remaining` started at, for the message
    void Take(size_t n);
};

class Reader {
  public:
    Reader() = default;
    explicit Reader(std::span<const uint8_t> data, DecodeBudget* budget = nullptr)
        : data_(data), budget_(budget) {}

    size_t Pos() const { return pos_; }
    size_t Size() const { return data_.size(); }
    size_t Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }
    DecodeBudget* Budget() const { return budget_; }
    // Charges `n` bytes of decoded data to the budget (if any).
    void Charge(size_t n) const {
        if (budget_) budget_->Take(n);
    }
    // Charges `n` decoded elements of type T.
    template <typename T>
    void ChargeFor(size_t n) const {
        Charge(n > SIZE_MAX / sizeof(T) ? SIZE_MAX : n * sizeof(T));
    }
    // A reader over the next `n` bytes (sharing the budget); this one moves past them.
    Reader Sub(size_t n);

    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    int16_t S16() { return static_cast<int16_t>(U16()); }
    double Fixed8();  // signed 8.8
    double Fixed();   // signed 16.16
    float Float();
    std::span<const uint8_t> Bytes(size_t n);
    std::span<const uint8_t> Rest() { return Bytes(Remaining()); }
    void Skip(size_t n) { Bytes(n); }
    // A null-terminated string (the terminator is consumed, not returned).
    std::string String();

    uint32_t Ub(unsigned bits);
    int32_t Sb(unsigned bits);
    double Fb(unsigned bits) { return Sb(bits) / 65536.0; }
    bool Bit() { return Ub(1) != 0; }
    void Align() { bitsLeft_ = 0; }

  private:
    [[noreturn]] static void Truncated();
    std::span<const uint8_t> data_;
    DecodeBudget* budget_ = nullptr;
    size_t pos_ = 0;
    uint8_t bitByte_ = 0;
    unsigned bitsLeft_ = 0;
};

}  // namespace zel::swf
