#include "swf/writer/text_tags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "swf/writer/bit_writer.h"
#include "swf/writer/records.h"

namespace zel::swf::writer {
namespace {

void WriteGlyph(BitWriter& w, const std::shared_ptr<const Shape>& outline) {
    static const std::vector<StyleTable> kOneFill = [] {
        std::vector<StyleTable> t(1);
        t[0].fills.resize(1);
        return t;
    }();
    WriteShapeRecords(w, 1, kOneFill, 0, outline ? outline->records : std::vector<ShapeRecord>{});
}

void WriteCode(BitWriter& w, uint16_t code, bool wide) {
    if (wide)
        w.U16(code);
    else
        w.U8(static_cast<uint8_t>(code));
}

void WriteName(BitWriter& w, const std::string& name) {
    if (name.size() > 255) throw std::invalid_argument("font name longer than 255 bytes");
    w.U8(static_cast<uint8_t>(name.size()));
    w.Bytes({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
}

uint16_t Half(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    uint32_t sign = (bits >> 16) & 0x8000;
    int exp = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mant = bits & 0x7FFFFF;
    if (std::isnan(f)) return static_cast<uint16_t>(sign | 0x7E00);
    if (exp >= 31) return static_cast<uint16_t>(sign | 0x7C00);
    if (exp <= 0) {
        if (exp < -10) return static_cast<uint16_t>(sign);
        mant |= 0x800000;
        return static_cast<uint16_t>(sign | (mant >> (14 - exp)));
    }
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exp) << 10) | (mant >> 13));
}

// Big-endian byte building for the OpenType writer.
struct Be {
    std::vector<uint8_t> b;
    void U8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void S16(int32_t v) { U16(static_cast<uint32_t>(v) & 0xFFFF); }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void Tag(const char* t) {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<uint8_t>(t[i]));
    }
    void Append(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
};

// A Type 2 charstring number.
void CsNumber(std::vector<uint8_t>& out, int v) {
    if (v >= -107 && v <= 107) {
        out.push_back(static_cast<uint8_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        v -= 108;
        out.push_back(static_cast<uint8_t>(247 + v / 256));
        out.push_back(static_cast<uint8_t>(v % 256));
    } else if (v <= -108 && v >= -1131) {
        v = -v - 108;
        out.push_back(static_cast<uint8_t>(251 + v / 256));
        out.push_back(static_cast<uint8_t>(v % 256));
    } else {
        out.push_back(28);
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
    }
}

// A DICT operand of fixed size (five bytes), for offsets not known yet.
void DictInt32(std::vector<uint8_t>& out, int32_t v) {
    out.push_back(29);
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> s) & 0xFF));
}

std::vector<uint8_t> CffIndex(const std::vector<std::vector<uint8_t>>& items,
                              uint32_t endOffset = 0) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(items.size() >> 8));
    out.push_back(static_cast<uint8_t>(items.size() & 0xFF));
    if (items.empty()) return out;
    size_t total = 1;
    for (const auto& i : items)
        total += i.size();
    uint8_t offSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
    if (endOffset) offSize = 4;
    out.push_back(offSize);
    size_t off = 1;
    auto put = [&](size_t v) {
        for (int k = offSize - 1; k >= 0; --k)
            out.push_back(static_cast<uint8_t>((v >> (8 * k)) & 0xFF));
    };
    put(off);
    for (size_t k = 0; k < items.size(); ++k) {
        off += items[k].size();
        put(endOffset && k + 1 == items.size() ? endOffset : off);
    }
    for (const auto& i : items)
        out.insert(out.end(), i.begin(), i.end());
    return out;
}

// The drawing part of a charstring: contours as moves and lines from `pen`.
void CsContours(std::vector<uint8_t>& out, const std::vector<std::vector<PointD>>& contours,
                int& penX, int& penY) {
    for (const auto& c : contours) {
        if (c.empty()) continue;
        int x = static_cast<int>(std::lround(c[0].x)), y = static_cast<int>(std::lround(c[0].y));
        CsNumber(out, x - penX);
        CsNumber(out, y - penY);
        out.push_back(0x15);  // rmoveto
        penX = x;
        penY = y;
        for (size_t i = 1; i < c.size(); ++i) {
            int nx = static_cast<int>(std::lround(c[i].x)),
                ny = static_cast<int>(std::lround(c[i].y));
            CsNumber(out, nx - penX);
            CsNumber(out, ny - penY);
            out.push_back(0x05);  // rlineto
            penX = nx;
            penY = ny;
        }
    }
}

}  // namespace

std::vector<uint8_t> DefineFontBody(const text::FontDefinition& f) {
    std::vector<std::vector<uint8_t>> shapes;
    for (const auto& g : f.glyphs) {
        BitWriter s;
        WriteGlyph(s, g.outline);
        shapes.push_back(s.Take());
    }
    BitWriter w;
    w.U16(f.id);
    size_t off = 2 * shapes.size();
    for (const auto& s : shapes) {
        if (off > 0xFFFF) throw std::invalid_argument("DefineFont glyphs beyond 64 KB");
        w.U16(static_cast<uint16_t>(off));
        off += s.size();
    }
    for (const auto& s : shapes)
        w.Bytes(s);
    return w.Take();
}

std::vector<uint8_t> DefineFontInfoBody(const text::FontDefinition& f, int version) {
    BitWriter w;
    w.U16(f.id);
    WriteName(w, f.name);
    bool wide = f.wideCodes || version >= 2;
    w.U8(static_cast<uint8_t>((f.smallText ? 0x20 : 0) | (f.shiftJis ? 0x10 : 0) |
                              (f.ansi ? 0x08 : 0) | (f.italic ? 0x04 : 0) | (f.bold ? 0x02 : 0) |
                              (wide ? 0x01 : 0)));
    if (version >= 2) w.U8(f.language);
    for (const auto& g : f.glyphs)
        WriteCode(w, g.code, wide);
    return w.Take();
}

std::vector<uint8_t> DefineFont23Body(const text::FontDefinition& f) {
    std::vector<std::vector<uint8_t>> shapes;
    for (const auto& g : f.glyphs) {
        BitWriter s;
        WriteGlyph(s, g.outline);
        shapes.push_back(s.Take());
    }
    BitWriter w;
    w.U16(f.id);
    w.U8(static_cast<uint8_t>((f.hasLayout ? 0x80 : 0) | (f.shiftJis ? 0x40 : 0) |
                              (f.smallText ? 0x20 : 0) | (f.ansi ? 0x10 : 0) |
                              (f.wideOffsets ? 0x08 : 0) | (f.wideCodes ? 0x04 : 0) |
                              (f.italic ? 0x02 : 0) | (f.bold ? 0x01 : 0)));
    w.U8(f.language);
    WriteName(w, f.name);
    if (f.glyphs.size() > 0xFFFF) throw std::invalid_argument("more than 65535 glyphs");
    w.U16(static_cast<uint16_t>(f.glyphs.size()));
    size_t entry = f.wideOffsets ? 4 : 2;
    size_t off = entry * (shapes.size() + 1);
    auto put = [&](size_t v) {
        if (f.wideOffsets) {
            w.U32(static_cast<uint32_t>(v));
        } else {
            if (v > 0xFFFF) throw std::invalid_argument("glyphs need wide offsets");
            w.U16(static_cast<uint16_t>(v));
        }
    };
    for (const auto& s : shapes) {
        put(off);
        off += s.size();
    }
    put(off);  // the code table
    for (const auto& s : shapes)
        w.Bytes(s);
    for (const auto& g : f.glyphs)
        WriteCode(w, g.code, f.wideCodes);
    if (f.hasLayout) {
        w.U16(static_cast<uint16_t>(f.ascent));
        w.U16(static_cast<uint16_t>(f.descent));
        w.S16(static_cast<int16_t>(f.leading));
        for (const auto& g : f.glyphs)
            w.S16(static_cast<int16_t>(g.advance));
        for (const auto& g : f.glyphs)
            WriteRect(w, g.bounds);
        w.U16(static_cast<uint16_t>(f.kerning.size()));
        for (const auto& k : f.kerning) {
            WriteCode(w, k.left, f.wideCodes);
            WriteCode(w, k.right, f.wideCodes);
            w.S16(k.adjustment);
        }
    }
    return w.Take();
}

std::vector<uint8_t> DefineFont4Body(const text::FontDefinition& f) {
    BitWriter w;
    w.U16(f.id);
    w.U8(static_cast<uint8_t>((f.fontData.empty() ? 0 : 0x04) | (f.italic ? 0x02 : 0) |
                              (f.bold ? 0x01 : 0)));
    w.String(f.name);
    w.Bytes(f.fontData);
    return w.Take();
}

std::vector<uint8_t> DefineFontAlignZonesBody(const text::FontDefinition& f) {
    BitWriter w;
    w.U16(f.id);
    w.U8(static_cast<uint8_t>(f.csmTableHint << 6));
    for (const auto& z : f.zones) {
        w.U8(2);
        w.U16(Half(z.left));
        w.U16(Half(z.width));
        w.U16(Half(z.bottom));
        w.U16(Half(z.height));
        w.U8(static_cast<uint8_t>((z.hasY ? 0x02 : 0) | (z.hasX ? 0x01 : 0)));
    }
    return w.Take();
}

std::vector<uint8_t> CsmTextSettingsBody(uint16_t textId, const text::CsmSettings& s) {
    BitWriter w;
    w.U16(textId);
    w.Ub(2, s.useFlashType);
    w.Ub(3, s.gridFit);
    w.Ub(3, 0);
    w.Float(s.thickness);
    w.Float(s.sharpness);
    w.U8(0);
    return w.Take();
}

std::vector<uint8_t> DefineTextBody(const text::StaticTextDefinition& t) {
    unsigned glyphBits = 0, advanceBits = 0;
    for (const auto& r : t.records)
        for (const auto& g : r.glyphs) {
            glyphBits = std::max(glyphBits, BitWriter::UbBits(g.index));
            advanceBits = std::max(advanceBits, BitWriter::SbBits(g.advance));
        }
    BitWriter w;
    w.U16(t.id);
    WriteRect(w, t.bounds);
    WriteMatrix(w, t.matrix);
    w.U8(static_cast<uint8_t>(glyphBits));
    w.U8(static_cast<uint8_t>(advanceBits));
    for (const auto& r : t.records) {
        w.U8(static_cast<uint8_t>(0x80 | (r.hasFont ? 0x08 : 0) | (r.hasColor ? 0x04 : 0) |
                                  (r.hasY ? 0x02 : 0) | (r.hasX ? 0x01 : 0)));
        if (r.hasFont) w.U16(r.fontId);
        if (r.hasColor) {
            if (t.version >= 2)
                WriteRgba(w, r.color);
            else
                WriteRgb(w, r.color);
        }
        if (r.hasX) w.S16(r.x);
        if (r.hasY) w.S16(r.y);
        if (r.hasFont) w.U16(r.height);
        if (r.glyphs.size() > 255) throw std::invalid_argument("more than 255 glyphs in a record");
        w.U8(static_cast<uint8_t>(r.glyphs.size()));
        for (const auto& g : r.glyphs) {
            w.Ub(glyphBits, g.index);
            w.Sb(advanceBits, g.advance);
        }
        w.Align();
    }
    w.U8(0);
    return w.Take();
}

std::vector<uint8_t> DefineEditTextBody(const text::EditTextDefinition& e) {
    BitWriter w;
    w.U16(e.id);
    WriteRect(w, e.bounds);
    w.U8(static_cast<uint8_t>((e.hasText ? 0x80 : 0) | (e.wordWrap ? 0x40 : 0) |
                              (e.multiline ? 0x20 : 0) | (e.password ? 0x10 : 0) |
                              (e.readOnly ? 0x08 : 0) | (e.hasTextColor ? 0x04 : 0) |
                              (e.hasMaxLength ? 0x02 : 0) | (e.hasFont ? 0x01 : 0)));
    w.U8(static_cast<uint8_t>((e.hasFontClass ? 0x80 : 0) | (e.autoSize ? 0x40 : 0) |
                              (e.hasLayout ? 0x20 : 0) | (e.noSelect ? 0x10 : 0) |
                              (e.border ? 0x08 : 0) | (e.wasStatic ? 0x04 : 0) |
                              (e.html ? 0x02 : 0) | (e.useOutlines ? 0x01 : 0)));
    if (e.hasFont) w.U16(e.fontId);
    if (e.hasFontClass) w.String(e.fontClass);
    if (e.hasFont || e.hasFontClass) w.U16(e.fontHeight);
    if (e.hasTextColor) WriteRgba(w, e.textColor);
    if (e.hasMaxLength) w.U16(e.maxLength);
    if (e.hasLayout) {
        w.U8(e.align);
        w.U16(e.leftMargin);
        w.U16(e.rightMargin);
        w.U16(e.indent);
        w.S16(e.leading);
    }
    w.String(e.variableName);
    if (e.hasText) w.String(e.initialText);
    return w.Take();
}

Shape GlyphShape(const std::vector<std::vector<PointD>>& contours) {
    Shape s;
    s.styles.resize(1);
    s.styles[0].fills.resize(1);
    bool first = true, any = false;
    auto grow = [&](int32_t x, int32_t y) {
        if (!any) {
            s.bounds = {x, x, y, y};
            any = true;
        }
        s.bounds.xMin = std::min(s.bounds.xMin, x);
        s.bounds.xMax = std::max(s.bounds.xMax, x);
        s.bounds.yMin = std::min(s.bounds.yMin, y);
        s.bounds.yMax = std::max(s.bounds.yMax, y);
    };
    for (const auto& c : contours) {
        if (c.size() < 2) continue;
        ShapeRecord m;
        m.hasMove = true;
        m.x = static_cast<int32_t>(std::lround(c[0].x));
        m.y = static_cast<int32_t>(std::lround(c[0].y));
        if (first) {
            m.hasFill1 = true;
            m.fill1 = 1;
            first = false;
        }
        s.records.push_back(m);
        grow(m.x, m.y);
        for (size_t i = 1; i <= c.size(); ++i) {
            const PointD& p = c[i % c.size()];
            ShapeRecord l;
            l.kind = ShapeRecord::Kind::Line;
            l.x = static_cast<int32_t>(std::lround(p.x));
            l.y = static_cast<int32_t>(std::lround(p.y));
            s.records.push_back(l);
            grow(l.x, l.y);
        }
    }
    s.edgeBounds = s.bounds;
    return s;
}

text::FontDefinition EmbedGlyphs(const text::Typeface& face, std::u32string_view chars, uint16_t id,
                                 const std::string& name, int version) {
    text::FontDefinition f;
    f.id = id;
    f.version = version;
    f.name = name;
    f.hasLayout = true;
    f.wideCodes = true;
    f.bold = face.IsBold();
    f.italic = face.IsItalic();
    f.language = 1;
    double k = text::EmSquare(version) / face.UnitsPerEm();
    auto scaled = [&](double v) { return static_cast<int32_t>(std::lround(v * k)); };
    f.ascent = scaled(face.Ascent());
    f.descent = scaled(face.Descent());
    f.leading = scaled(face.Leading());
    for (char32_t c : chars) {
        if (c > 0xFFFF) continue;
        int32_t g = face.GlyphFor(c);
        text::FontGlyph glyph;
        glyph.code = static_cast<uint16_t>(c);
        if (g >= 0) {
            glyph.advance = scaled(face.Advance(g));
            if (auto o = face.Outline(g)) {
                auto s = std::make_shared<Shape>(*o);
                for (auto& r : s->records) {
                    r.x = scaled(r.x);
                    r.y = scaled(r.y);
                    r.cx = scaled(r.cx);
                    r.cy = scaled(r.cy);
                }
                s->bounds = {scaled(o->bounds.xMin), scaled(o->bounds.xMax), scaled(o->bounds.yMin),
                             scaled(o->bounds.yMax)};
                s->edgeBounds = s->bounds;
                glyph.bounds = s->bounds;
                glyph.outline = std::move(s);
            }
        }
        f.glyphs.push_back(std::move(glyph));
    }
    return f;
}

std::vector<uint8_t> CffFont(const std::vector<CffGlyph>& glyphs, const CffFontOptions& o) {
    // CFF: header, names, top dictionary, strings, global subroutines, then
    // the charstrings and the private dictionary with the local subroutines.
    std::vector<std::vector<uint8_t>> charstrings{{0x0E}};  // .notdef: endchar
    std::vector<std::vector<uint8_t>> subrs = o.rawSubroutines;
    int subrFirst = static_cast<int>(subrs.size());
    if (!glyphs.empty() && std::any_of(glyphs.begin(), glyphs.end(),
                                       [](const CffGlyph& g) { return g.throughSubroutine; })) {
        std::vector<uint8_t> s;
        int px = 0, py = 0;
        CsContours(s, glyphs[0].contours, px, py);
        s.push_back(0x0B);  // return
        subrs.push_back(std::move(s));
    }
    int bias = subrs.size() < 1240 ? 107 : subrs.size() < 33900 ? 1131 : 32768;
    for (const auto& g : glyphs) {
        std::vector<uint8_t> cs;
        int px = 0, py = 0;
        if (g.throughSubroutine) {
            CsNumber(cs, subrFirst - bias);
            cs.push_back(0x0A);  // callsubr
        } else {
            CsContours(cs, g.contours, px, py);
        }
        cs.push_back(0x0E);
        charstrings.push_back(std::move(cs));
    }
    for (const auto& raw : o.rawCharstrings)
        charstrings.push_back(raw);

    std::vector<uint8_t> header{1, 0, 4, 4};
    std::vector<uint8_t> names = CffIndex({std::vector<uint8_t>(o.family.begin(), o.family.end())});
    std::vector<uint8_t> strings = CffIndex({});
    std::vector<uint8_t> gsubrs = CffIndex({});
    std::vector<uint8_t> charIndex = CffIndex(charstrings, o.charstringsEndOffset);
    std::vector<uint8_t> privateDict;
    std::vector<uint8_t> subrIndex = CffIndex(subrs);
    if (!subrs.empty()) {
        DictInt32(privateDict, 5 + 1);  // the subroutines follow the dictionary itself
        privateDict.push_back(19);
    }
    // The top dictionary's size is fixed (five-byte operands), so the
    // offsets can be computed before it is written.
    size_t topSize = 5 + 1 + 5 + 5 + 1;
    std::vector<uint8_t> topIndexProbe = CffIndex({std::vector<uint8_t>(topSize, 0)});
    size_t charOffset =
        header.size() + names.size() + topIndexProbe.size() + strings.size() + gsubrs.size();
    size_t privateOffset = charOffset + charIndex.size();
    std::vector<uint8_t> top;
    DictInt32(top, static_cast<int32_t>(charOffset));
    top.push_back(17);
    DictInt32(top, static_cast<int32_t>(privateDict.size()));
    DictInt32(top, static_cast<int32_t>(privateOffset));
    top.push_back(18);
    std::vector<uint8_t> cff = header;
    cff.insert(cff.end(), names.begin(), names.end());
    std::vector<uint8_t> topIndex = CffIndex({top});
    cff.insert(cff.end(), topIndex.begin(), topIndex.end());
    cff.insert(cff.end(), strings.begin(), strings.end());
    cff.insert(cff.end(), gsubrs.begin(), gsubrs.end());
    cff.insert(cff.end(), charIndex.begin(), charIndex.end());
    cff.insert(cff.end(), privateDict.begin(), privateDict.end());
    if (!subrs.empty()) cff.insert(cff.end(), subrIndex.begin(), subrIndex.end());

    const size_t numGlyphs = charstrings.size();
    std::map<std::string, std::vector<uint8_t>> tables;
    tables["CFF "] = cff;
    {
        Be t;
        t.U32(0x00010000);
        t.U32(0x00010000);
        t.U32(0);
        t.U32(0x5F0F3CF5);
        t.U16(0);
        t.U16(static_cast<uint32_t>(o.unitsPerEm));
        for (int i = 0; i < 16; ++i)
            t.U8(0);
        t.S16(0);
        t.S16(-o.descent);
        t.S16(o.unitsPerEm);
        t.S16(o.ascent);
        t.U16((o.bold ? 1 : 0) | (o.italic ? 2 : 0));
        t.U16(8);
        t.S16(2);
        t.S16(0);
        t.S16(0);
        tables["head"] = t.b;
    }
    {
        Be t;
        t.U32(0x00010000);
        t.S16(o.ascent);
        t.S16(-o.descent);
        t.S16(0);
        t.U16(static_cast<uint32_t>(o.unitsPerEm));
        for (int i = 0; i < 11; ++i)
            t.S16(0);
        t.U16(static_cast<uint32_t>(numGlyphs));
        tables["hhea"] = t.b;
    }
    {
        Be t;
        t.U32(0x00005000);
        t.U16(static_cast<uint32_t>(numGlyphs));
        tables["maxp"] = t.b;
    }
    {
        Be t;
        t.U16(0);
        t.S16(0);
        for (const auto& g : glyphs) {
            t.U16(static_cast<uint32_t>(g.advance));
            t.S16(0);
        }
        for (size_t i = 0; i < o.rawCharstrings.size(); ++i) {
            t.U16(500);
            t.S16(0);
        }
        tables["hmtx"] = t.b;
    }
    {
        // Format 4, one segment a character.
        std::vector<std::pair<uint32_t, uint32_t>> map;  // character, glyph
        for (size_t i = 0; i < glyphs.size(); ++i)
            if (glyphs[i].character && glyphs[i].character < 0xFFFF)
                map.emplace_back(glyphs[i].character, static_cast<uint32_t>(i + 1));
        std::sort(map.begin(), map.end());
        map.emplace_back(0xFFFF, 0);
        size_t seg = map.size();
        Be s;
        s.U16(4);
        s.U16(static_cast<uint32_t>(16 + 8 * seg));
        s.U16(0);
        s.U16(static_cast<uint32_t>(seg * 2));
        s.U16(0);
        s.U16(0);
        s.U16(0);
        for (auto& [c, g] : map)
            s.U16(c);
        s.U16(0);
        for (auto& [c, g] : map)
            s.U16(c);
        for (auto& [c, g] : map)
            s.U16(c == 0xFFFF ? 1 : (g - c) & 0xFFFF);
        for (size_t i = 0; i < seg; ++i)
            s.U16(0);
        Be t;
        t.U16(0);
        t.U16(1);
        t.U16(3);
        t.U16(1);
        t.U32(12);
        t.Append(s.b);
        tables["cmap"] = t.b;
    }
    {
        Be t;
        std::vector<uint8_t> family;
        for (char c : o.family) {
            family.push_back(0);
            family.push_back(static_cast<uint8_t>(c));
        }
        t.U16(0);
        t.U16(1);
        t.U16(6 + 12);
        t.U16(3);
        t.U16(1);
        t.U16(0x409);
        t.U16(1);
        t.U16(static_cast<uint32_t>(family.size()));
        t.U16(0);
        t.Append(family);
        tables["name"] = t.b;
    }
    {
        Be t;
        t.U16(0);
        for (int i = 0; i < 30; ++i)
            t.U16(0);  // through fsSelection's neighbours
        t.b.resize(62);
        t.U16((o.bold ? 0x20 : 0) | (o.italic ? 0x01 : 0) | (!o.bold && !o.italic ? 0x40 : 0));
        t.U16(0x20);
        t.U16(0xFFFF);
        t.S16(o.ascent);
        t.S16(-o.descent);
        t.S16(0);
        t.U16(static_cast<uint32_t>(o.ascent));
        t.U16(static_cast<uint32_t>(o.descent));
        tables["OS/2"] = t.b;
    }
    Be file;
    file.Tag("OTTO");
    file.U16(static_cast<uint32_t>(tables.size()));
    file.U16(0);
    file.U16(0);
    file.U16(0);
    uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
    std::vector<uint8_t> body;
    for (const auto& [tag, data] : tables) {
        file.Tag(tag.c_str());
        file.U32(0);
        file.U32(offset + static_cast<uint32_t>(body.size()));
        file.U32(static_cast<uint32_t>(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        while (body.size() % 4)
            body.push_back(0);
    }
    file.Append(body);
    return file.b;
}

}  // namespace zel::swf::writer
