#include "swf/effects/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "swf/effects/blur_kernels.h"

namespace zel::swf::effects {
namespace detail {

Divider MakeDivider(int32_t w) {
    // Narrow boxes: the multiplier of the 16-bit lanes, rounded down so that
    // a full box of 255 stays 255.
    if (w <= kNarrowBox)
        return {static_cast<uint32_t>(65536 / w), 16, static_cast<uint32_t>(w / 2)};
    return {static_cast<uint32_t>((uint64_t{1} << 32) / static_cast<uint64_t>(w)), 32,
            static_cast<uint32_t>(w / 2)};
}

namespace {

inline uint8_t Average(uint32_t sum, const Divider& d) {
    uint64_t q = (uint64_t{sum} * d.m) >> d.shift;
    return static_cast<uint8_t>(std::min<uint64_t>(q, 255));
}

}  // namespace

void RowPass(uint8_t* row, int32_t n, int32_t channels, int32_t w, uint8_t* pad) {
    const int32_t r = w / 2;
    const size_t ch = static_cast<size_t>(channels);
    const size_t lead = static_cast<size_t>(r + 1) * ch, body = static_cast<size_t>(n) * ch;
    std::memset(pad, 0, lead);
    std::memcpy(pad + lead, row, body);
    std::memset(pad + lead + body, 0, static_cast<size_t>(r) * ch);
    const Divider d = MakeDivider(w);
    uint32_t s[4] = {d.bias, d.bias, d.bias, d.bias};
    // The box before the first element: its real part is the first r elements.
    for (int32_t k = 0; k < std::min(r, n); ++k)
        for (size_t c = 0; c < ch; ++c)
            s[c] += pad[lead + static_cast<size_t>(k) * ch + c];
    const size_t ahead = static_cast<size_t>(2 * r + 1) * ch;
    for (int32_t x = 0; x < n; ++x) {
        const uint8_t* old = pad + static_cast<size_t>(x) * ch;
        for (size_t c = 0; c < ch; ++c) {
            s[c] += old[ahead + c];
            s[c] -= old[c];
            row[static_cast<size_t>(x) * ch + c] = Average(s[c], d);
        }
    }
}

void StripPass(uint8_t* top, size_t stride, int32_t height, int32_t bytes, int32_t w,
               uint8_t* pad) {
    const int32_t r = w / 2;
    const size_t b = static_cast<size_t>(bytes);
    std::memset(pad, 0, static_cast<size_t>(r + 1) * kStrip);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(pad + static_cast<size_t>(r + 1 + y) * kStrip, top + y * stride, b);
    std::memset(pad + static_cast<size_t>(r + 1 + height) * kStrip, 0,
                static_cast<size_t>(r) * kStrip);
    const Divider d = MakeDivider(w);
    uint32_t s[kStrip];
    std::fill(s, s + kStrip, d.bias);
    for (int32_t k = 0; k < std::min(r, height); ++k)
        for (size_t c = 0; c < b; ++c)
            s[c] += pad[static_cast<size_t>(r + 1 + k) * kStrip + c];
    const size_t ahead = static_cast<size_t>(2 * r + 1) * kStrip;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* old = pad + static_cast<size_t>(y) * kStrip;
        uint8_t* out = top + y * stride;
        for (size_t c = 0; c < b; ++c) {
            s[c] += old[ahead + c];
            s[c] -= old[c];
            out[c] = Average(s[c], d);
        }
    }
}

}  // namespace detail

namespace {

using namespace detail;

void Blur(const Plane& p, int32_t boxX, int32_t boxY, int passes, bool fast) {
    if (!p.data || p.width <= 0 || p.height <= 0 || passes <= 0) return;
    boxX = std::clamp(boxX | 1, 1, kMaxBox);
    boxY = std::clamp(boxY | 1, 1, kMaxBox);
    const int32_t ch = p.channels;
    std::vector<uint8_t> padA, padB;
    if (boxX > 1) {
        // Every pass of a row while it is in the cache.
        size_t n = static_cast<size_t>(p.width + boxX + 1) * static_cast<size_t>(ch);
        padA.resize(n);
        padB.resize(n);
        int32_t y = 0;
#if ZEL_EFFECTS_SSE2
        if (fast && ch == 4 && boxX <= kNarrowBox) {
            for (; y + 2 <= p.height; y += 2) {
                uint8_t* a = p.data + static_cast<size_t>(y) * p.stride;
                for (int k = 0; k < passes; ++k)
                    RowPair4Sse2(a, a + p.stride, p.width, boxX, padA.data(), padB.data());
            }
        }
#endif
        for (; y < p.height; ++y)
            for (int k = 0; k < passes; ++k)
                RowPass(p.data + static_cast<size_t>(y) * p.stride, p.width, ch, boxX, padA.data());
    }
    if (boxY > 1) {
        padA.resize(static_cast<size_t>(p.height + boxY + 1) * kStrip);
        const int32_t rowBytes = p.width * ch;
        for (int32_t x = 0; x < rowBytes; x += kStrip) {
            int32_t bytes = std::min(kStrip, rowBytes - x);
            for (int k = 0; k < passes; ++k) {
#if ZEL_EFFECTS_SSE2
                if (fast && boxY <= kNarrowBox) {
                    StripPassSse2(p.data + x, p.stride, p.height, bytes, boxY, padA.data());
                    continue;
                }
#endif
                StripPass(p.data + x, p.stride, p.height, bytes, boxY, padA.data());
            }
        }
    }
    (void)fast;
}

}  // namespace

int32_t BoxWidth(double pixels) {
    if (!(pixels >= 3)) return 1;  // NaN too
    if (pixels >= kMaxBox) return kMaxBox;
    int32_t w = static_cast<int32_t>(std::floor(pixels));
    return w % 2 ? w : w - 1;
}

void BoxBlur(const Plane& p, int32_t boxX, int32_t boxY, int passes) {
    Blur(p, boxX, boxY, passes, true);
}

void BoxBlurScalar(const Plane& p, int32_t boxX, int32_t boxY, int passes) {
    Blur(p, boxX, boxY, passes, false);
}

}  // namespace zel::swf::effects
