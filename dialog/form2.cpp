#include "dialog/form2.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "dialog/logo_jpeg.h"
#include "platform/step.h"
#include "platform/text.h"
#include "settings/settings.h"

namespace zel {

using namespace Module1;

namespace {

// The caption of the dialog's message boxes: the program's title.
constexpr const char* kMessageTitle = "ZEL";

// The about text: product and version, what it is, who holds the rights.
constexpr const char* kAboutText =
    "ZEL Ver 2.01\n"
    "SWFムービーセーバー\n"
    "(C) 2026 ZEL Project";

constexpr const char* kListFull =
    "プレイリストがいっぱいです。追加できるのは 100 ファイルまでです。";

// A whole number of 0 or more, in half-width digits with blanks around
// allowed, small enough for the saver's signed 32-bit conversion.
std::optional<int64_t> WholeNumberOf(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    size_t last = text.find_last_not_of(" \t");
    int64_t value = 0;
    for (size_t i = first; i <= last; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return std::nullopt;
    }
    return value;
}

// The dialog of this run. Never destroyed: closing it ends the run, and the
// window toolkit is gone before objects with static lifetime would be. (The
// tests run the start-up many times in one process.)
std::vector<std::unique_ptr<Form2>>& OpenedForms() {
    static auto& forms = *new std::vector<std::unique_ptr<Form2>>;
    return forms;
}

}  // namespace

Form2::Form2() = default;
Form2::~Form2() = default;

void Form2::Show() {
    FormDesign design;
    design.caption = kForm2Caption;
    design.borderStyle = BorderStyle::FixedSingle;
    design.controlBox = true;
    design.minButton = false;
    design.maxButton = false;
    design.showInTaskbar = true;
    design.useAppIcon = true;
    design.startUpPosition = StartUpPosition::WindowsDefault;
    design.clientWidth = 5535;
    design.clientHeight = 6225;
    window_ = Sys().CreateForm(design, *this);
    CreateControls();
    Form_Load();
    window_->SetVisible(true);
}

// The form's design: every control at its place, in tab order.
void Form2::CreateControls() {
    Window& w = *window_;
    Frame1 = w.AddFrame("Frame1", nullptr, {3180, 2520, 2055, 2895}, "スクリーンのサイズ");
    Frame1->SetToolTipText("ZELのムービーのサイズを設定します");
    Label1.Set(0, w.AddLabel("Label1(0)", Frame1, {360, 720, 375, 255}, "縦"));
    Label2 = w.AddLabel("Label2", Frame1, {360, 2040, 375, 255}, "横");
    txtHeight.Set(0, w.AddTextBox("txtHeight(0)", Frame1, {720, 480, 615, 270}));
    txtHeight.Set(1, w.AddTextBox("txtHeight(1)", Frame1, {720, 960, 615, 270}));
    txtWidth.Set(0, w.AddTextBox("txtWidth(0)", Frame1, {720, 1800, 615, 270}));
    txtWidth.Set(1, w.AddTextBox("txtWidth(1)", Frame1, {720, 2280, 615, 270}));
    Frame2 = w.AddFrame("Frame2", nullptr, {360, 2520, 2655, 3495}, "プレイリスト");
    Option1 = w.AddOptionButton("Option1", Frame2, {240, 240, 2175, 255}, "ランダム再生");
    Option2 = w.AddOptionButton("Option2", Frame2, {240, 600, 2295, 255}, "再生順序指定");
    List1 = w.AddListBox("List1", Frame2, {360, 960, 1695, 2040});
    Command1 = w.AddCommandButton("Command1", Frame2, {2160, 960, 375, 975}, "上");
    Command1->SetEnabled(false);
    Command2 = w.AddCommandButton("Command2", Frame2, {2160, 2160, 375, 855}, "下");
    Command2->SetEnabled(false);
    Command3 = w.AddCommandButton("Command3", nullptr, {4260, 5640, 975, 375}, "OK", true, false);
    Command4 =
        w.AddCommandButton("Command4", nullptr, {3180, 5640, 975, 375}, "キャンセル", false, true);
    Command5 = w.AddCommandButton("Command5", Frame2, {1320, 3120, 735, 255}, "追加");
    Command5->SetToolTipText("リストにファイルを追加します");
    Label3 = w.AddLabel("Label3", nullptr, {360, 240, 2040, 870}, "ZEL", {"Tahoma", 36, true});
    Label4.Set(1, w.AddLabel("Label4(1)", nullptr, {360, 1320, 1935, 975}, "", {}, true));
    Picture1 = w.AddPictureBox("Picture1", nullptr, {2520, 120, 2715, 2190},
                               std::vector<uint8_t>(kLogoJpeg, kLogoJpeg + kLogoJpegSize), true);
    Command6 = w.AddCommandButton("Command6", Frame2, {360, 3120, 735, 255}, "削除");
    Command6->SetEnabled(false);
    Command6->SetToolTipText("リストからファイルを削除します");
    Line1 = w.AddLine("Line1", Frame1, 600, 840, 1440, 840);
    Line2 = w.AddLine("Line2", Frame1, 600, 2160, 1440, 2160);
    CommonDialog1 = w.AddCommonDialog("CommonDialog1");
    CommonDialog1->SetFilter(kMovieFilter);

    Command1->Click = [this] { Command1_Click(); };
    Command2->Click = [this] { Command2_Click(); };
    Command3->Click = [this] { Command3_Click(); };
    Command4->Click = [this] { Command4_Click(); };
    Command5->Click = [this] { Command5_Click(); };
    Command6->Click = [this] { Command6_Click(); };
    List1->Click = [this] { List1_Click(); };
}

void Form2::Form_Load() {
    // 1
    for (int32_t i = 0; i < PlayCount && i < kPlayListSize; ++i) {
        List1->AddItem(PlayTitles[i]);
    }
    // 2
    txtHeight(1)->SetText(HeightFraction[1]);
    txtHeight(0)->SetText(HeightFraction[0]);
    txtWidth(1)->SetText(WidthFraction[1]);
    txtWidth(0)->SetText(WidthFraction[0]);
    // 3: the saver plays in list order only for "FALSE" in any letter case,
    // so any other word shows as random play, which is what it gets.
    Option1->SetValue(UCase(RandomPlay) != "FALSE");
    // 4
    Option2->SetValue(!Option1->Value());
    // 5
    if (Option2->Value()) {
        Command1->SetEnabled(true);
        Command2->SetEnabled(true);
    }
    // 6
    Label4(1)->SetCaption(kAboutText);
}

// The saver divides by the denominators and sizes the movie by the
// numerators, so a box it cannot use is refused here, before anything is
// written, with what the user typed left as it is.
bool Form2::FractionsAreUsable() {
    struct Box {
        TextBox* box;
        const char* name;
        int64_t least;
    };
    const Box boxes[] = {
        {txtHeight(0), "縦の分子", 0},
        {txtHeight(1), "縦の分母", 1},
        {txtWidth(0), "横の分子", 0},
        {txtWidth(1), "横の分母", 1},
    };
    for (const Box& b : boxes) {
        const std::optional<int64_t> value = WholeNumberOf(b.box->Text());
        if (value && *value >= b.least) continue;
        Sys().MsgBox(std::string("「") + b.name + "」には " + std::to_string(b.least) +
                         " 以上の整数を半角数字で入力してください。",
                     vbExclamation, kMessageTitle);
        b.box->SetFocus();
        return false;
    }
    return true;
}

// The file may hold more than the list takes: entries past the 100th, lines
// too long to read. A save writes the list alone, so the user hears how much
// would go and may keep the file as it is.
bool Form2::DroppingIsAccepted() {
    if (EntriesPastList == 0 && UnreadableLines == 0) return true;
    std::string what;
    if (EntriesPastList > 0)
        what += "プレイリストに入りきらない " + std::to_string(EntriesPastList) + " 件の項目";
    if (UnreadableLines > 0) {
        if (!what.empty()) what += "と、";
        what += "読み込めなかった " + std::to_string(UnreadableLines) + " 行";
    }
    return Sys().MsgBox("設定ファイルには、" + what + "があります。\n\n" + SettingsPath() +
                            "\n\n保存すると、これらはファイルから消えます。保存しますか?\n"
                            "「いいえ」を押すと、ファイルは今のまま残ります。",
                        vbYesNo | vbExclamation, kMessageTitle) == MsgBoxResult::Yes;
}

void Form2::Command3_Click() {
    if (!FractionsAreUsable()) return;
    if (!DroppingIsAccepted()) return;
    // 1
    if (!SaveSettings(txtHeight(1)->Text(), txtHeight(0)->Text(), txtWidth(1)->Text(),
                      txtWidth(0)->Text(), Option1->Value())) {
        // The old file is still whole and the dialog keeps what was entered,
        // so the user can mend the cause and press OK again.
        Sys().MsgBox("設定を保存できませんでした。\n\n" + SettingsPath() +
                         "\n\nフォルダーに書き込めるか、ファイルが読み取り専用でないか、"
                         "ディスクに空きがあるかを確かめてから、もう一度 OK を押してください。",
                     vbExclamation, kMessageTitle);
        return;
    }
    // 2
    window_->Close();
}

void Form2::Command4_Click() {
    window_->Close();
}

void Form2::Command5_Click() {
    if (PlayCount >= kPlayListSize) {
        Sys().MsgBox(kListFull, vbExclamation, kMessageTitle);
        return;
    }
    // 1
    const bool prepared = RunStep([this] { CommonDialog1->SetCancelError(true); }) &&
                          RunStep([this] { CommonDialog1->SetDialogTitle(kAddDialogTitle); });
    // 2: a dialog that could not be prepared is not shown, since its answer
    // would be thrown away.
    const bool shown = prepared && RunStep([this] { CommonDialog1->ShowOpen(); });
    // 3
    if (!shown) return;
    // 4
    std::string path;
    if (!RunStep([&] { path = CommonDialog1->FileName(); }) || path.empty()) return;
    // 5
    PlayList[PlayCount] = path;
    PlayCount = PlayCount + 1;
    // 6
    if (!RunStep([this] { List1->AddItem(CommonDialog1->FileTitle()); })) {
        // The list has no line for the entry: take it back, so that the list
        // and the playlist stay in step.
        PlayCount = PlayCount - 1;
        PlayList[PlayCount].clear();
        return;
    }
    // 7
    RunStep([this] { List1->SetListIndex(List1->ListCount() - 1); });
}

void Form2::Command6_Click() {
    const int s = List1->ListIndex();
    const int n = List1->ListCount();
    if (s < 0) return;  // no line selected
    // 1
    for (int i = s; i <= n - 1; ++i) {
        if (i < n - 1) {
            RunStep([&] { List1->SetList(i, List1->List(i + 1)); });
            RunStep([&] { PlayList.at(i) = PlayList.at(i + 1); });
        }
        if (i == n - 1) {
            RunStep([&] { List1->RemoveItem(i); });
            RunStep([&] { PlayList.at(i).clear(); });
            PlayCount = PlayCount - 1;
        }
    }
}

void Form2::Command1_Click() {
    const int s = List1->ListIndex();
    if (s < 0) return;  // no line selected
    // 1
    if (s == 0) return;
    // 2
    const std::string text = List1->List(s);
    const std::string path = PlayList[s];
    List1->SetList(s, List1->List(s - 1));
    PlayList[s] = PlayList[s - 1];
    List1->SetList(s - 1, text);
    PlayList[s - 1] = path;
    // 3
    List1->SetListIndex(s - 1);
}

void Form2::Command2_Click() {
    const int s = List1->ListIndex();
    const int n = List1->ListCount();
    if (s < 0) return;  // no line selected
    // 1
    if (s == n - 1) return;
    // 2
    const std::string text = List1->List(s);
    const std::string path = PlayList[s];
    List1->SetList(s, List1->List(s + 1));
    PlayList[s] = PlayList[s + 1];
    List1->SetList(s + 1, text);
    PlayList[s + 1] = path;
    // 3
    List1->SetListIndex(s + 1);
}

void Form2::List1_Click() {
    Command1->SetEnabled(true);
    Command2->SetEnabled(true);
    Command6->SetEnabled(true);
}

void ShowForm2() {
    auto& forms = OpenedForms();
    forms.push_back(std::make_unique<Form2>());
    forms.back()->Show();
}

}  // namespace zel
