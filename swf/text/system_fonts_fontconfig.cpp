// The system's fonts through fontconfig; files mapped with mmap.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "swf/text/system_fonts.h"

namespace zel::swf::text {
namespace {

// The largest font file mapped (collections of CJK fonts reach some 30 MB).
constexpr off_t kMaxFontFile = off_t{256} << 20;

class MappedFile final : public FontBytes {
  public:
    MappedFile(void* p, size_t n) : p_(p), n_(n) {}
    ~MappedFile() override { munmap(p_, n_); }
    std::span<const uint8_t> Bytes() const override {
        return {static_cast<const uint8_t*>(p_), n_};
    }

  private:
    void* p_;
    size_t n_;
};

class Fontconfig final : public SystemFonts {
  public:
    ~Fontconfig() override {
        if (config_) FcConfigDestroy(config_);
    }

    std::vector<FontFileRef> Family(const std::string& family, bool bold, bool italic) override {
        return Match(family.c_str(), bold, italic, 0, true);
    }

    std::vector<FontFileRef> Generic(GenericFamily g, bool bold, bool italic) override {
        // The metric-compatible faces of the runtime's own choices first (the
        // system's aliases map Arial, Times New Roman and Courier New to them).
        const char* first = g == GenericFamily::Sans    ? "Arial"
                            : g == GenericFamily::Serif ? "Times New Roman"
                                                        : "Courier New";
        const char* generic = g == GenericFamily::Sans    ? "sans-serif"
                              : g == GenericFamily::Serif ? "serif"
                                                          : "monospace";
        std::vector<FontFileRef> out = Match(first, bold, italic, 0, false);
        for (auto& r : Match(generic, bold, italic, 0, false))
            if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
        return out;
    }

    std::vector<FontFileRef> Covering(char32_t c, const std::string& family, bool bold,
                                      bool italic) override {
        return Match(family.c_str(), bold, italic, c, false);
    }

    std::shared_ptr<const FontBytes> Load(const std::string& path) override {
        return MapFontFile(path);
    }

  private:
    // fontconfig's best match; for a named family only when the system has
    // that family or an alias configured for it (not its default font).
    std::vector<FontFileRef> Match(const char* family, bool bold, bool italic, char32_t c,
                                   bool familyMustMatch) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<FontFileRef> out;
        // Loaded at the first need: a movie without device text never waits for it.
        if (!loaded_) {
            loaded_ = true;
            config_ = FcInitLoadConfigAndFonts();
        }
        if (!config_) return out;
        FcPattern* p = FcPatternCreate();
        if (!p) return out;
        if (family && *family)
            FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(p, FC_SCALABLE, FcTrue);
        FcCharSet* cs = nullptr;
        if (c) {
            cs = FcCharSetCreate();
            FcCharSetAddChar(cs, c);
            FcPatternAddCharSet(p, FC_CHARSET, cs);
        }
        FcConfigSubstitute(config_, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        FcResult result = FcResultNoMatch;
        FcPattern* m = FcFontMatch(config_, p, &result);
        if (m) {
            FcChar8* file = nullptr;
            int index = 0;
            FcCharSet* has = nullptr;
            bool ok = FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch;
            FcPatternGetInteger(m, FC_INDEX, 0, &index);
            if (ok && c && FcPatternGetCharSet(m, FC_CHARSET, 0, &has) == FcResultMatch)
                ok = FcCharSetHasChar(has, c);
            if (ok && familyMustMatch) ok = SameFamily(p, m);
            if (ok) out.push_back({reinterpret_cast<const char*>(file), index});
            FcPatternDestroy(m);
        }
        if (cs) FcCharSetDestroy(cs);
        FcPatternDestroy(p);
        return out;
    }

    // Whether the match is one of the families the request became after the
    // configuration's substitutions of it (its aliases), rather than the
    // default font that fontconfig falls back to.
    static bool SameFamily(FcPattern* request, FcPattern* match) {
        FcChar8* want = nullptr;
        if (FcPatternGetString(request, FC_FAMILY, 0, &want) != FcResultMatch) return false;
        FcChar8* got = nullptr;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &got) == FcResultMatch; ++i) {
            // The first few families of the substituted request are the
            // name itself and its strong aliases.
            FcChar8* alias = nullptr;
            for (int k = 0;
                 k < 3 && FcPatternGetString(request, FC_FAMILY, k, &alias) == FcResultMatch; ++k) {
                if (FcStrCmpIgnoreCase(alias, got) == 0) return true;
            }
        }
        return false;
    }

    std::mutex mutex_;
    bool loaded_ = false;
    FcConfig* config_ = nullptr;
};

}  // namespace

std::unique_ptr<SystemFonts> MakeSystemFonts() {
    return std::make_unique<Fontconfig>();
}

std::shared_ptr<const FontBytes> MapFontFile(const std::string& utf8Path) {
    int fd = open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > kMaxFontFile) {
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return nullptr;
    return std::make_shared<MappedFile>(p, static_cast<size_t>(st.st_size));
}

}  // namespace zel::swf::text
