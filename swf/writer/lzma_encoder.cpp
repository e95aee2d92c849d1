/*
 * Turns a byte span into a raw LZMA1 stream plus the five property bytes a decoder needs.
 * Encoder::Run walks the input once, picks a repeat, match or literal at each position, and passes
 * the choice as modelled bits to RangeEncoder, which appends bytes to the output. The
 * probabilities, the state number and the last distances must change exactly as a decoder changes
 * them, so the order of the coded bits and of the updates is part of the format. Advance then
 * records the covered positions for later searches.
 */
#include "swf/writer/lzma_encoder.h"

#include <algorithm>
#include <bit>

namespace zel::swf::writer {
namespace {

// Probabilities are 11-bit values out of 2048 for a bit being 0, so 1024 means even odds.
constexpr uint16_t kProbInit = 1024;
constexpr uint32_t kTop = 1u << 24;
constexpr unsigned kLc = 3, kLp = 0, kPb = 2;
constexpr uint32_t kDictSize = 1u << 20;
// The longest length that LenEncoder can express: 2 + 16 + 255.
constexpr unsigned kMatchMax = 273;

class RangeEncoder {
  public:
    explicit RangeEncoder(std::vector<uint8_t>& out) : out_(out) {}
    // Codes one bit and adapts its probability by 1/32 of the distance to the end it moves
    // towards: from 1024, a 0 gives 1056 and a 1 gives 992. The shift leaves it within 31 to 2017,
    // so neither part of the range becomes empty.
    void Bit(uint16_t& prob, unsigned bit) {
        uint32_t bound = (range_ >> 11) * prob;
        if (bit == 0) {
            range_ = bound;
            prob = static_cast<uint16_t>(prob + ((2048 - prob) >> 5));
        } else {
            low_ += bound;
            range_ -= bound;
            prob = static_cast<uint16_t>(prob - (prob >> 5));
        }
        while (range_ < kTop) {
            range_ <<= 8;
            ShiftLow();
        }
    }
    // Codes bits at even odds without a model, highest first. The mask is all ones for a 1 bit and
    // zero for a 0 bit, so low_ moves up by half the range only for a 1.
    void Direct(uint32_t value, unsigned numBits) {
        while (numBits > 0) {
            --numBits;
            range_ >>= 1;
            low_ += range_ & (0u - ((value >> numBits) & 1u));
            while (range_ < kTop) {
                range_ <<= 8;
                ShiftLow();
            }
        }
    }
    // Five shifts push out the held byte and the four bytes of low_, without which the decoder
    // could not resolve the last symbols.
    void Flush() {
        for (int i = 0; i < 5; ++i)
            ShiftLow();
    }

  private:
    // Moves the top byte of low_ towards the output. A later carry can still change a byte already
    // taken, so one byte is held in cache_ and any 0xFF bytes after it are only counted. Once a
    // carry has arrived, or the top byte is below 0xFF, they are settled: with a carry, a held
    // 0x12 and one 0xFF go out as 0x13 and 0x00.
    void ShiftLow() {
        if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            uint8_t temp = cache_;
            do {
                out_.push_back(static_cast<uint8_t>(temp + static_cast<uint8_t>(low_ >> 32)));
                temp = 0xFF;
            } while (--cacheSize_ != 0);
            cache_ = static_cast<uint8_t>(static_cast<uint32_t>(low_) >> 24);
        }
        ++cacheSize_;
        low_ = static_cast<uint32_t>(low_) << 8;
    }
    std::vector<uint8_t>& out_;
    // Wider than 32 bits so that a carry shows up in bit 32.
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    uint8_t cache_ = 0;
    // Starts at 1 with a zero cache_, which yields the zero byte that opens an LZMA stream.
    uint64_t cacheSize_ = 1;
};

template <unsigned N>
struct Tree {
    // Node 1 is the root and node m has children 2m and 2m + 1. In a Tree<3>, symbol 5 (bits 1, 0,
    // 1) uses p[1], p[3] and p[6].
    std::array<uint16_t, 1u << N> p;
    Tree() { p.fill(kProbInit); }
    void Encode(RangeEncoder& rc, unsigned symbol) {
        unsigned m = 1;
        for (unsigned i = N; i-- > 0;) {
            unsigned bit = (symbol >> i) & 1;
            rc.Bit(p[m], bit);
            m = (m << 1) | bit;
        }
    }
    // Same walk, but lowest bit first, as LZMA codes the low bits of distances. It takes a bare
    // pointer so that it can run on part of a shared table.
    static void Reverse(uint16_t* probs, unsigned numBits, RangeEncoder& rc, unsigned symbol) {
        unsigned m = 1;
        for (unsigned i = 0; i < numBits; ++i) {
            unsigned bit = symbol & 1;
            symbol >>= 1;
            rc.Bit(probs[m], bit);
            m = (m << 1) | bit;
        }
    }
};

struct LenEncoder {
    uint16_t choice = kProbInit, choice2 = kProbInit;
    std::array<Tree<3>, 16> low, mid;
    Tree<8> high;
    // Takes the length less 2. Values 0 to 7 go to low, 8 to 15 to mid and 16 to 271 to high, so a
    // length of 20 arrives as 18 and is coded as 2 in high.
    void Encode(RangeEncoder& rc, unsigned len, unsigned posState) {  // len - 2
        if (len < 8) {
            rc.Bit(choice, 0);
            low[posState].Encode(rc, len);
        } else if (len < 16) {
            rc.Bit(choice, 1);
            rc.Bit(choice2, 0);
            mid[posState].Encode(rc, len - 8);
        } else {
            rc.Bit(choice, 1);
            rc.Bit(choice2, 1);
            high.Encode(rc, len - 16);
        }
    }
};

class Encoder {
  public:
    Encoder(std::span<const uint8_t> in, std::vector<uint8_t>& out)
        : in_(in), rc_(out), literal_(size_t{0x300} << (kLc + kLp), kProbInit) {
        isMatch_.fill(kProbInit);
        isRep0Long_.fill(kProbInit);
        isRep_.fill(kProbInit);
        isRepG0_.fill(kProbInit);
        isRepG1_.fill(kProbInit);
        isRepG2_.fill(kProbInit);
        posEnc_.fill(kProbInit);
        // -1 marks an empty chain, since 0 is a real position.
        head_.assign(1u << 16, -1);
        prev_.assign(in.size(), -1);
    }

    void Run(bool endMarker) {
        size_t n = in_.size();
        size_t pos = 0;
        while (pos < n) {
            unsigned posState = static_cast<unsigned>(pos) & ((1u << kPb) - 1);
            size_t maxLen = std::min<size_t>(kMatchMax, n - pos);
            size_t repLen = 0;
            // rep0_ holds a distance less one. The test keeps the reference from starting before
            // the input, and it fails at position 0.
            if (pos > rep0_) repLen = MatchLen(pos, pos - rep0_ - 1, maxLen);
            size_t bestLen = 0, bestDist = 0;
            FindMatch(pos, maxLen, bestLen, bestDist);
            // A repeat needs no distance in the stream, so it wins even when it is one byte
            // shorter than the best match: 5 against 6 takes the repeat, 5 against 7 the match.
            if (repLen >= 2 && repLen + 1 >= bestLen) {
                rc_.Bit(isMatch_[(state_ << 4) + posState], 1);
                rc_.Bit(isRep_[state_], 1);
                rc_.Bit(isRepG0_[state_], 0);
                rc_.Bit(isRep0Long_[(state_ << 4) + posState], 1);
                repLen_.Encode(rc_, static_cast<unsigned>(repLen - 2), posState);
                // States below 7 mean that the last item was a literal. The state is part of the
                // contexts above, so it may change only after they have been used.
                state_ = state_ < 7 ? 8 : 11;
                Advance(pos, repLen);
            } else if (bestLen >= 3 || (bestLen == 2 && bestDist < 256)) {
                rc_.Bit(isMatch_[(state_ << 4) + posState], 1);
                rc_.Bit(isRep_[state_], 0);
                len_.Encode(rc_, static_cast<unsigned>(bestLen - 2), posState);
                EncodeDistance(static_cast<uint32_t>(bestDist), static_cast<unsigned>(bestLen - 2));
                rep3_ = rep2_;
                rep2_ = rep1_;
                rep1_ = rep0_;
                rep0_ = static_cast<uint32_t>(bestDist);
                state_ = state_ < 7 ? 7 : 10;
                Advance(pos, bestLen);
            } else if (pos > rep0_ && in_[pos] == in_[pos - rep0_ - 1]) {
                rc_.Bit(isMatch_[(state_ << 4) + posState], 1);
                rc_.Bit(isRep_[state_], 1);
                rc_.Bit(isRepG0_[state_], 0);
                rc_.Bit(isRep0Long_[(state_ << 4) + posState], 0);
                state_ = state_ < 7 ? 9 : 11;
                Advance(pos, 1);
            } else {
                rc_.Bit(isMatch_[(state_ << 4) + posState], 0);
                EncodeLiteral(pos);
                state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
                Advance(pos, 1);
            }
        }
        if (endMarker) {
            // The end marker is a match of length 2 with the distance field all ones. Without it
            // the decoder must learn the size elsewhere.
            unsigned posState = static_cast<unsigned>(pos) & ((1u << kPb) - 1);
            rc_.Bit(isMatch_[(state_ << 4) + posState], 1);
            rc_.Bit(isRep_[state_], 0);
            len_.Encode(rc_, 0, posState);
            EncodeDistance(0xFFFFFFFFu, 0);
        }
        rc_.Flush();
    }

  private:
    static unsigned Hash(const uint8_t* p) { return ((p[0] << 8) ^ (p[1] << 4) ^ p[2]) & 0xFFFF; }

    size_t MatchLen(size_t pos, size_t from, size_t maxLen) const {
        size_t len = 0;
        // from + len may run past pos, as a match may overlap the bytes it produces; maxLen keeps
        // both indexes inside the input.
        while (len < maxLen && in_[from + len] == in_[pos + len])
            ++len;
        return len;
    }

    void FindMatch(size_t pos, size_t maxLen, size_t& bestLen, size_t& bestDist) const {
        if (pos + 3 > in_.size()) return;
        int64_t cand = head_[Hash(&in_[pos])];
        // Candidates run from newest to oldest, so the first one out of reach ends the search, and
        // the strict comparison below keeps the nearest of equal lengths. Hash collisions cost
        // only time, because MatchLen compares the bytes.
        for (int chain = 0; chain < 48 && cand >= 0; ++chain) {
            size_t c = static_cast<size_t>(cand);
            if (pos - c > kDictSize) break;
            size_t len = MatchLen(pos, c, maxLen);
            if (len > bestLen) {
                bestLen = len;
                bestDist = pos - c - 1;
                if (len == maxLen) break;
            }
            cand = prev_[c];
        }
    }

    // Enters every covered position, so later matches can start inside this one. It must run after
    // the search, or a position would find itself; the last two bytes have no three-byte hash and
    // are left out.
    void Advance(size_t& pos, size_t count) {
        for (size_t i = 0; i < count; ++i, ++pos) {
            if (pos + 3 <= in_.size()) {
                unsigned h = Hash(&in_[pos]);
                prev_[pos] = head_[h];
                head_[h] = static_cast<int64_t>(pos);
            }
        }
    }

    void EncodeLiteral(size_t pos) {
        unsigned prev = pos > 0 ? in_[pos - 1] : 0;
        unsigned litState =
            ((static_cast<unsigned>(pos) & ((1u << kLp) - 1)) << kLc) + (prev >> (8 - kLc));
        uint16_t* probs = &literal_[size_t{0x300} * litState];
        unsigned byte = in_[pos];
        unsigned symbol = 1;
        bool matched = state_ >= 7;
        unsigned matchByte = matched ? in_[pos - rep0_ - 1] : 0;
        for (unsigned i = 8; i-- > 0;) {
            unsigned bit = (byte >> i) & 1;
            // After a match, the byte at rep0_ predicts this one, and its bits choose between two
            // extra tables until the first difference. For 0x43 against 0x41 that is the second
            // lowest bit, so only the lowest uses the plain table.
            if (matched) {
                unsigned matchBit = (matchByte >> i) & 1;
                rc_.Bit(probs[((1 + matchBit) << 8) + symbol], bit);
                matched = matchBit == bit;
            } else {
                rc_.Bit(probs[symbol], bit);
            }
            symbol = (symbol << 1) | bit;
        }
    }

    void EncodeDistance(uint32_t dist, unsigned len) {
        unsigned lenState = std::min(len, 3u);
        unsigned slot;
        if (dist < 4) {
            slot = dist;
        } else {
            unsigned top = static_cast<unsigned>(std::bit_width(dist)) - 1;
            // The slot holds the position of the top bit and the bit below it. Distance 100 gives
            // slot 13, base 96 and a rest of 4 in five bits.
            slot = (top << 1) | ((dist >> (top - 1)) & 1);
        }
        posSlot_[lenState].Encode(rc_, slot);
        if (slot < 4) return;
        unsigned footer = (slot >> 1) - 1;
        uint32_t base = (2u | (slot & 1u)) << footer;
        uint32_t reduced = dist - base;
        if (slot < 14) {
            // The slots share one table without overlap: slot 13 starts at 83 and reaches at most
            // index 114, the last entry.
            Tree<1>::Reverse(posEnc_.data() + base - slot, footer, rc_, reduced);
        } else {
            rc_.Direct(reduced >> 4, footer - 4);
            Tree<4>::Reverse(align_.p.data(), 4, rc_, reduced & 15);
        }
    }

    std::span<const uint8_t> in_;
    RangeEncoder rc_;
    std::vector<uint16_t> literal_;
    std::array<uint16_t, 12 << 4> isMatch_, isRep0Long_;
    std::array<uint16_t, 12> isRep_, isRepG0_, isRepG1_, isRepG2_;
    std::array<Tree<6>, 4> posSlot_;
    std::array<uint16_t, 115> posEnc_;
    Tree<4> align_;
    LenEncoder len_, repLen_;
    unsigned state_ = 0;
    uint32_t rep0_ = 0, rep1_ = 0, rep2_ = 0, rep3_ = 0;
    std::vector<int64_t> head_, prev_;
};

}  // namespace

LzmaEncoded LzmaEncode(std::span<const uint8_t> input, bool endMarker) {
    LzmaEncoded e;
    // Packs to (2 * 5 + 0) * 9 + 3 = 93; the dictionary size follows, lowest byte first.
    e.props[0] = static_cast<uint8_t>((kPb * 5 + kLp) * 9 + kLc);
    for (int i = 0; i < 4; ++i)
        e.props[1 + i] = static_cast<uint8_t>(kDictSize >> (8 * i));
    Encoder enc(input, e.data);
    enc.Run(endMarker);
    return e;
}

}  // namespace zel::swf::writer
