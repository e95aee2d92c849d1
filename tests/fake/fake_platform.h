// An in-memory platform for the app layer's unit tests. It records every
// platform call in order (as text, in `calls`), keeps files in a map, and
// queues events that the next DoEvents dispatches.
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/movie_host.h"
#include "platform/platform.h"

namespace zel::fake {

// Thrown by EndProcess so that a test regains control. It is deliberately not
// a std::exception, so that the app layer's failure tolerance lets it pass.
struct ProcessEnded {};

class FakeWindow;

std::string FormatTwips(double v);

class FakeControlBase {
  public:
    FakeControlBase(class FakePlatform& platform, std::string name, Control* parent,
                    const ControlPlace& place)
        : platform_(platform), name_(std::move(name)), parent_(parent), place_(place) {}
    virtual ~FakeControlBase() = default;
    const std::string& Name() const { return name_; }
    Control* Parent() const { return parent_; }
    const ControlPlace& Place() const { return place_; }
    std::string toolTip;
    bool focused = false;

  protected:
    void Record(const std::string& what);
    FakePlatform& platform_;
    std::string name_;
    Control* parent_;
    ControlPlace place_;
    bool enabled_ = true;
    bool visible_ = true;
};

// Implements the members every control shares.
template <typename Interface>
class FakeControl : public Interface, public FakeControlBase {
  public:
    using FakeControlBase::FakeControlBase;
    void SetEnabled(bool on) override {
        enabled_ = on;
        Record(name_ + ".Enabled=" + (on ? "True" : "False"));
    }
    bool Enabled() const override { return enabled_; }
    void SetVisible(bool on) override {
        visible_ = on;
        Record(name_ + ".Visible=" + (on ? "True" : "False"));
    }
    bool Visible() const override { return visible_; }
    void Move(double left, double top, double width, double height) override;
    double Left() const override { return place_.left; }
    double Top() const override { return place_.top; }
    double Width() const override { return place_.width; }
    double Height() const override { return place_.height; }
    void SetToolTipText(const std::string& text) override { toolTip = text; }
    void SetFocus() override;
};

class FakeFrame : public FakeControl<Frame> {
  public:
    using FakeControl::FakeControl;
    void SetCaption(const std::string& c) override { caption = c; }
    std::string caption;
};

class FakeLabel : public FakeControl<Label> {
  public:
    using FakeControl::FakeControl;
    void SetCaption(const std::string& c) override;
    std::string Caption() const override { return caption; }
    std::string caption;
    FontSpec font;
    bool wordWrap = false;
};

class FakeTextBox : public FakeControl<TextBox> {
  public:
    using FakeControl::FakeControl;
    void SetText(const std::string& t) override;
    std::string Text() const override { return text; }
    std::string text;
};

class FakeCommandButton : public FakeControl<CommandButton> {
  public:
    using FakeControl::FakeControl;
    std::string caption;
    bool isDefault = false;
    bool isCancel = false;
    // A press as the user makes it: only an enabled button reacts.
    void Press();
};

class FakeOptionButton : public FakeControl<OptionButton> {
  public:
    using FakeControl::FakeControl;
    void SetValue(bool selected) override;
    bool Value() const override { return value; }
    std::string caption;
    bool value = false;
    // A choice as the user makes it.
    void Choose();
};

class FakeListBox : public FakeControl<ListBox> {
  public:
    using FakeControl::FakeControl;
    void AddItem(const std::string& item) override;
    void RemoveItem(int index) override;
    int ListCount() const override { return static_cast<int>(items.size()); }
    std::string List(int index) const override;
    void SetList(int index, const std::string& item) override;
    int ListIndex() const override { return listIndex; }
    void SetListIndex(int index) override;
    std::vector<std::string> items;
    int listIndex = -1;
    bool addItemFails = false;  // AddItem throws, as a list that cannot grow
};

class FakeLine : public FakeControl<Line> {
  public:
    using FakeControl::FakeControl;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class FakePictureBox : public FakeControl<PictureBox> {
  public:
    using FakeControl::FakeControl;
    std::vector<uint8_t> image;
    bool autoSize = false;
};

// The movie's clock in the tests: time passes only when a test says so.
class FakeMovieClock : public MovieClock {
  public:
    double NowMs() override { return now.load(); }
    void Advance(double ms) { now.store(now.load() + ms); }
    std::atomic<double> now{0};
};

// The movie container on the shared movie host (platform/movie_host.h), as
// the backends have it. It runs commands at once and steps only when a test
// advances its clock, unless StartThread gave it a movie thread. Its surface
// is the fake screen; a pixel is 15 twips.
class FakeMovieHost : public FakeControl<MovieHost>, public MovieDisplay {
  public:
    FakeMovieHost(FakePlatform& platform, std::string name, Control* parent,
                  const ControlPlace& place);
    ~FakeMovieHost() override;
    void SetSource(std::shared_ptr<FrameSource> s) override;
    void Post(std::function<void()> command, bool changesPicture) override;
    void Call(std::function<void()> query, std::function<void()> whileWaiting) override;
    void Move(double left, double top, double width, double height) override;
    // With a step (a pixel in twips), Width and Height read back whole steps,
    // as a container on a real screen does; 0 reads back what was put.
    double Width() const override { return ReadBack(FakeControl::Width()); }
    double Height() const override { return ReadBack(FakeControl::Height()); }

    // MovieDisplay: the fake's events are handled while a query waits.
    void Wake() override;
    void HandleEventsUntil(const std::function<bool()>& done) override;

    // Time passes on the movie's clock; the host runs the step due then and
    // takes the picture it made (without a movie thread).
    void AdvanceClock(double ms);
    // A movie thread of its own from now on, as the backends have.
    void StartThread();
    MovieHostCore& Core() { return *core_; }

    std::shared_ptr<FrameSource> source;
    int invalidations = 0;  // commands that changed the picture
    std::atomic<int> wakes{0};
    double readBackStep = 0;
    FakeMovieClock* clock = nullptr;  // owned by the core

  private:
    double ReadBack(double twips) const {
        return readBackStep > 0 ? std::round(twips / readBackStep) * readBackStep : twips;
    }
    void UpdateView();
    std::unique_ptr<MovieHostCore> core_;
    std::mutex wakeMutex_;
    std::condition_variable woken_;
};

class FakeTimer : public Timer {
  public:
    FakeTimer(FakePlatform& platform, std::string name)
        : platform_(platform), name_(std::move(name)) {}
    void SetEnabled(bool on) override;
    bool Enabled() const override { return enabled; }
    void SetInterval(int ms) override { interval = ms; }
    int Interval() const override { return interval; }
    const std::string& Name() const { return name_; }
    // Runs one tick, as the timer would when it is enabled.
    void Fire();
    bool enabled = false;
    int interval = 0;

  private:
    FakePlatform& platform_;
    std::string name_;
};

// One scripted answer of the Open dialog.
struct OpenDialogAnswer {
    enum class Kind { Chosen, GiveUp, Fail } kind = Kind::Chosen;
    std::string fileName;
    std::string fileTitle;
};

class FakeCommonDialog : public CommonDialog {
  public:
    FakeCommonDialog(FakePlatform& platform, std::string name)
        : platform_(platform), name_(std::move(name)) {}
    void SetCancelError(bool on) override;
    void SetDialogTitle(const std::string& title) override;
    void SetFilter(const std::string& f) override { filter = f; }
    void ShowOpen() override;
    std::string FileName() const override { return fileName; }
    std::string FileTitle() const override { return fileTitle; }
    bool cancelError = false;
    std::string dialogTitle;
    std::string filter;
    std::string fileName;
    std::string fileTitle;
    std::deque<OpenDialogAnswer> answers;  // an empty queue gives up

  private:
    FakePlatform& platform_;
    std::string name_;
};

class FakeWindow : public Window {
  public:
    FakeWindow(FakePlatform& platform, const FormDesign& design, WindowEvents& events,
               intptr_t handle);
    ~FakeWindow() override;
    void SetWindowState(WindowState state) override;
    WindowState GetWindowState() const override { return state_; }
    void SetVisible(bool visible) override;
    bool Visible() const override { return visible_; }
    double Width() const override { return width_; }
    double Height() const override { return height_; }
    intptr_t hWnd() const override { return handle_; }
    void Close() override;

    Frame* AddFrame(const std::string& name, Control* parent, const ControlPlace& place,
                    const std::string& caption) override;
    Label* AddLabel(const std::string& name, Control* parent, const ControlPlace& place,
                    const std::string& caption, const FontSpec& font, bool wordWrap) override;
    TextBox* AddTextBox(const std::string& name, Control* parent,
                        const ControlPlace& place) override;
    OptionButton* AddOptionButton(const std::string& name, Control* parent,
                                  const ControlPlace& place, const std::string& caption) override;
    ListBox* AddListBox(const std::string& name, Control* parent,
                        const ControlPlace& place) override;
    CommandButton* AddCommandButton(const std::string& name, Control* parent,
                                    const ControlPlace& place, const std::string& caption,
                                    bool isDefault, bool isCancel) override;
    Line* AddLine(const std::string& name, Control* parent, double x1, double y1, double x2,
                  double y2) override;
    PictureBox* AddPictureBox(const std::string& name, Control* parent, const ControlPlace& place,
                              const std::vector<uint8_t>& image, bool autoSize) override;
    MovieHost* AddMovieHost(const std::string& name, const ControlPlace& place) override;
    Timer* AddTimer(const std::string& name, int interval, bool enabled) override;
    CommonDialog* AddCommonDialog(const std::string& name) override;

    // Test controls.
    const FormDesign& Design() const { return design_; }
    const std::string& Caption() const { return design_.caption; }
    bool Closed() const { return closed_; }
    // Changes the size as the system would, and queues Resize.
    void ResizeTo(double width, double height);
    // Queues a pointer move over the window's own surface (twips).
    void QueueMouseMove(float x, float y);
    // The user closes the window (close box, system menu).
    void UserClose();
    // Controls in creation (tab) order.
    const std::vector<std::unique_ptr<FakeControlBase>>& Controls() const { return controls_; }
    template <typename T>
    T* Find(const std::string& name) const {
        for (auto& c : controls_) {
            if (c->Name() == name) return dynamic_cast<T*>(c.get());
        }
        return nullptr;
    }
    FakeTimer* FindTimer(const std::string& name) const;
    FakeCommonDialog* FindCommonDialog(const std::string& name) const;
    WindowEvents& Events() { return events_; }

  private:
    void Record(const std::string& what);
    template <typename T, typename... Args>
    T* Adopt(const std::string& name, Control* parent, const ControlPlace& place);

    FakePlatform& platform_;
    FormDesign design_;
    WindowEvents& events_;
    intptr_t handle_;
    WindowState state_;
    bool visible_ = false;
    bool closed_ = false;
    bool shownOnce_ = false;
    double width_;
    double height_;
    std::vector<std::unique_ptr<FakeControlBase>> controls_;
    std::vector<std::unique_ptr<FakeTimer>> timers_;
    std::vector<std::unique_ptr<FakeCommonDialog>> dialogs_;
};

class FakeInputFile;

class FakePlatform : public Platform {
  public:
    FakePlatform();
    ~FakePlatform() override;

    // --- Platform
    bool PrevInstance() override;
    std::string ProgramFolder() override;
    char PathSeparator() const override { return separator; }
    std::string CommandLineArguments() override;
    bool SaverInHostWindow() override;
    MsgBoxResult MsgBox(const std::string& prompt, int buttons, const std::string& title) override;
    [[noreturn]] void EndProcess() override;
    std::unique_ptr<InputFile> OpenForInput(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    bool ReplaceFile(const std::string& path, std::string_view bytes) override;
    bool FolderIsWritable(const std::string& folder) override;
    std::string UserSettingsFolder() override;
    std::string AnsiToText(std::string_view bytes) override { return std::string(bytes); }
    std::string TextToAnsi(std::string_view text) override { return std::string(text); }
    void Randomize() override;
    double Rnd() override;
    void DoEvents() override;
    int32_t SetCursorPos(int32_t x, int32_t y) override;
    int32_t ShowCursor(int32_t bShow) override;
    int32_t SystemParametersInfoA(uint32_t uAction, int32_t uParam, void* lpvParam,
                                  uint32_t fuWinIni) override;
    int32_t SetWindowPos(intptr_t hwnd, intptr_t hwndInsertAfter, int32_t x, int32_t y, int32_t cx,
                         int32_t cy, uint32_t wFlags) override;
    int32_t GetCursorPos(PointApi* lpPoint) override;
    std::unique_ptr<Window> CreateForm(const FormDesign& design, WindowEvents& events) override;

    // --- Scripted state
    std::vector<std::string> calls;  // every platform call, in order
    bool prevInstance = false;
    bool saverInHostWindow = false;  // started as XScreenSaver's hack
    std::string programFolder = "C:\\ZEL";
    char separator = '\\';
    std::string arguments;
    std::map<std::string, std::string> files;  // path -> bytes
    std::set<std::string> unreadable;          // exist, but cannot be opened
    bool writesFail = false;                   // ReplaceFile fails (read-only folder, full disk)
    std::set<std::string> readOnlyFolders;     // with their separator; nothing is written there
    std::string userFolder = "C:\\Users\\u\\AppData\\Roaming\\ZEL\\";  // empty: there is none
    std::deque<MsgBoxResult> msgBoxAnswers;                            // OK when empty
    std::deque<double> randomValues;   // Rnd draws these first, then 0
    PointApi cursor{1, 1};             // the pointer, screen pixels
    int cursorCount = 0;               // the ShowCursor display counter
    double screenWidth = 1920 * 15.0;  // the primary screen, twips
    double screenHeight = 1080 * 15.0;
    bool topmost = false;              // the last SetWindowPos rank
    std::vector<FakeWindow*> windows;  // every window created, in order
    int processEnds = 0;

    // Queues an event for the next DoEvents.
    void Queue(std::function<void()> event) { pending.push_back(std::move(event)); }
    std::deque<std::function<void()>> pending;

    FakeWindow* FindWindow(const std::string& caption) const;
    // The calls recorded since index `from` that start with `prefix`.
    std::vector<std::string> CallsFrom(size_t from, const std::string& prefix = "") const;
    // Safe from a movie thread too.
    void Record(const std::string& what) {
        std::lock_guard<std::mutex> lock(recordMutex_);
        calls.push_back(what);
    }

  private:
    intptr_t nextHandle_ = 0x1000;
    std::mutex recordMutex_;
};

// Installs a fresh FakePlatform as the process platform for one test and
// resets the settings record around it.
class FakeEnvironment {
  public:
    FakeEnvironment();
    ~FakeEnvironment();
    FakePlatform platform;
};

}  // namespace zel::fake
