// The Linux backend of the platform interface, on Qt 6 Widgets.
#pragma once

#include <QString>

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

class QApplication;
class QCoreApplication;
class QWidget;

namespace zel::qt {

class QtWindow;

QString ToQ(const std::string& utf8);
std::string FromQ(const QString& text);

class QtPlatform : public Platform {
  public:
    // `arguments`: the program's arguments after its own name; argc and argv
    // go to the toolkit when it starts (they must outlive the platform).
    QtPlatform(std::vector<std::string> arguments, int& argc, char** argv);
    ~QtPlatform() override;

    bool PrevInstance() override;
    std::string ProgramFolder() override;
    char PathSeparator() const override { return '/'; }
    std::string CommandLineArguments() override;
    bool SaverInHostWindow() override { return hosted_; }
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

    // Starts the window toolkit if it is not running yet.
    void EnsureGui();

    // Hack mode, as XScreenSaver starts a hack: a first argument -root (the
    // window is then the one XSCREENSAVER_WINDOW names, else the root
    // window) or -window-id ID. False, with the reason, when the arguments
    // name no usable window number.
    bool ReadHostArguments(std::string& error);
    // The window the saver draws into (0: a window of its own). Needs the
    // toolkit for the root window.
    uint32_t HostWindow();

    // SIGTERM, SIGINT and SIGHUP close the program's windows, as the user
    // would, and end it; within a moment in any case.
    void EndOnSignals();
    void CloseAllWindows();

    // True while a window of the program is open (not yet closed).
    bool AnyWindowOpen() const;
    void Register(QtWindow* window);
    void Unregister(QtWindow* window);
    QtWindow* WindowOf(intptr_t handle) const;

    // The name of the lock file that PrevInstance takes, for a given
    // program path, and the folder it took it in (empty before).
    static std::string InstanceLockName(const std::string& programPath);
    const std::string& InstanceLockFolder() const { return lockFolder_; }

  private:
    std::vector<std::string> arguments_;
    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> app_;
    std::atomic<QCoreApplication*> guiApp_{nullptr};  // read by the signal thread
    bool hosted_ = false;
    bool hostIsRoot_ = false;  // -root without XSCREENSAVER_WINDOW
    uint32_t hostWindow_ = 0;
    int lockFd_ = -1;
    std::string lockFolder_;
    std::mt19937_64 random_;
    int cursorCount_ = 0;
    bool cursorHidden_ = false;
    intptr_t nextHandle_ = 1;
    std::map<intptr_t, QtWindow*> windows_;
};

// Twips per pixel on the screen of `widget` (or the primary screen).
double TwipsPerPixelX(const QWidget* widget = nullptr);
double TwipsPerPixelY(const QWidget* widget = nullptr);
int TwipsToPixelsX(double twips, const QWidget* widget = nullptr);
int TwipsToPixelsY(double twips, const QWidget* widget = nullptr);

}  // namespace zel::qt
