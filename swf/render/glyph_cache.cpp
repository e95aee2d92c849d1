/*
 * Turns glyph outlines into byte masks that are kept by key, and adds the masks of a run of text
 * together into rows for a sink. For each glyph the renderer splits the position into whole pixels
 * and phase, looks the mask up under the phase, builds it on a miss and adds it at the whole
 * pixels. CoverageRows is used in the order Begin, Add for each glyph, Emit; its canvas must be
 * all zero between uses, which Emit sees to.
 */
#include "swf/render/glyph_cache.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "swf/raster/blend.h"

namespace zel::swf::render {
namespace {

struct Box {
    double x0, y0, x1, y1;
};

// All four corners are mapped, because under a rotation or skew any of them can be the outermost.
// The box starts inside out so that the first corner sets every side.
Box DeviceBox(const GlyphCoverageKey& k, const Rect& b, double tx, double ty) {
    const double xs[2] = {static_cast<double>(b.xMin), static_cast<double>(b.xMax)};
    const double ys[2] = {static_cast<double>(b.yMin), static_cast<double>(b.yMax)};
    Box out{1e300, 1e300, -1e300, -1e300};
    for (double x : xs)
        for (double y : ys) {
            double px = k.a * x + k.c * y + tx, py = k.b * x + k.d * y + ty;
            out.x0 = std::min(out.x0, px);
            out.y0 = std::min(out.y0, py);
            out.x1 = std::max(out.x1, px);
            out.y1 = std::max(out.y1, py);
        }
    return out;
}

// Collects a sweep's rows as spans, a row's start in `rows`.
class Collect final : public raster::SpanSink {
  public:
    Collect(std::vector<uint32_t>& rows, std::vector<raster::Span>& spans)
        : rows_(rows), spans_(spans) {
        rows_.clear();
        spans_.clear();
    }
    // Rows must come in ascending y. Rows the sweep skipped get the same start as the next one, so
    // row r owns the spans from rows_[r] up to rows_[r + 1]: a first row at y = 2 makes rows_ {0,
    // 0, 0}.
    void Row(int32_t y, const raster::Span* spans, size_t count) override {
        while (static_cast<int32_t>(rows_.size()) <= y)
            rows_.push_back(static_cast<uint32_t>(spans_.size()));
        spans_.insert(spans_.end(), spans, spans + count);
    }
    // The closing entry gives the last row its end; without it Build would never look at that row.
    void Finish() { rows_.push_back(static_cast<uint32_t>(spans_.size())); }

  private:
    std::vector<uint32_t>& rows_;
    std::vector<raster::Span>& spans_;
};

}  // namespace

// The doubles are hashed by their bits to agree with the key's memcmp equality: 0.0 and -0.0 are
// different keys, and a NaN equals itself.
size_t GlyphCoverageKeyHash::operator()(const GlyphCoverageKey& k) const {
    uint64_t h = k.outline * 0xFF51AFD7ED558CCDULL;
    for (double v : {k.a, k.b, k.c, k.d})
        h = (h ^ std::bit_cast<uint64_t>(v)) * 0x100000001B3ULL;
    h ^= (static_cast<uint64_t>(static_cast<uint32_t>(k.fx)) << 32 |
          static_cast<uint32_t>(k.fy) << 1 | (k.antiAlias ? 1u : 0u)) *
         0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h);
}

// Rounding down keeps the phase in 0..255 for negative positions too: -0.25 gives whole -1 and
// phase 192. A fraction that rounds up to 256 carries into the next pixel, so 2.999 gives whole 3
// and phase 0.
void GlyphCoverageCache::Split(double t, int32_t& whole, int32_t& phase) {
    double f = std::floor(t);
    whole = static_cast<int32_t>(std::clamp(f, -1e9, 1e9));
    phase = static_cast<int32_t>(std::lround((t - f) * 256));
    if (phase >= 256) {
        phase -= 256;
        ++whole;
    }
}

// The translation is left out because only the sides matter. A side under 253 pixels touches at
// most 254 whole pixels at any phase, so the mask stays within kMaxSide.
bool GlyphCoverageCache::Fits(const GlyphCoverageKey& k, const Rect& b) {
    Box box = DeviceBox(k, b, 0, 0);
    return box.x1 - box.x0 < kMaxSide - 3 && box.y1 - box.y0 < kMaxSide - 3;
}

const GlyphCoverage* GlyphCoverageCache::Find(const GlyphCoverageKey& key, Ref* ref) {
    return entries_.Find(key, ref);
}

const GlyphCoverage* GlyphCoverageCache::Build(const GlyphCoverageKey& key, const Rect& bounds,
                                               const std::vector<geometry::Polyline>& fills,
                                               Ref* ref) {
    if (!Fits(key, bounds)) return nullptr;
    const double tx = key.fx / 256.0, ty = key.fy / 256.0;
    Box box = DeviceBox(key, bounds, tx, ty);
    GlyphCoverage g;
    // The raster window leaves an empty pixel before the box and two after it. A box from -3.4 to
    // 5.2 gives x0 = -5 and w = 6 + 5 + 2 = 13.
    g.x0 = static_cast<int32_t>(std::floor(box.x0)) - 1;
    g.y0 = static_cast<int32_t>(std::floor(box.y0)) - 1;
    int32_t w = static_cast<int32_t>(std::ceil(box.x1)) - g.x0 + 2;
    int32_t h = static_cast<int32_t>(std::ceil(box.y1)) - g.y0 + 2;
    rast_.Reset(w, h, key.antiAlias);
    // Moves the outline so that the window starts at (0, 0), with the phase kept in the fraction.
    const double ox = tx - g.x0, oy = ty - g.y0;
    for (const geometry::Polyline& poly : fills) {
        for (size_t c = 0; c < poly.ContourCount(); ++c) {
            uint32_t b = poly.Begin(c), e = poly.ends[c];
            if (e - b < 2) continue;
            auto at = [&](const PointD& p) {
                return PointD{key.a * p.x + key.c * p.y + ox, key.b * p.x + key.d * p.y + oy};
            };
            PointD first = at(poly.points[b]), prev = first;
            for (uint32_t i = b + 1; i < e; ++i) {
                PointD p = at(poly.points[i]);
                rast_.AddEdge(prev.x, prev.y, p.x, p.y);
                prev = p;
            }
            // Closes the contour whether or not its last point repeats the first.
            rast_.AddEdge(prev.x, prev.y, first.x, first.y);
        }
    }
    Collect collect(rows_, spans_);
    if (!rast_.Empty()) rast_.Sweep(raster::FillRule::NonZero, collect);
    collect.Finish();
    // The mask of the pixels covered.
    int32_t top = -1, bottom = 0, left = w, right = 0;
    // Finds the rows and columns that really hold coverage. Spans run left to right, so a row's
    // first and last span give its extent.
    for (size_t r = 0; r + 1 < rows_.size(); ++r) {
        if (rows_[r] == rows_[r + 1]) continue;
        if (top < 0) top = static_cast<int32_t>(r);
        bottom = static_cast<int32_t>(r) + 1;
        const raster::Span& last = spans_[rows_[r + 1] - 1];
        left = std::min(left, spans_[rows_[r]].x);
        right = std::max(right, last.x + last.len);
    }
    // A glyph that covers nothing, such as a space, is still stored, with height 0, so that the
    // next look-up finds it instead of sweeping again.
    if (top >= 0) {
        g.width = right - left;
        g.height = bottom - top;
        // Rounded up to a multiple of 16: a width of 17 takes a stride of 32, the padding zero.
        g.stride = (g.width + 15) & ~15;
        g.alpha.assign(static_cast<size_t>(g.stride) * static_cast<size_t>(g.height), 0);
        for (int32_t r = top; r < bottom; ++r) {
            uint8_t* row = g.alpha.data() + static_cast<size_t>(r - top) * g.stride;
            for (uint32_t i = rows_[static_cast<size_t>(r)]; i < rows_[static_cast<size_t>(r) + 1];
                 ++i)
                std::memset(row + (spans_[i].x - left), spans_[i].coverage,
                            static_cast<size_t>(spans_[i].len));
        }
        // From here the origin is that of the cut mask, no longer that of the raster window.
        g.x0 += left;
        g.y0 += top;
    }
    ++builds_;
    const size_t bytes = sizeof(GlyphCoverage) + 64 + g.alpha.size();
    return entries_.Put(key, std::move(g), bytes, ref);
}

// Counting the clear changes Generation(), which tells holders of refs and pointers, such as the
// renderer's glyph memos, to drop them.
void GlyphCoverageCache::Clear() {
    entries_.Clear();
    ++clears_;
}

void CoverageRows::Begin(int32_t width, int32_t height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    // Room for a glyph's whole last vector past the right edge.
    const size_t stride = static_cast<size_t>(width_) + 16;
    // The canvas only grows, and is wiped only then; otherwise Begin relies on the zeros Emit
    // left. After 800 x 600, a surface of 640 x 700 keeps the stride of 816 and gets 700 rows.
    if (stride > stride_ || static_cast<size_t>(height_) > extents_.size()) {
        stride_ = std::max(stride, stride_);
        size_t rows = std::max(static_cast<size_t>(height_), extents_.size());
        canvas_.assign(stride_ * rows, 0);
        extents_.assign(rows, {INT32_MAX, 0});
    }
    top_ = height_;
    bottom_ = 0;
}

void CoverageRows::Add(const GlyphCoverage& g, int32_t dx, int32_t dy) {
    const int64_t ox = int64_t{dx} + g.x0, oy = int64_t{dy} + g.y0;
    if (g.height == 0 || ox >= width_ || ox + g.width <= 0) return;
    // Rows and columns of the surface the glyph reaches.
    const int32_t r0 = static_cast<int32_t>(std::clamp<int64_t>(-oy, 0, g.height));
    // A glyph 10 rows high at oy = 595 on a surface of 600 rows keeps rows 0 to 4. One wholly
    // above or below ends with r0 >= r1.
    const int32_t r1 = static_cast<int32_t>(std::clamp<int64_t>(height_ - oy, 0, g.height));
    if (r0 >= r1) return;
    const int32_t a = static_cast<int32_t>(std::max<int64_t>(ox, 0));
    const int32_t b = static_cast<int32_t>(std::min<int64_t>(ox + g.width, width_));
    // Only a glyph not cut at the sides is added in whole vectors: its padding can pass the right
    // edge by at most 15 bytes, which the 16 spare ones of each row hold. A cut glyph goes byte by
    // byte within [a, b).
    const bool whole = a == ox && b == ox + g.width;
    if (whole) {
        raster::AddCoverage(canvas_.data() + static_cast<size_t>(oy + r0) * stride_ + a, stride_,
                            g.alpha.data() + static_cast<size_t>(r0) * g.stride,
                            static_cast<size_t>(g.stride), g.width, r1 - r0);
    }
    for (int32_t r = r0; r < r1; ++r) {
        const size_t y = static_cast<size_t>(oy + r);
        if (!whole) {
            const uint8_t* src = g.alpha.data() + static_cast<size_t>(r) * g.stride;
            uint8_t* dst = canvas_.data() + y * stride_;
            for (int32_t x = a; x < b; ++x)
                dst[x] = static_cast<uint8_t>(std::min(255, dst[x] + src[x - ox]));
        }
        // The extent must take in every column written, since Emit both reads and zeroes nothing
        // outside it.
        auto& e = extents_[y];
        e.first = std::min(e.first, a);
        e.second = std::max(e.second, b);
    }
    top_ = std::min(top_, static_cast<int32_t>(oy + r0));
    bottom_ = std::max(bottom_, static_cast<int32_t>(oy + r1));
}

void CoverageRows::Emit(raster::SpanSink& sink) {
    for (int32_t y = top_; y < bottom_; ++y) {
        auto& e = extents_[static_cast<size_t>(y)];
        if (e.first >= e.second) continue;
        uint8_t* row = canvas_.data() + static_cast<size_t>(y) * stride_;
        const int32_t n = e.second - e.first;
        // A sink that refuses the dense row gets runs of equal coverage instead, zeros left out:
        // bytes 0 0 255 255 128 from column 10 become {12, 2, 255} and {14, 1, 128}.
        if (!sink.DenseRow(y, e.first, row + e.first, n)) {
            spans_.clear();
            for (int32_t x = e.first; x < e.second;) {
                const uint8_t c = row[x];
                int32_t x1 = x + 1;
                while (x1 < e.second && row[x1] == c)
                    ++x1;
                if (c) spans_.push_back({x, x1 - x, c});
                x = x1;
            }
            if (!spans_.empty()) sink.Row(y, spans_.data(), spans_.size());
        }
        // Without this the row's coverage would show up again in the next run of text.
        std::memset(row + e.first, 0, static_cast<size_t>(n));
        e = {INT32_MAX, 0};
    }
    top_ = height_;
    bottom_ = 0;
}

}  // namespace zel::swf::render
