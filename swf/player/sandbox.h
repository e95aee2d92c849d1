// What a movie's scripts may reach on the machine that plays it, which runs
// unattended: files below the movie's own folder (read only, no network at
// all), and one small stored file per movie and shared-object name in a
// folder the host chooses.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zel::swf {

class Sandbox {
  public:
    // The largest file a movie may read, and the largest stored object.
    static constexpr size_t kMaxReadBytes = size_t{16} << 20;
    static constexpr size_t kMaxStoredBytes = 100 * 1024;

    // `movieFile`: the movie's path (its folder bounds what it reads); empty
    // for a movie loaded from memory, which reads nothing.
    void SetMovie(const std::filesystem::path& movieFile);
    // Where stored objects go; empty: nothing persists.
    void SetStorageFolder(const std::filesystem::path& folder);

    // Reads a file that the movie names (a relative URL, or a file: URL),
    // when it lies below the movie's folder. False when refused or missing.
    bool Read(std::string_view url, std::string& out) const;
    // The stored object `name` of this movie, at most kMaxStoredBytes.
    bool ReadStored(std::string_view name, std::string& out) const;
    // Writes it atomically (a new file renamed over the old); false when
    // too large or not writable.
    bool WriteStored(std::string_view name, std::string_view data) const;

    // The file a URL names below `folder`, or empty when it names none there.
    static std::filesystem::path Resolve(const std::filesystem::path& folder, std::string_view url);

  private:
    std::filesystem::path StoredPath(std::string_view name) const;
    std::filesystem::path folder_;  // canonical movie folder
    std::string movieKey_;          // the movie's canonical path
    std::filesystem::path storage_;
};

}  // namespace zel::swf
