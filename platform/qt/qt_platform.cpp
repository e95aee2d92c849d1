/*
 * Supplies the process-level services of the program on Linux, from the instance lock and message
 * boxes to files, random numbers and the pointer. The toolkit starts late, through EnsureGui, so
 * arguments and lock can be handled before it exists. Windows from CreateForm enter themselves in
 * windows_ under a handle and leave it when destroyed; SetWindowPos, CloseAllWindows and
 * AnyWindowOpen work from that table. ReadHostArguments has to run before HostWindow, which
 * answers from what it stored. After EndOnSignals a signal travels through a pipe to a thread,
 * which has the GUI thread close the windows and then ends the process.
 */
#include "platform/qt/qt_platform.h"

#include "platform/qt/pulse_output.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/qt/posix_files.h"
#include "platform/qt/pulse_output.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/x11_host.h"

namespace zel::qt {

// The length is passed along, so a NUL inside the text does not cut it short. Bytes that are not
// valid UTF-8 become replacement characters and do not survive a round trip through FromQ.
QString ToQ(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQ(const QString& text) {
    return text.toUtf8().toStdString();
}

namespace {

// Owns the descriptor it is given: nobody else may close it, and it is closed with the object.
class PosixInputFile : public InputFile {
  public:
    explicit PosixInputFile(int fd) : fd_(fd) {}
    ~PosixInputFile() override { ::close(fd_); }
    // Returns as soon as some bytes are there, so the count may be below the size asked for. Zero
    // stands for the end of the file and for a read error alike; only an interrupted call is tried
    // again.
    size_t Read(char* buffer, size_t size) override {
        for (;;) {
            ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) return 0;
        }
    }

  private:
    int fd_;
};

// FNV-1a: stable across builds and runs, unlike std::hash.
uint64_t StableHash(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    // Unsigned, so that a byte of 0x80 or above enters the hash as 128 to 255 and is not
    // sign-extended over the upper bits.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The kernel's link names the running binary whatever argv[0] says. An empty result means the link
// could not be read.
std::string ExecutablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return path.string();
}

// Null when there is no screen at all, so callers need a fallback.
const QScreen* ScreenOf(const QWidget* widget) {
    if (widget && widget->screen()) return widget->screen();
    return QGuiApplication::primaryScreen();
}

}  // namespace

// A twip is 1/1440 inch: at 96 dots per inch a pixel is 1440 / 96 = 15 twips, at 120 it is 12.
// Without a screen, or with a useless resolution, 96 is assumed, so the result is always above
// zero and can be divided by.
double TwipsPerPixelX(const QWidget* widget) {
    const QScreen* s = ScreenOf(widget);
    double dpi = s ? s->logicalDotsPerInchX() : 96.0;
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

double TwipsPerPixelY(const QWidget* widget) {
    const QScreen* s = ScreenOf(widget);
    double dpi = s ? s->logicalDotsPerInchY() : 96.0;
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

int TwipsToPixelsX(double twips, const QWidget* widget) {
    return static_cast<int>(std::lround(twips / TwipsPerPixelX(widget)));
}

int TwipsToPixelsY(double twips, const QWidget* widget) {
    return static_cast<int>(std::lround(twips / TwipsPerPixelY(widget)));
}

QtPlatform::QtPlatform(std::vector<std::string> arguments, int& argc, char** argv)
    : arguments_(std::move(arguments)), argc_(argc), argv_(argv) {
    // A fixed seed: until Randomize is called, Rnd gives the same sequence in each run.
    random_.seed(0);
}

QtPlatform::~QtPlatform() {
    // Drops only the table's pointers; the windows belong to whoever called CreateForm.
    windows_.clear();
    if (lockFd_ >= 0) ::close(lockFd_);
}

void QtPlatform::EnsureGui() {
    if (QCoreApplication::instance()) return;
    app_ = std::make_unique<QApplication>(argc_, argv_);
    // Closing a message box or a form must not end the event loop by itself. QtWindow::Close quits
    // once no registered window is open.
    app_->setQuitOnLastWindowClosed(false);
    app_->setApplicationName("ZEL");
    app_->setWindowIcon(AppIcon());
    // Published last, so the signal thread sees either null or an application that is completely
    // set up.
    guiApp_ = app_.get();
}

// User and program path both go into the name, so two users, or two copies in different folders,
// do not block each other. The longest result has 36 characters and fits the buffer.
std::string QtPlatform::InstanceLockName(const std::string& programPath) {
    char name[64];
    std::snprintf(name, sizeof name, "zel-%u-%016llx.lock", static_cast<unsigned>(::geteuid()),
                  static_cast<unsigned long long>(StableHash(programPath)));
    return name;
}

// True when another holder has the lock; false when this process has just taken it and keeps it.
// Failing to find out is an exception, not an answer.
bool QtPlatform::PrevInstance() {
    std::error_code ec;
    std::string exe = ExecutablePath();
    std::string canonical = std::filesystem::weakly_canonical(exe, ec).string();
    if (ec || canonical.empty()) canonical = exe;
    // Only a folder and a file of this user's own take part: another user's
    // file never decides whether the program runs. Without one the step
    // fails, and the start goes on as if no other instance ran.
    std::string where;
    const int folder = posix::OpenLockFolder(where);
    if (folder < 0) throw PlatformError("no private folder for the instance lock");
    const int fd = posix::OpenLockFile(folder, InstanceLockName(canonical));
    ::close(folder);
    if (fd < 0) throw PlatformError("cannot open the instance lock in " + where);
    // The lock lives as long as the descriptor, that is the process: a crash
    // cannot leave a stale lock behind.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return true;
        throw PlatformError("cannot take the instance lock in " + where);
    }
    lockFd_ = fd;
    lockFolder_ = where;
    return false;
}

// The folder comes without a trailing slash: /opt/app/prog gives /opt/app. Only a program directly
// under the root gives "/".
std::string QtPlatform::ProgramFolder() {
    std::string exe = ExecutablePath();
    if (exe.empty()) throw PlatformError("cannot find the program's own file");
    std::string folder = std::filesystem::path(exe).parent_path().string();
    return folder.empty() ? "/" : folder;
}

// Only the first argument decides whether the program is hosted; if it is neither switch, the rest
// is not looked at and the result is true. Once hosted, a -window-id anywhere in the list beats
// the environment variable, and the last one beats those before it: "-root -window-id 0x2a" draws
// into 0x2a.
bool QtPlatform::ReadHostArguments(std::string& error) {
    if (arguments_.empty()) return true;
    auto isSwitch = [](const std::string& arg, const char* name) {
        return arg == std::string("-") + name || arg == std::string("--") + name;
    };
    const std::string& first = arguments_.front();
    // isSwitch compares the whole argument, so the forms with "=" need a prefix test of their own.
    const bool windowFirst = isSwitch(first, "window-id") || first.rfind("-window-id=", 0) == 0 ||
                             first.rfind("--window-id=", 0) == 0;
    if (!isSwitch(first, "root") && !windowFirst) return true;
    hosted_ = true;
    std::string id;
    bool idGiven = false;
    for (size_t i = 0; i < arguments_.size(); ++i) {
        const std::string& arg = arguments_[i];
        const size_t equals = arg.find('=');
        // Without an equals sign the position is npos, and substr then takes the whole argument.
        const std::string name = arg.substr(0, equals);
        if (!isSwitch(name, "window-id")) continue;
        idGiven = true;
        if (equals != std::string::npos) {
            id = arg.substr(equals + 1);
        } else if (i + 1 < arguments_.size()) {
            // Steps over the value too, so that it is not examined as a switch in the next round.
            id = arguments_[++i];
        } else {
            // The last switch counts even without a value, so a number given earlier is dropped.
            id.clear();
        }
    }
    if (!idGiven) {
        const char* variable = std::getenv("XSCREENSAVER_WINDOW");
        if (!variable || !*variable) {
            // Only noted here: asking for the root window needs the toolkit, which HostWindow
            // starts later.
            hostIsRoot_ = true;
            return true;
        }
        if (!x11::ParseWindowId(variable, hostWindow_)) {
            error = std::string("XSCREENSAVER_WINDOW holds no window number: '") + variable + "'";
            return false;
        }
        return true;
    }
    if (!x11::ParseWindowId(id, hostWindow_)) {
        error =
            "-window-id needs a window number (decimal, or hexadecimal after 0x), not '" + id + "'";
        return false;
    }
    return true;
}

// The root window is looked up on the first call and then remembered.
uint32_t QtPlatform::HostWindow() {
    if (!hosted_) return 0;
    if (hostIsRoot_ && hostWindow_ == 0) {
        EnsureGui();
        hostWindow_ = x11::RootWindow();
    }
    return hostWindow_;
}

namespace {

// At file scope because a signal handler receives no object. The read end also tells EndOnSignals
// that it has already run.
int signalPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions. write is one; closing windows is not, so
// that is left to the thread at the other end of the pipe.
void OnEndSignal(int) {
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

// Long enough for the unload sequence, short enough that the program is gone
// within half a second of the signal whatever it was doing.
constexpr auto kEndGrace = std::chrono::milliseconds(300);

}  // namespace

void QtPlatform::EndOnSignals() {
    // Without a pipe no handler is installed, and the signals keep their default action.
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC) != 0) return;
    std::thread([this] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        // With no toolkit running there are no windows to close, and the process ends at once.
        if (QCoreApplication* app = guiApp_.load()) {
            // Windows may be touched only on the GUI thread, so the closing is queued there. If
            // that thread is busy or an unload takes too long, the sleep below runs out and this
            // thread ends the process.
            QMetaObject::invokeMethod(
                app,
                [this] {
                    CloseAllWindows();
                    std::_Exit(0);
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(kEndGrace);
        }
        std::_Exit(0);
    }).detach();
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // Lets many interrupted system calls resume instead of failing with EINTR elsewhere in the
    // program.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

void QtPlatform::CloseAllWindows() {
    // Collected first, because Close runs the form's unload handler, which may change the table
    // while it is being walked.
    std::vector<QtWindow*> open;
    for (auto& [handle, window] : windows_)
        open.push_back(window);
    for (QtWindow* window : open)
        window->Close();
}

std::string QtPlatform::CommandLineArguments() {
    std::string text;
    for (size_t i = 0; i < arguments_.size(); ++i) {
        if (i > 0) text += ' ';
        text += arguments_[i];
    }
    return text;
}

// `buttons` packs two choices: bits 4 to 6 pick the icon, bits 0 to 2 the buttons. 0x24, for
// instance, splits into 0x20 and 4. A button set not handled below gets a single OK.
MsgBoxResult QtPlatform::MsgBox(const std::string& prompt, int buttons, const std::string& title) {
    EnsureGui();
    QMessageBox box;
    box.setWindowTitle(ToQ(title));
    box.setText(ToQ(prompt));
    switch (buttons & 0x70) {
        case vbCritical:
            box.setIcon(QMessageBox::Critical);
            break;
        case vbQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case vbExclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case vbInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    switch (buttons & 0x7) {
        case vbOKCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.button(QMessageBox::Cancel)->setText(ToQ("キャンセル"));
            break;
        case vbYesNo:
            // The texts that a Japanese system gives these buttons, which the
            // questions of the program name.
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.button(QMessageBox::Yes)->setText(ToQ("はい"));
            box.button(QMessageBox::No)->setText(ToQ("いいえ"));
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return MsgBoxResult::Cancel;
        case QMessageBox::Yes:
            return MsgBoxResult::Yes;
        case QMessageBox::No:
            return MsgBoxResult::No;
        default:
            return MsgBoxResult::OK;
    }
}

void QtPlatform::EndProcess() {
    // Has to come before _Exit, which runs no destructors and no exit handlers. The instance lock
    // needs no step here: the kernel closes the descriptor.
    FinishAudioOutputs(150);
    std::_Exit(0);
}

std::unique_ptr<InputFile> QtPlatform::OpenForInput(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Asked of the open descriptor, not of the path, so the file checked is the file read. A
    // folder can also be opened for reading and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixInputFile>(fd);
}

bool QtPlatform::FileExists(const std::string& path) {
    struct stat st {};
    // Folders count as existing too. A symbolic link is followed, so one that points nowhere
    // counts as missing.
    if (::stat(path.c_str(), &st) == 0) return true;
    // Anything but "no such file" (a folder we may not search, say) may hide
    // an existing file: count it as there.
    return errno != ENOENT && errno != ENOTDIR;
}

bool QtPlatform::ReplaceFile(const std::string& path, std::string_view bytes) {
    return posix::ReplaceFile(path, bytes);
}

bool QtPlatform::FolderIsWritable(const std::string& folder) {
    return posix::FolderIsWritable(folder);
}

std::string QtPlatform::UserSettingsFolder() {
    return posix::UserSettingsFolder();
}

void QtPlatform::Randomize() {
    random_.seed(
        static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

// At least 0 and below 1.
double QtPlatform::Rnd() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_);
}

// Handles what is waiting and returns without waiting for more. Handlers run inside this call, so
// the caller's state may have changed afterwards.
void QtPlatform::DoEvents() {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Screen pixels count from the primary screen's top-left corner, as the
// system's do; other screens may lie left of it or above it.
static QPoint PrimaryOrigin() {
    const std::vector<QRect> screens = SaverScreens();
    return screens.empty() ? QPoint() : screens.front().topLeft();
}

int32_t QtPlatform::SetCursorPos(int32_t x, int32_t y) {
    EnsureGui();
    // With the primary screen's corner at (1920, 0), x = 10 lands at 1930 in Qt's coordinates.
    // GetCursorPos subtracts the same corner.
    QCursor::setPos(QGuiApplication::primaryScreen(), PrimaryOrigin() + QPoint(x, y));
    return 1;
}

int32_t QtPlatform::ShowCursor(int32_t bShow) {
    EnsureGui();
    // Calls add up: two hides lead to -2, and the pointer returns only after two shows.
    cursorCount_ += bShow ? 1 : -1;
    // Hidden while the display counter is below zero, as the system counter.
    bool hide = cursorCount_ < 0;
    // Qt stacks override cursors, so one is pushed on crossing below zero and popped on crossing
    // back, not on each call.
    if (hide && !cursorHidden_) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        cursorHidden_ = true;
    } else if (!hide && cursorHidden_) {
        QGuiApplication::restoreOverrideCursor();
        cursorHidden_ = false;
    }
    return cursorCount_;
}

int32_t QtPlatform::SystemParametersInfoA(uint32_t, int32_t, void*, uint32_t) {
    // The desktop's screen saving has no such switch here.
    return 1;
}

// Only the stacking and the show flag are acted on; position and size are ignored. An unknown
// handle gives 0.
int32_t QtPlatform::SetWindowPos(intptr_t hwnd, intptr_t hwndInsertAfter, int32_t, int32_t, int32_t,
                                 int32_t, uint32_t wFlags) {
    QtWindow* window = WindowOf(hwnd);
    if (!window) return 0;
    if (hwndInsertAfter == HWND_TOPMOST) window->SetTopmost(true);
    if (hwndInsertAfter == HWND_NOTOPMOST) window->SetTopmost(false);
    if (wFlags & SWP_SHOWWINDOW) window->SetVisible(true);
    return 1;
}

int32_t QtPlatform::GetCursorPos(PointApi* lpPoint) {
    if (!lpPoint) return 0;
    EnsureGui();
    QPoint p = QCursor::pos(QGuiApplication::primaryScreen()) - PrimaryOrigin();
    lpPoint->x = p.x();
    lpPoint->y = p.y();
    return 1;
}

std::unique_ptr<Window> QtPlatform::CreateForm(const FormDesign& design, WindowEvents& events) {
    EnsureGui();
    // Handles count up from 1 and are not reused, so an old handle cannot reach a newer window.
    return std::make_unique<QtWindow>(*this, design, events, nextHandle_++);
}

bool QtPlatform::AnyWindowOpen() const {
    for (auto& [handle, window] : windows_) {
        // A closed window stays in the table until it is destroyed, so being listed does not mean
        // being open.
        if (!window->Closed()) return true;
    }
    return false;
}

void QtPlatform::Register(QtWindow* window) {
    windows_[window->hWnd()] = window;
}

void QtPlatform::Unregister(QtWindow* window) {
    windows_.erase(window->hWnd());
}

QtWindow* QtPlatform::WindowOf(intptr_t handle) const {
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second;
}

}  // namespace zel::qt
