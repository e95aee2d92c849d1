/*
 * Decodes an LZMA1 stream, in which nearly every decision is a bit coded with an adaptive
 * probability. The main loop of Decode asks RangeDecoder for bits that choose a literal, a
 * repeated distance or a new match, and each modelled bit also trains its model, so a bit read
 * with the wrong model garbles all that follows. The output buffer doubles as the dictionary that
 * matches copy from. Running out of input travels as InputEnded up to LzmaDecode, which can keep
 * the bytes finished by then.
 */
#include "swf/format/lzma.h"

#include <algorithm>
#include <array>

#include "swf/format/error.h"

namespace zel::swf {
namespace {

constexpr unsigned kNumBitModelTotalBits = 11;
// Half of 2048: both bit values start out equally likely.
constexpr uint16_t kProbInit = (1u << kNumBitModelTotalBits) / 2;
constexpr unsigned kNumMoveBits = 5;
constexpr uint32_t kTopValue = 1u << 24;
constexpr unsigned kNumStates = 12;
constexpr unsigned kNumPosBitsMax = 4;
constexpr unsigned kNumLenToPosStates = 4;
constexpr unsigned kNumAlignBits = 4;
constexpr unsigned kStartPosModelIndex = 4;
constexpr unsigned kEndPosModelIndex = 14;
constexpr unsigned kNumFullDistances = 1u << (kEndPosModelIndex >> 1);
constexpr unsigned kMatchMinLen = 2;

[[noreturn]] void Corrupt(const char* what) {
    throw FormatError(std::string("corrupt LZMA body: ") + what);
}

// Thrown by the range decoder when the input runs out.
struct InputEnded {};

// Keeps code_ below range_ between calls. Each bit narrows range_ to the part that code_ falls in.
class RangeDecoder {
  public:
    // Takes five bytes: a zero, then the first code_, high byte first. A code_ equal to the full
    // range would break the invariant.
    explicit RangeDecoder(std::span<const uint8_t> in) : in_(in) {
        uint8_t first = Next();
        for (int i = 0; i < 4; ++i)
            code_ = (code_ << 8) | Next();
        if (first != 0 || code_ == range_) Corrupt("bad range coder start");
    }

    // `prob` is the chance of a 0 in 2048ths, and a 0 owns the lower part of the range. From 1024
    // it moves to 1056 after a 0 and to 992 after a 1. The shift makes it stop between 31 and
    // 2017, so neither part is ever empty.
    unsigned Bit(uint16_t& prob) {
        uint32_t bound = (range_ >> kNumBitModelTotalBits) * prob;
        unsigned symbol;
        if (code_ < bound) {
            prob = static_cast<uint16_t>(prob +
                                         (((1u << kNumBitModelTotalBits) - prob) >> kNumMoveBits));
            range_ = bound;
            symbol = 0;
        } else {
            prob = static_cast<uint16_t>(prob - (prob >> kNumMoveBits));
            code_ -= bound;
            range_ -= bound;
            symbol = 1;
        }
        Normalize();
        return symbol;
    }

    // Reads bits of even chance, without a model, high bit first. numBits must be at least 1,
    // since the count is lowered before it is tested.
    uint32_t DirectBits(unsigned numBits) {
        uint32_t res = 0;
        do {
            range_ >>= 1;
            code_ -= range_;
            // If the subtraction went below zero, t is all ones: the range is added back and the
            // bit, t + 1, is 0. Otherwise t is 0 and the bit is 1.
            uint32_t t = 0u - (code_ >> 31);
            code_ += range_ & t;
            if (code_ == range_) Corrupt("bad direct bits");
            Normalize();
            res = (res << 1) + (t + 1);
        } while (--numBits);
        return res;
    }

    bool FinishedOk() const { return code_ == 0; }

  private:
    uint8_t Next() {
        if (pos_ >= in_.size()) throw InputEnded{};
        return in_[pos_++];
    }
    // One byte is enough. From a range of at least 2^24, a modelled bit leaves at least 8192 * 31
    // = 253952, which the shift by 8 lifts above 2^24 again.
    void Normalize() {
        if (range_ < kTopValue) {
            range_ <<= 8;
            code_ = (code_ << 8) | Next();
        }
    }
    std::span<const uint8_t> in_;
    size_t pos_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    uint32_t code_ = 0;
};

// The leading 1 in m makes each bit prefix a distinct index, so probs[0] stays unused. For NumBits
// 3, the bits 1, 0, 1 take m through 3, 6 and 13, and 13 - 8 is 5.
template <unsigned NumBits>
struct BitTree {
    std::array<uint16_t, 1u << NumBits> probs;
    BitTree() { probs.fill(kProbInit); }
    unsigned Decode(RangeDecoder& rc) {
        unsigned m = 1;
        for (unsigned i = 0; i < NumBits; ++i)
            m = (m << 1) + rc.Bit(probs[m]);
        return m - (1u << NumBits);
    }
    unsigned ReverseDecode(RangeDecoder& rc) { return ReverseDecodeAt(probs.data(), NumBits, rc); }
    // The first bit read is the lowest: 1, 1, 0 gives 3. Works on a bare pointer so that slices of
    // posDecoders can serve as trees; p[0] is not touched.
    static unsigned ReverseDecodeAt(uint16_t* p, unsigned numBits, RangeDecoder& rc) {
        unsigned m = 1, symbol = 0;
        for (unsigned i = 0; i < numBits; ++i) {
            unsigned bit = rc.Bit(p[m]);
            m = (m << 1) + bit;
            symbol |= bit << i;
        }
        return symbol;
    }
};

// Gives 0 to 7 from low, 8 to 15 from mid and 16 to 271 from high. Decode adds kMatchMinLen, so
// matches run from 2 to 273 bytes.
struct LenDecoder {
    uint16_t choice = kProbInit;
    uint16_t choice2 = kProbInit;
    std::array<BitTree<3>, 1u << kNumPosBitsMax> low;
    std::array<BitTree<3>, 1u << kNumPosBitsMax> mid;
    BitTree<8> high;
    unsigned Decode(RangeDecoder& rc, unsigned posState) {
        if (rc.Bit(choice) == 0) return low[posState].Decode(rc);
        if (rc.Bit(choice2) == 0) return 8 + mid[posState].Decode(rc);
        return 16 + high.Decode(rc);
    }
};

// LzmaDecode into `out`, of which the first `pos` bytes are decoded (also
// when it throws).
void Decode(std::span<const uint8_t> props, std::span<const uint8_t> input, size_t outSize,
            std::vector<uint8_t>& out, size_t& pos) {
    if (props.size() < 5) throw FormatError("LZMA properties cut off");
    // One byte packs (pb * 5 + lp) * 9 + lc. For 93, lc is 3, lp is 0 and pb is 2.
    unsigned d = props[0];
    if (d >= 9 * 5 * 5) Corrupt("bad lc/lp/pb properties");
    const unsigned lc = d % 9;
    d /= 9;
    const unsigned lp = d % 5;
    const unsigned pb = d / 5;
    uint32_t dictSize = static_cast<uint32_t>(props[1]) | (static_cast<uint32_t>(props[2]) << 8) |
                        (static_cast<uint32_t>(props[3]) << 16) |
                        (static_cast<uint32_t>(props[4]) << 24);
    // Only the distance check uses this size; no separate dictionary is allocated.
    dictSize = std::max<uint32_t>(dictSize, 1u << 12);

    // 0x300 models per literal context: 256 for plain literals and twice 256 for those after a
    // match. With lc 8 and lp 4 this is 6 MiB at most.
    std::vector<uint16_t> literalProbs(size_t{0x300} << (lc + lp), kProbInit);
    std::array<uint16_t, kNumStates << kNumPosBitsMax> isMatch, isRep0Long;
    std::array<uint16_t, kNumStates> isRep, isRepG0, isRepG1, isRepG2;
    isMatch.fill(kProbInit);
    isRep0Long.fill(kProbInit);
    isRep.fill(kProbInit);
    isRepG0.fill(kProbInit);
    isRepG1.fill(kProbInit);
    isRepG2.fill(kProbInit);
    std::array<BitTree<6>, kNumLenToPosStates> posSlot;
    std::array<uint16_t, 1 + kNumFullDistances - kEndPosModelIndex> posDecoders;
    posDecoders.fill(kProbInit);
    BitTree<kNumAlignBits> align;
    LenDecoder lenDecoder, repLenDecoder;

    // `pos` counts decoded bytes while out.size() is the room made so far, which doubles up to
    // outSize.
    auto put = [&](uint8_t b) {
        if (pos == out.size())
            out.resize(std::min(outSize, std::max<size_t>(out.size() * 2, 1u << 16)));
        out[pos++] = b;
    };

    RangeDecoder rc(input);
    // Distances are stored less one, so 0 means the byte just written.
    uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
    // 0 to 6 when the last step was a literal, 7 to 11 when it was a match.
    unsigned state = 0;
    const unsigned pbMask = (1u << pb) - 1;
    const unsigned lpMask = (1u << lp) - 1;

    while (pos < outSize) {
        unsigned posState = static_cast<unsigned>(pos) & pbMask;
        if (rc.Bit(isMatch[(state << kNumPosBitsMax) + posState]) == 0) {
            unsigned prev = pos > 0 ? out[pos - 1] : 0;
            // The context joins the low lp bits of the position with the top lc bits of the
            // previous byte. With lc 3 and lp 0, a previous 0x61 gives context 3.
            unsigned litState = ((static_cast<unsigned>(pos) & lpMask) << lc) + (prev >> (8 - lc));
            uint16_t* probs = &literalProbs[size_t{0x300} * litState];
            unsigned symbol = 1;
            // After a match, the byte at distance rep0 helps to predict this one: its bits choose
            // the model until the first one that differs. rep0 is below pos here, as state 7 or
            // more needs an accepted match.
            if (state >= 7) {
                unsigned matchByte = out[pos - rep0 - 1];
                do {
                    unsigned matchBit = (matchByte >> 7) & 1;
                    matchByte <<= 1;
                    unsigned bit = rc.Bit(probs[((1 + matchBit) << 8) + symbol]);
                    symbol = (symbol << 1) | bit;
                    if (matchBit != bit) break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100)
                symbol = (symbol << 1) | rc.Bit(probs[symbol]);
            put(static_cast<uint8_t>(symbol - 0x100));
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }
        unsigned len;
        if (rc.Bit(isRep[state]) != 0) {
            // The distances start at 0, which is valid only once there is a byte to copy.
            if (pos == 0) Corrupt("repeated match before any data");
            if (rc.Bit(isRepG0[state]) == 0) {
                if (rc.Bit(isRep0Long[(state << kNumPosBitsMax) + posState]) == 0) {
                    state = state < 7 ? 9 : 11;
                    // A single byte at the last distance. It is passed by value, so put may move
                    // the buffer.
                    put(out[pos - rep0 - 1]);
                    continue;
                }
            } else {
                // Moves the chosen distance to the front. From 10, 20, 30, 40, choosing rep2 gives
                // 30, 10, 20, 40.
                uint32_t dist;
                if (rc.Bit(isRepG1[state]) == 0) {
                    dist = rep1;
                } else {
                    if (rc.Bit(isRepG2[state]) == 0) {
                        dist = rep2;
                    } else {
                        dist = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = dist;
            }
            len = repLenDecoder.Decode(rc, posState);
            state = state < 7 ? 8 : 11;
        } else {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            len = lenDecoder.Decode(rc, posState);
            state = state < 7 ? 7 : 10;
            // Lengths of 2, 3, 4 and of 5 or more each have their own slot tree.
            unsigned lenState = std::min(len, kNumLenToPosStates - 1);
            unsigned slot = posSlot[lenState].Decode(rc);
            uint32_t dist;
            if (slot < kStartPosModelIndex) {
                dist = slot;
            } else {
                // The slot gives the top two bits and the number of bits below them. Slot 5 starts
                // at 6 with one more bit, so 6 or 7; slot 14 starts at 128 with six more, so up to
                // 191.
                unsigned numDirectBits = (slot >> 1) - 1;
                dist = (2u | (slot & 1u)) << numDirectBits;
                if (slot < kEndPosModelIndex) {
                    // The offset packs the trees of slots 4 to 13 into one array. Slot 13 has base
                    // 96 and offset 83, and its last index, 83 + 31 = 114, is the array's last.
                    dist += BitTree<1>::ReverseDecodeAt(posDecoders.data() + dist - slot,
                                                        numDirectBits, rc);
                } else {
                    dist += rc.DirectBits(numDirectBits - kNumAlignBits) << kNumAlignBits;
                    dist += align.ReverseDecode(rc);
                }
            }
            rep0 = dist;
            // Must come before the distance check, which would reject the marker as corrupt.
            if (rep0 == 0xFFFFFFFFu) break;  // end marker
            if (rep0 >= dictSize || rep0 >= pos) Corrupt("match distance beyond the data");
        }
        len += kMatchMinLen;
        // The whole match at once: room made once, then a plain copy (byte
        // by byte, since a match may overlap what it writes).
        const size_t n = std::min<size_t>(len, outSize - pos);
        if (pos + n > out.size())
            out.resize(std::min(outSize, std::max<size_t>({out.size() * 2, pos + n, 1u << 16})));
        uint8_t* o = out.data();
        // With rep0 1 after the bytes `ab`, a copy of 4 reads bytes it has just written and gives
        // `ababab`.
        const size_t from = pos - rep0 - 1;
        for (size_t i = 0; i < n; ++i)
            o[pos + i] = o[from + i];
        pos += n;
    }
}

}  // namespace

std::vector<uint8_t> LzmaDecode(std::span<const uint8_t> props, std::span<const uint8_t> input,
                                size_t outSize, bool* cut) {
    std::vector<uint8_t> out;
    // Held outside Decode so that both survive its exception.
    size_t pos = 0;
    if (cut) *cut = false;
    try {
        Decode(props, input, outSize, out, pos);
    } catch (const InputEnded&) {
        if (!cut) throw FormatError("LZMA body ends early (truncated file)");
        *cut = true;
    }
    // Cuts off the spare room beyond the decoded bytes.
    out.resize(pos);
    return out;
}

}  // namespace zel::swf
