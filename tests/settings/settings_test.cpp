/*
 * Checks how settings are loaded from and saved to ZelData.ini, whose first line holds the height
 * fraction, the width fraction and the random-play text, and whose later lines each hold one play
 * list entry. The tests put bytes into the fake platform's file map, call LoadSettings or
 * SaveSettings, then compare the global settings variables or the file map with what is expected.
 * Because those variables are global, a test that loads a second time first calls ResetSettings
 * and sets AppFolder again. Parameterised suites cover line ends, titles and file places, while
 * the splitting of the first line is tested directly, without a platform.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <map>

#include "settings/settings_file.h"
#include "tests/case_name.h"
#include "tests/fake/fake_platform.h"

namespace zel {
namespace {

using namespace Module1;
using fake::FakeEnvironment;

const std::string kFolder = "C:\\ZEL\\";
// Built from kFolder, so it must stay below it: objects at namespace scope in one source file are
// initialised from top to bottom.
const std::string kPath = kFolder + "ZelData.ini";

class SettingsTest : public ::testing::Test {
  protected:
    // The member env is constructed before this body runs, so its set-up cannot overwrite the
    // folders. SettingsFolder is set as well as AppFolder because several tests save without
    // loading first. Tests that load again after ResetSettings set AppFolder alone, and the load
    // finds the file from that.
    SettingsTest() { AppFolder = SettingsFolder = kFolder; }
    fake::FakePlatform& sys() { return env.platform; }
    // Puts the bytes straight into the file map, bypassing the platform's calls, so a recorded
    // ReplaceFile can only come from the code under test.
    void Store(const std::string& bytes) { sys().files[kPath] = bytes; }
    FakeEnvironment env;
};

TEST_F(SettingsTest, NoFileSetsDefaultsAndWritesTheFourteenDefaultBytes) {
    LoadSettings();
    EXPECT_EQ(HeightFraction[0], "2");
    EXPECT_EQ(HeightFraction[1], "3");
    EXPECT_EQ(WidthFraction[0], "2");
    EXPECT_EQ(WidthFraction[1], "3");
    EXPECT_EQ(RandomPlay, "True");
    EXPECT_EQ(PlayCount, 0);
    // The count comes before the content because operator[] on the map would create an empty entry
    // for a missing file.
    ASSERT_EQ(sys().files.count(kPath), 1u);
    EXPECT_EQ(sys().files[kPath], std::string("3,2,3,2,True\r\n"));
    // Twelve characters of text plus CR and LF make 14 bytes.
    EXPECT_EQ(sys().files[kPath].size(), 14u);
}

TEST_F(SettingsTest, DefaultsAreSetEvenWhenTheDefaultFileCannotBeWritten) {
    sys().writesFail = true;
    LoadSettings();
    EXPECT_EQ(RandomPlay, "True");
    EXPECT_EQ(HeightFraction[1], "3");
    EXPECT_EQ(sys().files.count(kPath), 0u);
}

TEST_F(SettingsTest, AnUnreadableFileKeepsItsContentAndTheRecordGetsTheDefaults) {
    // Nothing is stored under the path, it is only marked unreadable, so the test looks for a
    // ReplaceFile call instead of comparing bytes. A file that cannot be read must not be
    // overwritten with the defaults.
    sys().unreadable.insert(kPath);
    LoadSettings();
    EXPECT_EQ(RandomPlay, "True");
    EXPECT_EQ(WidthFraction[0], "2");
    EXPECT_TRUE(sys().CallsFrom(0, "ReplaceFile").empty());
}

TEST_F(SettingsTest, ZeroByteFileYieldsEmptyValuesAndIsNotWritten) {
    // An empty file is not a missing one. Its first line counts as empty text, so all five fields
    // become empty instead of getting the defaults, and nothing is written back.
    Store("");
    LoadSettings();
    EXPECT_EQ(PlayCount, 0);
    EXPECT_EQ(HeightFraction[0], "");
    EXPECT_EQ(HeightFraction[1], "");
    EXPECT_EQ(WidthFraction[0], "");
    EXPECT_EQ(WidthFraction[1], "");
    EXPECT_EQ(RandomPlay, "");
    EXPECT_EQ(sys().files[kPath], "");
    EXPECT_TRUE(sys().CallsFrom(0, "ReplaceFile").empty());
}

TEST_F(SettingsTest, FirstLineFieldsGoDenominatorFirst) {
    // Index 1 holds the denominator and index 0 the numerator, so "4,3,5,4" means a height of 3/4
    // and a width of 4/5. All four values are not distinct, but each pair differs, so a swap
    // within a pair shows up.
    Store("4,3,5,4,False\r\n");
    LoadSettings();
    EXPECT_EQ(HeightFraction[1], "4");
    EXPECT_EQ(HeightFraction[0], "3");
    EXPECT_EQ(WidthFraction[1], "5");
    EXPECT_EQ(WidthFraction[0], "4");
    EXPECT_EQ(RandomPlay, "False");
    EXPECT_EQ(PlayCount, 0);
}

TEST_F(SettingsTest, EmptyLinesMakeNoEntries) {
    Store("3,2,3,2,True\r\n\r\nC:\\a.swf\r\n\r\n\r\nC:\\b.swf\r\n\r\n");
    LoadSettings();
    ASSERT_EQ(PlayCount, 2);
    EXPECT_EQ(PlayList[0], "C:\\a.swf");
    EXPECT_EQ(PlayList[1], "C:\\b.swf");
    EXPECT_EQ(PlayList[2], "");
}

// One file content per style of line end. Each row holds the same first line and the same two
// entries, so a single set of checks fits them all.
struct LineEndCase {
    const char* name;
    const char* bytes;
};

class LineEnds : public SettingsTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEnds, AreAllAcceptedWithAndWithoutAFinalOne) {
    Store(GetParam().bytes);
    LoadSettings();
    EXPECT_EQ(RandomPlay, "False");
    ASSERT_EQ(PlayCount, 2);
    EXPECT_EQ(PlayList[0], "C:\\m\\one.swf");
    EXPECT_EQ(PlayList[1], "C:\\m\\two.swf");
}

// A CR followed by LF ends one line, but LF followed by CR ends two. The empty line this leaves
// between them makes no entry, so the last row still gives two. The last two rows also lack a
// final line end. The names are used as test names directly, which GoogleTest allows for letters
// and digits only.
INSTANTIATE_TEST_SUITE_P(
    All, LineEnds,
    ::testing::Values(LineEndCase{"CrLf", "1,1,1,1,False\r\nC:\\m\\one.swf\r\nC:\\m\\two.swf\r\n"},
                      LineEndCase{"Lf", "1,1,1,1,False\nC:\\m\\one.swf\nC:\\m\\two.swf\n"},
                      LineEndCase{"Cr", "1,1,1,1,False\rC:\\m\\one.swf\rC:\\m\\two.swf\r"},
                      LineEndCase{"Mixed", "1,1,1,1,False\r\nC:\\m\\one.swf\nC:\\m\\two.swf"},
                      LineEndCase{"LfCrIsTwoEnds",
                                  "1,1,1,1,False\n\rC:\\m\\one.swf\n\rC:\\m\\two.swf"}),
    [](const auto& param) { return std::string(param.param.name); });

struct TitleCase {
    const char* path;
    char separator;
    const char* title;
};

class Titles : public SettingsTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(Titles, AreTheTextAfterTheLastSeparator) {
    // The separator is set before the load because the titles are worked out while loading, using
    // the platform's separator and not a fixed character.
    sys().separator = GetParam().separator;
    Store(std::string("3,2,3,2,True\r\n") + GetParam().path + "\r\n");
    LoadSettings();
    ASSERT_EQ(PlayCount, 1);
    EXPECT_EQ(PlayList[0], GetParam().path);
    EXPECT_EQ(PlayTitles[0], GetParam().title);
}

// Only the platform's own separator counts: with a backslash, "C:/movies/clip.swf" has no
// separator at all and "C:\\a/b\\c/d.swf" gives "c/d.swf". A path without a separator gets an
// empty title, not the whole path, and so does a path that ends in one. CaseName turns the paths
// into test names, since GoogleTest does not accept slashes or dots there.
INSTANTIATE_TEST_SUITE_P(All, Titles,
                         ::testing::Values(TitleCase{"C:\\movies\\sub\\clip.swf", '\\', "clip.swf"},
                                           TitleCase{"clip.swf", '\\', ""},
                                           TitleCase{"C:\\movies\\", '\\', ""},
                                           TitleCase{"C:/movies/clip.swf", '\\', ""},
                                           TitleCase{"C:\\a/b\\c/d.swf", '\\', "c/d.swf"},
                                           TitleCase{"/home/u/clip.swf", '/', "clip.swf"},
                                           TitleCase{"D:\\ムービー\\夜景.swf", '\\', "夜景.swf"}),
                         [](const auto& param) { return tests::CaseName(param.param.path); });

TEST_F(SettingsTest, APathWithCommasIsOneEntry) {
    // Commas split the first line only; an entry line is taken whole.
    Store("3,2,3,2,True\r\nC:\\a,b\\c,d.swf\r\n");
    LoadSettings();
    ASSERT_EQ(PlayCount, 1);
    EXPECT_EQ(PlayList[0], "C:\\a,b\\c,d.swf");
    EXPECT_EQ(PlayTitles[0], "c,d.swf");
}

TEST_F(SettingsTest, EntriesBeyondTheHundredthAreNotLoaded) {
    std::string bytes = "3,2,3,2,True\r\n";
    for (int i = 0; i < 130; ++i)
        bytes += "C:\\m\\" + std::to_string(i) + ".swf\r\n";
    // Entries 0 to 129 are stored. The first 100 fill the list up to index 99, and the other 30
    // are counted in EntriesPastList, not in UnreadableLines.
    Store(bytes);
    LoadSettings();
    EXPECT_EQ(PlayCount, 100);
    EXPECT_EQ(PlayList[99], "C:\\m\\99.swf");
    EXPECT_EQ(PlayTitles[99], "99.swf");
    EXPECT_EQ(EntriesPastList, 30);
    EXPECT_EQ(UnreadableLines, 0);
}

TEST_F(SettingsTest, EntriesPastTheListAndUnreadableLinesAreCountedEmptyLinesAreNot) {
    std::string bytes = "3,2,3,2,True" + std::string(kMaxLineBytes + 1, '7') + "\r\n\r\n";
    for (int i = 0; i < 10000; ++i)
        bytes += "C:\\m\\" + std::to_string(i) + ".swf\r\n\r\n";
    bytes += "C:\\" + std::string(kMaxLineBytes + 1, 'a') + "\r\n";  // past the list: unreadable
    // Puts an overlong line just before entry 5. Entry 5 must keep its index, which shows that an
    // unreadable line takes no place in the list.
    bytes.insert(bytes.find("C:\\m\\5.swf"), std::string(kMaxLineBytes * 3, 'b') + "\n");
    Store(bytes);
    LoadSettings();
    EXPECT_EQ(PlayCount, 100);
    EXPECT_EQ(PlayList[5], "C:\\m\\5.swf");
    // Of the 10000 readable entries 100 are kept, leaving 9900. The overlong line at the end lies
    // past the list as well but is counted only as unreadable, and the blank lines are not counted
    // at all.
    EXPECT_EQ(EntriesPastList, 9900);
    EXPECT_EQ(UnreadableLines, 3);
}

// Where the file is read and written, by what the two folders allow and hold.
struct PlaceCase {
    const char* name;
    bool programFolderWritable;
    bool besideProgram;     // a file beside the program
    bool inUserFolder;      // a file in the user's folder
    bool userFolder;        // the user has a settings folder
    const char* readLine1;  // what line 1 was read (empty: the defaults were set)
    const char* writtenTo;  // "beside", "user" or "" for no write (of the defaults)
    const char* savesTo;    // where a save goes
};

// Where the load and the save look for the user's own file; the tests place and compare files here
// directly.
const std::string kUser = "C:\\Users\\u\\AppData\\Roaming\\ZEL\\";

class Place : public SettingsTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(Place, FollowsWhatTheFoldersAllowAndHold) {
    const PlaceCase& c = GetParam();
    if (!c.programFolderWritable) sys().readOnlyFolders.insert(kFolder);
    if (!c.userFolder) sys().userFolder.clear();
    if (c.besideProgram) Store("1,1,1,1,False\r\n");
    if (c.inUserFolder) sys().files[kUser + "ZelData.ini"] = "2,2,2,2,False\r\n";
    // A copy taken after the set-up and before the load, so that the files placed above do not
    // count as written.
    const auto before = sys().files;
    LoadSettings();

    if (*c.readLine1) {
        // The stored files differ in their numbers, "1,1" beside the program and "2,2" in the
        // user's folder, so the height fraction tells which one was read. Both say False, while
        // the defaults say True.
        EXPECT_EQ(HeightFraction[1] + "," + HeightFraction[0], c.readLine1);
        EXPECT_EQ(RandomPlay, "False");
    } else {
        EXPECT_EQ(RandomPlay, "True");
    }
    // Collects each file that is new or has changed since the copy, so a write to an unexpected
    // place fails the test too.
    std::map<std::string, std::string> written;
    for (auto& [path, bytes] : sys().files) {
        if (!before.count(path) || before.at(path) != bytes) written[path] = bytes;
    }
    const std::string writtenPath = std::string(c.writtenTo) == "beside" ? kPath
                                    : std::string(c.writtenTo) == "user" ? kUser + "ZelData.ini"
                                                                         : "";
    if (writtenPath.empty()) {
        EXPECT_TRUE(written.empty());
    } else {
        EXPECT_EQ(written, (std::map<std::string, std::string>{{writtenPath, "3,2,3,2,True\r\n"}}));
    }
    // Checked after the load, which settles where saves go. The save place can differ from the
    // file read: with a read-only program folder and only the installed file, the load reads
    // beside the program but a save goes to the user.
    EXPECT_EQ(SettingsPath(), std::string(c.savesTo) == "user" ? kUser + "ZelData.ini" : kPath);
}

// A writable program folder wins even when only the user's folder holds a file: that file is
// ignored and the defaults are written beside the program. If the program folder is read-only and
// the user has no folder, nothing is written, yet the save path still points beside the program.
INSTANTIATE_TEST_SUITE_P(
    All, Place,
    ::testing::Values(
        PlaceCase{"WritableFolderNoFile", true, false, false, true, "", "beside", "beside"},
        PlaceCase{"WritableFolderKeepsItsFileBesideTheUsers", true, true, true, true, "1,1", "",
                  "beside"},
        PlaceCase{"WritableFolderWithOnlyAUserFileStillUsesItsOwnPlace", true, false, true, true,
                  "", "beside", "beside"},
        PlaceCase{"ReadOnlyFolderNoFile", false, false, false, true, "", "user", "user"},
        PlaceCase{"ReadOnlyFolderReadsTheInstalledFileUntilTheUserHasOne", false, true, false, true,
                  "1,1", "", "user"},
        PlaceCase{"ReadOnlyFolderReadsTheUsersFile", false, true, true, true, "2,2", "", "user"},
        PlaceCase{"ReadOnlyFolderAndNoUserFolder", false, false, false, false, "", "", "beside"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SettingsTest, SavingFromAReadOnlyFolderMovesTheSettingsToTheUserWhoThenReadsThem) {
    sys().readOnlyFolders.insert(kFolder);
    Store("1,1,1,1,False\r\nC:\\m\\installed.swf\r\n");
    LoadSettings();
    ASSERT_EQ(PlayCount, 1);
    // Adds an entry the way a caller would: the text goes in at the next free index, then
    // PlayCount is raised to cover it.
    PlayList[1] = "C:\\m\\mine.swf";
    PlayCount = 2;
    ASSERT_TRUE(SaveSettings("4", "3", "5", "4", true));
    EXPECT_EQ(sys().files[kUser + "ZelData.ini"],
              "4,3,5,4,True\r\nC:\\m\\installed.swf\r\nC:\\m\\mine.swf\r\n");
    // The installed file must stay as it was, since its folder is read-only and the save went
    // elsewhere.
    EXPECT_EQ(sys().files[kPath], "1,1,1,1,False\r\nC:\\m\\installed.swf\r\n");

    // The next run reads what was saved.
    ResetSettings();
    // Both files exist now. Reading a height denominator of 4 instead of 1 shows that the user's
    // copy is preferred from here on.
    AppFolder = kFolder;
    LoadSettings();
    EXPECT_EQ(HeightFraction[1], "4");
    ASSERT_EQ(PlayCount, 2);
    EXPECT_EQ(PlayList[1], "C:\\m\\mine.swf");
}

TEST_F(SettingsTest, BlanksAndQuotesAroundFieldsStayPartOfTheText) {
    // The text is split at commas and nothing else: no trimming and no unquoting. That also makes
    // the last field " True" with its blank, which is not equal to "True".
    Store(" 3 ,\"2\", 3,2 , True\r\n");
    LoadSettings();
    EXPECT_EQ(HeightFraction[1], " 3 ");
    EXPECT_EQ(HeightFraction[0], "\"2\"");
    EXPECT_EQ(WidthFraction[1], " 3");
    EXPECT_EQ(WidthFraction[0], "2 ");
    EXPECT_EQ(RandomPlay, " True");
}

TEST_F(SettingsTest, AShortFirstLineLeavesTheMissingFieldsEmptyAndEntriesAreStillRead) {
    // Missing fields become empty text, not the defaults; those are for when no file could be
    // read.
    Store("3,2\r\nC:\\m\\a.swf\r\n");
    LoadSettings();
    EXPECT_EQ(HeightFraction[1], "3");
    EXPECT_EQ(HeightFraction[0], "2");
    EXPECT_EQ(WidthFraction[1], "");
    EXPECT_EQ(WidthFraction[0], "");
    EXPECT_EQ(RandomPlay, "");
    ASSERT_EQ(PlayCount, 1);
    EXPECT_EQ(PlayList[0], "C:\\m\\a.swf");
}

struct FieldCase {
    const char* line;
    settings_file::FirstLine fields;
};

// Needs no fixture, because SplitFirstLine takes a text and returns its fields without using the
// settings variables.
class FirstLineFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FirstLineFields, SplitAsDocumented) {
    EXPECT_EQ(settings_file::SplitFirstLine(GetParam().line), GetParam().fields);
}

// With more than five pieces, the last one is the random-play text and the rest are joined into
// four fields, using whole numbers as fixed points. In "a,b,3,c,d,2,True" the 3 and the 2 stand
// alone, so the others become "a,b" and "c,d". Fewer pieces leave the later fields empty.
INSTANTIATE_TEST_SUITE_P(
    All, FirstLineFields,
    ::testing::Values(FieldCase{"3,2,3,2,True", {"3", "2", "3", "2", "True"}},
                      FieldCase{"", {"", "", "", "", ""}}, FieldCase{",,,,", {"", "", "", "", ""}},
                      FieldCase{"3", {"3", "", "", "", ""}},
                      // A text with a comma among whole numbers is put back together.
                      FieldCase{"3,a,b,3,2,True", {"3", "a,b", "3", "2", "True"}},
                      FieldCase{"x,y,2,3,2,False", {"x,y", "2", "3", "2", "False"}},
                      FieldCase{"3,2,3,1,5,True", {"3", "2", "3", "1,5", "True"}},
                      FieldCase{"3,,,2,3,2,True", {"3", ",,2", "3", "2", "True"}},
                      FieldCase{"a,b,3,c,d,2,True", {"a,b", "3", "c,d", "2", "True"}},
                      // All pieces numbers: cannot be told; the last fraction text takes the rest.
                      FieldCase{"1,5,2,3,2,True", {"1", "5", "2", "3,2", "True"}}),
    [](const auto& param) { return tests::CaseName(param.param.line); });

TEST(FirstLineFieldsLong, ManyPiecesFallBackToTheLastFractionText) {
    std::string line = "1,2,3";
    for (int i = 0; i < 100; ++i)
        line += ",x";
    line += ",True";
    auto fields = settings_file::SplitFirstLine(line);
    EXPECT_EQ(fields[0], "1");
    EXPECT_EQ(fields[1], "2");
    EXPECT_EQ(fields[2], "3");
    // The 100 pieces "x" are rejoined with the 99 commas between them, which gives 199 characters.
    EXPECT_EQ(fields[3].size(), 2u * 100 - 1);
    EXPECT_EQ(fields[4], "True");
}

TEST_F(SettingsTest, SaveWithAnEmptyPlaylistWritesLineOneAlone) {
    ASSERT_TRUE(SaveSettings("3", "2", "3", "2", true));
    EXPECT_EQ(sys().files[kPath], "3,2,3,2,True\r\n");
}

TEST_F(SettingsTest, SaveWritesFractionsDenominatorFirstThenTheEntriesInOrder) {
    PlayList[0] = "C:\\m\\a.swf";
    PlayList[1] = "D:\\b.swf";
    PlayCount = 2;
    // Boxes: upper height 3, lower height 4, upper width 4, lower width 5.
    ASSERT_TRUE(SaveSettings("4", "3", "5", "4", false));
    EXPECT_EQ(sys().files[kPath], "4,3,5,4,False\r\nC:\\m\\a.swf\r\nD:\\b.swf\r\n");
}

TEST_F(SettingsTest, SaveWritesTheTextsUnchanged) {
    // The texts are neither checked nor trimmed: the empty first one leaves the line starting with
    // a comma.
    ASSERT_TRUE(SaveSettings("", " 7 ", "x", "0", true));
    EXPECT_EQ(sys().files[kPath], ", 7 ,x,0,True\r\n");
}

TEST_F(SettingsTest, SaveReportsAFailureAndKeepsTheOldFile) {
    Store("9,9,9,9,False\r\nC:\\old.swf\r\n");
    // Set after Store, so the old file is in place when the write fails. The caller learns of the
    // failure from the return value alone, and the old content must survive whole.
    sys().writesFail = true;
    EXPECT_FALSE(SaveSettings("3", "2", "3", "2", true));
    EXPECT_EQ(sys().files[kPath], "9,9,9,9,False\r\nC:\\old.swf\r\n");
}

TEST_F(SettingsTest, WhatSaveWritesLoadReadsBack) {
    PlayList[0] = "C:\\m\\a.swf";
    PlayList[1] = "C:\\日本語\\b.swf";
    PlayList[2] = "c.swf";
    PlayCount = 3;
    ASSERT_TRUE(SaveSettings("4", "3", "5", "4", false));
    // Clears the variables, so the checks below can pass only on values read back from the file.
    ResetSettings();
    AppFolder = kFolder;
    LoadSettings();
    EXPECT_EQ(HeightFraction[1], "4");
    EXPECT_EQ(HeightFraction[0], "3");
    EXPECT_EQ(WidthFraction[1], "5");
    EXPECT_EQ(WidthFraction[0], "4");
    EXPECT_EQ(RandomPlay, "False");
    ASSERT_EQ(PlayCount, 3);
    EXPECT_EQ(PlayList[0], "C:\\m\\a.swf");
    EXPECT_EQ(PlayList[1], "C:\\日本語\\b.swf");
    EXPECT_EQ(PlayList[2], "c.swf");
}

TEST_F(SettingsTest, HugeLinesTakeBoundedMemoryAndAreNoEntries) {
    std::string bytes = "3,2,3,2,True" + std::string(3 * 1024 * 1024, '7') + "\r\n";
    bytes += "C:\\" + std::string(5 * 1024 * 1024, 'a') + ".swf\r\n";
    bytes += "C:\\ok.swf\r\n";
    Store(bytes);
    LoadSettings();
    // The start of an overlong first line is still split, so the fractions are known although the
    // line counts as unreadable. Only the length of the last field is checked, as it holds the
    // cut-off run of digits.
    EXPECT_EQ(HeightFraction[1], "3");
    EXPECT_LE(RandomPlay.size(), kMaxLineBytes);
    ASSERT_EQ(PlayCount, 1);
    EXPECT_EQ(PlayList[0], "C:\\ok.swf");
    EXPECT_EQ(UnreadableLines, 2);
}

TEST_F(SettingsTest, BinaryJunkLoadsWithoutFailing) {
    std::string junk;
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. The unsigned
    // arithmetic wraps around by definition, and the top byte is taken because the low bits of
    // such a generator repeat quickly.
    uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;
        junk.push_back(static_cast<char>(x >> 24));
    }
    Store(junk);
    LoadSettings();
    EXPECT_GE(PlayCount, 0);
    EXPECT_LE(PlayCount, 100);
    for (int i = 0; i < PlayCount; ++i)
        EXPECT_FALSE(PlayList[i].empty());
    // Whatever the junk yields, entries fill the list from the front without gaps and the places
    // from PlayCount on stay empty.
    for (int i = PlayCount; i < 100; ++i)
        EXPECT_TRUE(PlayList[i].empty());
}

}  // namespace
}  // namespace zel
