/*
 * Reads the font tags into a FontDefinition and answers glyph, character and metric queries on it
 * through Font. ReadDefineFont gives outlines alone; ReadDefineFontInfo and
 * ReadDefineFontAlignZones add to a definition whose glyphs are already read, so they must run
 * after it. Font's constructor then turns codes into characters and builds the lookup maps, while
 * version 4 fonts hand their queries to an OpenType face. A glyph's index ties its outline, code,
 * advance, character, zone and kerning together, so the order of glyphs must not change.
 */
#include "swf/text/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "swf/format/error.h"
#include "swf/format/records.h"
#include "swf/text/encoding.h"
#include "swf/text/opentype.h"

namespace zel::swf::text {
namespace {

std::string TrimName(std::span<const uint8_t> bytes) {
    std::string s(bytes.begin(), bytes.end());
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    // A name stops at its first NUL, as C strings of the runtime do.
    if (size_t z = s.find('\0'); z != std::string::npos) s.resize(z);
    return s;
}

// The first point sets the box instead of growing the zero rectangle, which would pull the origin
// into every box.
void GrowBounds(Rect& b, bool& any, int32_t x, int32_t y) {
    if (!any) {
        b = {x, x, y, y};
        any = true;
        return;
    }
    b.xMin = std::min(b.xMin, x);
    b.xMax = std::max(b.xMax, x);
    b.yMin = std::min(b.yMin, y);
    b.yMax = std::max(b.yMax, y);
}

// One glyph's SHAPE: fill style 1 is the glyph's, there are no line styles.
std::shared_ptr<const Shape> ReadGlyphShape(Reader& r) {
    auto s = std::make_shared<Shape>();
    s->version = 1;
    s->styles.resize(1);
    s->styles[0].fills.resize(1);
    ReadShapeRecords(r, 1, &s->styles, s->records);
    bool any = false, edges = false;
    for (const ShapeRecord& rec : s->records) {
        if (rec.kind == ShapeRecord::Kind::StyleChange) {
            // Moves count because an edge starts at the current point, which no edge record
            // repeats.
            if (rec.hasMove) GrowBounds(s->bounds, any, rec.x, rec.y);
            continue;
        }
        edges = true;
        GrowBounds(s->bounds, any, rec.x, rec.y);
        // A quadratic curve stays within the hull of its end points and control point, so the box
        // encloses it but can be larger than the curve.
        if (rec.kind == ShapeRecord::Kind::Curve) GrowBounds(s->bounds, any, rec.cx, rec.cy);
    }
    // A glyph without edges, such as a space, has no outline at all; HasOutlines and Advance rely
    // on the null.
    if (!edges) return nullptr;
    s->edgeBounds = s->bounds;
    return s;
}

// The glyph shapes of a DefineFont or DefineFont2/3 body: `table` starts at
// the offset table, each glyph at its offset, none beyond `end` (relative to
// the table).
void ReadGlyphTable(std::span<const uint8_t> table, const std::vector<uint32_t>& offsets,
                    size_t end, DecodeBudget* budget, FontDefinition& f) {
    f.glyphs.resize(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        // Checked before subspan, since an offset past end would wrap the unsigned length. Each
        // glyph may read up to end rather than to the next offset, so offsets can be shared or out
        // of order.
        if (offsets[i] > end || end > table.size())
            throw FormatError("glyph " + std::to_string(i) + " lies outside the font");
        Reader g(table.subspan(offsets[i], end - offsets[i]), budget);
        f.glyphs[i].outline = ReadGlyphShape(g);
    }
}

uint16_t ReadCode(Reader& r, bool wide) {
    return wide ? r.U16() : r.U8();
}

// IEEE half precision, as the alignment zones store their coordinates.
float Half(uint16_t h) {
    // Normal values are (mant + 1024) * 2^(exp - 25): 0x3C00 has exp 15 and mant 0, giving 1024 /
    // 1024 = 1. With exp 0 there is no hidden bit and the scale stays at 2^-24.
    int exp = (h >> 10) & 0x1F;
    int mant = h & 0x3FF;
    float v;
    if (exp == 0)
        v = std::ldexp(static_cast<float>(mant), -24);
    else if (exp == 31)
        v = mant ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    else
        v = std::ldexp(static_cast<float>(mant | 0x400), exp - 25);
    return (h & 0x8000) ? -v : v;
}

// The first code point of `utf8`, 0 when empty.
char32_t FirstCodePoint(const std::string& utf8) {
    std::u32string u = Utf8ToUtf32(utf8);
    return u.empty() ? 0 : u[0];
}

}  // namespace

// Version 3 glyphs are drawn on a grid 20 times finer: 1024 * 20 = 20480.
double EmSquare(int fontVersion) {
    return fontVersion == 3 ? 20480.0 : 1024.0;
}

// Little-endian, as the tag stores it; a body too short for an id gives 0.
uint16_t PeekFontId(std::span<const uint8_t> body) {
    return body.size() < 2 ? 0 : static_cast<uint16_t>(body[0] | (body[1] << 8));
}

FontDefinition ReadDefineFont(Reader& r) {
    FontDefinition f;
    f.version = 1;
    f.wideCodes = false;
    f.id = r.U16();
    std::span<const uint8_t> table = r.Rest();
    if (table.empty()) return f;
    Reader t(table, r.Budget());
    uint16_t first = t.U16();
    // No glyph count is stored. The first offset points just past the table of 16-bit offsets, so
    // it is also the table's size: 6 means three glyphs, two of whose offsets are still to be
    // read.
    size_t n = first / 2;
    t.ChargeFor<Shape>(n);  // a glyph each
    std::vector<uint32_t> offsets{first};
    for (size_t i = 1; i < n; ++i)
        offsets.push_back(t.U16());
    ReadGlyphTable(table, offsets, table.size(), r.Budget(), f);
    return f;
}

FontDefinition ReadDefineFont23(Reader& r, int version) {
    FontDefinition f;
    f.version = version;
    f.id = r.U16();
    uint8_t flags = r.U8();
    f.hasLayout = flags & 0x80;
    f.shiftJis = flags & 0x40;
    f.smallText = flags & 0x20;
    f.ansi = flags & 0x10;
    f.wideOffsets = flags & 0x08;
    f.wideCodes = flags & 0x04;
    f.italic = flags & 0x02;
    f.bold = flags & 0x01;
    f.language = r.U8();
    f.name = TrimName(r.Bytes(r.U8()));
    uint16_t n = r.U16();
    r.ChargeFor<Shape>(n);  // a glyph each
    // Offsets count from the start of the offset table, so the span is taken here, before any
    // offset is read.
    std::span<const uint8_t> table = r.Rest();
    Reader t(table, r.Budget());
    std::vector<uint32_t> offsets(n);
    for (auto& o : offsets)
        o = f.wideOffsets ? t.U32() : t.U16();
    // A font without glyphs (one for device text) may leave out the code
    // table's offset.
    if (n == 0 && t.AtEnd()) return f;
    uint32_t codeTable = f.wideOffsets ? t.U32() : t.U16();
    if (codeTable > table.size()) throw FormatError("code table outside the font");
    // The code table begins where the shapes end, so its offset serves as their limit.
    ReadGlyphTable(table, offsets, codeTable, r.Budget(), f);
    Reader c(table.subspan(codeTable), r.Budget());
    for (auto& g : f.glyphs)
        g.code = ReadCode(c, f.wideCodes);
    if (!f.hasLayout) return f;
    // Layout tables cut short keep what they hold: the glyphs still draw.
    try {
        f.ascent = c.U16();
        f.descent = c.U16();
        f.leading = c.S16();
        // Read in full before any is stored, so a table cut short within the advances leaves every
        // glyph's advance unset instead of filling some.
        std::vector<int32_t> advances(n);
        for (auto& a : advances)
            a = c.S16();
        for (size_t i = 0; i < n; ++i)
            f.glyphs[i].advance = advances[i];
        for (auto& g : f.glyphs)
            g.bounds = ReadRect(c);
        uint16_t k = c.U16();
        c.Charge(k);
        for (uint16_t i = 0; i < k; ++i) {
            KerningRecord rec;
            rec.left = ReadCode(c, f.wideCodes);
            rec.right = ReadCode(c, f.wideCodes);
            rec.adjustment = c.S16();
            f.kerning.push_back(rec);
        }
    } catch (const FormatError&) {
        // A spent budget is not a short table, so the error goes on to the caller.
        if (r.Budget() && r.Budget()->remaining == 0) throw;
    }
    return f;
}

FontDefinition ReadDefineFont4(Reader& r) {
    FontDefinition f;
    f.version = 4;
    f.id = r.U16();
    uint8_t flags = r.U8();
    bool hasData = flags & 0x04;
    f.italic = flags & 0x02;
    f.bold = flags & 0x01;
    f.name = r.String();
    if (hasData) {
        auto data = r.Rest();
        // One unit for each 64 bytes, charged before the copy: 6400 bytes cost 100.
        r.Charge(data.size() / 64);
        f.fontData.assign(data.begin(), data.end());
    }
    return f;
}

void ReadDefineFontInfo(Reader& r, int version, FontDefinition& f) {
    r.U16();  // the font id, matched by the caller
    std::string name = TrimName(r.Bytes(r.U8()));
    uint8_t flags = r.U8();
    uint8_t language = version >= 2 ? r.U8() : 0;
    f.name = std::move(name);
    // The bits differ from those of ReadDefineFont23: shiftJis is 0x10 here and 0x40 there, bold
    // 0x02 here and 0x01 there.
    f.smallText = flags & 0x20;
    f.shiftJis = flags & 0x10;
    f.ansi = flags & 0x08;
    f.italic = flags & 0x04;
    f.bold = flags & 0x02;
    // From version 2 on codes are wide whatever the flag says.
    f.wideCodes = (flags & 0x01) || version >= 2;
    f.language = language;
    f.infoVersion = version;
    // A code table cut short leaves the remaining glyphs without a character.
    for (auto& g : f.glyphs) {
        if (r.Remaining() < (f.wideCodes ? 2u : 1u)) break;
        g.code = ReadCode(r, f.wideCodes);
    }
}

void ReadDefineFontAlignZones(Reader& r, FontDefinition& f) {
    r.U16();
    f.csmTableHint = static_cast<uint8_t>(r.U8() >> 6);
    f.zones.clear();
    // zones runs parallel to glyphs but ends early when the data does, so it can be the shorter of
    // the two.
    for (size_t i = 0; i < f.glyphs.size() && !r.AtEnd(); ++i) {
        uint8_t count = r.U8();
        r.Charge(1 + count);
        AlignZone z;
        for (uint8_t k = 0; k < count; ++k) {
            // Two declarators are evaluated in order, so the coordinate is read before its range.
            // Pairs after the second are read and dropped to keep the reader in step.
            float a = Half(r.U16()), range = Half(r.U16());
            if (k == 0) {
                z.left = a;
                z.width = range;
            } else if (k == 1) {
                z.bottom = a;
                z.height = range;
            }
        }
        uint8_t mask = r.U8();
        z.hasY = mask & 0x02;
        z.hasX = mask & 0x01;
        f.zones.push_back(z);
    }
}

Font::Font(FontDefinition def, int swfVersion, int ansiCodePage) : def_(std::move(def)) {
    int namePage = def_.shiftJis ? 932 : ansiCodePage;
    // A version 4 name has not been through TrimName, so the cut at the first NUL is made here for
    // every font.
    std::string stored = def_.name.substr(0, def_.name.find('\0'));
    name_ =
        swfVersion >= 6 ? MovieStringToUtf8(stored, swfVersion) : CodePageToUtf8(stored, namePage);
    // chars_, glyphOf_ and kerning_ stay empty for these fonts. Without font data face_ is null
    // too, and the font answers as one with no glyphs.
    if (def_.version == 4) {
        if (!def_.fontData.empty()) {
            auto data = std::make_shared<const std::vector<uint8_t>>(def_.fontData);
            face_ =
                OpenTypeFace::Open(FontBytes::FromVector(data), 0, FaceTrust::Untrusted, nullptr);
        }
        return;
    }
    // Codes to characters: wide codes of SWF 6 and later (and of fonts that
    // name no legacy encoding) are UCS-2; the others are in Shift-JIS or in
    // the system's ANSI code page, as the movie's strings are.
    auto decode = [&](uint16_t code) -> char32_t {
        bool legacy = swfVersion < 6 && (def_.shiftJis || def_.ansi || !def_.wideCodes);
        if (!legacy || code < 0x80) return code;
        int page = def_.shiftJis ? 932 : ansiCodePage;
        std::string bytes;
        // A double-byte code holds its lead byte in the high half: 0x82A0 becomes the bytes 82 A0,
        // which page 932 reads as U+3042.
        if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
        bytes.push_back(static_cast<char>(code & 0xFF));
        return FirstCodePoint(CodePageToUtf8(bytes, page));
    };
    std::unordered_map<uint16_t, int32_t> byCode;
    for (size_t i = 0; i < def_.glyphs.size(); ++i) {
        const FontGlyph& g = def_.glyphs[i];
        // The first glyph wins when a code repeats, and likewise for characters below.
        byCode.try_emplace(g.code, static_cast<int32_t>(i));
        char32_t c = decode(g.code);
        // A code that does not decode counts as no character. It still takes its place in chars_,
        // which must stay in step with the glyphs, but no lookup finds it.
        if (c == 0xFFFD) c = 0;
        chars_.push_back(c);
        if (c) glyphOf_.try_emplace(c, static_cast<int32_t>(i));
    }
    for (const KerningRecord& k : def_.kerning) {
        auto a = byCode.find(k.left), b = byCode.find(k.right);
        if (a == byCode.end() || b == byCode.end()) continue;
        // Kerning is stored by character code and kept by glyph index, left in the high half:
        // glyphs 3 and 5 give 0x00030005. Glyph counts come from 16-bit fields, so both halves
        // fit. A repeated pair keeps its last value.
        kerning_[static_cast<uint32_t>(a->second) << 16 | static_cast<uint32_t>(b->second)] =
            k.adjustment;
    }
}

Font::~Font() = default;

bool Font::HasOutlines() const {
    if (face_) return true;
    return std::any_of(def_.glyphs.begin(), def_.glyphs.end(),
                       [](const FontGlyph& g) { return g.outline != nullptr; });
}

std::shared_ptr<const Shape> Font::GlyphOutline(uint32_t index) const {
    if (face_) return face_->Outline(static_cast<int32_t>(index));
    return index < def_.glyphs.size() ? def_.glyphs[index].outline : nullptr;
}

// Gives 0 past the end, for a glyph without a character, and for every index of a version 4 font,
// whose chars_ is empty.
char32_t Font::CharOf(uint32_t index) const {
    return index < chars_.size() ? chars_[index] : 0;
}

double Font::UnitsPerEm() const {
    return face_ ? face_->UnitsPerEm() : EmSquare(def_.version);
}

double Font::Ascent() const {
    if (face_) return face_->Ascent();
    if (def_.hasLayout) return def_.ascent;
    // Without layout tables the em is split 80 to 20 between ascent and descent: 819.2 and 204.8
    // of 1024.
    return 0.8 * UnitsPerEm();
}

double Font::Descent() const {
    if (face_) return face_->Descent();
    if (def_.hasLayout) return def_.descent;
    return 0.2 * UnitsPerEm();
}

double Font::Leading() const {
    if (face_) return face_->Leading();
    return def_.hasLayout ? def_.leading : 0;
}

// Returns -1 when no glyph has the character; Advance, Kerning and Outline accept that value for
// fonts without a face.
int32_t Font::GlyphFor(char32_t c) const {
    if (face_) return face_->GlyphFor(c);
    auto it = glyphOf_.find(c);
    return it == glyphOf_.end() ? -1 : it->second;
}

double Font::Advance(int32_t glyph) const {
    if (face_) return face_->Advance(glyph);
    if (glyph < 0 || static_cast<size_t>(glyph) >= def_.glyphs.size()) return 0;
    const FontGlyph& g = def_.glyphs[static_cast<size_t>(glyph)];
    if (def_.hasLayout) return g.advance;
    // Without layout tables: the outline's width and a little space.
    double em = UnitsPerEm();
    // On a 1024 em, an outline reaching x = 600 advances 600 + 51.2 = 651.2, and a glyph without
    // an outline advances 256. An outline wholly left of the origin counts as width 0.
    return g.outline ? std::max(0, g.outline->bounds.xMax) + em / 20 : em / 4;
}

double Font::Kerning(int32_t left, int32_t right) const {
    if (face_) return face_->Kerning(left, right);
    // A negative index must not reach the key, where the cast would turn it into the bits of some
    // other pair.
    if (kerning_.empty() || left < 0 || right < 0) return 0;
    auto it = kerning_.find(static_cast<uint32_t>(left) << 16 | static_cast<uint32_t>(right));
    return it == kerning_.end() ? 0 : it->second;
}

std::shared_ptr<const Shape> Font::Outline(int32_t glyph) const {
    // Tested before the cast, which would turn -1 into a huge index.
    if (glyph < 0) return nullptr;
    return GlyphOutline(static_cast<uint32_t>(glyph));
}

}  // namespace zel::swf::text
