#include "saver/form1.h"

#include <algorithm>
#include <cmath>

#include "platform/step.h"
#include "platform/text.h"
#include "saver/whole_number.h"
#include "settings/settings.h"

namespace zel {

namespace {

std::unique_ptr<Form1>& Instance() {
    static std::unique_ptr<Form1> form;
    return form;
}

// A playlist entry; an index outside the list gives an empty entry, which
// leaves the player empty, so the next tick moves on.
std::string Entry(int32_t index) {
    if (index < 0 || index >= Module1::kPlayListSize) return {};
    return Module1::PlayList[static_cast<size_t>(index)];
}

constexpr int kTimer1Interval = 150;      // ms
constexpr int32_t kRecoveryJump = 50;     // frames
constexpr int32_t kPointerLimit = 500;    // screen pixels, tick poll
constexpr float kPointerSquare = 500.0f;  // twips, pointer rule
constexpr uint32_t kShowOnTop = SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW;

}  // namespace

LayoutFraction UsableFraction(const std::array<int32_t, 2>& numbers) {
    if (numbers[1] > 0 && numbers[0] >= 0) {
        return {static_cast<double>(numbers[0]), static_cast<double>(numbers[1])};
    }
    return {2.0, 3.0};
}

FormDesign Form1::Design() {
    FormDesign design;
    design.caption = "Form1";
    design.backColor = 0;
    design.borderStyle = BorderStyle::None;
    design.controlBox = false;
    design.minButton = false;
    design.maxButton = false;
    design.showInTaskbar = false;
    design.windowState = WindowState::Maximized;
    design.startUpPosition = StartUpPosition::WindowsDefault;
    design.left = 0;
    design.top = 0;
    design.clientWidth = 5670;
    design.clientHeight = 4710;
    return design;
}

Form1::Form1(std::unique_ptr<MoviePlayer> player) : ShockwaveFlash1(std::move(player)) {}

Form1::~Form1() {
    ShockwaveFlash1.Attach(nullptr);
}

Window& Form1::Self() const {
    if (!window_) throw PlatformError("Form1 has no window");
    return *window_;
}

void Form1::Show() {
    window_ = Sys().CreateForm(Design(), *this);
    Timer1 = window_->AddTimer("Timer1", kTimer1Interval, false);
    Timer1->Tick = [this] { Timer1_Timer(); };
    ShockwaveFlash1.Attach(window_->AddMovieHost("ShockwaveFlash1", {240, 240, 4455, 3735}));
    // A tick that waits for the player (a long load, a long frame) keeps
    // polling the pointer, so that the pointer ends the saver whatever the
    // movie does.
    ShockwaveFlash1.WhileWaiting = [this] { PollPointer(); };
    Form_Load();
}

void Form1::Form_Load() {
    RunStep([] { Sys().Randomize(); });
    RunStep([this] { HeightNumbers[0] = ToWholeNumber(Module1::HeightFraction[0]); });
    RunStep([this] { HeightNumbers[1] = ToWholeNumber(Module1::HeightFraction[1]); });
    RunStep([this] { WidthNumbers[0] = ToWholeNumber(Module1::WidthFraction[0]); });
    RunStep([this] { WidthNumbers[1] = ToWholeNumber(Module1::WidthFraction[1]); });
    RunStep([this] { RandomText = Module1::RandomPlay; });
    // In another program's window the pointer and its end are that
    // program's: it is neither parked nor hidden, and does not end the saver.
    RunStep([this] { inHostWindow_ = Sys().SaverInHostWindow(); });
    RunStep([this] {
        if (!inHostWindow_) Sys().SetCursorPos(1, 1);
    });
    RunStep([this] {
        if (!inHostWindow_) Sys().ShowCursor(0);
    });
    RunStep([] { Sys().DoEvents(); });
    RunStep([] {
        // The action does not read it, but takes the address of a pointer to
        // an empty string all the same.
        const char* emptyText = "";
        Sys().SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, -1, static_cast<void*>(&emptyText), 0);
    });
    RunStep([this] { Self().SetWindowState(WindowState::Maximized); });
    RunStep([this] { Self().SetVisible(true); });
    RunStep([] { Sys().DoEvents(); });
    RunStep([this] { Sys().SetWindowPos(Self().hWnd(), HWND_TOPMOST, 0, 0, 0, 0, kShowOnTop); });
    RunStep([this] { LayoutMovie(); });
    RunStep([] { Sys().DoEvents(); });
    RunStep([this] {
        if (!Module1::PlayList[0].empty()) HasMovies = true;
    });
    RunStep([this] { Timer1->SetEnabled(true); });
    RunStep([this] { Ready = true; });
}

void Form1::LayoutMovie() {
    const LayoutFraction width = UsableFraction(WidthNumbers);
    const LayoutFraction height = UsableFraction(HeightNumbers);
    ShockwaveFlash1.SetWidth(std::floor(Self().Width() / width.denominator * width.numerator));
    ShockwaveFlash1.SetHeight(std::floor(Self().Height() / height.denominator * height.numerator));
    ShockwaveFlash1.SetLeft(std::floor(Self().Width() / 2 - ShockwaveFlash1.Width() / 2));
    ShockwaveFlash1.SetTop(std::floor(Self().Height() / 2 - ShockwaveFlash1.Height() / 2));
}

void Form1::Form_Resize() {
    // The toolkit may report a size before the player is in place.
    if (!window_ || !ShockwaveFlash1.HasContainer()) return;
    LayoutMovie();
}

void Form1::Form_MouseMove(int button, int shift, float X, float Y) {
    (void)button, (void)shift;
    if (inHostWindow_) return;
    if (!Timer1 || !Timer1->Enabled()) return;
    if (!Ready) return;
    if (X >= kPointerSquare) Self().Close();
    if (Y >= kPointerSquare) Self().Close();
}

void Form1::Form_Unload() {
    Timer1->SetEnabled(false);
    ShockwaveFlash1.Stop();
    ShockwaveFlash1.SetMovie("");
    Sys().SetWindowPos(Self().hWnd(), HWND_NOTOPMOST, 0, 0, 0, 0, kShowOnTop);
    if (!inHostWindow_) Sys().ShowCursor(-1);
    Sys().DoEvents();
    Sys().EndProcess();
}

void Form1::Timer1_Timer() {
    // A tick that falls due inside the yield of a recovery does not run: the
    // recovery's outcome is judged by the tick that made it.
    if (inTick_) return;
    struct TickScope {
        bool& flag;
        explicit TickScope(bool& f) : flag(f) { flag = true; }
        ~TickScope() { flag = false; }
    } scope(inTick_);

    int32_t savedFrame = 0;
    std::string savedPath;
    if (HasMovies) {
        // Stall test, and the recovery of a movie that did not move on.
        if (ShockwaveFlash1.FrameNum() == LastFrame) {
            savedFrame = ShockwaveFlash1.FrameNum();
            savedPath = ShockwaveFlash1.Movie();
            ShockwaveFlash1.Stop();
            ShockwaveFlash1.SetMovie("");
            ShockwaveFlash1.Play();
            ShockwaveFlash1.Stop();
            ShockwaveFlash1.SetMovie(savedPath);
            ShockwaveFlash1.SetFrameNum(
                savedFrame > INT32_MAX - kRecoveryJump ? INT32_MAX : savedFrame + kRecoveryJump);
            ShockwaveFlash1.Play();
            Sys().DoEvents();
        }
        // Switch test: both comparisons, each on a fresh reading.
        const bool notPastSaved = savedFrame >= ShockwaveFlash1.FrameNum();
        const bool wentBack = LastFrame >= ShockwaveFlash1.FrameNum();
        if (notPastSaved || wentBack) {
            std::string next;
            if (UCase(RandomText) == "FALSE") {
                next = Entry(PlayIndex);
            } else {
                const double r = Sys().Rnd();
                const auto k = static_cast<int32_t>(std::floor(r * Module1::PlayCount));
                next = Entry(std::clamp(k, 0, std::max(Module1::PlayCount - 1, 0)));
            }
            ShockwaveFlash1.SetMovie(next);
            ShockwaveFlash1.SetLoop(true);
            ShockwaveFlash1.Play();
            PlayIndex = PlayIndex + 1 >= Module1::PlayCount ? 0 : PlayIndex + 1;
        }
        LastFrame = ShockwaveFlash1.FrameNum();
    }
    PollPointer();
}

void Form1::PollPointer() {
    if (inHostWindow_) return;
    Sys().GetCursorPos(&CursorPoint);
    if (CursorPoint.x >= kPointerLimit || CursorPoint.y >= kPointerLimit) Self().Close();
}

void ShowForm1(std::unique_ptr<MoviePlayer> player) {
    DestroyForm1();
    Instance() = std::make_unique<Form1>(std::move(player));
    Instance()->Show();
}

Form1* TheForm1() {
    return Instance().get();
}

void DestroyForm1() {
    Instance().reset();
}

}  // namespace zel
