// The settings dialog and its playlist editor, driven through the fake
// platform as a user would drive them.
#include "dialog/form2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialog/logo_jpeg.h"
#include "settings/settings.h"
#include "tests/case_name.h"
#include "tests/fake/fake_platform.h"

namespace zel {
namespace {

using namespace Module1;
using fake::FakeCommandButton;
using fake::FakeCommonDialog;
using fake::FakeControlBase;
using fake::FakeListBox;
using fake::FakeOptionButton;
using fake::FakeTextBox;
using fake::OpenDialogAnswer;

// The file's key in the fake platform's file map. It has to agree with the AppFolder that Open
// sets, or the settings put there would not be the ones that are loaded.
constexpr const char* kIni = "C:\\ZEL\\ZelData.ini";

// Builds the text of a settings file: line one, then one line per entry, with CRLF after each
// line, the last included. The same helper makes both the stored files and the expected ones, so
// the tests compare whole files byte for byte.
std::string Ini(const std::string& line1, const std::vector<std::string>& entries) {
    std::string text = line1 + "\r\n";
    for (const auto& e : entries)
        text += e + "\r\n";
    return text;
}

// Takes what follows the last backslash. A path without a backslash gives an empty title, and so
// does one that ends in a backslash: "C:\m\a.swf" gives "a.swf", while "bare.swf" and "E:\end\"
// both give "".
std::string TitleOf(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

// Fixture that holds one dialog on one fake platform. A test calls Open or OpenWith first, because
// window is null until then and the control helpers look controls up through it. The members are
// public so that the free functions used as test parameters can reach them.
class Form2Test : public ::testing::Test {
  public:
    // Loads the settings from `file` as the start-up does, then opens the dialog.
    void Open(const std::string& file) {
        // The order matters: the file and AppFolder must be in place before LoadSettings runs, and
        // the form is shown last because its load fills the controls from the settings already in
        // memory.
        sys().files[kIni] = file;
        AppFolder = "C:\\ZEL\\";
        LoadSettings();
        form.Show();
        window = sys().FindWindow("ZELの設定");
        // Throws instead of using ASSERT, because a fatal assertion only leaves the function it
        // stands in. The test body would then go on with a null window.
        if (!window) throw std::runtime_error("the dialog did not open");
    }
    void OpenWith(const std::vector<std::string>& entries, const std::string& order = "True") {
        // Line one holds the height's denominator and numerator, the width's denominator and
        // numerator, then the play order. The default "3,2,3,2" therefore means 2/3 of the height
        // and 2/3 of the width.
        Open(Ini("3,2,3,2," + order, entries));
    }

    fake::FakePlatform& sys() { return env.platform; }
    const fake::FakePlatform& sys() const { return env.platform; }
    // Finds a control by name and by kind. A missing control ends the test through the exception,
    // with its name in the message, so callers can use the reference without a check.
    template <typename T>
    T& Get(const std::string& name) {
        T* control = window->Find<T>(name);
        if (!control) throw std::runtime_error("no control " + name);
        return *control;
    }
    FakeListBox& List1() { return Get<FakeListBox>("List1"); }
    // Button numbers are used throughout the tests: 1 Up, 2 Down, 3 OK, 4 Cancel, 5 Add, 6 Delete.
    FakeCommandButton& Command(int n) {
        return Get<FakeCommandButton>("Command" + std::to_string(n));
    }
    FakeTextBox& Box(const std::string& name) { return Get<FakeTextBox>(name); }
    // Option 1 is random play and option 2 is play in the given order.
    FakeOptionButton& Option(int n) { return Get<FakeOptionButton>("Option" + std::to_string(n)); }
    FakeCommonDialog& Dialog() { return *window->FindCommonDialog("CommonDialog1"); }

    // The answer is queued before the press because the open dialog takes it while the press is
    // still being handled. If Add refuses before opening the dialog, the answer stays queued for
    // the next press.
    void AddFile(const std::string& path) {
        Dialog().answers.push_back({OpenDialogAnswer::Kind::Chosen, path, TitleOf(path)});
        Command(5).Press();
    }
    // Copies just the PlayCount entries in use. The slots behind them are not covered here, so
    // tests that care about leftovers check that those are empty themselves.
    std::vector<std::string> Entries() const {
        return std::vector<std::string>(PlayList.begin(), PlayList.begin() + PlayCount);
    }
    // Up, Down, Delete.
    std::vector<bool> EditButtons() {
        return {Command(1).Enabled(), Command(2).Enabled(), Command(6).Enabled()};
    }
    // Counts from the start of the trace, so messages shown during the load would be included as
    // well.
    size_t MessageCount() const { return sys().CallsFrom(0, "MsgBox").size(); }
    // Counts file replacements in the trace. This tells a save that wrote identical bytes from no
    // save at all, which comparing the file's content cannot do.
    size_t WriteCount() const { return sys().CallsFrom(0, "ReplaceFile").size(); }

    // The environment is declared before the form, so it is built first and destroyed last, and
    // the form never outlives the platform it runs on.
    fake::FakeEnvironment env;
    Form2 form;
    fake::FakeWindow* window = nullptr;
};

// --- The window and its design

TEST_F(Form2Test, TheWindowIsAFixedDialogOfTheStatedSize) {
    OpenWith({});
    const FormDesign& design = window->Design();
    EXPECT_EQ(design.caption, "ZELの設定");
    EXPECT_EQ(design.borderStyle, BorderStyle::FixedSingle);
    EXPECT_TRUE(design.controlBox);
    EXPECT_FALSE(design.minButton);
    EXPECT_FALSE(design.maxButton);
    EXPECT_TRUE(design.showInTaskbar);
    EXPECT_TRUE(design.useAppIcon);
    EXPECT_EQ(design.startUpPosition, StartUpPosition::WindowsDefault);
    EXPECT_EQ(design.clientWidth, 5535);
    EXPECT_EQ(design.clientHeight, 6225);
    EXPECT_TRUE(window->Visible());
}

struct Design {
    const char* name;
    const char* parent;  // "" for the client area
    double left, top, width, height;
    // A null caption means that the caption is not compared. An empty string means that it must be
    // empty, which also fits controls that have no caption.
    const char* caption;
};

// Tries each kind of control that carries a caption. Other kinds, such as text boxes, lists and
// lines, give an empty string and so match the "" in the table.
std::string CaptionOf(const FakeControlBase& c) {
    if (auto* f = dynamic_cast<const fake::FakeFrame*>(&c)) return f->caption;
    if (auto* l = dynamic_cast<const fake::FakeLabel*>(&c)) return l->caption;
    if (auto* o = dynamic_cast<const FakeOptionButton*>(&c)) return o->caption;
    if (auto* b = dynamic_cast<const FakeCommandButton*>(&c)) return b->caption;
    return {};
}

// Rows are compared with the controls index by index, so moving a control in the order fails the
// test even if its place and caption are right.
TEST_F(Form2Test, ControlsStandAtTheirPlacesInTabOrderWithTheirCaptions) {
    OpenWith({});
    // Label4(1) shows the caption that the load gave it; its design caption is empty.
    const std::vector<Design> expected = {
        {"Frame1", "", 3180, 2520, 2055, 2895, "スクリーンのサイズ"},
        {"Label1(0)", "Frame1", 360, 720, 375, 255, "縦"},
        {"Label2", "Frame1", 360, 2040, 375, 255, "横"},
        {"txtHeight(0)", "Frame1", 720, 480, 615, 270, ""},
        {"txtHeight(1)", "Frame1", 720, 960, 615, 270, ""},
        {"txtWidth(0)", "Frame1", 720, 1800, 615, 270, ""},
        {"txtWidth(1)", "Frame1", 720, 2280, 615, 270, ""},
        {"Frame2", "", 360, 2520, 2655, 3495, "プレイリスト"},
        {"Option1", "Frame2", 240, 240, 2175, 255, "ランダム再生"},
        {"Option2", "Frame2", 240, 600, 2295, 255, "再生順序指定"},
        {"List1", "Frame2", 360, 960, 1695, 2040, ""},
        {"Command1", "Frame2", 2160, 960, 375, 975, "上"},
        {"Command2", "Frame2", 2160, 2160, 375, 855, "下"},
        {"Command3", "", 4260, 5640, 975, 375, "OK"},
        {"Command4", "", 3180, 5640, 975, 375, "キャンセル"},
        {"Command5", "Frame2", 1320, 3120, 735, 255, "追加"},
        {"Label3", "", 360, 240, 2040, 870, "ZEL"},
        {"Label4(1)", "", 360, 1320, 1935, 975, nullptr},
        {"Picture1", "", 2520, 120, 2715, 2190, ""},
        {"Command6", "Frame2", 360, 3120, 735, 255, "削除"},
        {"Line1", "Frame1", 600, 840, 840, 0, ""},
        {"Line2", "Frame1", 600, 2160, 840, 0, ""},
    };
    const auto& controls = window->Controls();
    // Must be fatal, since the loop below indexes the window's controls by the table's size.
    ASSERT_EQ(controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const FakeControlBase& c = *controls[i];
        const Design& d = expected[i];
        SCOPED_TRACE(d.name);
        EXPECT_EQ(c.Name(), d.name);
        // The cast gives null when the parent is not a control. The control then stands directly
        // in the window, which the table writes as "".
        auto* parent = dynamic_cast<const FakeControlBase*>(c.Parent());
        EXPECT_EQ(parent ? parent->Name() : "", d.parent);
        EXPECT_EQ(c.Place().left, d.left);
        EXPECT_EQ(c.Place().top, d.top);
        EXPECT_EQ(c.Place().width, d.width);
        EXPECT_EQ(c.Place().height, d.height);
        if (d.caption) {
            EXPECT_EQ(CaptionOf(c), d.caption);
        }
    }
}

TEST_F(Form2Test, ToolTipsDefaultAndCancelButtonsTitleFontAndOpenDialog) {
    OpenWith({});
    EXPECT_EQ(Get<fake::FakeFrame>("Frame1").toolTip, "ZELのムービーのサイズを設定します");
    EXPECT_EQ(Command(5).toolTip, "リストにファイルを追加します");
    EXPECT_EQ(Command(6).toolTip, "リストからファイルを削除します");
    // Each button is checked, not only the two of interest, so a second default or cancel button
    // would also fail.
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Command(n).isDefault, n == 3);
        EXPECT_EQ(Command(n).isCancel, n == 4);
    }
    const FontSpec& title = Get<fake::FakeLabel>("Label3").font;
    EXPECT_EQ(title.name, "Tahoma");
    EXPECT_EQ(title.points, 36);
    EXPECT_TRUE(title.bold);
    EXPECT_TRUE(Get<fake::FakeLabel>("Label4(1)").wordWrap);
    EXPECT_TRUE(Get<fake::FakePictureBox>("Picture1").autoSize);
    auto* dialog = window->FindCommonDialog("CommonDialog1");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->filter, "Shockwave Flash (*.swf) | *.swf");
}

// The width and height in a JPEG's frame header.
struct JpegSize {
    // Zeros stand for "no frame header found", so a broken image fails the size checks instead of
    // passing by chance.
    int width = 0, height = 0;
};

// Walks the JPEG's segments from just behind the FF D8 start marker until it meets a frame header
// (C0 to C2). Data that does not start as a JPEG, loses step with the FF markers or ends too early
// gives 0 by 0. The loop condition keeps the furthest read, at i + 8, inside the data.
JpegSize SizeOfJpeg(const std::vector<uint8_t>& b) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return {};
    size_t i = 2;
    while (i + 9 < b.size()) {
        if (b[i] != 0xFF) return {};
        const uint8_t marker = b[i + 1];
        // The length is stored high byte first, and counts its own two bytes but not the marker's
        // two. Bytes 00 10 mean 16, so a segment at 2 is followed by one at 2 + 2 + 16 = 20.
        const size_t length = static_cast<size_t>(b[i + 2] << 8 | b[i + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            // The frame header stores the height before the width, so the width is read from the
            // later pair. A width of 177 is stored as 00 B1 and a height of 142 as 00 8E.
            return {b[i + 7] << 8 | b[i + 8], b[i + 5] << 8 | b[i + 6]};
        }
        i += 2 + length;
    }
    return {};
}

TEST_F(Form2Test, TheLogoIsAColourJpegOf177By142CarriedInTheProgram) {
    OpenWith({});
    const std::vector<uint8_t>& image = Get<fake::FakePictureBox>("Picture1").image;
    EXPECT_EQ(image, std::vector<uint8_t>(kLogoJpeg, kLogoJpeg + kLogoJpegSize));
    const JpegSize size = SizeOfJpeg(image);
    EXPECT_EQ(size.width, 177);
    EXPECT_EQ(size.height, 142);
    EXPECT_LT(image.size(), 16u * 1024);
    // FF D9 is the JPEG end marker. The size check alone would still pass on data cut off after
    // the frame header.
    EXPECT_EQ(image[image.size() - 2], 0xFF);
    EXPECT_EQ(image[image.size() - 1], 0xD9);  // ends whole
}

// --- The load sequence

TEST_F(Form2Test, TheLoadRunsItsStepsInOrderBeforeTheWindowIsShown) {
    // The four numbers are not all alike, so that a box filled from the wrong field shows up in
    // the trace.
    Open(Ini("4,3,5,4,False", {"C:\\m\\a.swf", "C:\\m\\b.swf"}));
    const auto& calls = sys().calls;
    // Cuts the load out of the call trace: it starts after the call that disables Delete and stops
    // before the window becomes visible. Both marks must be found before begin + 1 is formed.
    const auto begin = std::find(calls.begin(), calls.end(), "Command6.Enabled=False");
    const auto end = std::find(calls.begin(), calls.end(), "ZELの設定.Visible=True");
    ASSERT_NE(begin, calls.end());
    ASSERT_NE(end, calls.end());
    const std::vector<std::string> load(begin + 1, end);
    const std::vector<std::string> expected = {
        "List1.AddItem a.swf",
        "List1.AddItem b.swf",
        "txtHeight(1).Text=4",
        "txtHeight(0).Text=3",
        "txtWidth(1).Text=5",
        "txtWidth(0).Text=4",
        "Option1.Value=False",
        "Option2.Value=True",
        "Command1.Enabled=True",
        "Command2.Enabled=True",
        "Label4(1).Caption=" + Get<fake::FakeLabel>("Label4(1)").caption,
    };
    // An exact comparison, so an extra call during the load, such as one that selects a line,
    // fails as well as a missing or misplaced one.
    EXPECT_EQ(load, expected);
    EXPECT_EQ(List1().listIndex, -1);
}

struct OrderCase {
    const char* word;
    bool random;
};

class PlayOrderAtLoad : public Form2Test, public ::testing::WithParamInterface<OrderCase> {};

// The word is compared without regard to case, and only "false" gives ordered play. "fAlSe"
// therefore sets option 2 and enables Up and Down, while "" and "yes" set option 1 and leave them
// disabled.
TEST_P(PlayOrderAtLoad, SetsTheOptionsAndTheEditButtons) {
    OpenWith({"C:\\m\\a.swf"}, GetParam().word);
    EXPECT_EQ(Option(1).Value(), GetParam().random);
    EXPECT_EQ(Option(2).Value(), !GetParam().random);
    // Up and Down start enabled in ordered play only; Delete never.
    EXPECT_EQ(EditButtons(), (std::vector<bool>{!GetParam().random, !GetParam().random, false}));
    EXPECT_EQ(List1().listIndex, -1);
}

// Any word but "false" shows random play: it is what the saver then does.
INSTANTIATE_TEST_SUITE_P(All, PlayOrderAtLoad,
                         ::testing::Values(OrderCase{"True", true}, OrderCase{"False", false},
                                           OrderCase{"true", true}, OrderCase{"FALSE", false},
                                           OrderCase{"fAlSe", false}, OrderCase{"", true},
                                           OrderCase{"yes", true}),
                         [](const auto& param) { return tests::CaseName(param.param.word); });

TEST_F(Form2Test, TheListShowsTheStoredTitlesEmptyOnesIncluded) {
    // The second path has no backslash and the fourth ends in one, so both titles are empty. They
    // still take a line each, which keeps list line i matched to playlist entry i.
    Open(Ini("3,2,3,2,True", {"C:\\m\\a.swf", "bare.swf", "D:\\x\\y\\c d.swf", "E:\\end\\"}));
    EXPECT_EQ(List1().items, (std::vector<std::string>{"a.swf", "", "c d.swf", ""}));
    EXPECT_EQ(List1().listIndex, -1);
}

TEST_F(Form2Test, AnEmptyPlaylistGivesAnEmptyList) {
    Open("3,2,3,2,True\r\n");
    EXPECT_TRUE(List1().items.empty());
}

TEST_F(Form2Test, TheBoxesShowTheFractionsAsStoredNumeratorsOnTop) {
    // The fields are height denominator " 4", height numerator "x", an empty width denominator and
    // width numerator "0". The load shows them unchecked and untrimmed; unusable values are
    // refused only when OK is pressed.
    Open(Ini(" 4,x,,0,True", {}));
    EXPECT_EQ(Box("txtHeight(0)").text, "x");
    EXPECT_EQ(Box("txtHeight(1)").text, " 4");
    EXPECT_EQ(Box("txtWidth(0)").text, "0");
    EXPECT_EQ(Box("txtWidth(1)").text, "");
}

TEST_F(Form2Test, TheAboutTextHasTheVersionWhatItIsAndTheRightsHolder) {
    OpenWith({});
    const std::string about = Get<fake::FakeLabel>("Label4(1)").caption;
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at each line feed. The last line has none behind it, so it is added after the loop.
    for (size_t nl; (nl = about.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(about.substr(start, nl - start));
    lines.push_back(about.substr(start));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ZEL Ver 2.01");
    // The second line is Japanese: it holds characters beyond ASCII.
    EXPECT_NE(std::find_if(lines[1].begin(), lines[1].end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
              lines[1].end());
    EXPECT_NE(lines[2].find("ZEL"), std::string::npos);
}

// --- OK, Cancel and the close box

TEST_F(Form2Test, OkWritesLineOneFromTheBoxesAndOneLinePerEntry) {
    OpenWith({});
    Box("txtHeight(0)").SetText("3");
    Box("txtHeight(1)").SetText("4");
    Box("txtWidth(0)").SetText("4");
    Box("txtWidth(1)").SetText("5");
    Option(2).Choose();
    AddFile("C:\\movies\\a.swf");
    AddFile("D:\\b.swf");
    Command(3).Press();
    // The boxes hold 3/4 and 4/5, but line one puts each denominator first, which gives 4,3,5,4.
    // The last word comes from option 2, chosen above in place of the stored True.
    EXPECT_EQ(sys().files[kIni], "4,3,5,4,False\r\nC:\\movies\\a.swf\r\nD:\\b.swf\r\n");
    EXPECT_TRUE(window->Closed());
    EXPECT_EQ(MessageCount(), 0u);
}

TEST_F(Form2Test, OkWithNothingChangedWritesTheFileBackByteForByte) {
    const std::string stored = Ini("4,3,5,4,False", {"C:\\m\\a.swf", "D:\\フォルダ\\b c.swf"});
    Open(stored);
    Command(3).Press();
    // Shows that OK saves even when nothing was edited. Without this count, the unchanged content
    // below could also mean that no save took place.
    EXPECT_EQ(WriteCount(), 1u);
    EXPECT_EQ(sys().files[kIni], stored);
    EXPECT_TRUE(window->Closed());
}

TEST_F(Form2Test, OkWithAnEmptyPlaylistWritesLineOneAlone) {
    OpenWith({"C:\\m\\a.swf"});
    List1().SetListIndex(0);
    Command(6).Press();
    Command(3).Press();
    EXPECT_EQ(sys().files[kIni], "3,2,3,2,True\r\n");
}

// One way to close the dialog without saving. A plain function pointer is enough because the
// functions receive the fixture as their argument.
struct CloseCase {
    const char* name;
    void (*close)(Form2Test&);
};

// Test names from the cases' own names.
template <typename Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

void PressCancel(Form2Test& test) {
    test.Command(4).Press();
}

void UseTheCloseBox(Form2Test& test) {
    test.window->UserClose();
}

class ClosingWithoutOk : public Form2Test, public ::testing::WithParamInterface<CloseCase> {};

// Edits both the playlist and a box first, so that neither kind of change can reach the file when
// the dialog is dropped.
TEST_P(ClosingWithoutOk, WritesNothingAndDropsTheEdits) {
    const std::string stored = Ini("3,2,3,2,True", {"C:\\m\\a.swf"});
    Open(stored);
    AddFile("C:\\m\\new.swf");
    Box("txtWidth(1)").SetText("9");
    GetParam().close(*this);
    EXPECT_TRUE(window->Closed());
    EXPECT_EQ(WriteCount(), 0u);
    EXPECT_EQ(sys().files[kIni], stored);
    EXPECT_EQ(sys().processEnds, 0);  // closing the only window ends the run
}

INSTANTIATE_TEST_SUITE_P(All, ClosingWithoutOk,
                         ::testing::Values(CloseCase{"Cancel", PressCancel},
                                           CloseCase{"CloseBox", UseTheCloseBox}),
                         NameOf<CloseCase>);

TEST_F(Form2Test, AFailedSaveSaysWhatFailedKeepsTheDialogAndTheOldFile) {
    const std::string stored = Ini("3,2,3,2,True", {"C:\\m\\a.swf"});
    Open(stored);
    Box("txtWidth(0)").SetText("1");
    AddFile("C:\\m\\b.swf");
    // Switched on only after the edits, so the save started by OK is what fails. The dialog must
    // then keep both the typed text and the added entry.
    sys().writesFail = true;
    Command(3).Press();

    const auto messages = sys().CallsFrom(0, "MsgBox");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("保存できませんでした"), std::string::npos);
    EXPECT_NE(messages[0].find(kIni), std::string::npos);
    EXPECT_FALSE(window->Closed());
    EXPECT_EQ(sys().files[kIni], stored);
    EXPECT_EQ(Box("txtWidth(0)").text, "1");
    EXPECT_EQ(List1().items, (std::vector<std::string>{"a.swf", "b.swf"}));

    // Once the cause is mended, OK writes what was entered.
    sys().writesFail = false;
    Command(3).Press();
    // The last number of the line is 1, the width numerator typed before the failed save, and
    // b.swf was added before it too. Nothing was entered again.
    EXPECT_EQ(sys().files[kIni], Ini("3,2,3,1,True", {"C:\\m\\a.swf", "C:\\m\\b.swf"}));
    EXPECT_TRUE(window->Closed());
}

// A file that holds more than the list takes is not cut down without a word.
TEST_F(Form2Test, OkSaysHowManyEntriesWouldBeDroppedAndNoKeepsTheFileAsItIs) {
    std::vector<std::string> entries;
    for (int i = 0; i < 130; ++i)
        entries.push_back("C:\\m\\" + std::to_string(i) + ".swf");
    const std::string stored = Ini("3,2,3,2,True", entries);
    Open(stored);
    // The answer has to be set before the press, because the question is asked and answered while
    // OK is being handled. The list takes 100 of the 130 entries, so the message must speak of 30.
    sys().msgBoxAnswers = {MsgBoxResult::No};
    Command(3).Press();

    auto messages = sys().CallsFrom(0, "MsgBox");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("プレイリストに入りきらない 30 件の項目があります"),
              std::string::npos);
    EXPECT_NE(messages[0].find(kIni), std::string::npos);
    // The trace shows a message box's buttons and title after its text, so this checks that the
    // question offers Yes and No with the warning icon and the title ZEL.
    EXPECT_NE(messages[0].find(", " + std::to_string(vbYesNo | vbExclamation) + ", ZEL)"),
              std::string::npos);
    EXPECT_EQ(sys().files[kIni], stored);
    EXPECT_FALSE(window->Closed());

    // Yes saves the list as it is, the first 100.
    sys().msgBoxAnswers = {MsgBoxResult::Yes};
    Command(3).Press();
    // The count covers the whole trace: the question answered No, and the one answered Yes. After
    // No the dialog is still open and asks again.
    EXPECT_EQ(sys().CallsFrom(0, "MsgBox").size(), 2u);
    EXPECT_EQ(sys().files[kIni], Ini("3,2,3,2,True", std::vector<std::string>(
                                                         entries.begin(), entries.begin() + 100)));
    EXPECT_TRUE(window->Closed());
}

TEST_F(Form2Test, OkSaysHowManyLinesCouldNotBeRead) {
    // One byte over the longest line that is accepted, so both of these lines count as unreadable,
    // not as entries that did not fit.
    const std::string junk(kMaxLineBytes + 1, 'x');
    Open(Ini("3,2,3,2,True", {"C:\\m\\a.swf", junk, junk}));
    sys().msgBoxAnswers = {MsgBoxResult::Yes};
    Command(3).Press();
    const auto messages = sys().CallsFrom(0, "MsgBox");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("読み込めなかった 2 行があります"), std::string::npos);
    // This character is the counter used for entries that do not fit. Its absence shows that the
    // message names only the kind of loss that occurred.
    EXPECT_EQ(messages[0].find("件"), std::string::npos);
    EXPECT_EQ(sys().files[kIni], Ini("3,2,3,2,True", {"C:\\m\\a.swf"}));
}

TEST_F(Form2Test, BothKindsAreNamedInOneQuestion) {
    // 101 entries are one more than the list takes, and the long line behind them cannot be read,
    // so each count in the message is 1.
    std::vector<std::string> entries(101, "C:\\m\\a.swf");
    entries.push_back(std::string(kMaxLineBytes + 1, 'x'));
    Open(Ini("3,2,3,2,True", entries));
    sys().msgBoxAnswers = {MsgBoxResult::No};
    Command(3).Press();
    const auto messages = sys().CallsFrom(0, "MsgBox");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("入りきらない 1 件の項目と、読み込めなかった 1 行があります"),
              std::string::npos);
}

struct BadBox {
    const char* box;
    const char* text;
    const char* named;  // how the message names the box
};

class UnusableFraction : public Form2Test, public ::testing::WithParamInterface<BadBox> {};

// A refused value stays in its box, which gets the focus, so the user can correct it in place. The
// dialog stays open and the file is not touched.
TEST_P(UnusableFraction, IsRefusedWithTheBoxNamedAndFocusedAndNothingWritten) {
    const std::string stored = Ini("3,2,3,2,True", {"C:\\m\\a.swf"});
    Open(stored);
    Box(GetParam().box).SetText(GetParam().text);
    Command(3).Press();

    const auto messages = sys().CallsFrom(0, "MsgBox");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(std::string("「") + GetParam().named + "」"), std::string::npos)
        << messages[0];
    EXPECT_TRUE(Box(GetParam().box).focused);
    EXPECT_EQ(Box(GetParam().box).text, GetParam().text);
    EXPECT_FALSE(window->Closed());
    EXPECT_EQ(WriteCount(), 0u);
    EXPECT_EQ(sys().files[kIni], stored);
}

// Denominators are refused when they are zero, even as " 00 ". Also refused are empty or blank
// text, letters, a decimal point, a minus sign, a full-width digit, a blank between digits, and
// 2147483648, one above the largest signed 32-bit number.
INSTANTIATE_TEST_SUITE_P(
    All, UnusableFraction,
    ::testing::Values(
        BadBox{"txtHeight(0)", "", "縦の分子"}, BadBox{"txtHeight(1)", "0", "縦の分母"},
        BadBox{"txtHeight(1)", " 00 ", "縦の分母"}, BadBox{"txtWidth(0)", "abc", "横の分子"},
        BadBox{"txtWidth(1)", "1.5", "横の分母"}, BadBox{"txtHeight(0)", "-2", "縦の分子"},
        BadBox{"txtWidth(1)", "３", "横の分母"}, BadBox{"txtWidth(0)", "   ", "横の分子"},
        BadBox{"txtHeight(1)", "2147483648", "縦の分母"}, BadBox{"txtWidth(0)", "2 3", "横の分子"}),
    [](const auto& param) {
        // Uses box and text together, because the same box appears in several cases and gtest
        // needs a distinct name for each.
        return tests::CaseName(param.param.box) + "_" + tests::CaseName(param.param.text);
    });

TEST_F(Form2Test, TheFirstUnusableBoxInTabOrderIsTheOneNamed) {
    OpenWith({});
    // The later box is spoilt first, so the test shows that tab order decides which one is named,
    // not the order of typing.
    Box("txtWidth(1)").SetText("0");
    Box("txtHeight(1)").SetText("");
    Command(3).Press();
    const auto messages = sys().CallsFrom(0, "MsgBox");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("縦の分母"), std::string::npos);
    EXPECT_TRUE(Box("txtHeight(1)").focused);
    EXPECT_FALSE(Box("txtWidth(1)").focused);
}

TEST_F(Form2Test, WholeNumbersWithBlanksAroundAndZeroNumeratorsAreWrittenAsTyped) {
    OpenWith({});
    Box("txtHeight(0)").SetText(" 2 ");
    Box("txtHeight(1)").SetText("03");
    Box("txtWidth(0)").SetText("0");
    Box("txtWidth(1)").SetText("2147483647");
    Command(3).Press();
    EXPECT_EQ(MessageCount(), 0u);
    // The text goes out exactly as typed, with its blanks and leading zero. A numerator of 0 is
    // accepted, and 2147483647 is the largest value a box takes.
    EXPECT_EQ(sys().files[kIni], "03, 2 ,2147483647,0,True\r\n");
}

// --- The playlist editor: Add

TEST_F(Form2Test, AddToAnEmptyPlaylistStoresThePathAndSelectsItsLine) {
    OpenWith({});
    // Marks the end of the load, so that the calls listed below are only those made by Add.
    const size_t from = sys().calls.size();
    AddFile("C:\\movies\\new.swf");
    EXPECT_EQ(sys().CallsFrom(from, "CommonDialog1"),
              (std::vector<std::string>{"CommonDialog1.CancelError=True",
                                        "CommonDialog1.DialogTitle=ファイルの追加",
                                        "CommonDialog1.ShowOpen"}));
    EXPECT_EQ(PlayList[0], "C:\\movies\\new.swf");
    EXPECT_EQ(PlayCount, 1);
    EXPECT_EQ(List1().items, (std::vector<std::string>{"new.swf"}));
    EXPECT_EQ(List1().listIndex, 0);
    // In random play all three buttons start disabled. They are enabled here because Add selects
    // the new line.
    EXPECT_EQ(EditButtons(), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(PlayTitles[0].empty());  // titles serve the load alone
}

TEST_F(Form2Test, AddAfterTwoEntriesTakesTheThirdPlaceAndOkWritesItLast) {
    OpenWith({"C:\\m\\a.swf", "C:\\m\\b.swf"});
    AddFile("E:\\c.swf");
    EXPECT_EQ(PlayList[2], "E:\\c.swf");
    EXPECT_EQ(List1().items, (std::vector<std::string>{"a.swf", "b.swf", "c.swf"}));
    EXPECT_EQ(List1().listIndex, 2);
    Command(3).Press();
    EXPECT_EQ(sys().files[kIni],
              Ini("3,2,3,2,True", {"C:\\m\\a.swf", "C:\\m\\b.swf", "E:\\c.swf"}));
}

TEST_F(Form2Test, TheSameFileMayBeAddedTwice) {
    OpenWith({});
    AddFile("C:\\m\\a.swf");
    AddFile("C:\\m\\a.swf");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"C:\\m\\a.swf", "C:\\m\\a.swf"}));
    EXPECT_EQ(List1().items, (std::vector<std::string>{"a.swf", "a.swf"}));
}

struct NoFileCase {
    const char* name;
    OpenDialogAnswer answer;
};

class AddWithoutAFile : public Form2Test, public ::testing::WithParamInterface<NoFileCase> {};

// All three cases do open the dialog, unlike a full list, but end with no usable path. The list,
// playlist, selection and buttons must stay as they were, without a message.
TEST_P(AddWithoutAFile, ChangesNothingAndSaysNothing) {
    OpenWith({"C:\\m\\a.swf", "C:\\m\\b.swf"});
    const auto items = List1().items;
    const auto entries = Entries();
    const auto buttons = EditButtons();
    Dialog().answers.push_back(GetParam().answer);
    Command(5).Press();
    EXPECT_EQ(sys().CallsFrom(0, "CommonDialog1.ShowOpen").size(), 1u);
    EXPECT_EQ(List1().items, items);
    EXPECT_EQ(List1().listIndex, -1);
    EXPECT_EQ(Entries(), entries);
    EXPECT_TRUE(PlayList[2].empty());
    EXPECT_EQ(EditButtons(), buttons);
    EXPECT_EQ(MessageCount(), 0u);
}

// The last case has a title but an empty path, which shows that the path decides whether a file
// was chosen.
INSTANTIATE_TEST_SUITE_P(
    All, AddWithoutAFile,
    ::testing::Values(NoFileCase{"GivingUp", {OpenDialogAnswer::Kind::GiveUp, "", ""}},
                      NoFileCase{"DialogFails", {OpenDialogAnswer::Kind::Fail, "", ""}},
                      NoFileCase{"EmptyName", {OpenDialogAnswer::Kind::Chosen, "", "x.swf"}}),
    NameOf<NoFileCase>);

TEST_F(Form2Test, AListThatCannotTakeTheLineLeavesThePlaylistAsItWas) {
    OpenWith({"C:\\m\\a.swf"});
    // Makes the list refuse the new line. The playlist must not keep an entry the list does not
    // show, or line numbers and entries would no longer match.
    List1().addItemFails = true;
    AddFile("C:\\m\\b.swf");
    EXPECT_EQ(PlayCount, 1);
    EXPECT_TRUE(PlayList[1].empty());
    EXPECT_EQ(List1().items, (std::vector<std::string>{"a.swf"}));
}

TEST_F(Form2Test, AFullListSaysSoAndChangesNothing) {
    std::vector<std::string> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back("C:\\m\\" + std::to_string(i) + ".swf");
    OpenWith(hundred);
    ASSERT_EQ(PlayCount, 100);
    Dialog().answers.push_back({OpenDialogAnswer::Kind::Chosen, "C:\\m\\more.swf", "more.swf"});
    Command(5).Press();
    const auto messages = sys().CallsFrom(0, "MsgBox");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("100"), std::string::npos);
    // The refusal comes before the dialog opens, so the queued answer is not used up. The second
    // press of Add below takes it without a new one being queued.
    EXPECT_TRUE(sys().CallsFrom(0, "CommonDialog1.ShowOpen").empty());
    EXPECT_EQ(PlayCount, 100);
    EXPECT_EQ(Entries(), hundred);
    EXPECT_EQ(List1().ListCount(), 100);
    // One place freed, one file taken again.
    List1().SetListIndex(0);
    Command(6).Press();
    Command(5).Press();
    EXPECT_EQ(PlayCount, 100);
    // After the delete, 99 entries fill slots 0 to 98, so the new file takes the last slot, 99.
    EXPECT_EQ(PlayList[99], "C:\\m\\more.swf");
}

// --- Delete, Up and Down

const std::vector<std::string> kABC = {"C:\\m\\A.swf", "C:\\m\\B.swf", "C:\\m\\C.swf"};

struct DeleteCase {
    const char* name;
    std::vector<std::string> entries;
    int selected;
    std::vector<std::string> lines;  // afterwards
    int selectedAfter;
};

class Delete : public Form2Test, public ::testing::WithParamInterface<DeleteCase> {};

// The selection keeps its index and so moves to the entry that followed the deleted one. Deleting
// index 1 of three leaves index 1 on C. Deleting the last entry leaves no line at that index, and
// the selection becomes -1.
TEST_P(Delete, RemovesTheSelectedEntryFromListAndPlaylist) {
    const DeleteCase& c = GetParam();
    OpenWith(c.entries);
    List1().SetListIndex(c.selected);
    Command(6).Press();
    EXPECT_EQ(List1().items, c.lines);
    EXPECT_EQ(List1().listIndex, c.selectedAfter);
    ASSERT_EQ(PlayCount, static_cast<int32_t>(c.lines.size()));
    for (int32_t i = 0; i < PlayCount; ++i)
        EXPECT_EQ(TitleOf(PlayList[i]), c.lines[i]);
    // The slot freed at the end must be emptied, not left holding a copy of the entry that moved
    // down.
    EXPECT_TRUE(PlayList[PlayCount].empty());
    // The buttons stay enabled after a delete, even when the list is now empty or no line is
    // selected.
    EXPECT_EQ(EditButtons(), (std::vector<bool>{true, true, true}));
}

INSTANTIATE_TEST_SUITE_P(All, Delete,
                         ::testing::Values(DeleteCase{"Middle", kABC, 1, {"A.swf", "C.swf"}, 1},
                                           DeleteCase{"Last", kABC, 2, {"A.swf", "B.swf"}, -1},
                                           DeleteCase{"First", kABC, 0, {"B.swf", "C.swf"}, 0},
                                           DeleteCase{"Only", {"C:\\m\\A.swf"}, 0, {}, -1}),
                         NameOf<DeleteCase>);

struct MoveCase {
    const char* name;
    int button;  // 1 Up, 2 Down
    int selected;
    std::vector<std::string> lines;
    int selectedAfter;
};

class Move : public Form2Test, public ::testing::WithParamInterface<MoveCase> {};

// Opened in ordered play. List and playlist must be swapped together, and the selection stays with
// the moved entry, so repeated presses carry it further. At either end a press changes nothing; it
// does not wrap around.
TEST_P(Move, SwapsWithTheNeighbourAndTheSelectionFollows) {
    const MoveCase& c = GetParam();
    OpenWith(kABC, "False");
    List1().SetListIndex(c.selected);
    Command(c.button).Press();
    EXPECT_EQ(List1().items, c.lines);
    EXPECT_EQ(List1().listIndex, c.selectedAfter);
    ASSERT_EQ(PlayCount, 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(TitleOf(PlayList[i]), c.lines[i]);
}

INSTANTIATE_TEST_SUITE_P(
    All, Move,
    ::testing::Values(MoveCase{"UpFromLast", 1, 2, {"A.swf", "C.swf", "B.swf"}, 1},
                      MoveCase{"UpFromMiddle", 1, 1, {"B.swf", "A.swf", "C.swf"}, 0},
                      MoveCase{"UpAtTheTop", 1, 0, {"A.swf", "B.swf", "C.swf"}, 0},
                      MoveCase{"DownFromFirst", 2, 0, {"B.swf", "A.swf", "C.swf"}, 1},
                      MoveCase{"DownFromMiddle", 2, 1, {"A.swf", "C.swf", "B.swf"}, 2},
                      MoveCase{"DownAtTheBottom", 2, 2, {"A.swf", "B.swf", "C.swf"}, 2}),
    NameOf<MoveCase>);

TEST_F(Form2Test, UpDownAndDeleteWithNoLineSelectedDoNothing) {
    OpenWith(kABC, "False");
    // Ordered play: Up and Down are enabled at load with no line selected.
    Command(1).Press();
    Command(2).Press();
    EXPECT_EQ(Entries(), kABC);
    // Deleting the selected last line leaves all three enabled and no line selected.
    List1().SetListIndex(2);
    Command(6).Press();
    ASSERT_EQ(List1().listIndex, -1);
    ASSERT_EQ(EditButtons(), (std::vector<bool>{true, true, true}));
    // The buttons are enabled here although the selection is -1, so doing nothing depends on each
    // handler checking the selection, not on the button being disabled.
    for (int n : {1, 2, 6})
        Command(n).Press();
    EXPECT_EQ(List1().items, (std::vector<std::string>{"A.swf", "B.swf"}));
    EXPECT_EQ(Entries(), (std::vector<std::string>{kABC[0], kABC[1]}));
    EXPECT_TRUE(PlayList[2].empty());
}

// The buttons follow the selection, not the option: changing the play order neither enables nor
// disables them, and once a line is selected Up works in random play too.
TEST_F(Form2Test, InRandomPlaySelectingALineEnablesUpAndDownToo) {
    OpenWith(kABC, "True");
    EXPECT_EQ(EditButtons(), (std::vector<bool>{false, false, false}));
    // Choosing a play order changes no button.
    Option(2).Choose();
    EXPECT_EQ(EditButtons(), (std::vector<bool>{false, false, false}));
    List1().SetListIndex(1);
    EXPECT_EQ(EditButtons(), (std::vector<bool>{true, true, true}));
    Option(1).Choose();
    EXPECT_EQ(EditButtons(), (std::vector<bool>{true, true, true}));
    Command(1).Press();
    EXPECT_EQ(List1().items, (std::vector<std::string>{"B.swf", "A.swf", "C.swf"}));
}

// A long, random series of edits against a plain model of the playlist.
TEST_F(Form2Test, ListAndPlaylistStayInStepThroughARandomSeriesOfEdits) {
    OpenWith({"C:\\m\\start.swf"}, "False");
    std::vector<std::string> model = {"C:\\m\\start.swf"};
    int modelSelected = -1;
    // A fixed seed, with % in place of a library distribution, gives the same series on every
    // standard library, so a failing step can be repeated.
    std::mt19937 random(20260101);
    int next = 0;
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        // Values 4 and 5 both fall to the default, so selecting a line is twice as likely as each
        // other edit. This keeps Delete, Up and Down supplied with a selection.
        switch (random() % 6) {
            case 0: {  // Add, sometimes given up
                if (random() % 4 == 0) {
                    Dialog().answers.push_back({OpenDialogAnswer::Kind::GiveUp, "", ""});
                    Command(5).Press();
                    break;
                }
                // The running number makes each path unique, so a swap or delete of the wrong
                // entry cannot go unnoticed.
                const std::string path = "C:\\m\\f" + std::to_string(next++) + ".swf";
                AddFile(path);
                // When the list is full Add changes nothing, so the model keeps its entries and
                // its selection.
                if (model.size() < 100) {
                    model.push_back(path);
                    modelSelected = static_cast<int>(model.size()) - 1;
                }
                break;
            }
            case 1:  // Delete
                Command(6).Press();
                if (Command(6).Enabled() && modelSelected >= 0) {
                    model.erase(model.begin() + modelSelected);
                    // After the erase, an index equal to the new size means that the last entry
                    // was removed: with three entries and index 2 the size becomes 2, and the
                    // selection is dropped. Any smaller index now names the entry that moved up.
                    if (modelSelected == static_cast<int>(model.size())) modelSelected = -1;
                }
                break;
            case 2:  // Up
                Command(1).Press();
                // Covers both cases in which Up does nothing: index 0 at the top and -1 for no
                // selection.
                if (modelSelected > 0) {
                    std::swap(model[modelSelected], model[modelSelected - 1]);
                    --modelSelected;
                }
                break;
            case 3:  // Down
                Command(2).Press();
                if (modelSelected >= 0 && modelSelected + 1 < static_cast<int>(model.size())) {
                    std::swap(model[modelSelected], model[modelSelected + 1]);
                    ++modelSelected;
                }
                break;
            default:  // the user selects a line
                // An empty model has no line to select, and the remainder below would divide by
                // zero.
                if (!model.empty()) {
                    modelSelected = static_cast<int>(random() % model.size());
                    List1().SetListIndex(modelSelected);
                }
                break;
        }
        // Checked after each step with fatal assertions, so the run stops at the first difference
        // and the trace names the step that caused it.
        ASSERT_EQ(Entries(), model);
        ASSERT_EQ(List1().listIndex, modelSelected);
        ASSERT_EQ(List1().ListCount(), PlayCount);
        for (int32_t i = 0; i < PlayCount; ++i)
            ASSERT_EQ(List1().items[i], TitleOf(PlayList[i]));
        // No slot behind the last entry may keep an old path after deletes.
        for (int32_t i = PlayCount; i < kPlayListSize; ++i)
            ASSERT_TRUE(PlayList[i].empty());
    }
    Command(3).Press();
    // The saved file must hold the model's entries in their final order. Line one is as loaded,
    // since no step touched the boxes or the options.
    EXPECT_EQ(sys().files[kIni], Ini("3,2,3,2,False", model));
}

}  // namespace
}  // namespace zel
