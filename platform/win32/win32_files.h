// The Windows backend's files that outlive a run: the settings file and the
// user's settings folder.
#pragma once

#include <string>
#include <string_view>

namespace zel::win32 {

// The platform's ReplaceFile on a UTF-16 path: through a symbolic link to
// the file it names, in that file's folder; a read-only file is kept;
// temporary files of earlier replaces that were cut short go first.
bool ReplaceFileSafely(const std::wstring& path, std::string_view bytes);

// The end of the temporary files' names: "ZelData.ini.zeltmp-" and six
// letters or digits.
inline constexpr std::wstring_view kTemporaryMark = L".zeltmp-";

bool FolderIsWritable(const std::wstring& folder);

// %APPDATA%\ZEL\, made when missing. Throws PlatformError without one.
std::wstring UserSettingsFolder();

}  // namespace zel::win32
