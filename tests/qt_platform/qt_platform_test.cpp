// The Qt backend's process and file facilities, which need no display.
#include "platform/qt/qt_platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace zel::qt {
namespace {

namespace fs = std::filesystem;

// Checks the platform layer on the real file system: reading and replacing files, folders and
// their modes, the lock that admits one instance, and message boxes answered by a timer. Each
// fixture test gets a new QtPlatform and a temporary folder, which is removed with all its
// contents at the end. Environment variables are changed through Environment, which puts them
// back. The lock tests let two platform objects in one process compete as two starts of the
// program would. Tests whose outcome depends on being root skip themselves.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zel-test-XXXXXX").string();
        // mkdtemp() writes the final name over the X's in place, so it needs a buffer it may
        // change, and returns a pointer into it that is copied here.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // This form reports failure through ec, since an exception must not leave a destructor.
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream is closed at the end of the statement, so the platform can open the file
// right after.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadThrough(InputFile& file) {
    std::string out;
    char buffer[7];
    // The tiny buffer forces many reads and cuts at awkward places. If each read fills it, the 31
    // bytes of the test below come as 7, 7, 7, 7 and 3, and the third piece ends inside a UTF-8
    // character. A result of 0 ends the loop.
    while (size_t n = file.Read(buffer, sizeof buffer))
        out.append(buffer, n);
    return out;
}

// Serves the platforms whose tests do not start the GUI, together with a null argv.
int argc0 = 0;

class QtPlatformTest : public ::testing::Test {
  protected:
    // The two blanks inside the second argument show that joining puts one blank between arguments
    // and leaves their insides alone.
    QtPlatform platform{{"/c:123", "extra  word"}, argc0, nullptr};
    TempFolder folder;
};

TEST_F(QtPlatformTest, ArgumentsAreJoinedBySingleBlanks) {
    EXPECT_EQ(platform.CommandLineArguments(), "/c:123 extra  word");
}

TEST_F(QtPlatformTest, ProgramFolderIsTheFolderOfTheRunningFile) {
    // On Linux this link leads to the running executable, which gives the expected folder without
    // asking the platform.
    const std::string folderOfExe = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(platform.ProgramFolder(), folderOfExe);
    EXPECT_NE(platform.ProgramFolder().back(), '/');
}

TEST_F(QtPlatformTest, FilesAreReadAsTheyAreStored) {
    // Line ends, UTF-8, a null byte and 0xff, which is not valid UTF-8: reading as text or up to a
    // null would lose some of them. The null is added as its own string because it would end the
    // literal.
    const std::string bytes = std::string("3,2,3,2,True\r\n/m/\xe6\x98\xa0\xe7\x94\xbb.swf\r\n") +
                              std::string(1, '\0') + "\xff";
    WriteAll(folder / "ZelData.ini", bytes);
    auto file = platform.OpenForInput(folder / "ZelData.ini");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadThrough(*file), bytes);
    // Here the two conversions hand the bytes back unchanged, even those that are not valid text.
    EXPECT_EQ(platform.AnsiToText(bytes), bytes);
    EXPECT_EQ(platform.TextToAnsi(bytes), bytes);
}

TEST_F(QtPlatformTest, MissingFilesAndFoldersAreNotOpened) {
    EXPECT_EQ(platform.OpenForInput(folder / "none.ini"), nullptr);
    EXPECT_FALSE(platform.FileExists(folder / "none.ini"));
    fs::create_directory(folder / "dir.ini");
    EXPECT_EQ(platform.OpenForInput(folder / "dir.ini"), nullptr);
    // A folder exists for FileExists() yet cannot be opened for input, so a true result does not
    // promise that OpenForInput() succeeds.
    EXPECT_TRUE(platform.FileExists(folder / "dir.ini"));
}

TEST_F(QtPlatformTest, ReplaceFileWritesExactlyTheBytesAndKeepsTheMode) {
    // Longer than the new contents, so that a tail left over from the old file would show.
    WriteAll(folder / "ZelData.ini", "old contents that are longer\r\n");
    ::chmod((folder / "ZelData.ini").c_str(), 0640);
    ASSERT_TRUE(platform.ReplaceFile(folder / "ZelData.ini", "3,2,3,2,True\r\n"));
    EXPECT_EQ(ReadAll(folder / "ZelData.ini"), "3,2,3,2,True\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((folder / "ZelData.ini").c_str(), &st), 0);
    // 0640 is neither the 0600 of a typical temporary file nor the usual 0644 of a new one, so it
    // can only come from the old file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST_F(QtPlatformTest, AFailedReplaceKeepsWhatWasThereAndLeavesNoTemporaryFile) {
    // The target is a folder: the final step fails after the new file was written.
    fs::create_directory(folder / "ZelData.ini");
    WriteAll(folder / "ZelData.ini" + "/inside", "kept");
    // A file cannot be renamed over a folder. The entry inside shows that the folder was not
    // cleared away to make room.
    EXPECT_FALSE(platform.ReplaceFile(folder / "ZelData.ini", "new"));
    EXPECT_EQ(ReadAll(folder / "ZelData.ini" + "/inside"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    // A folder that does not exist cannot take the file at all.
    EXPECT_FALSE(platform.ReplaceFile(folder / "no/such/ZelData.ini", "new"));
}

// Sets environment variables for one test and puts the old values back.
class Environment {
  public:
    ~Environment() {
        for (auto& [name, value] : saved_) {
            // Unset and empty are different states, so a variable that did not exist is removed
            // again rather than set to an empty string.
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void Set(const std::string& name, const char* value) {
        // Only the first change of a name saves its value. Later ones would otherwise store what
        // the test itself had set.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            // Copied into a string, because the pointer from getenv() may go bad with the next
            // setenv().
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        // A null value removes the variable.
        if (value) {
            ::setenv(name.c_str(), value, 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order. Sorting goes by bytes, so capitals come first:
    // ZelData.ini stands before real.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // lstat() looks at a link itself and not at its target, which is what makes the S_ISLNK checks
    // possible. The result also holds the file type, so callers mask it with 0777 for the
    // permissions.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST_F(QtPlatformTest, ASymlinkIsWrittenThroughToItsTargetAndStays) {
    fs::create_directory(folder / "real");
    WriteAll(folder / "real/ZelData.ini", "old\r\n");
    ::chmod((folder / "real/ZelData.ini").c_str(), 0640);
    // A relative target counts from the folder the link is in, not from the current folder.
    fs::create_symlink("real/ZelData.ini", folder / "ZelData.ini");
    // Renaming a new file over the link's own name would turn the link into a plain file, so the
    // target has to be found first.
    ASSERT_TRUE(platform.ReplaceFile(folder / "ZelData.ini", "3,2,3,2,True\r\n"));
    EXPECT_TRUE(S_ISLNK(ModeOf(folder / "ZelData.ini")));
    EXPECT_EQ(ReadAll(folder / "real/ZelData.ini"), "3,2,3,2,True\r\n");
    EXPECT_EQ(ModeOf(folder / "real/ZelData.ini") & 0777, 0640u);
    // The new file was made in the target's folder, and nothing is left.
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"ZelData.ini", "real"}));
    EXPECT_EQ(Names(folder / "real"), (std::vector<std::string>{"ZelData.ini"}));
}

TEST_F(QtPlatformTest, ALinkToAFileNotMadeYetMakesItAndChainsAreFollowed) {
    fs::create_directory(folder / "a");
    fs::create_directory(folder / "b");
    fs::create_symlink(folder / "b/ZelData.ini", folder / "a/link");
    // Two hops, one relative and one absolute: ZelData.ini leads to a/link and that to
    // b/ZelData.ini, which does not exist yet.
    fs::create_symlink("a/link", folder / "ZelData.ini");
    ASSERT_TRUE(platform.ReplaceFile(folder / "ZelData.ini", "new"));
    EXPECT_EQ(ReadAll(folder / "b/ZelData.ini"), "new");
    EXPECT_TRUE(S_ISLNK(ModeOf(folder / "ZelData.ini")));
    EXPECT_TRUE(S_ISLNK(ModeOf(folder / "a/link")));
    // Links that loop name no file.
    fs::create_symlink("loop2", folder / "loop1");
    fs::create_symlink("loop1", folder / "loop2");
    // Following the links has to end with a failure here and not run on in circles.
    EXPECT_FALSE(platform.ReplaceFile(folder / "loop1", "new"));
    EXPECT_TRUE(S_ISLNK(ModeOf(folder / "loop1")));
}

TEST_F(QtPlatformTest, AFileWhoseModeForbidsWritingIsKept) {
    WriteAll(folder / "ZelData.ini", "mine\r\n");
    ::chmod((folder / "ZelData.ini").c_str(), 0444);
    // A rename needs write permission on the folder only and would succeed here, so the file's own
    // mode has to be respected separately.
    EXPECT_FALSE(platform.ReplaceFile(folder / "ZelData.ini", "new"));
    EXPECT_EQ(ReadAll(folder / "ZelData.ini"), "mine\r\n");
    EXPECT_EQ(ModeOf(folder / "ZelData.ini") & 0777, 0444u);
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"ZelData.ini"}));
}

TEST_F(QtPlatformTest, LeftoversOfInterruptedSavesGoWithTheNextSaveAndNothingElse) {
    WriteAll(folder / "ZelData.ini", "old");
    // The suffixes run from k10000 to k10019, six characters each. The name with 1234567 below has
    // seven and so falls outside the pattern.
    for (int i = 0; i < 20; ++i)
        WriteAll(folder / ("ZelData.ini.zeltmp-k" + std::to_string(10000 + i)), "half");
    // The user's own files, and names of other patterns, stay.
    for (const char* keep :
         {"ZelData.ini.backup", "ZelData.ini.zeltmp-1234567", "Other.ini.zeltmp-abc123"})
        WriteAll(folder / keep, "keep");
    // A save under way in another process holds its temporary file.
    WriteAll(folder / "ZelData.ini.zeltmp-Busy00", "busy");
    const int busy = ::open((folder / "ZelData.ini.zeltmp-Busy00").c_str(), O_RDONLY);
    // flock() locks belong to the opened file, so this separate open stands in for another
    // process. Its name fits the pattern, and only the lock saves it from removal.
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    ASSERT_TRUE(platform.ReplaceFile(folder / "ZelData.ini", "new"));
    EXPECT_EQ(ReadAll(folder / "ZelData.ini"), "new");
    EXPECT_EQ(
        Names(folder.path()),
        (std::vector<std::string>{"Other.ini.zeltmp-abc123", "ZelData.ini", "ZelData.ini.backup",
                                  "ZelData.ini.zeltmp-1234567", "ZelData.ini.zeltmp-Busy00"}));
    ::close(busy);
}

TEST_F(QtPlatformTest, TheUsersSettingsFolderIsMadePrivateUnderTheConfigHome) {
    Environment env;
    // This folder does not exist yet, so asking for the settings folder has to create the whole
    // path.
    env.Set("XDG_CONFIG_HOME", (folder / "config").c_str());
    EXPECT_EQ(platform.UserSettingsFolder(), folder / "config/zel/");
    EXPECT_EQ(ModeOf(folder / "config/zel") & 0777, 0700u);
    // Unset or not absolute, the config home is ~/.config.
    env.Set("HOME", (folder / "home").c_str());
    // The cast gives the list one element type, which a bare nullptr would not. Relative values
    // are ignored, as the XDG rules demand.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        env.Set("XDG_CONFIG_HOME", value);
        EXPECT_EQ(platform.UserSettingsFolder(), folder / "home/.config/zel/");
    }
    // The parent folder was missing as well and is made just as private.
    EXPECT_EQ(ModeOf(folder / "home/.config") & 0777, 0700u);
}

TEST_F(QtPlatformTest, AFolderIsWritableWhenANewFileCanBeMadeThere) {
    EXPECT_TRUE(platform.FolderIsWritable(folder.path()));
    // A closing slash makes no difference, which matters because UserSettingsFolder() returns one.
    EXPECT_TRUE(platform.FolderIsWritable(folder.path() + "/"));
    EXPECT_FALSE(platform.FolderIsWritable(folder / "missing"));
    WriteAll(folder / "file", "x");
    EXPECT_FALSE(platform.FolderIsWritable(folder / "file"));
}

TEST_F(QtPlatformTest, AFolderThatTheUserCannotWriteIsNotWritable) {
    // Permission bits do not hold root back, so the refusal could not be seen.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
    fs::create_directory(folder / "locked");
    ::chmod((folder / "locked").c_str(), 0555);
    EXPECT_FALSE(platform.FolderIsWritable(folder / "locked"));
    ::chmod((folder / "locked").c_str(), 0755);
}

// The instance lock: the first start holds it, the second is refused, and it
// sits in `expected`.
void ExpectLockIn(const std::string& expected) {
    // Stays alive until the function ends and holds the lock while the second one tries. Both are
    // gone on return, so a test can call this again.
    QtPlatform first{{}, argc0, nullptr};
    ASSERT_FALSE(first.PrevInstance());
    // Asked only after PrevInstance(), which is the call that takes the lock.
    EXPECT_EQ(first.InstanceLockFolder(), expected);
    QtPlatform second{{}, argc0, nullptr};
    EXPECT_TRUE(second.PrevInstance());
    EXPECT_EQ(ModeOf(expected) & 0777, 0700u);
}

// Points every candidate folder into the test's own: the runtime folder, the shared name under
// TMPDIR and the cache folder, tried in that order. A copy of the program that the user is running
// is thus not disturbed. On the way out the variables are put back before the folder is removed.
class InstanceLock : public QtPlatformTest {
  protected:
    InstanceLock() {
        env.Set("XDG_RUNTIME_DIR", nullptr);
        env.Set("TMPDIR", (folder / "tmp").c_str());
        env.Set("XDG_CACHE_HOME", (folder / "cache").c_str());
        fs::create_directory(folder / "tmp");
    }
    // For user id 1000 this is tmp/zel-1000. The fixture does not create it, so each test decides
    // what is found there.
    const std::string shared = folder / ("tmp/zel-" + std::to_string(::geteuid()));
    Environment env;
};

TEST_F(InstanceLock, IsHeldByTheFirstAndRefusesTheSecondInThePrivateRuntimeFolder) {
    fs::create_directory(folder / "run");
    ::chmod((folder / "run").c_str(), 0700);
    env.Set("XDG_RUNTIME_DIR", (folder / "run").c_str());
    ExpectLockIn(folder / "run");
}

TEST_F(InstanceLock, WithoutARuntimeFolderSitsInAFolderOfTheUsersOwnMadePrivate) {
    ExpectLockIn(shared);
    // Found with wider access, the user's own folder is made private again.
    ::chmod(shared.c_str(), 0755);
    ExpectLockIn(shared);
}

TEST_F(InstanceLock, IsNotTakenWhereOthersCanWriteOrThroughALink) {
    // A runtime folder that others may enter is not used.
    fs::create_directory(folder / "run");
    ::chmod((folder / "run").c_str(), 0755);
    env.Set("XDG_RUNTIME_DIR", (folder / "run").c_str());
    // The shared name, planted as a link to somewhere else, is not followed.
    fs::create_directory(folder / "elsewhere");
    fs::create_symlink(folder / "elsewhere", shared);
    // With both earlier choices refused, the lock moves on to the cache folder. The two checks
    // below make sure that nothing was left in the refused ones.
    ExpectLockIn(folder / "cache/zel");
    EXPECT_TRUE(Names(folder / "elsewhere").empty());
    EXPECT_TRUE(Names(folder / "run").empty());
}

TEST_F(InstanceLock, AnotherUsersFolderUnderTheSharedNameIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    // Any id other than root's own would do as the foreign owner.
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    // The other user's lock, held, does not stop this start.
    const std::string planted =
        shared + "/" + QtPlatform::InstanceLockName(fs::read_symlink("/proc/self/exe"));
    WriteAll(planted, "");
    const int held = ::open(planted.c_str(), O_RDONLY);
    // If the foreign folder were used after all, the first start would meet this lock and be
    // refused.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ExpectLockIn(folder / "cache/zel");
    ::close(held);
}

TEST_F(InstanceLock, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    // Lets the platform make its private folder, in which the link is then placed.
    ExpectLockIn(shared);
    const std::string name = QtPlatform::InstanceLockName(fs::read_symlink("/proc/self/exe"));
    fs::remove(shared + "/" + name);
    fs::create_symlink(folder / "victim", shared + "/" + name);
    QtPlatform start{{}, argc0, nullptr};
    // Creating a file through a dangling link would make its target, so the start has to fail
    // instead, and it does not fall back to another folder.
    EXPECT_THROW(start.PrevInstance(), PlatformError);
    EXPECT_FALSE(fs::exists(folder / "victim"));
}

TEST_F(QtPlatformTest, TheLockFilesNameIsKeyedByTheProgramsPathAndTheUser) {
    const std::string a = QtPlatform::InstanceLockName("/opt/zel/zel");
    // Copies installed in different places get different names, so they do not block each other.
    EXPECT_NE(a, QtPlatform::InstanceLockName("/home/u/zel/zel"));
    EXPECT_EQ(a, QtPlatform::InstanceLockName("/opt/zel/zel"));
    // rfind() with position 0 can match at the very start only, so this tests for a prefix.
    EXPECT_EQ(a.rfind("zel-" + std::to_string(::geteuid()) + "-", 0), 0u);
}

TEST_F(QtPlatformTest, RandomNumbersLieInTheHalfOpenUnitInterval) {
    platform.Randomize();
    for (int i = 0; i < 10000; ++i) {
        double r = platform.Rnd();
        ASSERT_GE(r, 0.0);
        // The open upper end matters to a caller that scales the number: r * 3 cut to a whole
        // number gives 0, 1 or 2 and not 3.
        ASSERT_LT(r, 1.0);
    }
}

TEST(QtMessageBox, PasswordBoxHasItsTextCaptionAndAnOkButtonAlone) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv for as long as it lives, so they must outlast
    // this function.
    static int argc = 1;
    static char name[] = "zel";
    static char* argv[] = {name, nullptr};
    QtPlatform platform{{}, argc, argv};
    platform.EnsureGui();
    QString text, title;
    // The starting values of the count and the icon differ from the expected ones, so the test
    // fails if the timer's function never runs.
    int buttons = -1;
    QMessageBox::Icon icon = QMessageBox::Critical;
    // Queued before MsgBox(), which blocks until a button is pressed. The timer fires inside the
    // box's own event loop, when the box is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        // The click ends the box, so everything has to be read before it.
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(platform.MsgBox("パスワードには対応していません", vbOKOnly, "ZEL"), MsgBoxResult::OK);
    EXPECT_EQ(FromQ(text), "パスワードには対応していません");
    EXPECT_EQ(FromQ(title), "ZEL");
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, 1);
}

TEST(QtMessageBox, AQuestionHasJapaneseYesAndNoButtonsAndTellsWhichWasPressed) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "zel";
    static char* argv[] = {name, nullptr};
    QtPlatform platform{{}, argc, argv};
    platform.EnsureGui();
    // Both answers are tried, so a box that returned the same result whatever was pressed would
    // fail once.
    for (const bool yes : {true, false}) {
        QStringList texts;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons())
                texts << button->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        EXPECT_EQ(platform.MsgBox("保存しますか?", vbYesNo | vbExclamation, "ZEL"),
                  yes ? MsgBoxResult::Yes : MsgBoxResult::No);
        // The order of the buttons depends on the desktop style, so the captions are sorted before
        // comparing.
        texts.sort();
        EXPECT_EQ(texts, (QStringList{ToQ("いいえ"), ToQ("はい")}));
    }
}

}  // namespace
}  // namespace zel::qt
