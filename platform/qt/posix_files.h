// The Linux backend's files that outlive a run: the settings file, the
// user's settings folder and the single-instance lock's folder.
#pragma once

#include <string>
#include <string_view>

namespace zel::qt::posix {

// The file that `path` names once its symbolic links are followed, the last
// one included even when it points at nothing yet; empty when they loop.
std::string LinkTarget(const std::string& path);

// The platform's ReplaceFile: through a symbolic link to its target, in the
// target's folder, atomically; a file whose mode forbids writing is kept.
bool ReplaceFile(const std::string& path, std::string_view bytes);

// The end of the temporary files' names: "ZelData.ini.zeltmp-" and six
// letters or digits.
inline constexpr std::string_view kTemporaryMark = ".zeltmp-";

bool FolderIsWritable(const std::string& folder);

// $XDG_CONFIG_HOME/zel/ (by default ~/.config/zel/), made with mode 0700
// where missing. Throws PlatformError when there is no home folder or it
// cannot be made.
std::string UserSettingsFolder();

// A folder for the single-instance lock that no other user can write,
// opened without following a link (a descriptor, or -1 when there is none):
// the runtime folder when it is this user's and private; else
// ${TMPDIR:-/tmp}/zel-UID, made 0700 and checked to be this user's; else the
// user's cache folder. `where` names the folder taken.
int OpenLockFolder(std::string& where);

// Opens (making it when missing) the lock file `name` in the folder, not
// through a link, and checks that it is this user's regular file: a
// descriptor, or -1.
int OpenLockFile(int folder, const std::string& name);

}  // namespace zel::qt::posix
