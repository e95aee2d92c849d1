// The mixer: resampling from every rate, placement in time, in and out
// points, loops, envelopes, stops and their fade, transforms, the voice cap
// and what a voice reports of itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sound_measure.h"
#include "swf/audio/mixer.h"
#include "swf/writer/sound_writer.h"

namespace zel::swf::audio {
namespace {

using test::Channel;
using test::Tone;

// Wraps samples as an uncompressed sound definition, with the rate given in Hz and looked up among
// the four rate codes. The sample count is per channel, so 2000 interleaved stereo values make a
// count of 1000.
std::shared_ptr<const SoundDef> Pcm(const std::vector<int16_t>& s, int rate, int channels = 1) {
    auto d = std::make_shared<SoundDef>();
    d->format = {Codec::PcmLittle, 3, true, channels == 2};
    for (uint8_t code = 0; code < 4; ++code)
        if (RateOfCode(code) == rate) d->format.rateCode = code;
    d->sampleCount = static_cast<uint32_t>(s.size() / static_cast<size_t>(channels));
    d->data = writer::EncodePcm(s, true);
    return d;
}

// Mixes in short calls, as an output would, so a voice has to carry its place from one call to the
// next. The last call takes what is left: 1000 frames go as 441, 441 and 118. The result holds two
// floats a frame, left first.
std::vector<float> MixFor(Mixer& m, size_t frames, size_t chunk = 441) {
    std::vector<float> out(2 * frames);
    for (size_t at = 0; at < frames; at += chunk)
        m.Mix(out.data() + 2 * at, std::min(chunk, frames - at));
    return out;
}

struct RateCase {
    int from, to;
};

class ResampleTest : public ::testing::TestWithParam<RateCase> {};

// Plays half a second of tone within a second of mix. The length is judged in output frames, so
// 5512 to 44100 must end near frame 22050, just as 44100 to 44100 does; a wrong step through the
// source would shift both the pitch and the end.
TEST_P(ResampleTest, KeepsPitchLevelLengthAndStart) {
    const auto [from, to] = GetParam();
    Mixer m(to);
    const auto src = Tone(440, from, 0.5);
    ASSERT_NE(m.StartEvent(Pcm(src, from), {}), 0u);
    const auto out = MixFor(m, static_cast<size_t>(to));
    for (int c = 0; c < 2; ++c) {
        const auto x = Channel(out, 2, c);
        EXPECT_NEAR(test::Pitch(x, to), 440, 1.5);
        const double expected = 0.5 * to;
        EXPECT_NEAR(static_cast<double>(test::End(x, 1e-3)), expected, 4);
        EXPECT_LE(test::Onset(x, 0.02), 2u);  // the tone starts at once
        // A hundred frames are left out at either end so that the edges of the tone don't weigh on
        // the level. A sine of peak 0.5 has an RMS of 0.354.
        std::vector<double> body(x.begin() + 100, x.begin() + static_cast<long>(expected) - 100);
        EXPECT_NEAR(test::Rms(body), 0.5 / std::sqrt(2.0), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleTest,
                         ::testing::Values(RateCase{5512, 44100}, RateCase{11025, 44100},
                                           RateCase{22050, 44100}, RateCase{44100, 44100},
                                           RateCase{5512, 48000}, RateCase{22050, 48000},
                                           RateCase{44100, 48000}, RateCase{44100, 22050}),
                         [](const auto& row) {
                             return std::to_string(row.param.from) + "To" +
                                    std::to_string(row.param.to);
                         });

// A ramp makes every sample tell where it came from.
std::vector<int16_t> Ramp(size_t n) {
    std::vector<int16_t> s(n);
    // Values start at 1, so a 0 in the mix can only mean silence, and they start over after 30000
    // to stay within 16 bits.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<int16_t>(i % 30000 + 1);
    return s;
}

// Reads the left channel and undoes the scaling to floats. Rounding takes off the float error,
// which lets the tests compare with EXPECT_EQ.
double Sample(const std::vector<float>& out, size_t frame) {
    return std::lround(out[2 * frame] * 32768.0);
}

// The 1000 frames mixed beforehand move the mixer on with no voice in it, so the new voice has to
// begin at the next call's frame 0. The sine's second sample is 0.1 * sin(2 * pi * 1000 / 44100),
// about 0.014, which is above the 0.01 asked for.
TEST(Mixer, AVoiceStartsAtTheNextFrameMixed) {
    Mixer m;
    MixFor(m, 1000);
    m.StartEvent(Pcm(Tone(1000, 44100, 0.1), 44100), {});
    std::vector<float> out(2 * 10);
    m.Mix(out.data(), 10);
    EXPECT_EQ(out[0], 0.0f);  // the sine's first sample
    EXPECT_GT(out[2], 0.01f);
}

TEST(Mixer, InAndOutPointsCountSamplesAt44kWhateverTheRate) {
    for (int rate : {44100, 22050}) {
        SCOPED_TRACE(rate);
        Mixer m(rate);  // no resampling: each sample comes out as it is
        SoundInfo info;
        info.inPoint = 2000;  // 44.1 kHz samples
        info.outPoint = 6000;
        m.StartEvent(Pcm(Ramp(10000), rate), info);
        const auto out = MixFor(m, 5000);
        // At 22050 the scale is 2: in point 2000 is source sample 1000, whose ramp value is 1001.
        // Out point 6000 is sample 3000 and is not played itself, so the last one heard is sample
        // 2999, with the value 3000.
        const size_t scale = static_cast<size_t>(44100 / rate);
        EXPECT_EQ(Sample(out, 0), 2000.0 / double(scale) + 1);
        const size_t length = 4000 / scale;
        EXPECT_EQ(Sample(out, length - 1), 6000.0 / double(scale));
        EXPECT_EQ(Sample(out, length), 0);
    }
}

TEST(Mixer, LoopsRepeatTheStretchBetweenThePointsSeamlessly) {
    Mixer m;
    SoundInfo info;
    info.inPoint = 100;
    info.outPoint = 1100;
    info.loops = 3;
    const VoiceId v = m.StartEvent(Pcm(Ramp(5000), 44100), info);
    const auto out = MixFor(m, 4000);
    // Each pass plays samples 100 to 1099, with the values 101 to 1100. Frame 999 holds 1100 and
    // frame 1000 holds 101 again, so a gap or a repeated sample at the seam would fail here.
    for (size_t loop = 0; loop < 3; ++loop) {
        EXPECT_EQ(Sample(out, loop * 1000), 101);
        EXPECT_EQ(Sample(out, loop * 1000 + 999), 1100);
    }
    EXPECT_EQ(Sample(out, 3000), 0);
    // A voice that runs out by itself is reported as finished, unlike one that is stopped.
    EXPECT_EQ(m.TakeFinished(), std::vector<VoiceId>{v});
}

TEST(Mixer, ALoopCountOfZeroPlaysOnceAndAnEmptyStretchPlaysNothing) {
    Mixer m;
    SoundInfo once;
    once.loops = 0;
    m.StartEvent(Pcm(Ramp(500), 44100), once);
    EXPECT_EQ(test::End(Channel(MixFor(m, 2000), 2, 0), 1e-6), 500u);
    SoundInfo none;
    none.inPoint = 3000;
    none.outPoint = 1000;
    // An id of 0 means that no voice was started.
    EXPECT_EQ(m.StartEvent(Pcm(Ramp(5000), 44100), none), 0u);
    // An in point past the end with many loops ends too.
    SoundInfo past;
    past.inPoint = 100000;
    past.loops = 65535;
    // The sound has 500 samples, so not one of the 65535 passes has anything to play. The voice
    // must be gone after 100 frames instead of being kept for its empty loops.
    m.StartEvent(Pcm(Ramp(500), 44100), past);
    MixFor(m, 100);
    EXPECT_EQ(m.VoiceCount(), 0u);
}

TEST(Mixer, TheEnvelopeShapesEachChannelBetweenItsPoints) {
    Mixer m(22050);
    // A constant source at a quarter of full scale.
    std::vector<int16_t> dc(22050 * 2, 8192);
    SoundInfo info;
    // A point is a position, a left level and a right level, with 32768 as full level. The left
    // side rises over the first half second and the right side falls over the next.
    info.envelope = {{0, 0, 32768}, {22050, 32768, 32768}, {44100, 32768, 0}};
    m.StartEvent(Pcm(dc, 22050), info);
    const auto out = MixFor(m, 22050 * 2);
    const auto l = Channel(out, 2, 0), r = Channel(out, 2, 1);
    // Positions are at 44.1 kHz: at 22.05 kHz the points fall at 0, 11025, 22050.
    EXPECT_NEAR(l[0], 0, 1e-4);
    // Frame 5512 is position 11024, half way up the left side's rise: 0.25 * 0.5 = 0.125.
    EXPECT_NEAR(l[5512], 0.125, 1e-3);
    EXPECT_NEAR(l[11025], 0.25, 1e-3);
    EXPECT_NEAR(r[11025], 0.25, 1e-3);
    EXPECT_NEAR(r[16537], 0.125, 1e-3);
    EXPECT_NEAR(l[30000], 0.25, 1e-3);  // after the last point its levels hold
    EXPECT_NEAR(r[30000], 0, 1e-4);
}

TEST(Mixer, TheEnvelopeRunsOnAcrossLoops) {
    Mixer m;
    std::vector<int16_t> dc(1000, 16384);
    SoundInfo info;
    info.loops = 4;
    info.envelope = {{0, 32768, 32768}, {4000, 0, 0}};  // a fade over all four loops
    m.StartEvent(Pcm(dc, 44100), info);
    const auto l = Channel(MixFor(m, 4000), 2, 0);
    EXPECT_NEAR(l[500], 0.5 * (1 - 500 / 4000.0), 1e-3);
    // This is the start of the fourth pass. An envelope that began again with each loop would give
    // 0.5 here, while one that runs on gives 0.125.
    EXPECT_NEAR(l[3000], 0.5 * (1 - 3000 / 4000.0), 1e-3);
}

TEST(Mixer, AStopFadesOutWithinTheFadeAndDoesNotCountAsFinished) {
    Mixer m;
    const VoiceId v = m.StartEvent(Pcm(Tone(440, 44100, 2.0), 44100), {});
    MixFor(m, 4410);
    EXPECT_TRUE(m.IsPlaying(v));
    m.Stop(v);
    // A stopped voice no longer counts as playing, although its fade is still to be mixed.
    EXPECT_FALSE(m.IsPlaying(v));
    const auto l = Channel(MixFor(m, 4410), 2, 0);
    const size_t fade = static_cast<size_t>(Mixer::kFadeMs * 44.1);
    // The 4410 frames before the stop are exactly 44 cycles of 440 Hz, so the fade begins at a
    // zero crossing and the first crest comes about 25 frames later, inside the 40 looked at. A
    // voice cut off at once would leave silence here.
    EXPECT_GT(test::Peak(std::vector<double>(l.begin(), l.begin() + 40)), 0.3);
    EXPECT_EQ(test::Peak(std::vector<double>(l.begin() + static_cast<long>(fade) + 1, l.end())), 0);
    // The fade falls without a step.
    for (size_t i = 1; i < fade; ++i)
        EXPECT_LT(std::abs(l[i] - l[i - 1]), 0.05) << i;
    EXPECT_TRUE(m.TakeFinished().empty());
    EXPECT_EQ(m.VoiceCount(), 0u);
}

TEST(Mixer, StoppingBySoundAndByGroupStopsOnlyThose) {
    Mixer m;
    auto a = Pcm(Tone(440, 44100, 1), 44100), b = Pcm(Tone(660, 44100, 1), 44100);
    // The last argument is the group. Each sound gets a voice in group 1 and one in group 2 (`b2`
    // comes later), so stopping by sound and stopping by group each have a voice they must leave
    // alone.
    const VoiceId a1 = m.StartEvent(a, {}, 1), a2 = m.StartEvent(a, {}, 2),
                  b1 = m.StartEvent(b, {}, 1);
    MixFor(m, 100);
    m.StopSound(a.get());
    EXPECT_FALSE(m.IsPlaying(a1));
    EXPECT_FALSE(m.IsPlaying(a2));
    EXPECT_TRUE(m.IsPlaying(b1));
    const VoiceId b2 = m.StartEvent(b, {}, 2);
    m.StopGroup(1);
    EXPECT_FALSE(m.IsPlaying(b1));
    EXPECT_TRUE(m.IsPlaying(b2));
    // Asked about a sound instead of a voice, the answer is still yes, because `b2` plays it
    // although `b1` has stopped.
    EXPECT_TRUE(m.IsPlaying(b.get()));
}

struct TransformCase {
    std::string name;
    SoundTransform group, movie;
    double volume;
    double left, right;  // the levels of a stereo source's left (1) and right (0.5) inputs
};

class TransformTest : public ::testing::TestWithParam<TransformCase> {};

TEST_P(TransformTest, SetsTheLevelOfEachSpeaker) {
    const auto& c = GetParam();
    Mixer m;
    // The voice below plays in group 7, so it goes through that group's transform first, then
    // through the one set for 0, which covers the whole movie, and then through the volume.
    m.SetTransform(7, c.group);
    m.SetTransform(0, c.movie);
    m.SetVolume(c.volume);
    std::vector<int16_t> s(2000);
    for (size_t i = 0; i < 1000; ++i) {
        s[2 * i] = 16384;
        s[2 * i + 1] = 8192;
    }
    m.StartEvent(Pcm(s, 44100, 2), {}, 7);
    const auto out = MixFor(m, 500);
    // The inputs are 0.5 and 0.25 of full scale, so doubling gives the levels 1 and 0.5 that the
    // cases are written in. Indices 400 and 401 are the two sides of frame 200.
    EXPECT_NEAR(out[400] * 2, c.left, 1e-3);
    EXPECT_NEAR(out[401] * 2, c.right, 1e-3);
}

// "Mono" sends half of both inputs to both sides: 0.5 * 1 + 0.5 * 0.5 = 0.75.
// "MoviePanAfterTheOwnersSwap" pins the order: the swap gives 0.5 and 1, and the pan then keeps
// the 1 on the right. Panning first would end with 0.5 on the left and nothing on the right.
INSTANTIATE_TEST_SUITE_P(
    Transforms, TransformTest,
    ::testing::Values(
        TransformCase{"None", {}, {}, 1, 1, 0.5},
        TransformCase{"HalfVolume", {0.5}, {}, 1, 0.5, 0.25},
        TransformCase{"PanFullLeft", SoundTransform::Pan(-1), {}, 1, 1, 0},
        TransformCase{"PanHalfRight", SoundTransform::Pan(0.5), {}, 1, 0.5, 0.5},
        TransformCase{"Swapped", {1, 0, 1, 0, 1}, {}, 1, 0.5, 1},
        TransformCase{"Mono", {1, 0.5, 0.5, 0.5, 0.5}, {}, 1, 0.75, 0.75},
        TransformCase{"MovieVolumeOnTop", {0.5}, {0.5}, 1, 0.25, 0.125},
        TransformCase{
            "MoviePanAfterTheOwnersSwap", {1, 0, 1, 0, 1}, SoundTransform::Pan(1), 1, 0, 1},
        TransformCase{"HostVolume", {}, {}, 0.25, 0.25, 0.125}),
    [](const auto& row) { return row.param.name; });

TEST(Mixer, StopAllFadesEveryVoiceAndForgetsTheTransforms) {
    Mixer m;
    m.SetTransform(0, {0.5});
    m.StartEvent(Pcm(Tone(440, 44100, 1), 44100), {});
    m.StartEvent(Pcm(Tone(660, 44100, 1), 44100), {}, 3);
    MixFor(m, 100);
    m.StopAll();
    EXPECT_EQ(m.Transform(0), SoundTransform{});
    const auto l = Channel(MixFor(m, 1000), 2, 0);
    // Both voices must have faded out within 450 frames, a little over 10 ms.
    EXPECT_EQ(test::Peak(std::vector<double>(l.begin() + 450, l.end())), 0);
    EXPECT_EQ(m.VoiceCount(), 0u);
}

TEST(Mixer, ThePlaceOfOneMoreVoiceThanTheCapIsTheOldestEventSounds) {
    Mixer m;
    auto s = Pcm(Tone(100, 44100, 1, 1, 0.01), 44100);
    std::vector<VoiceId> ids;
    // Runs to kMaxVoices inclusive, which starts one voice too many. Nothing is mixed in between,
    // so the cap has to act when a voice starts, not at the next mix.
    for (size_t i = 0; i <= Mixer::kMaxVoices; ++i)
        ids.push_back(m.StartEvent(s, {}));
    EXPECT_FALSE(m.IsPlaying(ids.front()));
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_TRUE(m.IsPlaying(ids[i]));
}

TEST(Mixer, HeardTimeAndPositionCountWhatTheOutputHasPlayed) {
    Mixer m;
    SoundInfo info;
    info.inPoint = 4410;  // 0.1 s
    info.outPoint = 4410 + 22050;
    info.loops = 3;
    // The points count at 44.1 kHz although the sound is at 22050, so one pass lasts 22050 / 44100
    // = 0.5 s and the three last 1.5 s.
    const VoiceId v = m.StartEvent(Pcm(Tone(440, 22050, 2), 22050), info);
    std::vector<float> buf(2 * 4410);
    m.Mix(buf.data(), 4410, 0);
    m.Mix(buf.data(), 4410, 50);  // 0.2 s mixed, 50 ms of it still to come
    EXPECT_NEAR(*m.HeardSeconds(v), 0.15, 1e-4);
    for (int i = 0; i < 6; ++i)
        m.Mix(buf.data(), 4410, 0);
    // 0.8 s in: the second loop (of 0.5 s), 0.3 s into it, after the in point.
    EXPECT_NEAR(*m.HeardSeconds(v), 0.8, 1e-4);
    // Heard time runs on over the loops, while the position is a place in the sound: 0.8 s less
    // one pass of 0.5 s is 0.3 s, and the in point adds 0.1 s.
    EXPECT_NEAR(*m.Position(v), 0.1 + 0.3, 1e-4);
    m.Stop(v);
    EXPECT_FALSE(m.HeardSeconds(v));
}

TEST(Mixer, SixteenBitOutputClipsInsteadOfWrapping) {
    Mixer m;
    std::vector<int16_t> loud(1000, 30000);
    m.StartEvent(Pcm(loud, 44100), {});
    m.StartEvent(Pcm(loud, 44100), {});
    std::vector<int16_t> out(200);
    m.Mix(out.data(), 100);
    // The two voices add up to 60000, which would wrap to -5536 in 16 bits.
    EXPECT_EQ(out[100], 32767);
}

}  // namespace
}  // namespace zel::swf::audio
