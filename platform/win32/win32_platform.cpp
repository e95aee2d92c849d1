/*
 * Carries out the platform interface with Win32 calls, turning UTF-8 texts into UTF-16 on the way
 * in and back on the way out. InitializeProcess has to run first: it fixes the screen resolution
 * that the twip conversions read, and registers the window classes. Forms enter and leave
 * openForms_ through FormOpened and FormDestroyed; that list keeps RunMessageLoop going and tells
 * Dispatch which windows want dialog keys. EndProcess lets the sound fade and then ends the
 * process without unwinding.
 */
#include "platform/win32/win32_platform.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/win32/wasapi_output.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_window.h"

namespace zel::win32 {

namespace {

// Any start of the program, whatever its folder, sees this one name.
constexpr wchar_t kInstanceMutexName[] = L"ZEL-2.01-instance";

// The one writable copy, set by InitializeProcess; the rest of the code reads it through
// ScreenDpi.
Dpi& MutableDpi() {
    static Dpi dpi;
    return dpi;
}

// Owns a handle and closes it at the end. Null and INVALID_HANDLE_VALUE both count as no handle,
// as Win32 calls use one or the other for failure. Copying is forbidden because two owners would
// close the same handle twice.
class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (Valid()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return h_; }
    HANDLE Release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }

  private:
    HANDLE h_;
};

class Win32InputFile : public InputFile {
  public:
    explicit Win32InputFile(HANDLE file) : file_(file) {}
    size_t Read(char* buffer, size_t size) override {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD got = 0;
        // A read error gives 0, just like the end of the file, so the caller sees only that no
        // more data comes.
        if (!ReadFile(file_.Get(), buffer, want, &got, nullptr)) return 0;
        return got;
    }

  private:
    Handle file_;
};

}  // namespace

const Dpi& ScreenDpi() {
    return MutableDpi();
}

// A twip is 1/1440 inch: at 96 dpi a pixel is 15 twips, so 100 twips are 6.67 pixels and round to
// 7. Halves round away from zero.
int PixelsX(double twips) {
    return static_cast<int>(std::lround(twips * ScreenDpi().x / 1440.0));
}

int PixelsY(double twips) {
    return static_cast<int>(std::lround(twips * ScreenDpi().y / 1440.0));
}

// Does not round, so a pixel at 144 dpi is exactly 10 twips.
double TwipsX(double pixels) {
    return pixels * 1440.0 / ScreenDpi().x;
}

double TwipsY(double pixels) {
    return pixels * 1440.0 / ScreenDpi().y;
}

void InitializeProcess() {
    // System-wide DPI awareness (the manifest asks for it too): twips then
    // convert at the screen's real resolution, not at a virtualised 96.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using SetContext = BOOL(WINAPI*)(HANDLE);
    // Looked up at run time because older Windows versions lack the function; a direct import
    // would keep the program from starting there. If it is missing or refuses, the older call
    // below does the job.
    auto setContext = user32 ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                                   GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                             : nullptr;
    // DPI_AWARENESS_CONTEXT_SYSTEM_AWARE
    if (!setContext || !setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-2))))
        SetProcessDPIAware();

    // Read only after the awareness is set, since Windows reports 96 to a process that is not
    // aware. The lower limit of 1 keeps TwipsX and TwipsY from dividing by zero.
    HDC screen = GetDC(nullptr);
    MutableDpi().x = std::max(1, GetDeviceCaps(screen, LOGPIXELSX));
    MutableDpi().y = std::max(1, GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    RegisterWindowClasses();
}

Win32Platform::Win32Platform() {
    Randomize();
}

Win32Platform::~Win32Platform() = default;

bool Win32Platform::PrevInstance() {
    // The handle stays open for the process's life: the name exists as long
    // as this instance runs and vanishes with it, even after a crash.
    if (instanceMutex_) return false;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
    // Read at once, before another call can change it: CreateMutexW also succeeds when the name
    // exists and tells so only here.
    const DWORD error = GetLastError();
    if (!mutex) return error == ERROR_ACCESS_DENIED;  // held by another user's instance
    if (error == ERROR_ALREADY_EXISTS) {
        // Keeping this handle would hold the name alive after the first instance has ended.
        CloseHandle(mutex);
        return true;
    }
    instanceMutex_ = mutex;
    return false;
}

std::string Win32Platform::ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) throw PlatformError("the program's file name is not known");
        // A name that does not fit fills the whole buffer, so only a smaller count is complete.
        // The buffer doubles from 260 up to 33280 characters before the search is given up.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) throw PlatformError("the program's file name is too long");
        path.resize(path.size() * 2);
    }
    return Narrow(FolderOf(path));
}

std::string Win32Platform::CommandLineArguments() {
    const wchar_t* line = GetCommandLineW();
    return line ? Narrow(ArgumentTextOf(line)) : std::string();
}

MsgBoxResult Win32Platform::MsgBox(const std::string& prompt, int buttons,
                                   const std::string& title) {
    const int answer = MessageBoxW(nullptr, Widen(prompt).c_str(), Widen(title).c_str(),
                                   static_cast<UINT>(buttons) | MB_SETFOREGROUND);
    switch (answer) {
        case IDCANCEL:
            return MsgBoxResult::Cancel;
        case IDYES:
            return MsgBoxResult::Yes;
        case IDNO:
            return MsgBoxResult::No;
        // Also taken when the box could not be shown and MessageBoxW returned 0.
        default:
            return MsgBoxResult::OK;
    }
}

void Win32Platform::EndProcess() {
    // The sound fades out first (a wait of tens of milliseconds at most).
    FinishAudioOutputs(150);
    // At once, whatever the movie thread is doing: ExitProcess would first
    // stop the other threads and then run the libraries' detach code, which
    // can wait for a lock that a stopped thread held.
    TerminateProcess(GetCurrentProcess(), 0);
    ExitProcess(0);
}

std::unique_ptr<InputFile> Win32Platform::OpenForInput(const std::string& path) {
    // Shares everything, so that reading does not stop another program from writing, renaming or
    // deleting the file.
    HANDLE file = CreateFileW(
        Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32InputFile>(file);
}

bool Win32Platform::FileExists(const std::string& path) {
    if (GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // Something that cannot be looked at still exists.
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

bool Win32Platform::ReplaceFile(const std::string& path, std::string_view bytes) {
    return ReplaceFileSafely(Widen(path), bytes);
}

bool Win32Platform::FolderIsWritable(const std::string& folder) {
    // The namespace is needed: inside the class, the plain name means this method.
    return win32::FolderIsWritable(Widen(folder));
}

std::string Win32Platform::UserSettingsFolder() {
    return Narrow(win32::UserSettingsFolder());
}

std::string Win32Platform::AnsiToText(std::string_view bytes) {
    return AnsiToUtf8(bytes);
}

std::string Win32Platform::TextToAnsi(std::string_view text) {
    return Utf8ToAnsi(text);
}

void Win32Platform::Randomize() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const auto clock = std::chrono::system_clock::now().time_since_epoch().count();
    // Both halves of the two clocks and the process number go in, so runs started close together
    // still get different sequences.
    std::seed_seq seed{static_cast<uint32_t>(counter.QuadPart),
                       static_cast<uint32_t>(counter.QuadPart >> 32), static_cast<uint32_t>(clock),
                       static_cast<uint32_t>(clock >> 32),
                       static_cast<uint32_t>(GetCurrentProcessId())};
    random_.seed(seed);
}

double Win32Platform::Rnd() {
    // 53 random bits: always below 1.
    return static_cast<double>(random_() >> 11) * (1.0 / 9007199254740992.0);
}

void Win32Platform::Dispatch(void* raw) {
    MSG& msg = *static_cast<MSG*>(raw);
    if (msg.hwnd) {
        // A message mostly names a control, while openForms_ holds top-level windows, so the root
        // is what gets compared.
        HWND root = GetAncestor(msg.hwnd, GA_ROOT);
        for (Win32Window* form : openForms_) {
            if (form->Handle() == root && form->NavigatesLikeDialog()) {
                // On true the message is already handled, and dispatching it again would handle it
                // twice. The loop is left right after the call because a handler may have opened
                // or destroyed a form and so changed openForms_.
                if (IsDialogMessageW(root, &msg)) return;
                break;
            }
        }
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void Win32Platform::DoEvents() {
    // What is queued now, not what the handlers queue meanwhile: a message
    // stamped after the start ends the yield once it is handled.
    const DWORD start = GetTickCount();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Put back for RunMessageLoop, which must see it to stop; this loop has just taken it
            // off the queue.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        // The signed difference stays right when the tick count wraps: from 0xFFFFFFF0 to
        // 0x00000010 it is 32, not a huge negative step.
        const bool late = static_cast<LONG>(msg.time - start) > 0;
        Dispatch(&msg);
        if (late) return;
    }
}

void Win32Platform::RunMessageLoop() {
    MSG msg;
    // Asked again after each message, since handling one may destroy the last form; GetMessageW
    // would then wait for a message that need not come.
    while (AnyWindowOpen()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // 0 means WM_QUIT and -1 an error; neither leaves a message to dispatch.
        if (got == 0 || got == -1) break;
        Dispatch(&msg);
    }
}

bool Win32Platform::AnyWindowOpen() const {
    return !openForms_.empty();
}

void Win32Platform::FormOpened(Win32Window* form) {
    // The pointer is only borrowed, so a form must be taken off through FormDestroyed before it
    // goes away.
    openForms_.push_back(form);
}

void Win32Platform::FormDestroyed(Win32Window* form) {
    openForms_.erase(std::remove(openForms_.begin(), openForms_.end(), form), openForms_.end());
}

int32_t Win32Platform::SetCursorPos(int32_t x, int32_t y) {
    // The leading :: picks the system's function; without it the method would call itself. The
    // same holds for the wrappers below.
    return ::SetCursorPos(x, y);
}

int32_t Win32Platform::ShowCursor(int32_t bShow) {
    return ::ShowCursor(bShow);
}

int32_t Win32Platform::SystemParametersInfoA(uint32_t uAction, int32_t uParam, void* lpvParam,
                                             uint32_t fuWinIni) {
    // The A variant, so any text behind lpvParam is in the ANSI code page, not UTF-8.
    return ::SystemParametersInfoA(uAction, static_cast<UINT>(uParam), lpvParam, fuWinIni);
}

int32_t Win32Platform::SetWindowPos(intptr_t hwnd, intptr_t hwndInsertAfter, int32_t x, int32_t y,
                                    int32_t cx, int32_t cy, uint32_t wFlags) {
    // The handles travel as plain integers, so special values such as HWND_TOPMOST (-1) pass
    // through unchanged.
    return ::SetWindowPos(reinterpret_cast<HWND>(hwnd), reinterpret_cast<HWND>(hwndInsertAfter), x,
                          y, cx, cy, wFlags);
}

int32_t Win32Platform::GetCursorPos(PointApi* lpPoint) {
    POINT point{};
    const BOOL ok = ::GetCursorPos(&point);
    // A null pointer is allowed. If the call fails, the point becomes 0, 0 and the return value is
    // 0.
    if (lpPoint) {
        lpPoint->x = point.x;
        lpPoint->y = point.y;
    }
    return ok;
}

std::unique_ptr<Window> Win32Platform::CreateForm(const FormDesign& design, WindowEvents& events) {
    return std::make_unique<Win32Window>(*this, design, events);
}

}  // namespace zel::win32
