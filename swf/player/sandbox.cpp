/*
 * Turns the names a movie's scripts use into paths on disk and does the reading and writing there.
 * SetMovie fixes the folder and the identity that later calls depend on, so it comes before them;
 * until it succeeds, reads and stored objects are all refused. Read sends its URL through Resolve,
 * which decodes it, makes it canonical and only then compares it with the folder. Stored objects
 * skip Resolve: their file names are hashes of the movie's path and the object's name. Failures
 * come back as false or an empty path.
 */
#include "swf/player/sandbox.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace zel::swf {
namespace {

std::filesystem::path FromUtf8(std::string_view s) {
    // Going through char8_t makes the path constructor take the bytes as UTF-8 on every platform,
    // not in the native narrow encoding.
    std::u8string u(s.size(), u8'\0');
    for (size_t i = 0; i < s.size(); ++i)
        u[i] = static_cast<char8_t>(s[i]);
    return std::filesystem::path(u);
}

int Hex(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Compares whole components, so /a/bc is not below /a/b as a string prefix test would have it. The
// folder itself passes too. Both paths must be canonical already, since ".." is compared as plain
// text.
bool IsBelow(const std::filesystem::path& p, const std::filesystem::path& folder) {
    auto pi = p.begin();
    for (auto fi = folder.begin(); fi != folder.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

// FNV-1a, for file names that no movie text can steer.
std::string Key(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    // 16 hex digits and the terminating zero.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace

void Sandbox::SetMovie(const std::filesystem::path& movieFile) {
    // Cleared first, so that a failure below leaves no earlier movie's folder or key in force.
    folder_.clear();
    movieKey_.clear();
    if (movieFile.empty()) return;
    std::error_code ec;
    std::filesystem::path canon = std::filesystem::weakly_canonical(movieFile, ec);
    if (ec) return;
    folder_ = canon.parent_path();
    std::u8string u = canon.u8string();
    movieKey_.assign(u.begin(), u.end());
}

void Sandbox::SetStorageFolder(const std::filesystem::path& folder) {
    storage_ = folder;
}

std::filesystem::path Sandbox::Resolve(const std::filesystem::path& folder, std::string_view url) {
    if (folder.empty() || url.empty()) return {};
    // No query or fragment; file: URLs as paths; any other scheme refused.
    url = url.substr(0, url.find_first_of("?#"));
    size_t colon = url.find(':');
    size_t slash = url.find_first_of("/\\");
    bool absolute = false;
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        std::string_view scheme = url.substr(0, colon);
        bool isFile = scheme.size() == 4 && (scheme[0] | 0x20) == 'f' &&
                      (scheme[1] | 0x20) == 'i' && (scheme[2] | 0x20) == 'l' &&
                      (scheme[3] | 0x20) == 'e';
        if (!isFile) return {};
        url = url.substr(colon + 1);
        while (url.size() >= 2 && url[0] == '/' && url[1] == '/')
            url = url.substr(2);
        absolute = true;
    }
    std::string path;
    for (size_t i = 0; i < url.size(); ++i) {
        // Decoded once, after the query was cut, so %3F stays part of the name: "a%20b.txt?x=1"
        // gives "a b.txt". Malformed escapes are kept as they stand.
        if (url[i] == '%' && i + 2 < url.size() && Hex(url[i + 1]) >= 0 && Hex(url[i + 2]) >= 0) {
            path.push_back(static_cast<char>(Hex(url[i + 1]) * 16 + Hex(url[i + 2])));
            i += 2;
        } else {
            path.push_back(url[i] == '\\' ? '/' : url[i]);
        }
    }
    // From %00; system calls would end the name there.
    if (path.find('\0') != std::string::npos) return {};
    std::filesystem::path p = FromUtf8(path);
    if (!absolute && p.is_absolute()) absolute = true;
    std::filesystem::path full = absolute ? p : folder / p;
    std::error_code ec;
    // Resolves ".." and symbolic links, decoded ones included, so the comparison must come after
    // it. A missing file still yields a path.
    std::filesystem::path canon = std::filesystem::weakly_canonical(full, ec);
    if (ec || !IsBelow(canon, folder)) return {};
    return canon;
}

bool Sandbox::Read(std::string_view url, std::string& out) const {
    std::filesystem::path p = Resolve(folder_, url);
    if (p.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return false;
    auto size = std::filesystem::file_size(p, ec);
    if (ec || size > kMaxReadBytes) return false;
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    // From here on `out` is overwritten, even if the read then falls short.
    out.assign(static_cast<size_t>(size), '\0');
    in.read(out.data(), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
}

std::filesystem::path Sandbox::StoredPath(std::string_view name) const {
    if (storage_.empty() || movieKey_.empty()) return {};
    return storage_ / (Key(movieKey_) + "-" + Key(name) + ".so");
}

bool Sandbox::ReadStored(std::string_view name, std::string& out) const {
    std::filesystem::path p = StoredPath(name);
    if (p.empty()) return false;
    std::error_code ec;
    auto size = std::filesystem::file_size(p, ec);
    if (ec || size > kMaxStoredBytes) return false;
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(static_cast<size_t>(size), '\0');
    in.read(out.data(), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
}

bool Sandbox::WriteStored(std::string_view name, std::string_view data) const {
    if (data.size() > kMaxStoredBytes) return false;
    std::filesystem::path p = StoredPath(name);
    if (p.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(storage_, ec);
    std::filesystem::path tmp = p;
    tmp += ".new";
    {
        // The inner scope closes the stream before the rename, which Windows may refuse for an
        // open file.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) return false;
    }
    std::filesystem::rename(tmp, p, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace zel::swf
