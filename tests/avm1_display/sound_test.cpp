// Sound: transforms kept for the clip a handle names, loads of local
// sounds with their tags, and the events of sounds that play silently.
#include <gtest/gtest.h>

#include "display_fixture.h"
#include "swf/audio/mixer.h"
#include "swf/writer/sound_writer.h"

namespace zel::swf::test {
namespace {

// `s = new Sound(target)` (Push operands, or nothing for the movie's).
std::string NewSound(const std::string& target) {
    // Without a target the constructor gets a count of 0; otherwise the target lies beneath a
    // count of 1. The result always goes into the variable "s", so a second NewSound in a script
    // makes later calls on "s" use the new handle.
    return (target.empty() ? std::string("Push 0") : "Push " + target + ", 1") +
           ", \"Sound\"\nNewObject\nPush \"s\"\nStackSwap\nSetVariable\n";
}

struct TransformCase {
    const char* name;
    // A std::string, because the scripts are put together at run time from the helpers.
    std::string script;
    const char* traced;
};

class Transforms : public ::testing::TestWithParam<TransformCase> {};

TEST_P(Transforms, BelongToTheClipTheHandleNames) {
    const TransformCase& c = GetParam();
    DisplayMovie m;
    m.frames = {c.script};
    EXPECT_EQ(Joined(Play(m)), c.traced);
}

// Must stay above kTransforms, whose scripts are built from it: namespace-scope objects of one
// file are initialized in the order of their definitions.
const std::string kClip = CallOn("this", "createEmptyMovieClip", {"\"mc\"", "1"}) + "Pop\n";

// Turning the pan to -25 leaves the left side whole and lowers "rr" to 100 - 25 = 75. In the
// transform case the four values all differ, so the pan of 90 can only be 100 - 10, from "ll"; the
// others would give 80, 70 or 60. The shared case makes a second handle for "mc" before reading,
// and then one for the movie, which still has its default of 100.
const std::vector<TransformCase> kTransforms = {
    {"Defaults",
     kClip + NewSound("\"mc\"") + CallOn("s", "getVolume") + "Trace\n" + CallOn("s", "getPan") +
         "Trace\n",
     "100|0"},
    {"VolumeAndPan",
     kClip + NewSound("\"mc\"") + CallOn("s", "setVolume", {"40"}) + "Pop\n" +
         CallOn("s", "setPan", {"-25"}) + "Pop\n" + CallOn("s", "getVolume") + "Trace\n" +
         CallOn("s", "getPan") + "Trace\n" + CallOn("s", "getTransform") +
         "Push \"rr\"\nGetMember\nTrace\n",
     "40|-25|75"},
    // The pan follows the left side of a transform.
    {"PanOfATransform",
     kClip + NewSound("\"mc\"") +
         "Push \"ll\", 10, \"lr\", 20, \"rr\", 30, \"rl\", 40, 4\nInitObject\nPush \"t\"\n"
         "StackSwap\nSetVariable\n" +
         CallOn("s", "setTransform", {"@t"}) + "Pop\n" + CallOn("s", "getPan") + "Trace\n",
     "90"},
    // Two handles on one clip share its transform; the movie's is apart.
    {"SharedByHandles",
     kClip + NewSound("\"mc\"") + CallOn("s", "setVolume", {"30"}) + "Pop\n" + NewSound("\"mc\"") +
         CallOn("s", "getVolume") + "Trace\n" + NewSound("") + CallOn("s", "getVolume") + "Trace\n",
     "30|100"},
    // A handle finds its clip by path: not there yet, renamed, or gone.
    {"ByPath",
     NewSound("\"mc\"") + CallOn("s", "getVolume") + "Trace\n" + kClip + CallOn("s", "getVolume") +
         "Trace\n" + SetMember("mc", "_name", "\"other\"") + CallOn("s", "getVolume") + "Trace\n",
     "undefined|100|undefined"},
};

INSTANTIATE_TEST_SUITE_P(Sound, Transforms, ::testing::ValuesIn(kTransforms),
                         [](const ::testing::TestParamInfo<TransformCase>& p) {
                             return std::string(p.param.name);
                         });

// `frames` MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz (417 bytes
// each, 1152 samples), after an ID3v2.3 tag with a title.
std::string Mp3(int frames) {
    // The length is given because the text starts with a zero byte, the tag's mark for its text
    // encoding; without it the string would end there. One byte and ten characters make 11.
    std::string title = std::string("\0Some Title", 11);
    // A frame header is the four-letter id, a four-byte size with the high byte first, and two
    // bytes of flags. The size counts only what follows the header, here 11, so the frame is 10 +
    // 11 = 21 bytes in all.
    std::string frame = "TIT2" + std::string("\0\0\0", 3) + static_cast<char>(title.size()) +
                        std::string(2, '\0') + title;
    std::string tag = "ID3" + std::string("\3\0\0\0\0\0\0", 7);
    // The tag's size stands in the last four bytes of its 10-byte header and leaves that header
    // out. Each of those bytes carries only seven bits, so writing the last one alone works while
    // the frame is under 128 bytes; here it is 21.
    tag[9] = static_cast<char>(frame.size());
    std::string out = tag + frame;
    for (int i = 0; i < frames; ++i) {
        // 144 * 128000 / 44100 is 417.96, cut to 417 for a frame without padding. Past the header
        // bytes the frame stays zero, so there is nothing to hear.
        std::string f(417, '\0');
        f[0] = static_cast<char>(0xFF);
        f[1] = static_cast<char>(0xFB);
        f[2] = static_cast<char>(0x90);
        out += f;
    }
    return out;
}

TEST(Sound, LoadedSoundsTellTheirTagsAndLengthAndComplete) {
    DisplayMovie m;
    // The handlers are set before loadSound so that its events find them, and the sound is started
    // from onLoad, once its length is known. 11520 samples at 44100 a second last 0.261 s, or 6.3
    // frames of the movie. The seven empty frames give it time to end before the ninth traces, so
    // the order of the traces also checks when it completes.
    m.version = 8;
    // 10 frames of 1152 samples: 261 ms, seven frames of the movie at 24 fps.
    m.frames = {NewSound("") +
                    "Push \"s\"\nGetVariable\nPush \"onID3\"\nDefineFunction \"\" () {\n"
                    "  Push \"s\"\nGetVariable\nPush \"id3\"\nGetMember\nPush \"songname\"\n"
                    "  GetMember\nTrace\n}\nSetMember\n"
                    "Push \"s\"\nGetVariable\nPush \"onLoad\"\nDefineFunction \"\" (ok) {\n"
                    "  Push \"ok\"\nGetVariable\nTrace\n" +
                    CallOn("s", "getDuration") + "Trace\n" + CallOn("s", "start") +
                    "Pop\n}\nSetMember\n"
                    "Push \"s\"\nGetVariable\nPush \"onSoundComplete\"\n"
                    "DefineFunction \"\" () {\n Push \"complete\"\n Trace\n}\nSetMember\n" +
                    CallOn("s", "loadSound", {"\"a.mp3\"", "false"}) + "Pop\n",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "Push \"frame 9\"\nTrace\n"};
    // The file is written beside the movie, where the script's bare name "a.mp3" finds it.
    EXPECT_EQ(Joined(PlayInFolder(m, 9, {{"a.mp3", Mp3(10)}})),
              "Some Title|true|261|complete|frame 9");
}

TEST(Sound, AMissingFileFailsItsLoad) {
    DisplayMovie m;
    m.version = 8;
    // onLoad runs for a failed load as well, with false, and the duration of a sound that never
    // loaded is undefined, not 0.
    m.frames = {NewSound("") +
                "Push \"s\"\nGetVariable\nPush \"onLoad\"\nDefineFunction \"\" (ok) {\n"
                "  Push \"ok\"\nGetVariable\nTrace\n" +
                CallOn("s", "getDuration") + "Trace\n}\nSetMember\n" +
                CallOn("s", "loadSound", {"\"missing.mp3\"", "false"}) + "Pop\n"};
    EXPECT_EQ(Joined(PlayInFolder(m, 1, {})), "false|undefined");
}

TEST(Sound, AttachedSoundsPlayThroughTheMixerAndTheMoviesTransformIsItsOwn) {
    DisplayMovie m;
    m.version = 8;
    m.define = [](writer::MovieWriter& w) {
        // Half a second of 16-bit mono at 44.1 kHz, exported as "tone".
        audio::SoundDef def;
        def.id = 7;
        def.format.codec = audio::Codec::PcmLittle;
        // Half of 44100 samples, which getDuration reports as 500 ms. Each sample takes two bytes,
        // hence the doubled size of the data.
        def.sampleCount = 22050;
        def.data.assign(def.sampleCount * 2, 0x10);
        w.Tag(TagCode::DefineSound, writer::DefineSoundBody(def));
        // Little-endian fields: one export, character 7, then its name ended by a zero. The number
        // must match def.id, and the name is what attachSound asks for.
        std::vector<uint8_t> body{1, 0, 7, 0, 't', 'o', 'n', 'e', 0};
        w.Tag(TagCode::ExportAssets, body);
    };
    // The volume of 40 belongs to "mc". "s" is then made anew without a target, so 70 goes to the
    // movie's own transform while the clip's sound plays on.
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"mc\"", "1"}) + "Pop\n" +
                NewSound("\"mc\"") + CallOn("s", "attachSound", {"\"tone\""}) + "Pop\n" +
                CallOn("s", "getDuration") + "Trace\n" + CallOn("s", "setVolume", {"40"}) +
                "Pop\n" + CallOn("s", "start") + "Pop\n" + NewSound("") +
                CallOn("s", "setVolume", {"70"}) + "Pop\n"};
    // The Player is run by hand here because its mixer has to be looked at afterwards. `lines` is
    // declared before it and so outlives the handler that refers to it.
    std::vector<std::string> lines;
    Player p;
    p.SetTraceHandler([&](std::string_view l) { lines.emplace_back(l); });
    ASSERT_TRUE(p.LoadMovieData(Build(m)));
    p.Play();
    // Advancing by 0 lets no time pass, so the half-second sound is still playing when the voices
    // are counted.
    p.AdvanceClock(0);
    EXPECT_EQ(Joined(lines), "500");
    ASSERT_TRUE(p.Audio());
    EXPECT_EQ(p.Audio()->VoiceCount(), 1u);
    // 70 % as a fraction; the clip's 40 has not touched the movie's transform.
    EXPECT_DOUBLE_EQ(p.Audio()->Transform(0).volume, 0.7);
}

}  // namespace
}  // namespace zel::swf::test
