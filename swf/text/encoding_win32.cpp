// Encodings through the Win32 conversions; the system's ANSI code page.
#include <windows.h>

#include <string>

#include "swf/text/encoding.h"
#include "swf/text/encoding_system.h"

namespace zel::swf::text {

int SystemAnsiCodePage() {
    return static_cast<int>(GetACP());
}

bool SystemCodePageToUtf8(std::string_view bytes, int codePage, std::string& out) {
    // The Win32 calls take lengths as int, so anything longer is refused before the cast.
    if (bytes.size() > 0x7FFFFFFF || !IsValidCodePage(static_cast<UINT>(codePage))) return false;
    int n = static_cast<int>(bytes.size());
    // Each conversion runs twice: a call without a buffer returns the length, then the same call
    // fills a buffer of that size. Page and flags must match in both. Empty input yields 0 here
    // and so returns false.
    int wn = MultiByteToWideChar(static_cast<UINT>(codePage), 0, bytes.data(), n, nullptr, 0);
    if (wn <= 0) return false;
    std::wstring w(static_cast<size_t>(wn), L'\0');
    MultiByteToWideChar(static_cast<UINT>(codePage), 0, bytes.data(), n, w.data(), wn);
    int un = WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, nullptr, 0, nullptr, nullptr);
    if (un <= 0) return false;
    out.assign(static_cast<size_t>(un), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, out.data(), un, nullptr, nullptr);
    return true;
}

}  // namespace zel::swf::text
