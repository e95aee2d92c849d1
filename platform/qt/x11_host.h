// What the Linux backend asks of the X server itself, past Qt: the window of
// another program that the saver draws into (XScreenSaver's hack mode), and
// the heads of a Xinerama server, which Qt sees as one screen.
#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zel::qt::x11 {

// True when the program talks to an X server (the xcb platform).
bool Connected();

// The root window of the default screen; 0 without an X server.
uint32_t RootWindow();

// The size of a window in device pixels; false when there is no such window.
bool WindowSize(uint32_t window, QSize& size);

// Reports the window's new size (device pixels) and its end, as the server
// tells them, until the program ends.
void Watch(uint32_t window, std::function<void(QSize)> resized, std::function<void()> destroyed);

// No longer reports the window's changes.
void Unwatch(uint32_t window);

// Puts a window under its siblings, as a picture on the desktop's own
// background.
void Lower(uint32_t window);

// The heads of the screen in device pixels, the first the primary, when the
// server joins several with Xinerama; empty otherwise.
std::vector<QRect> XineramaHeads();

// A window number as XScreenSaver writes it: decimal, or hexadecimal after
// "0x". False for anything else, and for 0.
bool ParseWindowId(const std::string& text, uint32_t& window);

}  // namespace zel::qt::x11
