// The mirror of swf/format/reader.h: bytes little-endian, bit fields most
// significant bit first, byte-level writes aligning first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zel::swf::writer {

class BitWriter {
  public:
    std::vector<uint8_t>& Data() {
        Align();
        return bytes_;
    }
    std::vector<uint8_t> Take() {
        Align();
        return std::move(bytes_);
    }
    size_t Size() const { return bytes_.size(); }

    void U8(uint8_t v);
    void U16(uint16_t v);
    void U32(uint32_t v);
    void S16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void Fixed8(double v);  // signed 8.8
    void Fixed(double v);   // signed 16.16
    void Float(float v);
    void Bytes(std::span<const uint8_t> b);
    void String(const std::string& s);  // with its terminator

    void Ub(unsigned bits, uint32_t v);
    void Sb(unsigned bits, int32_t v);
    void Fb(unsigned bits, double v) { Sb(bits, ToFixed(v)); }
    void Bit(bool v) { Ub(1, v ? 1 : 0); }
    void Align();

    // The fewest bits that hold the value (UB: 0 for 0; SB: sign bit included).
    static unsigned UbBits(uint32_t v);
    static unsigned SbBits(int32_t v);
    static int32_t ToFixed(double v);  // 16.16

  private:
    std::vector<uint8_t> bytes_;
    uint8_t cur_ = 0;
    unsigned used_ = 0;  // bits used in cur_
};

}  // namespace zel::swf::writer
