/*
 * Turns a gradient's stops into a 256-entry colour ramp. Stop colours are transformed first, then
 * a cursor walks the stops while each entry is mixed from its two neighbours, and only the mixed
 * colour is premultiplied. The padded pairs come last because they are differences between
 * finished entries.
 */
#include "swf/raster/gradient.h"

#include <algorithm>
#include <cmath>

namespace zel::swf::raster {
namespace {

struct LinearTables {
    float toLinear[256];
    uint8_t toSrgb[4096];
    LinearTables() {
        for (int i = 0; i < 256; ++i) {
            double c = i / 255.0;
            toLinear[i] =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i < 4096; ++i) {
            double l = i / 4095.0;
            double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            toSrgb[i] = static_cast<uint8_t>(std::clamp(std::lround(s * 255), 0L, 255L));
        }
    }
    // Linear light is rounded to one of 4096 levels: byte 1 is about 0.0003, which picks level 1,
    // and that maps back to 1.
    uint8_t Srgb(double linear) const {
        long i = std::lround(std::clamp(linear, 0.0, 1.0) * 4095);
        return toSrgb[i];
    }
};

const LinearTables& Tables() {
    static const LinearTables t;
    return t;
}

}  // namespace

void BuildRamp(const Gradient& g, const ColorTransform& cx, ColorRamp& out, Quality quality) {
    // Stops past the fifteenth are ignored, which keeps the fixed arrays below in bounds.
    size_t n = std::min<size_t>(g.records.size(), 15);
    out.opaque = true;
    if (n == 0) {
        // No stops: nothing to draw with; transparent keeps the fill invisible.
        out.entries.fill(0);
        for (size_t e = 0; e < 256; ++e) {
            out.pad[2 * e] = 0x0080008000800080ull;
            out.pad[2 * e + 1] = 0;
        }
        out.opaque = false;
        return;
    }
    Rgba colors[15];
    int ratios[15];
    for (size_t i = 0; i < n; ++i) {
        colors[i] = cx.IsIdentity() ? g.records[i].color : cx.Apply(g.records[i].color);
        ratios[i] = g.records[i].ratio;
    }
    bool linear = g.interpolation == InterpolationMode::LinearRgb;
    const LinearTables& lt = Tables();
    auto mix = [&](size_t a, size_t b, double t) -> Rgba {
        const Rgba& ca = colors[a];
        const Rgba& cb = colors[b];
        auto chan = [&](uint8_t va, uint8_t vb) {
            if (linear) {
                double la = lt.toLinear[va], lb = lt.toLinear[vb];
                return lt.Srgb(la + (lb - la) * t);
            }
            return static_cast<uint8_t>(std::lround(va + (vb - va) * t));
        };
        // Alpha is mixed directly even in linear-light mode; the transfer curve applies to colour
        // channels only.
        uint8_t alpha = static_cast<uint8_t>(std::lround(ca.a + (cb.a - ca.a) * t));
        return {chan(ca.r, cb.r), chan(ca.g, cb.g), chan(ca.b, cb.b), alpha};
    };
    const int lead = AntiAliased(quality) ? 1 : 0;
    size_t k = 0;  // stops passed
    for (int e = 0; e < 256; ++e) {
        // An if, not a loop: with ratios 0, 100, 100, 255, entry 100 shows the second stop and
        // entry 101 starts from the third.
        if (k < n && e >= ratios[k]) ++k;
        Rgba c;
        if (k == 0) {
            c = colors[0];
        } else if (k == n) {
            c = colors[n - 1];
        } else {
            int r0 = ratios[k - 1], r1 = ratios[k];
            // The clamp matters when the cursor lags behind the stops, giving t above 1, or when
            // r1 is below r0, giving a t of zero or less.
            double t =
                r1 == r0 ? 0.0 : std::clamp(double(e + lead - r0) / double(r1 - r0), 0.0, 1.0);
            c = mix(k - 1, k, t);
        }
        Pixel p = Premultiply(c);
        out.entries[e] = p;
        if (c.a != 255) out.opaque = false;
    }
    for (int e = 0; e < 256; ++e) {
        Pixel a = out.entries[e], b = out.entries[e < 255 ? e + 1 : e];
        uint64_t base = 0, step = 0;
        for (int ch = 0; ch < 4; ++ch) {
            uint64_t ca = (a >> (8 * ch)) & 0xFF, cb = (b >> (8 * ch)) & 0xFF;
            base |= ((ca << 8) + 128) << (16 * ch);
            // The mask keeps a negative step inside its lane. From 200 to 100 the base is 51328
            // and the step -100, so f = 128 gives 38528 >> 8 = 150.
            step |= ((cb - ca) & 0xFFFF) << (16 * ch);
        }
        out.pad[2 * static_cast<size_t>(e)] = base;
        out.pad[2 * static_cast<size_t>(e) + 1] = step;
    }
}

}  // namespace zel::swf::raster
