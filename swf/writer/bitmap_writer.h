// Bitmaps for fixtures and sample movies: images encoded as JPEG and PNG
// (stb_image_write) and GIF89a (its own small encoder), and the bodies of
// the six bitmap tags.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/types.h"

namespace zel::swf::writer {

// Straight-alpha pixels, row by row from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;
    Image() = default;
    Image(int w, int h, Rgba fill = {})
        : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    Rgba& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Rgba& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Baseline JPEG of the colours (alpha ignored), `quality` 1..100.
std::vector<uint8_t> EncodeJpeg(const Image& img, int quality = 90);
// The same picture as a progressive JPEG (4:4:4): a DC scan of all three
// components, then each component's AC coefficients in two bands, the
// Huffman codes of fixed length. For the decoder's progressive path.
std::vector<uint8_t> EncodeProgressiveJpeg(const Image& img, int quality = 90);
// PNG with alpha.
std::vector<uint8_t> EncodePng(const Image& img);
// GIF89a of one frame: a palette of the image's colours, pixels of alpha 0
// transparent. Throws std::invalid_argument beyond 255 opaque colours.
std::vector<uint8_t> EncodeGif(const Image& img);

// A JPEG stream as DefineBits and JPEGTables store it: the quantisation and
// Huffman tables alone (SOI, DQT and DHT segments, EOI) and the rest (SOI,
// the other segments with the scans, EOI).
struct SplitJpeg {
    std::vector<uint8_t> tables;
    std::vector<uint8_t> image;
};
SplitJpeg SplitJpegTables(std::span<const uint8_t> jpeg);

// zlib data of `bytes`.
std::vector<uint8_t> Deflate(std::span<const uint8_t> bytes);

// Tag bodies, the character id first. DefineBits and DefineBitsJPEG2 share
// one layout (JPEG data, or for the latter PNG or GIF data).
std::vector<uint8_t> DefineBitsBody(uint16_t id, std::span<const uint8_t> data);
// JPEG3 and JPEG4: `alpha` is the plane of one byte a pixel, deflated here.
std::vector<uint8_t> DefineBitsJpeg3Body(uint16_t id, std::span<const uint8_t> data,
                                         std::span<const uint8_t> alpha);
std::vector<uint8_t> DefineBitsJpeg4Body(uint16_t id, uint16_t deblock88,
                                         std::span<const uint8_t> data,
                                         std::span<const uint8_t> alpha);
// The alpha plane of an image: its pixels' alpha, row by row.
std::vector<uint8_t> AlphaPlane(const Image& img);

// DefineBitsLossless (`withAlpha` false) or DefineBitsLossless2 in `format`
// 3 (colour-mapped: throws std::invalid_argument beyond 256 colours), 4 (15
// bit, without alpha only) or 5 (24 or 32 bit). Lossless2 colours are
// written premultiplied.
std::vector<uint8_t> DefineBitsLosslessBody(uint16_t id, const Image& img, uint8_t format,
                                            bool withAlpha);
// The same layout from parts, for broken and hostile bitmaps: `colors` is
// written for format 3 only (the table size minus one), `zlib` as it is.
std::vector<uint8_t> LosslessBodyOf(uint16_t id, uint8_t format, uint16_t width, uint16_t height,
                                    uint8_t colorsMinusOne, std::span<const uint8_t> zlib);

// A bitmap fill of `id`; the matrix maps bitmap pixels to shape twips (20
// twips a pixel at 1:1).
FillStyle BitmapFill(uint16_t id, const Matrix& m, FillType type = FillType::ClippedBitmap);

}  // namespace zel::swf::writer
