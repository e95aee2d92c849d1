/*
 * Stands in for the desktop in tests: windows, controls, dialogs, files and system calls live in
 * memory, and what the program does to them is written as text to one ordered log, which CallsFrom
 * searches. Tests steer it through plain fields and queues of answers, which the methods consume
 * from the front. Resize and mouse events are queued and run when DoEvents is called, whereas
 * clicks and timer ticks run at once inside the call that causes them. The movie host drives a
 * MovieHostCore with a clock that tests move by hand. FakeEnvironment installs the platform and
 * takes it out again.
 */
#include "tests/fake/fake_platform.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

#include "settings/settings.h"

namespace zel::fake {

// Default stream formatting drops trailing zeros and keeps six significant digits: 4800.0 becomes
// "4800" and 1234567 becomes "1.23457e+06". Tests that compare log lines depend on this form.
std::string FormatTwips(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

namespace {
std::string Bool(bool b) {
    return b ? "True" : "False";
}
}  // namespace

// ---------------------------------------------------------------------------
// Controls

void FakeControlBase::Record(const std::string& what) {
    // Controls share the platform's log, so the order of calls across different controls can be
    // checked.
    platform_.Record(what);
}

// Changes the stored place and logs a line such as "name.Move(0, 0, 4800, 3600)"; no event is
// queued for it.
template <typename Interface>
void FakeControl<Interface>::Move(double left, double top, double width, double height) {
    place_ = {left, top, width, height};
    Record(name_ + ".Move(" + FormatTwips(left) + ", " + FormatTwips(top) + ", " +
           FormatTwips(width) + ", " + FormatTwips(height) + ")");
}

// Sets this control's flag without clearing that of another control, so the flag tells that focus
// was asked for here, not who holds it now.
template <typename Interface>
void FakeControl<Interface>::SetFocus() {
    focused = true;
    Record(name_ + ".SetFocus");
}

// The Add methods of the window write the caption field directly, so a caption given at creation
// is not logged and one set through here is.
void FakeLabel::SetCaption(const std::string& c) {
    caption = c;
    Record(name_ + ".Caption=" + c);
}

void FakeTextBox::SetText(const std::string& t) {
    text = t;
    Record(name_ + ".Text=" + t);
}

// Plays the user's click: a disabled or hidden button ignores it, and a button without a handler
// does nothing.
void FakeCommandButton::Press() {
    if (enabled_ && visible_ && Click) Click();
}

// Selecting a button clears the others that have the same parent, which is what makes them a
// group. The others change silently, with no log line and no Click. Clearing a button selects no
// other, so a group may end up with none selected.
void FakeOptionButton::SetValue(bool selected) {
    value = selected;
    Record(name_ + ".Value=" + Bool(selected));
    if (!selected) return;
    for (FakeWindow* w : platform_.windows) {
        for (auto& c : w->Controls()) {
            auto* other = dynamic_cast<FakeOptionButton*>(c.get());
            if (other && other != this && other->Parent() == Parent()) other->value = false;
        }
    }
}

// Plays the user's choice, where SetValue is the program's. Click runs after the group is updated,
// so the handler reads the new selection; choosing the selected button again runs it again.
void FakeOptionButton::Choose() {
    if (!enabled_) return;
    SetValue(true);
    if (Click) Click();
}

// The simulated failure is thrown before the list or the log changes, so a failed call leaves no
// trace in either.
void FakeListBox::AddItem(const std::string& item) {
    if (addItemFails) throw PlatformError("AddItem: the list cannot grow");
    items.push_back(item);
    Record(name_ + ".AddItem " + item);
}

void FakeListBox::RemoveItem(int index) {
    if (index < 0 || index >= ListCount()) throw PlatformError("RemoveItem: invalid index");
    items.erase(items.begin() + index);
    // Keeps the selection on the same item: with index 3 selected, removing item 1 moves it to 2,
    // and removing item 3 clears it to -1. Click does not run in either case.
    if (listIndex == index) {
        listIndex = -1;
    } else if (listIndex > index) {
        --listIndex;
    }
    Record(name_ + ".RemoveItem " + std::to_string(index));
}

// An index out of range reads as an empty string, while SetList throws for the same index.
std::string FakeListBox::List(int index) const {
    if (index < 0 || index >= ListCount()) return {};
    return items[static_cast<size_t>(index)];
}

void FakeListBox::SetList(int index, const std::string& item) {
    if (index < 0 || index >= ListCount()) throw PlatformError("List: invalid index");
    items[static_cast<size_t>(index)] = item;
    Record(name_ + ".List(" + std::to_string(index) + ")=" + item);
}

// Setting the index from code runs Click too, even when the index is unchanged, and after it is
// stored, so the handler sees the new one. -1 clears the selection and runs no handler.
void FakeListBox::SetListIndex(int index) {
    if (index < -1 || index >= ListCount()) throw PlatformError("ListIndex: invalid index");
    listIndex = index;
    Record(name_ + ".ListIndex=" + std::to_string(index));
    if (index >= 0 && Click) Click();
}

void FakeTimer::SetEnabled(bool on) {
    enabled = on;
    platform_.Record(name_ + ".Enabled=" + Bool(on));
}

// Time does not start a tick here: the interval is only stored, and a test calls this for each
// tick it wants. A disabled timer ignores the call.
void FakeTimer::Fire() {
    if (enabled && Tick) Tick();
}

void FakeCommonDialog::SetCancelError(bool on) {
    cancelError = on;
    platform_.Record(name_ + ".CancelError=" + Bool(on));
}

void FakeCommonDialog::SetDialogTitle(const std::string& title) {
    dialogTitle = title;
    platform_.Record(name_ + ".DialogTitle=" + title);
}

// Takes the next queued answer; with none queued the user is taken to have given up, so a test
// that forgets to prepare one gets a cancel and not a hang.
void FakeCommonDialog::ShowOpen() {
    platform_.Record(name_ + ".ShowOpen");
    OpenDialogAnswer answer;
    answer.kind = OpenDialogAnswer::Kind::GiveUp;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    switch (answer.kind) {
        case OpenDialogAnswer::Kind::Chosen:
            fileName = answer.fileName;
            fileTitle = answer.fileTitle;
            return;
        case OpenDialogAnswer::Kind::GiveUp:
            // The program sees a cancel in one of two ways: as an exception, which leaves the
            // earlier file name in place, or as a normal return with both names emptied.
            if (cancelError) throw CancelError();
            fileName.clear();
            fileTitle.clear();
            return;
        case OpenDialogAnswer::Kind::Fail:
            throw PlatformError("the Open dialog cannot be shown");
    }
}

// ---------------------------------------------------------------------------
// Window

FakeWindow::FakeWindow(FakePlatform& platform, const FormDesign& design, WindowEvents& events,
                       intptr_t handle)
    : platform_(platform),
      design_(design),
      events_(events),
      handle_(handle),
      state_(design.windowState),
      width_(design.clientWidth),
      height_(design.clientHeight) {}

// The platform holds plain pointers to its windows, so each one takes itself off the list here.
// The platform must therefore outlive its windows.
FakeWindow::~FakeWindow() {
    auto& all = platform_.windows;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void FakeWindow::Record(const std::string& what) {
    platform_.Record(design_.caption + "." + what);
}

// The request is logged even when the state is unchanged, but then no resize follows. Maximized
// takes the screen's size and Normal goes back to the design's size; any other state keeps the
// size and queues no Form_Resize.
void FakeWindow::SetWindowState(WindowState state) {
    Record("WindowState=" + std::to_string(static_cast<int>(state)));
    if (state == state_) return;
    state_ = state;
    if (state == WindowState::Maximized) {
        ResizeTo(platform_.screenWidth, platform_.screenHeight);
    } else if (state == WindowState::Normal) {
        ResizeTo(design_.clientWidth, design_.clientHeight);
    }
}

void FakeWindow::SetVisible(bool visible) {
    Record("Visible=" + Bool(visible));
    visible_ = visible;
    // The first showing queues one Form_Resize, and later ones queue none. A form designed as
    // maximized gets the screen's size only now, since SetWindowState was not called for it.
    if (visible && !shownOnce_) {
        shownOnce_ = true;
        if (state_ == WindowState::Maximized) {
            width_ = platform_.screenWidth;
            height_ = platform_.screenHeight;
        }
        platform_.Queue([this] {
            // Tested when the event runs, not when it is queued, because the window may have been
            // closed in between.
            if (!closed_) events_.Form_Resize();
        });
    }
}

// Form_Unload runs while the window still counts as open and visible. If it throws, as EndProcess
// does, closed_ stays false.
void FakeWindow::Close() {
    if (closed_) return;
    Record("Unload");
    events_.Form_Unload();
    closed_ = true;
    visible_ = false;
}

// The size changes at once but the event waits for DoEvents. Two resizes in a row give two events,
// and both handlers read the second size.
void FakeWindow::ResizeTo(double width, double height) {
    width_ = width;
    height_ = height;
    platform_.Queue([this] {
        if (!closed_) events_.Form_Resize();
    });
}

void FakeWindow::QueueMouseMove(float x, float y) {
    platform_.Queue([this, x, y] {
        if (!closed_) events_.Form_MouseMove(0, 0, x, y);
    });
}

void FakeWindow::UserClose() {
    Close();
}

// The window owns the control and the caller gets a plain pointer, valid for as long as the window
// keeps it. The pointer is taken before the move, which empties the local owner; growth of the
// vector does not move the control itself.
template <typename T, typename... Args>
T* FakeWindow::Adopt(const std::string& name, Control* parent, const ControlPlace& place) {
    auto control = std::make_unique<T>(platform_, name, parent, place);
    T* raw = control.get();
    controls_.push_back(std::move(control));
    return raw;
}

Frame* FakeWindow::AddFrame(const std::string& name, Control* parent, const ControlPlace& place,
                            const std::string& caption) {
    auto* c = Adopt<FakeFrame>(name, parent, place);
    c->caption = caption;
    return c;
}

Label* FakeWindow::AddLabel(const std::string& name, Control* parent, const ControlPlace& place,
                            const std::string& caption, const FontSpec& font, bool wordWrap) {
    auto* c = Adopt<FakeLabel>(name, parent, place);
    c->caption = caption;
    c->font = font;
    c->wordWrap = wordWrap;
    return c;
}

TextBox* FakeWindow::AddTextBox(const std::string& name, Control* parent,
                                const ControlPlace& place) {
    return Adopt<FakeTextBox>(name, parent, place);
}

OptionButton* FakeWindow::AddOptionButton(const std::string& name, Control* parent,
                                          const ControlPlace& place, const std::string& caption) {
    auto* c = Adopt<FakeOptionButton>(name, parent, place);
    c->caption = caption;
    return c;
}

ListBox* FakeWindow::AddListBox(const std::string& name, Control* parent,
                                const ControlPlace& place) {
    return Adopt<FakeListBox>(name, parent, place);
}

CommandButton* FakeWindow::AddCommandButton(const std::string& name, Control* parent,
                                            const ControlPlace& place, const std::string& caption,
                                            bool isDefault, bool isCancel) {
    auto* c = Adopt<FakeCommandButton>(name, parent, place);
    c->caption = caption;
    c->isDefault = isDefault;
    c->isCancel = isCancel;
    return c;
}

Line* FakeWindow::AddLine(const std::string& name, Control* parent, double x1, double y1, double x2,
                          double y2) {
    // The place is the box around the line: from (300, 100) to (100, 400) it has left 100, top
    // 100, width 200 and height 300. The box loses the line's direction, so the end points are
    // stored as given too.
    ControlPlace place{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
    auto* c = Adopt<FakeLine>(name, parent, place);
    c->x1 = x1, c->y1 = y1, c->x2 = x2, c->y2 = y2;
    return c;
}

PictureBox* FakeWindow::AddPictureBox(const std::string& name, Control* parent,
                                      const ControlPlace& place, const std::vector<uint8_t>& image,
                                      bool autoSize) {
    auto* c = Adopt<FakePictureBox>(name, parent, place);
    c->image = image;
    c->autoSize = autoSize;
    return c;
}

FakeMovieHost::FakeMovieHost(FakePlatform& platform, std::string name, Control* parent,
                             const ControlPlace& place)
    : FakeControl(platform, std::move(name), parent, place) {
    auto fakeClock = std::make_unique<FakeMovieClock>();
    // The core takes ownership of the clock, so the plain pointer that AdvanceClock needs must be
    // fetched before the move. It is valid only while this core exists.
    clock = fakeClock.get();
    core_ =
        std::make_unique<MovieHostCore>(*this, std::move(fakeClock), MovieHostCore::Mode::Inline);
    // Must follow the creation of the core, to which it hands the first view.
    UpdateView();
}

FakeMovieHost::~FakeMovieHost() {
    // The host goes first, so that its thread never wakes what is gone.
    core_.reset();
}

// A copy of the source is kept because StartThread has to give it to a new core.
void FakeMovieHost::SetSource(std::shared_ptr<FrameSource> s) {
    source = s;
    core_->SetSource(std::move(s));
}

void FakeMovieHost::Post(std::function<void()> command, bool changesPicture) {
    if (changesPicture) ++invalidations;
    core_->Post(std::move(command), changesPicture);
}

void FakeMovieHost::Call(std::function<void()> query, std::function<void()> whileWaiting) {
    core_->Call(std::move(query), whileWaiting);
}

// The core works from its own view, so a move must pass the new place on to it.
void FakeMovieHost::Move(double left, double top, double width, double height) {
    FakeControl::Move(left, top, width, height);
    UpdateView();
}

// Divides the form's units by 15 to get those of the view: a left edge of 4800 becomes 320. The
// surface is the whole screen, cut to whole numbers, and not the control's own area.
void FakeMovieHost::UpdateView() {
    MovieView v;
    v.left = place_.left / 15;
    v.top = place_.top / 15;
    v.width = place_.width / 15;
    v.height = place_.height / 15;
    v.surfaceWidth = static_cast<int>(platform_.screenWidth / 15);
    v.surfaceHeight = static_cast<int>(platform_.screenHeight / 15);
    core_->SetView(v);
}

// The count changes under the mutex that HandleEventsUntil holds while it compares, so a wake
// cannot slip in between its test and its sleep. Notifying after the lock is released spares the
// woken thread a wait for it.
void FakeMovieHost::Wake() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        ++wakes;
    }
    woken_.notify_all();
}

// The condition is tested first, so one that already holds returns without running any event.
// There is no time limit: a condition that never comes true keeps the loop going.
void FakeMovieHost::HandleEventsUntil(const std::function<bool()>& done) {
    while (!done()) {
        platform_.DoEvents();
        std::unique_lock<std::mutex> lock(wakeMutex_);
        // A wake that came after DoEvents but before this lock is already in the count and does
        // not end the wait. The limit of one millisecond covers that case, after which the
        // condition is tested again.
        const int seen = wakes.load();
        woken_.wait_for(lock, std::chrono::milliseconds(1), [&] { return wakes.load() != seen; });
    }
}

// The order matters: the clock moves first, so that RunDue finds the work that has become due, and
// the picture is taken after that work has run.
void FakeMovieHost::AdvanceClock(double ms) {
    clock->Advance(ms);
    core_->RunDue();
    core_->TakePicture();
}

// Replaces the inline core with one made in the constructor's default mode. The time, view and
// source are carried over. The old clock goes away with the old core, so its time is read and the
// pointer changed before the replacement.
void FakeMovieHost::StartThread() {
    auto fakeClock = std::make_unique<FakeMovieClock>();
    fakeClock->now.store(clock->now.load());
    clock = fakeClock.get();
    const MovieView view = core_->View();
    core_ = std::make_unique<MovieHostCore>(*this, std::move(fakeClock));
    core_->SetView(view);
    core_->SetSource(source);
}

MovieHost* FakeWindow::AddMovieHost(const std::string& name, const ControlPlace& place) {
    return Adopt<FakeMovieHost>(name, nullptr, place);
}

Timer* FakeWindow::AddTimer(const std::string& name, int interval, bool enabled) {
    auto timer = std::make_unique<FakeTimer>(platform_, name);
    // Set directly, so the starting state does not appear in the log as a SetEnabled call would.
    timer->interval = interval;
    timer->enabled = enabled;
    Timer* raw = timer.get();
    timers_.push_back(std::move(timer));
    return raw;
}

CommonDialog* FakeWindow::AddCommonDialog(const std::string& name) {
    auto dialog = std::make_unique<FakeCommonDialog>(platform_, name);
    CommonDialog* raw = dialog.get();
    dialogs_.push_back(std::move(dialog));
    return raw;
}

FakeTimer* FakeWindow::FindTimer(const std::string& name) const {
    for (auto& t : timers_) {
        if (t->Name() == name) return t.get();
    }
    return nullptr;
}

// Gives the window's first dialog whatever name is asked for, or null when it has none.
FakeCommonDialog* FakeWindow::FindCommonDialog(const std::string& name) const {
    (void)name;
    return dialogs_.empty() ? nullptr : dialogs_.front().get();
}

// ---------------------------------------------------------------------------
// Files

class FakeInputFile : public InputFile {
  public:
    explicit FakeInputFile(std::string bytes) : bytes_(std::move(bytes)) {}
    size_t Read(char* buffer, size_t size) override {
        // pos_ never passes the end, so the subtraction cannot wrap round. At the end n is 0,
        // which tells the reader that nothing is left.
        size_t n = std::min(size, bytes_.size() - pos_);
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

  private:
    std::string bytes_;
    size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Platform

FakePlatform::FakePlatform() = default;
FakePlatform::~FakePlatform() = default;

// Queries are logged like actions, so a test can check when, and how often, the program asked.
bool FakePlatform::PrevInstance() {
    Record("PrevInstance");
    return prevInstance;
}

std::string FakePlatform::ProgramFolder() {
    Record("ProgramFolder");
    return programFolder;
}

std::string FakePlatform::CommandLineArguments() {
    Record("CommandLineArguments");
    return arguments;
}

bool FakePlatform::SaverInHostWindow() {
    Record("SaverInHostWindow");
    return saverInHostWindow;
}

// Queued answers are given in order, then OK. The buttons are only logged, so an answer need not
// match the ones the box would show.
MsgBoxResult FakePlatform::MsgBox(const std::string& prompt, int buttons,
                                  const std::string& title) {
    Record("MsgBox(" + prompt + ", " + std::to_string(buttons) + ", " + title + ")");
    if (msgBoxAnswers.empty()) return MsgBoxResult::OK;
    MsgBoxResult r = msgBoxAnswers.front();
    msgBoxAnswers.pop_front();
    return r;
}

// Throwing keeps the code after the call from running, as the end of a process would. Unlike a
// real end, the stack is unwound and destructors run; the test has to catch ProcessEnded.
void FakePlatform::EndProcess() {
    Record("EndProcess");
    ++processEnds;
    throw ProcessEnded{};
}

std::unique_ptr<InputFile> FakePlatform::OpenForInput(const std::string& path) {
    Record("OpenForInput " + path);
    // An unreadable path fails to open even if it has contents, while FileExists still reports it.
    // That lets a test tell a missing file from one that cannot be read.
    if (unreadable.count(path)) return nullptr;
    auto it = files.find(path);
    if (it == files.end()) return nullptr;
    // The reader gets its own copy of the bytes, so replacing the file later does not change what
    // it reads.
    return std::make_unique<FakeInputFile>(it->second);
}

bool FakePlatform::FileExists(const std::string& path) {
    Record("FileExists " + path);
    return files.count(path) > 0 || unreadable.count(path) > 0;
}

bool FakePlatform::ReplaceFile(const std::string& path, std::string_view bytes) {
    Record("ReplaceFile " + path);
    if (writesFail) return false;
    // The folder is the path up to and including its last separator, so entries in readOnlyFolders
    // must end with one. If there is no separator, npos + 1 wraps to 0 and the folder is empty.
    if (readOnlyFolders.count(path.substr(0, path.rfind(separator) + 1))) return false;
    files[path] = std::string(bytes);
    return true;
}

// Compares the text as given, so the folder needs its closing separator to agree with ReplaceFile.
// writesFail plays no part, so a folder can count as writable and still refuse the write.
bool FakePlatform::FolderIsWritable(const std::string& folder) {
    Record("FolderIsWritable " + folder);
    return readOnlyFolders.count(folder) == 0;
}

std::string FakePlatform::UserSettingsFolder() {
    Record("UserSettingsFolder");
    if (userFolder.empty()) throw PlatformError("no user folder");
    return userFolder;
}

void FakePlatform::Randomize() {
    Record("Randomize");
}

// Hands out the prepared numbers in order, then 0, which makes random choices repeatable.
double FakePlatform::Rnd() {
    Record("Rnd");
    if (randomValues.empty()) return 0;
    double r = randomValues.front();
    randomValues.pop_front();
    return r;
}

// A resize handler that resizes its window again queues one more event, which runs in the next
// call, so such a handler cannot keep this loop going.
void FakePlatform::DoEvents() {
    Record("DoEvents");
    // Only the events already queued: those they queue wait for the next yield.
    std::deque<std::function<void()>> now;
    now.swap(pending);
    while (!now.empty()) {
        auto event = std::move(now.front());
        now.pop_front();
        event();
    }
}

int32_t FakePlatform::SetCursorPos(int32_t x, int32_t y) {
    Record("SetCursorPos(" + std::to_string(x) + ", " + std::to_string(y) + ")");
    cursor = {x, y};
    return 1;
}

// Models a counter and not a switch: two calls with 0 need two with a nonzero value to undo them,
// and the new count is returned.
int32_t FakePlatform::ShowCursor(int32_t bShow) {
    Record("ShowCursor(" + std::to_string(bShow) + ")");
    cursorCount += bShow ? 1 : -1;
    return cursorCount;
}

int32_t FakePlatform::SystemParametersInfoA(uint32_t uAction, int32_t uParam, void* lpvParam,
                                            uint32_t fuWinIni) {
    std::string param = "null";
    if (lpvParam) {
        // The parameter is read as the address of a char pointer, so callers must pass that and
        // not the text itself. The log tells apart "null" (no address), "&null" (a null pointer
        // there) and the quoted text.
        const char* text = *static_cast<const char* const*>(lpvParam);
        param = text ? "&\"" + std::string(text) + "\"" : "&null";
    }
    Record("SystemParametersInfoA(" + std::to_string(uAction) + ", " + std::to_string(uParam) +
           ", " + param + ", " + std::to_string(fuWinIni) + ")");
    return 1;
}

int32_t FakePlatform::SetWindowPos(intptr_t hwnd, intptr_t hwndInsertAfter, int32_t x, int32_t y,
                                   int32_t cx, int32_t cy, uint32_t wFlags) {
    // The log names the window by its caption, since handles depend on the order of creation; "?"
    // marks a handle that belongs to no listed window. The position, size and flags are only
    // logged, and the window itself does not move.
    std::string window = "?";
    for (FakeWindow* w : windows) {
        if (w->hWnd() == hwnd) window = w->Caption();
    }
    Record("SetWindowPos(" + window + ", " + std::to_string(hwndInsertAfter) + ", " +
           std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(cx) + ", " +
           std::to_string(cy) + ", 0x" +
           [&] {
               std::ostringstream o;
               o << std::hex << wFlags;
               return o.str();
           }() +
           ")");
    // Other values of hwndInsertAfter leave the flag as it was.
    if (hwndInsertAfter == HWND_TOPMOST) topmost = true;
    if (hwndInsertAfter == HWND_NOTOPMOST) topmost = false;
    return 1;
}

int32_t FakePlatform::GetCursorPos(PointApi* lpPoint) {
    Record("GetCursorPos");
    if (lpPoint) *lpPoint = cursor;
    return 1;
}

// The caller owns the window, while the platform lists a plain pointer that the window's
// destructor removes. Each form gets a new handle, by which SetWindowPos finds it.
std::unique_ptr<Window> FakePlatform::CreateForm(const FormDesign& design, WindowEvents& events) {
    Record("CreateForm " + design.caption);
    auto window = std::make_unique<FakeWindow>(*this, design, events, nextHandle_++);
    windows.push_back(window.get());
    return window;
}

// With equal captions the window created first wins, and null means that none matches.
FakeWindow* FakePlatform::FindWindow(const std::string& caption) const {
    for (FakeWindow* w : windows) {
        if (w->Caption() == caption) return w;
    }
    return nullptr;
}

// A test notes calls.size() before an action and passes it as the start, so that earlier calls are
// left out. The prefix "SetWindowPos(" picks those calls whatever their arguments, and an empty
// prefix picks every call from there on.
std::vector<std::string> FakePlatform::CallsFrom(size_t from, const std::string& prefix) const {
    std::vector<std::string> out;
    for (size_t i = from; i < calls.size(); ++i) {
        if (calls[i].compare(0, prefix.size(), prefix) == 0) out.push_back(calls[i]);
    }
    return out;
}

// Settings are shared by the whole process, so they are reset before a test starts as well as
// after it ends.
FakeEnvironment::FakeEnvironment() {
    Module1::ResetSettings();
    SetPlatform(&platform);
}

FakeEnvironment::~FakeEnvironment() {
    // Unregistered in the destructor's body, while the platform member still exists, so that the
    // global pointer never refers to a destroyed object.
    SetPlatform(nullptr);
    Module1::ResetSettings();
}

}  // namespace zel::fake
