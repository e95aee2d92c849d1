// The saver window.
#pragma once

namespace zel {

// Creates Form1, runs its load sequence and shows it; returns at once.
void ShowForm1();

}  // namespace zel
