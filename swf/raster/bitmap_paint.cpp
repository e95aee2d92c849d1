#include "swf/raster/bitmap_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "swf/raster/bitmap_kernels.h"
#include "swf/raster/blend.h"

namespace zel::swf::raster {
namespace {

constexpr int32_t kChunk = 1024;
constexpr int64_t kOne = int64_t{1} << 16;  // one texel in fixed point
constexpr int64_t kHalf = kOne / 2;

inline Pixel Load(const uint8_t* p) {
    Pixel v;
    std::memcpy(&v, p, 4);
    return v;
}

using bitmap::Axis;

// The rest of an inside run from pixel i on, in the plain loop.
void BilinearInsideFrom(const bitmap::InsideRun& run, int32_t i, int32_t n, Pixel* out) {
    const uint8_t* base = run.base;
    const size_t stride = run.stride;
    int64_t u = run.u + run.du * i, v = run.v + run.dv * i;
    for (; i < n; ++i, u += run.du, v += run.dv) {
        const uint8_t* p = base + static_cast<size_t>(v >> 16) * stride + (u >> 16) * 4;
        out[i] = bitmap::Bilerp(Load(p), Load(p + 4), Load(p + stride), Load(p + stride + 4),
                                bitmap::WeightX(u), bitmap::WeightY(v));
    }
}

// Bilinear samples anywhere: the four texels wrapped or clamped one by one.
void BilinearEdges(const Surface& s, Axis u, Axis v, int32_t n, Pixel* out) {
    const uint8_t* base = s.pixels.data();
    const size_t stride = static_cast<size_t>(s.width) * 4;
    for (int32_t i = bitmap::BilinearEdgesSse2(base, stride, u, v, n, out); i < n;
         ++i, u.Advance(), v.Advance()) {
        const uint8_t* r0 = base + static_cast<size_t>(v.Index()) * stride;
        const uint8_t* r1 = base + static_cast<size_t>(v.Next()) * stride;
        size_t x0 = static_cast<size_t>(u.Index()) * 4, x1 = static_cast<size_t>(u.Next()) * 4;
        out[i] = bitmap::Bilerp(Load(r0 + x0), Load(r0 + x1), Load(r1 + x0), Load(r1 + x1),
                                bitmap::WeightX(u.pos), bitmap::WeightY(v.pos));
    }
}

void BilinearPortable(const Surface& s, Axis u, Axis v, int32_t n, Pixel* out) {
    const uint8_t* base = s.pixels.data();
    const size_t stride = static_cast<size_t>(s.width) * 4;
    for (int32_t i = 0; i < n; ++i, u.Advance(), v.Advance()) {
        const uint8_t* r0 = base + static_cast<size_t>(v.Index()) * stride;
        const uint8_t* r1 = base + static_cast<size_t>(v.Next()) * stride;
        size_t x0 = static_cast<size_t>(u.Index()) * 4, x1 = static_cast<size_t>(u.Next()) * 4;
        out[i] = bitmap::Bilerp(Load(r0 + x0), Load(r0 + x1), Load(r1 + x0), Load(r1 + x1),
                                bitmap::WeightX(u.pos), bitmap::WeightY(v.pos));
    }
}

void Nearest(const Surface& s, Axis u, Axis v, int32_t n, Pixel* out) {
    const uint8_t* base = s.pixels.data();
    const size_t stride = static_cast<size_t>(s.width) * 4;
    if (u.Inside(n, 0) && v.Inside(n, 0)) {
        for (int32_t i = 0; i < n; ++i, u.pos += u.rawStep, v.pos += v.rawStep)
            out[i] = Load(base + static_cast<size_t>(v.pos >> 16) * stride + (u.pos >> 16) * 4);
        return;
    }
    for (int32_t i = 0; i < n; ++i, u.Advance(), v.Advance())
        out[i] = Load(base + static_cast<size_t>(v.Index()) * stride +
                      static_cast<size_t>(u.Index()) * 4);
}

// Straight colour from premultiplied: (c * 255 + a / 2) / a as a product.
// For the kernel, its high and low 16 bits in the three colour lanes.
struct Reciprocals {
    uint32_t r[256];
    uint64_t hi[256], lo[256];
    Reciprocals() {
        r[0] = 0;
        for (uint32_t a = 1; a < 256; ++a)
            r[a] = (255u * 65536u + a / 2) / a;
        for (uint32_t a = 0; a < 256; ++a) {
            hi[a] = uint64_t{r[a] >> 16} * 0x0000000100010001ull;
            lo[a] = uint64_t{r[a] & 0xFFFFu} * 0x0000000100010001ull;
        }
    }
};

// Runs of at least this many pixels inside the bitmap take the kernels that
// need no wrapping or clamping.
constexpr int64_t kMinInside = 8;

void SwapRedBlueRun(Pixel* px, int32_t n) {
    for (int32_t i = bitmap::SwapRedBlueSse2(px, n); i < n; ++i)
        px[i] = SwapRedBlue(px[i]);
}

// With `swap`, red and blue come out swapped: in the kernel where it can,
// else after it.
void Bilinear(const Surface& s, Axis u, Axis v, int32_t n, Pixel* out, BitmapKernel kernel,
              bool swap) {
    if (kernel == BitmapKernel::Portable) {
        BilinearPortable(s, u, v, n, out);
        if (swap) SwapRedBlueRun(out, n);
        return;
    }
    // Runs inside the bitmap between stretches at its edges (and, repeated,
    // between its wraps).
    for (int32_t i = 0; i < n;) {
        int32_t rest = n - i;
        int64_t lo = 0, hi = rest;
        if (!u.Inside(rest, 1) || !v.Inside(rest, 1)) {
            int64_t ulo, uhi, vlo, vhi;
            u.InsideSpan(rest, 1, &ulo, &uhi);
            v.InsideSpan(rest, 1, &vlo, &vhi);
            lo = std::max(ulo, vlo);
            hi = std::min(uhi, vhi);
        }
        if (hi - lo < kMinInside) {
            // Nothing inside from here; repeated, perhaps after the next wrap.
            int32_t k =
                u.repeat ? static_cast<int32_t>(std::min<int64_t>(rest, std::max(hi, kMinInside)))
                         : rest;
            BilinearEdges(s, u, v, k, out + i);
            if (swap) SwapRedBlueRun(out + i, k);
            u = u.Skip(k);
            v = v.Skip(k);
            i += k;
            continue;
        }
        if (lo > 0) {
            BilinearEdges(s, u, v, static_cast<int32_t>(lo), out + i);
            if (swap) SwapRedBlueRun(out + i, static_cast<int32_t>(lo));
        }
        // Unwrapped: the run's positions stay in the bitmap.
        bitmap::InsideRun run{s.pixels.data(),
                              static_cast<size_t>(s.width) * 4,
                              s.width,
                              u.pos + u.rawStep * lo,
                              v.pos + v.rawStep * lo,
                              u.rawStep,
                              v.rawStep,
                              swap};
        int32_t len = static_cast<int32_t>(hi - lo);
        Pixel* o = out + i + lo;
        int32_t k = 0;
        if (kernel == BitmapKernel::Ssse3) {
            k = bitmap::BilinearInsideSsse3(run, len, o);
        } else {
            k = bitmap::BilinearInsideSse2(run, len, o);
            if (swap) SwapRedBlueRun(o, k);
        }
        BilinearInsideFrom(run, k, len, o);
        if (swap) SwapRedBlueRun(o + k, len - k);
        u = u.Skip(hi);
        v = v.Skip(hi);
        i += static_cast<int32_t>(hi);
    }
}

}  // namespace

void TransformPixels(const ColorTransform& cx, Pixel* px, int32_t n) {
    if (cx.IsIdentity()) return;
    // Only alpha scaled down (a fade): the premultiplied pixel scales alike.
    if (cx.rMul == 1 && cx.gMul == 1 && cx.bMul == 1 && cx.rAdd == 0 && cx.gAdd == 0 &&
        cx.bAdd == 0 && cx.aAdd == 0 && cx.aMul >= 0 && cx.aMul <= 1) {
        ScalePixels(reinterpret_cast<uint8_t*>(px), n, static_cast<uint32_t>(cx.aMul * 255 + 0.5));
        return;
    }
    // Multipliers and offsets in 1/256, clamped far enough out to stay exact
    // in 32 bits for channels of 0..255.
    auto mul = [](double m) {
        return static_cast<int32_t>(std::floor(std::clamp(m, -4096.0, 4096.0) * 256 + 0.5));
    };
    auto add = [](double a) {
        return static_cast<int32_t>(std::floor(std::clamp(a, -1e6, 1e6) * 256 + 0.5)) + 128;
    };
    const int32_t M[4] = {mul(cx.rMul), mul(cx.gMul), mul(cx.bMul), mul(cx.aMul)};
    const int32_t A[4] = {add(cx.rAdd), add(cx.gAdd), add(cx.bAdd), add(cx.aAdd)};
    static const Reciprocals recip;
    int32_t i = 0;
    if (std::all_of(M, M + 4, [](int32_t m) { return m >= -32768 && m <= 32767; }))
        i = bitmap::TransformSse2(recip.hi, recip.lo, M, A, px, n);
    for (; i < n; ++i) {
        Pixel p = px[i];
        uint32_t a = AlphaOf(p);
        int32_t c[4];
        for (int k = 0; k < 3; ++k) {
            uint32_t v = p >> (8 * k) & 255;
            c[k] = static_cast<int32_t>(std::min(255u, (v * recip.r[a] + 32768) >> 16));
        }
        c[3] = static_cast<int32_t>(a);
        uint32_t o[4];
        for (int k = 0; k < 4; ++k)
            o[k] = static_cast<uint32_t>(std::clamp((c[k] * M[k] + A[k]) >> 8, 0, 255));
        px[i] = Pack(Mul255(o[0], o[3]), Mul255(o[1], o[3]), Mul255(o[2], o[3]), o[3]);
    }
}

bool BitmapKernelAvailable(BitmapKernel k) {
    switch (k) {
        case BitmapKernel::Sse2:
            return ZEL_SIMD != 0;
        case BitmapKernel::Ssse3:
            return bitmap::HaveSsse3();
        default:
            return true;
    }
}

void ShadeBitmapRow(const Paint& p, int32_t y, int32_t x, int32_t len, Pixel* out,
                    BitmapKernel kernel) {
    const Surface& s = *p.bitmap;
    const Matrix& m = p.toPaint;
    if (kernel == BitmapKernel::Fastest)
        kernel = bitmap::HaveSsse3() ? BitmapKernel::Ssse3
                 : ZEL_SIMD          ? BitmapKernel::Sse2
                                     : BitmapKernel::Portable;
    if (!BitmapKernelAvailable(kernel)) kernel = BitmapKernel::Portable;
    // Bilinear samples are taken half a texel up and left, so that the
    // weights fall between texel centres.
    const int64_t shift = p.smooth ? kHalf : 0;
    // Positions step from the row's first column, so that a pixel's sample
    // does not depend on where its span starts (a partial redraw splits spans).
    const double py = y + 0.5;
    const Axis u0(m.a * 0.5 + m.c * py + m.tx, m.a, s.width, p.repeat, shift);
    const Axis v0(m.b * 0.5 + m.d * py + m.ty, m.b, s.height, p.repeat, shift);
    // Samples swapped into the surface's order first, then transformed there.
    const bool swap = p.swapRedBlue;
    const ColorTransform cx = swap ? InOrder(p.bitmapCx, PixelOrder::Bgra) : p.bitmapCx;
    for (int32_t done = 0; done < len; done += kChunk) {
        int32_t n = std::min(kChunk, len - done);
        Axis u = u0.Skip(int64_t{x} + done), v = v0.Skip(int64_t{x} + done);
        Pixel* o = out + done;
        if (!p.smooth) {
            Nearest(s, u, v, n, o);
            if (swap) SwapRedBlueRun(o, n);
        } else {
            Bilinear(s, u, v, n, o, kernel, swap);
        }
        TransformPixels(cx, o, n);
    }
}

bool ShadedRows::Holds(const Paint& p, int32_t width, int32_t height) const {
    return pixels_ && p.kind == Paint::Kind::Bitmap && p.bitmap == pixels_.get() &&
           width == width_ && height == height_ && p.toPaint == paint_.toPaint &&
           p.repeat == paint_.repeat && p.smooth == paint_.smooth && p.bitmapCx == paint_.bitmapCx;
}

void ShadedRows::Hold(const Paint& p, std::shared_ptr<const Surface> pixels, int32_t width,
                      int32_t height) {
    paint_ = p;
    pixels_ = std::move(pixels);
    paint_.bitmap = pixels_.get();
    width_ = width;
    height_ = height;
    // Rows are made when first asked for: a paint seen once needs none.
    std::vector<Pixel>().swap(rows_);
    std::vector<uint8_t>().swap(shaded_);
}

void ShadedRows::Clear() {
    pixels_.reset();
    paint_.bitmap = nullptr;
    width_ = height_ = 0;
    std::vector<Pixel>().swap(rows_);
    std::vector<uint8_t>().swap(shaded_);
}

const Pixel* ShadedRows::Row(int32_t y) {
    if (shaded_.empty()) {
        rows_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
        shaded_.assign(static_cast<size_t>(height_), 0);
    }
    Pixel* row = rows_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    if (!shaded_[static_cast<size_t>(y)]) {
        ShadeBitmapRow(paint_, y, 0, width_, row);
        shaded_[static_cast<size_t>(y)] = 1;
    }
    return row;
}

}  // namespace zel::swf::raster
