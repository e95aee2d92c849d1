/*
 * Decodes the font and text tags of an SWF and keeps the fonts for lookup by id or name. Read
 * calls ReadTag and turns a malformed tag into an empty result. Fonts are shared as constant
 * objects: a tag that completes a font copies its definition, changes the copy and puts a new Font
 * in the map. Tags must therefore arrive in file order, because a font has to be known before its
 * info, its zones or a text laid out with it.
 */
#include "swf/text/library.h"

#include <algorithm>
#include <cctype>

#include "swf/format/error.h"
#include "swf/format/tags.h"
#include "swf/text/encoding.h"

namespace zel::swf::text {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from `b` as `a`
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

TextLibrary::TextLibrary(int swfVersion, DeviceFonts* device)
    : swfVersion_(swfVersion), ansiCodePage_(SystemAnsiCodePage()), device_(device) {}

// Lists the same codes as the switch in ReadTag; a tag added to one has to be added to the other.
bool TextLibrary::IsTextTag(uint16_t code) {
    switch (static_cast<TagCode>(code)) {
        case TagCode::DefineFont:
        case TagCode::DefineFont2:
        case TagCode::DefineFont3:
        case TagCode::DefineFont4:
        case TagCode::DefineFontInfo:
        case TagCode::DefineFontInfo2:
        case TagCode::DefineFontAlignZones:
        case TagCode::CsmTextSettings:
        case TagCode::DefineText:
        case TagCode::DefineText2:
        case TagCode::DefineEditText:
            return true;
        default:
            return false;
    }
}

// An empty result is not always a fault: settings tags, repeated font ids and changes to an
// unknown font give one too. ReadTag stores into its maps after the parsing is done, so a
// FormatError leaves the library as it was.
std::optional<TextLibrary::Defined> TextLibrary::Read(uint16_t tagCode, Reader& r) {
    try {
        return ReadTag(tagCode, r);
    } catch (const FormatError&) {
        // A spent budget ends the whole load; any other fault only this tag.
        if (r.Budget() && r.Budget()->remaining == 0) throw;
        return std::nullopt;
    }
}

std::optional<TextLibrary::Defined> TextLibrary::ReadTag(uint16_t tagCode, Reader& r) {
    Defined d;
    auto addFont = [&](FontDefinition def) -> std::optional<Defined> {
        uint16_t id = def.id;
        if (fonts_.contains(id)) return std::nullopt;  // the first definition wins
        auto font = std::make_shared<const Font>(std::move(def), swfVersion_, ansiCodePage_);
        fonts_[id] = font;
        // Reached once for an id, as repeats return above, so FontByName meets each font a single
        // time.
        fontOrder_.push_back(id);
        d.id = id;
        d.font = font;
        return d;
    };
    auto updateFont = [&](uint16_t id, auto&& change) -> std::optional<Defined> {
        auto it = fonts_.find(id);
        if (it == fonts_.end()) return std::nullopt;
        // The change works on a copy, so whoever shares the old Font sees no difference, and a
        // failing read leaves it in the map.
        FontDefinition def = it->second->Definition();
        change(def);
        it->second = std::make_shared<const Font>(std::move(def), swfVersion_, ansiCodePage_);
        d.id = id;
        d.font = it->second;
        d.replaces = true;
        return d;
    };
    switch (static_cast<TagCode>(tagCode)) {
        case TagCode::DefineFont:
            return addFont(ReadDefineFont(r));
        case TagCode::DefineFont2:
            return addFont(ReadDefineFont23(r, 2));
        case TagCode::DefineFont3:
            return addFont(ReadDefineFont23(r, 3));
        case TagCode::DefineFont4:
            return addFont(ReadDefineFont4(r));
        case TagCode::DefineFontInfo:
        case TagCode::DefineFontInfo2: {
            int version = static_cast<TagCode>(tagCode) == TagCode::DefineFontInfo ? 1 : 2;
            // The id is read through a copy of the reader, so `r` still stands at the start of the
            // body for the full read.
            Reader probe = r;
            uint16_t id = probe.U16();
            return updateFont(id,
                              [&](FontDefinition& def) { ReadDefineFontInfo(r, version, def); });
        }
        case TagCode::DefineFontAlignZones: {
            Reader probe = r;
            uint16_t id = probe.U16();
            return updateFont(id, [&](FontDefinition& def) { ReadDefineFontAlignZones(r, def); });
        }
        case TagCode::CsmTextSettings: {
            uint16_t id = r.U16();
            CsmSettings s;
            s.useFlashType = static_cast<uint8_t>(r.Ub(2));
            s.gridFit = static_cast<uint8_t>(r.Ub(3));
            // These bits are not kept, but reading them completes the byte (2 + 3 + 3) before the
            // floats.
            r.Ub(3);
            s.thickness = r.Float();
            s.sharpness = r.Float();
            // The last settings for an id win, unlike fonts, where the first definition stays.
            csm_[id] = s;
            return std::nullopt;
        }
        case TagCode::DefineText:
        case TagCode::DefineText2: {
            auto t = std::make_shared<StaticText>();
            t->definition =
                ReadDefineText(r, static_cast<TagCode>(tagCode) == TagCode::DefineText ? 1 : 2);
            // The layout uses the fonts known at this point; one defined later does not take part.
            t->drawing = LayOutStaticText(
                t->definition, [&](uint16_t id) { return FontById(id); }, device_);
            d.id = t->definition.id;
            d.staticText = std::move(t);
            return d;
        }
        case TagCode::DefineEditText: {
            auto e = std::make_shared<const EditTextDefinition>(ReadDefineEditText(r));
            d.id = e->id;
            d.editText = std::move(e);
            return d;
        }
        default:
            return std::nullopt;
    }
}

// The pointer is not owning: a later info or zones tag replaces the Font, so callers should not
// hold it across reads.
const Font* TextLibrary::FontById(uint16_t id) const {
    auto it = fonts_.find(id);
    return it == fonts_.end() ? nullptr : it->second.get();
}

// An exact match of both styles wins. Otherwise the earliest defined font of that name with
// outlines serves: asked for bold with just a regular and an italic one, it returns whichever came
// first. Null when no name matches.
const Font* TextLibrary::FontByName(std::string_view name, bool bold, bool italic) const {
    const Font* any = nullptr;
    for (uint16_t id : fontOrder_) {
        const Font* f = fonts_.at(id).get();
        if (!SameName(f->Name(), name) || !f->HasOutlines()) continue;
        if (f->IsBold() == bold && f->IsItalic() == italic) return f;
        if (!any) any = f;
    }
    return any;
}

const CsmSettings* TextLibrary::Csm(uint16_t id) const {
    auto it = csm_.find(id);
    return it == csm_.end() ? nullptr : &it->second;
}

}  // namespace zel::swf::text
