/*
 * Combines partial formats, whose fields may be unset, with complete ones. Three small helpers
 * carry the rules for a single field, and the methods apply them field by field. Changes flow from
 * a partial format into a character through Apply, and back out through ToTextFormat, whose
 * results can be intersected over a range. A new field has to be added to each list it belongs to,
 * or it is silently dropped there.
 */
#include "swf/text/text_format.h"

namespace zel::swf::text {
namespace {

template <class T>
void Take(std::optional<T>& field, const std::optional<T>& over) {
    // Tests presence, not value: a set `false` or an empty string still replaces what was there.
    if (over) field = over;
}

template <class T>
void Keep(std::optional<T>& field, const std::optional<T>& other) {
    // An unset field stays unset, so a difference once found is final: sizes 12, 14, 12 leave no
    // size. A range must therefore start from its first character's format, not from an empty one.
    if (field && !(other && *other == *field)) field.reset();
}

template <class T>
void Set(T& field, const std::optional<T>& v) {
    if (v) field = *v;
}

}  // namespace

void TextFormat::Merge(const TextFormat& o) {
    Take(font, o.font);
    Take(size, o.size);
    Take(color, o.color);
    Take(bold, o.bold);
    Take(italic, o.italic);
    Take(underline, o.underline);
    Take(url, o.url);
    Take(target, o.target);
    Take(align, o.align);
    Take(leftMargin, o.leftMargin);
    Take(rightMargin, o.rightMargin);
    Take(indent, o.indent);
    Take(blockIndent, o.blockIndent);
    Take(leading, o.leading);
    Take(bullet, o.bullet);
    Take(tabStops, o.tabStops);
    Take(letterSpacing, o.letterSpacing);
    Take(kerning, o.kerning);
}

void TextFormat::Intersect(const TextFormat& o) {
    Keep(font, o.font);
    Keep(size, o.size);
    Keep(color, o.color);
    Keep(bold, o.bold);
    Keep(italic, o.italic);
    Keep(underline, o.underline);
    Keep(url, o.url);
    Keep(target, o.target);
    Keep(align, o.align);
    Keep(leftMargin, o.leftMargin);
    Keep(rightMargin, o.rightMargin);
    Keep(indent, o.indent);
    Keep(blockIndent, o.blockIndent);
    Keep(leading, o.leading);
    Keep(bullet, o.bullet);
    Keep(tabStops, o.tabStops);
    Keep(letterSpacing, o.letterSpacing);
    Keep(kerning, o.kerning);
}

void CharFormat::Apply(const TextFormat& f) {
    Set(font, f.font);
    Set(size, f.size);
    Set(color, f.color);
    Set(bold, f.bold);
    Set(italic, f.italic);
    Set(underline, f.underline);
    Set(url, f.url);
    Set(target, f.target);
    Set(align, f.align);
    Set(leftMargin, f.leftMargin);
    Set(rightMargin, f.rightMargin);
    Set(indent, f.indent);
    Set(blockIndent, f.blockIndent);
    Set(leading, f.leading);
    Set(bullet, f.bullet);
    Set(tabStops, f.tabStops);
    Set(letterSpacing, f.letterSpacing);
    Set(kerning, f.kerning);
}

// Sets every field, even an empty url, so applying the result to another CharFormat makes it equal
// to this one.
TextFormat CharFormat::ToTextFormat() const {
    TextFormat f;
    f.font = font;
    f.size = size;
    f.color = color;
    f.bold = bold;
    f.italic = italic;
    f.underline = underline;
    f.url = url;
    f.target = target;
    f.align = align;
    f.leftMargin = leftMargin;
    f.rightMargin = rightMargin;
    f.indent = indent;
    f.blockIndent = blockIndent;
    f.leading = leading;
    f.bullet = bullet;
    f.tabStops = tabStops;
    f.letterSpacing = letterSpacing;
    f.kerning = kerning;
    return f;
}

// Must list the same eight fields as TakeParagraph, so that two formats compare as the same
// paragraph after one takes from the other.
bool CharFormat::SameParagraph(const CharFormat& o) const {
    return align == o.align && leftMargin == o.leftMargin && rightMargin == o.rightMargin &&
           indent == o.indent && blockIndent == o.blockIndent && leading == o.leading &&
           bullet == o.bullet && tabStops == o.tabStops;
}

void CharFormat::TakeParagraph(const CharFormat& o) {
    align = o.align;
    leftMargin = o.leftMargin;
    rightMargin = o.rightMargin;
    indent = o.indent;
    blockIndent = o.blockIndent;
    leading = o.leading;
    bullet = o.bullet;
    tabStops = o.tabStops;
}

}  // namespace zel::swf::text
