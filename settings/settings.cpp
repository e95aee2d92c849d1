#include "settings/settings.h"

#include "platform/platform.h"
#include "platform/step.h"
#include "settings/settings_file.h"

namespace zel::Module1 {

std::string AppFolder;
std::array<std::string, kPlayListSize> PlayList;
std::array<std::string, kPlayListSize> PlayTitles;
int32_t PlayCount = 0;
std::array<std::string, 2> HeightFraction;
std::array<std::string, 2> WidthFraction;
std::string RandomPlay;
std::string SettingsFolder;
int32_t EntriesPastList = 0;
int32_t UnreadableLines = 0;

std::string SettingsPath() {
    return SettingsFolder + kSettingsFileName;
}

namespace {

constexpr const char* kLineEnd = "\r\n";

// Chooses SettingsFolder and returns the file to read. Beside the program
// wherever its folder can be written: a file there is read and written as it
// always was. Else the user's own folder, which is read once it holds the
// file; until then a file beside the program (one that came with the
// installation) is read, and the first save moves the settings to the user.
std::string ChooseSettingsFolder() {
    SettingsFolder = AppFolder;
    std::string readFrom = SettingsPath();
    RunStep([&] {
        if (Sys().FolderIsWritable(AppFolder)) return;
        SettingsFolder = Sys().UserSettingsFolder();
        if (Sys().FileExists(SettingsPath()) || !Sys().FileExists(readFrom))
            readFrom = SettingsPath();
    });
    return readFrom;
}

void SetDefaults() {
    const std::string path = SettingsPath();
    // A file that exists but cannot be read (no permission, locked) still
    // holds the user's playlist: only a missing file is replaced.
    bool exists = true;
    try {
        exists = Sys().FileExists(path);
    } catch (const std::exception&) {
    }
    if (!exists) {
        try {
            Sys().ReplaceFile(path, Sys().TextToAnsi(std::string(kDefaultLine) + kLineEnd));
        } catch (const std::exception&) {
            // Not written: the next run tries again.
        }
    }
    HeightFraction[1] = "3";
    HeightFraction[0] = "2";
    WidthFraction[1] = "3";
    WidthFraction[0] = "2";
    RandomPlay = "True";
}

}  // namespace

void LoadSettings() {
    const std::string readFrom = ChooseSettingsFolder();
    std::unique_ptr<InputFile> file;
    try {
        file = Sys().OpenForInput(readFrom);
    } catch (const std::exception&) {
        file = nullptr;
    }
    if (!file) {
        SetDefaults();
        return;
    }

    settings_file::LineReader reader(*file, kMaxLineBytes);
    if (reader.AtEnd()) return;  // no characters at all: the record stays as it is

    std::string line;
    bool tooLong = false;
    reader.ReadLine(line, tooLong);
    if (tooLong) UnreadableLines = UnreadableLines + 1;
    settings_file::FirstLine fields = settings_file::SplitFirstLine(Sys().AnsiToText(line));
    HeightFraction[1] = fields[0];
    HeightFraction[0] = fields[1];
    WidthFraction[1] = fields[2];
    WidthFraction[0] = fields[3];
    RandomPlay = fields[4];

    const char separator = Sys().PathSeparator();
    while (reader.ReadLine(line, tooLong)) {
        if (tooLong) {
            // No path is that long: a damaged line, not an entry.
            UnreadableLines = UnreadableLines + 1;
            continue;
        }
        if (line.empty()) continue;
        if (PlayCount == kPlayListSize) {
            EntriesPastList = EntriesPastList + 1;
            continue;
        }
        PlayList[PlayCount] = Sys().AnsiToText(line);
        PlayTitles[PlayCount] = settings_file::TitleOf(PlayList[PlayCount], separator);
        PlayCount = PlayCount + 1;
    }
}

bool SaveSettings(const std::string& heightDenominator, const std::string& heightNumerator,
                  const std::string& widthDenominator, const std::string& widthNumerator,
                  bool randomPlay) {
    std::string text = heightDenominator + "," + heightNumerator + "," + widthDenominator + "," +
                       widthNumerator + "," + (randomPlay ? "True" : "False");
    for (int32_t i = 0; i < PlayCount; ++i) {
        text += kLineEnd;
        text += PlayList[i];
    }
    text += kLineEnd;
    try {
        return Sys().ReplaceFile(SettingsPath(), Sys().TextToAnsi(text));
    } catch (const std::exception&) {
        return false;
    }
}

void ResetSettings() {
    AppFolder.clear();
    for (auto& s : PlayList)
        s.clear();
    for (auto& s : PlayTitles)
        s.clear();
    PlayCount = 0;
    for (auto& s : HeightFraction)
        s.clear();
    for (auto& s : WidthFraction)
        s.clear();
    RandomPlay.clear();
    SettingsFolder.clear();
    EntriesPastList = 0;
    UnreadableLines = 0;
}

}  // namespace zel::Module1
