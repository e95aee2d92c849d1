/*
 * Builds the bodies of SWF font and text tags from their definitions, and complete OpenType files
 * from glyph contours. The tag functions write through a BitWriter and return its bytes; the font
 * tables are built big-endian with Be. CffFont and TrueTypeFont each make their outline tables and
 * a list of glyph entries, then hand both to FontFile, which adds the common tables, kerning and
 * raw overrides and lays out the directory. Glyph 0 of these files is .notdef, so entry i of the
 * list is glyph i + 1. FontTable goes the other way and cuts one table out of a finished file.
 */
#include "swf/writer/text_tags.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "swf/writer/bit_writer.h"
#include "swf/writer/records.h"

namespace zel::swf::writer {
namespace {

// All glyphs share one style table with a single fill, which the glyph records refer to as fill 1.
// A null outline is written as an empty record list, so the glyph keeps its place in the font.
void WriteGlyph(BitWriter& w, const std::shared_ptr<const Shape>& outline) {
    static const std::vector<StyleTable> kOneFill = [] {
        std::vector<StyleTable> t(1);
        t[0].fills.resize(1);
        return t;
    }();
    WriteShapeRecords(w, 1, kOneFill, 0, outline ? outline->records : std::vector<ShapeRecord>{});
}

// The narrow form keeps only the low eight bits, so codes above 255 need the wide form.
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

// Converts to a 16-bit half float: the exponent bias goes from 127 to 15 and the mantissa is cut
// from 23 bits to 10 without rounding. For 1.0 the exponent becomes 15, which gives 15 << 10 =
// 0x3C00.
uint16_t Half(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    uint32_t sign = (bits >> 16) & 0x8000;
    int exp = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mant = bits & 0x7FFFFF;
    // NaN has to be tested first, since its exponent would pass the next test and come out as
    // infinity.
    if (std::isnan(f)) return static_cast<uint16_t>(sign | 0x7E00);
    if (exp >= 31) return static_cast<uint16_t>(sign | 0x7C00);
    if (exp <= 0) {
        if (exp < -10) return static_cast<uint16_t>(sign);
        // Too small for a normal half, so the implicit leading 1 is made explicit and shifted down
        // into a subnormal. For 2^-15 exp is 0, and 0x800000 >> 14 gives 0x0200.
        mant |= 0x800000;
        return static_cast<uint16_t>(sign | (mant >> (14 - exp)));
    }
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exp) << 10) | (mant >> 13));
}

// Big-endian byte building for the OpenType writer.
struct Be {
    std::vector<uint8_t> b;
    // The wider writers all end here. The cast drops the higher bits, so U16 can pass v >> 8 and v
    // without masking them.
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
    // The shortest form is chosen. 100 becomes the single byte 239; 500 less 108 is 392, written
    // as 248, 136; -500 gives 252, 136. Beyond 1131 either way, the marker 28 is followed by 16
    // bits in two's complement.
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
    // A marker and four bytes whatever the value, so a dictionary's size does not depend on the
    // offsets in it.
    out.push_back(29);
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> s) & 0xFF));
}

// A CFF INDEX: a 16-bit count, the offset size, one offset more than there are items, then the
// data. Offsets count from 1, so items of 3 and 5 bytes give 1, 4, 9. A nonzero `endOffset` is
// stored in place of the last offset; the data itself is not changed by it.
std::vector<uint8_t> CffIndex(const std::vector<std::vector<uint8_t>>& items,
                              uint32_t endOffset = 0) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(items.size() >> 8));
    out.push_back(static_cast<uint8_t>(items.size() & 0xFF));
    // An empty INDEX is the count alone, without offset size or offsets.
    if (items.empty()) return out;
    size_t total = 1;
    for (const auto& i : items)
        total += i.size();
    uint8_t offSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
    // The caller's end offset may need more bytes than the real ones, so the widest size is used.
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
        // Points are rounded as absolute positions and the deltas taken between rounded values, so
        // rounding errors do not add up along a contour. No closing line is written: a Type 2
        // charstring closes the contour at the next move or at its end.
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

// A glyph of the font after .notdef: its character (0: none) and advance.
struct GlyphEntry {
    char32_t character;
    int advance;
};

// A simple TrueType glyph: contours as flags and coordinate deltas, short
// where they fit, flags repeated where they repeat; or a composite.
std::vector<uint8_t> GlyfData(const TrueTypeGlyph& g) {
    Be t;
    if (!g.components.empty()) {
        // A contour count of -1 marks a composite glyph; the four zeros after it are the bounding
        // box.
        t.S16(-1);
        for (int i = 0; i < 4; ++i)
            t.S16(0);
        for (size_t i = 0; i < g.components.size(); ++i) {
            const TrueTypeGlyph::Component& c = g.components[i];
            // Both offsets share one size, so a single value outside -128..127 makes both 16 bits
            // wide.
            bool bytes = c.dx >= -128 && c.dx <= 127 && c.dy >= -128 && c.dy <= 127;
            uint32_t flags = 0x0002;  // offsets, not points
            if (!bytes) flags |= 0x0001;
            if (c.scale != 1) flags |= 0x0008;
            // Announces another component; the last one goes without this bit, which is how a
            // reader knows where to stop.
            if (i + 1 < g.components.size()) flags |= 0x0020;
            t.U16(flags);
            t.U16(c.glyph);
            if (bytes) {
                t.U8(static_cast<uint32_t>(c.dx) & 0xFF);
                t.U8(static_cast<uint32_t>(c.dy) & 0xFF);
            } else {
                t.S16(c.dx);
                t.S16(c.dy);
            }
            // The scale is a 2.14 fixed-point number: 0.5 becomes 8192. The format covers -2 up to
            // just below 2.
            if (c.scale != 1) t.S16(static_cast<int32_t>(std::lround(c.scale * 16384)));
        }
        return t.b;
    }
    // A glyph without contours, such as a space, has no data at all. TrueTypeFont then records
    // equal locations on both sides of it, which marks it as empty.
    if (g.contours.empty()) return {};
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const auto& c : g.contours)
        for (const auto& p : c) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
    t.S16(static_cast<int32_t>(g.contours.size()));
    t.S16(x0);
    t.S16(y0);
    t.S16(x1);
    t.S16(y1);
    uint32_t end = 0;
    for (const auto& c : g.contours) {
        // The table wants the index of each contour's last point, counted over the whole glyph:
        // contours of 4 and 3 points give 3 and 6.
        end += static_cast<uint32_t>(c.size());
        t.U16(end - 1);
    }
    t.U16(0);  // no instructions
    std::vector<uint8_t> flags;
    Be xs, ys;
    int px = 0, py = 0;
    for (const auto& c : g.contours)
        for (const auto& p : c) {
            uint8_t f = p.onCurve ? 1 : 0;
            int dx = p.x - px, dy = p.y - py;
            // Bit 0x10 has two meanings. Without 0x02 it says that x is unchanged and no delta is
            // stored; with 0x02 it is the sign of a one-byte delta. So -5 sets only 0x02 and
            // stores 5. With neither bit, 16 signed bits follow. 0x20 and 0x04 work the same way
            // for y.
            if (dx == 0) {
                f |= 0x10;
            } else if (std::abs(dx) <= 255) {
                f |= 0x02 | (dx > 0 ? 0x10 : 0);
                xs.U8(static_cast<uint32_t>(std::abs(dx)));
            } else {
                xs.S16(dx);
            }
            if (dy == 0) {
                f |= 0x20;
            } else if (std::abs(dy) <= 255) {
                f |= 0x04 | (dy > 0 ? 0x20 : 0);
                ys.U8(static_cast<uint32_t>(std::abs(dy)));
            } else {
                ys.S16(dy);
            }
            flags.push_back(f);
            // Deltas run on from one contour to the next, so the position is not reset between
            // them.
            px = p.x;
            py = p.y;
        }
    for (size_t i = 0; i < flags.size();) {
        size_t n = 1;
        // The count byte holds the further copies, so a run of at most 256 keeps it within 255.
        // Runs of one or two are written plain, since a flag with its count takes two bytes
        // anyway.
        while (i + n < flags.size() && flags[i + n] == flags[i] && n < 256)
            ++n;
        if (n > 2) {
            t.U8(flags[i] | 0x08);
            t.U8(static_cast<uint32_t>(n - 1));
        } else {
            for (size_t k = 0; k < n; ++k)
                t.U8(flags[i]);
        }
        i += n;
    }
    t.Append(xs.b);
    t.Append(ys.b);
    return t.b;
}

// Kerning pairs as glyph indices (glyph i of `glyphs` is i + 1), sorted.
std::vector<std::pair<std::pair<uint16_t, uint16_t>, int>> KerningGlyphs(
    const std::vector<GlyphEntry>& glyphs, const std::vector<KerningPair>& pairs) {
    // Takes the first entry with the character. A kerned character without a glyph is an error,
    // not a skipped pair.
    auto glyphOf = [&](char32_t c) {
        for (size_t i = 0; i < glyphs.size(); ++i)
            if (glyphs[i].character == c) return static_cast<uint16_t>(i + 1);
        throw std::invalid_argument("kerning of a character the font lacks");
    };
    std::vector<std::pair<std::pair<uint16_t, uint16_t>, int>> out;
    for (const KerningPair& k : pairs)
        out.push_back({{glyphOf(k.left), glyphOf(k.right)}, k.adjust});
    // The kern table is searched by pair and so must be in order. PairPos also relies on it: each
    // set of second glyphs comes out sorted without a sort of its own.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> KernTable(
    const std::vector<std::pair<std::pair<uint16_t, uint16_t>, int>>& k) {
    Be t;
    t.U16(0);
    t.U16(1);
    t.U16(0);
    // The length of the subtable: 14 bytes of header and 6 a pair.
    t.U16(static_cast<uint32_t>(14 + 6 * k.size()));
    t.U16(0x0001);  // horizontal, format 0
    uint32_t n = static_cast<uint32_t>(k.size()), range = 1, selector = 0;
    // Values for a binary search over 6-byte pairs, from the largest power of two not above n.
    // With 5 pairs the range is 4 and the selector 2, so 24, 2 and 30 - 24 = 6 are written.
    while (range * 2 <= n) {
        range *= 2;
        ++selector;
    }
    t.U16(n);
    t.U16(range * 6);
    t.U16(selector);
    t.U16(n * 6 - range * 6);
    for (const auto& [pair, v] : k) {
        t.U16(pair.first);
        t.U16(pair.second);
        t.S16(v);
    }
    return t.b;
}

// A GPOS pair adjustment subtable: the first glyph's advance.
std::vector<uint8_t> PairPos(const std::vector<std::pair<std::pair<uint16_t, uint16_t>, int>>& k,
                             bool byClass) {
    // Expects k sorted by pair and not empty, which is how FontFile passes it; the class layout
    // starts from the first and last left glyph.
    std::vector<uint16_t> lefts, rights;
    for (const auto& [pair, v] : k) {
        lefts.push_back(pair.first);
        rights.push_back(pair.second);
    }
    auto unique = [](std::vector<uint16_t>& v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    unique(lefts);
    unique(rights);
    // The position of a glyph in a sorted list without duplicates. The glyph must be in the list.
    auto index = [](const std::vector<uint16_t>& v, uint16_t g) {
        return static_cast<uint32_t>(std::lower_bound(v.begin(), v.end(), g) - v.begin());
    };
    Be t;
    if (!byClass) {
        // Coverage format 1, then one pair set per first glyph.
        Be cov;
        cov.U16(1);
        cov.U16(static_cast<uint32_t>(lefts.size()));
        for (uint16_t g : lefts)
            cov.U16(g);
        std::vector<Be> sets(lefts.size());
        // A record is four bytes, the second glyph and the change to the first one's advance, so
        // the pair count written below is the size divided by 4.
        for (const auto& [pair, v] : k) {
            Be& set = sets[index(lefts, pair.first)];
            set.U16(pair.second);
            set.S16(v);
        }
        // Offsets count from the start of the subtable, and the sets lie behind the head and the
        // coverage. With two left glyphs the head takes 14 bytes and the coverage 8, so the first
        // set is at 22.
        uint32_t head = 10 + 2 * static_cast<uint32_t>(lefts.size());
        t.U16(1);
        t.U16(head);
        // Value format 4 stores an advance change alone; the 0 after it gives the second glyph no
        // value.
        t.U16(0x0004);
        t.U16(0);
        t.U16(static_cast<uint32_t>(lefts.size()));
        uint32_t at = head + static_cast<uint32_t>(cov.b.size());
        for (size_t i = 0; i < lefts.size(); ++i) {
            t.U16(at);
            at += 2 + static_cast<uint32_t>(sets[i].b.size());
        }
        t.Append(cov.b);
        for (size_t i = 0; i < lefts.size(); ++i) {
            t.U16(static_cast<uint32_t>(sets[i].b.size() / 4));
            t.Append(sets[i].b);
        }
        return t.b;
    }
    // Coverage format 2 (a range a glyph), the first glyphs' classes in
    // format 1, the second glyphs' in format 2; class 0 of each is left
    // empty. The second glyph's value record holds a zero placement.
    Be cov, class1, class2;
    cov.U16(2);
    cov.U16(static_cast<uint32_t>(lefts.size()));
    for (size_t i = 0; i < lefts.size(); ++i) {
        cov.U16(lefts[i]);
        cov.U16(lefts[i]);
        cov.U16(static_cast<uint32_t>(i));
    }
    // Format 1 lists a class for each glyph from the first to the last, so gaps are filled with
    // class 0. Left glyphs 3 and 5 give 1, 0, 2.
    class1.U16(1);
    class1.U16(lefts.front());
    class1.U16(static_cast<uint32_t>(lefts.back() - lefts.front() + 1));
    for (uint32_t g = lefts.front(); g <= lefts.back(); ++g) {
        auto it = std::lower_bound(lefts.begin(), lefts.end(), g);
        class1.U16(it != lefts.end() && *it == g ? index(lefts, static_cast<uint16_t>(g)) + 1 : 0);
    }
    class2.U16(2);
    class2.U16(static_cast<uint32_t>(rights.size()));
    for (size_t i = 0; i < rights.size(); ++i) {
        class2.U16(rights[i]);
        class2.U16(rights[i]);
        class2.U16(static_cast<uint32_t>(i + 1));
    }
    const uint32_t c1 = static_cast<uint32_t>(lefts.size()) + 1,
                   c2 = static_cast<uint32_t>(rights.size()) + 1;
    // A full matrix with a row for each left class and a column for each right class, class 0
    // included. With left glyphs 3 and 5 and right glyph 7, c2 is 2 and the pair (5, 7) lands at 2
    // * 2 + 1 = 5, the last of six cells. Combinations without a pair stay 0.
    std::vector<int> values(c1 * c2, 0);
    for (const auto& [pair, v] : k)
        values[(index(lefts, pair.first) + 1) * c2 + index(rights, pair.second) + 1] = v;
    // The head is 16 bytes and a cell 4, for the two values written below. Coverage and classes
    // follow the matrix, so their offsets are sums of what comes before them.
    const uint32_t head = 16, records = c1 * c2 * 4;
    t.U16(2);
    t.U16(head + records);
    t.U16(0x0004);
    t.U16(0x0001);
    t.U16(head + records + static_cast<uint32_t>(cov.b.size()));
    t.U16(head + records + static_cast<uint32_t>(cov.b.size() + class1.b.size()));
    t.U16(c1);
    t.U16(c2);
    for (int v : values) {
        t.S16(v);
        t.S16(0);
    }
    t.Append(cov.b);
    t.Append(class1.b);
    t.Append(class2.b);
    return t.b;
}

// GPOS with one script, one feature (kern) and its one lookup.
std::vector<uint8_t> GposTable(const std::vector<uint8_t>& pairPos, bool extension) {
    // Offsets count from the start of the structure they stand in, so the three lists can be built
    // apart and joined at the end. The 8 here is the count (2), the tag (4) and the offset field
    // itself (2).
    Be scripts;
    scripts.U16(1);
    scripts.Tag("DFLT");
    scripts.U16(8);
    scripts.U16(4);  // the default language system, right after
    scripts.U16(0);
    scripts.U16(0);
    scripts.U16(0xFFFF);
    scripts.U16(1);
    scripts.U16(0);
    Be features;
    features.U16(1);
    features.Tag("kern");
    features.U16(8);
    features.U16(0);
    features.U16(1);
    features.U16(0);
    Be lookups;
    lookups.U16(1);
    lookups.U16(4);
    // Type 2 is pair adjustment. Type 9 wraps it in an extension: 8 bytes with the real type and a
    // 32-bit offset from the start of those bytes, hence the 8 below.
    lookups.U16(extension ? 9 : 2);
    lookups.U16(0);
    lookups.U16(1);
    lookups.U16(8);
    if (extension) {
        lookups.U16(1);
        lookups.U16(2);
        lookups.U32(8);
    }
    lookups.Append(pairPos);
    Be t;
    t.U16(1);
    t.U16(0);
    // The header takes 10 bytes, and the lists must be appended in the order these offsets assume.
    t.U16(10);
    t.U16(10 + static_cast<uint32_t>(scripts.b.size()));
    t.U16(10 + static_cast<uint32_t>(scripts.b.size() + features.b.size()));
    t.Append(scripts.b);
    t.Append(features.b);
    t.Append(lookups.b);
    return t.b;
}

// The tables every font file here has beside its outlines, its kerning and
// the raw tables, then the file.
std::vector<uint8_t> FontFile(std::map<std::string, std::vector<uint8_t>> tables,
                              const std::vector<GlyphEntry>& glyphs, const CffFontOptions& o,
                              bool trueType) {
    // One more than the entries, for .notdef.
    const size_t numGlyphs = glyphs.size() + 1;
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
        // `descent` is a distance below the baseline, so it is negated where the field is a
        // coordinate: here, in hhea and in the typographic fields of OS/2. The last field of OS/2
        // takes it as a positive distance.
        t.S16(-o.descent);
        t.S16(o.unitsPerEm);
        t.S16(o.ascent);
        t.U16((o.bold ? 1 : 0) | (o.italic ? 2 : 0));
        t.U16(8);
        t.S16(2);
        // Tells a reader whether loca holds 32-bit offsets or halved 16-bit ones. TrueTypeFont
        // goes by the same option when it writes them.
        t.S16(trueType && o.longLocations ? 1 : 0);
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
        // As many metrics as glyphs, so hmtx has to hold a full pair for each, .notdef included.
        t.U16(static_cast<uint32_t>(numGlyphs));
        tables["hhea"] = t.b;
    }
    {
        Be t;
        // Version 0.5, for CFF outlines, ends after the glyph count; version 1.0 goes on with 13
        // more fields.
        t.U32(trueType ? 0x00010000 : 0x00005000);
        t.U16(static_cast<uint32_t>(numGlyphs));
        if (trueType) {
            for (int i = 0; i < 13; ++i)
                t.U16(i == 4 ? 2 : 0);  // one zone
        }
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
        tables["hmtx"] = t.b;
    }
    {
        // Format 4, one segment a character.
        std::vector<std::pair<uint32_t, uint32_t>> map;  // character, glyph
        // The subtable holds 16-bit characters, and 0xFFFF is kept for the closing segment.
        // Entries with character 0 get no mapping and are reached by glyph index alone.
        for (size_t i = 0; i < glyphs.size(); ++i)
            if (glyphs[i].character && glyphs[i].character < 0xFFFF)
                map.emplace_back(glyphs[i].character, static_cast<uint32_t>(i + 1));
        // Format 4 wants its segments in ascending order and a last one that ends at 0xFFFF.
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
        // The delta is added to the character modulo 65536. For A (65) as glyph 1 it is 0xFFC0,
        // and 65 + 0xFFC0 wraps to 1. The closing segment's delta of 1 takes 0xFFFF to glyph 0.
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
        // The name is stored as UTF-16, so each byte gets a zero high byte. This holds for ASCII
        // names, with one byte a character.
        for (char c : o.family) {
            family.push_back(0);
            family.push_back(static_cast<uint8_t>(c));
        }
        t.U16(0);
        t.U16(1);
        // The string begins after the 6-byte header and the single 12-byte record.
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
        // The selection flags must lie at offset 62. The words above already come to 2 + 60 bytes,
        // and the resize holds the position.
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
    // One kerning table is written, never both. The extension choice wraps the pair-by-pair
    // layout, since only GposClasses selects classes.
    if (!o.kerning.empty()) {
        auto k = KerningGlyphs(glyphs, o.kerning);
        if (o.kerningTable == KerningTable::Kern)
            tables["kern"] = KernTable(k);
        else
            tables["GPOS"] = GposTable(PairPos(k, o.kerningTable == KerningTable::GposClasses),
                                       o.kerningTable == KerningTable::GposExtension);
    }
    // Applied after all built tables, so that raw data can replace one or, when empty, remove it.
    // The directory is sized only afterwards and counts what is left.
    for (const auto& [tag, data] : o.rawTables) {
        if (data.empty())
            tables.erase(tag);
        else
            tables[tag] = data;
    }
    Be file;
    if (trueType)
        file.U32(0x00010000);
    else
        file.Tag("OTTO");
    file.U16(static_cast<uint32_t>(tables.size()));
    file.U16(0);
    file.U16(0);
    file.U16(0);
    // The body starts after the header and 16 bytes a table: with 8 tables at 12 + 128 = 140.
    uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
    std::vector<uint8_t> body;
    // The map iterates in ascending byte order of the tags, which the directory requires. The
    // recorded length leaves out the padding, which only brings the next table to a multiple of 4.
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

}  // namespace

// The shapes are written first because the offset table before them needs their sizes. No glyph
// count is stored: offsets count from the start of the table, so the first one tells it. With 3
// glyphs it is 6, and 6 / 2 = 3.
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

// Codes belong to the glyphs of the DefineFont tag by position, so both tags must come from the
// same glyph list. From version 2 on the codes are wide, whatever f.wideCodes says.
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
    // The table has one entry more than there are glyphs, for the code table. With 2 glyphs the
    // first shape starts at 6 with narrow offsets and at 12 with wide ones.
    size_t off = entry * (shapes.size() + 1);
    auto put = [&](size_t v) {
        if (f.wideOffsets) {
            w.U32(static_cast<uint32_t>(v));
        } else {
            // The flag byte with the offset size is already written, so the size cannot be changed
            // here; the caller has to set wideOffsets.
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
        // Advances and bounds are two separate lists, both in the glyph order of the code table.
        // The kerning pairs name character codes, not glyph indices, in the width the code table
        // uses.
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
    // Font data is optional; without it the flag is clear and the body ends after the name.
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
        // The number of zone pairs: left and width for x, bottom and height for y. Both are
        // written even when the mask at the end says that one is not used.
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
    // One pair of bit widths serves the whole tag and is written ahead of the records, so the
    // widest index and advance have to be found in a pass of their own.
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
        // The order differs from that of the flags: x comes before y, and the text height comes
        // last although it depends on the font flag.
        if (r.hasX) w.S16(r.x);
        if (r.hasY) w.S16(r.y);
        if (r.hasFont) w.U16(r.height);
        if (r.glyphs.size() > 255) throw std::invalid_argument("more than 255 glyphs in a record");
        w.U8(static_cast<uint8_t>(r.glyphs.size()));
        for (const auto& g : r.glyphs) {
            w.Ub(glyphBits, g.index);
            w.Sb(advanceBits, g.advance);
        }
        // Glyph entries can end inside a byte, while the next record starts on a whole one.
        w.Align();
    }
    // Ends the list: a record's first byte has 0x80 set, so 0 cannot be mistaken for one.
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
    // The height goes with either way of naming the font, by id or by class.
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
    // Written even when empty, as no flag announces it.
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
        // The first point sets the box. Growing from zeros would pull the origin into every
        // glyph's bounds.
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
        // The chosen fill stays in force across later moves, so the first record alone sets it.
        if (first) {
            m.hasFill1 = true;
            m.fill1 = 1;
            first = false;
        }
        s.records.push_back(m);
        grow(m.x, m.y);
        // Runs one step past the last point and wraps to c[0], so the contour is closed by an edge
        // of its own: four points give four lines.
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
        // Glyph codes have 16 bits, so characters above that are left out. One that the face lacks
        // still gets an entry with its code and no outline.
        if (c > 0xFFFF) continue;
        int32_t g = face.GlyphFor(c);
        text::FontGlyph glyph;
        glyph.code = static_cast<uint16_t>(c);
        if (g >= 0) {
            glyph.advance = scaled(face.Advance(g));
            if (auto o = face.Outline(g)) {
                // The scaling is done on a copy, so the outline the face returned stays as it is.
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
    // One subroutine with the first glyph's contours is added after the raw ones. Each glyph
    // marked throughSubroutine calls it, and so draws that outline whatever its own contours are.
    if (!glyphs.empty() && std::any_of(glyphs.begin(), glyphs.end(),
                                       [](const CffGlyph& g) { return g.throughSubroutine; })) {
        std::vector<uint8_t> s;
        int px = 0, py = 0;
        CsContours(s, glyphs[0].contours, px, py);
        s.push_back(0x0B);  // return
        subrs.push_back(std::move(s));
    }
    // A call names a subroutine by its index less a bias that depends on how many there are, so
    // this must come after the last one is added. With a single subroutine the operand is 0 - 107
    // = -107.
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
        // The offset counts from the start of the private dictionary, which is one operand and one
        // operator long: 6 bytes.
        DictInt32(privateDict, 5 + 1);  // the subroutines follow the dictionary itself
        privateDict.push_back(19);
    }
    // The top dictionary's size is fixed (five-byte operands), so the
    // offsets can be computed before it is written.
    size_t topSize = 5 + 1 + 5 + 5 + 1;
    // Used for its size alone, which equals that of topIndex because both wrap 17 bytes.
    std::vector<uint8_t> topIndexProbe = CffIndex({std::vector<uint8_t>(topSize, 0)});
    size_t charOffset =
        header.size() + names.size() + topIndexProbe.size() + strings.size() + gsubrs.size();
    // Goes by the INDEX's actual length, so a charstringsEndOffset does not move what follows.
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

    std::vector<GlyphEntry> entries;
    for (const auto& g : glyphs)
        entries.push_back({g.character, g.advance});
    // Raw charstrings need entries as well, so that the glyph count and the metrics cover them.
    // Character 0 keeps them out of the cmap.
    for (size_t i = 0; i < o.rawCharstrings.size(); ++i)
        entries.push_back({0, 500});
    std::map<std::string, std::vector<uint8_t>> tables;
    tables["CFF "] = cff;
    return FontFile(std::move(tables), entries, o, false);
}

std::vector<uint8_t> TrueTypeFont(const std::vector<TrueTypeGlyph>& glyphs,
                                  const CffFontOptions& o) {
    std::vector<uint8_t> glyf;
    Be loca;
    auto location = [&] {
        // Short locations are stored halved, so glyph data must start at even offsets; the padding
        // to 4 bytes below sees to that.
        if (o.longLocations)
            loca.U32(static_cast<uint32_t>(glyf.size()));
        else
            loca.U16(static_cast<uint32_t>(glyf.size() / 2));
    };
    // .notdef and the first glyph both start at 0, and equal neighbours mean an empty glyph. With
    // the call after the loop the table has one entry more than there are glyphs, which gives the
    // last one its length.
    location();  // .notdef: no data
    std::vector<GlyphEntry> entries;
    for (const TrueTypeGlyph& g : glyphs) {
        location();
        std::vector<uint8_t> data = g.raw.empty() ? GlyfData(g) : g.raw;
        glyf.insert(glyf.end(), data.begin(), data.end());
        while (glyf.size() % 4)
            glyf.push_back(0);
        entries.push_back({g.character, g.advance});
    }
    location();
    std::map<std::string, std::vector<uint8_t>> tables;
    tables["glyf"] = glyf;
    tables["loca"] = loca.b;
    return FontFile(std::move(tables), entries, o, true);
}

std::vector<uint8_t> FontTable(const std::vector<uint8_t>& font, const std::string& tag) {
    auto at = [&](size_t o) {
        return static_cast<uint32_t>(font[o] << 24 | font[o + 1] << 16 | font[o + 2] << 8 |
                                     font[o + 3]);
    };
    if (font.size() < 12 || tag.size() != 4) return {};
    const size_t tables = static_cast<size_t>(font[4] << 8 | font[5]);
    // Stops at the directory's count or at the last whole entry within the data, whichever comes
    // first, so `at` reads inside the vector.
    for (size_t i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
        const size_t e = 12 + 16 * i;
        if (std::memcmp(font.data() + e, tag.data(), 4) != 0) continue;
        const size_t off = at(e + 8), len = at(e + 12);
        // Subtracting after the first test avoids a sum of off and len that could wrap. A table
        // reaching past the end gives an empty result, as does a tag not found.
        if (off > font.size() || len > font.size() - off) return {};
        return {font.begin() + static_cast<long>(off), font.begin() + static_cast<long>(off + len)};
    }
    return {};
}

}  // namespace zel::swf::writer
