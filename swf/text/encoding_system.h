// The system's half of the encodings: one implementation per system
// (encoding_posix.cpp with iconv, encoding_win32.cpp with the Win32 calls).
#pragma once

#include <string>
#include <string_view>

namespace zel::swf::text {

// Converts through the system; false when it does not know the code page.
bool SystemCodePageToUtf8(std::string_view bytes, int codePage, std::string& out);

// The fallback that needs no system: code page 1252.
std::string Cp1252ToUtf8(std::string_view bytes);

}  // namespace zel::swf::text
