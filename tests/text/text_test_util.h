// Helpers of the text tests: libraries and fields built from the writer's
// tag bodies, and a system of fonts served from memory.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "swf/format/reader.h"
#include "swf/format/tags.h"
#include "swf/text/device_fonts.h"
#include "swf/text/edit_text.h"
#include "swf/text/library.h"
#include "swf/writer/text_tags.h"
#include "text_fixtures.h"

namespace zel::swf::text::test {

inline void AddTag(TextLibrary& lib, TagCode code, const std::vector<uint8_t>& body) {
    Reader r(body);
    lib.Read(static_cast<uint16_t>(code), r);
}

// A library holding box fonts: id 1 "Box" (DefineFont2), id 2 "Box" bold.
inline std::unique_ptr<TextLibrary> BoxLibrary(std::u32string_view chars, int swfVersion = 8) {
    auto lib = std::make_unique<TextLibrary>(swfVersion, nullptr);
    AddTag(*lib, TagCode::DefineFont2,
           writer::DefineFont23Body(fixtures::BoxFont(1, "Box", chars)));
    AddTag(*lib, TagCode::DefineFont2,
           writer::DefineFont23Body(fixtures::BoxFont(2, "Box", chars, 2, true)));
    return lib;
}

// System fonts from memory: every family and generic name gets `primary`;
// characters it lacks are found in `fallbacks`, in order.
class MemoryFonts final : public SystemFonts {
  public:
    MemoryFonts(std::vector<uint8_t> primary, std::vector<std::vector<uint8_t>> fallbacks = {}) {
        files_["primary"] = std::make_shared<const std::vector<uint8_t>>(std::move(primary));
        for (size_t i = 0; i < fallbacks.size(); ++i) {
            std::string name = "fallback" + std::to_string(i);
            files_[name] = std::make_shared<const std::vector<uint8_t>>(std::move(fallbacks[i]));
            order_.push_back(name);
        }
    }
    std::vector<FontFileRef> Family(const std::string&, bool, bool) override {
        ++familyQueries;
        return {{"primary", 0}};
    }
    std::vector<FontFileRef> Generic(GenericFamily, bool, bool) override {
        ++familyQueries;
        return {{"primary", 0}};
    }
    std::vector<FontFileRef> Covering(char32_t c, const std::string&, bool, bool) override {
        ++coverQueries;
        std::vector<FontFileRef> out;
        for (const auto& name : order_) {
            auto face = OpenTypeFace::Open(FontBytes::FromVector(files_[name]), 0,
                                           FaceTrust::System, nullptr);
            if (face && face->GlyphFor(c) >= 0) out.push_back({name, 0});
        }
        return out;
    }
    std::shared_ptr<const FontBytes> Load(const std::string& path) override {
        auto it = files_.find(path);
        return it == files_.end() ? nullptr : FontBytes::FromVector(it->second);
    }
    int familyQueries = 0;
    int coverQueries = 0;

  private:
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files_;
    std::vector<std::string> order_;
};

}  // namespace zel::swf::text::test
