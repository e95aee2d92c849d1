/*
 * Reads the zlib-packed bitmap formats and the separate alpha plane of JPEG tags. DecodeLossless
 * takes the header, checks the size, works out how many bytes the colour table and padded rows
 * need, and has InflateAtMost produce no more than that. It then converts row by row for as far as
 * the data reaches. ApplyAlphaPlane uses the same inflater but treats corrupt data as no plane at
 * all, where DecodeLossless lets the error through.
 */
#include "swf/images/lossless.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "swf/core/premultiply.h"
#include "swf/format/error.h"
#include "swf/images/limits.h"

namespace zel::swf::images {
namespace {

uint16_t Le16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A premultiplied colour whose channels do not exceed its alpha.
inline void PutPremultiplied(uint8_t* px, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Colours are clamped, not multiplied: red 200 with alpha 100 becomes 100. With alpha 255
    // nothing changes, so opaque formats can use this too.
    px[0] = std::min(r, a);
    px[1] = std::min(g, a);
    px[2] = std::min(b, a);
    px[3] = a;
}

size_t RowBytes(size_t width, size_t bytesPerPixel) {
    // Rounds up to a multiple of 4: five 1-byte pixels take 8 bytes, five 2-byte pixels take 12.
    return (width * bytesPerPixel + 3) & ~size_t{3};  // rows are padded to 32 bits
}

}  // namespace

// Stops as soon as the limit is reached, so damage that lies beyond it goes unnoticed. Empty input
// or a zero limit gives an empty result rather than an error.
std::vector<uint8_t> InflateAtMost(std::span<const uint8_t> zlib, size_t limit) {
    std::vector<uint8_t> out;
    if (zlib.empty() || limit == 0) return out;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw FormatError("zlib could not start");
    zs.next_in = const_cast<Bytef*>(zlib.data());
    zs.avail_in = static_cast<uInt>(std::min<size_t>(zlib.size(), 0x7FFFFFFF));
    int rc = Z_OK;
    while (out.size() < limit) {
        size_t have = out.size();
        // The buffer starts at 64 KiB and then doubles, clipped to the limit, so a short stream
        // with a large limit does not allocate all of it up front.
        size_t grow = std::min(limit - have, std::max<size_t>(have, size_t{1} << 16));
        out.resize(have + grow);
        zs.next_out = out.data() + have;
        zs.avail_out = static_cast<uInt>(grow);
        rc = inflate(&zs, Z_NO_FLUSH);
        // Cuts off what inflate did not fill, so that the size counts real output only; the next
        // round appends from there.
        out.resize(have + (grow - zs.avail_out));
        // No progress with the input used up means the stream was cut short, and what it gave so
        // far is kept.
        if (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && zs.avail_in == 0)) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            std::string msg = zs.msg ? zs.msg : "error " + std::to_string(rc);
            // The message is copied before this call, and the zlib state must be released before
            // the throw leaves the function.
            inflateEnd(&zs);
            throw FormatError("corrupt zlib data: " + msg);
        }
    }
    inflateEnd(&zs);
    return out;
}

LosslessHeader ReadLosslessHeader(std::span<const uint8_t> body) {
    LosslessHeader h;
    if (body.size() < 5) throw FormatError("lossless bitmap header cut off");
    h.format = body[0];
    h.width = Le16(body, 1);
    h.height = Le16(body, 3);
    h.dataOffset = 5;
    if (h.format == 3) {
        if (body.size() < 6) throw FormatError("lossless bitmap header cut off");
        // The byte holds the count less one, so 0 means 1 colour and 255 means 256.
        h.colors = body[5] + 1;
        h.dataOffset = 6;
    } else if (h.format != 4 && h.format != 5) {
        throw FormatError("unknown lossless bitmap format " + std::to_string(h.format));
    }
    return h;
}

void DecodeLossless(std::span<const uint8_t> body, bool withAlpha, Surface& out) {
    LosslessHeader h = ReadLosslessHeader(body);
    if (h.width == 0 || h.height == 0) throw FormatError("empty bitmap");
    if (h.width > limits::kMaxSide || h.height > limits::kMaxSide ||
        static_cast<size_t>(h.width) * h.height > limits::kMaxPixels) {
        throw FormatError("bitmap of " + std::to_string(h.width) + " x " +
                          std::to_string(h.height) + " pixels is beyond the limits");
    }
    const size_t w = static_cast<size_t>(h.width), rows = static_cast<size_t>(h.height);
    const size_t entry = withAlpha ? 4 : 3;
    // Only format 3 has a colour table. Format 5 keeps the default of 4 bytes a pixel, with or
    // without alpha.
    size_t table = 0, bpp = 4;
    if (h.format == 3) {
        table = static_cast<size_t>(h.colors) * entry;
        bpp = 1;
    } else if (h.format == 4) {
        bpp = 2;
    }
    const size_t stride = RowBytes(w, bpp);
    // The expected size is also the inflate limit: 16 colours with alpha and two rows of 10
    // indices need 64 + 2 * 12 = 88 bytes.
    std::vector<uint8_t> data = InflateAtMost(body.subspan(h.dataOffset), table + stride * rows);

    out.Resize(h.width, h.height);  // transparent
    uint8_t palette[256][4] = {};
    if (h.format == 3) {
        // Only whole entries count. Entries the data does not reach stay all zero, which is
        // transparent.
        size_t have = std::min(data.size(), table) / entry;
        for (size_t i = 0; i < have; ++i) {
            const uint8_t* e = data.data() + i * entry;
            uint8_t a = withAlpha ? e[3] : 255;
            PutPremultiplied(palette[i], e[0], e[1], e[2], a);
        }
    }
    size_t pixelsAt = std::min(table, data.size());
    size_t fullRows = (data.size() - pixelsAt) / stride;
    // One row past the full ones is visited for a partial row, but never more than the bitmap has.
    // With a stride of 12 and 30 bytes of pixels, two rows are full and the third gets 6 bytes.
    size_t lastRow = std::min(rows, fullRows + 1);
    for (size_t y = 0; y < lastRow; ++y) {
        const uint8_t* src = data.data() + pixelsAt + y * stride;
        size_t avail = std::min(stride, data.size() - pixelsAt - y * stride);
        // Drops row padding as well as a pixel cut in half by the end of the data.
        size_t n = std::min(w, avail / bpp);
        uint8_t* dst = out.Row(static_cast<int>(y));
        switch (h.format) {
            case 3:
                for (size_t x = 0; x < n; ++x) {
                    uint8_t i = src[x];
                    if (i < h.colors) std::copy(palette[i], palette[i] + 4, dst + 4 * x);
                }
                break;
            case 4:
                for (size_t x = 0; x < n; ++x) {
                    // PIX15, high byte first: reserved bit, then 5 bits each of red, green, blue.
                    unsigned v = static_cast<unsigned>(src[2 * x] << 8 | src[2 * x + 1]);
                    // Repeats the top bits below, so that the 5-bit range fills 8 bits: 31 becomes
                    // 255, 16 becomes 132 and 0 stays 0.
                    auto wide = [](unsigned c) { return static_cast<uint8_t>(c << 3 | c >> 2); };
                    PutPremultiplied(dst + 4 * x, wide(v >> 10 & 31), wide(v >> 5 & 31),
                                     wide(v & 31), 255);
                }
                break;
            default:
                for (size_t x = 0; x < n; ++x) {
                    // ARGB in Lossless2 (premultiplied); reserved, R, G, B otherwise.
                    const uint8_t* p = src + 4 * x;
                    PutPremultiplied(dst + 4 * x, p[1], p[2], p[3], withAlpha ? p[0] : 255);
                }
                break;
        }
    }
}

// Expects straight colours with alpha 255, and must run only once, since each run multiplies the
// colours again.
void ApplyAlphaPlane(std::span<const uint8_t> zlib, Surface& s) {
    const size_t n = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    std::vector<uint8_t> alpha;
    try {
        alpha = InflateAtMost(zlib, n);
    } catch (const FormatError&) {
        alpha.clear();
    }
    // The inflate limit of one byte a pixel keeps this loop inside the surface. After a failed
    // inflate it does not run at all.
    for (size_t i = 0; i < alpha.size(); ++i) {
        uint8_t* p = s.pixels.data() + 4 * i;
        uint32_t a = alpha[i];
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>(Mul255(p[c], a));
        p[3] = static_cast<uint8_t>(a);
    }
}

}  // namespace zel::swf::images
