#include "swf/raster/blend.h"

#include <algorithm>
#include <cstring>

#include "swf/raster/simd.h"

namespace zel::swf::raster {
namespace {

inline Pixel Load(const uint8_t* p) {
    Pixel v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store(uint8_t* p, Pixel v) {
    std::memcpy(p, &v, 4);
}

#if ZEL_RASTER_SSE2
using simd::Alphas;
using simd::Mul255x8;
// Four destination pixels times (255 - alpha of the matching source pixel),
// plus the source: source-over with the source's coverage already applied.
inline __m128i Over4(__m128i src, __m128i srcLo, __m128i srcHi, __m128i dst) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    __m128i lo = Mul255x8(_mm_unpacklo_epi8(dst, zero), _mm_sub_epi16(full, Alphas(srcLo)));
    __m128i hi = Mul255x8(_mm_unpackhi_epi8(dst, zero), _mm_sub_epi16(full, Alphas(srcHi)));
    return _mm_add_epi8(_mm_packus_epi16(lo, hi), src);
}
#endif

}  // namespace

void FillPixels(uint8_t* dst, int32_t n, Pixel c) {
    int32_t i = 0;
#if ZEL_RASTER_SSE2
    const __m128i v = _mm_set1_epi32(static_cast<int>(c));
    for (; i + 16 <= n; i += 16) {
        uint8_t* d = dst + static_cast<size_t>(i) * 4;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), v);
    }
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<size_t>(i) * 4), v);
#endif
    for (; i < n; ++i)
        Store(dst + static_cast<size_t>(i) * 4, c);
}

void BlendSolid(uint8_t* dst, int32_t n, Pixel c) {
    uint32_t inv = 255 - AlphaOf(c);
    int32_t i = 0;
#if ZEL_RASTER_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i src = _mm_set1_epi32(static_cast<int>(c));
    const __m128i f = _mm_set1_epi16(static_cast<int16_t>(inv));
    for (; i + 4 <= n; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(dst + static_cast<size_t>(i) * 4);
        __m128i d = _mm_loadu_si128(p);
        __m128i lo = Mul255x8(_mm_unpacklo_epi8(d, zero), f);
        __m128i hi = Mul255x8(_mm_unpackhi_epi8(d, zero), f);
        _mm_storeu_si128(p, _mm_add_epi8(_mm_packus_epi16(lo, hi), src));
    }
#endif
    for (; i < n; ++i) {
        uint8_t* d = dst + static_cast<size_t>(i) * 4;
        Store(d, c + Scale(Load(d), inv));
    }
}

void BlendPixels(uint8_t* dst, const Pixel* src, int32_t n, uint32_t coverage) {
    int32_t i = 0;
#if ZEL_RASTER_SSE2
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi32(-1);
    const __m128i cov = _mm_set1_epi16(static_cast<int16_t>(coverage));
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i lo = _mm_unpacklo_epi8(s, zero), hi = _mm_unpackhi_epi8(s, zero);
        if (coverage != 255) {
            lo = Mul255x8(lo, cov);
            hi = Mul255x8(hi, cov);
            s = _mm_packus_epi16(lo, hi);
        }
        __m128i* p = reinterpret_cast<__m128i*>(dst + static_cast<size_t>(i) * 4);
        // Four opaque pixels replace what is there; four clear ones leave it.
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(s, ones)) & 0x8888) == 0x8888) {
            _mm_storeu_si128(p, s);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF) continue;
        _mm_storeu_si128(p, Over4(s, lo, hi, _mm_loadu_si128(p)));
    }
#endif
    for (; i < n; ++i) {
        Pixel c = src[i];
        if (coverage != 255) c = Scale(c, coverage);
        uint32_t a = AlphaOf(c);
        uint8_t* d = dst + static_cast<size_t>(i) * 4;
        if (a == 255)
            Store(d, c);
        else if (c != 0)
            Store(d, c + Scale(Load(d), 255 - a));
    }
}

// --- Coverage masks ---

void CoverageMask::Reset(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width != width_ || static_cast<size_t>(height) != rows_.size()) {
        rows_.clear();
        rows_.resize(static_cast<size_t>(height));
    } else {
        for (int32_t y = top_; y < bottom_; ++y) {
            Row& r = rows_[static_cast<size_t>(y)];
            r.runs.clear();
            r.isDense = false;
        }
    }
    width_ = width;
    height_ = height;
    top_ = height;
    bottom_ = 0;
}

void CoverageMask::MakeDense(Row& row) {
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
    std::vector<Row>().swap(rows_);
    std::vector<Span>().swap(merged_);
    width_ = height_ = top_ = bottom_ = 0;
}

void CoverageMask::Add(int32_t y, const Span* spans, size_t count) {
    if (count == 0 || y < 0 || y >= height_) return;
    top_ = std::min(top_, y);
    bottom_ = std::max(bottom_, y + 1);
    Row& row = rows_[static_cast<size_t>(y)];
    if (row.isDense) {
        uint8_t* d = row.dense.data();
        for (size_t s = 0; s < count; ++s) {
            uint32_t c = spans[s].coverage;
            for (int32_t x = spans[s].x, e = spans[s].x + spans[s].len; x < e; ++x)
                d[x] = static_cast<uint8_t>(d[x] + Mul255(c, 255u - d[x]));
        }
        return;
    }
    if (row.runs.empty()) {
        row.runs.assign(spans, spans + count);
    } else {
        // Walk both run lists at once, boundary by boundary.
        const std::vector<Span>& m = row.runs;
        merged_.clear();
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
        constexpr int32_t kEnd = INT32_MAX;
        size_t i = 0, j = 0;
        int32_t x = std::min(m[0].x, spans[0].x);
        while (i < m.size() || j < count) {
            int32_t mStart = i < m.size() ? m[i].x : kEnd;
            int32_t sStart = j < count ? spans[j].x : kEnd;
            x = std::max(x, std::min(mStart, sStart));
            bool inM = mStart <= x, inS = sStart <= x;
            int32_t mEnd = inM ? m[i].x + m[i].len : mStart;
            int32_t sEnd = inS ? spans[j].x + spans[j].len : sStart;
            int32_t end = std::min(mEnd, sEnd);
            uint32_t mv = inM ? m[i].coverage : 0, sv = inS ? spans[j].coverage : 0;
            emit(x, end, mv + Mul255(sv, 255 - mv));
            x = end;
            if (inM && mEnd <= x) ++i;
            if (inS && sEnd <= x) ++j;
        }
        row.runs.swap(merged_);
    }
    if (row.runs.size() * sizeof(Span) > static_cast<size_t>(width_) + 64) MakeDense(row);
}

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
    for (size_t s = 0; s < count; ++s) {
        const Span& sp = spans[s];
        uint8_t* d = row + static_cast<size_t>(sp.x) * 4;
        Pixel c = paint_.solid;
        if (paint_.kind != Paint::Kind::Solid) {
            size_t n = static_cast<size_t>(sp.len);
            if (colors_.size() < n) colors_.resize(n);
            if (!ShadeSpan(paint_, y, sp.x, sp.len, colors_.data(), &c)) {
                if (paint_.opaque && sp.coverage == 255)
                    std::memcpy(d, colors_.data(), n * 4);
                else
                    BlendPixels(d, colors_.data(), sp.len, sp.coverage);
                continue;
            }
        }
        if (sp.coverage != 255) c = Scale(c, sp.coverage);
        if (AlphaOf(c) == 255)
            FillPixels(d, sp.len, c);
        else if (c != 0)
            BlendSolid(d, sp.len, c);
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
        if (aEnd <= bEnd) ++i;
        if (bEnd <= aEnd) ++j;
    }
    if (!out_.empty()) next_.Row(y, out_.data(), out_.size());
}

void FillSurface(Surface& surface, Pixel p) {
    size_t n = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
    if (surface.pixels.size() < n * 4 || n == 0) return;
    for (int32_t y = 0; y < surface.height; ++y)
        FillPixels(surface.Row(y), surface.width, p);
}

}  // namespace zel::swf::raster
