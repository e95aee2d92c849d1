/*
 * Replaces a file as a whole and finds out where the program may write. ReplaceFileSafely resolves
 * the path, clears old temporary files, writes the new content to a fresh file beside the target
 * and renames it over the target, so a failure on the way leaves the old content in place. The
 * other functions test a folder by creating a file in it, and make the user's settings folder.
 */
#include "platform/win32/win32_files.h"

#include <algorithm>
#include <random>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"
// After windows.h.
#include <shlobj.h>

namespace zel::win32 {

namespace {

// Writes in pieces of at most 1 GiB because WriteFile takes a 32-bit count; 3 GiB take at least
// three turns. A write of 0 bytes counts as a failure, or the loop would not end. Empty content
// succeeds without a write.
bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// The separator is left off, and callers add it again: "C:\a.ini" gives "C:", which becomes "C:\"
// once more. A bare name gives ".", the current folder.
std::wstring FolderPart(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring NamePart(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The file that `path` names once symbolic links on the way are followed;
// the path itself when nothing is there yet.
std::wstring FinalPath(const std::wstring& path) {
    HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Also the way out for a file that exists but cannot be opened: the path is then used as
    // given.
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // When the buffer is too small, the call returns the size it needs instead of the length
    // written, so the second try uses that.
    if (n >= final.size()) {
        final.resize(n + 1);
        n = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(file);
    if (n == 0 || n >= final.size()) return path;
    final.resize(n);
    // The system's long form: \\?\C:\... or \\?\UNC\server\share\...
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + final.substr(8);
    // Tested after the UNC form, which begins with the same four characters. "\\?\C:\a.ini"
    // becomes "C:\a.ini".
    if (final.rfind(L"\\\\?\\", 0) == 0) return final.substr(4);
    return final;
}

// True for the prefix followed by exactly six ASCII letters or digits, such as
// "ZelData.ini.zeltmp-a1B2c3". The search pattern ends in "*" and finds longer names too, which
// must not be deleted. The prefix is compared without regard to case, as Windows does with file
// names. The length test comes first because the comparison reads prefix.size() characters of the
// entry.
bool IsLeftoverName(std::wstring_view entry, std::wstring_view prefix) {
    if (entry.size() != prefix.size() + 6) return false;
    if (CompareStringOrdinal(entry.data(), static_cast<int>(prefix.size()), prefix.data(),
                             static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL)
        return false;
    return std::all_of(
        entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(), [](wchar_t c) {
            return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        });
}

// Temporary files of replaces that were cut short. One being written is
// open without leave to delete it, so only those of ended runs go.
void RemoveLeftovers(const std::wstring& folder, const std::wstring& name) {
    const std::wstring prefix = name + std::wstring(kTemporaryMark);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!IsLeftoverName(found.cFileName, prefix)) continue;
        DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Its letters and length must fit what IsLeftoverName accepts, or files left behind would not be
// found again.
std::wstring RandomName(std::mt19937& random) {
    static constexpr wchar_t kLetters[] =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring name(6, L'0');
    for (wchar_t& c : name)
        c = kLetters[random() % 62];
    return name;
}

}  // namespace

bool ReplaceFileSafely(const std::wstring& path, std::string_view bytes) {
    if (path.empty()) return false;
    const std::wstring target = FinalPath(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // A target that does not exist yet has no attributes and passes; the move then simply creates
    // it.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return false;

    // The new content goes to a file beside the target, so that the move
    // below stays on one volume and is a rename.
    const std::wstring folder = FolderPart(target);
    const std::wstring name = NamePart(target);
    RemoveLeftovers(folder, name);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // The process number is mixed in so that two processes starting at the same moment try
    // different names.
    std::mt19937 random(static_cast<uint32_t>(counter.QuadPart) ^ GetCurrentProcessId());
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder + L"\\" + name + std::wstring(kTemporaryMark) + RandomName(random);
        // CREATE_NEW never takes over an existing file; a name already in use leads to another
        // try. Sharing nothing keeps RemoveLeftovers in another process from deleting the file
        // while it is written.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return false;  // the folder cannot take a new file
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    // The content is flushed before the rename, so that the target's name does not come to stand
    // for data that has not reached the disk.
    const bool written = WriteAll(file, bytes) && FlushFileBuffers(file);
    // Closed before the move, since a file opened without sharing cannot be renamed.
    CloseHandle(file);
    if (written && MoveFileExW(temporary.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

bool FolderIsWritable(const std::wstring& folder) {
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::wstring probe = base + L"zel-write-test-" +
                                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(attempt) + L".tmp";
        // The system deletes the probe when its handle closes, so nothing stays in the folder.
        // CREATE_NEW keeps an existing file of that name untouched; only that case tries the next
        // number.
        HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

std::wstring UserSettingsFolder() {
    wchar_t appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                SHGFP_TYPE_CURRENT, appData)) ||
        appData[0] == L'\0')
        throw PlatformError("no application data folder");
    std::wstring folder = appData;
    if (folder.back() != L'\\') folder += L'\\';
    folder += L"ZEL";
    // A folder left by an earlier run is the usual case and no error.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw PlatformError("cannot make the settings folder");
    return folder + L"\\";
}

}  // namespace zel::win32
