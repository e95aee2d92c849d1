// The decoders against their source signals: length, pitch, level and the
// error of each format, the seek samples of MP3, the byte order of plain
// 16-bit samples, stream blocks, and broken data.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lame_encoder.h"
#include "sound_measure.h"
#include "swf/audio/decoder.h"
#include "swf/audio/mp3.h"
#include "swf/writer/sound_writer.h"

namespace zel::swf::audio {
namespace {

using test::Channel;
using test::Tone;

// Interleaved samples gather in chunks of 700 frames until Read returns 0. Read counts frames, not
// samples, so n is multiplied by the channel count. The cap counts interleaved samples and stops a
// decoder that never ends: the chunk read once out holds more than cap is dropped, so out can pass
// the cap by at most one chunk.
std::vector<int16_t> DecodeAll(Decoder& d, size_t cap = 1 << 24) {
    std::vector<int16_t> out;
    std::vector<int16_t> buf(700 * static_cast<size_t>(d.Channels()));
    for (;;) {
        const size_t n = d.Read(buf.data(), 700);
        if (n == 0 || out.size() > cap) break;
        out.insert(out.end(), buf.begin(),
                   buf.begin() + static_cast<long>(n * static_cast<size_t>(d.Channels())));
    }
    return out;
}

// The lag of `b` behind `a` (in frames, within ±range) that matches best.
int BestLag(const std::vector<double>& a, const std::vector<double>& b, int range) {
    int best = 0;
    double bestScore = -1e300;
    for (int lag = -range; lag <= range; ++lag) {
        double s = 0;
        for (size_t i = static_cast<size_t>(range); i + static_cast<size_t>(range) < a.size();
             ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j >= 0 && static_cast<size_t>(j) < b.size()) s += a[i] * b[static_cast<size_t>(j)];
        }
        if (s > bestScore) {
            bestScore = s;
            best = lag;
        }
    }
    return best;
}

// Rows fill these fields by position, so a new field belongs at the end, with a default. bits, big
// and kbps each matter to one codec family and stay 0 or false elsewhere.
struct FormatCase {
    std::string name;
    Codec codec;
    uint8_t rateCode;
    bool is16;
    bool stereo;
    int bits = 0;          // ADPCM code size
    bool big = false;      // code 0 written big-endian
    int kbps = 0;          // MP3
    double minSnr = 0;     // dB against the source
    double levelDb = 0.5;  // largest level error
};

// GoogleTest finds this operator by argument type and prints the case's name in failure messages,
// not its raw bytes.
std::ostream& operator<<(std::ostream& o, const FormatCase& c) {
    return o << c.name;
}

SoundDef Encode(const FormatCase& c, const std::vector<int16_t>& src) {
    SoundDef d;
    d.id = 1;
    d.format = {c.codec, c.rateCode, c.is16, c.stereo};
    const int ch = c.stereo ? 2 : 1;
    // sampleCount counts frames: 200 interleaved stereo samples give 100.
    d.sampleCount = static_cast<uint32_t>(src.size() / static_cast<size_t>(ch));
    if (c.codec == Codec::Adpcm) {
        d.data = writer::EncodeAdpcm(src, ch, c.bits);
    } else if (c.codec == Codec::Mp3) {
        // The encoder's delay is stored with the frames, so that decoding can start at the first
        // source sample. The test's lag of 0 and its exact length depend on it.
        auto mp3 =
            test::EncodeMp3(src, ch, d.format.Rate() == 5512 ? 11025 : d.format.Rate(), c.kbps);
        d.data = writer::Mp3SoundData(mp3.frames, static_cast<int16_t>(mp3.delay));
    } else {
        d.data = writer::EncodePcm(src, c.is16, c.big);
    }
    return d;
}

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, DecodesToTheSourceLengthPitchAndLevel) {
    const FormatCase& c = GetParam();
    const int rate = RateOfCode(c.rateCode);
    const int ch = c.stereo ? 2 : 1;
    // Left carries 440 Hz and right 660 Hz, so swapped or mixed channels fail the pitch check.
    const auto src = Tone(440, rate, 0.6, ch, 0.5, 660);
    auto def = std::make_shared<SoundDef>(Encode(c, src));
    auto d = MakeDecoder(def);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Rate(), rate);
    EXPECT_EQ(d->Channels(), ch);
    EXPECT_EQ(CountFrames(*def), src.size() / static_cast<size_t>(ch));
    const auto out = DecodeAll(*d);
    // This must hold before the loop below, which compares source and output sample by sample. It
    // also catches encoder padding left at either end of MP3 or ADPCM output.
    ASSERT_EQ(out.size(), src.size());
    for (int k = 0; k < ch; ++k) {
        SCOPED_TRACE(k == 0 ? "left" : "right");
        const auto a = Channel(src, ch, k), b = Channel(out, ch, k);
        EXPECT_NEAR(test::Pitch(b, rate), k == 0 ? 440 : 660, 3);
        // The ratio of the two levels in decibels: a limit of 0.5 allows output at about 0.94 to
        // 1.06 times the source level, and 1.5 allows about 0.84 to 1.19.
        EXPECT_NEAR(20 * std::log10(test::Rms(b) / test::Rms(a)), 0, c.levelDb);
        EXPECT_EQ(BestLag(a, b, 60), 0);
        EXPECT_GT(test::Snr(a, b), c.minSnr);
    }
}

// The last two numbers are minSnr and levelDb, the latter 0.5 where a row leaves it out. Coarser
// codes get looser limits: two-bit ADPCM needs only 5 dB and may be 1.5 dB off in level, while
// 16-bit PCM needs 90 dB. Names become part of the test names, so they must be unique and purely
// alphanumeric or underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(
        FormatCase{"Pcm8Mono11k", Codec::Pcm, 1, false, false, 0, false, 0, 40},
        FormatCase{"Pcm16LittleStereo44k", Codec::PcmLittle, 3, true, true, 0, false, 0, 90},
        FormatCase{"Pcm16NativeLittleMono22k", Codec::Pcm, 2, true, false, 0, false, 0, 90},
        FormatCase{"Pcm16NativeBigStereo5k", Codec::Pcm, 0, true, true, 0, true, 0, 90},
        FormatCase{"Adpcm2Mono22k", Codec::Adpcm, 2, true, false, 2, false, 0, 5, 1.5},
        FormatCase{"Adpcm3Mono22k", Codec::Adpcm, 2, true, false, 3, false, 0, 12, 1.0},
        FormatCase{"Adpcm4Stereo44k", Codec::Adpcm, 3, true, true, 4, false, 0, 20},
        FormatCase{"Adpcm5Mono5k", Codec::Adpcm, 0, true, false, 5, false, 0, 20},
        FormatCase{"Mp3Mpeg1Stereo44k", Codec::Mp3, 3, true, true, 0, false, 128, 15, 1.0},
        FormatCase{"Mp3Mpeg2Mono22k", Codec::Mp3, 2, true, false, 0, false, 64, 15, 1.0},
        FormatCase{"Mp3Mpeg25Mono11k", Codec::Mp3, 1, true, false, 0, false, 32, 10, 1.0}),
    [](const auto& row) { return row.param.name; });

TEST(ByteOrder, PlainSamplesReadInTheOrderThatIsSmoother) {
    // A tone moves in small steps only when its bytes are read in the right order. The neighbours
    // 255 and 256, read with their bytes swapped, become -256 and 1, so a step of 1 turns into one
    // of 257.
    const auto src = Tone(300, 22050, 0.1, 2);
    EXPECT_FALSE(LooksBigEndian(writer::EncodePcm(src, true, false), 2));
    EXPECT_TRUE(LooksBigEndian(writer::EncodePcm(src, true, true), 2));
    // Silence is little-endian, as most movies are.
    EXPECT_FALSE(LooksBigEndian(std::vector<uint8_t>(400, 0), 1));
}

TEST(Skip, LandsWhereReadingWouldHaveForEveryFormat) {
    const auto src = Tone(500, 22050, 1.0);
    for (Codec codec : {Codec::PcmLittle, Codec::Adpcm, Codec::Mp3}) {
        SCOPED_TRACE(static_cast<int>(codec));
        // One case serves all three codecs: the 4 is the ADPCM code size and the 64 the MP3 bit
        // rate, and each codec ignores what it doesn't use.
        FormatCase c{"", codec, 2, true, false, 4, false, 64};
        auto def = std::make_shared<SoundDef>(Encode(c, src));
        auto all = MakeDecoder(def);
        const auto whole = DecodeAll(*all);
        // An ADPCM packet holds 4096 frames, so 4096 lands on the first sample of the second
        // packet, 9000 inside the third and 1 just after a packet's opening sample. The largest,
        // 20000 plus the 64 frames read, stays within the 22050 frames of the source.
        for (size_t skip : {size_t{1}, size_t{4096}, size_t{9000}, size_t{20000}}) {
            auto d = MakeDecoder(def);
            EXPECT_EQ(d->Skip(skip), skip);
            std::vector<int16_t> next(64);
            ASSERT_EQ(d->Read(next.data(), 64), 64u);
            // PCM and ADPCM must match exactly. MP3 gets a tolerance of 400, since a frame's
            // output depends on what was decoded before it.
            for (size_t i = 0; i < 64; ++i)
                EXPECT_NEAR(next[i], whole[skip + i], codec == Codec::Mp3 ? 400 : 0) << skip;
        }
    }
}

// Broken and lying data: decoding ends cleanly with what the data holds.
struct HostileCase {
    std::string name;
    Codec codec;
    size_t frames;  // at most this many come out
    size_t atLeast;
};

class HostileTest : public ::testing::TestWithParam<HostileCase> {};

// Starts from 6615 frames of mono 16-bit sound at 22050 Hz, and each branch changes what its
// damage needs. The strings must match the names in the rows below: an unknown name falls through
// with empty data.
SoundDef Hostile(const std::string& name) {
    const auto src = Tone(440, 22050, 0.3);
    SoundDef d;
    d.format = {Codec::PcmLittle, 2, true, false};
    d.sampleCount = static_cast<uint32_t>(src.size());
    if (name == "PcmCutMidSample") {
        d.data = writer::EncodePcm(src, true);
        // 2001 bytes are 1000 whole samples and half of another, which must not come out.
        d.data.resize(2001);
    } else if (name == "PcmClaimsTwoToThe31Samples") {
        d.data = writer::EncodePcm(src, true);
        d.data.resize(1000);
        // The 1000 bytes hold 500 samples, so neither the output nor the frame count may follow
        // this claim.
        d.sampleCount = 1u << 31;
    } else if (name == "AdpcmCutInAPacketHeader") {
        d.format.codec = Codec::Adpcm;
        // The cut below is worked out in bits: 2 for the code size, then a packet of 22 header
        // bits and 4095 codes of 4 bits, 16404 in all. 16404 / 8 rounds down to 2050, and 2 more
        // make 2052 bytes, or 16416 bits. That leaves 12 of the second header's 22 bits, so only
        // the first packet's 4096 samples can come out.
        d.data = writer::EncodeAdpcm(src, 1, 4);
        // The second packet's header is cut after one byte.
        d.data.resize(static_cast<size_t>((2 + 22 + 4095 * 4) / 8 + 2));
    } else if (name == "AdpcmStereoClaimsFewerSamples") {
        d.format.codec = Codec::Adpcm;
        d.format.stereo = true;
        const auto st = Tone(440, 22050, 0.3, 2);
        d.data = writer::EncodeAdpcm(st, 2, 3);
        // Here the data holds more than is claimed, and the claim must win: exactly 100 frames.
        d.sampleCount = 100;
    } else if (name == "Mp3GarbageAndCorruptFrames") {
        d.format.codec = Codec::Mp3;
        auto mp3 = test::EncodeMp3(src, 1, 22050, 64);
        auto& f = mp3.frames;
        for (size_t i = 300; i < f.size(); i += 997)
            f[i] ^= 0x5A;  // bodies and a few headers broken
        // A run of 0xFF matches the MP3 sync pattern at every byte, but its bit rate index of 15
        // is forbidden, so the search for the next frame has to go on past it.
        f.insert(f.begin() + 1000, 300, 0xFF);
        d.data = writer::Mp3SoundData(f, static_cast<int16_t>(mp3.delay));
        d.sampleCount = 0xFFFFFFFF;
    } else if (name == "Mp3WithoutAnyFrame") {
        d.format.codec = Codec::Mp3;
        d.data = std::vector<uint8_t>(500, 0xFF);
    } else if (name == "EmptyData") {
        d.data.clear();
    }
    return d;
}

TEST_P(HostileTest, EndsWithWhatTheDataHolds) {
    const HostileCase& c = GetParam();
    auto def = std::make_shared<SoundDef>(Hostile(c.name));
    auto d = MakeDecoder(def);
    // Where no frames are expected, both a null decoder and one that reads nothing are accepted.
    if (c.frames == 0 && !d) return;  // nothing to decode at all
    ASSERT_TRUE(d);
    const auto out = DecodeAll(*d);
    const size_t frames = out.size() / static_cast<size_t>(d->Channels());
    EXPECT_LE(frames, c.frames);
    EXPECT_GE(frames, c.atLeast);
    EXPECT_LE(CountFrames(*def), c.frames);
    // And nothing more comes after the end.
    int16_t more[8];
    // Read takes a frame count, so the 8 slots leave room for 4 stereo frames.
    EXPECT_EQ(d->Read(more, 4), 0u);
}

// Equal bounds demand an exact count. The corrupt MP3 has a range, as how many frames survive
// depends on how decoding recovers: at least 3000, and at most 3000 above the source's 6615.
INSTANTIATE_TEST_SUITE_P(
    Broken, HostileTest,
    ::testing::Values(HostileCase{"PcmCutMidSample", Codec::PcmLittle, 1000, 1000},
                      HostileCase{"PcmClaimsTwoToThe31Samples", Codec::PcmLittle, 500, 500},
                      HostileCase{"AdpcmCutInAPacketHeader", Codec::Adpcm, 4096, 4096},
                      HostileCase{"AdpcmStereoClaimsFewerSamples", Codec::Adpcm, 100, 100},
                      HostileCase{"Mp3GarbageAndCorruptFrames", Codec::Mp3, 6615 + 3000, 3000},
                      HostileCase{"Mp3WithoutAnyFrame", Codec::Mp3, 0, 0},
                      HostileCase{"EmptyData", Codec::PcmLittle, 0, 0}),
    [](const auto& row) { return row.param.name; });

TEST(Formats, NellymoserAndSpeexAreNotDecoded) {
    for (Codec c : {Codec::Nellymoser, Codec::Nellymoser8k, Codec::Nellymoser16k, Codec::Speex}) {
        auto def = std::make_shared<SoundDef>();
        def->format.codec = c;
        def->data.assign(1000, 0x55);
        EXPECT_EQ(MakeDecoder(def), nullptr);
        EXPECT_EQ(CountFrames(*def), 0u);
    }
}

TEST(Mp3Header, ReadsEachVersionAndRefusesOtherLayers) {
    struct Row {
        uint8_t b[4];
        int version, rate, channels, samples;
        size_t bytes;
    };
    // Frame bytes are samples / 8 * bit rate / rate, rounded down, plus any padding byte: 144 *
    // 128000 / 44100 gives 417, and 72 * 64000 / 22050 gives 208. Version 25 stands for MPEG 2.5.
    const Row rows[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, 1, 44100, 2, 1152, 417},  // 128 kbit/s
        {{0xFF, 0xFB, 0x92, 0xC0}, 1, 44100, 1, 1152, 418},  // padded, mono
        {{0xFF, 0xF3, 0x80, 0xC0}, 2, 22050, 1, 576, 208},   // 64 kbit/s
        {{0xFF, 0xE3, 0x40, 0xC0}, 25, 11025, 1, 576, 208},  // 32 kbit/s
    };
    for (const Row& r : rows) {
        auto h = ReadMp3Header(r.b);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->version, r.version);
        EXPECT_EQ(h->rate, r.rate);
        EXPECT_EQ(h->channels, r.channels);
        EXPECT_EQ(h->samples, r.samples);
        EXPECT_EQ(h->bytes, r.bytes);
    }
    // Each header spoils one field of the first good row: Layer II, a bit rate index of 0 (free
    // format, which gives no frame length), the reserved sample rate and the reserved version.
    const uint8_t layer2[4] = {0xFF, 0xFD, 0x90, 0x00}, freeFormat[4] = {0xFF, 0xFB, 0x00, 0x00},
                  badRate[4] = {0xFF, 0xFB, 0x9C, 0x00}, reserved[4] = {0xFF, 0xEB, 0x90, 0x00};
    for (const uint8_t* b : {layer2, freeFormat, badRate, reserved})
        EXPECT_FALSE(ReadMp3Header(std::span<const uint8_t>(b, 4)));
}

// ---------------------------------------------------------------------------
// Stream blocks.

std::shared_ptr<StreamData> PcmStream(const std::vector<int16_t>& src, double fps,
                                      std::vector<int32_t> frames) {
    auto s = std::make_shared<StreamData>();
    s->head.stream = {Codec::PcmLittle, 2, true, false};
    s->frameRate = fps;
    // At 22050 Hz and 10 frames a second this is 2205. Each listed frame f takes its samples from
    // f * per, so src must reach the end of the last one.
    const size_t per = static_cast<size_t>(s->SamplesPerFrame());
    for (int32_t f : frames) {
        auto bytes = writer::EncodePcm(
            std::span<const int16_t>(src).subspan(static_cast<size_t>(f) * per, per), true);
        // The block's offset is the size of bytes before its data is appended, so this line must
        // come first.
        s->blocks.push_back({f, s->bytes.size(), bytes.size()});
        s->bytes.insert(s->bytes.end(), bytes.begin(), bytes.end());
    }
    return s;
}

TEST(Stream, AFrameWithoutABlockIsAFramesSilenceAndTheStreamEndsAfterItsLast) {
    const auto src = Tone(440, 22050, 1.0);
    // Frame 2 has no block, yet the output spans five frames, 11025 samples, with silence from
    // 4410 up to 6615.
    auto s = PcmStream(src, 10, {0, 1, 3, 4});
    auto d = MakeStreamDecoder(s, 0);
    const auto out = DecodeAll(*d);
    ASSERT_EQ(out.size(), 5 * 2205u);
    auto ch = Channel(out, 1, 0);
    EXPECT_EQ(test::Peak(std::vector<double>(ch.begin() + 2 * 2205, ch.begin() + 3 * 2205)), 0);
    // Frame 3 is in its place.
    EXPECT_EQ(out[3 * 2205 + 17], src[3 * 2205 + 17]);
}

TEST(Stream, StartsAtTheBlockAsked) {
    const auto src = Tone(440, 22050, 1.0);
    auto s = PcmStream(src, 10, {0, 1, 2, 3});
    auto d = MakeStreamDecoder(s, 2);
    const auto out = DecodeAll(*d);
    ASSERT_EQ(out.size(), 2 * 2205u);
    EXPECT_EQ(out[0], src[2 * 2205]);
    // Index 4 is one past the last block, so there is no decoder.
    EXPECT_EQ(MakeStreamDecoder(s, 4), nullptr);
}

TEST(Stream, Mp3BlocksStartingAtAnyFrameStayInPlace) {
    // 15 frames a second of 44.1 kHz: 2940 samples a frame, so that block
    // starts fall anywhere in the 1152-sample MP3 frames, before and after.
    const auto src = Tone(440, 44100, 2.0, 2, 0.5, 660);
    auto mp3 = test::EncodeMp3(src, 2, 44100, 128);
    auto s = std::make_shared<StreamData>();
    s->head.stream = {Codec::Mp3, 3, true, true};
    s->head.latencySeek = static_cast<int16_t>(mp3.delay);
    s->frameRate = 15;
    auto blocks = writer::Mp3StreamBlocks(mp3.frames, 2940, 30, mp3.delay);
    for (int32_t f = 0; f < 30; ++f) {
        s->blocks.push_back({f, s->bytes.size(), blocks[static_cast<size_t>(f)].size()});
        s->bytes.insert(s->bytes.end(), blocks[static_cast<size_t>(f)].begin(),
                        blocks[static_cast<size_t>(f)].end());
    }
    const auto left = Channel(src, 2, 0);
    for (size_t start : {size_t{0}, size_t{1}, size_t{7}, size_t{20}}) {
        SCOPED_TRACE(start);
        auto d = MakeStreamDecoder(s, start);
        ASSERT_TRUE(d);
        const auto out = DecodeAll(*d);
        const auto b = Channel(out, 2, 0);
        // From the first sample on: the frames before a jump's block fill the
        // decoder's reservoir and hold the frame's start.
        const size_t from = 0;
        // The source is cut at the start block's first sample, 58800 for block 20, so a lag of 0
        // means that a jump lands exactly there. The 8000 samples span several MP3 frames and
        // still fit before the end, at 88200.
        std::vector<double> a(left.begin() + static_cast<long>(start * 2940 + from),
                              left.begin() + static_cast<long>(start * 2940 + from + 8000));
        std::vector<double> got(b.begin() + static_cast<long>(from),
                                b.begin() + static_cast<long>(from + 8000));
        EXPECT_EQ(BestLag(a, got, 60), 0);
        EXPECT_GT(test::Snr(a, got), 20);
    }
}

}  // namespace
}  // namespace zel::swf::audio
