// Formats of edit text: what a script's TextFormat object holds (every
// field optional) and the complete format each character carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/core/types.h"

namespace zel::swf::text {

enum class TextAlign : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

// Lengths in pixels (twips / 20), as scripts give them.
struct TextFormat {
    std::optional<std::string> font;  // UTF-8
    std::optional<double> size;
    std::optional<Rgba> color;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<std::string> url;
    std::optional<std::string> target;
    std::optional<TextAlign> align;
    std::optional<double> leftMargin;
    std::optional<double> rightMargin;
    std::optional<double> indent;
    std::optional<double> blockIndent;
    std::optional<double> leading;
    std::optional<bool> bullet;
    std::optional<std::vector<double>> tabStops;
    std::optional<double> letterSpacing;
    std::optional<bool> kerning;

    // The fields set in `over` replace these.
    void Merge(const TextFormat& over);
    // Keeps only the fields that equal those of `other` (the format of a
    // range: what all its characters share).
    void Intersect(const TextFormat& other);
    friend bool operator==(const TextFormat&, const TextFormat&) = default;
};

// A format with every field set.
struct CharFormat {
    std::string font = "Times New Roman";
    double size = 12;
    Rgba color{0, 0, 0, 255};
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::string url;
    std::string target;
    TextAlign align = TextAlign::Left;
    double leftMargin = 0;
    double rightMargin = 0;
    double indent = 0;
    double blockIndent = 0;
    double leading = 0;
    bool bullet = false;
    std::vector<double> tabStops;
    double letterSpacing = 0;
    bool kerning = false;

    void Apply(const TextFormat& f);
    TextFormat ToTextFormat() const;
    // Whether the paragraph fields (alignment, margins, indents, leading,
    // bullet, tab stops) equal those of `o`.
    bool SameParagraph(const CharFormat& o) const;
    // Takes those paragraph fields from `o`, keeping its own character ones.
    void TakeParagraph(const CharFormat& o);
    friend bool operator==(const CharFormat&, const CharFormat&) = default;
};

}  // namespace zel::swf::text
