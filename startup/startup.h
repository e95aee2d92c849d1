// The program's own entry: single instance, program folder, settings, mode.
#pragma once

#include <string>

namespace zel::Module1 {

// Called once by the backend's entry; returns when one window is shown
// (its events then drive the run) or when no window is left to open.
void StartUp();

// Reads the mode switch and opens the window it asks for, or ends.
void DispatchMode();

// What the mode switch asks for.
enum class Mode { Password, Settings, Preview, Saver };

// The first two characters of the argument text, upper-cased, looked up in
// the dispatch table.
Mode ModeOf(const std::string& argumentText);

// The program's title, the caption of its message boxes.
inline constexpr const char* kAppTitle = "ZEL";

}  // namespace zel::Module1
