/*
 * Converts text between UTF-8, the ANSI code page and UTF-16, and takes apart command lines,
 * module paths and dialog filters. The public conversions all end in ToWide or FromWide, which ask
 * the system twice: first for the length, then for the text itself. ANSI text passes through
 * UTF-16 in both directions, because the system converts a code page to or from UTF-16 only. The
 * parsers share no state and return strings of their own, so the caller's buffer may go away
 * afterwards.
 */
#include "platform/win32/win32_text.h"

#include <limits>
#include <stdexcept>

#include "platform/win32/win32_api.h"

namespace zel::win32 {

namespace {

// The system's conversion calls count in int, so a longer text is refused here. A plain cast could
// turn negative, and -1 would mean a text that ends at its NUL.
int Length(size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("text too long for the system");
    return static_cast<int>(size);
}

// The length is passed explicitly, so no closing NUL is converted or counted. An empty text
// returns early because the system treats a length of zero as an error.
std::wstring ToWide(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) return {};
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), Length(bytes.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), Length(bytes.size()), out.data(), n);
    return out;
}

std::string FromWide(UINT codePage, DWORD flags, std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(codePage, flags, text.data(), Length(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), Length(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
    return ToWide(CP_UTF8, utf8);
}

std::string Narrow(std::wstring_view utf16) {
    return FromWide(CP_UTF8, 0, utf16);
}

std::string AnsiToUtf8(std::string_view ansi) {
    return Narrow(ToWide(CP_ACP, ansi));
}

std::string Utf8ToAnsi(std::string_view utf8) {
    return FromWide(CP_ACP, WC_NO_BEST_FIT_CHARS, Widen(utf8));
}

std::wstring ArgumentTextOf(std::wstring_view commandLine) {
    size_t i = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        const size_t close = commandLine.find(L'"', 1);
        if (close == std::wstring_view::npos) return {};
        i = close + 1;
    } else {
        while (i < commandLine.size() && !IsBlank(commandLine[i]))
            ++i;
    }
    while (i < commandLine.size() && IsBlank(commandLine[i]))
        ++i;
    return std::wstring(commandLine.substr(i));
}

std::wstring FolderOf(std::wstring_view modulePath) {
    const size_t slash = modulePath.rfind(L'\\');
    if (slash == std::wstring_view::npos) return {};
    std::wstring folder(modulePath.substr(0, slash));
    // "C:" alone would mean the drive's current folder: the root keeps its backslash.
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
    return folder;
}

std::wstring OpenFilterOf(std::wstring_view filter) {
    std::wstring out;
    std::wstring_view rest = filter;
    while (!rest.empty()) {
        const size_t bar = rest.find(L'|');
        if (bar == std::wstring_view::npos) break;  // a description without a pattern
        const std::wstring_view description = rest.substr(0, bar);
        rest.remove_prefix(bar + 1);
        // For "Text | *.txt |All|*.*" the first turn takes "Text " and "*.txt" and leaves
        // "All|*.*". In the second turn next is npos, so the pattern is all that is left and rest
        // becomes empty, which ends the loop.
        const size_t next = rest.find(L'|');
        const std::wstring_view pattern = Trim(rest.substr(0, next));
        rest = next == std::wstring_view::npos ? std::wstring_view() : rest.substr(next + 1);
        if (description.empty() || pattern.empty()) continue;
        out.append(description);
        out.push_back(L'\0');
        out.append(pattern);
        out.push_back(L'\0');
    }
    if (!out.empty()) out.push_back(L'\0');
    return out;
}

}  // namespace zel::win32
