/*
 * Composites premultiplied pixels and coverage row by row. The row functions hand a run to a
 * kernel, which returns how many pixels it did, and finish the rest one at a time, so a kernel
 * that returns 0 leaves the whole run to the scalar loop. A coverage mask gathers the union of
 * spans, and the sinks turn spans into pixels, with the clip sink first multiplying them by a mask
 * and passing on what survives. Spans are expected left to right, without overlap and inside the
 * row, since nothing here sorts or clips them in x.
 */
#include "swf/raster/blend.h"

#include <algorithm>
#include <cstring>

#include "swf/raster/blend_sse2.h"

namespace zel::swf::raster {
namespace {

// Copying through memcpy lets a byte pointer of any alignment be read as a pixel without breaking
// aliasing rules.
inline Pixel Load(const uint8_t* p) {
    Pixel v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store(uint8_t* p, Pixel v) {
    std::memcpy(p, &v, 4);
}

}  // namespace

void FillPixels(uint8_t* dst, int32_t n, Pixel c) {
    for (int32_t i = kernels::FillPixels(dst, n, c); i < n; ++i)
        Store(dst + static_cast<size_t>(i) * 4, c);
}

void BlendSolid(uint8_t* dst, int32_t n, Pixel c) {
    uint32_t inv = 255 - AlphaOf(c);
    for (int32_t i = kernels::BlendSolid(dst, n, c); i < n; ++i) {
        uint8_t* d = dst + static_cast<size_t>(i) * 4;
        // The packed sum cannot carry between channels while c is premultiplied: with alpha 128 a
        // channel is at most 128 and the scaled destination at most 127, so 255 at most.
        Store(d, c + Scale(Load(d), inv));
    }
}

void BlendPixels(uint8_t* dst, const Pixel* src, int32_t n, uint32_t coverage) {
    for (int32_t i = kernels::BlendPixels(dst, src, n, coverage); i < n; ++i) {
        Pixel c = src[i];
        if (coverage != 255) c = Scale(c, coverage);
        // Alpha is taken after coverage is applied, so an opaque source at partial coverage still
        // blends. Only a pixel that is opaque after scaling skips reading the destination.
        uint32_t a = AlphaOf(c);
        uint8_t* d = dst + static_cast<size_t>(i) * 4;
        if (a == 255)
            Store(d, c);
        else if (c != 0)
            Store(d, c + Scale(Load(d), 255 - a));
    }
}

void ScalePixels(uint8_t* px, int32_t n, uint32_t f) {
    for (int32_t i = kernels::ScalePixels(px, n, f); i < n; ++i) {
        uint8_t* p = px + static_cast<size_t>(i) * 4;
        Store(p, Scale(Load(p), f));
    }
}

void BlendPixelsCovered(uint8_t* dst, const Pixel* src, const uint8_t* coverage, int32_t n) {
    for (int32_t i = kernels::BlendPixelsCovered(dst, src, coverage, n); i < n; ++i)
        BlendPixels(dst + static_cast<size_t>(i) * 4, src + i, 1, coverage[i]);
}

void BlendPixelsOnto(uint8_t* dst, const Pixel* src, int32_t n, Pixel under) {
    for (int32_t i = kernels::BlendPixelsOnto(dst, src, n, under); i < n; ++i) {
        Pixel c = src[i];
        // The old destination is not read, so the row may hold anything beforehand.
        Store(dst + static_cast<size_t>(i) * 4, AlphaOf(c) == 255 ? c : Over(c, under));
    }
}

void AddCoverage(uint8_t* dst, size_t dstStride, const uint8_t* src, size_t srcStride,
                 int32_t width, int32_t rows) {
    // Sums stop at 255 instead of wrapping: 200 + 100 gives 255, not 44. The two strides advance
    // separately, so source and destination may be laid out differently.
    for (int32_t r = 0; r < rows; ++r, dst += dstStride, src += srcStride)
        for (int32_t i = kernels::AddSaturated(dst, src, width); i < width; ++i)
            dst[i] = static_cast<uint8_t>(std::min(255, dst[i] + src[i]));
}

// --- Coverage masks ---

void CoverageMask::Reset(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width != width_ || static_cast<size_t>(height) != rows_.size()) {
        rows_.clear();
        rows_.resize(static_cast<size_t>(height));
    } else {
        // Add is what puts coverage into rows, and it widens [top_, bottom_) each time, so rows
        // outside that range are already empty. Stale dense bytes may stay because MakeDense
        // overwrites them.
        for (int32_t y = top_; y < bottom_; ++y) {
            Row& r = rows_[static_cast<size_t>(y)];
            r.runs.clear();
            r.isDense = false;
        }
    }
    width_ = width;
    height_ = height;
    // An inverted range means empty, and the first Add narrows it to its own row: with height 10
    // and y = 3 it becomes [3, 4).
    top_ = height;
    bottom_ = 0;
}

void CoverageMask::MakeDense(Row& row) {
    // Gaps between runs must read as 0, so the row is zeroed before the runs are painted in.
    row.dense.assign(static_cast<size_t>(width_), 0);
    for (const Span& s : row.runs)
        std::memset(row.dense.data() + s.x, s.coverage, static_cast<size_t>(s.len));
    // A row kept pixel by pixel holds no runs beside.
    std::vector<Span>().swap(row.runs);
    row.isDense = true;
}

size_t CoverageMask::Bytes() const {
    size_t n = sizeof(*this) + rows_.capacity() * sizeof(Row) + merged_.capacity() * sizeof(Span);
    for (const Row& r : rows_)
        n += r.runs.capacity() * sizeof(Span) + r.dense.capacity();
    return n;
}

void CoverageMask::Release() {
    // Swapping with an empty vector frees the storage, which clear() would keep.
    std::vector<Row>().swap(rows_);
    std::vector<Span>().swap(merged_);
    width_ = height_ = top_ = bottom_ = 0;
}

void CoverageMask::Add(int32_t y, const Span* spans, size_t count) {
    // Returning before the range is touched keeps top_ and bottom_ within the rows that exist.
    if (count == 0 || y < 0 || y >= height_) return;
    top_ = std::min(top_, y);
    bottom_ = std::max(bottom_, y + 1);
    Row& row = rows_[static_cast<size_t>(y)];
    if (row.isDense) {
        uint8_t* d = row.dense.data();
        for (size_t s = 0; s < count; ++s) {
            uint32_t c = spans[s].coverage;
            // Union of two coverages: 128 onto 128 adds Mul255(128, 127) = 64 and gives 192. The
            // added part is at most 255 - d[x], so the byte cannot overflow.
            for (int32_t x = spans[s].x, e = spans[s].x + spans[s].len; x < e; ++x)
                d[x] = static_cast<uint8_t>(d[x] + Mul255(c, 255u - d[x]));
        }
        return;
    }
    if (row.runs.empty()) {
        // The first spans are copied as they come, neither joined nor filtered, so Runs returns
        // them in the same order and with the same coverage.
        row.runs.assign(spans, spans + count);
    } else {
        // Walk both run lists at once, boundary by boundary.
        const std::vector<Span>& m = row.runs;
        merged_.clear();
        // Drops empty and zero pieces and extends the previous run when the new one touches it
        // with equal coverage, which keeps the list short after splitting.
        auto emit = [&](int32_t x, int32_t end, uint32_t v) {
            if (v == 0 || end <= x) return;
            if (!merged_.empty()) {
                Span& last = merged_.back();
                if (last.x + last.len == x && last.coverage == v) {
                    last.len += end - x;
                    return;
                }
            }
            merged_.push_back({x, end - x, static_cast<uint8_t>(v)});
        };
        // A list that has run out starts at kEnd, so the other list alone sets the next boundary.
        constexpr int32_t kEnd = INT32_MAX;
        size_t i = 0, j = 0;
        int32_t x = std::min(m[0].x, spans[0].x);
        while (i < m.size() || j < count) {
            int32_t mStart = i < m.size() ? m[i].x : kEnd;
            int32_t sStart = j < count ? spans[j].x : kEnd;
            // Jumps over a gap that neither list covers.
            x = std::max(x, std::min(mStart, sStart));
            bool inM = mStart <= x, inS = sStart <= x;
            // For a list not covering x, the piece ends where its next run starts. Runs [0, 10) at
            // 128 and [5, 15) at 255 give pieces [0, 5) at 128, [5, 10) at 255 and [10, 15) at
            // 255, the last two joined by emit.
            int32_t mEnd = inM ? m[i].x + m[i].len : mStart;
            int32_t sEnd = inS ? spans[j].x + spans[j].len : sStart;
            int32_t end = std::min(mEnd, sEnd);
            uint32_t mv = inM ? m[i].coverage : 0, sv = inS ? spans[j].coverage : 0;
            emit(x, end, mv + Mul255(sv, 255 - mv));
            x = end;
            // Both lists may advance in one step when their runs end together.
            if (inM && mEnd <= x) ++i;
            if (inS && sEnd <= x) ++j;
        }
        // The row's old buffer becomes merged_, so its capacity serves the next merge.
        row.runs.swap(merged_);
    }
    // The 64 bytes of slack let narrow rows stay as runs. Once dense, a row stays so until Reset
    // or Release.
    if (row.runs.size() * sizeof(Span) > static_cast<size_t>(width_) + 64) MakeDense(row);
}

// The result points into the row itself or into scratch, so it holds only until the mask changes
// or scratch is reused. Rows outside the touched range give null and a count of 0.
const Span* CoverageMask::Runs(int32_t y, std::vector<Span>& scratch, size_t* count) const {
    *count = 0;
    if (y < top_ || y >= bottom_) return nullptr;
    const Row& row = rows_[static_cast<size_t>(y)];
    if (!row.isDense) {
        *count = row.runs.size();
        return row.runs.data();
    }
    scratch.clear();
    const uint8_t* d = row.dense.data();
    for (int32_t x = 0; x < width_;) {
        uint8_t v = d[x];
        int32_t start = x;
        // Takes the longest stretch of equal bytes, and stretches of 0 yield no run.
        while (x < width_ && d[x] == v)
            ++x;
        if (v != 0) scratch.push_back({start, x - start, v});
    }
    *count = scratch.size();
    return scratch.data();
}

uint8_t CoverageMask::At(int32_t x, int32_t y) const {
    if (x < 0 || x >= width_ || y < top_ || y >= bottom_) return 0;
    const Row& row = rows_[static_cast<size_t>(y)];
    if (row.isDense) return row.dense[static_cast<size_t>(x)];
    for (const Span& s : row.runs)
        if (x >= s.x && x < s.x + s.len) return s.coverage;
    return 0;
}

// --- Sinks ---

void PaintSink::Row(int32_t y, const Span* spans, size_t count) {
    uint8_t* row = surface_.Row(y);
    auto solid = [&](const Span& sp, Pixel c) {
        uint8_t* d = row + static_cast<size_t>(sp.x) * 4;
        if (sp.coverage != 255) c = Scale(c, sp.coverage);
        // With an under colour the result is the same for the whole span, so it is computed once
        // and filled without reading the destination.
        if (hasUnder_)
            FillPixels(d, sp.len, Over(c, under_));
        else if (AlphaOf(c) == 255)
            FillPixels(d, sp.len, c);
        else if (c != 0)
            BlendSolid(d, sp.len, c);
    };
    if (paint_.kind == Paint::Kind::Solid) {
        for (size_t s = 0; s < count; ++s)
            solid(spans[s], paint_.solid);
        return;
    }
    // Spans that touch are shaded in one go: an edge's partly covered pixels
    // come one span each, and a pixel's colour does not depend on its span.
    for (size_t s = 0; s < count;) {
        const int32_t x0 = spans[s].x;
        size_t e = s + 1;
        int32_t end = x0 + spans[s].len;
        while (e < count && spans[e].x == end)
            end += spans[e++].len;
        // If shading the joined stretch could differ from shading its spans apart, only the first
        // span is taken and the others wait for later rounds.
        if (e - s > 1 && !ShadesAlike(paint_, y, x0, end - x0)) {
            e = s + 1;
            end = x0 + spans[s].len;
        }
        const size_t n = static_cast<size_t>(end - x0);
        Pixel c = 0;
        const Pixel* colors = nullptr;
        if (shaded_) {
            colors = shaded_->Row(y) + x0;
        } else if (paint_.kind == Paint::Kind::Bitmap && paint_.opaque && e - s == 1 &&
                   spans[s].coverage == 255) {
            // Opaque and fully covered: shaded straight into place.
            Pixel* d = reinterpret_cast<Pixel*>(row + static_cast<size_t>(x0) * 4);
            // False means the pixels have been written to the buffer given. True means c is one
            // colour for the stretch, and the code below then shades again and fills through
            // solid.
            if (!Shade(paint_, y, x0, end - x0, d, &c)) {
                ++s;
                continue;
            }
        }
        if (!colors) {
            if (colors_.size() < n) colors_.resize(n);
            if (Shade(paint_, y, x0, end - x0, colors_.data(), &c)) {
                for (; s < e; ++s)
                    solid(spans[s], c);
                continue;
            }
            colors = colors_.data();
        }
        while (s < e) {
            const Span& sp = spans[s];
            uint8_t* d = row + static_cast<size_t>(sp.x) * 4;
            const Pixel* src = colors + (sp.x - x0);
            // Spans over an under colour stay out of this path because BlendPixelsCovered reads
            // the destination, which has not been filled yet.
            if (sp.len < kShortSpan && !hasUnder_) {
                // Short spans side by side (along an edge) blend in one call,
                // each pixel with its own coverage.
                size_t k = s;
                int32_t len = 0;
                // Spans up to e touch, so their coverage bytes line up with d and src: lengths 1,
                // 1, 3 with coverage 40, 120, 255 become 40, 120, 255, 255, 255 and one call of 5
                // pixels.
                for (; k < e && spans[k].len < kShortSpan; ++k) {
                    if (coverage_.size() < static_cast<size_t>(len + spans[k].len))
                        coverage_.resize(static_cast<size_t>(len + spans[k].len) + 64);
                    std::memset(coverage_.data() + len, spans[k].coverage,
                                static_cast<size_t>(spans[k].len));
                    len += spans[k].len;
                }
                BlendPixelsCovered(d, src, coverage_.data(), len);
                s = k;
                continue;
            }
            ++s;
            if (paint_.opaque && sp.coverage == 255) {
                std::memcpy(d, src, static_cast<size_t>(sp.len) * 4);
            } else if (hasUnder_ && sp.coverage == 255) {
                BlendPixelsOnto(d, src, sp.len, under_);
            } else {
                // Partial coverage lets the under colour show through, so it has to be in place
                // before the blend.
                if (hasUnder_) FillPixels(d, sp.len, under_);
                BlendPixels(d, src, sp.len, sp.coverage);
            }
        }
    }
}

GlyphSink::GlyphSink(Surface& surface, Pixel color) : surface_(surface), color_(color) {
    for (int c = 0; c < 4; ++c)
        channel_[c] = static_cast<int32_t>((color >> (8 * c)) & 0xFF);
}

void GlyphSink::Row(int32_t y, const Span* spans, size_t count) {
    uint8_t* row = surface_.Row(y);
    for (size_t i = 0; i < count; ++i) {
        const Span& sp = spans[i];
        uint8_t* p = row + static_cast<size_t>(sp.x) * 4;
        if (sp.coverage == 255) {
            Full(p, sp.len);
        } else if (sp.len == 1) {
            // Most partly covered pixels are single ones along an edge.
            Pixel c = Scale(color_, sp.coverage);
            Store(p, c + Scale(Load(p), 255 - AlphaOf(c)));
        } else {
            BlendSolid(p, sp.len, Scale(color_, sp.coverage));
        }
    }
}

bool GlyphSink::DenseRow(int32_t y, int32_t x, const uint8_t* coverage, int32_t n) {
    uint8_t* row = surface_.Row(y) + static_cast<size_t>(x) * 4;
    // Coverage byte i belongs to pixel x + i, and pixels with coverage 0 are left untouched.
    for (int32_t i = kernels::GlyphDense(row, coverage, n, color_); i < n; ++i) {
        uint8_t* p = row + static_cast<size_t>(i) * 4;
        if (coverage[i] == 255) {
            Full(p, 1);
        } else if (coverage[i]) {
            Pixel c = Scale(color_, coverage[i]);
            Store(p, c + Scale(Load(p), 255 - AlphaOf(c)));
        }
    }
    return true;
}

void GlyphSink::Full(uint8_t* p, int32_t n) {
    for (int32_t k = kernels::GlyphFull(p, n, color_); k < n; ++k)
        for (int c = 0; c < 4; ++c) {
            uint8_t& d = p[4 * k + c];
            // With a colour channel of 100, a destination of 200 becomes 99, while 100 or 50
            // becomes 100. The clamp keeps a channel of 0 from going to -1 and wrapping to 255.
            d = static_cast<uint8_t>(std::max(0, channel_[c] - (d > channel_[c] ? 1 : 0)));
        }
}

void ClipSink::Row(int32_t y, const Span* spans, size_t count) {
    size_t m = 0;
    const Span* runs = clip_.Runs(y, scratch_, &m);
    if (m == 0 || count == 0) return;
    out_.clear();
    size_t i = 0, j = 0;
    while (i < count && j < m) {
        const Span& a = spans[i];
        const Span& b = runs[j];
        int32_t aEnd = a.x + a.len, bEnd = b.x + b.len;
        // Only the overlap passes: a span [0, 10) at 255 against a clip run [5, 20) at 128 yields
        // [5, 10) at 128.
        int32_t lo = std::max(a.x, b.x), hi = std::min(aEnd, bEnd);
        if (lo < hi) {
            uint32_t v = Mul255(a.coverage, b.coverage);
            if (v != 0) {
                if (!out_.empty() && out_.back().x + out_.back().len == lo &&
                    out_.back().coverage == v)
                    out_.back().len += hi - lo;
                else
                    out_.push_back({lo, hi - lo, static_cast<uint8_t>(v)});
            }
        }
        // Whichever run ends first is done, and on a tie both advance, since neither can overlap
        // anything further.
        if (aEnd <= bEnd) ++i;
        if (bEnd <= aEnd) ++j;
    }
    if (!out_.empty()) next_.Row(y, out_.data(), out_.size());
}

void FillSurface(Surface& surface, Pixel p) {
    // Widening before the product avoids 32-bit overflow, and a surface whose buffer is too small
    // for its size is left unfilled.
    size_t n = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
    if (surface.pixels.size() < n * 4 || n == 0) return;
    for (int32_t y = 0; y < surface.height; ++y)
        FillPixels(surface.Row(y), surface.width, p);
}

}  // namespace zel::swf::raster
