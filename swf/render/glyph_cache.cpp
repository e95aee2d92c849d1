#include "swf/render/glyph_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zel::swf::render {
namespace {

struct Box {
    double x0, y0, x1, y1;
};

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

// Collects a sweep's rows into a GlyphCoverage.
class Collect final : public raster::SpanSink {
  public:
    explicit Collect(GlyphCoverage& g) : g_(g) {}
    void Row(int32_t y, const raster::Span* spans, size_t count) override {
        while (static_cast<int32_t>(g_.rows.size()) <= y)
            g_.rows.push_back(static_cast<uint32_t>(g_.spans.size()));
        g_.spans.insert(g_.spans.end(), spans, spans + count);
    }
    void Finish(int32_t height) {
        while (static_cast<int32_t>(g_.rows.size()) <= height)
            g_.rows.push_back(static_cast<uint32_t>(g_.spans.size()));
    }

  private:
    GlyphCoverage& g_;
};

}  // namespace

size_t GlyphCoverageKeyHash::operator()(const GlyphCoverageKey& k) const {
    uint64_t h = std::hash<const void*>()(k.outline);
    for (double v : {k.a, k.b, k.c, k.d})
        h = (h ^ std::bit_cast<uint64_t>(v)) * 0x100000001B3ULL;
    h ^= (static_cast<uint64_t>(static_cast<uint32_t>(k.fx)) << 32 |
          static_cast<uint32_t>(k.fy) << 1 | (k.antiAlias ? 1u : 0u)) *
         0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h);
}

void GlyphCoverageCache::Split(double t, int32_t& whole, int32_t& phase) {
    double f = std::floor(t);
    whole = static_cast<int32_t>(std::clamp(f, -1e9, 1e9));
    phase = static_cast<int32_t>(std::lround((t - f) * 256));
    if (phase >= 256) {
        phase -= 256;
        ++whole;
    }
}

bool GlyphCoverageCache::Fits(const GlyphCoverageKey& k, const Rect& b) {
    Box box = DeviceBox(k, b, 0, 0);
    return box.x1 - box.x0 < kMaxSide - 3 && box.y1 - box.y0 < kMaxSide - 3;
}

const GlyphCoverage* GlyphCoverageCache::Find(const GlyphCoverageKey& key, uint64_t frame) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    it->second.lastUse = frame;
    return &it->second;
}

const GlyphCoverage* GlyphCoverageCache::Build(const GlyphCoverageKey& key, const Rect& bounds,
                                               const std::vector<geometry::Polyline>& fills,
                                               uint64_t frame) {
    if (!Fits(key, bounds)) return nullptr;
    const double tx = key.fx / 256.0, ty = key.fy / 256.0;
    Box box = DeviceBox(key, bounds, tx, ty);
    GlyphCoverage g;
    g.x0 = static_cast<int32_t>(std::floor(box.x0)) - 1;
    g.y0 = static_cast<int32_t>(std::floor(box.y0)) - 1;
    int32_t w = static_cast<int32_t>(std::ceil(box.x1)) - g.x0 + 2;
    int32_t h = static_cast<int32_t>(std::ceil(box.y1)) - g.y0 + 2;
    rast_.Reset(w, h, key.antiAlias);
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
            rast_.AddEdge(prev.x, prev.y, first.x, first.y);
        }
    }
    Collect collect(g);
    if (!rast_.Empty()) rast_.Sweep(raster::FillRule::NonZero, collect);
    collect.Finish(h);
    g.spans.shrink_to_fit();
    g.rows.shrink_to_fit();
    g.lastUse = frame;
    g.bytes = sizeof(GlyphCoverage) + 64 + g.spans.size() * sizeof(raster::Span) +
              g.rows.size() * sizeof(uint32_t);
    bytes_ += g.bytes;
    ++builds_;
    return &entries_.emplace(key, std::move(g)).first->second;
}

void GlyphCoverageCache::Trim(uint64_t frame, size_t budget) {
    if (bytes_ <= budget) return;
    std::vector<std::pair<uint64_t, const GlyphCoverageKey*>> old;
    for (auto& [k, e] : entries_)
        if (e.lastUse < frame) old.push_back({e.lastUse, &k});
    std::sort(old.begin(), old.end(),
              [](const auto& p, const auto& q) { return p.first < q.first; });
    std::vector<GlyphCoverageKey> drop;
    size_t bytes = bytes_;
    for (const auto& [use, k] : old) {
        if (bytes <= budget) break;
        bytes -= entries_.at(*k).bytes;
        drop.push_back(*k);
    }
    for (const auto& k : drop) {
        bytes_ -= entries_.at(k).bytes;
        entries_.erase(k);
    }
}

void GlyphCoverageCache::Clear() {
    entries_.clear();
    bytes_ = 0;
}

void CoverageRows::Begin(int32_t width, int32_t height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    if (static_cast<int32_t>(rows_.size()) < height_) {
        rows_.resize(static_cast<size_t>(height_));
        unsorted_.resize(static_cast<size_t>(height_), 0);
    }
}

void CoverageRows::Add(const GlyphCoverage& g, int32_t dx, int32_t dy) {
    const int32_t n = static_cast<int32_t>(g.rows.size()) - 1;
    const int64_t ox = int64_t{dx} + g.x0, oy = int64_t{dy} + g.y0;
    // Rows and columns of the surface the glyph reaches.
    int32_t r0 = static_cast<int32_t>(std::clamp<int64_t>(-oy, 0, n));
    int32_t r1 = static_cast<int32_t>(std::clamp<int64_t>(height_ - oy, 0, n));
    for (int32_t r = r0; r < r1; ++r) {
        uint32_t i = g.rows[static_cast<size_t>(r)], e = g.rows[static_cast<size_t>(r) + 1];
        if (i == e) continue;
        const int32_t y = static_cast<int32_t>(oy + r);
        std::vector<raster::Span>& row = rows_[static_cast<size_t>(y)];
        if (row.empty())
            touched_.push_back(y);
        else if (ox + g.spans[i].x < row.back().x + row.back().len)
            unsorted_[static_cast<size_t>(y)] = 1;
        const raster::Span& last = g.spans[e - 1];
        if (ox + g.spans[i].x >= 0 && ox + last.x + last.len <= width_) {
            // Wholly on the surface: copied and moved.
            if (row.capacity() < row.size() + (e - i)) row.reserve(2 * (row.size() + (e - i)));
            const int32_t shift = static_cast<int32_t>(ox);
            for (; i < e; ++i)
                row.push_back({g.spans[i].x + shift, g.spans[i].len, g.spans[i].coverage});
            continue;
        }
        for (; i < e; ++i) {
            const raster::Span& s = g.spans[i];
            int64_t a = ox + s.x, b = a + s.len;
            if (a < 0) a = 0;
            if (b > width_) b = width_;
            if (a < b)
                row.push_back({static_cast<int32_t>(a), static_cast<int32_t>(b - a), s.coverage});
        }
    }
}

void CoverageRows::Merge(std::vector<raster::Span>& row) {
    // Glyphs arrive mostly left to right: insertion sorts them cheaply.
    for (size_t i = 1; i < row.size(); ++i) {
        raster::Span s = row[i];
        size_t j = i;
        while (j > 0 && row[j - 1].x > s.x) {
            row[j] = row[j - 1];
            --j;
        }
        row[j] = s;
    }
    // Overlaps between neighbours (the pixel two glyphs share) split into the
    // parts before, in and after the overlap; deeper ones sum pixel by pixel.
    merged_.clear();
    for (const raster::Span& s : row) {
        if (merged_.empty() || s.x >= merged_.back().x + merged_.back().len) {
            merged_.push_back(s);
            continue;
        }
        raster::Span a = merged_.back();
        if (s.x < a.x) return MergeByPixel(row);
        merged_.pop_back();
        int32_t aEnd = a.x + a.len, sEnd = s.x + s.len;
        int32_t mid = std::min(aEnd, sEnd);
        if (s.x > a.x) merged_.push_back({a.x, s.x - a.x, a.coverage});
        merged_.push_back(
            {s.x, mid - s.x, static_cast<uint8_t>(std::min(255, a.coverage + s.coverage))});
        if (aEnd != sEnd)
            merged_.push_back(
                {mid, std::max(aEnd, sEnd) - mid, aEnd > sEnd ? a.coverage : s.coverage});
    }
    row.swap(merged_);
}

void CoverageRows::MergeByPixel(std::vector<raster::Span>& row) {
    int32_t x0 = row.front().x, x1 = x0;
    for (const auto& s : row)
        x1 = std::max(x1, s.x + s.len);
    sum_.assign(static_cast<size_t>(x1 - x0), 0);
    for (const auto& s : row)
        for (int32_t x = s.x; x < s.x + s.len; ++x)
            sum_[static_cast<size_t>(x - x0)] = static_cast<uint16_t>(
                std::min<uint32_t>(sum_[static_cast<size_t>(x - x0)] + s.coverage, 255));
    merged_.clear();
    for (int32_t x = x0; x < x1; ++x) {
        uint8_t c = static_cast<uint8_t>(sum_[static_cast<size_t>(x - x0)]);
        if (c == 0) continue;
        if (!merged_.empty() && merged_.back().x + merged_.back().len == x &&
            merged_.back().coverage == c)
            ++merged_.back().len;
        else
            merged_.push_back({x, 1, c});
    }
    row.swap(merged_);
}

void CoverageRows::Emit(raster::SpanSink& sink) {
    std::sort(touched_.begin(), touched_.end());
    for (int32_t y : touched_) {
        std::vector<raster::Span>& row = rows_[static_cast<size_t>(y)];
        if (unsorted_[static_cast<size_t>(y)]) {
            Merge(row);
            unsorted_[static_cast<size_t>(y)] = 0;
        }
        if (!row.empty()) sink.Row(y, row.data(), row.size());
        row.clear();
    }
    touched_.clear();
}

}  // namespace zel::swf::render
