// Character encodings of movie strings. Movies of SWF 6 and later store
// UTF-8; earlier ones store the ANSI code page of the system that shows them
// (as the original runtime read them: a Japanese movie of that era shows
// Japanese on a Japanese system, code page 932). The ActionScript machine
// decodes its strings through the same functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::swf::text {

// Code pages by their Windows numbers: 932 Japanese, 936 Simplified
// Chinese, 949 Korean, 950 Traditional Chinese, 874 Thai, 1250..1258 the
// European and Middle Eastern ones, 65001 UTF-8.
inline constexpr int kCodePageUtf8 = 65001;

// The ANSI code page of this system. On Windows the system's own (GetACP).
// Elsewhere ZEL_ANSI_CODEPAGE when it holds a code page number, else the one
// Windows would use for the language of the locale (LC_ALL, then LC_CTYPE,
// then LANG), so that ja_JP.UTF-8 reads old Japanese movies as 932; a locale
// without a language (C, POSIX, unset) gives 1252.
int SystemAnsiCodePage();
// The code page Windows uses for a locale such as "ja_JP.UTF-8" or "ru_RU".
int AnsiCodePageForLocale(std::string_view locale);

// `bytes` in `codePage` as UTF-8. Bytes that do not decode become U+FFFD. An
// unknown code page reads as 1252.
std::string CodePageToUtf8(std::string_view bytes, int codePage);

// A string of a movie of `swfVersion` as UTF-8: from version 6 on checked
// UTF-8 (invalid sequences become U+FFFD), before it the system's ANSI code
// page.
std::string MovieStringToUtf8(std::string_view bytes, int swfVersion);

// UTF-8 to code points: invalid or overlong sequences, surrogates and values
// beyond U+10FFFF become U+FFFD, one per offending byte.
std::u32string Utf8ToUtf32(std::string_view utf8);
void AppendUtf8(std::string& out, char32_t c);
std::string Utf32ToUtf8(std::u32string_view s);

}  // namespace zel::swf::text
