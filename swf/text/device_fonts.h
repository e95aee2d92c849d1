// Device fonts: the names a movie gives (_sans, _serif, _typewriter, their
// Japanese forms, or a system family) to faces found through the system, and
// for every character a face that has it, so that text never draws nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "swf/text/opentype.h"
#include "swf/text/system_fonts.h"
#include "swf/text/typeface.h"

namespace zel::swf::text {

class DeviceFonts;

// One device font in one style: a primary face, whose metrics the line
// takes, and fallback faces found character by character.
class DeviceTypeface {
  public:
    struct Glyph {
        const Typeface* face = nullptr;
        int32_t glyph = -1;
        // The style asked for but the face found lacks it: slanted or
        // thickened when drawn.
        bool syntheticBold = false;
        bool syntheticItalic = false;
    };

    DeviceTypeface(DeviceFonts& owner, std::string family, bool bold, bool italic,
                   std::vector<std::shared_ptr<const Typeface>> faces);
    const Typeface& Primary() const { return *faces_.front(); }
    // The face for `c`: the first that has it, else one the system finds,
    // else a box of the engine's own (the same on every system).
    Glyph Find(char32_t c) const;
    const std::string& Family() const { return family_; }

  private:
    Glyph Make(size_t face, int32_t glyph) const;
    Glyph Missing() const;
    DeviceFonts& owner_;
    std::string family_;
    bool bold_, italic_;
    mutable std::mutex mutex_;
    mutable std::vector<std::shared_ptr<const Typeface>> faces_;  // never empty
    mutable std::unordered_map<char32_t, int32_t> faceOf_;        // -1: none has it
    mutable int queries_ = 0;
};

class DeviceFonts {
  public:
    explicit DeviceFonts(std::unique_ptr<SystemFonts> system);
    ~DeviceFonts();
    // The process's own, over the system's fonts.
    static DeviceFonts& Shared();

    std::shared_ptr<const DeviceTypeface> Get(std::string_view name, bool bold, bool italic);
    // The face of a file, opened once while anything holds it.
    std::shared_ptr<const OpenTypeFace> Face(const FontFileRef& ref);
    SystemFonts& System() { return *system_; }

    struct Stats {
        size_t families = 0;
        size_t faces = 0;
        size_t mappedBytes = 0;
    };
    Stats GetStats();

  private:
    std::unique_ptr<SystemFonts> system_;
    std::mutex mutex_;
    // Families by (lower-case name, bold, italic), least recently used dropped
    // beyond kMaxFamilies.
    struct FamilyEntry {
        std::shared_ptr<const DeviceTypeface> typeface;
        uint64_t lastUse = 0;
    };
    std::map<std::tuple<std::string, bool, bool>, FamilyEntry> families_;
    uint64_t uses_ = 0;
    struct FaceKey {
        std::string path;
        int index;
        auto operator<=>(const FaceKey&) const = default;
    };
    std::map<FaceKey, std::weak_ptr<const OpenTypeFace>> faces_;
    std::map<std::string, std::weak_ptr<const FontBytes>> files_;
};

// A face that draws every character as a box: the last resort when the
// system has no fonts at all.
std::shared_ptr<const Typeface> MissingGlyphBoxes();

}  // namespace zel::swf::text
