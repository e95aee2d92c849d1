// OpenType faces over stb_truetype.
//
// stb_truetype trusts its input: its TrueType readers do not check bounds,
// and its CFF reader checks them against a buffer it takes to be 512 MB
// long. So the face is set up here instead of by stbtt_InitFont: the table
// directory, the character map, the metrics and the naming table are read by
// this file with every access checked; the CFF buffers that stb walks are cut
// to the CFF table's real length (its buffer reads then stay inside it, its
// assertions off so that it clamps instead of stopping); and a glyph program
// is first run by a counting pass with a step limit, since nested subroutine
// calls can take exponential time. TrueType outlines (glyf) of system fonts
// go to stb; those of a movie's fonts are read by this file, every byte
// checked, composites to a depth and a count of points (stb's reader can run
// past its vertices on contour ends out of order, and follows composites
// without end). Kerning of a movie's fonts is read here too, from the GPOS
// kern feature's pair adjustments or else the kern table, within the tables'
// bounds and a count of subtables.
#include "swf/text/opentype.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "swf/core/byte_cache.h"
#include "swf/text/encoding.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
// Has to stand before the include, since stb_truetype.h brings in the standard assert when no
// macro of this name exists yet.
#define STBTT_assert(x) ((void)0)
#include <stb_truetype.h>

namespace zel::swf::text {
namespace {

// Steps of a glyph program (each operator or number) before it is refused;
// real glyphs take a few hundred.
constexpr int kMaxCharstringSteps = 20000;
// Points (and components) of one TrueType glyph of a movie's font, its
// composites' parts counted in; nesting of composites.
constexpr int kMaxGlyphPoints = 1 << 16;
// ReadGlyf starts at depth 0 and refuses a composite at depth 8, so a chain of eight composites
// may still end in a simple glyph; the test is not reached for simple or empty glyphs.
constexpr int kMaxComponentDepth = 8;
// Pair adjustment subtables (GPOS) or kern subtables read of a movie's font.
constexpr size_t kMaxKerningSubtables = 64;
// Counts the kern subtables walked, skipped ones included, so a table of unusable entries ends the
// walk too.
constexpr size_t kMaxKernTables = 8;
// Converted outlines kept for all faces together.
constexpr size_t kDefaultOutlineCacheBytes = size_t{16} << 20;

// Shares ownership of a vector with the caller. The span from Bytes points into that vector, and a
// face takes it once on opening, so the vector must not be resized or changed while a face uses
// it. The pointer must not be null, as Bytes follows it unchecked.
class VectorBytes final : public FontBytes {
  public:
    explicit VectorBytes(std::shared_ptr<const std::vector<uint8_t>> v) : v_(std::move(v)) {}
    std::span<const uint8_t> Bytes() const override { return {v_->data(), v_->size()}; }

  private:
    std::shared_ptr<const std::vector<uint8_t>> v_;
};

// Big-endian reads that fail (return false) rather than read outside `d`.
struct Be {
    std::span<const uint8_t> d;
    // Compares by subtraction because off + n could wrap round for huge values. With 100 bytes,
    // off 96 and n 4 pass (4 <= 4), while off 97 leaves 3 and fails.
    bool Has(size_t off, size_t n) const { return off <= d.size() && n <= d.size() - off; }
    // The plain readers U16, S16 and U32 do not check anything themselves: the caller must have
    // covered the offset with Has, or with a minimum table length, beforehand.
    uint16_t U16(size_t o) const { return static_cast<uint16_t>(d[o] << 8 | d[o + 1]); }
    int16_t S16(size_t o) const { return static_cast<int16_t>(U16(o)); }
    uint32_t U32(size_t o) const {
        return static_cast<uint32_t>(d[o]) << 24 | static_cast<uint32_t>(d[o + 1]) << 16 |
               static_cast<uint32_t>(d[o + 2]) << 8 | d[o + 3];
    }
    // Unlike the number readers this one checks its own bounds, so a tag at the end of the data
    // compares as false. `t` must hold four characters, padded with spaces as in "CFF ".
    bool Tag(size_t o, const char* t) const { return Has(o, 4) && std::memcmp(&d[o], t, 4) == 0; }
};

// A table's place, counted from the start of the whole file and not of the face. ReadDirectory
// fills one in only after checking its extent against the file, so later code compares with
// `length` alone; length 0 stands for an absent table.
struct Table {
    uint32_t offset = 0;
    uint32_t length = 0;
    bool Present() const { return length > 0; }
};

// Reads inside one table that cannot fail: a read outside gives 0 and
// clears `ok`, so that a walk checks once at its end.
struct Checked {
    Be d;
    // Mutable so that const reads can clear it. Nothing sets it back to true, so one bad read
    // marks the whole walk, and a new walk needs a new Checked.
    mutable bool ok = true;
    uint16_t U16(size_t o) const {
        if (d.Has(o, 2)) return d.U16(o);
        ok = false;
        return 0;
    }
    int16_t S16(size_t o) const { return static_cast<int16_t>(U16(o)); }
    uint32_t U32(size_t o) const {
        if (d.Has(o, 4)) return d.U32(o);
        ok = false;
        return 0;
    }
    uint8_t U8(size_t o) const {
        if (d.Has(o, 1)) return d.d[o];
        ok = false;
        return 0;
    }
};

// The index of `glyph` in an OpenType coverage table, -1 when not covered.
int CoverageIndex(const Checked& t, size_t at, uint16_t glyph) {
    // Both formats are sorted, so one binary search serves them: format 1 lists glyphs of 2 bytes,
    // format 2 has ranges of 6 bytes. An unknown format ends at once with -1.
    const uint16_t format = t.U16(at), count = t.U16(at + 2);
    size_t lo = 0, hi = count;
    // The test of `ok` stops the search at the first read outside the table; the zeros such reads
    // give would otherwise steer it.
    while (lo < hi && t.ok) {
        size_t mid = (lo + hi) / 2;
        if (format == 1) {
            uint16_t g = t.U16(at + 4 + 2 * mid);
            if (g == glyph) return static_cast<int>(mid);
            (g < glyph ? lo = mid + 1 : hi = mid);
        } else if (format == 2) {
            size_t r = at + 4 + 6 * mid;
            uint16_t first = t.U16(r), last = t.U16(r + 2);
            if (glyph < first) {
                hi = mid;
            } else if (glyph > last) {
                lo = mid + 1;
            } else {
                // A range stores the index of its first glyph: for a range 10 to 20 starting at
                // index 5, glyph 12 gives 5 + 2 = 7.
                return t.U16(r + 4) + (glyph - first);
            }
        } else {
            return -1;
        }
    }
    return -1;
}

// The class of `glyph` in an OpenType class definition (0 when it has none).
uint16_t ClassOf(const Checked& t, size_t at, uint16_t glyph) {
    const uint16_t format = t.U16(at);
    if (format == 1) {
        uint16_t first = t.U16(at + 2), count = t.U16(at + 4);
        // The order of the tests matters: only once glyph >= first is known is the difference a
        // valid position. With first 30 and count 4, glyph 32 takes entry 2, while glyph 34 has no
        // entry and falls in class 0.
        if (glyph < first || glyph - first >= count) return 0;
        return t.U16(at + 6 + 2 * static_cast<size_t>(glyph - first));
    }
    if (format != 2) return 0;
    // Format 2: sorted ranges of 6 bytes, holding first glyph, last glyph and class. A glyph
    // between two ranges reaches the final return and gets class 0.
    size_t lo = 0, hi = t.U16(at + 2);
    while (lo < hi && t.ok) {
        size_t mid = (lo + hi) / 2, r = at + 4 + 6 * mid;
        uint16_t first = t.U16(r), last = t.U16(r + 2);
        if (glyph < first)
            hi = mid;
        else if (glyph > last)
            lo = mid + 1;
        else
            return t.U16(r + 4);
    }
    return 0;
}

// The first glyph's advance adjustment of a GPOS pair adjustment subtable
// for (left, right); false when the subtable does not apply to them.
bool PairAdjustment(const Checked& t, size_t sub, uint16_t left, uint16_t right, int& value) {
    // The two value formats are bit masks telling which 2-byte fields the value records of the
    // left and right glyph hold. Record sizes follow from the number of bits set.
    const uint16_t format = t.U16(sub), vf1 = t.U16(sub + 4), vf2 = t.U16(sub + 6);
    const int index = CoverageIndex(t, sub + t.U16(sub + 2), left);
    if (index < 0 || !t.ok) return false;
    const size_t size1 = 2 * static_cast<size_t>(std::popcount(vf1 & 0xFFu));
    const size_t size2 = 2 * static_cast<size_t>(std::popcount(vf2 & 0xFFu));
    // The advance's place in the first value record, when it has one.
    const bool hasAdvance = vf1 & 0x0004;
    // Fields are stored in bit order, so the advance comes after whichever of the two placement
    // fields exist. A format of 0x0005 makes a record of 4 bytes with the advance at byte 2.
    const size_t advanceAt = 2 * static_cast<size_t>(std::popcount(vf1 & 0x0003u));
    if (format == 1) {
        // Format 1 keeps one pair set per covered left glyph, picked by the coverage index; an
        // index past the set count means the subtable does not apply.
        if (static_cast<size_t>(index) >= t.U16(sub + 8)) return false;
        const size_t set = sub + t.U16(sub + 10 + 2 * static_cast<size_t>(index));
        // A pair record is the right glyph's number (2 bytes) followed by both value records. The
        // search below relies on the records being sorted by that number.
        const size_t record = 2 + size1 + size2;
        size_t lo = 0, hi = t.U16(set);
        while (lo < hi && t.ok) {
            size_t mid = (lo + hi) / 2, r = set + 2 + record * mid;
            uint16_t second = t.U16(r);
            if (second == right) {
                // A pair that is listed without an advance still counts as found: the value is 0
                // and the result true, so Kerning does not go on to the lookup's later subtables.
                value = hasAdvance ? t.S16(r + 2 + advanceAt) : 0;
                return t.ok;
            }
            (second < right ? lo = mid + 1 : hi = mid);
        }
        return false;
    }
    if (format != 2) return false;
    // Format 2 works on classes of glyphs. Class 0 is a real row or column here, so a right glyph
    // that no range names still gets a value; only coverage decides whether the left glyph takes
    // part.
    const uint16_t c1 = ClassOf(t, sub + t.U16(sub + 8), left);
    const uint16_t c2 = ClassOf(t, sub + t.U16(sub + 10), right);
    const uint16_t classes1 = t.U16(sub + 12), classes2 = t.U16(sub + 14);
    if (c1 >= classes1 || c2 >= classes2) return false;
    // The values form a matrix with a row for each left class. With 3 right classes and 2 bytes
    // per cell, classes (1, 2) lie at cell 1 * 3 + 2 = 5, that is 10 bytes past the 16-byte
    // header.
    const size_t r = sub + 16 + (size_t{c1} * classes2 + c2) * (size1 + size2);
    value = hasAdvance ? t.S16(r + advanceAt) : 0;
    return t.ok;
}

// Names an outline by the face's serial number and not its address, since a new face may be
// allocated where a destroyed one was and would then find the old one's shapes.
struct OutlineKey {
    uint64_t face;
    int32_t glyph;
    friend bool operator==(const OutlineKey&, const OutlineKey&) = default;
};
struct OutlineKeyHash {
    size_t operator()(const OutlineKey& k) const {
        // The cast to unsigned keeps a negative glyph number from spreading its sign over the
        // upper half, where the mixed face number sits.
        return static_cast<size_t>(k.face * 0x9E3779B97F4A7C15ULL ^ static_cast<uint32_t>(k.glyph));
    }
};

// One cache shared by the faces of the process. The mutex guards both the cache and the counter;
// Outline lets go of it while a glyph is being converted.
struct OutlineCache {
    std::mutex mutex;
    swf::ByteCache<OutlineKey, std::shared_ptr<const Shape>, OutlineKeyHash> cache{
        kDefaultOutlineCacheBytes};
    // Counts calls of Convert made by Outline, those that yield no shape included.
    uint64_t conversions = 0;
};

OutlineCache& Outlines() {
    // Built on first use, with the language making sure that concurrent first calls construct it
    // once.
    static OutlineCache c;
    return c;
}

// Atomic so that faces opened on different threads get different serials, on which the cache keys
// depend. It starts at 1, leaving 0 for an Impl that Open has not numbered.
std::atomic<uint64_t> gFaceSerial{1};

// Whether every offset of a CFF INDEX stays within its buffer: stb subtracts
// them as ints, which offsets of 2^31 and more would overflow.
bool IndexSane(stbtt__buf index) {
    // An empty buffer is how stb reports an index that is not there, such as a font without local
    // subroutines, so it passes. The buffer comes in by value, and seeking here leaves the
    // caller's cursor alone.
    if (index.size == 0) return true;
    stbtt__buf_seek(&index, 0);
    int count = static_cast<int>(stbtt__buf_get16(&index));
    if (count == 0) return true;
    int offSize = stbtt__buf_get8(&index);
    if (offSize < 1 || offSize > 4) return false;
    // An index of `count` objects stores count + 1 offsets, the last one marking the end. Three
    // objects with 2-byte offsets need 8 bytes here.
    if (index.size - index.cursor < (count + 1) * offSize) return false;
    for (int i = 0; i <= count; ++i) {
        stbtt_uint32 off = stbtt__buf_get(&index, offSize);
        // Offsets count from the byte before the object data, so 1 is the smallest valid one and 0
        // is refused.
        if (off == 0 || off > static_cast<stbtt_uint32>(index.size)) return false;
    }
    return true;
}

size_t ShapeBytes(const Shape& s) {
    // An estimate for the cache's bookkeeping. Capacity is taken and not size, because memory
    // reserved but unused is held as well; each style table is counted with the one fill that
    // Convert gives it.
    return sizeof(Shape) + s.records.capacity() * sizeof(ShapeRecord) +
           s.styles.size() * (sizeof(StyleTable) + sizeof(FillStyle));
}

// Offset of face `index` in a file or collection; false when there is none.
bool FaceOffset(const Be& f, int index, uint32_t& offset) {
    if (!f.Has(0, 4)) return false;
    uint32_t tag = f.U32(0);
    if (tag == 0x00010000 || f.Tag(0, "OTTO") || f.Tag(0, "true")) {
        offset = 0;
        // A plain font file holds a single face, so only index 0 exists.
        return index == 0;
    }
    if (!f.Tag(0, "ttcf") || !f.Has(0, 12)) return false;
    uint32_t n = f.U32(8);
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    // Offsets of 4 bytes follow a 12-byte header, so face 2 has its offset at byte 20.
    if (index < 0 || static_cast<uint32_t>(index) >= n || !f.Has(12 + 4 * size_t(index), 4))
        return false;
    // Passed on as read; ReadDirectory checks that a directory fits at this place.
    offset = f.U32(12 + 4 * static_cast<size_t>(index));
    return true;
}

// A cubic from p0 to p3 as quadratic pieces, appended as curve records.
void CubicToQuads(std::vector<ShapeRecord>& out, PointD p0, PointD c1, PointD c2, PointD p3,
                  double tolerance) {
    // The cubic's third-order part. It is 0 when the curve is really a quadratic in cubic form,
    // and otherwise measures how far a single quadratic would miss it.
    double dx = std::fabs(p3.x - 3 * c2.x + 3 * c1.x - p0.x);
    double dy = std::fabs(p3.y - 3 * c2.y + 3 * c1.y - p0.y);
    double d = std::max(dx, dy);
    // The error falls with the cube of the number of pieces, hence the cube root. With d = 1000
    // and tolerance 2 the root of 24 is about 2.9, giving 3 pieces.
    int n = static_cast<int>(std::ceil(std::cbrt(d * 0.048 / tolerance)));
    // The lower limit matters when d is 0: without it no record would be made and the curve's end
    // point would be lost. The upper one bounds the records made for one cubic.
    n = std::clamp(n, 1, 16);
    auto at = [&](double t) {
        double u = 1 - t;
        return PointD{
            u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y};
    };
    auto deriv = [&](double t) {
        double u = 1 - t;
        return PointD{
            3 * (u * u * (c1.x - p0.x) + 2 * u * t * (c2.x - c1.x) + t * t * (p3.x - c2.x)),
            3 * (u * u * (c1.y - p0.y) + 2 * u * t * (c2.y - c1.y) + t * t * (p3.y - c2.y))};
    };
    for (int i = 0; i < n; ++i) {
        double t0 = static_cast<double>(i) / n, t1 = static_cast<double>(i + 1) / n;
        PointD a = at(t0), b = at(t1);
        PointD da = deriv(t0), db = deriv(t1);
        // A third of the piece's parameter span: on a cubic, the inner controls lie that far along
        // the tangents at its ends.
        double h = (t1 - t0) / 3;
        // The sub-cubic's inner controls, then the quadratic that joins their
        // extensions at the midpoint.
        PointD q1{a.x + da.x * h, a.y + da.y * h}, q2{b.x - db.x * h, b.y - db.y * h};
        // On a straight run with a = 0, q1 = 2, q2 = 4 and b = 6 this gives (18 - 6) / 4 = 3, the
        // middle, so a straight piece stays straight.
        PointD c{(3 * (q1.x + q2.x) - (a.x + b.x)) / 4, (3 * (q1.y + q2.y) - (a.y + b.y)) / 4};
        ShapeRecord r;
        r.kind = ShapeRecord::Kind::Curve;
        r.cx = static_cast<int32_t>(std::lround(c.x));
        r.cy = static_cast<int32_t>(std::lround(c.y));
        // The last piece ends on p3 itself and not on a computed point. Convert rounds the same p3
        // for its pen, so the following record starts exactly where this one stops.
        if (i + 1 == n) {
            r.x = static_cast<int32_t>(std::lround(p3.x));
            r.y = static_cast<int32_t>(std::lround(p3.y));
        } else {
            r.x = static_cast<int32_t>(std::lround(b.x));
            r.y = static_cast<int32_t>(std::lround(b.y));
        }
        out.push_back(r);
    }
}

}  // namespace

std::shared_ptr<const FontBytes> FontBytes::FromVector(
    std::shared_ptr<const std::vector<uint8_t>> bytes) {
    return std::make_shared<VectorBytes>(std::move(bytes));
}

// The state behind a face. Open fills it in a fixed order (directory, metrics, character map, stb,
// kerning), each step reading what the earlier ones checked; the const methods then only read it.
struct OpenTypeFace::Impl {
    // Keeps the font's bytes alive: `f` and the stb structure hold bare pointers into them.
    std::shared_ptr<const FontBytes> owner;
    Be f;
    FaceTrust trust = FaceTrust::System;
    uint64_t serial = 0;
    uint32_t start = 0;
    Table cmap, head, hhea, hmtx, maxp, os2, name, cff, glyf, loca, kern, gpos;
    // Taken from maxp and lowered by SetUpStb when a CFF table has fewer glyph programs. Glyph
    // numbers given to this class are tested against it.
    int numGlyphs = 0;
    int unitsPerEm = 1000;
    int numLongMetrics = 0;
    int indexToLocFormat = 0;
    // In font units, with the descent kept as a positive distance below the baseline.
    double ascent = 0, descent = 0, lineGap = 0;
    bool bold = false, italic = false;
    // The character map's chosen subtable.
    uint32_t sub = 0;
    // The end of the whole cmap table, not of the chosen subtable, so Lookup's checks do not
    // depend on the length a subtable claims.
    uint32_t subEnd = 0;
    uint16_t subFormat = 0;
    bool symbol = false;
    // Holds offsets as plain ints, which is why Open limits the size of the file.
    stbtt_fontinfo info{};

    bool ReadDirectory(std::string& error);
    bool ReadMetrics(std::string& error);
    bool ChooseCmap();
    bool SetUpStb(std::string& error);
    int32_t Lookup(uint32_t c) const;
    bool GlyfInBounds(int32_t glyph) const;
    bool GlyfRange(int32_t glyph, uint32_t& begin, uint32_t& end) const;
    bool ReadGlyf(int32_t glyph, int depth, std::vector<stbtt_vertex>& out, int& budget) const;
    bool CharstringWithinLimits(int32_t glyph) const;
    std::shared_ptr<const Shape> Convert(int32_t glyph) const;

    // Kerning of a movie's font: the pair adjustment subtables of the GPOS
    // kern feature (offsets in the table), lookup by lookup; else the kern
    // table's pair lists (offset in the table, count).
    std::vector<std::vector<size_t>> pairLookups;
    std::vector<std::pair<size_t, uint32_t>> kernLists;
    void SetUpKerning();
    // Slices without a check, relying on the table's extent having been tested by ReadDirectory.
    // Each call returns a fresh `ok` flag, so a failed read in one walk does not affect the next.
    Checked TableOf(const Table& t) const { return Checked{{f.d.subspan(t.offset, t.length)}}; }
};

bool OpenTypeFace::Impl::ReadDirectory(std::string& error) {
    if (!f.Has(start, 12)) {
        error = "font too short";
        return false;
    }
    uint32_t version = f.U32(start);
    if (version != 0x00010000 && !f.Tag(start, "OTTO") && !f.Tag(start, "true")) {
        error = "not an OpenType font";
        return false;
    }
    uint16_t n = f.U16(start + 4);
    if (!f.Has(start + 12, 16 * size_t{n})) {
        error = "table directory cut short";
        return false;
    }
    struct Want {
        const char* tag;
        Table* table;
    };
    const Want wants[] = {{"cmap", &cmap}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx},
                          {"maxp", &maxp}, {"OS/2", &os2},  {"name", &name}, {"CFF ", &cff},
                          {"glyf", &glyf}, {"loca", &loca}, {"kern", &kern}, {"GPOS", &gpos}};
    for (uint16_t i = 0; i < n; ++i) {
        size_t e = start + 12 + 16 * size_t{i};
        for (const Want& w : wants) {
            // The first entry with a usable extent wins. An entry that is empty or reaches outside
            // the file is passed over and leaves the place open for a later one of the same tag.
            if (!f.Tag(e, w.tag) || w.table->Present()) continue;
            uint32_t off = f.U32(e + 8), len = f.U32(e + 12);
            if (len > 0 && f.Has(off, len)) *w.table = {off, len};
        }
    }
    // The minimum lengths cover the fixed offsets that ReadMetrics reads without further checks:
    // maxp, for instance, needs 6 bytes because the glyph count lies at bytes 4 and 5.
    auto need = [&](const Table& t, uint32_t min, const char* what) {
        if (t.length >= min) return true;
        error = std::string("missing or short table ") + what;
        return false;
    };
    if (!need(cmap, 4, "cmap") || !need(head, 54, "head") || !need(hhea, 36, "hhea") ||
        !need(maxp, 6, "maxp") || !need(hmtx, 4, "hmtx"))
        return false;
    // TrueType outlines need both tables, as loca tells where in glyf a glyph lies. When a CFF
    // table is present it is the one used.
    if (!cff.Present() && (!glyf.Present() || !loca.Present())) {
        error = "no outlines";
        return false;
    }
    return true;
}

bool OpenTypeFace::Impl::ReadMetrics(std::string& error) {
    unitsPerEm = f.U16(head.offset + 18);
    if (unitsPerEm < 16 || unitsPerEm > 16384) {
        error = "bad units per em";
        return false;
    }
    // Style bits of the head table: bit 0 for bold, bit 1 for italic. The OS/2 table below can add
    // a style but not take one away.
    bold = f.U16(head.offset + 44) & 1;
    italic = f.U16(head.offset + 44) & 2;
    indexToLocFormat = f.S16(head.offset + 50);
    // GlyfRange treats any value but 0 as the long form of loca, so for a movie's font other
    // values are refused here. CFF outlines do not use the field.
    if (trust == FaceTrust::Untrusted && !cff.Present() && indexToLocFormat != 0 &&
        indexToLocFormat != 1) {
        error = "bad glyph locations";
        return false;
    }
    numGlyphs = f.U16(maxp.offset + 4);
    numLongMetrics = f.U16(hhea.offset + 34);
    // Each long metric takes 4 bytes, and at least one is required because Advance falls back to
    // the last of them.
    if (numLongMetrics < 1 || hmtx.length < 4u * static_cast<uint32_t>(numLongMetrics)) {
        error = "bad horizontal metrics";
        return false;
    }
    // hhea stores the descender as a negative height below the baseline, so its sign is turned:
    // -200 becomes a descent of 200.
    double hAscent = f.S16(hhea.offset + 4), hDescent = -f.S16(hhea.offset + 6);
    lineGap = std::max<int>(0, f.S16(hhea.offset + 8));
    ascent = hAscent;
    descent = hDescent;
    // 78 bytes reach just past the win descent at bytes 76 and 77; older, shorter tables leave the
    // hhea values in force.
    if (os2.length >= 78) {
        // The metrics Windows lays text out with: the OS/2 "win" extents, and
        // as leading what hhea's spacing adds to them.
        double winAscent = f.U16(os2.offset + 74), winDescent = f.U16(os2.offset + 76);
        if (winAscent + winDescent > 0) {
            ascent = winAscent;
            descent = winDescent;
            // With hhea giving 900 + 300 + 100 = 1300 and win extents of 1000 + 200 = 1200, the
            // leading is 100. The old lineGap is an input here; when the win extents are the
            // larger, the result stops at 0.
            lineGap = std::max(0.0, (hAscent + hDescent + lineGap) - (winAscent + winDescent));
        }
        uint16_t sel = f.U16(os2.offset + 62);
        bold = bold || (sel & 0x20);
        italic = italic || (sel & 0x01);
    }
    // Without a usable height the em is split 80 to 20, so an em of 1000 gives 800 above the
    // baseline and 200 below.
    if (ascent + descent <= 0) {
        ascent = 0.8 * unitsPerEm;
        descent = 0.2 * unitsPerEm;
    }
    return true;
}

bool OpenTypeFace::Impl::ChooseCmap() {
    uint32_t base = cmap.offset, end = cmap.offset + cmap.length;
    uint16_t n = f.U16(base + 2);
    // A record count larger than the table can hold is cut to what fits: a cmap of 20 bytes has
    // room for (20 - 4) / 8 = 2 records.
    if (4 + 8 * size_t{n} > cmap.length) n = static_cast<uint16_t>((cmap.length - 4) / 8);
    // Preference: full Unicode, then BMP Unicode, then symbol, then Mac Roman.
    int best = -1;
    uint32_t bestOff = 0;
    bool bestSymbol = false;
    for (uint16_t i = 0; i < n; ++i) {
        size_t e = base + 4 + 8 * size_t{i};
        uint16_t platform = f.U16(e), encoding = f.U16(e + 2);
        uint32_t off = f.U32(e + 4);
        // Subtable offsets count from the start of cmap. This check covers only the subtable's
        // first 6 bytes; Lookup checks what it reads beyond them.
        if (off >= cmap.length || cmap.length - off < 6) continue;
        uint16_t format = f.U16(base + off);
        // Limited to the formats Lookup can read, so a subtable of another format cannot win on
        // its platform and hide a readable one.
        if (format != 0 && format != 4 && format != 6 && format != 12) continue;
        int rank = -1;
        bool sym = false;
        if ((platform == 3 && encoding == 10) || (platform == 0 && encoding >= 4))
            rank = 4;
        else if ((platform == 3 && encoding == 1) || platform == 0)
            rank = 3;
        else if (platform == 3 && encoding == 0)
            rank = 2, sym = true;
        else if (platform == 1 && encoding == 0)
            rank = 1;
        // The strict comparison keeps the first of several equally ranked subtables, and leaves
        // `best` at -1 when only unranked ones exist.
        if (rank > best) {
            best = rank;
            bestOff = off;
            bestSymbol = sym;
        }
    }
    if (best < 0) return false;
    sub = base + bestOff;
    subEnd = end;
    subFormat = f.U16(sub);
    symbol = bestSymbol;
    return true;
}

// Maps a character code to a glyph, or to -1 when the font has none. Reads that would leave the
// character map end the search with no glyph instead of failing the face.
int32_t OpenTypeFace::Impl::Lookup(uint32_t c) const {
    auto has = [&](size_t off, size_t len) { return off >= sub && off + len <= subEnd; };
    uint32_t g = 0;
    switch (subFormat) {
        case 0:
            if (c < 256 && has(sub + 6 + c, 1)) g = f.d[sub + 6 + c];
            break;
        case 6: {
            // A dense run of codes with one glyph word each: with first 32, code 65 takes entry
            // 33, at byte 10 + 66 = 76 of the subtable.
            if (!has(sub, 10)) break;
            uint16_t first = f.U16(sub + 6), count = f.U16(sub + 8);
            if (c >= first && c - first < count && has(sub + 10 + 2 * size_t(c - first), 2))
                g = f.U16(sub + 10 + 2 * size_t(c - first));
            break;
        }
        case 4: {
            if (c > 0xFFFF || !has(sub, 14)) break;
            // Twice the segment count, which serves directly as the byte length of each parallel
            // array. Clearing the low bit keeps the array starts in step with the 2-byte entries.
            size_t segX2 = f.U16(sub + 6) & ~1u;
            // The extra 2 skips the padding word that the format puts between the segment ends and
            // the segment starts.
            size_t ends = sub + 14, starts = ends + segX2 + 2, deltas = starts + segX2,
                   ranges = deltas + segX2;
            // One check covers the four arrays and the padding word, so the binary search can read
            // its entries unchecked.
            if (segX2 == 0 || !has(ends, 4 * segX2 + 2)) break;
            // The first segment whose end is at or after c.
            size_t lo = 0, hi = segX2 / 2;
            while (lo < hi) {
                size_t mid = (lo + hi) / 2;
                if (f.U16(ends + 2 * mid) < c)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo >= segX2 / 2) break;
            uint16_t segStart = f.U16(starts + 2 * lo);
            if (c < segStart) break;
            uint16_t delta = f.U16(deltas + 2 * lo), range = f.U16(ranges + 2 * lo);
            if (range == 0) {
                // The delta is added modulo 65536, which lets it act as a negative number: code 65
                // with delta 0xFFE3 (-29) gives glyph 36.
                g = (c + delta) & 0xFFFF;
            } else {
                // The range value is a distance in bytes from its own word in the table, usually
                // to a glyph array behind the range array. That place is outside the block checked
                // above and needs its own check.
                size_t at = ranges + 2 * lo + range + 2 * size_t(c - segStart);
                if (!has(at, 2)) break;
                uint16_t v = f.U16(at);
                // A stored 0 means no glyph, and must stay 0 rather than have the delta added to
                // it.
                g = v ? (v + delta) & 0xFFFF : 0;
            }
            break;
        }
        case 12: {
            if (!has(sub, 16)) break;
            uint32_t groups = f.U32(sub + 12);
            // Whole groups of 12 bytes that fit before the end of cmap; a larger claimed count is
            // cut to this, so the search stays inside.
            size_t avail = (subEnd - (sub + 16)) / 12;
            size_t n = std::min<size_t>(groups, avail);
            size_t lo = 0, hi = n;
            while (lo < hi) {
                size_t mid = (lo + hi) / 2;
                size_t e = sub + 16 + 12 * mid;
                if (f.U32(e + 4) < c)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo >= n) break;
            size_t e = sub + 16 + 12 * lo;
            uint32_t first = f.U32(e), startGlyph = f.U32(e + 8);
            // Glyphs run on with the codes: a group starting at 0x1F600 with glyph 500 maps
            // 0x1F602 to 502. The sum may be too large or wrap, and the test after the switch
            // catches a number out of range.
            if (c >= first) g = startGlyph + (c - first);
            break;
        }
        default:
            break;
    }
    // Glyph 0 is the font's "missing" glyph. It is reported as -1, like an absent code, so callers
    // can tell that the character is not in this font.
    if (g == 0 || g >= static_cast<uint32_t>(numGlyphs)) return -1;
    return static_cast<int32_t>(g);
}

bool OpenTypeFace::Impl::SetUpStb(std::string& error) {
    // What stbtt_InitFont would set, from the checked tables.
    info.userdata = nullptr;
    // stb declares its data pointer non-const although it only reads through it.
    info.data = const_cast<unsigned char*>(f.d.data());
    info.fontstart = static_cast<int>(start);
    info.numGlyphs = numGlyphs;
    info.loca = static_cast<int>(loca.offset);
    info.head = static_cast<int>(head.offset);
    info.glyf = cff.Present() ? 0 : static_cast<int>(glyf.offset);
    info.hhea = static_cast<int>(hhea.offset);
    info.hmtx = static_cast<int>(hmtx.offset);
    // 0 means no kerning table to stb. For a movie's font both fields stay so, and Kerning uses
    // the lists made by SetUpKerning.
    info.kern = 0;
    info.gpos = 0;
    info.svg = 0;
    info.index_map = static_cast<int>(sub);
    info.indexToLocFormat = indexToLocFormat;
    // An empty buffer here makes stb choose its TrueType reader; SetUpStb replaces it below when
    // the font has a CFF table.
    info.cff = stbtt__new_buf(nullptr, 0);
    info.charstrings = info.gsubrs = info.subrs = info.fontdicts = info.fdselect =
        stbtt__new_buf(nullptr, 0);
    if (trust == FaceTrust::System) {
        // Kerning tables of system fonts are read by stb itself.
        Be d = f;
        uint16_t n = d.U16(start + 4);
        // ReadDirectory has already checked that these entries lie within the file, so only the
        // tables they point to need a check.
        for (uint16_t i = 0; i < n; ++i) {
            size_t e = start + 12 + 16 * size_t{i};
            uint32_t off = d.U32(e + 8), len = d.U32(e + 12);
            if (!d.Has(off, len) || len == 0) continue;
            if (d.Tag(e, "kern") && !info.kern) info.kern = static_cast<int>(off);
            if (d.Tag(e, "GPOS") && !info.gpos) info.gpos = static_cast<int>(off);
        }
    }
    if (!cff.Present()) return true;
    if (cff.length < 4 || cff.length >= 0x40000000) {
        error = "bad CFF table";
        return false;
    }
    // The CFF part of stbtt_InitFont on a buffer of the table's own length.
    stbtt__buf b = stbtt__new_buf(f.d.data() + cff.offset, cff.length);
    info.cff = b;
    // The third byte is the header's size. After it the names, top dictionaries, strings and
    // global subroutines follow one another, and each stbtt__cff_get_index moves `b` past one of
    // them, so even the unused ones have to be read, in this order.
    stbtt__buf_skip(&b, 2);
    stbtt__buf_seek(&b, stbtt__buf_get8(&b));
    stbtt__cff_get_index(&b);  // names
    stbtt__buf topdictidx = stbtt__cff_get_index(&b);
    // The offsets must be checked before stbtt__cff_index_get, which subtracts them to find the
    // dictionary.
    if (!IndexSane(topdictidx) || stbtt__cff_index_count(&topdictidx) < 1) {
        error = "CFF without a top dictionary";
        return false;
    }
    stbtt__buf topdict = stbtt__cff_index_get(topdictidx, 0);
    stbtt__cff_get_index(&b);  // strings
    info.gsubrs = stbtt__cff_get_index(&b);
    // stbtt__dict_get_ints leaves a value alone when the dictionary lacks the operator, so these
    // are the defaults: charstrings of type 2, and 0 for an offset that is absent.
    stbtt_uint32 cstype = 2, charstrings = 0, fdarrayoff = 0, fdselectoff = 0;
    stbtt__dict_get_ints(&topdict, 17, 1, &charstrings);
    // 0x100 marks the operators that the dictionary writes with an escape byte in front.
    stbtt__dict_get_ints(&topdict, 0x100 | 6, 1, &cstype);
    stbtt__dict_get_ints(&topdict, 0x100 | 36, 1, &fdarrayoff);
    stbtt__dict_get_ints(&topdict, 0x100 | 37, 1, &fdselectoff);
    info.subrs = stbtt__get_subrs(b, topdict);
    if (cstype != 2 || charstrings == 0 || charstrings >= cff.length) {
        error = "unsupported CFF charstrings";
        return false;
    }
    // Only CID-keyed fonts have this array. Each of their glyphs picks one of several font
    // dictionaries, and with it a set of local subroutines, through the selector.
    if (fdarrayoff) {
        if (!fdselectoff || fdarrayoff >= cff.length || fdselectoff >= cff.length) {
            error = "bad CFF font dictionaries";
            return false;
        }
        stbtt__buf_seek(&b, static_cast<int>(fdarrayoff));
        info.fontdicts = stbtt__cff_get_index(&b);
        // The selector does not state its length, so the buffer runs to the end of the CFF table
        // and the checks below look at the entries used.
        info.fdselect = stbtt__buf_range(&b, static_cast<int>(fdselectoff),
                                         b.size - static_cast<int>(fdselectoff));
        // stb takes a selector it cannot find as -1; only the two formats it
        // reads, with selectors inside the dictionary array, are taken.
        stbtt__buf s = info.fdselect;
        int fmt = stbtt__buf_get8(&s);
        int dicts = stbtt__cff_index_count(&info.fontdicts);
        bool ok = fmt == 0 || fmt == 3;
        if (fmt == 0) {
            // Format 0 holds one dictionary number per glyph. The glyph count is still the one
            // from maxp here, as it is lowered only at the end of this method.
            for (int g = 0; ok && g < numGlyphs; ++g)
                ok = s.cursor < s.size && stbtt__buf_get8(&s) < dicts;
        } else if (fmt == 3) {
            int ranges = static_cast<int>(stbtt__buf_get16(&s));
            ok = s.size - s.cursor >= 2 + 3 * ranges + 2;
            // Reads the first range's starting glyph ahead. Each turn of the loop then takes a
            // dictionary number and the glyph that starts the next range, so the two stay in step.
            stbtt__buf_get16(&s);
            for (int i = 0; ok && i < ranges; ++i) {
                ok = stbtt__buf_get8(&s) < dicts;
                stbtt__buf_get16(&s);
            }
        }
        if (!ok) {
            error = "bad CFF font selector";
            return false;
        }
    }
    stbtt__buf_seek(&b, static_cast<int>(charstrings));
    info.charstrings = stbtt__cff_get_index(&b);
    // Covers the indexes that later calls follow for each glyph. The font dictionaries have to
    // pass before the loop below may take entries from them.
    bool sane = IndexSane(info.gsubrs) && IndexSane(info.subrs) && IndexSane(info.fontdicts) &&
                IndexSane(info.charstrings);
    // The subroutines of every font dictionary, as stb finds them per glyph.
    int dicts = info.fontdicts.size ? stbtt__cff_index_count(&info.fontdicts) : 0;
    for (int i = 0; sane && i < dicts; ++i)
        sane = IndexSane(stbtt__get_subrs(info.cff, stbtt__cff_index_get(info.fontdicts, i)));
    if (!sane) {
        error = "bad CFF index";
        return false;
    }
    int count = stbtt__cff_index_count(&info.charstrings);
    // The smaller count rules: a glyph that maxp promises but that has no program must fail the
    // range checks of the other methods.
    numGlyphs = std::min(numGlyphs, count);
    return true;
}

// Finds a glyph's bytes within glyf from two neighbouring loca entries, its own start and the next
// glyph's. The short form stores half the offset, so 50 means byte 100. Equal ends are valid and
// mean a glyph that draws nothing.
bool OpenTypeFace::Impl::GlyfRange(int32_t glyph, uint32_t& begin, uint32_t& end) const {
    if (glyph < 0 || glyph >= numGlyphs) return false;
    size_t at = loca.offset + (indexToLocFormat ? 4 : 2) * static_cast<size_t>(glyph);
    size_t need = indexToLocFormat ? 8 : 4;
    // Both entries have to fit: the last glyph needs one entry beyond the glyph count.
    if (at + need > loca.offset + size_t{loca.length}) return false;
    begin = indexToLocFormat ? f.U32(at) : f.U16(at) * 2u;
    end = indexToLocFormat ? f.U32(at + 4) : f.U16(at + 2) * 2u;
    return begin <= end && end <= glyf.length;
}

// Asked by Convert before a system font's TrueType glyph goes to stb.
bool OpenTypeFace::Impl::GlyfInBounds(int32_t glyph) const {
    uint32_t a, b;
    return GlyfRange(glyph, a, b);
}

// A TrueType glyph as the vertices stb would give for it, every read inside
// the glyph's own data: contours whose ends do not rise, data that runs out,
// composites nested too deep and glyphs of more points than `budget` leave
// (each component counts too) are refused.
bool OpenTypeFace::Impl::ReadGlyf(int32_t glyph, int depth, std::vector<stbtt_vertex>& out,
                                  int& budget) const {
    uint32_t a, b;
    if (!GlyfRange(glyph, a, b)) return false;
    // True and not false, so that an empty part, such as a space, does not make a whole composite
    // fail.
    if (a == b) return true;  // nothing drawn
    const Checked t{{f.d.subspan(glyf.offset + a, b - a)}};
    // On data too short the read gives 0, and the header check on the next statement then refuses
    // the glyph.
    const int16_t contours = t.S16(0);
    if (!t.d.Has(0, 10)) return false;
    auto vertex = [&](uint8_t type, int32_t x, int32_t y, int32_t cx, int32_t cy) {
        stbtt_vertex v{};
        v.type = type;
        v.x = static_cast<stbtt_vertex_type>(x);
        v.y = static_cast<stbtt_vertex_type>(y);
        v.cx = static_cast<stbtt_vertex_type>(cx);
        v.cy = static_cast<stbtt_vertex_type>(cy);
        out.push_back(v);
    };
    if (contours > 0) {
        std::vector<uint16_t> ends(static_cast<size_t>(contours));
        for (size_t i = 0; i < ends.size(); ++i) {
            ends[i] = t.U16(10 + 2 * i);
            // Strictly rising ends give each contour at least one point and keep its indexes below
            // n, on which the unchecked array accesses of the conversion rely.
            if (i > 0 && ends[i] <= ends[i - 1]) return false;
        }
        // The last contour's end is the index of the last point. The budget is tested before the
        // arrays of n entries are allocated.
        const int n = ends.back() + 1;
        if (!t.ok || n > budget) return false;
        budget -= n;
        size_t p = 10 + 2 * ends.size();
        p += 2 + size_t{t.U16(p)};  // the instructions
        std::vector<uint8_t> flags(static_cast<size_t>(n));
        for (size_t i = 0; i < flags.size() && t.ok;) {
            uint8_t fl = t.U8(p++);
            flags[i++] = fl;
            // Bit 3 says that the next byte tells how many more times the flag applies: flag 0x09
            // with count 3 fills four entries. The bound on `i` cuts a repeat that would pass the
            // last point.
            if (fl & 8)
                for (int repeat = t.U8(p++); repeat > 0 && i < flags.size(); --repeat)
                    flags[i++] = fl;
        }
        // Coordinates: deltas, a byte with its sign in the flags or a
        // signed word, or the same as before.
        std::vector<int16_t> xs(flags.size()), ys(flags.size());
        for (int axis = 0; axis < 2; ++axis) {
            // The same two meanings use different flag bits for x and y. The x values are stored
            // in full before the y values, so the axes are read one after the other with a shared
            // `p`.
            const uint8_t shortBit = axis ? 4 : 2, sameBit = axis ? 32 : 16;
            std::vector<int16_t>& v = axis ? ys : xs;
            int32_t c = 0;
            for (size_t i = 0; i < flags.size() && t.ok; ++i) {
                if (flags[i] & shortBit) {
                    int32_t d = t.U8(p++);
                    // For a byte delta the second bit is the sign: a byte of 20 adds 20 when it is
                    // set and -20 when it is clear.
                    c += flags[i] & sameBit ? d : -d;
                } else if (!(flags[i] & sameBit)) {
                    c += t.S16(p);
                    p += 2;
                }
                v[i] = static_cast<int16_t>(c);
            }
        }
        if (!t.ok) return false;
        // stb's conversion, contour by contour.
        size_t first = 0;
        for (uint16_t end : ends) {
            size_t i = first;
            const size_t last = end;
            first = last + 1;
            int32_t sx = xs[i], sy = ys[i], scx = 0, scy = 0, cx = 0, cy = 0;
            const bool startOff = !(flags[i] & 1);
            // A contour may begin with a control point. The path then starts halfway to the next
            // point if that one is a control too, or at the next point if it is on the curve,
            // which is then used up. The skipped control is kept in scx and scy for the closing
            // curve.
            if (startOff) {
                scx = xs[i];
                scy = ys[i];
                if (i < last && !(flags[i + 1] & 1)) {
                    sx = (xs[i] + int32_t{xs[i + 1]}) >> 1;
                    sy = (ys[i] + int32_t{ys[i + 1]}) >> 1;
                } else if (i < last) {
                    ++i;
                    sx = xs[i];
                    sy = ys[i];
                }
            }
            vertex(STBTT_vmove, sx, sy, 0, 0);
            bool wasOff = false;
            for (++i; i <= last; ++i) {
                const int32_t x = xs[i], y = ys[i];
                if (!(flags[i] & 1)) {
                    // Two controls in a row imply a curve point halfway between them: controls at
                    // x 10 and 20 meet at 15.
                    if (wasOff) vertex(STBTT_vcurve, (cx + x) >> 1, (cy + y) >> 1, cx, cy);
                    cx = x;
                    cy = y;
                    wasOff = true;
                } else {
                    if (wasOff)
                        vertex(STBTT_vcurve, x, y, cx, cy);
                    else
                        vertex(STBTT_vline, x, y, 0, 0);
                    wasOff = false;
                }
            }
            // Closes the contour back to sx, sy. With a control point first there can be two
            // curves: one from the pending control to the implied midpoint, then one through the
            // saved first control.
            if (startOff) {
                if (wasOff) vertex(STBTT_vcurve, (cx + scx) >> 1, (cy + scy) >> 1, cx, cy);
                vertex(STBTT_vcurve, sx, sy, scx, scy);
            } else if (wasOff) {
                vertex(STBTT_vcurve, sx, sy, cx, cy);
            } else {
                vertex(STBTT_vline, sx, sy, 0, 0);
            }
        }
        return true;
    }
    if (contours == 0) return true;
    // A composite: other glyphs moved and scaled, one after the other.
    if (depth >= kMaxComponentDepth) return false;
    size_t p = 10;
    for (bool more = true; more;) {
        // Paid for each component, even one that adds no points, so composites that fan out into
        // many empty parts run out of budget as well.
        if (--budget < 0) return false;
        const uint16_t flags = t.U16(p), part = t.U16(p + 2);
        p += 4;
        double dx, dy;
        if (flags & 1) {
            dx = t.S16(p);
            dy = t.S16(p + 2);
            p += 4;
        } else {
            // Byte offsets are signed, hence the cast: 0xF6 moves the part by -10.
            dx = static_cast<int8_t>(t.U8(p));
            dy = static_cast<int8_t>(t.U8(p + 1));
            p += 2;
        }
        if (!(flags & 2)) dx = dy = 0;  // points to match: not supported
        double m[4] = {1, 0, 0, 1};
        // Fixed point with 14 fraction bits: 0x4000 is 1.0, 0x2000 is 0.5 and 0xC000 is -1.0.
        auto f2dot14 = [&](size_t at) { return t.S16(at) / 16384.0; };
        if (flags & 0x08) {
            m[0] = m[3] = f2dot14(p);
            p += 2;
        } else if (flags & 0x40) {
            m[0] = f2dot14(p);
            m[3] = f2dot14(p + 2);
            p += 4;
        } else if (flags & 0x80) {
            for (int k = 0; k < 4; ++k)
                m[k] = f2dot14(p + 2 * static_cast<size_t>(k));
            p += 8;
        }
        if (!t.ok) return false;
        // Marks where this component's vertices begin, so that the transform below leaves earlier
        // components alone. Parts of a nested composite have then already had their inner
        // transform, so transforms apply from the inside out.
        const size_t from = out.size();
        if (!ReadGlyf(part, depth + 1, out, budget)) return false;
        // Scales first and then moves: x = 100 with scale 0.5 and offset 30 gives 80. The clamp
        // comes before the cast because converting a double outside the range of the vertex type
        // is undefined.
        auto put = [&](stbtt_vertex_type& x, stbtt_vertex_type& y) {
            double nx = m[0] * x + m[2] * y + dx, ny = m[1] * x + m[3] * y + dy;
            x = static_cast<stbtt_vertex_type>(std::clamp(std::round(nx), -32768.0, 32767.0));
            y = static_cast<stbtt_vertex_type>(std::clamp(std::round(ny), -32768.0, 32767.0));
        };
        for (size_t i = from; i < out.size(); ++i) {
            put(out[i].x, out[i].y);
            put(out[i].cx, out[i].cy);
        }
        more = flags & 0x20;
    }
    return true;
}

// Run once by Open for a movie's font. It notes only where usable pair data lies; Kerning does the
// searching. GPOS comes first, and the kern table is read only if GPOS yielded no usable lookup.
void OpenTypeFace::Impl::SetUpKerning() {
    if (gpos.Present()) {
        const Checked t = TableOf(gpos);
        if (t.U16(0) == 1) {
            // The lookups of every kern feature, in the lookup list's order.
            const size_t features = t.U16(6), lookupList = t.U16(8);
            std::vector<uint16_t> lookups;
            // Bounds the entries gathered over the features together, since many feature records
            // may point to the same long list.
            size_t visits = 0;
            for (size_t i = 0, n = t.U16(features); i < n && t.ok && visits < 65536; ++i) {
                const size_t record = features + 2 + 6 * i;
                if (!t.d.Tag(record, "kern")) continue;
                const size_t feature = features + t.U16(record + 4);
                for (size_t k = 0, count = t.U16(feature + 2); k < count && visits < 65536;
                     ++k, ++visits)
                    lookups.push_back(t.U16(feature + 4 + 2 * k));
            }
            // Several scripts' kern features often name the same lookup, and it must adjust a pair
            // only once: 7, 3, 7 becomes 3, 7.
            std::sort(lookups.begin(), lookups.end());
            lookups.erase(std::unique(lookups.begin(), lookups.end()), lookups.end());
            size_t subtables = 0;
            const uint16_t lookupCount = t.U16(lookupList);
            for (uint16_t li : lookups) {
                // The indexes are sorted, so after the first one past the lookup count the
                // remaining ones are past it too and the loop can end.
                if (li >= lookupCount || subtables >= kMaxKerningSubtables || !t.ok) break;
                const size_t lookup = lookupList + t.U16(lookupList + 2 + 2 * size_t{li});
                const uint16_t type = t.U16(lookup);
                std::vector<size_t> pairs;
                for (size_t k = 0, n = t.U16(lookup + 4);
                     k < n && subtables < kMaxKerningSubtables && t.ok; ++k) {
                    size_t subtable = lookup + t.U16(lookup + 6 + 2 * k);
                    uint16_t kind = type;
                    if (type == 9 && t.U16(subtable) == 1) {  // an extension
                        // An extension only wraps a subtable of another type with a 32-bit offset
                        // counted from itself. The type has to be read first, because the next
                        // statement moves `subtable` to the wrapped one.
                        kind = t.U16(subtable + 2);
                        subtable += t.U32(subtable + 4);
                    }
                    const uint16_t format = t.U16(subtable);
                    if (kind != 2 || (format != 1 && format != 2)) continue;
                    pairs.push_back(subtable);
                    ++subtables;
                }
                if (!pairs.empty()) pairLookups.push_back(std::move(pairs));
            }
            // One read outside the table discards the GPOS kerning as a whole, which lets the kern
            // table below take its place.
            if (!t.ok) pairLookups.clear();
        }
    }
    if (!pairLookups.empty() || !kern.Present()) return;
    // The kern table (version 0): horizontal pair lists of format 0.
    const Checked t = TableOf(kern);
    if (t.U16(0) != 0) return;
    size_t at = 4;
    for (size_t i = 0, n = std::min<size_t>(t.U16(2), kMaxKernTables); i < n && t.ok; ++i) {
        const uint16_t length = t.U16(at + 2), coverage = t.U16(at + 4);
        if (!t.ok) break;
        // Requires format 0 in the high byte and the horizontal bit, with the minimum and
        // cross-stream bits clear. The override bit is masked out, so 0x0009 passes like 0x0001.
        if ((coverage & 0xFF07) == 0x0001) {
            // The pairs start after a 6-byte subtable header and 8 bytes of count and search
            // fields.
            const size_t pairs = at + 14;
            // The number of 6-byte pairs that fit before the table's end, 0 when even the list's
            // start lies outside. The stored count is cut to it.
            const size_t fits = pairs <= kern.length ? (kern.length - pairs) / 6 : 0;
            kernLists.push_back(
                {pairs, static_cast<uint32_t>(std::min<size_t>(t.U16(at + 6), fits))});
        }
        // A length shorter than the headers cannot lead to the next subtable; with 0 the walk
        // would stay on the same one.
        if (length < 14) break;
        at += length;
    }
}

// The control flow of stb's charstring interpreter, counting steps only.
bool OpenTypeFace::Impl::CharstringWithinLimits(int32_t glyph) const {
    // Follows jumps, stack depth and hint counts, but draws nothing. False means only that the
    // step limit was passed: where stb itself would stop with an error this returns true, because
    // the work up to there is bounded, and leaves the refusal to stb.
    int steps = 0, maskbits = 0, sp = 0, height = 0;
    bool inHeader = true, hasSubrs = false;
    float s[48];
    stbtt__buf stack[10];
    stbtt__buf subrs = info.subrs;
    stbtt__buf b = stbtt__cff_index_get(info.charstrings, glyph);
    while (b.cursor < b.size) {
        if (++steps > kMaxCharstringSteps) return false;
        // Most operators empty the operand stack. Numbers, calls and returns turn this off so that
        // their operands carry over to the next step.
        bool clear = true;
        int b0 = stbtt__buf_get8(&b);
        switch (b0) {
            case 0x13:
            case 0x14:
                // Operands still on the stack at the first mask are a stem list whose operator was
                // left out, two values to a stem.
                if (inHeader) maskbits += sp / 2;
                inHeader = false;
                // One mask bit per stem follows in the program, rounded up to bytes: 10 stems take
                // 2 bytes. A wrong count would make the loop read mask bytes as operators and lose
                // step with stb.
                stbtt__buf_skip(&b, (maskbits + 7) / 8);
                break;
            case 0x01:
            case 0x03:
            case 0x12:
            case 0x17:
                maskbits += sp / 2;
                break;
            case 0x15:
            case 0x04:
            case 0x16:
                inHeader = false;
                break;
            case 0x0A:
                if (!hasSubrs) {
                    // In a CID-keyed font the local subroutines depend on the glyph's font
                    // dictionary. They are looked up at the first local call and then kept for the
                    // rest of the program.
                    if (info.fdselect.size)
                        subrs = stbtt__cid_get_glyph_subrs(&info, static_cast<int>(glyph));
                    hasSubrs = true;
                }
                [[fallthrough]];
            case 0x1D: {
                if (sp < 1 || height >= 10) return true;  // stb stops there
                int v = static_cast<int>(s[--sp]);
                // Saves the caller's buffer with its cursor already past the call, so that the
                // return operator resumes right behind it.
                stack[height++] = b;
                b = stbtt__get_subr(b0 == 0x0A ? subrs : info.gsubrs, v);
                if (b.size == 0) return true;
                b.cursor = 0;
                clear = false;
                break;
            }
            case 0x0B:
                if (height <= 0) return true;
                b = stack[--height];
                clear = false;
                break;
            case 0x0E:
                return true;
            case 0x0C: {
                int b1 = stbtt__buf_get8(&b);
                if (b1 < 0x22 || b1 > 0x25) return true;
                break;
            }
            case 0x05:
            case 0x06:
            case 0x07:
            case 0x08:
            case 0x18:
            case 0x19:
            case 0x1A:
            case 0x1B:
            case 0x1E:
            case 0x1F:
                break;
            default: {
                // Bytes from 32 up, 28 and 255 begin numbers; what is left below 32 is an operator
                // stb does not know.
                if (b0 != 255 && b0 != 28 && b0 < 32) return true;
                float v;
                if (b0 == 255) {
                    // A 32-bit number with 16 fraction bits, so 0x00018000 is 1.5.
                    v = static_cast<float>(static_cast<stbtt_int32>(stbtt__buf_get32(&b))) /
                        0x10000;
                } else {
                    // stbtt__cff_int wants to read the lead byte itself, so the cursor goes back
                    // by one.
                    stbtt__buf_skip(&b, -1);
                    v = static_cast<float>(static_cast<stbtt_int16>(stbtt__cff_int(&b)));
                }
                if (sp >= 48) return true;
                s[sp++] = v;
                clear = false;
                break;
            }
        }
        if (clear) sp = 0;
    }
    return true;
}

// Turns a glyph into a filled shape: vertices come from stb or ReadGlyf, are scaled by kSubUnits,
// and become move, line and curve records. Null means there is nothing to draw, be it a number out
// of range, a refused glyph or an empty one such as a space.
std::shared_ptr<const Shape> OpenTypeFace::Impl::Convert(int32_t glyph) const {
    if (glyph < 0 || glyph >= numGlyphs) return nullptr;
    struct StbFree {
        void operator()(stbtt_vertex* p) const { STBTT_free(p, nullptr); }
    };
    // Two possible owners for the vertices: memory allocated by stb, freed through StbFree, or the
    // vector filled by ReadGlyf. `v` points into one of them, so both have to live until the
    // records are made.
    std::unique_ptr<stbtt_vertex, StbFree> fromStb;
    std::vector<stbtt_vertex> own;
    const stbtt_vertex* v = nullptr;
    int n = 0;
    if (!cff.Present() && trust == FaceTrust::Untrusted) {
        int budget = kMaxGlyphPoints;
        if (!ReadGlyf(glyph, 0, own, budget)) return nullptr;
        v = own.data();
        n = static_cast<int>(own.size());
    } else {
        // The check has to come before the call, since stbtt_GetGlyphShape does the work that the
        // check is there to bound.
        if (cff.Present() ? !CharstringWithinLimits(glyph) : !GlyfInBounds(glyph)) return nullptr;
        stbtt_vertex* got = nullptr;
        n = stbtt_GetGlyphShape(&info, glyph, &got);
        fromStb.reset(got);
        v = got;
    }
    if (n <= 0 || !v) return nullptr;
    auto shape = std::make_shared<Shape>();
    shape->version = 1;
    // Font contours may overlap, as the parts of a composite do, and the winding rule keeps the
    // overlap filled where an even-odd fill would leave a hole.
    shape->usesFillWindingRule = true;
    shape->styles.resize(1);
    shape->styles[0].fills.resize(1);
    shape->records.reserve(static_cast<size_t>(n) + 8);
    constexpr double k = kSubUnits;
    // 1/4096 of the em in the shape's scale, so curve accuracy is relative to the font's size: for
    // an em of 1000 it is about a quarter of a font unit.
    const double tolerance = unitsPerEm * k / 4096.0;
    bool any = false, first = true;
    PointD pen{};
    Rect& bb = shape->bounds;
    auto grow = [&](int32_t x, int32_t y) {
        if (!any) {
            bb = {x, x, y, y};
            any = true;
        }
        bb.xMin = std::min(bb.xMin, x);
        bb.xMax = std::max(bb.xMax, x);
        bb.yMin = std::min(bb.yMin, y);
        bb.yMax = std::max(bb.yMax, y);
    };
    for (int i = 0; i < n; ++i) {
        const stbtt_vertex& p = v[i];
        // Font heights grow upwards and the shape's y grows downwards, so y changes sign: a point
        // 700 units above the baseline gets y = -700 * k.
        PointD to{p.x * k, -p.y * k};
        ShapeRecord r;
        r.x = static_cast<int32_t>(std::lround(to.x));
        r.y = static_cast<int32_t>(std::lround(to.y));
        switch (p.type) {
            case STBTT_vmove:
                r.kind = ShapeRecord::Kind::StyleChange;
                r.hasMove = true;
                // The fill is chosen once, with the first move; the later moves carry no style and
                // so keep it.
                if (first) {
                    r.hasFill1 = true;
                    r.fill1 = 1;
                    first = false;
                }
                shape->records.push_back(r);
                break;
            case STBTT_vline:
                r.kind = ShapeRecord::Kind::Line;
                shape->records.push_back(r);
                break;
            case STBTT_vcurve:
                r.kind = ShapeRecord::Kind::Curve;
                r.cx = static_cast<int32_t>(std::lround(p.cx * k));
                r.cy = static_cast<int32_t>(std::lround(-p.cy * k));
                // The control point is counted in the bounds, which can thus be larger than the
                // curve but do not cut it off.
                grow(r.cx, r.cy);
                shape->records.push_back(r);
                break;
            case STBTT_vcubic:
                CubicToQuads(shape->records, pen, {p.cx * k, -p.cy * k}, {p.cx1 * k, -p.cy1 * k},
                             to, tolerance);
                break;
            default:
                break;
        }
        grow(r.x, r.y);
        // The rounded position is kept, since that is where the records really stand and where a
        // following cubic has to start.
        pen = {static_cast<double>(r.x), static_cast<double>(r.y)};
    }
    // A glyph made only of moves has no area to fill and is treated as empty.
    bool edges =
        std::any_of(shape->records.begin(), shape->records.end(),
                    [](const ShapeRecord& r) { return r.kind != ShapeRecord::Kind::StyleChange; });
    if (!edges) return nullptr;
    shape->edgeBounds = shape->bounds;
    return shape;
}

OpenTypeFace::OpenTypeFace() : impl_(std::make_unique<Impl>()) {}
OpenTypeFace::~OpenTypeFace() = default;

// Opens face `index` of a font, or returns null and, if `error` is given, says why. `error` is
// left untouched on success. The steps are joined with && so that the first failure keeps its
// message and nothing runs on tables that were not checked.
std::shared_ptr<OpenTypeFace> OpenTypeFace::Open(std::shared_ptr<const FontBytes> bytes, int index,
                                                 FaceTrust trust, std::string* error) {
    std::string why;
    std::shared_ptr<OpenTypeFace> face(new OpenTypeFace());
    Impl& m = *face->impl_;
    m.owner = std::move(bytes);
    // Null bytes become an empty span, which then fails in FaceOffset like any data too short.
    m.f.d = m.owner ? m.owner->Bytes() : std::span<const uint8_t>{};
    m.trust = trust;
    m.serial = gFaceSerial++;
    // Below 2^30 bytes, offsets into the file fit the ints in which stb keeps them.
    bool ok = m.f.d.size() < 0x40000000;
    if (!ok) why = "font too large";
    if (ok && !FaceOffset(m.f, index, m.start)) {
        ok = false;
        why = "no such face in the font";
    }
    ok = ok && m.ReadDirectory(why) && m.ReadMetrics(why);
    if (ok && !m.ChooseCmap()) {
        ok = false;
        why = "no usable character map";
    }
    ok = ok && m.SetUpStb(why);
    if (ok && trust == FaceTrust::Untrusted) m.SetUpKerning();
    if (!ok) {
        if (error) *error = why;
        return nullptr;
    }
    return face;
}

int OpenTypeFace::FaceCount(std::span<const uint8_t> bytes) {
    Be f{bytes};
    if (!f.Has(0, 4)) return 0;
    uint32_t tag = f.U32(0);
    if (tag == 0x00010000 || f.Tag(0, "OTTO") || f.Tag(0, "true")) return 1;
    // The count comes from the collection's header and is only capped, not verified; Open finds
    // out whether a given face exists.
    if (f.Tag(0, "ttcf") && f.Has(0, 12))
        return static_cast<int>(std::min<uint32_t>(f.U32(8), 4096));
    return 0;
}

// Collects the family names (ids 1 and 16) in the order of the naming table, each spelling once. A
// missing or damaged table gives fewer names or none, not an error.
std::vector<std::string> OpenTypeFace::FamilyNames() const {
    const Impl& m = *impl_;
    std::vector<std::string> names;
    if (m.name.length < 6) return names;
    Be f = m.f;
    size_t base = m.name.offset, end = base + m.name.length;
    uint16_t count = f.U16(base + 2);
    size_t strings = base + f.U16(base + 4);
    for (uint16_t i = 0; i < count; ++i) {
        size_t e = base + 6 + 12 * size_t{i};
        if (e + 12 > end) break;
        uint16_t platform = f.U16(e), encoding = f.U16(e + 2), id = f.U16(e + 6);
        size_t len = f.U16(e + 8), off = strings + f.U16(e + 10);
        if ((id != 1 && id != 16) || off + len > end) continue;
        std::string s;
        if (platform == 0 ||
            (platform == 3 && (encoding == 1 || encoding == 10 || encoding == 0))) {
            // Names are UTF-16 with the high byte first; the bound drops an odd byte at the end.
            for (size_t k = 0; k + 1 < len; k += 2) {
                char32_t c = f.U16(off + k);
                if (c >= 0xD800 && c < 0xDC00 && k + 3 < len) {
                    char32_t lo = f.U16(off + k + 2);
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        // Joins a surrogate pair: 0xD83D with 0xDE00 gives 0x10000 + (0x3D << 10)
                        // + 0x200 = 0x1F600. The extra step in k then skips the second half.
                        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                        k += 2;
                    }
                }
                AppendUtf8(s, c);
            }
        } else if (platform == 1 && encoding == 0) {
            for (size_t k = 0; k < len; ++k)
                AppendUtf8(s, f.d[off + k]);
        } else {
            continue;
        }
        if (!s.empty() && std::find(names.begin(), names.end(), s) == names.end())
            names.push_back(std::move(s));
    }
    return names;
}

size_t OpenTypeFace::GlyphCount() const {
    return static_cast<size_t>(impl_->numGlyphs);
}

double OpenTypeFace::UnitsPerEm() const {
    // Scaled by kSubUnits like the outlines, advances and kerning, so a caller may divide any of
    // them by this em size: an advance of 500 in an em of 1000 is half an em.
    return impl_->unitsPerEm * double{kSubUnits};
}
double OpenTypeFace::Ascent() const {
    return impl_->ascent * kSubUnits;
}
double OpenTypeFace::Descent() const {
    return impl_->descent * kSubUnits;
}
double OpenTypeFace::Leading() const {
    return impl_->lineGap * kSubUnits;
}

int32_t OpenTypeFace::GlyphFor(char32_t c) const {
    const Impl& m = *impl_;
    if (m.symbol) {
        // Symbol fonts map their characters at U+F0xx.
        int32_t g = m.Lookup(c);
        // The code itself is tried first and then its place in the private range: 0x41 becomes
        // 0xF041.
        if (g < 0 && c >= 0x20 && c <= 0xFF) g = m.Lookup(0xF000 + c);
        return g;
    }
    return m.Lookup(c);
}

double OpenTypeFace::Advance(int32_t glyph) const {
    const Impl& m = *impl_;
    if (glyph < 0 || glyph >= m.numGlyphs) return 0;
    // Glyphs past the long metrics share the last one's advance, as in fonts of fixed width: with
    // 3 long metrics, glyph 10 uses entry 2.
    int i = std::min(glyph, m.numLongMetrics - 1);
    return m.f.U16(m.hmtx.offset + 4 * static_cast<size_t>(i)) * double{kSubUnits};
}

// The adjustment to the left glyph's advance, negative when the pair moves closer. Unknown glyphs
// and pairs give 0. System fonts are answered by stb, a movie's fonts from the lists of
// SetUpKerning.
double OpenTypeFace::Kerning(int32_t left, int32_t right) const {
    const Impl& m = *impl_;
    if (left < 0 || right < 0 || left >= m.numGlyphs || right >= m.numGlyphs) return 0;
    if (m.trust == FaceTrust::System) {
        if (!m.info.kern && !m.info.gpos) return 0;
        return stbtt_GetGlyphKernAdvance(&m.info, left, right) * double{kSubUnits};
    }
    // The glyph count is a 16-bit number, so after the range test above the casts lose nothing.
    const auto l = static_cast<uint16_t>(left), r = static_cast<uint16_t>(right);
    int sum = 0;
    if (!m.pairLookups.empty()) {
        // Each lookup adjusts the pair once, by its first subtable that applies.
        const Checked t = m.TableOf(m.gpos);
        for (const auto& lookup : m.pairLookups)
            for (size_t sub : lookup) {
                int v = 0;
                if (PairAdjustment(t, sub, l, r, v)) {
                    sum += v;
                    break;
                }
            }
        return sum * double{kSubUnits};
    }
    const Checked t = m.TableOf(m.kern);
    // Pairs are sorted by left and then right glyph, so both words compare as one number: left 3
    // and right 5 make 0x00030005, the same as the first 4 bytes of a stored pair.
    const uint32_t key = uint32_t{l} << 16 | r;
    for (const auto& [at, count] : m.kernLists) {
        size_t lo = 0, hi = count;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            uint32_t k = t.U32(at + 6 * mid);
            if (k == key) {
                // Adds instead of assigning, because the pair may occur in several lists; the
                // break leaves only the search of this one.
                sum += t.S16(at + 6 * mid + 4);
                break;
            }
            (k < key ? lo = mid + 1 : hi = mid);
        }
    }
    return sum * double{kSubUnits};
}

// Looks in the shared cache and converts on a miss. The lock is not held during the conversion, so
// a slow glyph does not hold up other threads; two of them may then convert the same glyph, each
// getting a shape of its own with the same content.
std::shared_ptr<const Shape> OpenTypeFace::Outline(int32_t glyph) const {
    OutlineCache& c = Outlines();
    OutlineKey key{impl_->serial, glyph};
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // A stored null is a hit too: a glyph without an outline is not converted again as long as
        // its entry stays in the cache.
        if (const auto* hit = c.cache.Find(key)) return *hit;
    }
    std::shared_ptr<const Shape> s = impl_->Convert(glyph);
    std::lock_guard<std::mutex> lock(c.mutex);
    ++c.conversions;
    // The flat 64 gives entries without a shape a cost as well, so a long run of them still counts
    // against the limit.
    c.cache.Put(key, s, 64 + (s ? ShapeBytes(*s) : 0));
    return s;
}

bool OpenTypeFace::IsBold() const {
    return impl_->bold;
}
bool OpenTypeFace::IsItalic() const {
    return impl_->italic;
}

OpenTypeFace::CacheStats OpenTypeFace::OutlineCacheStats() {
    OutlineCache& c = Outlines();
    std::lock_guard<std::mutex> lock(c.mutex);
    return {c.cache.Bytes(), c.cache.Count(), c.cache.Limit(), c.conversions};
}

void OpenTypeFace::SetOutlineCacheLimit(size_t bytes) {
    OutlineCache& c = Outlines();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Applies to the outlines of all faces together, as they share one cache.
    c.cache.SetLimit(bytes);
}

}  // namespace zel::swf::text
