#include "settings/settings.h"

#include "platform/platform.h"
#include "settings/settings_file.h"

namespace zel::Module1 {

std::string AppFolder;
std::array<std::string, kPlayListSize> PlayList;
std::array<std::string, kPlayListSize> PlayTitles;
int32_t PlayCount = 0;
std::array<std::string, 2> HeightFraction;
std::array<std::string, 2> WidthFraction;
std::string RandomPlay;

namespace {

constexpr const char* kLineEnd = "\r\n";

std::string SettingsPath() {
    return AppFolder + kSettingsFileName;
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
    std::unique_ptr<InputFile> file;
    try {
        file = Sys().OpenForInput(SettingsPath());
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
    settings_file::FirstLine fields = settings_file::SplitFirstLine(Sys().AnsiToText(line));
    HeightFraction[1] = fields[0];
    HeightFraction[0] = fields[1];
    WidthFraction[1] = fields[2];
    WidthFraction[0] = fields[3];
    RandomPlay = fields[4];

    const char separator = Sys().PathSeparator();
    while (PlayCount < kPlayListSize && reader.ReadLine(line, tooLong)) {
        if (line.empty()) continue;
        if (tooLong) continue;  // no path is that long: a damaged line, not an entry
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
}

}  // namespace zel::Module1
