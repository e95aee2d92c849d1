/*
 * Turns a bitmap tag body into premultiplied RGBA, or just reads the size its headers state.
 * Lossless tags go straight to the lossless reader. For the others, Split cuts the body into
 * image, alpha data and deblocking strength, DecoderInput prepares the stream, and the stated size
 * is checked before the decoder runs. JPEG output is then deblocked and given its alpha plane, in
 * that order. BitmapSize shares the parsing steps with DecodeBitmap but answers a FormatError with
 * false.
 */
#include "swf/images/bitmap.h"

#include <string>
#include <vector>

#include "swf/core/premultiply.h"
#include "swf/format/error.h"
#include "swf/format/tags.h"
#include "swf/images/jpeg.h"
#include "swf/images/limits.h"
#include "swf/images/lossless.h"
#include "swf/images/stb_decode.h"

namespace zel::swf::images {
namespace {

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The parts of a JPEG-family tag body.
struct JpegParts {
    // Both spans are views into the body given to Split and own nothing, so that body must outlive
    // them.
    std::span<const uint8_t> image;  // JPEG, PNG or GIF data
    std::span<const uint8_t> alpha;  // zlib alpha plane (JPEG3, JPEG4)
    double deblock = 0;              // JPEG4's deblocking strength
};

JpegParts Split(TagCode code, std::span<const uint8_t> body) {
    JpegParts p;
    if (code != TagCode::DefineBitsJpeg3 && code != TagCode::DefineBitsJpeg4) {
        p.image = body;
        return p;
    }
    // Both tags start with a 4-byte alpha offset; JPEG4 adds a 2-byte deblocking strength, which
    // makes its head 6 bytes.
    size_t head = code == TagCode::DefineBitsJpeg4 ? 6 : 4;
    if (body.size() < head) throw FormatError("bitmap header cut off");
    size_t offset = Le32(body, 0);
    // The length check above keeps this subtraction from wrapping. The offset counts from the end
    // of the head: a 100-byte JPEG3 body has 96 bytes after it, so 96 passes and leaves the alpha
    // empty, while 97 throws.
    if (offset > body.size() - head)
        throw FormatError("alpha data offset " + std::to_string(offset) + " beyond the tag");
    // Little-endian 8.8 fixed point: the bytes 80 00 read as 128, and 128 / 256 gives a strength
    // of 0.5.
    if (code == TagCode::DefineBitsJpeg4)
        p.deblock = static_cast<uint16_t>(body[4] | body[5] << 8) / 256.0;
    p.image = body.subspan(head, offset);
    p.alpha = body.subspan(head + offset);
    return p;
}

void CheckSize(int w, int h) {
    if (w <= 0 || h <= 0) throw FormatError("empty bitmap");
    // The product is formed in size_t so that it cannot overflow int. 16384 x 1024 is exactly 2^24
    // pixels and passes; 16384 x 1025 throws.
    if (w > limits::kMaxSide || h > limits::kMaxSide ||
        static_cast<size_t>(w) * static_cast<size_t>(h) > limits::kMaxPixels) {
        throw FormatError("bitmap of " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels is beyond the limits");
    }
}

// The data the decoder reads: JPEG joined with its tables, PNG and GIF as
// they are.
std::vector<uint8_t> DecoderInput(TagCode code, std::span<const uint8_t> image,
                                  std::span<const uint8_t> tables, ImageFormat* format) {
    *format = Sniff(image);
    if (*format != ImageFormat::Jpeg) return {image.begin(), image.end()};
    // Only DefineBits takes the movie's shared tables; the other JPEG tags must bring their own,
    // so they are joined with an empty span.
    std::vector<uint8_t> joined =
        JoinJpeg(code == TagCode::DefineBits ? tables : std::span<const uint8_t>{}, image);
    if (joined.empty()) throw FormatError("no JPEG data");
    return joined;
}

}  // namespace

bool IsBitmapTag(uint16_t tagCode) {
    switch (static_cast<TagCode>(tagCode)) {
        case TagCode::DefineBits:
        case TagCode::DefineBitsJpeg2:
        case TagCode::DefineBitsJpeg3:
        case TagCode::DefineBitsJpeg4:
        case TagCode::DefineBitsLossless:
        case TagCode::DefineBitsLossless2:
            return true;
        default:
            return false;
    }
}

bool BitmapSize(uint16_t tagCode, std::span<const uint8_t> body,
                std::span<const uint8_t> jpegTables, int* width, int* height) {
    auto code = static_cast<TagCode>(tagCode);
    try {
        if (code == TagCode::DefineBitsLossless || code == TagCode::DefineBitsLossless2) {
            // The size comes back as stated, without the zero and limit checks, so true here does
            // not promise that DecodeBitmap accepts the bitmap.
            LosslessHeader h = ReadLosslessHeader(body);
            *width = h.width;
            *height = h.height;
            return true;
        }
        if (!IsBitmapTag(tagCode)) return false;
        ImageFormat format;
        std::vector<uint8_t> input =
            DecoderInput(code, Split(code, body).image, jpegTables, &format);
        return StatedSize(format, input, width, height);
    } catch (const FormatError&) {
        return false;
    }
}

Surface DecodeBitmap(uint16_t tagCode, std::span<const uint8_t> body,
                     std::span<const uint8_t> jpegTables) {
    auto code = static_cast<TagCode>(tagCode);
    Surface out;
    if (code == TagCode::DefineBitsLossless || code == TagCode::DefineBitsLossless2) {
        DecodeLossless(body, code == TagCode::DefineBitsLossless2, out);
        return out;
    }
    if (!IsBitmapTag(tagCode)) throw FormatError("not a bitmap tag");
    JpegParts parts = Split(code, body);
    ImageFormat format;
    std::vector<uint8_t> input = DecoderInput(code, parts.image, jpegTables, &format);
    int w = 0, h = 0;
    if (!StatedSize(format, input, &w, &h)) throw FormatError("image header missing");
    CheckSize(w, h);
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The decoder's memory allowance follows the stated size: 1000 x 1000 pixels allow 4 MiB plus
    // 16,000,000 bytes.
    const size_t cap = limits::kDecoderBaseBytes + limits::kDecoderBytesPerPixel * pixels;
    // JPEG comes as RGB (the alpha plane, if any, is added after); PNG and
    // GIF keep their own transparency.
    const int channels = format == ImageFormat::Jpeg ? 3 : 4;
    DecodeWithStb(input, channels, cap, [&](const uint8_t* src, int dw, int dh) {
        // The surface is sized from the dimensions the decoder hands over, not the stated ones, so
        // these must pass the same check before Resize.
        CheckSize(dw, dh);
        out.Resize(dw, dh);
        const size_t n = static_cast<size_t>(dw) * static_cast<size_t>(dh);
        uint8_t* dst = out.pixels.data();
        if (channels == 3) {
            for (size_t i = 0; i < n; ++i, src += 3, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                // Opaque until ApplyAlphaPlane, if there is a plane, replaces it and premultiplies
                // the colours.
                dst[3] = 255;
            }
        } else {
            for (size_t i = 0; i < n; ++i, src += 4, dst += 4) {
                uint32_t a = src[3];
                for (int c = 0; c < 3; ++c)
                    dst[c] = static_cast<uint8_t>(Mul255(src[c], a));
                dst[3] = static_cast<uint8_t>(a);
            }
        }
    });
    if (format == ImageFormat::Jpeg) {
        // Deblocking needs straight colours, so it runs before the alpha plane premultiplies them.
        if (parts.deblock > 0) Deblock(out.pixels.data(), out.width, out.height, 4, parts.deblock);
        if (!parts.alpha.empty()) ApplyAlphaPlane(parts.alpha, out);
    }
    return out;
}

}  // namespace zel::swf::images
