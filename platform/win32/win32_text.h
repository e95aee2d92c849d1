// Text at the boundary of the Win32 API: the interface speaks UTF-8, every
// Win32 call takes UTF-16, and the settings file is in the ANSI code page.
// The parsing rules are plain functions so that they can be tested apart.
#pragma once

#include <string>
#include <string_view>

namespace zel::win32 {

// Ill-formed input (bad UTF-8, lone surrogates) becomes U+FFFD; never throws
// for bad text.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The system's ANSI code page (CP_ACP) to UTF-8 and back. Characters the
// code page cannot hold become its default character, never a look-alike:
// a look-alike in a path could name another file.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// The argument text of a command line, as the system hands a program its
// command line: the program's own name comes first, either in double quotes
// (the arguments start right after the closing quote; a missing closing quote
// makes the whole line the name) or up to the first blank or tab. The blanks
// and tabs after the name are skipped; the rest is returned unchanged.
std::wstring ArgumentTextOf(std::wstring_view commandLine);

// The folder of a module's full path as the system names folders: without a
// final backslash, except a drive's root, which keeps it ("C:\"). A path with
// no backslash has no folder (empty).
std::wstring FolderOf(std::wstring_view modulePath);

// "description | pattern | description | pattern ..." as the Open dialog
// takes it: pairs of texts, each ending in a NUL, the list ending in a second
// NUL. Blanks around each pattern are dropped; a description without a
// pattern is ignored. Empty when there is no complete pair.
std::wstring OpenFilterOf(std::wstring_view filter);

}  // namespace zel::win32
