// swf2wav as a program: the WAV it writes, its frame count, its errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sound_fixtures.h"
#include "sound_measure.h"

namespace zel::swf::audio {
namespace {

namespace fs = std::filesystem;

// A scratch directory for one test, removed with its contents when the test leaves scope, also
// after a failed ASSERT. Its name includes the running test's, so it can only be made inside a
// test body: gtest has no current test elsewhere.
struct Files {
    fs::path dir =
        fs::temp_directory_path() /
        ("zel_swf2wav_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Files() { fs::create_directories(dir); }
    ~Files() { fs::remove_all(dir); }
};

// Gives the program's exit code, or -1 if it did not exit normally. `args` is split by the shell,
// so paths in it must not contain spaces.
int Swf2wav(const std::string& args) {
    const int status =
        std::system((std::string(ZEL_SWF2WAV) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Reads little-endian, as WAV stores its numbers; needs four bytes from `at` on. The top byte is
// widened first because shifting it as an int could reach the sign bit.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Frame 6 at 12 fps is half a second in, so the tone should begin at output frame 22050 of 44100.
TEST(Swf2Wav, WritesTheMixOfTheFramesAsked) {
    Files f;
    const auto movie = fixtures::EventSoundMovie(
        fixtures::Encoded(Codec::Adpcm, 1, false, test::Tone(660, 11025, 0.3)), 6, {}, 12, 12);
    {
        // The stream is a temporary, so the file is flushed and closed before the program reads
        // it.
        std::ofstream(f.dir / "in.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()),
                   static_cast<std::streamsize>(movie.size()));
    }
    ASSERT_EQ(Swf2wav((f.dir / "in.swf").string() + " " + (f.dir / "whole.wav").string()), 0);
    ASSERT_EQ(
        Swf2wav("--frames 18 " + (f.dir / "in.swf").string() + " " + (f.dir / "more.wav").string()),
        0);
    const auto whole = Read(f.dir / "whole.wav"), more = Read(f.dir / "more.wav");
    // The header checks below read up to byte 43.
    ASSERT_GE(whole.size(), 44u);
    EXPECT_EQ(std::string(whole.begin(), whole.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(whole.begin() + 8, whole.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32(whole, 24), 44100u);      // rate
    EXPECT_EQ(whole[22], 2);                // channels
    EXPECT_EQ(whole[34], 16);               // bits
    EXPECT_EQ(U32(whole, 40), 44100u * 4);  // a second: the movie's 12 frames
    // 18 frames at 12 fps are 1.5 seconds, or 66150 output frames of 4 bytes: asking for more than
    // the movie's 12 frames lengthens the file.
    EXPECT_EQ(U32(more, 40), 66150u * 4);
    std::vector<int16_t> s((whole.size() - 44) / 2);
    std::memcpy(s.data(), whole.data() + 44, s.size() * 2);
    const auto left = test::Channel(s, 2, 0);
    EXPECT_NEAR(static_cast<double>(test::Onset(left, 0.05)), 22050, 30);
    // Frames 23000 to 31000 lie well inside the tone, which lasts 13230 frames from 22050. Reading
    // the right channel shows that a mono sound reaches both sides.
    EXPECT_NEAR(test::Pitch(test::Channel(s, 2, 1, 23000, 8000), 44100), 660, 2);
}

// Exit code 1 is for a movie that cannot be read, and leaves no output file behind; 2 is for a
// command line that is wrong in itself.
TEST(Swf2Wav, SaysWhatIsWrong) {
    Files f;
    EXPECT_EQ(Swf2wav((f.dir / "missing.swf").string() + " " + (f.dir / "out.wav").string()), 1);
    EXPECT_FALSE(fs::exists(f.dir / "out.wav"));
    EXPECT_EQ(Swf2wav("--frames 0 a.swf b.wav"), 2);
    EXPECT_EQ(Swf2wav("--frames"), 2);
    EXPECT_EQ(Swf2wav("only.swf"), 2);
    EXPECT_EQ(Swf2wav("--loud a.swf b.wav"), 2);
}

}  // namespace
}  // namespace zel::swf::audio
