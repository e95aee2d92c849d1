#include "swf/effects/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "swf/effects/blur_kernels.h"

namespace zel::swf::effects {
namespace detail {

Divider MakeDivider(int32_t w) {
    // The average truncates, as the runtime's references show; the
    // multiplier rounds up so that exact multiples stay exact (a full box of
    // 255 still comes to less than 256).
    if (w <= kNarrowBox) return {static_cast<uint32_t>((65536 + w - 1) / w), 16, 0};
    uint64_t wide = static_cast<uint64_t>(w);
    return {static_cast<uint32_t>(((uint64_t{1} << 32) + wide - 1) / wide), 32, 0};
}

void StripPasses(uint8_t* pad, uint8_t* spare, int32_t height, int32_t w, int passes) {
    // An even box sums w + 1 rows, its two end rows at half weight: twice
    // the sum less the two ends, over 2w.
    const bool even = w % 2 == 0;
    const int32_t r = w / 2;
    const Divider d = MakeDivider(even ? 2 * w : w);
    const size_t ahead = static_cast<size_t>(2 * r + 1) * kStrip;
    for (int p = 0; p < passes; ++p) {
        uint32_t s[kStrip];
        std::fill(s, s + kStrip, 0);
        // The box before the first row: its real part is the first r rows.
        for (int32_t k = 0; k < std::min(r, height); ++k)
            for (int c = 0; c < kStrip; ++c)
                s[c] += pad[static_cast<size_t>(r + 1 + k) * kStrip + c];
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* old = pad + static_cast<size_t>(y) * kStrip;
            uint8_t* out = spare + static_cast<size_t>(r + 1 + y) * kStrip;
            for (int c = 0; c < kStrip; ++c) {
                s[c] += old[ahead + c];
                s[c] -= old[c];
                uint32_t sum = even ? 2 * s[c] - old[kStrip + c] - old[ahead + c] : s[c];
                uint64_t q = (uint64_t{sum + d.bias} * d.m) >> d.shift;
                out[c] = static_cast<uint8_t>(std::min<uint64_t>(q, 255));
            }
        }
        std::swap(pad, spare);
    }
    // An odd number of swaps left the result in the caller's spare.
    if (passes % 2)
        std::memcpy(spare + static_cast<size_t>(r + 1) * kStrip,
                    pad + static_cast<size_t>(r + 1) * kStrip,
                    static_cast<size_t>(height) * kStrip);
}

namespace {

inline uint8_t Avg(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>((a + b + 1) >> 1);
}

// A doubled element: a quarter of the way from `centre` to `near`. The first
// average rounds down, the second up, so that a trip down and back keeps
// its level on the whole.
inline uint8_t Early(uint8_t near, uint8_t centre) {
    return Avg(static_cast<uint8_t>((near + centre) >> 1), centre);
}

}  // namespace

void HalveRows(const uint8_t* src, size_t srcStride, int32_t w, int32_t h, int32_t channels,
               uint8_t* dst, size_t dstStride) {
    const int32_t half = (w + 1) / 2;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = src + y * srcStride;
        uint8_t* d = dst + y * dstStride;
        for (int32_t x = 0; x < half; ++x)
            for (int32_t c = 0; c < channels; ++c) {
                uint8_t b = 2 * x + 1 < w ? s[(2 * x + 1) * channels + c] : 0;
                d[x * channels + c] = Avg(s[2 * x * channels + c], b);
            }
    }
}

void HalveColumns(const uint8_t* src, size_t srcStride, int32_t rowBytes, int32_t h, uint8_t* dst,
                  size_t dstStride) {
    for (int32_t y = 0; y < (h + 1) / 2; ++y) {
        const uint8_t* a = src + 2 * y * srcStride;
        const uint8_t* b = 2 * y + 1 < h ? a + srcStride : nullptr;
        uint8_t* d = dst + y * dstStride;
        for (int32_t i = 0; i < rowBytes; ++i)
            d[i] = Avg(a[i], b ? b[i] : 0);
    }
}

void DoubleRows(const uint8_t* src, size_t srcStride, int32_t w, int32_t h, int32_t channels,
                uint8_t* dst, size_t dstStride, int32_t outW) {
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = src + y * srcStride;
        uint8_t* d = dst + y * dstStride;
        for (int32_t x = 0; x < outW; ++x) {
            int32_t i = x / 2, n = x % 2 ? i + 1 : i - 1;  // the centre and its near neighbour
            for (int32_t c = 0; c < channels; ++c) {
                uint8_t near = n >= 0 && n < w ? s[n * channels + c] : 0;
                d[x * channels + c] = Early(near, s[i * channels + c]);
            }
        }
    }
}

void DoubleColumns(const uint8_t* src, size_t srcStride, int32_t rowBytes, int32_t h, uint8_t* dst,
                   size_t dstStride, int32_t outH) {
    for (int32_t y = 0; y < outH; ++y) {
        int32_t i = y / 2, n = y % 2 ? i + 1 : i - 1;
        const uint8_t* c = src + i * srcStride;
        const uint8_t* nb = n >= 0 && n < h ? src + n * srcStride : nullptr;
        uint8_t* d = dst + y * dstStride;
        for (int32_t k = 0; k < rowBytes; ++k)
            d[k] = Early(nb ? nb[k] : 0, c[k]);
    }
}

}  // namespace detail

namespace {

using namespace detail;

// The strip buffers of one blur: two of them, margins zeroed.
struct Strips {
    std::vector<uint8_t> a, b;
    int32_t r = 0;
    void Prepare(int32_t height, int32_t w) {
        r = w / 2;
        size_t n = static_cast<size_t>(height + 2 * r + 1) * kStrip;
        a.assign(n, 0);
        b.assign(n, 0);
    }
    uint8_t* Row(int32_t y) { return a.data() + static_cast<size_t>(r + 1 + y) * kStrip; }
};

void RunPasses(Strips& st, int32_t height, int32_t w, int passes, bool fast) {
#if ZEL_EFFECTS_SSE2
    if (fast && (w % 2 ? w : 2 * w) <= kNarrowBox) {
        StripPassesSse2(st.a.data(), st.b.data(), height, w, passes);
        return;
    }
#endif
    (void)fast;
    StripPasses(st.a.data(), st.b.data(), height, w, passes);
}

// Down the columns: each strip of kStrip bytes copied in once, every pass
// run on it, copied back.
void Columns(const Plane& p, int32_t w, int passes, bool fast) {
    Strips st;
    st.Prepare(p.height, w);
    const int32_t rowBytes = p.width * p.channels;
    for (int32_t x = 0; x < rowBytes; x += kStrip) {
        size_t bytes = static_cast<size_t>(std::min(kStrip, rowBytes - x));
        for (int32_t y = 0; y < p.height; ++y) {
            uint8_t* dst = st.Row(y);
            std::memcpy(dst, p.data + y * p.stride + x, bytes);
            if (bytes < kStrip) std::memset(dst + bytes, 0, kStrip - bytes);
        }
        RunPasses(st, p.height, w, passes, fast);
        for (int32_t y = 0; y < p.height; ++y)
            std::memcpy(p.data + y * p.stride + x, st.Row(y), bytes);
    }
}

// Along the rows: a group of rows transposed into a strip (its x going
// down), every pass run, transposed back.
void Rows(const Plane& p, int32_t w, int passes, bool fast) {
    Strips st;
    st.Prepare(p.width, w);
    const int32_t ch = p.channels, group = kStrip / ch;
    for (int32_t y0 = 0; y0 < p.height; y0 += group) {
        const int32_t rows = std::min(group, p.height - y0);
        if (rows < group) {
            for (int32_t x = 0; x < p.width; ++x)
                std::memset(st.Row(x), 0, kStrip);
        }
        for (int32_t k = 0; k < rows; ++k) {
            const uint8_t* row = p.data + (y0 + k) * p.stride;
            if (ch == 4) {
                for (int32_t x = 0; x < p.width; ++x)
                    std::memcpy(st.Row(x) + k * 4, row + x * 4, 4);
            } else {
                for (int32_t x = 0; x < p.width; ++x)
                    st.Row(x)[k] = row[x];
            }
        }
        RunPasses(st, p.width, w, passes, fast);
        for (int32_t k = 0; k < rows; ++k) {
            uint8_t* row = p.data + (y0 + k) * p.stride;
            if (ch == 4) {
                for (int32_t x = 0; x < p.width; ++x)
                    std::memcpy(row + x * 4, st.Row(x) + k * 4, 4);
            } else {
                for (int32_t x = 0; x < p.width; ++x)
                    row[x] = st.Row(x)[k];
            }
        }
    }
}

// Boxes of three passes and more whose width halved is still this wide run
// at half the resolution (a quarter when a quarter is, and so on): that
// smooth, the trip down and back changes them by four levels of 255 at
// most, and a large blur costs no more than a small one. Fewer passes keep
// their sharper corners at full resolution.
constexpr int32_t kReducedBox = 21;

int Halvings(int32_t w, int passes) {
    int n = 0;
    while (passes >= 3 && n < 8 && w >= (kReducedBox << (n + 1)))
        ++n;
    return n;
}

// The boxes that take the place of `passes` boxes w wide after n halvings:
// some of `narrow` and the rest two wider, so that together they spread as
// far as the originals (the halvings and doublings counted in).
struct ReducedBoxes {
    int32_t narrow = 1;
    int narrowPasses = 0;
    int widePasses = 0;  // of narrow + 2
};

ReducedBoxes Reduce(int32_t w, int n, int passes) {
    ReducedBoxes r;
    double k = std::ldexp(1.0, n), wide = w;
    double target = passes * std::max(1.0, wide * wide - k * k) / (k * k);
    int32_t lo = static_cast<int32_t>(std::floor(std::sqrt(target / passes)));
    if (lo % 2 == 0) --lo;
    lo = std::max(lo, 1);
    double best = -1;
    for (int m = 0; m <= passes; ++m) {
        double sum = (passes - m) * double{1.0 * lo * lo} + m * double{1.0 * (lo + 2) * (lo + 2)};
        double miss = std::fabs(sum - target);
        if (best < 0 || miss < best) {
            best = miss;
            r.widePasses = m;
        }
    }
    r.narrow = lo;
    r.narrowPasses = passes - r.widePasses;
    return r;
}

void Exact(const Plane& p, int32_t boxX, int32_t boxY, int passes, bool fast) {
    if (boxX > 1) Rows(p, boxX, passes, fast);
    if (boxY > 1) Columns(p, boxY, passes, fast);
}

void Halve(const Plane& from, const Plane& to, bool alongX, bool fast) {
    const int32_t ch = from.channels;
#if ZEL_EFFECTS_SSE2
    if (fast && alongX && ch == 4)
        return HalveRows4Sse2(from.data, from.stride, from.width, from.height, to.data, to.stride);
    if (fast && !alongX)
        return HalveColumnsSse2(from.data, from.stride, from.width * ch, from.height, to.data,
                                to.stride);
#endif
    (void)fast;
    if (alongX)
        HalveRows(from.data, from.stride, from.width, from.height, ch, to.data, to.stride);
    else
        HalveColumns(from.data, from.stride, from.width * ch, from.height, to.data, to.stride);
}

void Double(const Plane& from, const Plane& to, bool alongX, bool fast) {
    const int32_t ch = from.channels;
#if ZEL_EFFECTS_SSE2
    if (fast && alongX && ch == 4)
        return DoubleRows4Sse2(from.data, from.stride, from.width, from.height, to.data, to.stride,
                               to.width);
    if (fast && !alongX)
        return DoubleColumnsSse2(from.data, from.stride, from.width * ch, from.height, to.data,
                                 to.stride, to.height);
#endif
    (void)fast;
    if (alongX)
        DoubleRows(from.data, from.stride, from.width, from.height, ch, to.data, to.stride,
                   to.width);
    else
        DoubleColumns(from.data, from.stride, from.width * ch, from.height, to.data, to.stride,
                      to.height);
}

// Halves along x `nx` times and along y `ny` times, blurs there, and doubles
// back into `p`.
void Reduced(const Plane& p, int32_t boxX, int32_t boxY, int nx, int ny, int passes, bool fast) {
    const int32_t ch = p.channels;
    // Every byte of each is written by its halving: none is cleared first.
    std::vector<std::unique_ptr<uint8_t[]>> buffers(static_cast<size_t>(nx + ny));
    std::vector<Plane> planes(static_cast<size_t>(nx + ny) + 1);
    planes[0] = p;
    for (int i = 0; i < nx + ny; ++i) {
        const Plane& cur = planes[static_cast<size_t>(i)];
        bool alongX = i < nx;
        int32_t w = alongX ? (cur.width + 1) / 2 : cur.width;
        int32_t h = alongX ? cur.height : (cur.height + 1) / 2;
        // The first two halvings along x in one pass over the full plane
        // (and the last two doublings row by row): the half plane between
        // is only a size.
        const bool fused = ZEL_EFFECTS_SSE2 && fast && nx >= 2 && ch == 4;
        auto& buf = buffers[static_cast<size_t>(i)];
        if (!(fused && i == 0))
            buf.reset(new uint8_t[static_cast<size_t>(w) * static_cast<size_t>(h) * ch]);
        planes[static_cast<size_t>(i) + 1] =
            Plane{buf.get(), w, h, ch, static_cast<size_t>(w) * ch};
#if ZEL_EFFECTS_SSE2
        if (fused && i == 0) continue;
        if (fused && i == 1) {
            const Plane& to = planes[2];
            QuarterRows4Sse2(planes[0].data, planes[0].stride, planes[0].width, planes[0].height,
                             to.data, to.stride);
            continue;
        }
#endif
        Halve(cur, planes[static_cast<size_t>(i) + 1], alongX, fast);
    }
    const Plane& small = planes.back();
    ReducedBoxes rx = Reduce(boxX, nx, passes), ry = Reduce(boxY, ny, passes);
    Exact(small, rx.narrow, 1, rx.narrowPasses, fast);
    Exact(small, rx.narrow + 2, 1, rx.widePasses, fast);
    Exact(small, 1, ry.narrow, ry.narrowPasses, fast);
    Exact(small, 1, ry.narrow + 2, ry.widePasses, fast);
    for (int i = nx + ny - 1; i >= 0; --i) {
#if ZEL_EFFECTS_SSE2
        // The last two doublings along x a row at a time, the half row
        // between in a scratch row.
        if (fast && i == 1 && nx >= 2 && ch == 4) {
            const Plane &from = planes[2], &mid = planes[1], &to = planes[0];
            std::vector<uint8_t> row(static_cast<size_t>(mid.width) * 4);
            for (int32_t y = 0; y < to.height; ++y) {
                DoubleRows4Sse2(from.data + y * from.stride, from.stride, from.width, 1, row.data(),
                                row.size(), mid.width);
                DoubleRows4Sse2(row.data(), row.size(), mid.width, 1, to.data + y * to.stride,
                                to.stride, to.width);
            }
            break;
        }
#endif
        Double(planes[static_cast<size_t>(i) + 1], planes[static_cast<size_t>(i)], i < nx, fast);
    }
}

void Blur(const Plane& p, int32_t boxX, int32_t boxY, int passes, bool fast, bool reduce = true) {
    if (!p.data || p.width <= 0 || p.height <= 0 || passes <= 0 ||
        (p.channels != 1 && p.channels != 4))
        return;
    boxX = std::clamp(boxX, 1, kMaxBox);
    boxY = std::clamp(boxY, 1, kMaxBox);
    int nx = reduce ? Halvings(boxX, passes) : 0, ny = reduce ? Halvings(boxY, passes) : 0;
    if (nx == 0 && ny == 0)
        Exact(p, boxX, boxY, passes, fast);
    else
        Reduced(p, boxX, boxY, nx, ny, passes, fast);
}

}  // namespace

int32_t BoxWidth(double pixels) {
    if (!(pixels >= 2)) return 1;  // NaN too
    if (pixels >= kMaxBox) return kMaxBox;
    // Products of a blur and a scale land a hair below whole numbers.
    return static_cast<int32_t>(std::floor(pixels + 1e-9));
}

void BoxBlur(const Plane& p, int32_t boxX, int32_t boxY, int passes) {
    Blur(p, boxX, boxY, passes, true);
}

void BoxBlurScalar(const Plane& p, int32_t boxX, int32_t boxY, int passes) {
    Blur(p, boxX, boxY, passes, false);
}

void BoxBlurFullResolution(const Plane& p, int32_t boxX, int32_t boxY, int passes) {
    Blur(p, boxX, boxY, passes, true, false);
}

}  // namespace zel::swf::effects
