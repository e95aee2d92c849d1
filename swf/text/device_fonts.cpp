/*
 * Turns a font name and style into a family that finds a glyph for a character, and shares the
 * faces and font files behind such families. Get asks the system for matching files, opens them
 * through Face and keeps the family in a least-recently-used cache. Find then tries the family's
 * own faces in order, next the system's other fonts, and ends at a drawn box. Families own their
 * faces, while the shared tables of faces and files hold only weak references.
 */
#include "swf/text/device_fonts.h"

#include <algorithm>
#include <cctype>

namespace zel::swf::text {
namespace {

// Device font families kept at once (each holds its faces' files open).
constexpr size_t kMaxFamilies = 32;
// Characters remembered per family.
constexpr size_t kMaxRememberedChars = 8192;
// Faces one family gathers for characters its own faces lack.
constexpr size_t kMaxFallbackFaces = 8;
// Questions one family asks the system about characters it lacks (each can
// take milliseconds): text of many characters no font has stops asking.
constexpr int kMaxCoveringQueries = 64;

// Glyph 0 is the box and glyph 1 a blank for spaces. GlyphFor never returns a negative number, so
// a family whose only face is this one never reaches the system query in Find.
class BoxTypeface final : public Typeface {
  public:
    BoxTypeface() {
        auto s = std::make_shared<Shape>();
        s->styles.resize(1);
        s->styles[0].fills.resize(1);
        s->usesFillWindingRule = true;
        // An outlined box: outer contour one way, inner the other.
        auto move = [&](int32_t x, int32_t y) {
            ShapeRecord r;
            r.hasMove = true;
            // Only the first record selects the fill; the second contour keeps it.
            r.hasFill1 = s->records.empty();
            r.fill1 = 1;
            r.x = x;
            r.y = y;
            s->records.push_back(r);
        };
        auto line = [&](int32_t x, int32_t y) {
            ShapeRecord r;
            r.kind = ShapeRecord::Kind::Line;
            r.x = x;
            r.y = y;
            s->records.push_back(r);
        };
        move(100, -700);
        line(500, -700);
        line(500, 0);
        line(100, 0);
        line(100, -700);
        // The inner contour runs against the outer one, so the windings cancel inside it and leave
        // a border 60 units thick (160 - 100 across, 700 - 640 down).
        move(160, -640);
        line(160, -60);
        line(440, -60);
        line(440, -640);
        line(160, -640);
        s->bounds = s->edgeBounds = {100, 500, -700, 0};
        box_ = std::move(s);
    }
    double UnitsPerEm() const override { return 1000; }
    double Ascent() const override { return 800; }
    double Descent() const override { return 200; }
    int32_t GlyphFor(char32_t c) const override { return c == ' ' || c == 0xA0 ? 1 : 0; }
    double Advance(int32_t glyph) const override { return glyph == 1 ? 300 : 600; }
    std::shared_ptr<const Shape> Outline(int32_t glyph) const override {
        return glyph == 0 ? box_ : nullptr;
    }

  private:
    std::shared_ptr<const Shape> box_;
};

std::string Lower(std::string_view s) {
    std::string out(s);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // of UTF-8 names can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Characters that no font needs to draw.
bool Invisible(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF;
}

}  // namespace

std::shared_ptr<const Typeface> MissingGlyphBoxes() {
    static auto boxes = std::make_shared<const BoxTypeface>();
    return boxes;
}

DeviceTypeface::DeviceTypeface(DeviceFonts& owner, std::string family, bool bold, bool italic,
                               std::vector<std::shared_ptr<const Typeface>> faces)
    : owner_(owner),
      family_(std::move(family)),
      bold_(bold),
      italic_(italic),
      faces_(std::move(faces)) {
    // Keeps at least one face in the list, so that Make(0, -1) has a face to point to.
    if (faces_.empty()) faces_.push_back(MissingGlyphBoxes());
}

// The glyph carries a raw pointer, which holds because faces are only ever appended while the
// family lives. Bold or italic is synthesised only when it was asked for and the face itself lacks
// it.
DeviceTypeface::Glyph DeviceTypeface::Make(size_t face, int32_t glyph) const {
    Glyph g;
    g.face = faces_[face].get();
    g.glyph = glyph;
    g.syntheticBold = bold_ && !g.face->IsBold();
    g.syntheticItalic = italic_ && !g.face->IsItalic();
    return g;
}

DeviceTypeface::Glyph DeviceTypeface::Find(char32_t c) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Glyph -1 stands for nothing to draw; these characters take no room in faceOf_ and cost no
    // query.
    if (Invisible(c)) return Make(0, -1);
    if (auto it = faceOf_.find(c); it != faceOf_.end()) {
        // A negative entry records a character already searched for in vain.
        if (it->second < 0) return Missing();
        size_t f = static_cast<size_t>(it->second);
        return Make(f, faces_[f]->GlyphFor(c));
    }
    // Forgets everything at once, misses too; faces_ stays, so characters found earlier are found
    // again without a query.
    if (faceOf_.size() >= kMaxRememberedChars) faceOf_.clear();
    for (size_t f = 0; f < faces_.size(); ++f) {
        int32_t g = faces_[f]->GlyphFor(c);
        if (g >= 0) {
            faceOf_[c] = static_cast<int32_t>(f);
            return Make(f, g);
        }
    }
    // The limit counts the family's own faces: with two of them, seven more can join before the
    // total reaches nine. A query counts even when it finds nothing.
    if (faces_.size() < 1 + kMaxFallbackFaces && queries_ < kMaxCoveringQueries) {
        ++queries_;
        for (const FontFileRef& ref : owner_.System().Covering(c, family_, bold_, italic_)) {
            // Face takes the owner's lock while this family's lock is held, so code that holds the
            // owner's lock must not call Find.
            auto face = owner_.Face(ref);
            if (!face) continue;
            int32_t g = face->GlyphFor(c);
            if (g < 0) continue;
            // Appending keeps the indices in faceOf_ valid, and later characters try this face
            // before any new query.
            faces_.push_back(face);
            faceOf_[c] = static_cast<int32_t>(faces_.size() - 1);
            return Make(faces_.size() - 1, g);
        }
    }
    faceOf_[c] = -1;
    return Missing();
}

DeviceTypeface::Glyph DeviceTypeface::Missing() const {
    Glyph g;
    g.face = MissingGlyphBoxes().get();
    g.glyph = 0;
    return g;
}

DeviceFonts::DeviceFonts(std::unique_ptr<SystemFonts> system) : system_(std::move(system)) {}
DeviceFonts::~DeviceFonts() = default;

DeviceFonts& DeviceFonts::Shared() {
    static DeviceFonts fonts(MakeSystemFonts());
    return fonts;
}

std::shared_ptr<const OpenTypeFace> DeviceFonts::Face(const FontFileRef& ref) {
    std::lock_guard<std::mutex> lock(mutex_);
    FaceKey key{ref.path, ref.index};
    if (auto it = faces_.find(key); it != faces_.end()) {
        if (auto f = it->second.lock()) return f;
    }
    std::shared_ptr<const FontBytes> bytes;
    // Files are keyed by path alone, so faces with different indices in one file share its bytes.
    if (auto it = files_.find(ref.path); it != files_.end()) bytes = it->second.lock();
    if (!bytes) {
        bytes = system_->Load(ref.path);
        if (!bytes) return nullptr;
        files_[ref.path] = bytes;
    }
    std::shared_ptr<const OpenTypeFace> face =
        OpenTypeFace::Open(bytes, ref.index, FaceTrust::System, nullptr);
    faces_[key] = face;
    // Entries of faces and files no longer used go.
    for (auto it = faces_.begin(); it != faces_.end();)
        it = it->second.expired() ? faces_.erase(it) : std::next(it);
    // `bytes` and `face` are still held here, so the entries just added survive the sweep.
    for (auto it = files_.begin(); it != files_.end();)
        it = it->second.expired() ? files_.erase(it) : std::next(it);
    return face;
}

std::shared_ptr<const DeviceTypeface> DeviceFonts::Get(std::string_view name, bool bold,
                                                       bool italic) {
    std::string key = Lower(name);
    {
        // The lock ends with this block, because Face below locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = families_.find({key, bold, italic});
        if (it != families_.end()) {
            it->second.lastUse = ++uses_;
            return it->second.typeface;
        }
    }
    std::vector<FontFileRef> refs;
    std::string family(name);
    // The generic names, and their Japanese forms (gothic, mincho, fixed).
    if (key == "_sans" || name == "_\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF")
        refs = system_->Generic(GenericFamily::Sans, bold, italic);
    else if (key == "_serif" || name == "_\xE6\x98\x8E\xE6\x9C\x9D")
        refs = system_->Generic(GenericFamily::Serif, bold, italic);
    else if (key == "_typewriter" || name == "_\xE7\xAD\x89\xE5\xB9\x85")
        refs = system_->Generic(GenericFamily::Mono, bold, italic);
    else if (!name.empty())
        refs = system_->Family(family, bold, italic);
    // A family the system does not have reads as the default one.
    if (refs.empty()) refs = system_->Generic(GenericFamily::Sans, bold, italic);
    std::vector<std::shared_ptr<const Typeface>> faces;
    for (const FontFileRef& ref : refs) {
        // Files that fail to open are skipped; if none opens, the family falls back to the boxes.
        if (auto f = Face(ref)) faces.push_back(std::move(f));
        if (faces.size() >= 2) break;
    }
    auto typeface =
        std::make_shared<const DeviceTypeface>(*this, family, bold, italic, std::move(faces));
    std::lock_guard<std::mutex> lock(mutex_);
    auto& e = families_[{key, bold, italic}];
    // Another thread may have built the same family meanwhile; the first one stored wins and both
    // callers get it.
    if (!e.typeface) e.typeface = typeface;
    // Stamped before the eviction below, so the family being returned is the newest and is not the
    // one dropped.
    e.lastUse = ++uses_;
    while (families_.size() > kMaxFamilies) {
        auto oldest = std::min_element(families_.begin(), families_.end(), [](auto& a, auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        // Drops only the cache's reference; callers still holding the family can go on using it.
        families_.erase(oldest);
    }
    return e.typeface;
}

DeviceFonts::Stats DeviceFonts::GetStats() {
    std::lock_guard<std::mutex> lock(mutex_);
    Stats s;
    s.families = families_.size();
    for (auto& [k, w] : faces_)
        if (!w.expired()) ++s.faces;
    // Each live file counts once, however many faces use it.
    for (auto& [k, w] : files_)
        if (auto b = w.lock()) s.mappedBytes += b->Bytes().size();
    return s;
}

}  // namespace zel::swf::text
