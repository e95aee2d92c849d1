// The Qt backend's process and file facilities, which need no display.
#include "platform/qt/qt_platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zel::qt {
namespace {

namespace fs = std::filesystem;

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zel-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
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

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadThrough(InputFile& file) {
    std::string out;
    char buffer[7];
    while (size_t n = file.Read(buffer, sizeof buffer))
        out.append(buffer, n);
    return out;
}

int argc0 = 0;

class QtPlatformTest : public ::testing::Test {
  protected:
    QtPlatform platform{{"/c:123", "extra  word"}, argc0, nullptr};
    TempFolder folder;
};

TEST_F(QtPlatformTest, ArgumentsAreJoinedBySingleBlanks) {
    EXPECT_EQ(platform.CommandLineArguments(), "/c:123 extra  word");
}

TEST_F(QtPlatformTest, ProgramFolderIsTheFolderOfTheRunningFile) {
    const std::string folderOfExe = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(platform.ProgramFolder(), folderOfExe);
    EXPECT_NE(platform.ProgramFolder().back(), '/');
}

TEST_F(QtPlatformTest, FilesAreReadAsTheyAreStored) {
    const std::string bytes = std::string("3,2,3,2,True\r\n/m/\xe6\x98\xa0\xe7\x94\xbb.swf\r\n") +
                              std::string(1, '\0') + "\xff";
    WriteAll(folder / "ZelData.ini", bytes);
    auto file = platform.OpenForInput(folder / "ZelData.ini");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadThrough(*file), bytes);
    EXPECT_EQ(platform.AnsiToText(bytes), bytes);
    EXPECT_EQ(platform.TextToAnsi(bytes), bytes);
}

TEST_F(QtPlatformTest, MissingFilesAndFoldersAreNotOpened) {
    EXPECT_EQ(platform.OpenForInput(folder / "none.ini"), nullptr);
    EXPECT_FALSE(platform.FileExists(folder / "none.ini"));
    fs::create_directory(folder / "dir.ini");
    EXPECT_EQ(platform.OpenForInput(folder / "dir.ini"), nullptr);
    EXPECT_TRUE(platform.FileExists(folder / "dir.ini"));
}

TEST_F(QtPlatformTest, ReplaceFileWritesExactlyTheBytesAndKeepsTheMode) {
    WriteAll(folder / "ZelData.ini", "old contents that are longer\r\n");
    ::chmod((folder / "ZelData.ini").c_str(), 0640);
    ASSERT_TRUE(platform.ReplaceFile(folder / "ZelData.ini", "3,2,3,2,True\r\n"));
    EXPECT_EQ(ReadAll(folder / "ZelData.ini"), "3,2,3,2,True\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((folder / "ZelData.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST_F(QtPlatformTest, AFailedReplaceKeepsWhatWasThereAndLeavesNoTemporaryFile) {
    // The target is a folder: the final step fails after the new file was written.
    fs::create_directory(folder / "ZelData.ini");
    WriteAll(folder / "ZelData.ini" + "/inside", "kept");
    EXPECT_FALSE(platform.ReplaceFile(folder / "ZelData.ini", "new"));
    EXPECT_EQ(ReadAll(folder / "ZelData.ini" + "/inside"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    // A folder that does not exist cannot take the file at all.
    EXPECT_FALSE(platform.ReplaceFile(folder / "no/such/ZelData.ini", "new"));
}

TEST_F(QtPlatformTest, TheInstanceLockIsHeldByTheFirstAndRefusesTheSecond) {
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    QtPlatform first{{}, argc0, nullptr};
    EXPECT_FALSE(first.PrevInstance());
    {
        QtPlatform second{{}, argc0, nullptr};
        EXPECT_TRUE(second.PrevInstance());
    }
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(QtPlatformTest, TheLockIsKeyedByTheProgramsPathInTheRuntimeFolder) {
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    const std::string a = QtPlatform::InstanceLockPath("/opt/zel/zel");
    const std::string b = QtPlatform::InstanceLockPath("/home/u/zel/zel");
    EXPECT_EQ(a.rfind("/run/user/1000/", 0), 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, QtPlatform::InstanceLockPath("/opt/zel/zel"));
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(QtPlatformTest, RandomNumbersLieInTheHalfOpenUnitInterval) {
    platform.Randomize();
    for (int i = 0; i < 10000; ++i) {
        double r = platform.Rnd();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

TEST(QtMessageBox, PasswordBoxHasItsTextCaptionAndAnOkButtonAlone) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "zel";
    static char* argv[] = {name, nullptr};
    QtPlatform platform{{}, argc, argv};
    platform.EnsureGui();
    QString text, title;
    int buttons = -1;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(platform.MsgBox("パスワードには対応していません", vbOKOnly, "ZEL"), MsgBoxResult::OK);
    EXPECT_EQ(FromQ(text), "パスワードには対応していません");
    EXPECT_EQ(FromQ(title), "ZEL");
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, 1);
}

}  // namespace
}  // namespace zel::qt
