#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "swf/format/error.h"
#include "swf/format/lzma.h"
#include "swf/writer/lzma_encoder.h"

namespace zel::swf {
namespace {

using Bytes = std::vector<uint8_t>;

// The text that the reference vectors hold.
Bytes ReferenceText() {
    std::string s;
    for (int i = 0; i < 6; ++i)
        s += "ZEL plays SWF movies. ";
    Bytes b(s.begin(), s.end());
    for (int v = 0; v < 256; v += 7)
        b.push_back(static_cast<uint8_t>(v));
    for (int i = 0; i < 3; ++i) {
        std::string t = "abcabcabcabcXYZabcabc";
        b.insert(b.end(), t.begin(), t.end());
    }
    std::string end = "The end.";
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

// Made by an independent encoder (liblzma, "LZMA alone" format, preset 9,
// with its end marker): matches, rep matches and literals of every kind.
const Bytes kReferenceProps = {0x5D, 0x00, 0x00, 0x01, 0x00};
const Bytes kReferenceStream = {
    0x00, 0x2D, 0x11, 0x45, 0xB7, 0x03, 0x0E, 0x8A, 0x6C, 0x51, 0x11, 0xAC, 0xCA, 0x14, 0x25, 0xD8,
    0xC8, 0xC3, 0x11, 0x56, 0xF1, 0xF4, 0x87, 0x93, 0x51, 0x74, 0x13, 0x6A, 0xA1, 0x97, 0xBB, 0x5C,
    0xC3, 0x2F, 0x9E, 0xCA, 0x79, 0x58, 0x50, 0xDE, 0xD7, 0x2B, 0xEA, 0x6D, 0x56, 0x33, 0x50, 0x60,
    0x2C, 0xB1, 0x84, 0xB9, 0x0F, 0xFD, 0x83, 0x10, 0x81, 0x3A, 0x2A, 0x57, 0x46, 0xD8, 0xC5, 0xB0,
    0x94, 0xC4, 0x79, 0x70, 0xA4, 0xFA, 0xFC, 0x58, 0xDF, 0xC6, 0x14, 0x2D, 0x83, 0xD5, 0xCB, 0xA5,
    0x72, 0xEC, 0xBE, 0xA2, 0x7C, 0x08, 0xB4, 0x76, 0x8B, 0xA7, 0xFF, 0xFF, 0xAD, 0xF6, 0x00, 0x00};
// The same text with lc 0, lp 2, pb 0 and a 4 KiB dictionary.
const Bytes kReferenceProps2 = {0x12, 0x00, 0x10, 0x00, 0x00};
const Bytes kReferenceStream2 = {
    0x00, 0x2D, 0x11, 0xD0, 0x68, 0xB4, 0x39, 0xB2, 0xD8, 0xC1, 0xB5, 0xAA, 0x6B, 0x34, 0x64, 0xD8,
    0x28, 0x3C, 0x9D, 0xEA, 0x87, 0x33, 0x47, 0x52, 0x44, 0x52, 0x5C, 0xDB, 0x2E, 0xA7, 0xE0, 0x57,
    0xEF, 0x79, 0xEA, 0x2A, 0xAC, 0xED, 0xA1, 0x72, 0xAA, 0x78, 0xE6, 0x10, 0xD4, 0x70, 0xC7, 0x77,
    0xC4, 0x38, 0xD4, 0x68, 0xFF, 0x4A, 0x34, 0x83, 0x7D, 0xD7, 0x1D, 0x7F, 0x42, 0x28, 0x68, 0xB3,
    0x87, 0x2B, 0x49, 0x9B, 0xED, 0x45, 0x2F, 0x45, 0x70, 0x1D, 0x14, 0x22, 0x5A, 0x70, 0x63, 0xBB,
    0xFC, 0x6E, 0x63, 0x3B, 0x85, 0x95, 0x34, 0x77, 0xB5, 0x08, 0xFF, 0xFF, 0xBA, 0x4E, 0x00, 0x00};

TEST(Lzma, DecodesReferenceStreams) {
    Bytes want = ReferenceText();
    EXPECT_EQ(LzmaDecode(kReferenceProps, kReferenceStream, want.size()), want);
    EXPECT_EQ(LzmaDecode(kReferenceProps2, kReferenceStream2, want.size()), want);
    // A size beyond the data: the end marker stops it.
    EXPECT_EQ(LzmaDecode(kReferenceProps, kReferenceStream, 1u << 20), want);
    // A smaller size stops early.
    Bytes head(want.begin(), want.begin() + 30);
    EXPECT_EQ(LzmaDecode(kReferenceProps, kReferenceStream, 30), head);
}

TEST(Lzma, RoundTripsThroughOwnEncoder) {
    std::mt19937 rng(7);
    std::vector<Bytes> inputs = {{}, {42}, ReferenceText(), Bytes(100000, 0xAB)};
    Bytes random(50000);
    for (auto& b : random)
        b = static_cast<uint8_t>(rng());
    inputs.push_back(random);
    Bytes text;
    for (int i = 0; i < 4000; ++i) {
        std::string w = "word" + std::to_string(rng() % 300) + (i % 7 ? " " : ".\n");
        text.insert(text.end(), w.begin(), w.end());
    }
    inputs.push_back(text);
    for (const Bytes& in : inputs) {
        for (bool marker : {false, true}) {
            SCOPED_TRACE(std::to_string(in.size()) + (marker ? " with end marker" : ""));
            auto enc = writer::LzmaEncode(in, marker);
            EXPECT_EQ(LzmaDecode(enc.props, enc.data, in.size()), in);
            if (marker) {
                EXPECT_EQ(LzmaDecode(enc.props, enc.data, in.size() + 1000), in);
            }
        }
    }
}

TEST(Lzma, BrokenInputFailsCleanly) {
    Bytes want = ReferenceText();
    // Truncated at every length: an error, or (when only the end marker and
    // the coder's flush bytes are cut) the whole text; never wrong data.
    for (size_t n = 0; n < kReferenceStream.size(); ++n) {
        Bytes cut(kReferenceStream.begin(), kReferenceStream.begin() + static_cast<long>(n));
        try {
            EXPECT_EQ(LzmaDecode(kReferenceProps, cut, want.size()), want) << n;
        } catch (const FormatError&) {
        }
        if (n < kReferenceStream.size() / 2) {
            EXPECT_THROW(LzmaDecode(kReferenceProps, cut, want.size()), FormatError);
        }
        // Asked for what a cut stream holds: a start of the text.
        bool ended = false;
        Bytes part = LzmaDecode(kReferenceProps, cut, want.size(), &ended);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), want.begin())) << n;
        if (n < kReferenceStream.size() / 2) {
            EXPECT_TRUE(ended) << n;
        }
    }
    EXPECT_THROW(LzmaDecode(Bytes{0xE1, 0, 0, 1, 0}, kReferenceStream, 10),
                 FormatError);                                                    // bad lc/lp/pb
    EXPECT_THROW(LzmaDecode(Bytes{0x5D, 0}, kReferenceStream, 10), FormatError);  // props cut off
    Bytes badStart = kReferenceStream;
    badStart[0] = 1;
    EXPECT_THROW(LzmaDecode(kReferenceProps, badStart, 10), FormatError);
    // Flipped bytes: either an error or some output, bounded by the size asked for.
    for (size_t i = 1; i < kReferenceStream.size(); ++i) {
        Bytes bad = kReferenceStream;
        bad[i] ^= 0x5A;
        try {
            auto out = LzmaDecode(kReferenceProps, bad, want.size());
            EXPECT_LE(out.size(), want.size());
        } catch (const FormatError&) {
        }
    }
}

}  // namespace
}  // namespace zel::swf
