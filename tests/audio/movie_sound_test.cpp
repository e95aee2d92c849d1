// The sound of playing movies: event sounds at their frame's time, stop and
// no-multiple infos, names, buttons, stream sound in step with the frames
// (waiting for it, skipping frames to keep up with it, following jumps, stops
// and sprites), and the fade when the movie goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sound_fixtures.h"
#include "sound_measure.h"
#include "swf/audio/mixer.h"
#include "swf/player/offline_sound.h"
#include "swf/player/player.h"
#include "swf/timeline/movie_sound.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"
#include "swf/writer/sound_writer.h"

namespace zel::swf {
namespace {

using audio::Codec;
using audio::SoundInfo;
using audio::test::Channel;
using audio::test::Tone;
namespace fx = audio::fixtures;

// The rate of the offline mixes. At 12 frames a second a movie frame lasts 3675 samples of it.
constexpr int kRate = 44100;

// A movie that fails to load marks the test as failed but still returns the player, so the
// caller's own checks run as well.
std::unique_ptr<Player> Load(const std::vector<uint8_t>& movie) {
    auto p = std::make_unique<Player>();
    std::string error;
    EXPECT_TRUE(p->LoadMovieData(movie, &error)) << error;
    return p;
}

// `from` and `count` are in sample frames, not in interleaved values; the default count reaches to
// the end of the mix.
std::vector<double> Left(const std::vector<int16_t>& mix, size_t from = 0,
                         size_t count = ~size_t{0}) {
    return Channel(mix, 2, 0, from, count);
}

// --- Event sounds.

struct StartCase {
    std::string name;
    Codec codec;
    // An index into the format's rates: 1 is 11025, 2 is 22050 and 3 is 44100.
    uint8_t rateCode;
    bool stereo;
};

class EventStartTest : public ::testing::TestWithParam<StartCase> {};

// One test for each codec, since each has its own way to come in late or run long. An MP3
// decoder's delay is many times the millisecond allowed here, so the MP3 cases pass only when that
// delay has been taken off.
TEST_P(EventStartTest, StartsAtItsFramesTimeWithItsPitchAndLength) {
    const auto& c = GetParam();
    const int rate = audio::RateOfCode(c.rateCode);
    const auto src = Tone(550, rate, 0.5, c.stereo ? 2 : 1);
    auto movie =
        fx::EventSoundMovie(fx::Encoded(c.codec, c.rateCode, c.stereo, src), 3, {}, 24, 12);
    auto p = Load(movie);
    const auto mix = PlayOffline(*p, 24);
    // 24 movie frames at 12 a second are 2 s, with two values per sample frame.
    ASSERT_EQ(mix.size(), 2u * kRate * 2);
    const auto l = Left(mix);
    // Frame 3 at 12 frames a second: 0.25 s in, within a millisecond.
    EXPECT_NEAR(static_cast<double>(audio::test::Onset(l, 0.05)), 0.25 * kRate, 44);
    EXPECT_NEAR(static_cast<double>(audio::test::End(l, 0.05)), 0.75 * kRate, 44);
    // The window begins 500 samples into the tone and is 14700 long, so it ends well before the
    // tone's 22050 samples are over.
    EXPECT_NEAR(audio::test::Pitch(Left(mix, kRate / 4 + 500, kRate / 3), kRate), 550, 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, EventStartTest,
                         ::testing::Values(StartCase{"Pcm11k", Codec::PcmLittle, 1, false},
                                           StartCase{"Adpcm22kStereo", Codec::Adpcm, 2, true},
                                           StartCase{"Mp3At44k", Codec::Mp3, 3, true},
                                           StartCase{"Mp3At11k", Codec::Mp3, 1, false}),
                         [](const auto& row) { return row.param.name; });

TEST(EventSound, AStopInfoStopsItAtItsFrame) {
    writer::MovieWriter w({0, 2000, 0, 2000}, 12, 8);
    // Two seconds of tone in a movie of one second: the sound can't run out by itself, so an early
    // end must come from the stop.
    auto sound = fx::Encoded(Codec::PcmLittle, 2, false, Tone(440, 22050, 2));
    w.Tag(TagCode::DefineSound, writer::DefineSoundBody(sound));
    SoundInfo stop;
    stop.stop = true;
    for (int k = 0; k < 12; ++k) {
        // Tags written before a ShowFrame belong to the frame it closes, and `k` counts from 0.
        // The start therefore sounds after one frame's time, 3675 samples in.
        if (k == 1) w.Tag(TagCode::StartSound, writer::StartSoundBody(1, {}));
        if (k == 7) w.Tag(TagCode::StartSound, writer::StartSoundBody(1, stop));
        w.ShowFrame();
    }
    auto p = Load(w.Build());
    const auto l = Left(PlayOffline(*p, 12));
    EXPECT_NEAR(static_cast<double>(audio::test::Onset(l, 0.05)), kRate / 12.0, 44);
    // Frame 7, and the fade after it.
    const double end = 7 * kRate / 12.0 + audio::Mixer::kFadeMs * kRate / 1000;
    EXPECT_NEAR(static_cast<double>(audio::test::End(l, 0.001)), end, 44);
}

// Frames 0 and 2 start the same long sound.
double LevelOfTwoStarts(bool noMultiple) {
    writer::MovieWriter w({0, 2000, 0, 2000}, 12, 8);
    // A constant level, so that two voices add up exactly.
    std::vector<int16_t> dc(44100, 6000);
    w.Tag(TagCode::DefineSound,
          writer::DefineSoundBody(fx::Encoded(Codec::PcmLittle, 3, false, dc)));
    SoundInfo info;
    info.noMultiple = noMultiple;
    for (int k = 0; k < 6; ++k) {
        if (k == 0 || k == 2) w.Tag(TagCode::StartSound, writer::StartSoundBody(1, info));
        w.ShowFrame();
    }
    auto p = Load(w.Build());
    const auto mix = PlayOffline(*p, 6);
    // 0.4 s is past the second start, at 2 / 12 = 0.17 s, and before the first voice's end at 1 s,
    // so both voices are sounding if both were let in.
    return Left(mix)[static_cast<size_t>(kRate * 0.4)];
}

// With two voices the level is 0.366 and with one it is 0.183. A second start that replaced the
// first voice would also give 0.183; what is tested is that the two don't add up.
TEST(EventSound, NoMultipleKeepsOneVoiceWhereTwoWouldPlay) {
    EXPECT_NEAR(LevelOfTwoStarts(false), 2 * 6000 / 32768.0, 1e-3);
    EXPECT_NEAR(LevelOfTwoStarts(true), 6000 / 32768.0, 1e-3);
}

TEST(EventSound, ClassAndLinkageNamesFindTheSound) {
    writer::MovieWriter w({0, 2000, 0, 2000}, 12, 8);
    w.Tag(TagCode::DefineSound,
          writer::DefineSoundBody(fx::Encoded(Codec::PcmLittle, 2, false, Tone(440, 22050, 0.2))));
    writer::BitWriter names;
    // The tag's body is a count of one pair, then the character id 1 and its name.
    names.U16(1);
    names.U16(1);
    names.String("Chime");
    w.Tag(TagCode::SymbolClass, names.Take());
    w.Tag(TagCode::StartSound2, writer::StartSound2Body("chime", {}));  // case aside
    w.ShowFrame();
    w.ShowFrame();
    auto p = Load(w.Build());
    const auto l = Left(PlayOffline(*p, 2));
    EXPECT_LT(audio::test::Onset(l, 0.05), 100u);
    MovieSound* s = p->Sound();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->SoundId("Chime"), std::optional<uint16_t>(1));
    EXPECT_NEAR(s->DurationMs(1), 200, 0.1);
    // The sound can be started by name from the host too; a name that isn't known gives voice 0
    // instead of an error.
    EXPECT_NE(s->Start("Chime", {}), 0u);
    EXPECT_EQ(s->Start("Nothing", {}), 0u);
}

TEST(EventSound, ButtonSoundsPlayOnTheirStateChanges) {
    // A button whose hit area is the stage's top left 20 pixels; pointing at
    // it, pressing, releasing and leaving each sound one of four tones.
    writer::MovieWriter w({0, 4000, 0, 2000}, 12, 10);
    writer::ShapeBuilder square(1);
    // 400 twips are 20 pixels. The stage is 200 by 100 pixels, so the point (150, 80) used for
    // leaving is on the stage but off the button.
    square.Rect(0, 0, 400, 400, square.AddFill(writer::SolidFill(Rgba{255, 0, 0, 255})));
    w.DefineShape(square.Build());
    ButtonDefinition b;
    b.id = 10;
    ButtonRecord r;
    r.characterId = 1;
    r.depth = 1;
    r.up = r.over = r.down = r.hitTest = true;
    b.records = {r};
    w.DefineButton(b);
    audio::ButtonSounds sounds;
    sounds.buttonId = 10;
    // The order is that of the entries in the tag, not the order in which the steps below happen.
    const double hz[4] = {300, 400, 500, 600};  // leave, enter, press, release
    for (uint16_t k = 0; k < 4; ++k) {
        auto d = fx::Encoded(Codec::PcmLittle, 2, false, Tone(hz[k], 22050, 1.0));
        d.id = static_cast<uint16_t>(20 + k);
        w.Tag(TagCode::DefineSound, writer::DefineSoundBody(d));
        sounds.entries[k].soundId = d.id;
    }
    w.Tag(TagCode::DefineButtonSound, writer::DefineButtonSoundBody(sounds));
    w.Place(1, 10);
    w.ShowFrame();
    auto p = Load(w.Build());
    PlayOffline(*p, 1);
    // The steps depend on their order, as each starts from the pointer state the one before left:
    // a press needs the pointer to be over the button already, and a release needs it to be down.
    const struct {
        const char* name;
        double x, y;
        bool down;
        double hz;
    } steps[] = {{"enter", 10, 10, false, 400},
                 {"press", 10, 10, true, 500},
                 {"release", 10, 10, false, 600},
                 {"leave", 150, 80, false, 300}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // The tones last a second, longer than a step, so the previous one has to be silenced or
        // its pitch would mix with the new one's.
        p->Audio()->StopAll();
        PlayOffline(*p, 1);  // the fade
        p->SetPointer(s.x, s.y, s.down);
        EXPECT_NEAR(audio::test::Pitch(Left(PlayOffline(*p, 3), 500), kRate), s.hz, 3);
    }
}

TEST(EventSound, StopAllSoundsStopsThemAll) {
    writer::MovieWriter w({0, 2000, 0, 2000}, 12, 8);
    w.Tag(TagCode::DefineSound,
          writer::DefineSoundBody(fx::Encoded(Codec::PcmLittle, 2, false, Tone(440, 22050, 2))));
    w.Tag(TagCode::StartSound, writer::StartSoundBody(1, {}));
    w.ShowFrame();
    w.ShowFrame();
    w.Actions(writer::ActionWriter().Raw(0x09));  // stopAllSounds
    w.ShowFrame();
    w.ShowFrame();
    auto p = Load(w.Build());
    const auto l = Left(PlayOffline(*p, 4));
    // The action belongs to the third frame, so the sound lasts two frames, 7350 samples, and then
    // 441 more for the fade.
    EXPECT_NEAR(static_cast<double>(audio::test::End(l, 0.001)), 2 * kRate / 12.0 + 441, 44);
}

TEST(EventSound, TheMoviesTransformAppliesToTheSoundsItsFramesStart) {
    auto movie = fx::EventSoundMovie(
        fx::Encoded(Codec::PcmLittle, 3, false, std::vector<int16_t>(44100, 8000)), 1, {}, 6, 12);
    auto p = Load(movie);
    // Plays frame 0 alone. The sound starts in frame 1, so the transform is already set when its
    // voice begins.
    PlayOffline(*p, 1);
    // What a global sound object's setVolume(50) and setPan(100) set.
    p->Sound()->SetTransform(nullptr, audio::SoundTransform::Pan(1, 0.5));
    const auto mix = PlayOffline(*p, 3);
    // Sample frame 7350 of the second mix, two movie frames in, with the sound well under way.
    // Full right at half volume leaves 0 on the left and 4000 of the 8000 on the right.
    const size_t at = 2 * (kRate / 6);
    EXPECT_EQ(mix[at], 0);
    EXPECT_NEAR(mix[at + 1] / 32768.0, 0.5 * 8000 / 32768.0, 1e-3);
}

TEST(EventSound, ABrokenSoundTagLeavesTheMovieAndTheOtherSoundsPlaying) {
    writer::MovieWriter w({0, 2000, 0, 2000}, 12, 8);
    w.Tag(TagCode::DefineSound, std::vector<uint8_t>{2, 0, 0x3F});  // cut off in its header
    w.Tag(TagCode::DefineSound, writer::DefineSoundBody([] {
              auto d = fx::Encoded(Codec::PcmLittle, 2, false, Tone(440, 22050, 0.2));
              // The good sound gets an id of its own, apart from the broken one's 2, so that
              // finding it doesn't depend on what became of the broken definition.
              d.id = 3;
              return d;
          }()));
    w.Tag(TagCode::StartSound, std::vector<uint8_t>{2, 0});  // no sound info
    // A well-formed start of sound 2, whose definition above is cut off: there is nothing sound to
    // play, and the start of sound 3 after it must still be carried out.
    w.Tag(TagCode::StartSound, writer::StartSoundBody(2, {}));
    w.Tag(TagCode::StartSound, writer::StartSoundBody(3, {}));
    w.Tag(TagCode::SoundStreamHead, std::vector<uint8_t>{0x0F});
    w.Tag(TagCode::SoundStreamBlock, std::vector<uint8_t>{1, 2, 3});
    w.ShowFrame();
    w.ShowFrame();
    auto p = Load(w.Build());
    EXPECT_EQ(p->FrameCount(), 2);
    const auto l = Left(PlayOffline(*p, 2));
    // Sound 3 is started last in frame 0, after the broken tags, and still has to be heard from
    // the beginning of the mix.
    EXPECT_LT(audio::test::Onset(l, 0.05), 100u);
}

// --- Stream sound.

double Hz(int frame) {
    // Neighbouring frames are 40 Hz apart and the tests allow 4, so a measured pitch tells which
    // frame's sound it is: 700 Hz is frame 10.
    return 300 + 40 * frame;
}

// The pitch heard during movie frame `k` (at 12 frames a second) of a mix.
double PitchOfFrame(const std::vector<int16_t>& mix, int k) {
    // 3675 samples a frame, of which 400 at each end are left out. The 2875 in the middle keep
    // clear of the neighbours' tones even when the sound is slightly off its place.
    const size_t n = kRate / 12;
    return audio::test::Pitch(Left(mix, static_cast<size_t>(k) * n + 400, n - 800), kRate);
}

struct StreamCase {
    std::string name;
    Codec codec;
    uint8_t rateCode;
    bool stereo;
};

class StreamFormatTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamFormatTest, EachFrameSoundsInItsPlace) {
    const auto& c = GetParam();
    auto p = Load(fx::StreamMovie(fx::ToneStream(c.codec, c.rateCode, c.stereo, 12, 24, Hz), 12));
    const auto mix = PlayOffline(*p, 24);
    // Checking all the frames catches a slow drift as well as a wrong start, since an error that
    // builds up would bring a neighbour's pitch into the later windows.
    for (int k = 0; k < 24; ++k)
        EXPECT_NEAR(PitchOfFrame(mix, k), Hz(k), 4) << "frame " << k;
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamFormatTest,
                         ::testing::Values(StreamCase{"Pcm22k", Codec::PcmLittle, 2, false},
                                           StreamCase{"Adpcm11kStereo", Codec::Adpcm, 1, true},
                                           StreamCase{"Mp3At44kStereo", Codec::Mp3, 3, true},
                                           StreamCase{"Mp3At22k", Codec::Mp3, 2, false}),
                         [](const auto& row) { return row.param.name; });

// A driven mixer whose output the test pulls by hand.
struct Driven {
    std::unique_ptr<Player> p;
    // Has to stay declared after `p`: members are initialised in the order of their declaration,
    // and this one is taken from the player.
    std::shared_ptr<audio::Mixer> m;
    explicit Driven(const std::vector<uint8_t>& movie) : p(Load(movie)), m(p->Audio()) {
        // Tells the mixer that an output is taking its sound. The frames then go by what is
        // pulled, whereas without this the host's clock runs them.
        m->SetDriven(true);
        p->Play();
        // Lets the player take its first step with no time gone by, so that the tests count from
        // zero.
        p->AdvanceClock(0);
    }
    void Pull(double ms, double latencyMs = 0) {
        std::vector<float> buf(2 * 441);
        // Pulls whole blocks of 441 frames, 10 ms each, so `ms` is rounded up to the next ten.
        // What was mixed is thrown away; the tests using this look at where the movie is.
        for (double done = 0; done < ms; done += 10)
            m->Mix(buf.data(), 441, latencyMs);
    }
};

std::vector<uint8_t> ToneStreamMovie(int frames = 24) {
    return fx::StreamMovie(fx::ToneStream(Codec::PcmLittle, 2, false, 12, frames, Hz), 12);
}

TEST(StreamSync, FramesWaitForTheSound) {
    Driven d(ToneStreamMovie());
    d.Pull(100);
    // A second of the host's clock, a tenth of it heard: 1.2 frames.
    d.p->AdvanceClock(1000);
    EXPECT_EQ(d.p->GetFrameNum(), 1);
    // Frame 2 is due at 166.7 ms of sound and 100 ms have been pulled, which leaves 66.7 ms.
    EXPECT_NEAR(d.p->MillisecondsToNextFrame(), 2 * 1000 / 12.0 - 100, 0.5);
    d.Pull(100);
    // No host time passes here, so the step to frame 2 can only come from the sound: 200 ms are
    // 2.4 frames.
    d.p->AdvanceClock(0);
    EXPECT_EQ(d.p->GetFrameNum(), 2);
}

TEST(StreamSync, FramesAreSkippedToKeepUpWithTheSoundNotTheSoundWithTheFrames) {
    Driven d(ToneStreamMovie());
    d.Pull(600);  // drawing held up for 0.6 s
    d.p->AdvanceClock(16);
    // 600 ms of sound are 7.2 frames. One call takes the movie all the way to frame 7, although
    // the host's clock moved by just 16 ms.
    EXPECT_EQ(d.p->GetFrameNum(), 7);
    d.Pull(100);
    d.p->AdvanceClock(16);
    EXPECT_EQ(d.p->GetFrameNum(), 8);
}

TEST(StreamSync, TheFramesFollowWhatIsHandedToTheOutputNotWhatIsHeard) {
    // Else the first frame would last the output's latency longer than the
    // others, which the saver's playback monitor takes for a stalled movie.
    Driven d(ToneStreamMovie());
    d.Pull(100, 80);  // 100 ms handed over, 80 ms of it still on its way
    d.p->AdvanceClock(100);
    // The 100 ms handed over are 1.2 frames. Going by the 20 ms that were heard would leave the
    // movie at frame 0.
    EXPECT_EQ(d.p->GetFrameNum(), 1);
}

TEST(StreamSync, AnOutputThatStopsTakingSoundNoLongerHoldsTheFrames) {
    Driven d(ToneStreamMovie());
    // A second of the host's clock with nothing pulled. Unhindered it would be 12 frames; asking
    // for 6 leaves half a second in which the movie may still wait for the output.
    for (int i = 0; i < 10; ++i)
        d.p->AdvanceClock(100);
    EXPECT_GE(d.p->GetFrameNum(), 6);
}

TEST(StreamSync, WithoutAnOutputTheHostsClockRunsTheFrames) {
    auto p = Load(ToneStreamMovie());
    p->Play();
    p->AdvanceClock(0);
    p->AdvanceClock(500);
    // Half a second at 12 frames a second, with a mixer that was never set to driven.
    EXPECT_EQ(p->GetFrameNum(), 6);
}

TEST(StreamSync, AJumpPlaysTheTargetsSoundAtOnce) {
    auto stream = fx::ToneStream(Codec::PcmLittle, 2, false, 12, 24, Hz);
    writer::MovieWriter w({0, 2000, 0, 2000}, 12, 8);
    w.Tag(TagCode::SoundStreamHead2, writer::SoundStreamHeadBody(stream.head));
    for (int k = 0; k < 24; ++k) {
        w.Tag(TagCode::SoundStreamBlock, stream.blocks[static_cast<size_t>(k)]);
        // The jump happens in frame 10, whose own stream block is already in the movie. Its 700 Hz
        // must not be heard: that place in the mix belongs to frame 4, at 460 Hz.
        if (k == 10) w.Actions(writer::ActionWriter().GotoFrame(4).Play());
        w.ShowFrame();
    }
    auto p = Load(w.Build());
    // Sixteen frames are 0 to 9 and then 4 to 9, which ends the mix just before frame 10 would
    // jump again.
    const auto mix = PlayOffline(*p, 16);
    EXPECT_NEAR(PitchOfFrame(mix, 9), Hz(9), 4);
    EXPECT_NEAR(PitchOfFrame(mix, 10), Hz(4), 4);
    EXPECT_NEAR(PitchOfFrame(mix, 11), Hz(5), 4);
    EXPECT_NEAR(PitchOfFrame(mix, 15), Hz(9), 4);
}

TEST(StreamSync, TheLoopBackToTheFirstFrameStartsTheStreamAgain) {
    auto p = Load(ToneStreamMovie(12));
    const auto mix = PlayOffline(*p, 15);
    EXPECT_NEAR(PitchOfFrame(mix, 11), Hz(11), 4);
    // The movie has 12 frames, so the thirteenth place in the mix is frame 0 once more, at 300 Hz
    // instead of the 740 Hz before it.
    EXPECT_NEAR(PitchOfFrame(mix, 12), Hz(0), 4);
    EXPECT_NEAR(PitchOfFrame(mix, 14), Hz(2), 4);
}

TEST(StreamSync, AStopSilencesTheStreamAndPlayResumesItWhereTheFramesAre) {
    auto stream = fx::ToneStream(Codec::PcmLittle, 2, false, 12, 24, Hz);
    writer::MovieWriter w({0, 2000, 0, 2000}, 12, 8);
    w.Tag(TagCode::SoundStreamHead2, writer::SoundStreamHeadBody(stream.head));
    for (int k = 0; k < 24; ++k) {
        w.Tag(TagCode::SoundStreamBlock, stream.blocks[static_cast<size_t>(k)]);
        // The stop is in frame 8, so the stream is heard for eight frames and its fade, and frame
        // 8's own block stays unheard until play resumes.
        if (k == 8) w.Actions(writer::ActionWriter().Stop());
        w.ShowFrame();
    }
    auto p = Load(w.Build());
    const auto stopped = Left(PlayOffline(*p, 12));
    EXPECT_NEAR(static_cast<double>(audio::test::End(stopped, 0.001)),
                8 * kRate / 12.0 + audio::Mixer::kFadeMs * kRate / 1000, 44);
    EXPECT_EQ(p->GetFrameNum(), 8);
    const auto resumed = PlayOffline(*p, 3);  // plays again from frame 8
    // Places are counted from the start of the second mix, so its first one is frame 8. Had the
    // stream run on silently through the stop, a later frame's pitch would be here.
    EXPECT_NEAR(PitchOfFrame(resumed, 0), Hz(8), 4);
    EXPECT_NEAR(PitchOfFrame(resumed, 1), Hz(9), 4);
}

TEST(StreamSync, ASpritesStreamPlaysWhileTheSpriteIsThere) {
    auto stream = fx::ToneStream(Codec::PcmLittle, 2, false, 12, 12, Hz);
    writer::TimelineWriter sprite;
    sprite.Tag(TagCode::SoundStreamHead2, writer::SoundStreamHeadBody(stream.head));
    for (const auto& b : stream.blocks) {
        sprite.Tag(TagCode::SoundStreamBlock, b);
        sprite.ShowFrame();
    }
    writer::MovieWriter w({0, 2000, 0, 2000}, 12, 8);
    w.DefineSprite(5, sprite);
    for (int k = 0; k < 12; ++k) {
        // The sprite is there from frame 2 up to frame 8, so six of its twelve stream frames are
        // heard before the removal cuts them short.
        if (k == 2) w.Place(1, 5);
        if (k == 8) w.Remove(1);
        w.ShowFrame();
    }
    auto p = Load(w.Build());
    const auto mix = PlayOffline(*p, 12);
    const auto l = Left(mix);
    EXPECT_NEAR(static_cast<double>(audio::test::Onset(l, 0.05)), 2 * kRate / 12.0, 44);
    EXPECT_NEAR(static_cast<double>(audio::test::End(l, 0.001)),
                8 * kRate / 12.0 + audio::Mixer::kFadeMs * kRate / 1000, 44);
    // The sprite counts from its own first frame: the main timeline's frame 3 is the sprite's
    // frame 1, at 340 Hz.
    EXPECT_NEAR(PitchOfFrame(mix, 3), Hz(1), 4);
}

TEST(StreamSync, ANewMovieFadesTheOldOnesSoundOutAtOnce) {
    Driven d(ToneStreamMovie());
    d.Pull(200);
    // The new movie's one sound is ten zero samples, so whatever the mixer still gives out comes
    // from the old movie.
    ASSERT_TRUE(d.p->LoadMovieData(fx::EventSoundMovie(
        fx::Encoded(Codec::PcmLittle, 2, false, std::vector<int16_t>(10, 0)), 0, {}, 1, 12)));
    std::vector<float> out(2 * 4410);
    // The same mixer serves both movies. `m` was taken before the second load and still delivers
    // the old stream's fade.
    d.m->Mix(out.data(), 4410);
    const auto l = Channel(out, 2, 0);
    // Sound in the first 50 frames shows a fade and not a cut; the check after it shows that
    // nothing lasts longer than the fade.
    EXPECT_GT(audio::test::Peak(std::vector<double>(l.begin(), l.begin() + 50)), 0.2);
    EXPECT_LE(audio::test::End(l, 1e-6),
              static_cast<size_t>(audio::Mixer::kFadeMs * kRate / 1000) + 1);
}

}  // namespace
}  // namespace zel::swf
