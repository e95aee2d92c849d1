/*
 * Replaces files through a temporary sibling and a rename, and finds or makes the folders and the
 * lock file that belong to the current user. ReplaceFile first follows links, then clears
 * leftovers, writes, syncs and renames, all in the target's own folder. The folder functions try
 * environment variables first and fall back to the home folder. No state is kept between calls,
 * and a descriptor returned by the Open functions is the caller's to close.
 */
#include "platform/qt/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zel::qt::posix {

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than offered, so the loop goes on from where it stopped;
        // EINTR means nothing was written yet.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Never returns an empty string, which Joined relies on: "a.ini" gives ".", "/a.ini" gives "/",
// "/x/a.ini" gives "/x".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsLeftoverName(std::string_view entry, std::string_view prefix) {
    // The six extra characters are those mkstemp puts in place of XXXXXX.
    if (entry.size() != prefix.size() + 6 || entry.substr(0, prefix.size()) != prefix) return false;
    for (char c : entry.substr(prefix.size())) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

// Temporary files of an earlier replace that never reached its rename (the
// program was killed). A replace under way holds a lock on its temporary
// file, so only those of ended runs are taken, and only this user's.
void RemoveLeftovers(const std::string& folder, const std::string& name) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = ::fdopendir(dirFd);
    // On success the stream owns dirFd and closedir closes it; only this failure path closes it
    // directly.
    if (!dir) {
        ::close(dirFd);
        return;
    }
    const std::string prefix = name + std::string(kTemporaryMark);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsLeftoverName(entry->d_name, prefix)) continue;
        // O_NONBLOCK keeps a FIFO with a matching name from hanging the open, and O_NOFOLLOW
        // refuses a link.
        const int fd =
            ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// Opens `path` as a folder that only this user can write: a directory, not
// a link, owned by this user, without access for others (taken away when
// `tighten`, else refused).
int OpenPrivateFolder(const std::string& path, bool tighten) {
    // The checks below use the open descriptor, not the path, so they describe the very folder
    // that is returned.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // 077 covers all group and other bits: 0755 leaves 055, so the folder is set to 0700 or
    // refused.
    if (ok && (st.st_mode & 077) != 0) ok = tighten && ::fchmod(fd, 0700) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Makes the folder and any missing folder above it, each with `mode`.
bool MakeFolders(const std::string& path, mode_t mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (errno != ENOENT) return false;
    const std::string parent = FolderOf(path);
    // The recursion ends at a folder that exists, or at "/" or ".", which are their own parents.
    if (parent != path && !MakeFolders(parent, mode)) return false;
    // EEXIST counts as success, because another process may have made the folder since the stat
    // above.
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // A relative or empty value is treated as if the variable were not set.
    return (value && value[0] == '/') ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = AbsoluteVariable("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // pw_dir points into the local buffer, so it is copied into the returned string before the
    // buffer goes.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

}  // namespace

std::string LinkTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A path that does not exist ends the walk too and is returned, so a dangling link yields
        // the name of the file to create.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        // One byte more than the link's length shows truncation: for a length of 3 the buffer
        // holds 4, and a read of 4 means the link has grown, which gives an empty result.
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
        const std::string link(buffer.data(), static_cast<size_t>(n));
        // A relative link counts from the folder that holds it: "/a/x" pointing to "../b/y"
        // becomes "/a/../b/y".
        current = link.front() == '/' ? link : Joined(FolderOf(current), link);
    }
    return {};
}

bool ReplaceFile(const std::string& path, std::string_view bytes) {
    const std::string target = LinkTarget(path);
    if (target.empty()) return false;
    struct stat st {};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return false;
    mode_t mode;
    if (exists) {
        if (!S_ISREG(st.st_mode)) return false;
        // A file whose mode forbids writing is kept, even for root: the mode
        // says what its owner wants.
        if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return false;
        mode = st.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // a new file 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    const std::string folder = FolderOf(target);
    const std::string name = NameOf(target);
    RemoveLeftovers(folder, name);
    std::string temporary = Joined(folder, name + std::string(kTemporaryMark) + "XXXXXX");
    // mkstemp writes the chosen name into `temporary`, which the rename and the unlink below use.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    // Held until the rename is done: a save of another process meanwhile
    // leaves this file alone.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // mkstemp makes the file with mode 0600, so the wanted mode is set first. The fsync comes
    // before the rename, so that the target's name does not reach the disk ahead of its contents.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    // close stands first so that it runs even after a failure; it also gives up the lock.
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        // The rename itself reaches the disk with its folder.
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    return ok;
}

bool FolderIsWritable(const std::string& folder) {
    // Creating or renaming an entry in a folder needs both write and search permission.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string UserSettingsFolder() {
    std::string base = AbsoluteVariable("XDG_CONFIG_HOME");
    if (base.empty()) {
        const std::string home = HomeFolder();
        if (home.empty()) throw PlatformError("no home folder for the settings");
        base = Joined(home, ".config");
    }
    const std::string folder = Joined(base, "zel");
    if (!MakeFolders(folder, 0700)) throw PlatformError("cannot make the folder " + folder);
    // The closing slash lets a file name be appended directly.
    return folder + "/";
}

int OpenLockFolder(std::string& where) {
    const std::string runtime = AbsoluteVariable("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        // The runtime folder's mode is never changed: if others have access, the next choice is
        // tried.
        const int fd = OpenPrivateFolder(runtime, false);
        if (fd >= 0) {
            where = runtime;
            return fd;
        }
    }
    // A name in /tmp can be taken first by anyone: made here or found, it is
    // used only when it is this user's own folder.
    std::string temp = AbsoluteVariable("TMPDIR");
    if (temp.empty()) temp = "/tmp";
    // User 1000 gets "/tmp/zel-1000" by default. The result of mkdir is not looked at, since
    // OpenPrivateFolder judges a new and an existing folder alike.
    const std::string shared = Joined(temp, "zel-" + std::to_string(::geteuid()));
    ::mkdir(shared.c_str(), 0700);
    if (const int fd = OpenPrivateFolder(shared, true); fd >= 0) {
        where = shared;
        return fd;
    }
    std::string cache = AbsoluteVariable("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = HomeFolder();
        if (home.empty()) return -1;
        cache = Joined(home, ".cache");
    }
    const std::string own = Joined(cache, "zel");
    if (!MakeFolders(own, 0700)) return -1;
    const int fd = OpenPrivateFolder(own, true);
    if (fd >= 0) where = own;
    return fd;
}

int OpenLockFile(int folder, const std::string& name) {
    // Without O_EXCL, a lock file left by an earlier run is opened again.
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace zel::qt::posix
