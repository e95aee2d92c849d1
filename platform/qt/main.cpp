// The Linux program's entry: builds the Qt backend and hands control to
// StartUp. The window toolkit starts only when a window or a message box is
// needed, so that a preview run or a refused second start needs no display.
#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/qt/qt_platform.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    zel::qt::QtPlatform platform(std::move(arguments), argc, argv);
    std::string error;
    if (!platform.ReadHostArguments(error)) {
        std::fprintf(stderr, "zel: %s\n", error.c_str());
        return 2;
    }
    platform.EndOnSignals();
    zel::SetPlatform(&platform);
    zel::Module1::StartUp();
    if (platform.AnyWindowOpen()) QApplication::exec();
    return 0;
}
