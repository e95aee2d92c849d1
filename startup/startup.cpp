#include "startup/startup.h"

#include <string>

#include "dialog/form2.h"
#include "platform/platform.h"
#include "platform/step.h"
#include "saver/form1.h"
#include "settings/settings.h"

namespace zel::Module1 {

namespace {

// The first `count` characters (not bytes) of UTF-8 text.
std::string LeftChars(const std::string& text, size_t count) {
    size_t i = 0;
    for (size_t taken = 0; i < text.size() && taken < count; ++taken) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

std::string UpperCaseAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

void StartUp() {
    RunStep([] {
        if (Sys().PrevInstance()) Sys().EndProcess();
    });
    RunStep([] {
        const std::string folder = Sys().ProgramFolder();
        const char separator = Sys().PathSeparator();
        AppFolder = (!folder.empty() && folder.back() == separator) ? folder : folder + separator;
    });
    RunStep(LoadSettings);
    RunStep(DispatchMode);
}

Mode ModeOf(const std::string& argumentText) {
    const std::string modeSwitch = UpperCaseAscii(LeftChars(argumentText, 2));
    if (modeSwitch == "/A") return Mode::Password;
    if (modeSwitch == "/C") return Mode::Settings;
    if (modeSwitch.empty()) return Mode::Settings;
    if (modeSwitch == "/P") return Mode::Preview;
    return Mode::Saver;
}

void DispatchMode() {
    switch (ModeOf(Sys().CommandLineArguments())) {
        case Mode::Password:
            Sys().MsgBox("パスワードには対応していません", vbOKOnly, kAppTitle);
            break;
        case Mode::Settings:
            ShowForm2();
            break;
        case Mode::Preview:
            Sys().EndProcess();
            break;
        case Mode::Saver:
            ShowForm1();
            break;
    }
}

}  // namespace zel::Module1
