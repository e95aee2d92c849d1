#include "swf/writer/bitmap_writer.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "swf/writer/bit_writer.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(_MSC_VER)
#pragma warning(push, 0)
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image_write.h>
#if defined(_MSC_VER)
#pragma warning(pop)
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace zel::swf::writer {
namespace {

void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* b = static_cast<const uint8_t*>(data);
    out->insert(out->end(), b, b + size);
}

std::vector<uint8_t> Channels(const Image& img, int n) {
    std::vector<uint8_t> v;
    v.reserve(img.pixels.size() * static_cast<size_t>(n));
    for (const Rgba& c : img.pixels) {
        v.push_back(c.r);
        v.push_back(c.g);
        v.push_back(c.b);
        if (n == 4) v.push_back(c.a);
    }
    return v;
}

void CheckImage(const Image& img) {
    if (img.width <= 0 || img.height <= 0 || img.width > 65535 || img.height > 65535 ||
        img.pixels.size() != static_cast<size_t>(img.width) * img.height)
        throw std::invalid_argument("image of a bad size");
}

// The bits of GIF's LZW codes, least significant first.
class CodeWriter {
  public:
    void Put(uint32_t code, unsigned width) {
        acc_ |= code << used_;
        used_ += width;
        while (used_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            used_ -= 8;
        }
    }
    std::vector<uint8_t> Finish() {
        if (used_ > 0) bytes_.push_back(static_cast<uint8_t>(acc_));
        return std::move(bytes_);
    }

  private:
    std::vector<uint8_t> bytes_;
    uint32_t acc_ = 0;
    unsigned used_ = 0;
};

uint8_t Premul(uint8_t c, uint8_t a) {
    uint32_t t = c * a + 128u;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const Image& img, int quality) {
    CheckImage(img);
    std::vector<uint8_t> rgb = Channels(img, 3), out;
    if (!stbi_write_jpg_to_func(&Append, &out, img.width, img.height, 3, rgb.data(),
                                std::clamp(quality, 1, 100)))
        throw std::runtime_error("JPEG encoding failed");
    return out;
}

std::vector<uint8_t> EncodePng(const Image& img) {
    CheckImage(img);
    std::vector<uint8_t> rgba = Channels(img, 4), out;
    if (!stbi_write_png_to_func(&Append, &out, img.width, img.height, 4, rgba.data(),
                                img.width * 4))
        throw std::runtime_error("PNG encoding failed");
    return out;
}

std::vector<uint8_t> EncodeGif(const Image& img) {
    CheckImage(img);
    // The palette: entry 0 is transparent when any pixel is.
    bool transparent =
        std::any_of(img.pixels.begin(), img.pixels.end(), [](const Rgba& c) { return c.a == 0; });
    std::vector<Rgba> palette;
    std::map<uint32_t, uint8_t> index;
    if (transparent) palette.push_back({0, 0, 0, 0});
    std::vector<uint8_t> pixels;
    pixels.reserve(img.pixels.size());
    for (const Rgba& c : img.pixels) {
        if (c.a == 0) {
            pixels.push_back(0);
            continue;
        }
        uint32_t key = static_cast<uint32_t>(c.r) << 16 | c.g << 8 | c.b;
        auto it = index.find(key);
        if (it == index.end()) {
            if (palette.size() >= 256) throw std::invalid_argument("more than 255 colours");
            it = index.emplace(key, static_cast<uint8_t>(palette.size())).first;
            palette.push_back({c.r, c.g, c.b, 255});
        }
        pixels.push_back(it->second);
    }
    unsigned bits = 1;
    while ((1u << bits) < palette.size())
        ++bits;
    palette.resize(size_t{1} << bits);

    BitWriter w;
    for (char ch : std::string("GIF89a"))
        w.U8(static_cast<uint8_t>(ch));
    w.U16(static_cast<uint16_t>(img.width));
    w.U16(static_cast<uint16_t>(img.height));
    w.U8(static_cast<uint8_t>(0x80 | 0x70 | (bits - 1)));  // global table, 8-bit colour
    w.U8(0);                                               // background
    w.U8(0);                                               // aspect
    for (const Rgba& c : palette) {
        w.U8(c.r);
        w.U8(c.g);
        w.U8(c.b);
    }
    if (transparent) {
        w.Bytes(std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00});
    }
    w.U8(0x2C);
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<uint16_t>(img.width));
    w.U16(static_cast<uint16_t>(img.height));
    w.U8(0);
    // LZW of literal codes only: a clear code comes before the table would
    // need a wider code, so every code has minimum size + 1 bits.
    unsigned minSize = std::max(2u, bits);
    uint32_t clear = 1u << minSize, end = clear + 1;
    unsigned width = minSize + 1;
    CodeWriter codes;
    codes.Put(clear, width);
    uint32_t sinceClear = 0;
    for (uint8_t p : pixels) {
        if (sinceClear == clear - 2) {
            codes.Put(clear, width);
            sinceClear = 0;
        }
        codes.Put(p, width);
        ++sinceClear;
    }
    codes.Put(end, width);
    std::vector<uint8_t> data = codes.Finish();
    w.U8(static_cast<uint8_t>(minSize));
    for (size_t at = 0; at < data.size(); at += 255) {
        size_t n = std::min<size_t>(255, data.size() - at);
        w.U8(static_cast<uint8_t>(n));
        w.Bytes(std::span<const uint8_t>(data).subspan(at, n));
    }
    w.U8(0);
    w.U8(0x3B);
    return w.Take();
}

SplitJpeg SplitJpegTables(std::span<const uint8_t> jpeg) {
    SplitJpeg s;
    s.tables = {0xFF, 0xD8};
    s.image = {0xFF, 0xD8};
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        uint8_t marker = jpeg[pos + 1];
        if (marker == 0xD9) break;
        size_t length = static_cast<size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
        size_t end = pos + 2 + length;
        if (marker == 0xDA) end = jpeg.size();  // the scan and everything after it
        end = std::min(end, jpeg.size());
        auto& to = marker == 0xDB || marker == 0xC4 ? s.tables : s.image;
        to.insert(to.end(), jpeg.begin() + static_cast<long>(pos),
                  jpeg.begin() + static_cast<long>(end));
        pos = end;
    }
    s.tables.insert(s.tables.end(), {0xFF, 0xD9});
    if (s.image.size() < 2 || s.image[s.image.size() - 2] != 0xFF || s.image.back() != 0xD9)
        s.image.insert(s.image.end(), {0xFF, 0xD9});
    return s;
}

std::vector<uint8_t> Deflate(std::span<const uint8_t> bytes) {
    uLongf len = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> z(len);
    if (compress2(z.data(), &len, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    z.resize(len);
    return z;
}

std::vector<uint8_t> DefineBitsBody(uint16_t id, std::span<const uint8_t> data) {
    BitWriter w;
    w.U16(id);
    w.Bytes(data);
    return w.Take();
}

std::vector<uint8_t> DefineBitsJpeg3Body(uint16_t id, std::span<const uint8_t> data,
                                         std::span<const uint8_t> alpha) {
    BitWriter w;
    w.U16(id);
    w.U32(static_cast<uint32_t>(data.size()));
    w.Bytes(data);
    w.Bytes(Deflate(alpha));
    return w.Take();
}

std::vector<uint8_t> DefineBitsJpeg4Body(uint16_t id, uint16_t deblock88,
                                         std::span<const uint8_t> data,
                                         std::span<const uint8_t> alpha) {
    BitWriter w;
    w.U16(id);
    w.U32(static_cast<uint32_t>(data.size()));
    w.U16(deblock88);
    w.Bytes(data);
    if (!alpha.empty()) w.Bytes(Deflate(alpha));
    return w.Take();
}

std::vector<uint8_t> AlphaPlane(const Image& img) {
    std::vector<uint8_t> a;
    a.reserve(img.pixels.size());
    for (const Rgba& c : img.pixels)
        a.push_back(c.a);
    return a;
}

std::vector<uint8_t> LosslessBodyOf(uint16_t id, uint8_t format, uint16_t width, uint16_t height,
                                    uint8_t colorsMinusOne, std::span<const uint8_t> zlib) {
    BitWriter w;
    w.U16(id);
    w.U8(format);
    w.U16(width);
    w.U16(height);
    if (format == 3) w.U8(colorsMinusOne);
    w.Bytes(zlib);
    return w.Take();
}

std::vector<uint8_t> DefineBitsLosslessBody(uint16_t id, const Image& img, uint8_t format,
                                            bool withAlpha) {
    CheckImage(img);
    if (format == 4 && withAlpha) throw std::invalid_argument("15-bit bitmaps have no alpha");
    std::vector<uint8_t> data;
    auto pad = [&data] {
        while (data.size() % 4)
            data.push_back(0);
    };
    auto colour = [withAlpha](const Rgba& c) {
        return withAlpha ? Rgba{Premul(c.r, c.a), Premul(c.g, c.a), Premul(c.b, c.a), c.a}
                         : Rgba{c.r, c.g, c.b, 255};
    };
    uint8_t colorsMinusOne = 0;
    switch (format) {
        case 3: {
            std::vector<Rgba> table;
            std::map<uint32_t, uint8_t> index;
            std::vector<uint8_t> indices;
            for (const Rgba& p : img.pixels) {
                Rgba c = colour(p);
                uint32_t key = static_cast<uint32_t>(c.r) << 24 | c.g << 16 | c.b << 8 | c.a;
                auto it = index.find(key);
                if (it == index.end()) {
                    if (table.size() >= 256) throw std::invalid_argument("more than 256 colours");
                    it = index.emplace(key, static_cast<uint8_t>(table.size())).first;
                    table.push_back(c);
                }
                indices.push_back(it->second);
            }
            colorsMinusOne = static_cast<uint8_t>(table.size() - 1);
            for (const Rgba& c : table) {
                data.insert(data.end(), {c.r, c.g, c.b});
                if (withAlpha) data.push_back(c.a);
            }
            size_t tableBytes = data.size();
            for (int y = 0; y < img.height; ++y) {
                auto row = indices.begin() + static_cast<long>(y) * img.width;
                data.insert(data.end(), row, row + img.width);
                while ((data.size() - tableBytes) % 4)
                    data.push_back(0);
            }
            break;
        }
        case 4:
            for (int y = 0; y < img.height; ++y) {
                for (int x = 0; x < img.width; ++x) {
                    const Rgba& c = img.At(x, y);
                    unsigned v = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
                    data.push_back(static_cast<uint8_t>(v >> 8));
                    data.push_back(static_cast<uint8_t>(v));
                }
                pad();
            }
            break;
        case 5:
            for (const Rgba& p : img.pixels) {
                Rgba c = colour(p);
                data.insert(data.end(), {withAlpha ? c.a : uint8_t{255}, c.r, c.g, c.b});
            }
            break;
        default:
            throw std::invalid_argument("unknown lossless format");
    }
    return LosslessBodyOf(id, format, static_cast<uint16_t>(img.width),
                          static_cast<uint16_t>(img.height), colorsMinusOne, Deflate(data));
}

FillStyle BitmapFill(uint16_t id, const Matrix& m, FillType type) {
    FillStyle f;
    f.type = type;
    f.bitmapId = id;
    f.matrix = m;
    return f;
}

}  // namespace zel::swf::writer
