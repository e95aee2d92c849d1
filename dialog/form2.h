// The settings dialog.
#pragma once

namespace zel {

// Creates Form2, runs its load sequence and shows it; returns at once.
void ShowForm2();

}  // namespace zel
