// The system's fonts: those the registry lists as installed (for the machine
// and for the user) and the files of the Windows fonts folders, indexed by
// the family names inside the files; files mapped with file mappings.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <mutex>

#include "swf/text/system_fonts.h"

namespace zel::swf::text {
namespace {

// The largest font file mapped.
constexpr LONGLONG kMaxFontFile = LONGLONG{256} << 20;

// Windows calls take UTF-16 while the index keeps paths in UTF-8, so this and Utf8 convert at the
// border. The first call only measures and the second fills. The length is passed explicitly, so
// no terminator is counted: the two bytes of "é" give one unit. Empty or failing input gives an
// empty string.
std::wstring Wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(std::max(n, 0)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string Utf8(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                            nullptr);
    return s;
}

// Lowers the case by way of UTF-16, because towlower works on whole characters and not on UTF-8
// bytes. Names in the index and names asked for must both pass through here, or be written in
// lower case already, since Named compares them exactly.
std::string Fold(const std::string& s) {
    std::wstring w = Wide(s);
    for (auto& c : w)
        c = static_cast<wchar_t>(std::towlower(c));
    return Utf8(w);
}

// Owns both the view and the mapping handle. A span from Bytes() points straight into the view, so
// it is valid only while this object lives.
class MappedFile final : public FontBytes {
  public:
    MappedFile(HANDLE mapping, const void* view, size_t n)
        : mapping_(mapping), view_(view), n_(n) {}
    ~MappedFile() override {
        UnmapViewOfFile(view_);
        CloseHandle(mapping_);
    }
    std::span<const uint8_t> Bytes() const override {
        return {static_cast<const uint8_t*>(view_), n_};
    }

  private:
    HANDLE mapping_;
    const void* view_;
    size_t n_;
};

// One face of one file. A collection gives several of these with the same path and different
// indices, and a face is found under any of the family names it reports.
struct IndexedFace {
    FontFileRef ref;
    std::vector<std::string> families;  // folded
    bool bold = false;
    bool italic = false;
};

// Family, Generic and Covering take the mutex; Named and Index expect it to be held already and
// must not lock it again, since std::mutex is not recursive. Load touches no member and so needs
// no lock.
class FontsFolder final : public SystemFonts {
  public:
    std::vector<FontFileRef> Family(const std::string& family, bool bold, bool italic) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return Named(Fold(family), bold, italic);
    }

    std::vector<FontFileRef> Generic(GenericFamily g, bool bold, bool italic) override {
        static const char* const sans[] = {"arial",    "microsoft sans serif", "tahoma",
                                           "segoe ui", "dejavu sans",          "liberation sans"};
        static const char* const serif[] = {"times new roman", "georgia", "dejavu serif",
                                            "liberation serif"};
        static const char* const mono[] = {"courier new", "consolas", "lucida console",
                                           "dejavu sans mono", "liberation mono"};
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns the faces of the first listed family that has any. The style never rejects a
        // family here, it only orders the faces inside it.
        auto first = [&](auto& list) -> std::vector<FontFileRef> {
            for (const char* name : list) {
                auto r = Named(name, bold, italic);
                if (!r.empty()) return r;
            }
            return {};
        };
        std::vector<FontFileRef> out = g == GenericFamily::Sans    ? first(sans)
                                       : g == GenericFamily::Serif ? first(serif)
                                                                   : first(mono);
        // A serif or monospace request with no listed family falls back to the sans list, then to
        // the first indexed face, so the result is empty only when the index is.
        if (out.empty() && g != GenericFamily::Sans) out = first(sans);
        if (out.empty() && !Index().empty()) out.push_back(Index().front().ref);
        return out;
    }

    std::vector<FontFileRef> Covering(char32_t c, const std::string& family, bool bold,
                                      bool italic) override {
        static const char* const cjk[] = {"ms pgothic", "ms gothic",    "ms ui gothic",
                                          "meiryo",     "yu gothic",    "microsoft yahei",
                                          "simsun",     "malgun gothic"};
        static const char* const general[] = {
            "arial",          "segoe ui", "tahoma", "microsoft sans serif", "arial unicode ms",
            "segoe ui symbol"};
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<FontFileRef> out;
        // Appends without duplicates and keeps the earliest position, so a requested "Arial" stays
        // first although the general list names it again.
        auto add = [&](const std::vector<FontFileRef>& refs) {
            for (const auto& r : refs)
                if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
        };
        add(Named(Fold(family), bold, italic));
        // The ranges exclude their upper ends. U+3042 falls in the first, so the CJK families are
        // tried before the general ones; U+0416 is in none and goes straight to the general list.
        bool isCjk = (c >= 0x3000 && c < 0xA000) || (c >= 0xF900 && c < 0xFB00) ||
                     (c >= 0xFF00 && c < 0xFFF0) || (c >= 0xAC00 && c < 0xD7B0);
        if (isCjk)
            for (const char* n : cjk)
                add(Named(n, bold, italic));
        for (const char* n : general)
            add(Named(n, bold, italic));
        // Then any face of the folders that holds the character.
        for (const IndexedFace& f : Index()) {
            // The families added above are candidates by name, not checked for the character. This
            // search does check, mapping and opening the faces not yet listed until one has a
            // glyph, with the mutex held throughout.
            if (std::find(out.begin(), out.end(), f.ref) != out.end()) continue;
            auto bytes = MapFontFile(f.ref.path);
            auto face = bytes ? OpenTypeFace::Open(bytes, f.ref.index, FaceTrust::System, nullptr)
                              : nullptr;
            if (face && face->GlyphFor(c) >= 0) {
                out.push_back(f.ref);
                break;
            }
        }
        return out;
    }

    std::shared_ptr<const FontBytes> Load(const std::string& path) override {
        return MapFontFile(path);
    }

  private:
    // Faces of that family, the closest style first.
    std::vector<FontFileRef> Named(const std::string& folded, bool bold, bool italic) {
        // Pointers into index_ are sound here because Index() fills the vector completely before
        // it first returns and does not change it afterwards.
        std::vector<const IndexedFace*> hits;
        for (const IndexedFace& f : Index())
            if (std::find(f.families.begin(), f.families.end(), folded) != f.families.end())
                hits.push_back(&f);
        // The distance counts the style flags that differ, from 0 to 2. For bold upright, a bold
        // face scores 0, regular and bold italic 1, italic 2. The stable sort leaves ties in index
        // order.
        std::stable_sort(hits.begin(), hits.end(), [&](const IndexedFace* a, const IndexedFace* b) {
            int da = (a->bold != bold) + (a->italic != italic);
            int db = (b->bold != bold) + (b->italic != italic);
            return da < db;
        });
        std::vector<FontFileRef> out;
        for (const IndexedFace* f : hits)
            out.push_back(f->ref);
        return out;
    }

    const std::vector<IndexedFace>& Index() {
        // The flag is set before the work, so the scan runs once even if it finds nothing, and
        // fonts installed later are not seen by this object.
        if (indexed_) return index_;
        indexed_ = true;
        std::vector<std::wstring> folders;
        wchar_t win[MAX_PATH];
        UINT n = GetWindowsDirectoryW(win, MAX_PATH);
        // When the buffer is too small these two calls return the size they need, so a result of
        // MAX_PATH or more means that the buffer holds no usable path.
        if (n > 0 && n < MAX_PATH) folders.push_back(std::wstring(win, n) + L"\\Fonts");
        wchar_t local[MAX_PATH];
        DWORD ln = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
        if (ln > 0 && ln < MAX_PATH)
            folders.push_back(std::wstring(local, ln) + L"\\Microsoft\\Windows\\Fonts");
        std::vector<std::wstring> files;
        // A font is often both in the registry and in the folder. Paths are compared without case,
        // so arial.ttf and ARIAL.TTF in one folder are indexed once, under the spelling met first.
        auto add = [&](const std::wstring& path) {
            std::wstring folded = path;
            for (auto& c : folded)
                c = static_cast<wchar_t>(std::towlower(c));
            for (const auto& f : files) {
                std::wstring g = f;
                for (auto& c : g)
                    c = static_cast<wchar_t>(std::towlower(c));
                if (g == folded) return;
            }
            files.push_back(path);
        };
        // The installed fonts: values name a file, absolute or in the fonts folder.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            HKEY key;
            if (RegOpenKeyExW(root, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                              KEY_READ, &key) != ERROR_SUCCESS)
                continue;
            for (DWORD i = 0; i < 10000; ++i) {
                wchar_t name[512], data[MAX_PATH * 2];
                // RegEnumValueW overwrites both lengths, so they are set anew for each value. The
                // name's length is in characters, the data's in bytes.
                DWORD nameLen = 512, dataLen = sizeof data, type = 0;
                LONG r = RegEnumValueW(key, i, name, &nameLen, nullptr, &type,
                                       reinterpret_cast<BYTE*>(data), &dataLen);
                if (r == ERROR_NO_MORE_ITEMS) break;
                if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
                // A registry string need not end in a null, so the search for the end is limited
                // to the bytes returned.
                std::wstring file(data, wcsnlen(data, dataLen / sizeof(wchar_t)));
                if (file.empty()) continue;
                // "C:\x.ttf" and "\\host\x.ttf" count as absolute; a bare "arial.ttf" is joined to
                // the first folder.
                bool absolute = file.size() > 2 && (file[1] == L':' || file[0] == L'\\');
                if (!absolute && !folders.empty()) file = folders[0] + L"\\" + file;
                add(file);
            }
            RegCloseKey(key);
        }
        for (const std::wstring& dir : folders) {
            WIN32_FIND_DATAW fd;
            HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
            if (h == INVALID_HANDLE_VALUE) continue;
            // FindFirstFileW has already delivered an entry, so the loop handles it before asking
            // for the next.
            do {
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                add(dir + L"\\" + fd.cFileName);
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        for (const std::wstring& f : files) {
            // Registry values can name other font kinds, so the last four characters decide which
            // files are opened at all.
            std::wstring ext = f.size() > 4 ? f.substr(f.size() - 4) : L"";
            for (auto& c : ext)
                c = static_cast<wchar_t>(std::towlower(c));
            if (ext == L".ttf" || ext == L".ttc" || ext == L".otf") AddFile(Utf8(f));
        }
        return index_;
    }

    void AddFile(const std::string& path) {
        auto bytes = MapFontFile(path);
        if (!bytes) return;
        int faces = std::min(OpenTypeFace::FaceCount(bytes->Bytes()), 16);
        // At most 16 faces of a file are indexed. A face that fails to open is skipped without
        // renumbering, so the stored index is still its place in the file.
        for (int i = 0; i < faces; ++i) {
            auto face = OpenTypeFace::Open(bytes, i, FaceTrust::System, nullptr);
            if (!face) continue;
            IndexedFace f;
            f.ref = {path, i};
            for (const auto& fam : face->FamilyNames())
                f.families.push_back(Fold(fam));
            f.bold = face->IsBold();
            f.italic = face->IsItalic();
            index_.push_back(std::move(f));
        }
    }

    std::mutex mutex_;
    bool indexed_ = false;
    std::vector<IndexedFace> index_;
};

}  // namespace

// Cheap to call: the scan of registry and folders waits for the first query that needs the index.
std::unique_ptr<SystemFonts> MakeSystemFonts() {
    return std::make_unique<FontsFolder>();
}

std::shared_ptr<const FontBytes> MapFontFile(const std::string& utf8Path) {
    HANDLE file = CreateFileW(Wide(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    // Empty files are refused here, as Windows cannot map them, and so are files above the limit.
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || size.QuadPart > kMaxFontFile) {
        CloseHandle(file);
        return nullptr;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // The mapping keeps the file open by itself, so the file handle can go at once, on success and
    // on failure alike.
    CloseHandle(file);
    if (!mapping) return nullptr;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        return nullptr;
    }
    // From here the object owns the view and the mapping.
    return std::make_shared<MappedFile>(mapping, view, static_cast<size_t>(size.QuadPart));
}

}  // namespace zel::swf::text
