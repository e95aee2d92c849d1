// What a movie may reach: files below its own folder, read only; stored
// objects in the host's folder, small and written whole; nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "script_fixture.h"
#include "swf/format/limits.h"
#include "swf/format/tags.h"
#include "swf/player/player.h"
#include "swf/player/sandbox.h"
#include "swf/writer/bit_writer.h"
#include "swf/writer/movie_writer.h"

namespace zel::swf {
namespace {

namespace fs = std::filesystem;

// Each test gets a movie folder with two data files, and secret.txt one level above it. The secret
// really exists, so a failed read of it shows a refusal and not just a missing file.
class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name is part of the path, which keeps the tests of one run out of each
        // other's folders.
        root_ =
            fs::temp_directory_path() /
            ("zel_sandbox_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that died before TearDown may have left. An old link.txt, for
        // instance, would make create_symlink fail and the link test skip itself.
        fs::remove_all(root_);
        movieDir_ = root_ / "movie";
        fs::create_directories(movieDir_ / "sub");
        Write(movieDir_ / "data.txt", "a=1&b=two");
        Write(movieDir_ / "sub" / "data.txt", "c=3");
        Write(root_ / "secret.txt", "secret=1");
        // The folder must exist before canonical can resolve it. The temporary folder may itself
        // lie behind a link, and the URL test compares resolved paths.
        movieDir_ = fs::canonical(movieDir_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The unnamed stream closes at the end of the statement, so the text is on disk when Write
    // returns. Missing folders are not created, so they must be made first.
    static void Write(const fs::path& p, std::string_view text) {
        std::ofstream(p, std::ios::binary) << text;
    }

    fs::path root_, movieDir_;
};

struct UrlRow {
    const char* name;
    std::string url;       // "<dir>" stands for the movie's folder
    const char* expected;  // below the folder; nullptr: refused
};

// Escapes are decoded before the path is judged: %2F works as a separator, and %00 refuses the
// whole URL instead of cutting it down to data.txt. Dots may go up as long as the result ends
// below the folder, and an absolute file URL is accepted on the same terms.
TEST_F(SandboxTest, UrlsResolveBelowTheMovieFolderOnly) {
    std::string dir = movieDir_.generic_string();
    const UrlRow rows[] = {
        {"a relative name", "data.txt", "data.txt"},
        {"a subfolder", "sub/data.txt", "sub/data.txt"},
        {"backslashes", "sub\\data.txt", "sub/data.txt"},
        {"percent escapes", "sub%2Fdata.txt", "sub/data.txt"},
        {"a query and a fragment", "data.txt?x=1#top", "data.txt"},
        {"up and down again", "sub/../data.txt", "data.txt"},
        {"a file URL inside", "file://" + dir + "/data.txt", "data.txt"},
        {"out of the folder", "../secret.txt", nullptr},
        {"a file URL outside", "file://" + (root_ / "secret.txt").generic_string(), nullptr},
        {"an absolute path outside", (root_ / "secret.txt").generic_string(), nullptr},
        {"http", "http://example.com/data.txt", nullptr},
        {"https", "https://example.com/data.txt", nullptr},
        {"another scheme", "ftp://example.com/data.txt", nullptr},
        {"an escaped NUL", "data.txt%00.png", nullptr},
        {"nothing", "", nullptr},
    };
    for (const UrlRow& r : rows) {
        SCOPED_TRACE(r.name);
        fs::path got = Sandbox::Resolve(movieDir_, r.url);
        // An empty path is how Resolve reports a refusal.
        if (r.expected)
            EXPECT_EQ(got, fs::weakly_canonical(movieDir_ / r.expected));
        else
            EXPECT_TRUE(got.empty()) << got;
    }
}

// The link's own path lies inside the folder, so only following it shows where it leads. Reading
// data.txt afterwards proves that the box does work and that the link alone was refused.
TEST_F(SandboxTest, ALinkOutOfTheFolderIsRefused) {
    std::error_code ec;
    fs::create_symlink(root_ / "secret.txt", movieDir_ / "link.txt", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here";
    Sandbox box;
    box.SetMovie(movieDir_ / "movie.swf");
    std::string out;
    EXPECT_FALSE(box.Read("link.txt", out));
    EXPECT_TRUE(box.Read("data.txt", out));
    EXPECT_EQ(out, "a=1&b=two");
}

TEST_F(SandboxTest, ReadsAreCappedAndAMovieFromMemoryReadsNothing) {
    std::ofstream(movieDir_ / "big.bin").close();
    // Grows the empty file to one byte past the cap without writing the content out.
    fs::resize_file(movieDir_ / "big.bin", Sandbox::kMaxReadBytes + 1);
    Sandbox box;
    box.SetMovie(movieDir_ / "movie.swf");
    std::string out;
    EXPECT_FALSE(box.Read("big.bin", out));
    // With no SetMovie call there is no folder to read from, so even a plain relative name fails.
    Sandbox memory;
    EXPECT_FALSE(memory.Read("data.txt", out));
}

// Boxes a and b share one store and one object name but must not see each other's data. The box
// none has a movie but no storage folder, so its write is refused. The test never creates the
// store folder itself; the first write has to.
TEST_F(SandboxTest, StoredObjectsAreKeptPerMovieSmallAndWhole) {
    fs::path store = root_ / "store";
    Sandbox a, b, none;
    a.SetMovie(movieDir_ / "a.swf");
    b.SetMovie(movieDir_ / "b.swf");
    a.SetStorageFolder(store);
    b.SetStorageFolder(store);
    none.SetMovie(movieDir_ / "a.swf");

    EXPECT_TRUE(a.WriteStored("prefs", "first"));
    EXPECT_TRUE(a.WriteStored("prefs", "second"));
    EXPECT_TRUE(b.WriteStored("prefs", "other movie"));
    std::string out;
    ASSERT_TRUE(a.ReadStored("prefs", out));
    EXPECT_EQ(out, "second");
    ASSERT_TRUE(b.ReadStored("prefs", out));
    EXPECT_EQ(out, "other movie");
    EXPECT_FALSE(a.ReadStored("missing", out));

    EXPECT_FALSE(a.WriteStored("big", std::string(Sandbox::kMaxStoredBytes + 1, 'x')));
    // The refused write must not leave a cut-off object behind.
    EXPECT_FALSE(a.ReadStored("big", out));
    EXPECT_FALSE(none.WriteStored("prefs", "x"));

    // Two objects, two files, and no temporary file left behind.
    size_t files = 0;
    // The two files are the prefs of a and of b. The second write to a's prefs replaced the first,
    // and a leftover of any other extension fails the check.
    for (const auto& e : fs::directory_iterator(store)) {
        ++files;
        EXPECT_EQ(e.path().extension(), ".so") << e.path();
    }
    EXPECT_EQ(files, 2u);
}

// The text a=1&b=two becomes properties of the LoadVars object, which is why onLoad can read b as
// two. The refused load still calls its onLoad, with false.
TEST_F(SandboxTest, AMovieLoadsItsOwnFilesAndNothingElse) {
    test::ScriptMovie sm;
    sm.frames = {R"(
Push "ok", 0, "LoadVars"
NewObject
DefineLocal
Push "ok"
GetVariable
Push "onLoad"
DefineFunction (success) {
    Push "own file: "
    Push "success"
    GetVariable
    Add2
    Push " "
    Add2
    Push "this"
    GetVariable
    Push "b"
    GetMember
    Add2
    Trace
}
SetMember
Push "data.txt", 1, "ok"
GetVariable
Push "load"
CallMethod
Pop
Push "no", 0, "LoadVars"
NewObject
DefineLocal
Push "no"
GetVariable
Push "onLoad"
DefineFunction (success) {
    Push "outside: "
    Push "success"
    GetVariable
    Add2
    Trace
}
SetMember
Push "../secret.txt", 1, "no"
GetVariable
Push "load"
CallMethod
Pop
GetURL "http://example.com/", "_blank"
Stop
)",
                 ""};
    fs::path file = movieDir_ / "movie.swf";
    std::vector<uint8_t> bytes = test::BuildScriptMovie(sm);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    std::vector<std::string> traces, notices;
    Player p;
    p.SetTraceHandler([&](std::string_view l) { traces.emplace_back(l); });
    p.SetNoticeHandler([&](std::string_view l) { notices.emplace_back(l); });
    p.PutMovie(file.string());
    p.Play();
    p.StepFrame();
    p.StepFrame();
    EXPECT_EQ(traces, (std::vector<std::string>{"own file: true two", "outside: false"}));
    // The script calls load before GetURL, yet the getURL notice comes first: the refused load is
    // reported later. The size is asserted because the next lines index the list.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("getURL"), std::string::npos);
    EXPECT_NE(notices[1].find("../secret.txt"), std::string::npos);
}

// A movie with one init action block (for sprite 1), which traces `text`
// and the path of the clip it runs on.
std::vector<uint8_t> InitActionMovie(const std::string& text) {
    writer::MovieWriter w({0, 4000, 0, 3000}, 24, 8);
    w.DefineSprite(1, writer::TimelineWriter().ShowFrame());
    writer::BitWriter ia;
    // The tag's body is the sprite's id followed by the raw action bytes.
    ia.U16(1);
    std::vector<uint8_t> code =
        writer::ActionWriter()
            .Asm("Push \"" + text + "\"\nTrace\nPush \"this\"\nGetVariable\nTrace\n")
            .Bytes();
    for (uint8_t b : code)
        ia.U8(b);
    w.Tag(TagCode::DoInitAction, ia.Take());
    w.ShowFrame();
    return w.Build();
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The library's init actions run before the frame's own script, and on _level0. The outside and
// missing movies trace nothing.
TEST_F(SandboxTest, ImportsRunTheInitActionsOfMoviesInTheFolderOnly) {
    WriteBytes(movieDir_ / "lib.swf", InitActionMovie("lib"));
    WriteBytes(root_ / "outside.swf", InitActionMovie("outside"));
    writer::MovieWriter w({0, 4000, 0, 3000}, 24, 8);
    // The refused URL comes first, so lib.swf also shows that one bad import does not stop those
    // after it.
    for (const char* url : {"../outside.swf", "lib.swf", "missing.swf"}) {
        writer::BitWriter im;
        // The body is the URL, two reserved bytes (1 and 0), the number of assets, then an id and
        // a name for each.
        im.String(url);
        im.U8(1);
        im.U8(0);
        im.U16(1);
        im.U16(7);
        im.String("asset");
        w.Tag(TagCode::ImportAssets2, im.Take());
    }
    w.Actions(writer::ActionWriter().Asm("Push \"frame\"\nTrace\n"));
    w.ShowFrame();
    WriteBytes(movieDir_ / "movie.swf", w.Build());

    std::vector<std::string> traces;
    Player p;
    p.SetTraceHandler([&](std::string_view l) { traces.emplace_back(l); });
    p.PutMovie((movieDir_ / "movie.swf").string());
    p.Play();
    p.StepFrame();
    EXPECT_EQ(traces, (std::vector<std::string>{"lib", "_level0", "frame"}));
}

// A movie whose frames run the given scripts, one each.
std::vector<uint8_t> FramesMovie(const std::vector<std::string>& frames) {
    writer::MovieWriter w({0, 4000, 0, 3000}, 24, 8);
    for (const std::string& f : frames) {
        // An empty script gives a frame with no action tag at all.
        if (!f.empty()) w.Actions(writer::ActionWriter().Asm(f));
        w.ShowFrame();
    }
    return w.Build();
}

// The child stores f in _global, so the main movie can find it by name from its own level. The
// call comes in the fourth frame, after the second has aimed another GetURL at the child's level.
TEST_F(SandboxTest, FunctionsOfAnUnloadedMovieStillRun) {
    WriteBytes(movieDir_ / "child.swf", FramesMovie({R"(
Push "_global"
GetVariable
Push "f"
DefineFunction () {
    Push "f ran"
    Trace
}
SetMember
Stop
)"}));
    WriteBytes(movieDir_ / "movie.swf",
               FramesMovie({"GetURL \"child.swf\", \"_level1\"\n", "GetURL \"\", \"_level1\"\n", "",
                            "Push 0, \"f\"\nCallFunction\nPop\nStop\n"}));
    std::vector<std::string> traces;
    Player p;
    p.SetTraceHandler([&](std::string_view l) { traces.emplace_back(l); });
    p.PutMovie((movieDir_ / "movie.swf").string());
    p.Play();
    for (int i = 0; i < 5; ++i)
        p.StepFrame();
    EXPECT_EQ(traces, (std::vector<std::string>{"f ran"}));
}

// The same file is loaded each time, and every load still counts against the budget on its own.
// The first frame starts the loads and the second traces how often onLoadError ran.
TEST_F(SandboxTest, LoadsPastTheBudgetOfHeldMoviesAreRefused) {
    WriteBytes(movieDir_ / "child.swf", FramesMovie({"Stop\n"}));
    // 300 clips, each loading the movie; each refusal counts.
    std::string first = R"(
Push "errors", 0
SetVariable
Push "l", 0, "MovieClipLoader"
NewObject
SetVariable
Push "l"
GetVariable
Push "onLoadError"
DefineFunction () {
    Push "errors", "errors"
    GetVariable
    Increment
    SetVariable
}
SetMember
)";
    // Clips c0 to c299 take depths 1 to 300. Each needs its own depth, since a new clip at a used
    // depth would replace the earlier one.
    for (int i = 0; i < 300; ++i) {
        std::string name = "c" + std::to_string(i);
        first += "Push \"" + name + "\", " + std::to_string(i + 1) + ", \"" + name +
                 "\", 2, \"_root\"\nGetVariable\nPush \"createEmptyMovieClip\"\nCallMethod\nPop\n";
        first += "Push \"" + name +
                 "\"\nGetVariable\nPush \"child.swf\", 2, \"l\"\nGetVariable\n"
                 "Push \"loadClip\"\nCallMethod\nPop\n";
    }
    WriteBytes(movieDir_ / "movie.swf",
               FramesMovie({first, "Push \"errors\"\nGetVariable\nTrace\nStop\n"}));
    std::vector<std::string> traces;
    Player p;
    p.SetTraceHandler([&](std::string_view l) { traces.emplace_back(l); });
    p.PutMovie((movieDir_ / "movie.swf").string());
    p.Play();
    p.StepFrame();
    p.StepFrame();
    // This holds only while the limit is at most 300; a higher limit needs more clips in the loop.
    EXPECT_EQ(traces, (std::vector<std::string>{std::to_string(300 - limits::kMaxRetainedMovies)}));
}

}  // namespace
}  // namespace zel::swf
