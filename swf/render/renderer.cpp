// The Renderer: shapes and morphs through the geometry cache into the
// rasterizer, with paints, colour transforms and clip masks.
#include "swf/render/renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "swf/effects/composite.h"
#include "swf/effects/filters.h"
#include "swf/geometry/flatten.h"
#include "swf/geometry/morph.h"
#include "swf/geometry/shape_paths.h"
#include "swf/geometry/stroke.h"
#include "swf/raster/blend.h"
#include "swf/raster/gradient.h"
#include "swf/raster/paint.h"
#include "swf/raster/rasterizer.h"
#include "swf/render/geometry_cache.h"
#include "swf/render/glyph_cache.h"

namespace zel::swf {
namespace {

using geometry::Path;
using geometry::Polyline;

// Flattening tolerance in device pixels, for fills and strokes alike.
constexpr double kTolerance = 0.1;
// Glyphs follow their curves closer: at small sizes a tenth of a pixel moves
// the pixel centres a glyph covers, and the runtime's glyphs keep their curves.
constexpr double kGlyphTolerance = 0.01;
// Scale steps per doubling: fills flattened at one step serve every scale up
// to it, so a scale that changes a little each frame does not re-flatten.
constexpr double kStepsPerOctave = 4;
// The caches' ceilings. Geometry is built again when it was dropped, even
// within one frame; a ramp (about 5 KB) likewise.
constexpr size_t kGeometryCacheBytes = size_t{32} << 20;
constexpr size_t kRampCacheBytes = size_t{2} << 20;
// Points one shape may flatten into; beyond it the tolerance grows. This
// bounds what one draw holds beside the caches (the points and the
// rasterizer's edges, some 40 bytes a point).
constexpr size_t kPointBudget = size_t{1} << 19;
// The picture the work budget counts in: the stage at 1920 x 1080 pixels
// worth, whatever its own size and the surface's.
constexpr double kReferencePixels = 1920.0 * 1080.0;
// Glyph coverage kept at most.
constexpr size_t kGlyphCoverageBudget = size_t{24} << 20;
// The coverage of whole texts that stay put, kept for the next frame.
constexpr size_t kTextCoverageBudget = size_t{32} << 20;
// Clip layers nested deeper than this clip everything away.
constexpr size_t kMaxMaskDepth = 32;
// Layers: at most this many pixels a side and this much memory for all that
// are open at once; a layer beyond them is drawn straight onto what is below,
// without its effects. Layers nested deeper than the limit do the same.
constexpr int32_t kMaxLayerSide = 8192;
constexpr size_t kMaxLayerBytes = size_t{128} << 20;
constexpr size_t kMaxLayerDepth = 32;
// Layer memory kept between frames for reuse.
constexpr size_t kLayerBytesKept = size_t{64} << 20;
// Finished layers kept for later frames (Layer::cacheKey), at most.
constexpr size_t kKeptLayerBytes = size_t{48} << 20;
// The most pixels a still bitmap is kept shaded over.
constexpr size_t kStillPixels = size_t{3840} * 2160;
constexpr uint64_t kStillFrames = 8;
// The memory all clip layers of a frame may hold together; a layer that
// would take more, and those inside it, clip everything away too. A mask
// holds up to a byte a pixel of the surface: all 32 levels fit at the size
// of a screen, fewer at the 4096 x 4096 of the largest stage.
constexpr size_t kMaskBytes = size_t{96} << 20;

bool Finite(const Matrix& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.tx) && std::isfinite(m.ty);
}

Matrix Linear(const Matrix& m) {
    return {m.a, m.b, m.c, m.d, 0, 0};
}

// The smallest stretch of the matrix's linear part.
double MinScale(const Matrix& m) {
    double t = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
    double det = m.Determinant();
    double disc = std::max(t * t - 4 * det * det, 0.0);
    return std::sqrt(std::max((t - std::sqrt(disc)) / 2, 0.0));
}

// The largest stretch of the matrix's linear part.
double MaxScale(const Matrix& m) {
    double t = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
    double det = m.Determinant();
    double disc = std::max(t * t - 4 * det * det, 0.0);
    return std::sqrt((t + std::sqrt(disc)) / 2);
}

Path Transformed(const Path& p, const Matrix& m) {
    Path out;
    out.verbs = p.verbs;
    out.points.reserve(p.points.size());
    for (const PointD& q : p.points)
        out.points.push_back(m.Apply(q));
    return out;
}

// Pieces the path flattens into at `tolerance`.
size_t CountPoints(const Path& p, double tolerance) {
    size_t n = 0, pi = 0;
    PointD cur{};
    for (Path::Verb v : p.verbs) {
        switch (v) {
            case Path::Verb::Move:
            case Path::Verb::Line:
                cur = p.points[pi++];
                ++n;
                break;
            case Path::Verb::Quad:
                n += static_cast<size_t>(
                    geometry::QuadPieces(cur, p.points[pi], p.points[pi + 1], tolerance));
                cur = p.points[pi + 1];
                pi += 2;
                break;
            case Path::Verb::Close:
                break;
        }
    }
    return n;
}

// Stroke width in device pixels. Scaling strokes follow the smaller of the
// object's two axis scales (a stretched object keeps strokes as thin as its
// narrow direction makes them); noHScale leaves out the horizontal scale,
// noVScale the vertical one, both: the width is in stage twips. Thinner
// than a pixel, and hairlines, draw at one pixel.
double StrokeWidth(const LineStyle& l, const Matrix& object, double stageScale) {
    double sx = std::hypot(object.a, object.b), sy = std::hypot(object.c, object.d);
    double f;
    if (l.noHScale && l.noVScale)
        f = 1;
    else if (l.noHScale)
        f = sy;
    else if (l.noVScale)
        f = sx;
    else
        f = std::min(sx, sy);
    double w = l.width * f * stageScale;
    if (!(w >= 1)) w = 1;  // also NaN
    return std::min(w, 1e6);
}

struct RampEntry {
    Gradient gradient;
    raster::ColorRamp ramp;
};

// Ramps are kept per fill style and colour transform: one fill drawn under
// two transforms in every frame (a dimmed copy beside the original) keeps two
// ramps instead of rebuilding one twice a frame.
// Compared bit for bit, so that a transform holding a NaN still finds its entry.
struct RampKey {
    const FillStyle* fill;
    ColorTransform cx;
    Quality quality;
    PixelOrder order;
    friend bool operator==(const RampKey& a, const RampKey& b) {
        return a.fill == b.fill && a.quality == b.quality && a.order == b.order &&
               std::memcmp(&a.cx, &b.cx, sizeof(ColorTransform)) == 0;
    }
};

struct RampKeyHash {
    size_t operator()(const RampKey& k) const {
        const double v[8] = {k.cx.rMul, k.cx.gMul, k.cx.bMul, k.cx.aMul,
                             k.cx.rAdd, k.cx.gAdd, k.cx.bAdd, k.cx.aAdd};
        uint64_t h = std::hash<const void*>()(k.fill) + static_cast<uint64_t>(k.quality) +
                     (static_cast<uint64_t>(k.order) << 8);
        for (double d : v)
            h = (h ^ std::bit_cast<uint64_t>(d)) * 0x100000001B3ULL;
        return static_cast<size_t>(h);
    }
};

// A box in floating point, for bounds under matrices far beyond int.
struct Box {
    double x0, x1, y0, y1;
    static Box Of(const Rect& r) {
        return {double(r.xMin), double(r.xMax), double(r.yMin), double(r.yMax)};
    }
    Box Under(const Matrix& m) const {
        const PointD p[4] = {m.Apply(x0, y0), m.Apply(x1, y0), m.Apply(x0, y1), m.Apply(x1, y1)};
        Box b{p[0].x, p[0].x, p[0].y, p[0].y};
        for (const PointD& q : p) {
            b.x0 = std::min(b.x0, q.x);
            b.x1 = std::max(b.x1, q.x);
            b.y0 = std::min(b.y0, q.y);
            b.y1 = std::max(b.y1, q.y);
        }
        return b;
    }
    Box Within(const Box& o) const {
        return {std::max(x0, o.x0), std::min(x1, o.x1), std::max(y0, o.y0), std::min(y1, o.y1)};
    }
    double Width() const { return x1 - x0; }
    double Height() const { return y1 - y0; }
};

// Spans inside [x0, x1) x [y0, y1) only.
class RectClipSink final : public raster::SpanSink {
  public:
    RectClipSink(raster::SpanSink& next, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
        : next_(next), x0_(x0), y0_(y0), x1_(x1), y1_(y1) {}
    void Row(int32_t y, const raster::Span* spans, size_t count) override {
        if (y < y0_ || y >= y1_ || count == 0) return;
        if (spans[0].x >= x0_ && spans[count - 1].x + spans[count - 1].len <= x1_) {
            next_.Row(y, spans, count);  // all inside
            return;
        }
        kept_.clear();
        for (size_t i = 0; i < count; ++i) {
            int32_t a = std::max(spans[i].x, x0_), b = std::min(spans[i].x + spans[i].len, x1_);
            if (a < b) kept_.push_back({a, b - a, spans[i].coverage});
        }
        if (!kept_.empty()) next_.Row(y, kept_.data(), kept_.size());
    }
    bool DenseRow(int32_t y, int32_t x, const uint8_t* coverage, int32_t n) override {
        if (y < y0_ || y >= y1_) return true;
        int32_t a = std::max(x, x0_), b = std::min(x + n, x1_);
        if (a >= b) return true;
        return next_.DenseRow(y, a, coverage + (a - x), b - a);
    }

  private:
    raster::SpanSink& next_;
    int32_t x0_, y0_, x1_, y1_;
    std::vector<raster::Span> kept_;
};

// Spans inside the rectangles of a region only (they never overlap).
class RegionClipSink final : public raster::SpanSink {
  public:
    RegionClipSink(raster::SpanSink& next, const Region& region) : next_(next), region_(region) {}
    void Row(int32_t y, const raster::Span* spans, size_t count) override {
        kept_.clear();
        for (const PixelRect& r : region_.Rects()) {
            if (y < r.y0 || y >= r.y1) continue;
            for (size_t i = 0; i < count; ++i) {
                int32_t a = std::max(spans[i].x, r.x0),
                        b = std::min(spans[i].x + spans[i].len, r.x1);
                if (a < b) kept_.push_back({a, b - a, spans[i].coverage});
            }
        }
        if (kept_.empty()) return;
        // Left to right, as sinks take them.
        std::sort(kept_.begin(), kept_.end(),
                  [](const raster::Span& p, const raster::Span& q) { return p.x < q.x; });
        next_.Row(y, kept_.data(), kept_.size());
    }

  private:
    raster::SpanSink& next_;
    const Region& region_;
    std::vector<raster::Span> kept_;
};

// Rows as a sweep gave them (spans) or as glyph coverage added up (pixel by
// pixel, where the sink took them so), to give again.
struct RecordedRows {
    struct Dense {
        int32_t y, x, n;
        uint32_t at;
    };
    std::vector<int32_t> y;
    std::vector<uint32_t> start{0};
    std::vector<raster::Span> spans;
    std::vector<Dense> dense;
    std::vector<uint8_t> coverage;
    size_t Bytes() const {
        return y.capacity() * 4 + start.capacity() * 4 + spans.capacity() * sizeof(raster::Span) +
               dense.capacity() * sizeof(Dense) + coverage.capacity();
    }
    void Replay(raster::SpanSink& sink) const {
        for (size_t i = 0; i < y.size(); ++i)
            sink.Row(y[i], spans.data() + start[i], start[i + 1] - start[i]);
        std::vector<raster::Span> row;
        for (const Dense& d : dense) {
            const uint8_t* c = coverage.data() + d.at;
            if (sink.DenseRow(d.y, d.x, c, d.n)) continue;
            row.clear();
            for (int32_t x = 0; x < d.n;) {
                int32_t x1 = x + 1;
                while (x1 < d.n && c[x1] == c[x])
                    ++x1;
                if (c[x]) row.push_back({d.x + x, x1 - x, c[x]});
                x = x1;
            }
            if (!row.empty()) sink.Row(d.y, row.data(), row.size());
        }
    }
};

// Records the rows it is given and passes them on.
class RecordSink final : public raster::SpanSink {
  public:
    RecordSink(raster::SpanSink& next, RecordedRows& out) : next_(next), out_(out) {}
    void Row(int32_t y, const raster::Span* spans, size_t count) override {
        out_.y.push_back(y);
        out_.spans.insert(out_.spans.end(), spans, spans + count);
        out_.start.push_back(static_cast<uint32_t>(out_.spans.size()));
        next_.Row(y, spans, count);
    }
    bool DenseRow(int32_t y, int32_t x, const uint8_t* coverage, int32_t n) override {
        if (!next_.DenseRow(y, x, coverage, n)) return false;
        out_.dense.push_back({y, x, n, static_cast<uint32_t>(out_.coverage.size())});
        out_.coverage.insert(out_.coverage.end(), coverage, coverage + n);
        return true;
    }

  private:
    raster::SpanSink& next_;
    RecordedRows& out_;
};

// A text drawn under one transformation to one surface size: seen once, it
// is marked; seen again, its coverage is recorded, run by run; from then on
// replayed.
struct TextCoverageKey {
    uint64_t id = 0;
    Matrix device;
    bool antiAlias = true;
    int32_t width = 0, height = 0;
    friend bool operator==(const TextCoverageKey& p, const TextCoverageKey& q) {
        return p.id == q.id && std::memcmp(&p.device, &q.device, sizeof(Matrix)) == 0 &&
               p.antiAlias == q.antiAlias && p.width == q.width && p.height == q.height;
    }
};

struct TextCoverageKeyHash {
    size_t operator()(const TextCoverageKey& k) const {
        uint64_t h = k.id * 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(k.width) * 31 +
                     static_cast<uint64_t>(k.height) * 131 + (k.antiAlias ? 7 : 0);
        for (double v : {k.device.a, k.device.b, k.device.c, k.device.d, k.device.tx, k.device.ty})
            h = (h ^ std::bit_cast<uint64_t>(v)) * 0x100000001B3ULL;
        return static_cast<size_t>(h);
    }
};

struct TextCoverage {
    bool recorded = false;
    std::vector<RecordedRows> runs;
    uint64_t lastUse = 0;
    size_t bytes = 0;
};

// The glyph coverage each glyph of a text took when last drawn, glyph by
// glyph across its runs, with the key it was found under: a text drawn again
// (moved by whole pixels, or replaced by one laid out alike) finds most of its
// glyphs without a look-up. Valid while the cache's generation stays.
struct GlyphMemo {
    struct Slot {
        render::GlyphCoverageKey key;
        const render::GlyphCoverage* coverage = nullptr;
        render::GlyphCoverageCache::Ref ref;
    };
    std::vector<Slot> slots;
    uint64_t generation = 0;
    uint64_t lastUse = 0;
};

// The cache key of a glyph's fill at a scale bucket (shapes use 0, morphs
// odd keys).
uint64_t GlyphKey(int32_t bucket) {
    return (static_cast<uint64_t>(bucket + 1024) << 2) | 2;
}

struct MaskLevel {
    raster::CoverageMask* mask = nullptr;  // from the renderer's pool; none past the depth limit
    bool active = false;
    size_t level = 0;  // the drawing level it was opened on
    PixelRect box;     // where its content can cover, on the frame's surface
};

// Where draws go: the frame's surface (level 0) or a layer.
struct Level {
    Surface* surface = nullptr;  // nullptr: nothing shows
    Matrix stage;                // stage twips to the surface's pixels
    int32_t x = 0, y = 0;        // the surface's place on the level below
    Renderer::Layer params;
    bool composite = false;  // false: drawn straight onto the level below
    size_t owner = 0;        // the level whose surface it draws on (itself when composited)
    size_t maskBase = 0;     // clip layers open when it began
    std::unique_ptr<Surface> owned;
    const Surface* kept = nullptr;  // composited from a kept layer, its draws skipped
    uint64_t spentBefore = 0;       // the work spent when its draws began
};

// A finished layer (filtered and colour-transformed), kept by its key.
struct KeptLayer {
    uint64_t key = 0;
    int32_t x = 0, y = 0;
    Matrix stage;       // of the level it lies on
    uint64_t work = 0;  // what its draws charged
    uint64_t lastUse = 0;
    Surface pixels;
};

}  // namespace

struct Renderer::Impl {
    Surface* target = nullptr;
    Matrix stage;
    double stageScale = 1;
    Quality quality = Quality::High;
    PixelOrder order = PixelOrder::Rgba;  // the frame's surface's, and its layers'
    uint64_t frame = 0;
    // A bitmap over all of the frame's surface, shaded once for the frames
    // that draw it the same (from the second on), and when it was first seen.
    raster::ShadedRows still;
    uint64_t stillSince = 0, stillUsed = 0;

    raster::Rasterizer rast;
    render::GeometryCache cache{kGeometryCacheBytes};
    ByteCache<RampKey, RampEntry, RampKeyHash> ramps{kRampCacheBytes};
    RampEntry rampScratch;               // where a ramp is built before the cache keeps a copy
    render::GeometryEntry glyphScratch;  // a glyph too large for the cache
    WorkBudget budget;
    std::optional<Rect> stageTwips;  // what the budget counts within; else the surface's part
    render::GlyphCoverageCache glyphCoverage{kGlyphCoverageBudget};
    render::CoverageRows coverageRows;
    std::unordered_map<TextCoverageKey, TextCoverage, TextCoverageKeyHash> textCoverage;
    size_t textCoverageBytes = 0;
    std::unordered_map<uint64_t, GlyphMemo> glyphMemos;
    std::vector<MaskLevel> masks;
    // Mask buffers, kept between frames; the first masks.size() are in use.
    std::vector<std::unique_ptr<raster::CoverageMask>> maskPool;
    std::vector<Level> levels;  // levels[0]: the frame's surface
    std::vector<std::unique_ptr<Surface>> surfacePool;
    size_t layerBytes = 0;  // of the open layers and the pool
    BitmapSource bitmaps;
    std::function<bool(uint16_t)> stillBitmaps;
    bool bitmapStill = false;  // the bitmap in use is one of them
    // The bitmap of the paint being drawn, held until the next one.
    std::shared_ptr<const Surface> bitmapInUse;
    Stats stats;

    // A partial frame: only these pixels of the frame's surface are drawn.
    const Region* region = nullptr;
    PixelRect regionBox;
    // Measuring: draws only find where they land.
    bool measuring = false;
    Surface measureSurface;  // its size alone
    raster::CoverageMask measureMask;
    WorkBudget measureBudget;  // what measuring charged (bitmaps decoded), for the next frame
    // The pixels of the frame's surface that draws could change since TakeTouched.
    bool tracking = false;
    PixelRect touched;
    std::vector<KeptLayer> keptLayers;
    size_t keptLayerBytes = 0;
    // The background, not yet put down: the first draw may cover it all.
    bool clearPending = false;
    raster::Pixel clearPixel = 0;
    bool lateBackground = false;

    // Puts the background down where the frame draws, if not done yet.
    void ClearNow() {
        if (!clearPending) return;
        clearPending = false;
        Surface* frameSurface = levels.empty() ? nullptr : levels.front().surface;
        if (!frameSurface) return;
        if (!region) {
            raster::FillSurface(*frameSurface, clearPixel);
            return;
        }
        const PixelRect all{0, 0, frameSurface->width, frameSurface->height};
        for (const PixelRect& r : region->Rects()) {
            const PixelRect c = r.Within(all);
            for (int32_t y = c.y0; y < c.y1; ++y)
                raster::FillPixels(frameSurface->Row(y) + static_cast<size_t>(c.x0) * 4,
                                   c.x1 - c.x0, clearPixel);
        }
    }
    // Whether `poly` through `m` is one rectangle, upright, over the whole
    // surface: every pixel then fully covered.
    bool CoversSurface(const Polyline& poly, const Matrix& m) const {
        if (poly.ContourCount() != 1) return false;
        PointD p[5];
        size_t n = 0;
        for (uint32_t i = poly.Begin(0); i < poly.ends[0]; ++i) {
            const PointD q = m.Apply(poly.points[i]);
            if (n > 0 && q.x == p[n - 1].x && q.y == p[n - 1].y) continue;
            if (n == 5) return false;
            p[n++] = q;
        }
        if (n == 5 && p[4].x == p[0].x && p[4].y == p[0].y) n = 4;
        if (n != 4) return false;
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (size_t i = 0; i < 4; ++i) {
            const PointD a = p[i], b = p[(i + 1) % 4];
            if ((a.x == b.x) == (a.y == b.y)) return false;  // not along an axis
            x0 = std::min(x0, a.x);
            x1 = std::max(x1, a.x);
            y0 = std::min(y0, a.y);
            y1 = std::max(y1, a.y);
        }
        return x0 <= 0 && y0 <= 0 && x1 >= target->width && y1 >= target->height;
    }

    KeptLayer* FindKept(uint64_t key, int32_t x, int32_t y, int32_t w, int32_t h,
                        const Matrix& below) {
        for (KeptLayer& k : keptLayers)
            if (k.key == key && k.x == x && k.y == y && k.pixels.width == w &&
                k.pixels.height == h && k.stage == below && k.pixels.order == order)
                return &k;
        return nullptr;
    }
    // Keeps `lv`'s finished surface under its key, the least recently used
    // going first when they take too much.
    void KeepLayer(const Level& lv, const Level& below) {
        const uint64_t key = lv.params.cacheKey;
        const size_t bytes = lv.surface->pixels.size();
        if (bytes > kKeptLayerBytes) return;
        std::erase_if(keptLayers, [&](const KeptLayer& k) {
            if (k.key != key) return false;
            keptLayerBytes -= k.pixels.pixels.size();
            return true;
        });
        while (keptLayerBytes + bytes > kKeptLayerBytes && !keptLayers.empty()) {
            auto oldest = std::min_element(
                keptLayers.begin(), keptLayers.end(),
                [](const KeptLayer& a, const KeptLayer& b) { return a.lastUse < b.lastUse; });
            keptLayerBytes -= oldest->pixels.pixels.size();
            keptLayers.erase(oldest);
        }
        KeptLayer k;
        k.key = key;
        k.x = lv.x;
        k.y = lv.y;
        k.stage = below.stage;
        k.work = budget.Spent() - lv.spentBefore;
        k.lastUse = frame;
        k.pixels = *lv.surface;
        keptLayerBytes += bytes;
        keptLayers.push_back(std::move(k));
    }

    // Whether a draw into `mask` (none: paint) lands on the frame's own surface.
    bool OverBudget() const { return !measuring && budget.Exceeded(); }
    bool OnFrame(const raster::CoverageMask* mask) const {
        return !mask && !levels.empty() && levels.back().owner == 0;
    }
    // Paint on the frame's surface, through the masks active there.
    void Touch(const PixelRect& r) {
        if (!tracking && !measuring) return;
        PixelRect c = r.Within(PixelRect{0, 0, target->width, target->height});
        for (const MaskLevel& m : masks)
            if (m.active && m.level == 0) c = c.Within(m.box);
        if (!c.Empty()) touched = touched.Union(c);
    }
    // A draw into `mask` (none: paint) that can cover `r`.
    void TouchFor(const raster::CoverageMask* mask, const PixelRect& r) {
        if (!tracking && !measuring) return;
        if (!mask) {
            if (OnFrame(nullptr)) Touch(r);
            return;
        }
        // The innermost mask being built, when it belongs to the frame's surface.
        for (size_t i = masks.size(); i-- > 0 && masks[i].level == levels.back().owner;) {
            if (masks[i].active) continue;
            if (masks[i].level == 0)
                masks[i].box =
                    masks[i].box.Union(r.Within(PixelRect{0, 0, target->width, target->height}));
            return;
        }
    }
    // The rasterizer cleared for a draw into `mask` (none: paint): on the
    // frame's surface of a partial frame it sweeps the region's rows only.
    // Masks are built whole, as a whole frame builds them.
    void ResetRaster(const raster::CoverageMask* mask, bool antiAlias) {
        rast.Reset(target->width, target->height, antiAlias);
        if (region && OnFrame(mask)) rast.SetRows(regionBox.y0, regionBox.y1);
    }

    const raster::ColorRamp& Ramp(const FillStyle& fill, const ColorTransform& cx) {
        const RampKey key{&fill, cx, quality, order};
        // The key holds the transform; the definition can still change.
        if (RampEntry* e = ramps.Find(key); e && e->gradient == fill.gradient) return e->ramp;
        rampScratch.gradient = fill.gradient;
        if (order == PixelOrder::Rgba) {
            raster::BuildRamp(fill.gradient, cx, rampScratch.ramp, quality);
        } else {
            // Built from the stops in the surface's order: every step of a
            // ramp treats the channels alike.
            Gradient inOrder = fill.gradient;
            for (GradientRecord& r : inOrder.records)
                r.color = InOrder(r.color, order);
            raster::BuildRamp(inOrder, InOrder(cx, order), rampScratch.ramp, quality);
        }
        const size_t bytes =
            sizeof(RampEntry) + rampScratch.gradient.records.capacity() * sizeof(GradientRecord);
        const RampEntry* kept = ramps.Put(key, rampScratch, bytes);
        return kept ? kept->ramp : rampScratch.ramp;
    }

    // Charges one draw of a definition placed by `objectToStage` (already
    // known to be finite and invertible); false when the frame is over its
    // budget, and the draw is then left out.
    bool Charge(const render::DrawCost& cost, const Rect& bounds, const Matrix& objectToStage) {
        // Where the work counts, and its pixels per twip: the stage as a
        // picture of a fixed size, whatever the stage's own size and the
        // surface's; without a stage, what the surface shows at its scale.
        Box area;
        double perTwip;
        if (stageTwips) {
            area = Box::Of(*stageTwips);
            const double twips = std::max(area.Width(), 1.0) * std::max(area.Height(), 1.0);
            perTwip = std::sqrt(kReferencePixels / twips);
        } else {
            area = Box::Of(Rect{0, target->width, 0, target->height}).Under(stage.Inverse());
            perTwip = stageScale;
        }
        double rows =
            (std::fabs(objectToStage.b) * cost.sumDx + std::fabs(objectToStage.d) * cost.sumDy) *
            perTwip;
        rows = std::min(
            rows, static_cast<double>(cost.edges) * (std::max(0.0, area.Height()) * perTwip + 1));
        const Box placed = Box::Of(bounds).Under(objectToStage).Within(area);
        const double pixels = placed.Width() > 0 && placed.Height() > 0
                                  ? placed.Width() * perTwip * (placed.Height() * perTwip)
                                  : 0.0;
        budget.Charge(Work::Edge, cost.edges);
        budget.Charge(Work::EdgeRow, rows);
        return budget.Charge(Work::Area, pixels);
    }

    // Work over an area of the surface, counted as the budget counts areas
    // (pixels of the stage at its reference size); false over the budget.
    bool ChargeDevicePixels(double devicePixels) {
        double perTwip = stageScale;
        if (stageTwips) {
            Box area = Box::Of(*stageTwips);
            const double twips = std::max(area.Width(), 1.0) * std::max(area.Height(), 1.0);
            perTwip = std::sqrt(kReferencePixels / twips);
        }
        double scale = stageScale > 0 ? perTwip / stageScale : 1;
        return budget.Charge(Work::Area, devicePixels * scale * scale);
    }

    // The paint of a fill style drawn through `toDevice`; false when it
    // paints nothing visible.
    bool MakePaint(const FillStyle& fill, const Matrix& toDevice, const ColorTransform& cx,
                   raster::Paint& paint) {
        if (fill.type == FillType::Solid) {
            Rgba c = cx.IsIdentity() ? fill.color : cx.Apply(fill.color);
            paint = raster::Paint::Solid(raster::Premultiply(InOrder(c, order)));
            return c.a != 0;
        }
        Matrix toPaint = (toDevice * fill.matrix).Inverse();
        if (!Finite(toPaint)) return false;
        if (fill.IsGradient()) {
            paint = raster::Paint{};
            paint.kind = fill.type == FillType::LinearGradient   ? raster::Paint::Kind::Linear
                         : fill.type == FillType::RadialGradient ? raster::Paint::Kind::Radial
                                                                 : raster::Paint::Kind::Focal;
            paint.ramp = &Ramp(fill, cx);
            paint.opaque = paint.ramp->opaque;
            paint.spread = fill.gradient.spread;
            paint.focal = fill.gradient.focalPoint;
            paint.toPaint = toPaint;
            return true;
        }
        if (fill.IsBitmap()) {
            bool repeat = fill.type == FillType::RepeatingBitmap ||
                          fill.type == FillType::NonSmoothedRepeatingBitmap;
            bool smooth =
                fill.type == FillType::RepeatingBitmap || fill.type == FillType::ClippedBitmap;
            bitmapStill = stillBitmaps && stillBitmaps(fill.bitmapId);
            return BitmapPaint(bitmaps ? bitmaps(fill.bitmapId) : nullptr, toPaint, repeat, smooth,
                               cx, paint);
        }
        return false;
    }

    // Bitmap pixels mapped by `toPaint` (device pixels to bitmap pixels),
    // smoothed at high quality when `smooth`; false without the bitmap.
    bool BitmapPaint(std::shared_ptr<const Surface> pixels, const Matrix& toPaint, bool repeat,
                     bool smooth, const ColorTransform& cx, raster::Paint& paint) {
        bitmapInUse = std::move(pixels);
        const Surface* bmp = bitmapInUse.get();
        if (!bmp || bmp->width <= 0 || bmp->height <= 0 ||
            bmp->pixels.size() != static_cast<size_t>(bmp->width) * bmp->height * 4)
            return false;
        paint = raster::Paint{};
        paint.kind = raster::Paint::Kind::Bitmap;
        paint.bitmap = bmp;
        paint.toPaint = toPaint;
        paint.repeat = repeat;
        paint.smooth = smooth && SmoothsBitmaps(quality);
        paint.bitmapCx = cx;
        paint.swapRedBlue = bmp->order != order;
        return true;
    }

    // What the masks in use hold.
    size_t MaskBytes() const {
        size_t n = 0;
        for (const MaskLevel& m : masks)
            if (m.mask) n += m.mask->Bytes();
        return n;
    }

    // Where draws go now: the innermost mask being built, else the surface;
    // and the clip: the innermost active mask. False when nothing can show.
    bool Destination(raster::CoverageMask** maskOut, const raster::CoverageMask** clipOut) {
        *maskOut = nullptr;
        *clipOut = nullptr;
        bool haveDest = false, haveClip = false;
        for (size_t i = masks.size(); i-- > 0 && masks[i].level == levels.back().owner;) {
            MaskLevel& m = masks[i];
            if (!m.active && !haveDest) {
                if (!m.mask) return false;
                *maskOut = m.mask;
                haveDest = true;
            }
            if (m.active && !haveClip) {
                if (!m.mask) return false;
                *clipOut = m.mask;
                haveClip = true;
            }
        }
        return true;
    }

    void Fill(const Polyline& poly, const Matrix& m, raster::FillRule rule,
              const raster::Paint* paint, raster::CoverageMask* mask,
              const raster::CoverageMask* clip) {
        std::optional<raster::Pixel> under;
        if (clearPending) {
            // A paint over all of the frame's surface puts the background
            // down with itself (an opaque one hides it).
            if (!mask && !clip && levels.size() == 1 && paint && CoversSurface(poly, m)) {
                clearPending = false;
                if (!paint->opaque) under = clearPixel;
            } else {
                ClearNow();
            }
        }
        ResetRaster(mask, AntiAliased(quality));
        for (size_t c = 0; c < poly.ContourCount(); ++c) {
            uint32_t b = poly.Begin(c), e = poly.ends[c];
            if (e - b < 2) continue;
            PointD first = m.Apply(poly.points[b]);
            PointD prev = first;
            for (uint32_t i = b + 1; i < e; ++i) {
                PointD p = m.Apply(poly.points[i]);
                rast.AddEdge(prev.x, prev.y, p.x, p.y);
                prev = p;
            }
            rast.AddEdge(prev.x, prev.y, first.x, first.y);
        }
        TouchFor(mask, rast.Box());
        if (measuring || rast.Empty()) return;
        auto sweep = [&](raster::SpanSink& sink) {
            std::optional<RegionClipSink> inRegion;
            raster::SpanSink* top = &sink;
            if (region && OnFrame(mask)) top = &inRegion.emplace(sink, *region);
            if (clip) {
                raster::ClipSink clipped(*top, *clip);
                rast.Sweep(rule, clipped);
            } else {
                rast.Sweep(rule, *top);
            }
        };
        if (mask) {
            raster::MaskSink sink(*mask);
            sweep(sink);
        } else {
            raster::PaintSink sink(*target, *paint);
            if (under) sink.SetUnder(*under);
            if (paint->kind == raster::Paint::Kind::Bitmap && bitmapStill && levels.size() == 1 &&
                !clip &&
                static_cast<size_t>(target->width) * static_cast<size_t>(target->height) <=
                    kStillPixels &&
                CoversSurface(poly, m)) {
                if (!still.Holds(*paint, target->width, target->height)) {
                    still.Hold(*paint, bitmapInUse, target->width, target->height);
                    stillSince = frame;
                } else if (frame != stillSince) {
                    sink.SetShaded(&still);
                }
                stillUsed = frame;
            }
            sweep(sink);
        }
    }

    void FlattenFills(render::GeometryEntry& e, int32_t bucket, double tolerance = kTolerance) {
        double bucketScale = std::exp2(bucket / kStepsPerOctave);
        double tol = tolerance / bucketScale;
        size_t total = 0;
        for (const auto& layer : e.paths.layers)
            for (const auto& f : layer.fills)
                total += CountPoints(f.path, tol);
        // Too many points for the budget: coarser, in proportion (pieces
        // grow with the inverse square root of the tolerance).
        if (total > kPointBudget) {
            double r = static_cast<double>(total) / kPointBudget;
            tol *= r * r;
        }
        e.fills.clear();
        for (const auto& layer : e.paths.layers) {
            for (const auto& f : layer.fills) {
                Polyline p;
                geometry::Flatten(f.path, tol, true, p);
                e.fills.push_back(std::move(p));
                ++stats.fillFlattens;
            }
        }
        e.fillBucket = bucket;
    }

    int32_t Bucket(const Matrix& m) const {
        return static_cast<int32_t>(
            std::clamp(std::ceil(std::log2(MaxScale(m)) * kStepsPerOctave), -120.0, 120.0));
    }

    // The flattened fill of a glyph for the scale of `m`; valid until the
    // next glyph's (the cache may drop it to make room).
    const std::vector<Polyline>& GlyphFills(const Shape& outline, const Matrix& m) {
        const int32_t bucket = Bucket(m);
        const render::GeometryKey key{outline.serial.Value(), GlyphKey(bucket)};
        if (render::GeometryEntry* e = cache.Find(key)) return e->fills;
        render::GeometryEntry e;
        e.paths = geometry::BuildShapePaths(outline);
        FlattenFills(e, bucket, kGlyphTolerance);
        // Only the flattened fills are drawn; the paths need not stay.
        e.paths = geometry::ShapePaths{};
        ++stats.glyphFlattens;
        const size_t bytes = render::BytesOf(e);
        if (bytes > cache.Limit()) {
            glyphScratch = std::move(e);  // larger than the whole cache: drawn once
            return glyphScratch.fills;
        }
        return cache.Put(key, std::move(e), bytes)->fills;
    }

    // The device rectangle [x0, x1) x [y0, y1).
    void AddRect(double x0, double y0, double x1, double y1) {
        rast.AddEdge(x0, y0, x1, y0);
        rast.AddEdge(x1, y0, x1, y1);
        rast.AddEdge(x1, y1, x0, y1);
        rast.AddEdge(x0, y1, x0, y0);
    }

    // The sinks of one solid colour: into the surface (glyphs through their
    // own compositing) or the mask being built, within the active mask and
    // `box` (x0, y0, x1, y1) when given. Built in place: the sinks refer to
    // each other.
    struct SolidSinks {
        raster::Paint paint;
        std::optional<raster::PaintSink> paintSink;
        std::optional<raster::GlyphSink> glyphSink;
        std::optional<raster::MaskSink> maskSink;
        std::optional<raster::ClipSink> clipSink;
        std::optional<RectClipSink> boxSink;
        std::optional<RegionClipSink> regionSink;
        raster::SpanSink* top = nullptr;
    };

    // False when the colour shows nothing.
    bool MakeSolidSinks(SolidSinks& s, Rgba color, const ColorTransform& cx,
                        raster::CoverageMask* mask, const raster::CoverageMask* clip,
                        const int32_t* box, bool glyphs) {
        if (mask) {
            s.top = &s.maskSink.emplace(*mask);
        } else {
            FillStyle solid;
            solid.color = color;
            if (!MakePaint(solid, Matrix{}, cx, s.paint)) return false;
            if (glyphs && s.paint.opaque)
                s.top = &s.glyphSink.emplace(*target, s.paint.solid);
            else
                s.top = &s.paintSink.emplace(*target, s.paint);
        }
        if (clip) s.top = &s.clipSink.emplace(*s.top, *clip);
        if (box) s.top = &s.boxSink.emplace(*s.top, box[0], box[1], box[2], box[3]);
        if (region && OnFrame(mask)) s.top = &s.regionSink.emplace(*s.top, *region);
        return true;
    }

    // Sweeps the edges added since the last Reset in one solid colour.
    void SweepSolid(Rgba color, const ColorTransform& cx, raster::CoverageMask* mask,
                    const raster::CoverageMask* clip) {
        ClearNow();
        TouchFor(mask, rast.Box());
        SolidSinks sinks;
        if (measuring || !MakeSolidSinks(sinks, color, cx, mask, clip, nullptr, false)) {
            rast.Reset(target->width, target->height, AntiAliased(quality));
            return;
        }
        rast.Sweep(raster::FillRule::NonZero, *sinks.top);
    }

    // Adds the glyph's edges to the rasterizer.
    void AddGlyphEdges(const std::vector<Polyline>& fills, const Matrix& gm) {
        for (const Polyline& poly : fills) {
            for (size_t c = 0; c < poly.ContourCount(); ++c) {
                uint32_t b = poly.Begin(c), e = poly.ends[c];
                if (e - b < 2) continue;
                PointD first = gm.Apply(poly.points[b]);
                PointD prev = first;
                for (uint32_t i = b + 1; i < e; ++i) {
                    PointD p = gm.Apply(poly.points[i]);
                    rast.AddEdge(prev.x, prev.y, p.x, p.y);
                    prev = p;
                }
                rast.AddEdge(prev.x, prev.y, first.x, first.y);
            }
        }
    }

    // Where the glyphs of `t` through `m` can land: within the box that
    // clips them; else cached glyphs within their outline's box (their
    // coverage is cut to it), larger ones by their edges.
    void TouchGlyphs(const TextDrawing& t, const Matrix& m, bool aa, const int32_t* boxClip,
                     const raster::CoverageMask* mask) {
        if (boxClip) {
            TouchFor(mask, PixelRect{boxClip[0], boxClip[1], boxClip[2], boxClip[3]});
            return;
        }
        auto whole = [](double v) { return static_cast<int32_t>(std::clamp(v, -1e7, 1e7)); };
        for (const GlyphRun& run : t.runs) {
            for (const PlacedGlyph& g : run.glyphs) {
                if (!g.outline) continue;
                Matrix gm = m * g.matrix;
                if (!Finite(gm) || gm.Determinant() == 0) continue;
                const render::GlyphCoverageKey key{
                    g.outline->serial.Value(), gm.a, gm.b, gm.c, gm.d, 0, 0, aa};
                if (render::GlyphCoverageCache::Fits(key, g.outline->bounds)) {
                    const Box b = Box::Of(g.outline->bounds).Under(gm);
                    TouchFor(mask,
                             PixelRect{whole(std::floor(b.x0)) - 2, whole(std::floor(b.y0)) - 2,
                                       whole(std::ceil(b.x1)) + 2, whole(std::ceil(b.y1)) + 2});
                } else {
                    rast.Reset(target->width, target->height, aa);
                    AddGlyphEdges(GlyphFills(*g.outline, gm), gm);
                    TouchFor(mask, rast.Box());
                    rast.Reset(target->width, target->height, aa);
                }
            }
        }
    }

    void DrawText(const TextDrawing& t, const Matrix& objectToStage, const ColorTransform& cx) {
        Matrix m = stage * objectToStage;
        if (!Finite(m) || m.Determinant() == 0 || !std::isfinite(m.Determinant())) return;
        raster::CoverageMask* mask;
        const raster::CoverageMask* clip;
        if (!Destination(&mask, &clip)) return;
        const bool aa = AntiAliased(quality);
        const int32_t w = target->width, h = target->height;
        // The box on the surface: an upright box snaps to whole pixels, as
        // the runtime draws a field's frame.
        PointD c0 = m.Apply(t.box.xMin, t.box.yMin), c1 = m.Apply(t.box.xMax, t.box.yMin),
               c2 = m.Apply(t.box.xMax, t.box.yMax), c3 = m.Apply(t.box.xMin, t.box.yMax);
        bool upright = m.b == 0 && m.c == 0;
        auto px = [](double v) { return std::clamp(std::round(v), -1e7, 1e7); };
        double x0 = px(std::min(c0.x, c2.x)), x1 = px(std::max(c0.x, c2.x));
        double y0 = px(std::min(c0.y, c2.y)), y1 = px(std::max(c0.y, c2.y));
        if (t.hasBackground) {
            ResetRaster(mask, aa);
            if (upright) {
                AddRect(x0, y0, x1, y1);
            } else {
                rast.AddEdge(c0.x, c0.y, c1.x, c1.y);
                rast.AddEdge(c1.x, c1.y, c2.x, c2.y);
                rast.AddEdge(c2.x, c2.y, c3.x, c3.y);
                rast.AddEdge(c3.x, c3.y, c0.x, c0.y);
            }
            SweepSolid(t.background, cx, mask, clip);
        }
        if (t.hasBorder) {
            ResetRaster(mask, aa);
            if (upright) {
                // Inside at the left and top, just outside at the right and
                // bottom, the corner beyond both left out.
                AddRect(x0, y0, x1, y0 + 1);
                AddRect(x1, y0, x1 + 1, y1);
                AddRect(x0, y1, x1, y1 + 1);
                AddRect(x0, y0 + 1, x0 + 1, y1);
            } else {
                // A one-pixel line along each edge.
                const PointD cs[4] = {c0, c1, c2, c3};
                for (int i = 0; i < 4; ++i) {
                    PointD a = cs[i], b = cs[(i + 1) % 4];
                    double len = std::hypot(b.x - a.x, b.y - a.y);
                    if (!(len > 0)) continue;
                    double nx = -(b.y - a.y) / len * 0.5, ny = (b.x - a.x) / len * 0.5;
                    rast.AddEdge(a.x - nx, a.y - ny, b.x - nx, b.y - ny);
                    rast.AddEdge(b.x - nx, b.y - ny, b.x + nx, b.y + ny);
                    rast.AddEdge(b.x + nx, b.y + ny, a.x + nx, a.y + ny);
                    rast.AddEdge(a.x + nx, a.y + ny, a.x - nx, a.y - ny);
                }
            }
            SweepSolid(t.border, cx, mask, clip);
        }
        int32_t box[4] = {static_cast<int32_t>(std::clamp(x0, -1.0, w + 1.0)),
                          static_cast<int32_t>(std::clamp(y0, -1.0, h + 1.0)),
                          static_cast<int32_t>(std::clamp(x1, -1.0, w + 1.0)),
                          static_cast<int32_t>(std::clamp(y1, -1.0, h + 1.0))};
        const int32_t* boxClip = t.clip && upright ? box : nullptr;
        if (measuring || tracking) TouchGlyphs(t, m, aa, boxClip, mask);
        if (measuring) return;
        TextCoverage* kept = nullptr;
        bool replay = false, record = false;
        // What a partial frame draws of a text is no record of all of it.
        const bool partial = region && OnFrame(mask);
        if (t.id != 0) {
            auto [it, added] = textCoverage.try_emplace(TextCoverageKey{t.id, m, aa, w, h});
            kept = &it->second;
            replay = kept->recorded;
            record =
                !added && !kept->recorded && !partial && textCoverageBytes < kTextCoverageBudget;
            kept->lastUse = frame;
            if (record) kept->runs.assign(t.runs.size(), RecordedRows{});
        }
        GlyphMemo* memo = nullptr;
        if (t.id != 0 && !replay) {
            memo = &glyphMemos[t.id];
            size_t glyphs = 0;
            for (const GlyphRun& run : t.runs)
                glyphs += run.glyphs.size();
            if (memo->generation != glyphCoverage.Generation() || memo->slots.size() != glyphs) {
                memo->slots.assign(glyphs, {});
                memo->generation = glyphCoverage.Generation();
            }
            memo->lastUse = frame;
        }
        size_t nextSlot = 0;
        for (size_t ri = 0; ri < t.runs.size(); ++ri) {
            const GlyphRun& run = t.runs[ri];
            size_t slot = nextSlot;
            nextSlot += run.glyphs.size();
            SolidSinks sinks;
            if (!MakeSolidSinks(sinks, run.color, cx, mask, clip, boxClip, true)) {
                record = false;  // a record must hold every run
                continue;
            }
            if (replay) {
                kept->runs[ri].Replay(*sinks.top);
                continue;
            }
            std::optional<RecordSink> recorder;
            raster::SpanSink* out = sinks.top;
            if (record) out = &recorder.emplace(*sinks.top, kept->runs[ri]);
            // Glyphs of a cacheable size go through their coverage; larger
            // ones are swept as paths.
            ResetRaster(mask, aa);
            coverageRows.Begin(w, h);
            for (const PlacedGlyph& g : run.glyphs) {
                GlyphMemo::Slot* last = memo ? &memo->slots[slot++] : nullptr;
                if (!g.outline) continue;
                Matrix gm = m * g.matrix;
                if (!Finite(gm) || gm.Determinant() == 0) continue;
                render::GlyphCoverageKey key{
                    g.outline->serial.Value(), gm.a, gm.b, gm.c, gm.d, 0, 0, aa};
                int32_t ix, iy;
                render::GlyphCoverageCache::Split(gm.tx, ix, key.fx);
                render::GlyphCoverageCache::Split(gm.ty, iy, key.fy);
                const render::GlyphCoverage* cov = nullptr;
                // A slot holds while nothing was dropped since, this text's
                // own builds included.
                if (last && last->coverage && last->key == key &&
                    memo->generation == glyphCoverage.Generation()) {
                    cov = &glyphCoverage.Use(last->ref);
                } else {
                    render::GlyphCoverageCache::Ref ref;
                    cov = glyphCoverage.Find(key, &ref);
                    if (!cov) {
                        const std::vector<Polyline>& fills = GlyphFills(*g.outline, gm);
                        cov = glyphCoverage.Build(key, g.outline->bounds, fills, &ref);
                        if (!cov) {
                            AddGlyphEdges(fills, gm);
                            continue;
                        }
                    }
                    if (last) *last = {key, cov, ref};
                }
                coverageRows.Add(*cov, ix, iy);
            }
            if (!rast.Empty()) rast.Sweep(raster::FillRule::NonZero, *out);
            if (!coverageRows.Empty()) coverageRows.Emit(*out);
        }
        if (kept && !replay) {
            if (record) {
                kept->recorded = true;
                for (const RecordedRows& r : kept->runs)
                    kept->bytes += r.Bytes();
                textCoverageBytes += kept->bytes;
            } else {
                kept->runs.clear();
            }
        }
    }

    void ExpandStrokes(render::GeometryEntry& e,
                       const StyleTable* (*tableOf)(const void*, uint32_t), const void* owner,
                       const Matrix& m, const Matrix& object) {
        Matrix lin = Linear(m);
        e.strokes.clear();
        for (const auto& layer : e.paths.layers) {
            const StyleTable* table = tableOf(owner, layer.table);
            for (const auto& s : layer.strokes) {
                Polyline out;
                if (table && s.style < table->lines.size()) {
                    const LineStyle& l = table->lines[s.style];
                    geometry::StrokeStyle st;
                    st.width = StrokeWidth(l, object, stageScale);
                    st.startCap = l.startCap;
                    st.endCap = l.endCap;
                    st.join = l.join;
                    st.miterLimit = l.miterLimit;
                    st.noClose = l.noClose;
                    // A scaling stroke a pixel wide or more is the object's
                    // outline through its matrix: a stretched object's strokes
                    // are as much wider along its wide axis (caps and joins
                    // stretched too), as the runtime draws them. Thinner ones,
                    // and those that do not scale, are stroked on the device.
                    const double minScale = MinScale(lin), maxScale = MaxScale(lin);
                    const bool inObject =
                        !l.noHScale && !l.noVScale && l.width * minScale >= 1 && maxScale < 1e6;
                    Path dev;
                    if (!inObject) dev = Transformed(s.path, lin);
                    const Path& path = inObject ? s.path : dev;
                    if (inObject) st.width = l.width;
                    double tol = inObject ? kTolerance / maxScale : kTolerance;
                    size_t n = CountPoints(path, tol);
                    if (n > kPointBudget) {
                        double r = static_cast<double>(n) / kPointBudget;
                        tol *= r * r;
                    }
                    geometry::StrokePath(path, st, tol, out);
                    if (inObject)
                        for (PointD& q : out.points)
                            q = lin.Apply(q);
                    ++stats.strokeExpansions;
                }
                e.strokes.push_back(std::move(out));
            }
        }
        e.strokesValid = true;
        e.strokeDevice = lin;
        e.strokeObject = Linear(object);
    }

    // Whether a draw through `objectToStage` can show anything at all.
    bool Drawable(const Matrix& objectToStage) {
        Matrix m = stage * objectToStage;
        if (!Finite(m) || m.Determinant() == 0 || !std::isfinite(m.Determinant())) return false;
        raster::CoverageMask* mask;
        const raster::CoverageMask* clip;
        return Destination(&mask, &clip);
    }

    // The cached entry for `key` taken out of the cache, or a new one with
    // its cost.
    template <typename CostFn>
    render::GeometryEntry Entry(const render::GeometryKey& key, CostFn&& cost) {
        if (auto kept = cache.Take(key)) return std::move(*kept);
        render::GeometryEntry e;
        e.cost = cost();
        return e;
    }

    void Keep(const render::GeometryKey& key, render::GeometryEntry&& e) {
        const size_t bytes = render::BytesOf(e);
        cache.Put(key, std::move(e), bytes);
    }

    // Drawable() holds.
    void DrawEntry(render::GeometryEntry& e, const StyleTable* (*tableOf)(const void*, uint32_t),
                   const void* owner, const Matrix& objectToStage, const ColorTransform& cx,
                   raster::FillRule fillRule) {
        Matrix m = stage * objectToStage;
        raster::CoverageMask* mask;
        const raster::CoverageMask* clip;
        Destination(&mask, &clip);

        double scale = MaxScale(m);
        int32_t bucket = static_cast<int32_t>(
            std::clamp(std::ceil(std::log2(scale) * kStepsPerOctave), -120.0, 120.0));
        if (e.fillBucket != bucket) FlattenFills(e, bucket);
        Matrix lin = Linear(m);
        if (!e.strokesValid || !(e.strokeDevice == lin) ||
            !(e.strokeObject == Linear(objectToStage))) {
            ExpandStrokes(e, tableOf, owner, m, objectToStage);
        }

        size_t fillIndex = 0, strokeIndex = 0;
        Matrix shift = Matrix::Translate(m.tx, m.ty);
        raster::Paint paint;
        for (const auto& layer : e.paths.layers) {
            const StyleTable* table = tableOf(owner, layer.table);
            for (const auto& f : layer.fills) {
                const Polyline& poly = e.fills[fillIndex++];
                if (!table || f.style >= table->fills.size()) continue;
                if (!mask && !measuring && !MakePaint(table->fills[f.style], m, cx, paint))
                    continue;
                Fill(poly, m, fillRule, &paint, mask, clip);
            }
            for (const auto& s : layer.strokes) {
                const Polyline& poly = e.strokes[strokeIndex++];
                // Masks take the coverage of fills only; their strokes never count.
                if (mask) continue;
                if (!table || s.style >= table->lines.size() || poly.points.empty()) continue;
                const LineStyle& l = table->lines[s.style];
                if (!measuring) {
                    if (l.hasFill) {
                        if (!MakePaint(l.fill, m, cx, paint)) continue;
                    } else {
                        FillStyle solid;
                        solid.color = l.color;
                        if (!MakePaint(solid, m, cx, paint)) continue;
                    }
                }
                Fill(poly, shift, raster::FillRule::NonZero, &paint, mask, clip);
            }
        }
    }

    // The scale of filters: device pixels per stage pixel on each axis.
    effects::FilterScale FilterScaleOf(const Matrix& m) const {
        return {std::hypot(m.a, m.b) * 20, std::hypot(m.c, m.d) * 20};
    }

    std::unique_ptr<Surface> TakeSurface(int32_t w, int32_t h) {
        size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
        std::unique_ptr<Surface> out;
        // The smallest pooled buffer that holds it, else a new one.
        size_t best = surfacePool.size();
        for (size_t i = 0; i < surfacePool.size(); ++i) {
            size_t cap = surfacePool[i]->pixels.capacity();
            if (cap >= bytes &&
                (best == surfacePool.size() || cap < surfacePool[best]->pixels.capacity()))
                best = i;
        }
        if (best < surfacePool.size()) {
            out = std::move(surfacePool[best]);
            surfacePool.erase(surfacePool.begin() + static_cast<std::ptrdiff_t>(best));
            layerBytes -= out->pixels.capacity();
        } else {
            out = std::make_unique<Surface>();
        }
        out->Resize(w, h);
        out->order = order;
        layerBytes += out->pixels.capacity();
        return out;
    }

    void Recycle(std::unique_ptr<Surface> surface) {
        if (surface) surfacePool.push_back(std::move(surface));
    }

    void TrimSurfaces(size_t keep) {
        while (layerBytes > keep && !surfacePool.empty()) {
            layerBytes -= surfacePool.back()->pixels.capacity();
            surfacePool.pop_back();
        }
    }

    void ReleaseLevels() {
        for (Level& lv : levels)
            Recycle(std::move(lv.owned));
        levels.clear();
    }

    // Gives `lv` a surface of its own: the box of its draws on the level
    // below, widened by the filters' reach, within what can reach the
    // visible part. Leaves it drawing onto the level below when the layer
    // would show nothing or break the limits.
    struct Placement {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;      // the draws' box, snapped
        double lx0 = 0, ly0 = 0, lx1 = 0, ly1 = 0;  // the layer, in whole pixels
        double snapX = 0, snapY = 0;
        bool Shows() const { return lx1 > lx0 && ly1 > ly0; }
    };
    Placement Place(const Renderer::Layer& params, const Level& below) const {
        const Surface& under = *below.surface;
        static const std::vector<Filter> kNone;
        const std::vector<Filter>& filters = params.filters ? *params.filters : kNone;
        effects::Growth g = effects::FilterGrowth(filters, FilterScaleOf(below.stage));
        // Cached and filtered objects sit on whole pixels: the corner of
        // their box, halves rounding up (without a box, their origin, halves
        // rounding down), as the references show.
        Matrix object = below.stage * params.objectToStage;
        const bool snap = (params.cacheAsBitmap || !filters.empty()) && Finite(object);
        double snapX = 0, snapY = 0;
        if (snap) {
            snapX = std::ceil(object.tx - 0.5) - object.tx;
            snapY = std::ceil(object.ty - 0.5) - object.ty;
        }
        double x0 = 0, y0 = 0, x1 = under.width, y1 = under.height;
        if (params.bounded) {
            const PointD c[4] = {below.stage.Apply(params.xMin, params.yMin),
                                 below.stage.Apply(params.xMax, params.yMin),
                                 below.stage.Apply(params.xMin, params.yMax),
                                 below.stage.Apply(params.xMax, params.yMax)};
            x0 = x1 = c[0].x;
            y0 = y1 = c[0].y;
            for (const PointD& p : c) {
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
                y1 = std::max(y1, p.y);
            }
            if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) &&
                  std::isfinite(y1))) {
                x0 = y0 = 0;
                x1 = under.width;
                y1 = under.height;
            }
            if (snap) {
                // Halves reached through a matrix may fall a hair short.
                snapX = std::floor(x0 + 0.5 + 1e-9) - x0;
                snapY = std::floor(y0 + 0.5 + 1e-9) - y0;
            }
            x0 += snapX;
            x1 += snapX;
            y0 += snapY;
            y1 += snapY;
        }
        // A pixel of anti-aliasing beyond the box, then what the filters add.
        double lx0 = std::floor(x0) - 1 - g.left, ly0 = std::floor(y0) - 1 - g.top;
        double lx1 = std::ceil(x1) + 1 + g.right, ly1 = std::ceil(y1) + 1 + g.bottom;
        // Only what can reach the visible part of the level below, from no
        // further than its own size: a blur many times wider than the view
        // keeps the content nearest it.
        double reach = std::min<double>(std::max({g.left, g.top, g.right, g.bottom}),
                                        std::max(under.width, under.height));
        lx0 = std::max(lx0, -reach);
        ly0 = std::max(ly0, -reach);
        lx1 = std::min(lx1, under.width + reach);
        ly1 = std::min(ly1, under.height + reach);
        if (lx1 - lx0 > kMaxLayerSide || ly1 - ly0 > kMaxLayerSide) {
            // Too large: the part around the visible area.
            lx0 = std::max(lx0, -(kMaxLayerSide - under.width) / 2.0);
            ly0 = std::max(ly0, -(kMaxLayerSide - under.height) / 2.0);
            lx1 = std::min(lx1, lx0 + kMaxLayerSide);
            ly1 = std::min(ly1, ly0 + kMaxLayerSide);
            lx0 = std::floor(lx0);
            ly0 = std::floor(ly0);
            lx1 = std::floor(lx1);
            ly1 = std::floor(ly1);
        }
        return {x0, y0, x1, y1, lx0, ly0, lx1, ly1, snapX, snapY};
    }

    void OpenLayer(Level& lv, const Level& below) {
        const Renderer::Layer& params = lv.params;
        static const std::vector<Filter> kNone;
        const std::vector<Filter>& filters = params.filters ? *params.filters : kNone;
        const Placement p = Place(params, below);
        const double x0 = p.x0, y0 = p.y0, x1 = p.x1, y1 = p.y1;
        const double lx0 = p.lx0, ly0 = p.ly0, lx1 = p.lx1, ly1 = p.ly1;
        const double snapX = p.snapX, snapY = p.snapY;
        if (!p.Shows()) {
            lv.surface = nullptr;  // nothing of it can show
            return;
        }
        int32_t w = static_cast<int32_t>(lx1 - lx0), h = static_cast<int32_t>(ly1 - ly0);
        size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
        if (w > kMaxLayerSide || h > kMaxLayerSide) return;
        if (layerBytes + bytes > kMaxLayerBytes) TrimSurfaces(0);
        if (layerBytes + bytes > kMaxLayerBytes) {
            ++stats.layersDropped;
            return;
        }
        // The frame's work: the layer's pixels cleared and composited, and
        // what each filter does to them; over the budget nothing more draws.
        double perPixel = 2;
        for (const Filter& f : filters)
            perPixel += effects::FilterWork(f, FilterScaleOf(below.stage));
        if (!ChargeDevicePixels(static_cast<double>(w) * h * perPixel)) {
            lv.surface = nullptr;
            return;
        }
        if (params.cacheKey != 0) {
            KeptLayer* k = FindKept(params.cacheKey, static_cast<int32_t>(lx0),
                                    static_cast<int32_t>(ly0), w, h, below.stage);
            if (k) {
                // Its draws are skipped (nothing to draw on), their work counted.
                k->lastUse = frame;
                budget.Charge(Work::Area, k->work);
                lv.kept = &k->pixels;
                lv.surface = nullptr;
                lv.x = k->x;
                lv.y = k->y;
                lv.composite = true;
                lv.owner = levels.size();
                return;
            }
        }
        lv.spentBefore = budget.Spent();
        lv.owned = TakeSurface(w, h);
        lv.surface = lv.owned.get();
        lv.x = static_cast<int32_t>(lx0);
        lv.y = static_cast<int32_t>(ly0);
        lv.stage = Matrix::Translate(snapX - lv.x, snapY - lv.y) * below.stage;
        lv.composite = true;
        lv.owner = levels.size();
        if (params.background && params.bounded) {
            // The object's box, opaque.
            Rgba c = *params.background;
            c.a = 255;
            raster::Pixel px = raster::Premultiply(InOrder(c, order));
            int32_t bx0 = std::clamp(static_cast<int32_t>(std::floor(x0)) - lv.x, 0, w);
            int32_t bx1 = std::clamp(static_cast<int32_t>(std::ceil(x1)) - lv.x, 0, w);
            int32_t by0 = std::clamp(static_cast<int32_t>(std::floor(y0)) - lv.y, 0, h);
            int32_t by1 = std::clamp(static_cast<int32_t>(std::ceil(y1)) - lv.y, 0, h);
            for (int32_t y = by0; y < by1; ++y)
                raster::FillPixels(lv.surface->Row(y) + static_cast<size_t>(bx0) * 4, bx1 - bx0,
                                   px);
        }
    }

    // Measuring: the layer's place on the level below, where its draws then
    // go straight (they land inside it, or around it when it cannot open).
    void MeasureLayer(Level& lv, const Level& below) {
        const Placement p = Place(lv.params, below);
        if (p.Shows() && below.owner == 0) {
            auto whole = [](double v) { return static_cast<int32_t>(std::clamp(v, -1e7, 1e7)); };
            Touch(PixelRect{whole(p.lx0), whole(p.ly0), whole(p.lx1), whole(p.ly1)});
        }
        lv.stage = Matrix::Translate(p.snapX, p.snapY) * below.stage;
    }

    // Filters, colour transform and blend of a finished layer onto `below`.
    void CloseLayer(Level& lv, Level& below) {
        const Renderer::Layer& params = lv.params;
        if (!below.surface || (!lv.surface && !lv.kept)) return;
        BlendMode mode = params.blendMode;
        // Alpha and erase act on an enclosing layer; the frame's own surface has none.
        if ((mode == BlendMode::Alpha || mode == BlendMode::Erase) && levels.size() == 1) return;
        // A fade of a layer not kept is applied to the pixels composited only.
        uint32_t fade = 255;
        if (!lv.kept) {
            if (params.filters) {
                effects::FilterScale scale = FilterScaleOf(below.stage);
                for (const Filter& f : *params.filters)
                    effects::ApplyFilter(*lv.surface, f, scale);
            }
            if (params.cacheKey != 0 || !effects::FadeOf(params.colorTransform, &fade)) {
                fade = 255;
                effects::TransformColors(*lv.surface, params.colorTransform);
            }
            if (params.cacheKey != 0) KeepLayer(lv, below);
        }
        const Surface& done = lv.kept ? *lv.kept : *lv.surface;
        // The clip: the innermost active mask of the level below.
        const raster::CoverageMask* clip = nullptr;
        for (size_t i = masks.size(); i-- > 0 && masks[i].level == below.owner;) {
            if (masks[i].active) {
                if (!masks[i].mask) return;  // past the depth limit: clipped away
                clip = masks[i].mask;
                break;
            }
        }
        const PixelRect placed{lv.x, lv.y, lv.x + done.width, lv.y + done.height};
        if (below.owner == 0) Touch(placed);
        if (region && below.owner == 0) {
            // The region's part alone, each pixel as the whole layer gives it.
            for (const PixelRect& r : region->Rects()) {
                const PixelRect window = r.Within(placed);
                if (!window.Empty())
                    effects::Composite(*below.surface, done, lv.x, lv.y, mode, clip, &window, fade);
            }
        } else {
            effects::Composite(*below.surface, done, lv.x, lv.y, mode, clip, nullptr, fade);
        }
        ++stats.layers;
        stats.layerPixels += static_cast<uint64_t>(done.width) * done.height;
    }
};

namespace {

const StyleTable* ShapeTable(const void* owner, uint32_t table) {
    const Shape* s = static_cast<const Shape*>(owner);
    return table < s->styles.size() ? &s->styles[table] : nullptr;
}

const StyleTable* MorphTable(const void* owner, uint32_t table) {
    const geometry::MorphFrame* f = static_cast<const geometry::MorphFrame*>(owner);
    return table == 0 ? &f->styles : nullptr;
}

}  // namespace

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

void Renderer::BeginFrame(Surface& target, Rgba background, const Matrix& stageToSurface,
                          Quality quality, const Region* only) {
    Impl& s = *impl_;
    s.measuring = false;
    s.target = &target;
    s.stage = stageToSurface;
    s.stageScale = std::sqrt(std::fabs(stageToSurface.Determinant()));
    s.quality = quality;
    s.order = target.order;
    s.masks.clear();
    s.ReleaseLevels();
    s.budget.Reset();
    // Bitmaps decoded while measuring are work of this frame.
    for (size_t k = 0; k < static_cast<size_t>(Work::kCount); ++k)
        s.budget.Charge(static_cast<Work>(k), s.measureBudget.Count(static_cast<Work>(k)));
    s.measureBudget.Reset();
    s.region = only;
    s.touched = {};
    s.clearPending = false;
    ++s.frame;
    // A still bitmap not drawn for some frames is let go (frames that redraw
    // only what changed may not reach it for a while).
    if (s.stillUsed + kStillFrames < s.frame) s.still.Clear();
    // A surface whose buffer does not match its size is left alone (and
    // drawn into by nobody) rather than written out of bounds.
    if (target.pixels.size() != static_cast<size_t>(target.width) * target.height * 4 ||
        target.width <= 0 || target.height <= 0) {
        s.target = nullptr;
    } else {
        if (only) s.regionBox = only->Bounds().Within(PixelRect{0, 0, target.width, target.height});
        s.clearPending = true;
        s.clearPixel = raster::Premultiply(InOrder(background, target.order));
    }
    Level root;
    root.surface = s.target;
    root.stage = stageToSurface;
    s.levels.push_back(std::move(root));
    if (!s.lateBackground) s.ClearNow();
}

void Renderer::SetLateBackground(bool late) {
    impl_->lateBackground = late;
}

void Renderer::EndFrame() {
    Impl& s = *impl_;
    s.ClearNow();
    if (s.measuring) {
        s.measuring = false;
        s.masks.clear();
        s.ReleaseLevels();
        s.target = nullptr;
        return;
    }
    const bool partial = s.region != nullptr;
    s.region = nullptr;
    s.masks.clear();
    s.ReleaseLevels();
    s.target = nullptr;
    s.TrimSurfaces(kLayerBytesKept);
    s.bitmapInUse.reset();
    // Texts not drawn in a whole frame drop what was kept of them (a
    // partial frame leaves most of them out).
    for (auto it = s.textCoverage.begin(); !partial && it != s.textCoverage.end();) {
        if (it->second.lastUse == s.frame) {
            ++it;
            continue;
        }
        s.textCoverageBytes -= it->second.bytes;
        it = s.textCoverage.erase(it);
    }
    std::erase_if(s.glyphMemos, [&](const auto& e) { return e.second.lastUse != s.frame; });
}

void Renderer::DrawShape(const Shape& shape, const Matrix& objectToStage,
                         const ColorTransform& cx) {
    Impl& s = *impl_;
    if (!s.target || s.OverBudget() || !s.Drawable(objectToStage)) return;
    const render::GeometryKey key{shape.serial.Value(), 0};
    render::GeometryEntry e = s.Entry(key, [&] { return render::CostOf(shape.records); });
    if (s.measuring || s.Charge(e.cost, shape.bounds, objectToStage)) {
        if (!e.built) {
            e.paths = geometry::BuildShapePaths(shape);
            e.built = true;
            ++s.stats.pathBuilds;
        }
        s.DrawEntry(
            e, &ShapeTable, &shape, objectToStage, cx,
            shape.usesFillWindingRule ? raster::FillRule::NonZero : raster::FillRule::EvenOdd);
    }
    s.Keep(key, std::move(e));
}

void Renderer::DrawMorph(const MorphShape& morph, double ratio, const Matrix& objectToStage,
                         const ColorTransform& cx) {
    Impl& s = *impl_;
    if (!s.target || s.OverBudget() || !s.Drawable(objectToStage)) return;
    double t = std::isnan(ratio) ? 0 : std::clamp(ratio, 0.0, 1.0);
    const render::GeometryKey key{morph.serial.Value(), std::bit_cast<uint64_t>(t) | 1};
    render::GeometryEntry e = s.Entry(key, [&] { return render::CostOf(morph); });
    Rect bounds = morph.startBounds;
    bounds.xMin = std::min(bounds.xMin, morph.endBounds.xMin);
    bounds.xMax = std::max(bounds.xMax, morph.endBounds.xMax);
    bounds.yMin = std::min(bounds.yMin, morph.endBounds.yMin);
    bounds.yMax = std::max(bounds.yMax, morph.endBounds.yMax);
    if (s.measuring || s.Charge(e.cost, bounds, objectToStage)) {
        if (!e.built) {
            e.morph = geometry::InterpolateMorph(morph, t);
            e.paths = geometry::BuildMorphPaths(*e.morph);
            e.built = true;
            ++s.stats.pathBuilds;
        }
        s.DrawEntry(e, &MorphTable, &*e.morph, objectToStage, cx, raster::FillRule::EvenOdd);
    }
    s.Keep(key, std::move(e));
}

void Renderer::DrawText(const TextDrawing& text, const Matrix& objectToStage,
                        const ColorTransform& cx) {
    Impl& s = *impl_;
    s.ClearNow();
    if (!s.target || s.OverBudget() || !s.Drawable(objectToStage)) return;
    if (s.measuring) return s.DrawText(text, objectToStage, cx);
    // The glyphs' edges and the text's box, as a shape's are counted.
    render::DrawCost cost;
    for (const GlyphRun& run : text.runs)
        for (const PlacedGlyph& g : run.glyphs)
            if (g.outline) cost.edges += g.outline->records.size();
    if (!s.Charge(cost, text.box, objectToStage)) return;
    s.DrawText(text, objectToStage, cx);
}

void Renderer::DrawBitmap(uint16_t id, const Matrix& objectToStage, const ColorTransform& cx,
                          bool smoothing) {
    Impl& s = *impl_;
    if (!s.target) return;
    // Bitmap pixels to surface pixels.
    Matrix m = s.stage * objectToStage * Matrix::Scale(20, 20);
    if (!Finite(m) || m.Determinant() == 0 || !std::isfinite(m.Determinant())) return;
    raster::CoverageMask* mask;
    const raster::CoverageMask* clip;
    if (!s.Destination(&mask, &clip)) return;
    std::shared_ptr<const Surface> bmp = s.bitmaps ? s.bitmaps(id) : nullptr;
    if (!bmp || bmp->width <= 0 || bmp->height <= 0) return;
    // The area it covers, as a shape's is counted.
    if (!s.measuring && (s.budget.Exceeded() ||
                         !s.Charge(render::DrawCost{4, 0, 0},
                                   Rect{0, bmp->width * 20, 0, bmp->height * 20}, objectToStage))) {
        return;
    }
    if (m.b == 0 && m.c == 0 && std::fabs(m.a - 1) < 1e-3 && std::fabs(m.d - 1) < 1e-3) {
        m.a = m.d = 1;
        m.tx = std::round(m.tx);
        m.ty = std::round(m.ty);
    }
    Polyline rect;
    double w = bmp->width, h = bmp->height;
    rect.points = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    rect.ends = {4};
    rect.closed = {1};
    raster::Paint paint;
    s.bitmapStill = s.stillBitmaps && s.stillBitmaps(id);
    if (!mask && !s.measuring && !s.BitmapPaint(bmp, m.Inverse(), false, smoothing, cx, paint))
        return;
    s.Fill(rect, m, raster::FillRule::NonZero, &paint, mask, clip);
    s.bitmapInUse.reset();
}

void Renderer::PushMask() {
    Impl& s = *impl_;
    s.ClearNow();
    if (!s.target) return;
    MaskLevel level;
    level.level = s.levels.empty() ? 0 : s.levels.back().owner;
    if (s.masks.size() < kMaxMaskDepth && s.MaskBytes() < kMaskBytes) {
        // Levels below the limit are the first pool entries, in stack order.
        size_t i = s.masks.size();
        if (s.measuring) {
            level.mask = &s.measureMask;  // never built: masks only narrow what shows
        } else {
            if (s.maskPool.size() <= i)
                s.maskPool.push_back(std::make_unique<raster::CoverageMask>());
            level.mask = s.maskPool[i].get();
            level.mask->Reset(s.target->width, s.target->height);
        }
    }
    s.masks.push_back(level);
}

void Renderer::ActivateMask() {
    Impl& s = *impl_;
    if (s.levels.empty()) return;
    for (size_t i = s.masks.size(); i-- > 0 && s.masks[i].level == s.levels.back().owner;) {
        if (!s.masks[i].active) {
            s.masks[i].active = true;
            // Built past the ceiling: let go of it, and clip everything.
            if (s.masks[i].mask && s.MaskBytes() > kMaskBytes) {
                s.masks[i].mask->Release();
                s.masks[i].mask = nullptr;
            }
            return;
        }
    }
}

void Renderer::PopMask() {
    Impl& s = *impl_;
    if (!s.masks.empty() && !s.levels.empty() && s.masks.size() > s.levels.back().maskBase)
        s.masks.pop_back();
}

void Renderer::PushLayer(const Layer& layer) {
    Impl& s = *impl_;
    s.ClearNow();
    if (s.levels.empty()) return;  // outside a frame
    Level lv;
    lv.params = layer;
    const Level& below = s.levels.back();
    lv.surface = below.surface;
    lv.stage = below.stage;
    lv.owner = below.owner;
    lv.maskBase = s.masks.size();
    if (s.measuring && below.surface)
        s.MeasureLayer(lv, below);
    else if (below.surface && s.levels.size() <= kMaxLayerDepth)
        s.OpenLayer(lv, below);
    s.levels.push_back(std::move(lv));
    s.target = s.levels.back().surface;
    s.stage = s.levels.back().stage;
}

void Renderer::PopLayer() {
    Impl& s = *impl_;
    if (s.levels.size() < 2) return;
    // Clip layers left open inside the layer end with it.
    s.masks.resize(std::min(s.masks.size(), s.levels.back().maskBase));
    Level lv = std::move(s.levels.back());
    s.levels.pop_back();
    Level& below = s.levels.back();
    s.target = below.surface;
    s.stage = below.stage;
    if (lv.composite) s.CloseLayer(lv, below);
    s.Recycle(std::move(lv.owned));
}

void Renderer::ClearCache() {
    impl_->keptLayers.clear();
    impl_->still.Clear();
    impl_->keptLayerBytes = 0;
    impl_->cache.Clear();
    impl_->glyphCoverage.Clear();
    impl_->textCoverage.clear();
    impl_->textCoverageBytes = 0;
    impl_->glyphMemos.clear();
    impl_->ramps.Clear();
}

WorkBudget& Renderer::Budget() {
    return impl_->measuring ? impl_->measureBudget : impl_->budget;
}

const WorkBudget& Renderer::Budget() const {
    return impl_->measuring ? impl_->measureBudget : impl_->budget;
}

void Renderer::BeginMeasure(int32_t width, int32_t height, const Matrix& stageToSurface,
                            Quality quality) {
    Impl& s = *impl_;
    s.measuring = true;
    s.clearPending = false;
    s.region = nullptr;
    s.measureSurface.width = std::max(width, 0);
    s.measureSurface.height = std::max(height, 0);
    s.measureSurface.pixels.clear();
    s.target = width > 0 && height > 0 ? &s.measureSurface : nullptr;
    s.stage = stageToSurface;
    s.stageScale = std::sqrt(std::fabs(stageToSurface.Determinant()));
    s.quality = quality;
    s.masks.clear();
    s.ReleaseLevels();
    s.measureMask.Reset(s.measureSurface.width, s.measureSurface.height);
    s.touched = {};
    Level root;
    root.surface = s.target;
    root.stage = stageToSurface;
    s.levels.push_back(std::move(root));
}

void Renderer::TrackTouched(bool on) {
    impl_->tracking = on;
}

PixelRect Renderer::TakeTouched() {
    return std::exchange(impl_->touched, PixelRect{});
}

void Renderer::SetStage(const Rect& stageTwips) {
    impl_->stageTwips = stageTwips;
}

void Renderer::SetStillBitmaps(std::function<bool(uint16_t id)> still) {
    impl_->stillBitmaps = std::move(still);
}

void Renderer::SetBitmapSource(BitmapSource source) {
    impl_->bitmaps = std::move(source);
    impl_->bitmapInUse.reset();
}

Renderer::Stats Renderer::GetStats() const {
    Stats st = impl_->stats;
    st.cacheEntries = impl_->cache.Count();
    st.cacheBytes = impl_->cache.Bytes();
    st.layerBytes = impl_->layerBytes;
    st.cacheLimit = impl_->cache.Limit();
    st.cacheEvictions = impl_->cache.Evictions();
    st.rampEntries = impl_->ramps.Count();
    st.rampBytes = impl_->ramps.Bytes();
    st.rampLimit = impl_->ramps.Limit();
    for (const auto& m : impl_->maskPool)
        st.maskBytes += m->Bytes();
    st.maskLimit = kMaskBytes;
    st.glyphCoverages = impl_->glyphCoverage.Count();
    st.glyphCoverageBytes = impl_->glyphCoverage.Bytes();
    st.glyphRasters = impl_->glyphCoverage.Builds();
    st.textCoverageBytes = impl_->textCoverageBytes;
    return st;
}

}  // namespace zel::swf
