// OpenType and TrueType font files (and collections of them), read with
// stb_truetype and readers of this module's own: the system's fonts for
// device text, and the fonts of DefineFont4. Glyph outlines become fill
// shapes, cached per face and glyph within a byte limit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "swf/text/typeface.h"

namespace zel::swf::text {

// The bytes of a font file, in memory or mapped from disk; shared by the
// faces read from it.
class FontBytes {
  public:
    virtual ~FontBytes() = default;
    virtual std::span<const uint8_t> Bytes() const = 0;
    static std::shared_ptr<const FontBytes> FromVector(
        std::shared_ptr<const std::vector<uint8_t>> bytes);
};

// System fonts are trusted to be well-formed beyond the checks of their
// tables' bounds; a movie's own font data is read only where every structure
// the reader walks is checked: CFF glyph programs run first by a counting
// pass with a step limit, TrueType glyphs and kerning read by this module
// with every byte checked and their work bounded.
enum class FaceTrust : uint8_t { System, Untrusted };

class OpenTypeFace final : public Typeface {
  public:
    // Outline units per font unit: outlines keep the precision of curves
    // split from cubic ones.
    static constexpr int kSubUnits = 8;

    // The face `index` of a font file or collection; nullptr (and `error`
    // when given) when it cannot be read safely.
    static std::shared_ptr<OpenTypeFace> Open(std::shared_ptr<const FontBytes> bytes, int index,
                                              FaceTrust trust, std::string* error);
    // The faces in a file: 1 for a single font, their number for a
    // collection, 0 when the data is no font.
    static int FaceCount(std::span<const uint8_t> bytes);

    ~OpenTypeFace() override;
    OpenTypeFace(const OpenTypeFace&) = delete;
    OpenTypeFace& operator=(const OpenTypeFace&) = delete;

    // Family names from the naming table (every language; UTF-8).
    std::vector<std::string> FamilyNames() const;
    size_t GlyphCount() const;

    double UnitsPerEm() const override;
    double Ascent() const override;
    double Descent() const override;
    double Leading() const override;
    int32_t GlyphFor(char32_t c) const override;
    double Advance(int32_t glyph) const override;
    double Kerning(int32_t left, int32_t right) const override;
    std::shared_ptr<const Shape> Outline(int32_t glyph) const override;
    bool IsBold() const override;
    bool IsItalic() const override;

    // The shared cache of converted outlines.
    struct CacheStats {
        size_t bytes = 0;
        size_t entries = 0;
        size_t limit = 0;
        uint64_t conversions = 0;
    };
    static CacheStats OutlineCacheStats();
    static void SetOutlineCacheLimit(size_t bytes);

  private:
    OpenTypeFace();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zel::swf::text
