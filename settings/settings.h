// The settings record that all windows share, and its file ZelData.ini.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::Module1 {

constexpr int32_t kPlayListSize = 100;
inline constexpr const char* kSettingsFileName = "ZelData.ini";
// The default file: height 2/3, width 2/3, random play, no movies.
inline constexpr const char* kDefaultLine = "3,2,3,2,True";

// The record. Values stay text exactly as read; each consumer converts them.
extern std::string AppFolder;  // the program's folder with one separator at the end
extern std::array<std::string, kPlayListSize> PlayList;
extern std::array<std::string, kPlayListSize> PlayTitles;
extern int32_t PlayCount;
extern std::array<std::string, 2> HeightFraction;  // (0) numerator, (1) denominator
extern std::array<std::string, 2> WidthFraction;   // (0) numerator, (1) denominator
extern std::string RandomPlay;

// Where ZelData.ini is read and written, with one separator at the end:
// AppFolder where the program's folder can be written, else the user's own
// folder. Set by LoadSettings.
extern std::string SettingsFolder;
// SettingsFolder followed by the file's name.
std::string SettingsPath();

// What the file held that the record cannot: non-empty lines past the 100th
// entry, and lines too long to be read. Counted by LoadSettings; a save
// drops them, so the dialog says so first.
extern int32_t EntriesPastList;
extern int32_t UnreadableLines;

// Fills the record from the file, or sets the defaults and writes the default
// file when the file cannot be opened. Never fails towards its caller.
void LoadSettings();

// Writes line 1 from the given texts and one line per playlist entry. False
// when the file could not be written; the old file is then left whole.
bool SaveSettings(const std::string& heightDenominator, const std::string& heightNumerator,
                  const std::string& widthDenominator, const std::string& widthNumerator,
                  bool randomPlay);

// Back to the initial values (empty texts, no entries), for a fresh run.
void ResetSettings();

// The longest line read from the file, in bytes. No path comes near it; it
// bounds the memory that a damaged file can take.
constexpr size_t kMaxLineBytes = 64 * 1024;

}  // namespace zel::Module1
