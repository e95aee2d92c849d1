// Every bitmap tag decodes to the premultiplied pixels it holds; broken and
// hostile bitmaps fail with a message and bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "swf/format/error.h"
#include "swf/format/tags.h"
#include "swf/images/bitmap.h"
#include "swf/images/jpeg.h"
#include "swf/images/limits.h"
#include "swf/writer/bitmap_writer.h"

namespace zel::swf::images {
namespace {

using Bytes = std::vector<uint8_t>;
using writer::Image;

// The case tables hold plain tag numbers, and a scoped enum does not convert to one by itself.
constexpr uint16_t Code(TagCode c) {
    return static_cast<uint16_t>(c);
}

// The body after the character id.
Bytes AfterId(Bytes body) {
    // The id takes two bytes, so the body must hold at least that many; erasing past the end of a
    // shorter one is undefined.
    body.erase(body.begin(), body.begin() + 2);
    return body;
}

// A small picture with smooth colour ramps (JPEG keeps those well) and
// alpha that varies across it.
Image Picture(int w = 24, int h = 16) {
    // At the default size no channel wraps: red runs from 40 to 224 and alpha from 255 down to 30.
    // Larger pictures do wrap: at x = 27 red would be 40 + 216 = 256 and becomes 0. Tests that use
    // such sizes compare one decoded surface with another, not with this picture.
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.At(x, y) = {static_cast<uint8_t>(40 + x * 8), static_cast<uint8_t>(60 + y * 8),
                            static_cast<uint8_t>(200 - x * 4), static_cast<uint8_t>(255 - y * 15)};
    return img;
}

// Works on its own copy, so the caller's picture keeps its alpha.
Image Opaque(Image img) {
    for (Rgba& c : img.pixels)
        c.a = 255;
    return img;
}

// Few colours, some transparent, for the palette formats.
Image Palette(int w = 7, int h = 5) {
    // The index (x + 2y) % 5 shifts the pattern by two on each row, and a row of 7 holds all five
    // colours. A width of 7 is also no multiple of 4, so the rows of a colour-mapped bitmap need
    // padding.
    const Rgba colours[] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}, {0, 0, 0, 0}, {250, 200, 10, 255}};
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.At(x, y) = colours[(x + 2 * y) % 5];
    return img;
}

// Gives c * a / 255 rounded to the nearest integer, without a division. For c = 200 and a = 128: t
// = 25728, t >> 8 = 100, and 25828 >> 8 = 100, where the exact value is 100.4. The decoder has to
// round the same way, as the lossless cases allow no difference at all.
uint8_t Premul(uint8_t c, uint8_t a) {
    uint32_t t = c * a + 128u;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// The premultiplied pixels of an image, as Surface bytes.
Bytes Expected(const Image& img) {
    Bytes b;
    for (const Rgba& c : img.pixels)
        b.insert(b.end(), {Premul(c.r, c.a), Premul(c.g, c.a), Premul(c.b, c.a), c.a});
    return b;
}

// The largest difference of any channel.
int MaxDiff(const Bytes& a, const Bytes& b) {
    // No two bytes differ by more than 255, so 1000 fails every tolerance used here and marks a
    // size mismatch rather than a colour error.
    if (a.size() != b.size()) return 1000;
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// Every colour channel at most its alpha.
bool ValidPremultiplied(const Surface& s) {
    // Four bytes a pixel with alpha last, so i + 3 is the alpha that bounds the three bytes before
    // it. A surface without pixels passes, which is why callers check the size separately.
    for (size_t i = 0; i + 3 < s.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (s.pixels[i + c] > s.pixels[i + 3]) return false;
    return true;
}

Image Quantised15(Image img) {
    for (Rgba& c : img.pixels) {
        // Keeps the top five bits and fills the low three with a copy of the highest ones, so that
        // 0 stays 0 and 255 stays 255. For 200: 200 >> 3 = 25, then 25 << 3 | 25 >> 2 = 200 | 6 =
        // 206. Alpha is 255 because the 15-bit format has none.
        auto q = [](uint8_t v) { return static_cast<uint8_t>((v >> 3) << 3 | (v >> 3) >> 2); };
        c = {q(c.r), q(c.g), q(c.b), 255};
    }
    return img;
}

// A plain JPEG stream as split tags store it: tables first, then the image.
Bytes TablesThenImage(const Bytes& jpeg) {
    writer::SplitJpeg s = writer::SplitJpegTables(jpeg);
    Bytes b = s.tables;
    b.insert(b.end(), s.image.begin(), s.image.end());
    return b;
}

// The writer builds each body from a known picture, and the decoded surface is compared with that
// picture, premultiplied here. The wanted pixels therefore never come from the decoder itself.
TEST(Bitmaps, EveryTagDecodes) {
    const Image pic = Picture(), opaque = Opaque(Picture()), pal = Palette();
    const Bytes jpeg = writer::EncodeJpeg(opaque, 95);
    const writer::SplitJpeg split = writer::SplitJpegTables(jpeg);
    // An end marker and a start marker, put ahead of a stream that has its own start marker. The
    // decoder must not take the first end marker for the end of the image.
    Bytes stray = {0xFF, 0xD9, 0xFF, 0xD8};
    stray.insert(stray.end(), jpeg.begin(), jpeg.end());
    // JPEG with an alpha plane: colours as the JPEG gives them, premultiplied by the plane.
    Image jpegWithAlpha = opaque;
    // Both pictures have the default size, so the same index is the same pixel.
    for (size_t i = 0; i < pic.pixels.size(); ++i)
        jpegWithAlpha.pixels[i].a = pic.pixels[i].a;

    struct Case {
        const char* name;
        uint16_t tag;
        Bytes body;  // after the id
        Bytes tables;
        // Holds straight alpha; Expected premultiplies it before the comparison, so the tolerance
        // counts premultiplied levels.
        Image want;
        int tolerance;  // JPEG's loss
    };
    // Bodies from the Define...Body writers start with a character id and go through AfterId. The
    // JPEG, PNG and GIF streams are passed as they are, since a JPEG2 or DefineBits body is
    // nothing but the stream once the id is gone.
    const std::vector<Case> cases = {
        {"Lossless colour-mapped",
         Code(TagCode::DefineBitsLossless),
         AfterId(writer::DefineBitsLosslessBody(1, Opaque(pal), 3, false)),
         {},
         Opaque(pal),
         0},
        {"Lossless 15 bit",
         Code(TagCode::DefineBitsLossless),
         AfterId(writer::DefineBitsLosslessBody(1, opaque, 4, false)),
         {},
         Quantised15(opaque),
         0},
        {"Lossless 24 bit",
         Code(TagCode::DefineBitsLossless),
         AfterId(writer::DefineBitsLosslessBody(1, opaque, 5, false)),
         {},
         opaque,
         0},
        {"Lossless2 colour-mapped with alpha",
         Code(TagCode::DefineBitsLossless2),
         AfterId(writer::DefineBitsLosslessBody(1, pal, 3, true)),
         {},
         pal,
         0},
        {"Lossless2 32 bit",
         Code(TagCode::DefineBitsLossless2),
         AfterId(writer::DefineBitsLosslessBody(1, pic, 5, true)),
         {},
         pic,
         0},
        {"JPEG2 JPEG", Code(TagCode::DefineBitsJpeg2), jpeg, {}, opaque, 12},
        {"JPEG2 JPEG after a stray end and start marker",
         Code(TagCode::DefineBitsJpeg2),
         stray,
         {},
         opaque,
         12},
        {"JPEG2 JPEG with its tables apart",
         Code(TagCode::DefineBitsJpeg2),
         TablesThenImage(jpeg),
         {},
         opaque,
         12},
        {"DefineBits with JPEGTables", Code(TagCode::DefineBits), split.image, split.tables, opaque,
         12},
        {"JPEG2 progressive JPEG, blocks past the edges",
         Code(TagCode::DefineBitsJpeg2),
         writer::EncodeProgressiveJpeg(Opaque(Picture(21, 13)), 95),
         {},
         Opaque(Picture(21, 13)),
         12},
        {"JPEG2 PNG", Code(TagCode::DefineBitsJpeg2), writer::EncodePng(pic), {}, pic, 0},
        {"JPEG2 GIF",
         Code(TagCode::DefineBitsJpeg2),
         writer::EncodeGif(pal),
         {},
         [&] {
             Image g = pal;  // GIF has no partial alpha: colours of alpha > 0 are opaque
             for (Rgba& c : g.pixels)
                 c = c.a == 0 ? Rgba{0, 0, 0, 0} : Rgba{c.r, c.g, c.b, 255};
             return g;
         }(),
         0},
        {"JPEG3 JPEG with alpha plane",
         Code(TagCode::DefineBitsJpeg3),
         AfterId(writer::DefineBitsJpeg3Body(1, jpeg, writer::AlphaPlane(pic))),
         {},
         jpegWithAlpha,
         12},
        {"JPEG3 PNG, its alpha plane unused",
         Code(TagCode::DefineBitsJpeg3),
         AfterId(writer::DefineBitsJpeg3Body(1, writer::EncodePng(pic), Bytes(pic.pixels.size()))),
         {},
         pic,
         0},
        {"JPEG4 without deblocking",
         Code(TagCode::DefineBitsJpeg4),
         AfterId(writer::DefineBitsJpeg4Body(1, 0, jpeg, writer::AlphaPlane(pic))),
         {},
         jpegWithAlpha,
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        // The surface is declared outside the macro so that the checks below can use it; a throw
        // ends the test here, before an empty surface is compared.
        ASSERT_NO_THROW(s = DecodeBitmap(c.tag, c.body, c.tables));
        ASSERT_EQ(s.width, c.want.width);
        ASSERT_EQ(s.height, c.want.height);
        EXPECT_LE(MaxDiff(s.pixels, Expected(c.want)), c.tolerance);
        EXPECT_TRUE(ValidPremultiplied(s));
        // BitmapSize gives the size by a separate call, and it has to agree with what decoding
        // really yields.
        int w = 0, h = 0;
        EXPECT_TRUE(BitmapSize(c.tag, c.body, c.tables, &w, &h));
        EXPECT_EQ(w, c.want.width);
        EXPECT_EQ(h, c.want.height);
    }
}

// The JPEG variants decode to the very pixels of the plain stream.
TEST(Bitmaps, JpegLayoutsDecodeAlike) {
    // Loss does not matter in this test: each layout holds the same compressed data as the plain
    // stream, so the pixels have to be equal to the last bit, whatever the quality.
    const Bytes jpeg = writer::EncodeJpeg(Opaque(Picture(40, 24)), 60);
    const Surface plain = DecodeBitmap(Code(TagCode::DefineBitsJpeg2), jpeg);
    writer::SplitJpeg split = writer::SplitJpegTables(jpeg);
    // The same stray end and start markers as above, but in front of the separate tables rather
    // than a whole stream.
    Bytes strayTables = {0xFF, 0xD9, 0xFF, 0xD8};
    strayTables.insert(strayTables.end(), split.tables.begin(), split.tables.end());
    EXPECT_EQ(DecodeBitmap(Code(TagCode::DefineBits), split.image, split.tables).pixels,
              plain.pixels);
    EXPECT_EQ(DecodeBitmap(Code(TagCode::DefineBits), split.image, strayTables).pixels,
              plain.pixels);
    EXPECT_EQ(DecodeBitmap(Code(TagCode::DefineBitsJpeg2), TablesThenImage(jpeg)).pixels,
              plain.pixels);
    // A JPEG that carries its own tables needs no JPEGTables.
    EXPECT_EQ(DecodeBitmap(Code(TagCode::DefineBits), jpeg).pixels, plain.pixels);
    // Joined, a plain stream is itself.
    EXPECT_EQ(JoinJpeg({}, jpeg), jpeg);
}

// Builds a JPEG whose one scan is repeated 1000 times, a small file that would cost a decoder a
// full pass for each copy. JoinJpeg must drop the scans past the limit, and what is left must
// still decode.
TEST(Bitmaps, JoinKeepsAtMostTheScanLimit) {
    Bytes jpeg = writer::EncodeJpeg(Opaque(Picture(8, 8)), 50);
    // The scan (SOS to just before EOI) over and over.
    const uint8_t marker[] = {0xFF, 0xDA};
    auto sos = std::search(jpeg.begin(), jpeg.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(sos, jpeg.end());
    // Leaves out the two bytes of the end marker, so that the copies can follow one another; a
    // single end marker is put back after the last.
    Bytes scan(sos, jpeg.end() - 2);
    Bytes many(jpeg.begin(), sos);
    for (int i = 0; i < 1000; ++i)
        many.insert(many.end(), scan.begin(), scan.end());
    many.insert(many.end(), {0xFF, 0xD9});
    Bytes joined = JoinJpeg({}, many);
    int scans = 0;
    // Counting byte pairs works because JPEG writes an FF inside the compressed data as FF 00, so
    // FF DA cannot turn up there by chance.
    for (size_t i = 0; i + 1 < joined.size(); ++i)
        scans += joined[i] == 0xFF && joined[i + 1] == 0xDA;
    EXPECT_EQ(scans, limits::kMaxJpegScans);
    EXPECT_NO_THROW(DecodeBitmap(Code(TagCode::DefineBitsJpeg2), many));
}

TEST(Bitmaps, DeblockingSmoothsBlockEdgesOnly) {
    // Blocks of 8 x 8 a little apart in brightness, and one hard edge.
    Image img(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            // The blocks of the upper row have the values 100, 106 and 112, those of the lower row
            // 104, 110 and 116. The steps between them are 6 across and 4 down, small enough to
            // pass for block artefacts, while the step to 250 at x = 24 is at least 134 and has to
            // count as picture content.
            uint8_t v = x < 24 ? static_cast<uint8_t>(100 + 6 * (x / 8) + 4 * (y / 8)) : 250;
            img.At(x, y) = {v, v, v, 255};
        }
    Bytes rgba;
    for (const Rgba& c : img.pixels)
        rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    // Reads the red byte only, which is enough for a grey picture. The differences taken below are
    // computed as int, so they may go negative without wrapping.
    auto at = [&](const Bytes& b, int x, int y) {
        return b[(static_cast<size_t>(y) * 32 + x) * 4];
    };
    // Deblock works in place, so each strength gets its own copy and rgba stays as the reference.
    // Strength 0 must not change a single byte.
    Bytes weak = rgba, strong = rgba, none = rgba;
    Deblock(none.data(), 32, 16, 4, 0);
    EXPECT_EQ(none, rgba);
    Deblock(weak.data(), 32, 16, 4, 0.25);
    Deblock(strong.data(), 32, 16, 4, 1);
    // Columns 7 and 8 lie on either side of the first vertical block edge, and row 3 is away from
    // the horizontal one. The step there is 106 - 100 = 6 before filtering.
    int before = at(rgba, 8, 3) - at(rgba, 7, 3);
    int afterWeak = at(weak, 8, 3) - at(weak, 7, 3);
    int afterStrong = at(strong, 8, 3) - at(strong, 7, 3);
    EXPECT_LT(afterWeak, before);
    // Equal is allowed here: with a step of only 6 in whole levels, the weak filter may already
    // have closed as much as the strong one.
    EXPECT_LE(afterStrong, afterWeak);
    EXPECT_LT(at(strong, 3, 8) - at(strong, 3, 7), at(rgba, 3, 8) - at(rgba, 3, 7));
    // Away from the block edges, and across the hard edge, nothing moves.
    EXPECT_EQ(at(strong, 4, 4), at(rgba, 4, 4));
    // Columns 23 and 24 are the two sides of the hard edge. It is a block edge as well, so only
    // the size of its step keeps the filter away.
    EXPECT_EQ(at(strong, 24, 2), 250);
    EXPECT_EQ(at(strong, 23, 2), at(rgba, 23, 2));
    // Alpha stays.
    for (size_t i = 3; i < strong.size(); i += 4)
        ASSERT_EQ(strong[i], 255);
}

TEST(Bitmaps, JpegFourDeblocks) {
    Image img = Opaque(Picture(32, 32));
    Bytes jpeg = writer::EncodeJpeg(img, 10);  // blocky
    Surface plain = DecodeBitmap(Code(TagCode::DefineBitsJpeg2), jpeg);
    Surface filtered = DecodeBitmap(Code(TagCode::DefineBitsJpeg4),
                                    AfterId(writer::DefineBitsJpeg4Body(1, 256, jpeg, {})));
    EXPECT_NE(filtered.pixels, plain.pixels);
    // At most the filter's step across a vertical and a horizontal edge.
    EXPECT_LE(MaxDiff(filtered.pixels, plain.pixels), 12);
}

// zlib data of n zero bytes, made in pieces (a few hundred KB for 256 MB).
Bytes ZerosZlib(size_t n) {
    // Zeroing the struct leaves the allocator fields null, which zlib reads before it sets
    // anything up and takes as a request for its default allocator.
    z_stream zs{};
    deflateInit(&zs, 1);
    // One megabyte of zeros is fed in again and again, so the n bytes never exist in memory at
    // once; 256 MB takes 256 rounds.
    Bytes zeros(1 << 20, 0), out, chunk(1 << 16);
    for (size_t done = 0; done < n;) {
        size_t take = std::min(zeros.size(), n - done);
        done += take;
        zs.next_in = zeros.data();
        zs.avail_in = static_cast<uInt>(take);
        // Only the last piece may finish the stream, as deflate takes no more input after that. n
        // must be above 0: otherwise the loop never runs and the result is empty, not a valid
        // empty stream.
        int flush = done == n ? Z_FINISH : Z_NO_FLUSH;
        // A chunk filled to the end may mean that more output is waiting, so deflate is called
        // again until it leaves room. The part kept is the chunk less the avail_out bytes not
        // written.
        do {
            zs.next_out = chunk.data();
            zs.avail_out = static_cast<uInt>(chunk.size());
            deflate(&zs, flush);
            out.insert(out.end(), chunk.begin(), chunk.end() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

// A PNG of the given header whose image data is `zlib`.
Bytes PngOf(uint32_t w, uint32_t h, const Bytes& zlib) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Writes a chunk as PNG lays it out: length, type, data and checksum, the numbers with their
    // high byte first.
    auto chunk = [&](const char* type, const Bytes& data) {
        uint32_t n = static_cast<uint32_t>(data.size());
        png.insert(png.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                               static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        // The checksum covers type and data, while the length counts the data alone, so the two
        // are joined only after n is taken. The checksum has to be right: a decoder may otherwise
        // refuse the chunk before it reaches the header values or the data under test.
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
        png.insert(png.end(), body.begin(), body.end());
        png.insert(png.end(), {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                               static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
    };
    Bytes ihdr = {static_cast<uint8_t>(w >> 24),
                  static_cast<uint8_t>(w >> 16),
                  static_cast<uint8_t>(w >> 8),
                  static_cast<uint8_t>(w),
                  static_cast<uint8_t>(h >> 24),
                  static_cast<uint8_t>(h >> 16),
                  static_cast<uint8_t>(h >> 8),
                  static_cast<uint8_t>(h),
                  8,
                  6,
                  0,
                  0,
                  0};  // 8-bit RGBA
    chunk("IHDR", ihdr);
    chunk("IDAT", zlib);
    chunk("IEND", {});
    return png;
}

// A JPEG whose frame header states another size.
Bytes JpegClaiming(uint16_t w, uint16_t h, bool progressive = false) {
    // The compressed data stays that of an 8 x 8 picture; only the stated size changes. This shows
    // whether memory is taken on the header's word alone.
    const Image pic = Opaque(Picture(8, 8));
    Bytes jpeg = progressive ? writer::EncodeProgressiveJpeg(pic, 50) : writer::EncodeJpeg(pic, 50);
    for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
        // SOF0 or SOF2: length, precision, height, width
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // The marker and the length take two bytes each and the precision one, so the height
            // starts at offset 5, high byte first. A height of 1500 is stored as 5 and 220, as 5 *
            // 256 + 220 = 1500.
            jpeg[i + 5] = static_cast<uint8_t>(h >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(h);
            jpeg[i + 7] = static_cast<uint8_t>(w >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(w);
            break;
        }
    }
    return jpeg;
}

// A JPEG whose first Huffman table claims 257 codes.
Bytes JpegWithLongHuffmanTable() {
    Bytes jpeg = writer::EncodeJpeg(Opaque(Picture(8, 8)), 50);
    for (size_t i = 0; i + 21 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {  // DHT: length, class and id, 16 counts
            // Leaves 255 codes of 16 bits, and the line after adds 2 codes of 15 bits: 257 in all.
            // Each count fits its byte, so only a check of the sum can notice it. The segment's
            // length is not changed.
            for (size_t k = 0; k < 16; ++k)
                jpeg[i + 5 + k] = k < 15 ? 0 : 255;
            jpeg[i + 5 + 14] = 2;
            break;
        }
    }
    return jpeg;
}

// A JPEG whose scan decodes its second component with DC table 3, which no
// segment defines.
Bytes JpegWithUndefinedTable() {
    Bytes jpeg = writer::EncodeJpeg(Opaque(Picture(8, 8)), 50);
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {  // SOS: length, count, (id, tables)...
            // After the marker, the length and the count come two bytes for each component, so
            // offset 8 holds the tables of the second. The high half picks DC table 3, the low
            // half AC table 1.
            jpeg[i + 8] = 0x31;
            break;
        }
    }
    return jpeg;
}

// The highest resident size the process ever had, which Linux gives in kilobytes. It never falls,
// so a difference of two readings shows only growth past the earlier peak.
size_t PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<size_t>(u.ru_maxrss);
}

// Each case either fails with a FormatError whose message holds the given text, or decodes to the
// size its header states. Both ways the growth in peak memory is checked afterwards.
TEST(Bitmaps, HostileBitmapsFailCleanly) {
    // Made once, before the first reading of the peak, and shared by the cases. It inflates to 256
    // MB, more than the 160 MB a decode may add.
    const Bytes bomb = ZerosZlib(size_t{256} << 20);
    Bytes gifHuge = writer::EncodeGif(Palette());
    // A GIF starts with a six-byte signature, and the screen's width and height follow as two
    // bytes each.
    gifHuge[6] = gifHuge[7] = gifHuge[8] = gifHuge[9] = 0xFF;  // screen 65535 x 65535
    Bytes lossless = AfterId(writer::DefineBitsLosslessBody(1, Picture(), 5, true));
    Bytes jpeg3 = AfterId(writer::DefineBitsJpeg3Body(1, writer::EncodeJpeg(Picture()), {}));

    struct Case {
        const char* name;
        uint16_t tag;
        Bytes body;
        const char* error;  // part of the message; null: decodes, the size the header says
    };
    const std::vector<Case> cases = {
        {"lossless claiming 65535 x 65535", Code(TagCode::DefineBitsLossless2),
         AfterId(writer::LosslessBodyOf(1, 5, 65535, 65535, 0, writer::Deflate(Bytes(64)))),
         "beyond the limits"},
        {"zlib bomb in a lossless bitmap", Code(TagCode::DefineBitsLossless),
         AfterId(writer::LosslessBodyOf(1, 5, 100, 100, 0, bomb)), nullptr},
        {"zlib bomb in a colour-mapped bitmap", Code(TagCode::DefineBitsLossless2),
         AfterId(writer::LosslessBodyOf(1, 3, 64, 64, 255, bomb)), nullptr},
        {"zlib bomb in an alpha plane", Code(TagCode::DefineBitsJpeg3),
         [&] {
             Bytes jpeg = writer::EncodeJpeg(Picture());
             Bytes b = AfterId(writer::DefineBitsJpeg3Body(1, jpeg, {}));
             // Keeps the 4-byte offset of the alpha data and the JPEG, and drops whatever the
             // writer put behind them. The offset still points just past the JPEG, where the bomb
             // now begins.
             b.resize(4 + jpeg.size());
             b.insert(b.end(), bomb.begin(), bomb.end());
             return b;
         }(),
         nullptr},
        {"JPEG claiming 65535 x 65535", Code(TagCode::DefineBitsJpeg2), JpegClaiming(65535, 65535),
         "beyond the limits"},
        {"JPEG Huffman table of 257 codes", Code(TagCode::DefineBitsJpeg2),
         JpegWithLongHuffmanTable(), "more than 256 codes"},
        {"JPEG scan with an undefined Huffman table", Code(TagCode::DefineBitsJpeg2),
         JpegWithUndefinedTable(), "never defined"},
        {"JPEG claiming far more than its data", Code(TagCode::DefineBitsJpeg2),
         JpegClaiming(2000, 1500), nullptr},
        {"progressive JPEG claiming 65535 x 65535", Code(TagCode::DefineBitsJpeg2),
         JpegClaiming(65535, 65535, true), "beyond the limits"},
        {"progressive JPEG claiming far more than its data", Code(TagCode::DefineBitsJpeg2),
         JpegClaiming(2000, 1500, true), "does not decode"},
        {"PNG claiming 65535 x 65535", Code(TagCode::DefineBitsJpeg2),
         PngOf(65535, 65535, writer::Deflate(Bytes(100))), "beyond the limits"},
        {"zlib bomb in a PNG", Code(TagCode::DefineBitsJpeg2), PngOf(64, 64, bomb), "decode"},
        {"GIF claiming 65535 x 65535", Code(TagCode::DefineBitsJpeg2), gifHuge,
         "beyond the limits"},
        {"unknown lossless format", Code(TagCode::DefineBitsLossless),
         AfterId(writer::LosslessBodyOf(1, 7, 4, 4, 0, writer::Deflate(Bytes(64)))),
         "unknown lossless bitmap format"},
        {"lossless header cut off", Code(TagCode::DefineBitsLossless), {5, 4, 0}, "cut off"},
        {"empty lossless bitmap", Code(TagCode::DefineBitsLossless),
         AfterId(writer::LosslessBodyOf(1, 5, 0, 10, 0, writer::Deflate(Bytes(64)))),
         "empty bitmap"},
        {"corrupt zlib in a lossless bitmap", Code(TagCode::DefineBitsLossless),
         [&] {
             Bytes b = lossless;
             // The format, width and height take five bytes and the zlib header two more. Starting
             // at 7 leaves all of them whole, so the damage is met while inflating and not in a
             // header check.
             for (size_t i = 7; i < b.size(); ++i)
                 b[i] ^= 0x5A;
             return b;
         }(),
         "zlib"},
        {"alpha offset beyond the tag",
         Code(TagCode::DefineBitsJpeg3),
         {0xFF, 0xFF, 0, 0, 1, 2},
         "alpha data offset"},
        {"JPEG4 header cut off", Code(TagCode::DefineBitsJpeg4), {0, 0, 0, 0, 1}, "cut off"},
        {"no JPEG at all", Code(TagCode::DefineBitsJpeg2), Bytes(40, 0x11), "no JPEG data"},
        {"JPEG tables without an image", Code(TagCode::DefineBitsJpeg2),
         writer::SplitJpegTables(writer::EncodeJpeg(Picture())).tables, "header missing"},
        {"not a bitmap tag", Code(TagCode::DefineShape), {1, 2, 3}, "not a bitmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = PeakKilobytes();
        try {
            Surface s = DecodeBitmap(c.tag, c.body);
            // A case that should have failed but decoded is reported here, and the size checks
            // still run after it.
            EXPECT_EQ(c.error, nullptr) << "decoded";
            int w = 0, h = 0;
            ASSERT_TRUE(BitmapSize(c.tag, c.body, {}, &w, &h));
            EXPECT_EQ(s.width, w);
            EXPECT_EQ(s.height, h);
            EXPECT_TRUE(ValidPremultiplied(s));
        } catch (const FormatError& e) {
            // A case that should decode but throws stops the test here, since there is no text to
            // look for.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        // Beyond what is already held, no decode takes more than the largest
        // it could need for the pixels allowed here (a 2000 x 1500 JPEG).
        EXPECT_LT(PeakKilobytes() - before, size_t{160} << 10);
    }
}

// A bitmap cut anywhere fails with a message or decodes what it holds.
TEST(Bitmaps, CutBitmapsFailCleanly) {
    const Image pic = Picture(20, 12);
    const std::vector<std::pair<uint16_t, Bytes>> bodies = {
        {Code(TagCode::DefineBitsLossless2),
         AfterId(writer::DefineBitsLosslessBody(1, pic, 5, true))},
        {Code(TagCode::DefineBitsLossless),
         AfterId(writer::DefineBitsLosslessBody(1, Opaque(Palette()), 3, false))},
        {Code(TagCode::DefineBitsJpeg3),
         AfterId(writer::DefineBitsJpeg3Body(1, writer::EncodeJpeg(pic), writer::AlphaPlane(pic)))},
        {Code(TagCode::DefineBitsJpeg2), writer::EncodePng(pic)},
        {Code(TagCode::DefineBitsJpeg2), writer::EncodeGif(Palette())},
    };
    for (const auto& [tag, body] : bodies) {
        // Tries each length from nothing at all to one byte short of the whole, so the cut falls
        // once in each header field, table and data block.
        for (size_t n = 0; n < body.size(); ++n) {
            Bytes cut(body.begin(), body.begin() + static_cast<long>(n));
            try {
                Surface s = DecodeBitmap(tag, cut);
                EXPECT_GT(s.width, 0);
                EXPECT_TRUE(ValidPremultiplied(s)) << tag << " cut at " << n;
            } catch (const FormatError& e) {
                // Only FormatError is caught: any other exception leaves the test body, and the
                // test fails.
                EXPECT_STRNE(e.what(), "");
            }
        }
    }
}

// Stored colours above their alpha come out clamped: compositing relies on it.
TEST(Bitmaps, PremultipliedColoursStayValid) {
    // The bytes are in the stored order, alpha first, while the surface has alpha last. In the
    // first pixel 200, 5 and 255 are held to the alpha of 10 and come out as 10, 5, 10. A colour
    // is only lowered, never scaled: 5 stays 5.
    Bytes argb = {10,  200, 5,   255,  // A = 10 with colours above it
                  0,   255, 255, 255,  // transparent with colour
                  255, 1,   2,   3,    // opaque
                  128, 128, 100, 129};
    Bytes body = AfterId(writer::LosslessBodyOf(1, 5, 2, 2, 0, writer::Deflate(argb)));
    Surface s = DecodeBitmap(Code(TagCode::DefineBitsLossless2), body);
    EXPECT_EQ(s.pixels, (Bytes{10, 5, 10, 10, 0, 0, 0, 0, 1, 2, 3, 255, 128, 100, 128, 128}));
}

// Colour indices beyond the table, and pixels the data stops short of, are transparent.
TEST(Bitmaps, MissingColoursAreTransparent) {
    // Two table entries, then a row of indices 0, 1, 2, 9 and no second row.
    Bytes data = {255, 0, 0, 0, 255, 0, 0, 1, 2, 9};
    // The last number before the data is the table's size less one, so 1 means two colours. The
    // width of 4 needs no row padding, and the four indices make up the whole first row.
    Bytes body = AfterId(writer::LosslessBodyOf(1, 3, 4, 2, 1, writer::Deflate(data)));
    Surface s = DecodeBitmap(Code(TagCode::DefineBitsLossless), body);
    ASSERT_EQ(s.width, 4);
    // Indices 0 and 1 give opaque red and green. Indices 2 and 9 lie past the table and the second
    // row has no data, so the rest of the 4 * 2 * 4 = 32 bytes is zero.
    Bytes want = {255, 0, 0, 255, 0, 255, 0, 255};
    want.resize(32, 0);
    EXPECT_EQ(s.pixels, want);
}

}  // namespace
}  // namespace zel::swf::images
