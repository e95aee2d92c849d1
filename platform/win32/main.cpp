// The Windows program's entry: builds the Win32 backend, hands control to
// StartUp, then runs the messages of the window it opened until no window of
// the program is left. The exit status is 0 in every mode.
#include "platform/win32/win32_platform.h"
#include "startup/startup.h"

#include "platform/win32/win32_api.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    zel::win32::InitializeProcess();
    static zel::win32::Win32Platform platform;
    zel::SetPlatform(&platform);
    try {
        zel::Module1::StartUp();
        platform.RunMessageLoop();
    } catch (...) {
    }
    platform.EndProcess();
}
