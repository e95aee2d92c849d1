// TEAM NOTE (remove before release): every helper must read and follow /work/notes/common_rules.md
// before changing anything.
#include "swf/raster/blend.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

void PaintSink::Row(int32_t y, const Span* spans, size_t count) {
    uint8_t* row = surface_.Row(y);
    const uint8_t* clipRow = clip_ ? clip_->Row(y) : nullptr;
    bool solid = paint_.kind == Paint::Kind::Solid;
    for (size_t s = 0; s < count; ++s) {
        const Span& sp = spans[s];
        uint8_t* d = row + static_cast<size_t>(sp.x) * 4;
        const Pixel* src;
        if (solid) {
            if (!clipRow && sp.coverage == 255) {
                if (paint_.opaque) {
                    for (int32_t i = 0; i < sp.len; ++i)
                        Store(d + 4 * i, paint_.solid);
                } else {
                    Pixel c = paint_.solid;
                    uint32_t inv = 255 - AlphaOf(c);
                    for (int32_t i = 0; i < sp.len; ++i)
                        Store(d + 4 * i, c + Scale(Load(d + 4 * i), inv));
                }
                continue;
            }
            if (!clipRow) {
                Pixel c = Scale(paint_.solid, sp.coverage);
                uint32_t inv = 255 - AlphaOf(c);
                for (int32_t i = 0; i < sp.len; ++i)
                    Store(d + 4 * i, c + Scale(Load(d + 4 * i), inv));
                continue;
            }
            colors_.assign(static_cast<size_t>(sp.len), paint_.solid);
            src = colors_.data();
        } else {
            colors_.resize(static_cast<size_t>(sp.len));
            ShadeRow(paint_, y, sp.x, sp.len, colors_.data());
            src = colors_.data();
        }
        for (int32_t i = 0; i < sp.len; ++i) {
            uint32_t cov = sp.coverage;
            if (clipRow) {
                cov = Mul255(cov, clipRow[sp.x + i]);
                if (cov == 0) continue;
            }
            Pixel c = src[i];
            if (cov != 255) c = Scale(c, cov);
            uint32_t a = AlphaOf(c);
            if (a == 255) {
                Store(d + 4 * i, c);
            } else if (c != 0) {
                Store(d + 4 * i, c + Scale(Load(d + 4 * i), 255 - a));
            }
        }
    }
}

void MaskSink::Row(int32_t y, const Span* spans, size_t count) {
    uint8_t* row = mask_.Row(y);
    const uint8_t* clipRow = clip_ ? clip_->Row(y) : nullptr;
    for (size_t s = 0; s < count; ++s) {
        const Span& sp = spans[s];
        for (int32_t i = 0; i < sp.len; ++i) {
            int32_t x = sp.x + i;
            uint32_t c = clipRow ? Mul255(sp.coverage, clipRow[x]) : sp.coverage;
            row[x] = static_cast<uint8_t>(row[x] + Mul255(c, 255u - row[x]));
        }
    }
}

void FillSurface(Surface& surface, Pixel p) {
    size_t n = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
    uint8_t* d = surface.pixels.data();
    if (surface.pixels.size() < n * 4) return;
    if ((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF) &&
        (p & 0xFF) == (p >> 24)) {
        std::memset(d, static_cast<int>(p & 0xFF), n * 4);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        Store(d + 4 * i, p);
}

}  // namespace zel::swf::raster
