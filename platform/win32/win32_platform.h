// The Windows backend of the platform interface, on raw Win32.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zel::win32 {

class Win32Window;

// The screen's resolution, read once the process is DPI-aware.
struct Dpi {
    int x = 96;
    int y = 96;
};
const Dpi& ScreenDpi();

// Twips of the interface to pixels of the screen and back.
int PixelsX(double twips);
int PixelsY(double twips);
double TwipsX(double pixels);
double TwipsY(double pixels);

class Win32Platform : public Platform {
  public:
    Win32Platform();
    ~Win32Platform() override;

    bool PrevInstance() override;
    std::string ProgramFolder() override;
    char PathSeparator() const override { return '\\'; }
    std::string CommandLineArguments() override;
    MsgBoxResult MsgBox(const std::string& prompt, int buttons, const std::string& title) override;
    [[noreturn]] void EndProcess() override;

    std::unique_ptr<InputFile> OpenForInput(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    bool ReplaceFile(const std::string& path, std::string_view bytes) override;
    bool FolderIsWritable(const std::string& folder) override;
    std::string UserSettingsFolder() override;
    std::string AnsiToText(std::string_view bytes) override;
    std::string TextToAnsi(std::string_view text) override;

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

    // The program's message loop: runs until no window of the program is left.
    void RunMessageLoop();
    bool AnyWindowOpen() const;

    // Bookkeeping of the windows that exist (their native window is alive).
    void FormOpened(Win32Window* form);
    void FormDestroyed(Win32Window* form);

  private:
    void Dispatch(void* msg);

    void* instanceMutex_ = nullptr;
    std::mt19937_64 random_;
    std::vector<Win32Window*> openForms_;
};

// Makes the process DPI-aware and registers the window classes; once, before
// the first window.
void InitializeProcess();

}  // namespace zel::win32
