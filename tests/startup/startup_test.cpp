/*
 * Runs StartUp on a fake platform and checks which window, message or process end each command
 * line leads to. StartUp checks for another instance, finds the program folder, loads the settings
 * and only then reads the arguments to choose a mode. The fake records each platform call in
 * order, and its EndProcess throws ProcessEnded so that a test can see the process end without
 * ending itself. The mode choice is also tested alone through ModeOf.
 */
#include "startup/startup.h"

#include <gtest/gtest.h>

#include "saver/form1.h"
#include "settings/settings.h"
#include "tests/case_name.h"
#include "tests/fake/fake_platform.h"

namespace zel {
namespace {

using namespace Module1;
using fake::FakeEnvironment;
using fake::ProcessEnded;

struct ModeCase {
    const char* arguments;
    Mode mode;
};

class ModeSwitch : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeSwitch, FirstTwoCharactersUpperCasedDecide) {
    EXPECT_EQ(ModeOf(GetParam().arguments), GetParam().mode);
}

// Only the first two characters count, so "/cs" and "/c:1234" both mean settings. Leading blanks
// are not skipped, so " /c" falls through to the saver, as does anything not recognised. The
// full-width letter takes several bytes in UTF-8, and its first byte is no "c". An empty command
// line is the exception: it opens the settings.
INSTANTIATE_TEST_SUITE_P(
    All, ModeSwitch,
    ::testing::Values(ModeCase{"/c", Mode::Settings}, ModeCase{"/C", Mode::Settings},
                      ModeCase{"/c:1234", Mode::Settings}, ModeCase{"/C 1234", Mode::Settings},
                      ModeCase{"", Mode::Settings}, ModeCase{"/p 4321", Mode::Preview},
                      ModeCase{"/P", Mode::Preview}, ModeCase{"/a 99", Mode::Password},
                      ModeCase{"/A", Mode::Password}, ModeCase{"/s", Mode::Saver},
                      ModeCase{"/S", Mode::Saver}, ModeCase{"/x", Mode::Saver},
                      ModeCase{"hello", Mode::Saver}, ModeCase{"/", Mode::Saver},
                      ModeCase{" /c", Mode::Saver}, ModeCase{"-c", Mode::Saver},
                      ModeCase{"/ｃ", Mode::Saver}, ModeCase{"/cs", Mode::Settings}),
    [](const auto& param) { return tests::CaseName(param.param.arguments); });

class StartUpTest : public ::testing::Test {
  protected:
    // The saver window lives on after StartUp returns; it goes before the
    // platform it was made on.
    ~StartUpTest() override { DestroyForm1(); }
    fake::FakePlatform& sys() { return env.platform; }
    // Members are destroyed after the destructor's body, so the platform still exists while
    // DestroyForm1 runs.
    FakeEnvironment env;
};

TEST_F(StartUpTest, ASecondInstanceEndsAtOnceWithoutTouchingAnything) {
    sys().prevInstance = true;
    sys().arguments = "/s";
    // The throw stands in for the process ending: nothing after EndProcess may run, and the exact
    // call list below confirms that the folder and the settings file were not reached.
    EXPECT_THROW(StartUp(), ProcessEnded);
    EXPECT_EQ(sys().calls,
              (std::vector<std::string>{"SaverInHostWindow", "PrevInstance", "EndProcess"}));
    EXPECT_TRUE(sys().files.empty());
}

TEST_F(StartUpTest, ASaverInAHostWindowNeitherTakesNorHeedsTheInstanceLock) {
    // XScreenSaver runs one for each screen and one for its preview, beside
    // an open settings dialog.
    sys().saverInHostWindow = true;
    sys().prevInstance = true;
    // No known switch, so it selects the saver like any other word.
    sys().arguments = "-root";
    StartUp();
    EXPECT_TRUE(sys().CallsFrom(0, "PrevInstance").empty());
    EXPECT_EQ(sys().CallsFrom(0, "CreateForm"), (std::vector<std::string>{"CreateForm Form1"}));
}

struct FolderCase {
    const char* folder;
    char separator;
    const char* appFolder;
};

class AppFolders : public StartUpTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(AppFolders, EndInExactlyOneSeparator) {
    sys().programFolder = GetParam().folder;
    sys().separator = GetParam().separator;
    // The password switch only shows a message and returns, so the folder and the file can be
    // checked without a window being open.
    sys().arguments = "/a";
    StartUp();
    EXPECT_EQ(AppFolder, GetParam().appFolder);
    // The load writes the default file into the folder it was given, so finding the file under
    // this exact name shows that the finished AppFolder was used.
    EXPECT_EQ(sys().files.count(std::string(GetParam().appFolder) + "ZelData.ini"), 1u);
}

// "C:\\" and "/" already end in the separator and must not get a second one; the other two get one
// added.
INSTANTIATE_TEST_SUITE_P(
    All, AppFolders,
    ::testing::Values(FolderCase{"C:\\Program Files\\ZEL", '\\', "C:\\Program Files\\ZEL\\"},
                      FolderCase{"C:\\", '\\', "C:\\"}, FolderCase{"/opt/zel", '/', "/opt/zel/"},
                      FolderCase{"/", '/', "/"}),
    [](const auto& param) { return tests::CaseName(param.param.folder); });

TEST_F(StartUpTest, StepsRunInOrderAndSettingsLoadBeforeTheSwitchIsRead) {
    sys().arguments = "/a";
    StartUp();
    std::vector<std::string> expected = {
        "SaverInHostWindow",
        "PrevInstance",
        "ProgramFolder",
        "FolderIsWritable C:\\ZEL\\",
        "OpenForInput C:\\ZEL\\ZelData.ini",
        "FileExists C:\\ZEL\\ZelData.ini",
        "ReplaceFile C:\\ZEL\\ZelData.ini",
        "CommandLineArguments",
        "MsgBox(パスワードには対応していません, 0, ZEL)",
    };
    // Comparing the whole list fixes the order as well as the set of calls. The failed open is
    // followed by FileExists, which tells a missing file from an unreadable one before the
    // defaults are written. CommandLineArguments comes after all file work, so each mode finds the
    // settings loaded.
    EXPECT_EQ(sys().calls, expected);
}

TEST_F(StartUpTest, PreviewEndsAtOnceAfterWritingTheDefaultFile) {
    sys().arguments = "/p 1234";
    EXPECT_THROW(StartUp(), ProcessEnded);
    // Preview ends the process, but the settings are loaded before the switch is read, so a first
    // run in this mode still leaves the default file behind.
    EXPECT_EQ(sys().files["C:\\ZEL\\ZelData.ini"], "3,2,3,2,True\r\n");
    EXPECT_EQ(sys().calls.back(), "EndProcess");
    EXPECT_TRUE(sys().windows.empty());
}

TEST_F(StartUpTest, PasswordShowsTheMessageAndReturnsWithNoWindow) {
    sys().arguments = "/a 5678";
    StartUp();
    EXPECT_EQ(sys().CallsFrom(0, "MsgBox").size(), 1u);
    EXPECT_EQ(sys().processEnds, 0);
    EXPECT_TRUE(sys().windows.empty());
}

TEST_F(StartUpTest, AStoredFileIsReadAndLeftAsItIs) {
    const std::string stored = "4,3,5,4,False\r\nC:\\m\\a.swf\r\n";
    sys().files["C:\\ZEL\\ZelData.ini"] = stored;
    sys().arguments = "/a";
    StartUp();
    EXPECT_EQ(PlayCount, 1);
    EXPECT_EQ(sys().files["C:\\ZEL\\ZelData.ini"], stored);
    // Equal bytes alone would also result from writing the same text again; this rules out a write
    // altogether.
    EXPECT_TRUE(sys().CallsFrom(0, "ReplaceFile").empty());
}

class SettingsRows : public StartUpTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SettingsRows, OpenTheSettingsDialogAndLeaveItsEventsToRunTheProcess) {
    sys().arguments = GetParam();
    // StartUp returns with the dialog still open, and from then on its events drive the process,
    // which is why no process end is expected below.
    StartUp();
    EXPECT_EQ(sys().CallsFrom(0, "CreateForm"), (std::vector<std::string>{"CreateForm ZELの設定"}));
    fake::FakeWindow* dialog = sys().FindWindow("ZELの設定");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->Visible());
    EXPECT_FALSE(dialog->Closed());
    // The dialog shows the settings that were loaded first (the defaults here).
    const fake::FakeTextBox* denominator = dialog->Find<fake::FakeTextBox>("txtHeight(1)");
    ASSERT_NE(denominator, nullptr);
    // The default height fraction is 2/3 and box 1 holds the denominator. Seeing 3 here shows that
    // the load came before the dialog was filled.
    EXPECT_EQ(denominator->text, "3");
    EXPECT_EQ(sys().processEnds, 0);
    EXPECT_TRUE(sys().CallsFrom(0, "MsgBox").empty());
}

// The empty text stands for a start without arguments, which opens the dialog just as "/c" does.
INSTANTIATE_TEST_SUITE_P(All, SettingsRows, ::testing::Values("/c", "/C", "/c:1234", ""),
                         [](const auto& param) { return tests::CaseName(param.param); });

class SaverRows : public StartUpTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SaverRows, OpenTheSaverWindowAndLeaveItsEventsToRunTheProcess) {
    sys().arguments = GetParam();
    StartUp();
    EXPECT_EQ(sys().CallsFrom(0, "CreateForm"), (std::vector<std::string>{"CreateForm Form1"}));
    fake::FakeWindow* saver = sys().FindWindow("Form1");
    ASSERT_NE(saver, nullptr);
    EXPECT_TRUE(saver->Visible());
    ASSERT_NE(TheForm1(), nullptr);
    // Ready and the enabled timer show that the form finished its own start-up, not merely that a
    // window was created.
    EXPECT_TRUE(TheForm1()->Ready);
    const fake::FakeTimer* timer = saver->FindTimer("Timer1");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->enabled);
    EXPECT_EQ(sys().processEnds, 0);
    EXPECT_TRUE(sys().CallsFrom(0, "MsgBox").empty());
}

// The saver switch, any other switch or word, and a lone slash.
INSTANTIATE_TEST_SUITE_P(All, SaverRows,
                         ::testing::Values("/s", "/S", "/s 1234", "/x", "hello", "/"),
                         [](const auto& param) { return tests::CaseName(param.param); });

TEST_F(StartUpTest, TheSaverSwitchDoesNotOpenTheSettingsDialog) {
    sys().arguments = "/s";
    StartUp();
    EXPECT_EQ(sys().FindWindow("ZELの設定"), nullptr);
}

// A platform whose program-folder query fails: the step is skipped and the
// run goes on.
class FailingFolderPlatform : public fake::FakePlatform {
  public:
    // Throws the error type that StartUp handles for a single step, in place of returning a
    // folder.
    std::string ProgramFolder() override { throw PlatformError("no folder"); }
};

TEST(StartUpFailures, AFailingStepIsSkippedAndTheNextOneRuns) {
    // This test uses its own platform and no fixture, so it must itself clear the global settings
    // that earlier tests may have left.
    ResetSettings();
    FailingFolderPlatform sys;
    SetPlatform(&sys);
    sys.arguments = "/a";
    StartUp();
    EXPECT_EQ(AppFolder, "");
    // The default value shows that the settings step still ran with an empty AppFolder, and the
    // message box below shows that the mode step ran too.
    EXPECT_EQ(RandomPlay, "True");
    EXPECT_EQ(sys.CallsFrom(0, "MsgBox").size(), 1u);
    // The platform is a local object, so the global pointer to it must be cleared before the test
    // returns.
    SetPlatform(nullptr);
    ResetSettings();
}

}  // namespace
}  // namespace zel
