// The text definitions of one movie: its fonts (with their info and
// alignment tags folded in), static texts laid out once, edit text
// definitions, and the CSMTextSettings of texts. The dictionary hands every
// tag of this module to Read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "swf/core/text_drawing.h"
#include "swf/format/reader.h"
#include "swf/text/edit_text.h"
#include "swf/text/font.h"
#include "swf/text/static_text.h"

namespace zel::swf::text {

class DeviceFonts;

struct StaticText {
    StaticTextDefinition definition;
    TextDrawing drawing;
};

// CSMTextSettings: how the authoring tool asked the text to be
// anti-aliased. Kept for scripts; glyphs are drawn as shapes either way.
struct CsmSettings {
    uint8_t useFlashType = 0;
    uint8_t gridFit = 0;
    float thickness = 0;
    float sharpness = 0;
    friend bool operator==(const CsmSettings&, const CsmSettings&) = default;
};

class TextLibrary {
  public:
    // `device` (may be nullptr) serves static text in fonts without outlines.
    TextLibrary(int swfVersion, DeviceFonts* device);

    static bool IsTextTag(uint16_t tagCode);

    // A definition to enter in the dictionary; `replaces` when a font info
    // tag changed a font already there.
    struct Defined {
        uint16_t id = 0;
        bool replaces = false;
        std::shared_ptr<const Font> font;
        std::shared_ptr<const StaticText> staticText;
        std::shared_ptr<const EditTextDefinition> editText;
    };
    // Reads one tag of this module. A definition that does not read is left
    // out (the movie plays without it); FormatError only when the movie's
    // decoding budget is spent.
    std::optional<Defined> Read(uint16_t tagCode, Reader& r);

    const Font* FontById(uint16_t id) const;
    // By name (ignoring case) and style: the exact style first, then the
    // same name in another style.
    const Font* FontByName(std::string_view utf8Name, bool bold, bool italic) const;
    const CsmSettings* Csm(uint16_t textId) const;
    int SwfVersion() const { return swfVersion_; }
    DeviceFonts* Device() const { return device_; }

  private:
    std::optional<Defined> ReadTag(uint16_t tagCode, Reader& r);
    int swfVersion_;
    int ansiCodePage_;
    DeviceFonts* device_;
    std::unordered_map<uint16_t, std::shared_ptr<const Font>> fonts_;
    std::vector<uint16_t> fontOrder_;
    std::unordered_map<uint16_t, CsmSettings> csm_;
};

}  // namespace zel::swf::text
