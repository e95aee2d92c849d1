// Where the system keeps its fonts: the small interface that device text
// needs of the system, one implementation per system (fontconfig on Linux,
// the fonts folder on Windows).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "swf/text/opentype.h"

namespace zel::swf::text {

struct FontFileRef {
    std::string path;  // UTF-8
    int index = 0;     // the face in a collection
    friend bool operator==(const FontFileRef&, const FontFileRef&) = default;
};

enum class GenericFamily : uint8_t { Sans, Serif, Mono };

class SystemFonts {
  public:
    virtual ~SystemFonts() = default;
    // The files of a family the system knows (or substitutes for it, as its
    // own font mapping does), best match for the style first.
    virtual std::vector<FontFileRef> Family(const std::string& family, bool bold, bool italic) = 0;
    virtual std::vector<FontFileRef> Generic(GenericFamily family, bool bold, bool italic) = 0;
    // Files holding a glyph for `c`, best first (`family` preferred among them).
    virtual std::vector<FontFileRef> Covering(char32_t c, const std::string& family, bool bold,
                                              bool italic) = 0;
    // The file's bytes, mapped where the system can; nullptr when unreadable.
    virtual std::shared_ptr<const FontBytes> Load(const std::string& path) = 0;
};

// The system's own; never nullptr (a system without any fonts finds none).
std::unique_ptr<SystemFonts> MakeSystemFonts();

// Maps a whole file read-only (shared by every face read from it).
std::shared_ptr<const FontBytes> MapFontFile(const std::string& utf8Path);

}  // namespace zel::swf::text
