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

void StripPasses(uint8_t* pad, uint8_t* spare, int32_t height, int32_t w, int passes) {
    const int32_t r = w / 2;
    const Divider d = MakeDivider(w);
    const size_t ahead = static_cast<size_t>(2 * r + 1) * kStrip;
    for (int p = 0; p < passes; ++p) {
        uint32_t s[kStrip];
        std::fill(s, s + kStrip, d.bias);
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
                uint64_t q = (uint64_t{s[c]} * d.m) >> d.shift;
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
    if (fast && w <= kNarrowBox) {
        if (HasAvx2())
            StripPassesAvx2(st.a.data(), st.b.data(), height, w, passes);
        else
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
        for (int32_t x = 0; x < p.width; ++x) {
            uint8_t* dst = st.Row(x);
            for (int32_t k = 0; k < rows; ++k)
                std::memcpy(dst + k * ch, p.data + (y0 + k) * p.stride + x * ch,
                            static_cast<size_t>(ch));
            if (rows < group)
                std::memset(dst + rows * ch, 0, static_cast<size_t>((group - rows) * ch));
        }
        RunPasses(st, p.width, w, passes, fast);
        for (int32_t k = 0; k < rows; ++k) {
            uint8_t* row = p.data + (y0 + k) * p.stride;
            for (int32_t x = 0; x < p.width; ++x)
                std::memcpy(row + x * ch, st.Row(x) + k * ch, static_cast<size_t>(ch));
        }
    }
}

void Blur(const Plane& p, int32_t boxX, int32_t boxY, int passes, bool fast) {
    if (!p.data || p.width <= 0 || p.height <= 0 || passes <= 0 ||
        (p.channels != 1 && p.channels != 4))
        return;
    boxX = std::clamp(boxX | 1, 1, kMaxBox);
    boxY = std::clamp(boxY | 1, 1, kMaxBox);
    if (boxX > 1) Rows(p, boxX, passes, fast);
    if (boxY > 1) Columns(p, boxY, passes, fast);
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
