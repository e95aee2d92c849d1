#include "startup/startup.h"

#include <string>

#include "dialog/form2.h"
#include "platform/platform.h"
#include "platform/step.h"
#include "platform/text.h"
#include "saver/form1.h"
#include "settings/settings.h"

namespace zel::Module1 {

void StartUp() {
    RunStep([] {
        // A saver in another program's window runs once for each window that
        // program makes (one a screen, one for its preview), beside a
        // settings dialog: that program decides how many run, and they only
        // read the settings.
        if (Sys().SaverInHostWindow()) return;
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
    const std::string modeSwitch = UCase(LeftChars(argumentText, 2));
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
