/*
 * Encodes images as JPEG, PNG and GIF and wraps picture data in the bodies of SWF bitmap tags. The
 * image encoders check the size first, then either hand the pixels to stb_image_write or build the
 * stream themselves. The tag functions lay out fields with BitWriter and compress pixel or alpha
 * data through Deflate. The progressive JPEG and the GIF encoder trade compression for simplicity:
 * their codes have a fixed length, so no statistics or dictionary are needed.
 */
#include "swf/writer/bitmap_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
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

// The output callback for stb_image_write. It may be called several times for one picture, so it
// adds to the vector behind `context` instead of replacing it.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* b = static_cast<const uint8_t*>(data);
    out->insert(out->end(), b, b + size);
}

// Gives tightly packed rows, with alpha only when n is 4; any other n yields three bytes a pixel.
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
    // The sides end up in 16-bit fields, hence 65535. The sign tests come first, so the casts in
    // the product never see a negative number.
    if (img.width <= 0 || img.height <= 0 || img.width > 65535 || img.height > 65535 ||
        img.pixels.size() != static_cast<size_t>(img.width) * img.height)
        throw std::invalid_argument("image of a bad size");
}

// The bits of GIF's LZW codes, least significant first.
class CodeWriter {
  public:
    void Put(uint32_t code, unsigned width) {
        // A code must fit in `width`, or its upper bits would run into the next code. Under 8 bits
        // are left over from earlier calls, so the 9-bit codes of a 256-colour picture fit in acc_
        // with room to spare. Code 4 and then code 1, both 3 bits wide, give 4 | 1 << 3 = 12.
        acc_ |= code << used_;
        used_ += width;
        while (used_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            used_ -= 8;
        }
    }
    std::vector<uint8_t> Finish() {
        // The unused high bits of the last byte stay zero.
        if (used_ > 0) bytes_.push_back(static_cast<uint8_t>(acc_));
        return std::move(bytes_);
    }

  private:
    std::vector<uint8_t> bytes_;
    uint32_t acc_ = 0;
    unsigned used_ = 0;
};

// Rounded c * a / 255 without a division. For c = 200 and a = 128, t is 25728 and the result 100;
// with a = 255 the colour comes back unchanged.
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

namespace {

// Entropy-coded bits, most significant first, 0xFF bytes stuffed.
class JpegBits {
  public:
    // Bits go straight to the end of `out`, so the scan's header segment has to be there before
    // the first Put, and nothing else may append until Finish.
    explicit JpegBits(std::vector<uint8_t>& out) : out_(out) {}
    void Put(uint32_t bits, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            acc_ = static_cast<uint8_t>(acc_ << 1 | ((bits >> i) & 1));
            if (++used_ == 8) Flush();
        }
    }
    // The last byte filled with ones, as a scan ends.
    void Finish() {
        // Padding goes through Put, so a final byte that becomes 0xFF is stuffed as well. On a
        // byte boundary nothing is added.
        while (used_ != 0)
            Put(1, 1);
    }

  private:
    void Flush() {
        out_.push_back(acc_);
        // A zero after 0xFF tells the decoder that this is data and not a marker.
        if (acc_ == 0xFF) out_.push_back(0);
        acc_ = 0;
        used_ = 0;
    }
    std::vector<uint8_t>& out_;
    uint8_t acc_ = 0;
    unsigned used_ = 0;
};

// The magnitude category of a coefficient and its extra bits.
unsigned Category(int v) {
    // Counts the bits of the magnitude: 0 gives 0, 5 and -5 give 3.
    unsigned n = 0;
    for (int a = std::abs(v); a; a >>= 1)
        ++n;
    return n;
}
// A negative value is stored as the complement of its magnitude's bits: -5 with n = 3 becomes -5 +
// 8 - 1 = 2, binary 010, where 5 is 101. A leading 0 bit thus marks a negative number.
uint32_t Extra(int v, unsigned n) {
    return static_cast<uint32_t>(v < 0 ? v + (1 << n) - 1 : v);
}

// The stored length counts its own two bytes but not the marker, so `body` may hold at most 65533
// bytes. It is written high byte first, which is why BitWriter is not used here.
void Segment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
    out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8),
                           static_cast<uint8_t>(body.size() + 2)});
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

std::vector<uint8_t> EncodeProgressiveJpeg(const Image& img, int quality) {
    CheckImage(img);
    const double pi = 3.14159265358979323846;
    // Zigzag position k to natural index.
    int zigzag[64];
    // Walks the 15 antidiagonals, going down on odd ones and up on even ones, and skips positions
    // outside the 8x8 block. The order starts 0, 1, 8, 16, 9, 2.
    for (int s = 0, k = 0; s < 15; ++s)
        for (int i = 0; i <= s; ++i) {
            int row = s % 2 ? i : s - i, col = s - row;
            if (row < 8 && col < 8) zigzag[k++] = row * 8 + col;
        }
    // One quantiser a frequency, coarser with it and at lower qualities.
    const double scale = (101 - std::clamp(quality, 1, 100)) / 25.0;
    // At quality 90 the scale is 0.44, so the first entry is 0.88, rounded to 1, and the last 44 *
    // 0.44, rounded to 19. The lower bound of 1 matters at high qualities, where a rounded 0 would
    // later be a divisor.
    uint8_t quant[64];
    for (int i = 0; i < 64; ++i)
        quant[i] = static_cast<uint8_t>(
            std::clamp(static_cast<int>(std::lround((2 + 3 * (i / 8 + i % 8)) * scale)), 1, 255));
    // Every component's blocks, quantised, edge pixels repeated past the picture.
    const int bw = (img.width + 7) / 8, bh = (img.height + 7) / 8;
    // Blocks are kept in natural order, row by row; zigzag is applied only when they are written.
    // All components have equally many blocks, as none is subsampled.
    std::vector<std::array<int, 64>> blocks[3];
    for (auto& b : blocks)
        b.resize(static_cast<size_t>(bw) * bh);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            double px[3][64];
            for (int i = 0; i < 64; ++i) {
                // With a width of 10, the second block covers columns 8 to 15, and columns 10 to
                // 15 repeat column 9.
                const Rgba& c = img.At(std::min(bx * 8 + i % 8, img.width - 1),
                                       std::min(by * 8 + i / 8, img.height - 1));
                // JPEG's YCbCr conversion. The transform wants values around zero, so luma is
                // shifted by 128, and the chroma offset of 128 is left out because the same shift
                // would cancel it.
                px[0][i] = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b - 128;
                px[1][i] = -0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
                px[2][i] = 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
            }
            for (int comp = 0; comp < 3; ++comp)
                for (int i = 0; i < 64; ++i) {
                    // The plain 64-term DCT sum for each coefficient, with u the horizontal and v
                    // the vertical frequency. It is slow for large pictures but needs no tables.
                    int u = i % 8, v = i / 8;
                    double sum = 0;
                    for (int j = 0; j < 64; ++j)
                        sum += px[comp][j] * std::cos((2 * (j % 8) + 1) * u * pi / 16) *
                               std::cos((2 * (j / 8) + 1) * v * pi / 16);
                    // Scaling by cu * cv / 4 makes the first coefficient 8 times the block's mean,
                    // so luma lies between -1024 and 1016 before quantising.
                    double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                    const int limit = i ? 1023 : 2047;  // what categories 10 and 11 hold
                    blocks[comp][static_cast<size_t>(by) * bw + bx][i] = std::clamp(
                        static_cast<int>(std::lround(sum * cu * cv / 4 / quant[i])), -limit, limit);
                }
        }
    // Huffman tables of fixed-length codes: DC categories 0..11 in 4 bits,
    // the 162 AC symbols (EOB, ZRL, runs 0..15 of categories 1..10) in 8.
    std::vector<uint8_t> acSymbols = {0x00, 0xF0};
    for (int run = 0; run < 16; ++run)
        for (int cat = 1; cat <= 10; ++cat)
            acSymbols.push_back(static_cast<uint8_t>(run << 4 | cat));
    // Huffman codes of one length are handed out in symbol order from 0, so a symbol's position in
    // the list is its code. The list here and the one in the DHT segment must stay the same. With
    // 162 of 256 codes taken, the all-ones code, which JPEG forbids, stays free.
    std::map<uint8_t, uint32_t> acCode;
    for (size_t i = 0; i < acSymbols.size(); ++i)
        acCode[acSymbols[i]] = static_cast<uint32_t>(i);

    std::vector<uint8_t> out = {0xFF, 0xD8};
    // The leading 0 means 8-bit entries for table 0. The entries follow in zigzag order, unlike
    // quant itself.
    std::vector<uint8_t> dqt = {0};
    for (int k = 0; k < 64; ++k)
        dqt.push_back(quant[zigzag[k]]);
    Segment(out, 0xDB, dqt);
    // Sample precision, then height before width, then the component count.
    std::vector<uint8_t> sof = {8,
                                static_cast<uint8_t>(img.height >> 8),
                                static_cast<uint8_t>(img.height),
                                static_cast<uint8_t>(img.width >> 8),
                                static_cast<uint8_t>(img.width),
                                3};
    // 0x11 is one block each way per component, which gives full-resolution chroma; all three use
    // quantiser table 0.
    for (uint8_t id = 1; id <= 3; ++id)
        sof.insert(sof.end(), {id, 0x11, 0});
    // 0xC2 marks a progressive frame, which is what permits the split into DC and AC scans below.
    Segment(out, 0xC2, sof);
    // DC table 0: 16 counts, one for each code length, then the symbols. Twelve symbols of length
    // 4 in ascending order make each category its own code.
    std::vector<uint8_t> dht = {0x00};
    for (int len = 1; len <= 16; ++len)
        dht.push_back(len == 4 ? 12 : 0);
    for (uint8_t cat = 0; cat < 12; ++cat)
        dht.push_back(cat);
    // The same segment goes on with AC table 0, the high nibble 1 meaning AC.
    dht.push_back(0x10);
    for (int len = 1; len <= 16; ++len)
        dht.push_back(len == 8 ? static_cast<uint8_t>(acSymbols.size()) : 0);
    dht.insert(dht.end(), acSymbols.begin(), acSymbols.end());
    Segment(out, 0xC4, dht);

    // The DC scan, interleaved: each block's difference from the one before.
    Segment(out, 0xDA, {3, 1, 0, 2, 0, 3, 0, 0, 0, 0});
    {
        JpegBits bits(out);
        // One predictor for each component, starting at 0 for the scan.
        int last[3] = {};
        for (size_t b = 0; b < blocks[0].size(); ++b)
            for (int comp = 0; comp < 3; ++comp) {
                // Differences stay within category 11, the last in the table: the widest luma
                // step, from -1024 to 1016, is 2040, which has 11 bits.
                int diff = blocks[comp][b][0] - last[comp];
                last[comp] = blocks[comp][b][0];
                unsigned n = Category(diff);
                // The category is written as its own 4-bit code, then its extra bits; a difference
                // of 0 has none.
                bits.Put(n, 4);
                bits.Put(Extra(diff, n), n);
            }
        bits.Finish();
    }
    // The AC bands of each component, one scan each.
    for (int comp = 0; comp < 3; ++comp)
        for (auto [first, last] : {std::pair{1, 5}, std::pair{6, 63}}) {
            // One component, its id, tables 0, then the first and last zigzag positions of the
            // band. The final 0 means that coefficients come at full precision, so no refining
            // scans follow.
            Segment(out, 0xDA,
                    {1, static_cast<uint8_t>(comp + 1), 0, static_cast<uint8_t>(first),
                     static_cast<uint8_t>(last), 0});
            JpegBits bits(out);
            for (const auto& block : blocks[comp]) {
                // Zeros are counted within one block and band; the count does not carry over into
                // the next block.
                int run = 0;
                for (int k = first; k <= last; ++k) {
                    int v = block[static_cast<size_t>(zigzag[k])];
                    if (v == 0) {
                        ++run;
                        continue;
                    }
                    // A symbol has room for a run of 15 only, so longer ones first spend 0xF0
                    // codes of 16 zeros each. A run of 35 takes two of them and leaves 3 for the
                    // symbol. This happens only once a nonzero value is found, so trailing zeros
                    // never cost such codes.
                    for (; run > 15; run -= 16)
                        bits.Put(acCode[0xF0], 8);
                    unsigned n = Category(v);
                    // The high nibble is the run, the low one the category. The clamp to 1023
                    // keeps the category at 10 or below, so the lookup finds a listed symbol
                    // instead of inserting a code of 0.
                    bits.Put(acCode[static_cast<uint8_t>(run << 4 | n)], 8);
                    bits.Put(Extra(v, n), n);
                    run = 0;
                }
                // Ends the band for this block alone. When the band's last coefficient is nonzero,
                // run is 0 and the code must be left out, or the decoder would apply it to the
                // next block.
                if (run > 0) bits.Put(acCode[0x00], 8);  // the rest of the band is zero
            }
            bits.Finish();
        }
    out.insert(out.end(), {0xFF, 0xD9});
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
    // Entry 0 is taken before any colour is seen, so opaque pixels cannot be given the transparent
    // index.
    if (transparent) palette.push_back({0, 0, 0, 0});
    std::vector<uint8_t> pixels;
    pixels.reserve(img.pixels.size());
    for (const Rgba& c : img.pixels) {
        if (c.a == 0) {
            pixels.push_back(0);
            continue;
        }
        // Alpha is not part of the key: partly transparent pixels count as opaque ones of the same
        // colour.
        uint32_t key = static_cast<uint32_t>(c.r) << 16 | c.g << 8 | c.b;
        auto it = index.find(key);
        if (it == index.end()) {
            // Indices are one byte, so 256 entries is the limit, the transparent one included.
            if (palette.size() >= 256) throw std::invalid_argument("more than 255 colours");
            it = index.emplace(key, static_cast<uint8_t>(palette.size())).first;
            palette.push_back({c.r, c.g, c.b, 255});
        }
        pixels.push_back(it->second);
    }
    // A GIF colour table has a power of two entries, at least 2. Five colours give 3 bits and a
    // table padded to 8.
    unsigned bits = 1;
    while ((1u << bits) < palette.size())
        ++bits;
    palette.resize(size_t{1} << bits);

    BitWriter w;
    for (char ch : std::string("GIF89a"))
        w.U8(static_cast<uint8_t>(ch));
    w.U16(static_cast<uint16_t>(img.width));
    w.U16(static_cast<uint16_t>(img.height));
    // The low three bits hold the table size as bits - 1, which the reader turns back into 2^bits
    // entries.
    w.U8(static_cast<uint8_t>(0x80 | 0x70 | (bits - 1)));  // global table, 8-bit colour
    w.U8(0);                                               // background
    w.U8(0);                                               // aspect
    for (const Rgba& c : palette) {
        w.U8(c.r);
        w.U8(c.g);
        w.U8(c.b);
    }
    if (transparent) {
        // A graphic control extension with the transparency flag set and index 0; it has to stand
        // before the image it applies to.
        w.Bytes(std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00});
    }
    // The image descriptor: the frame at 0,0 over the whole picture, with no colour table of its
    // own and no interlacing.
    w.U8(0x2C);
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<uint16_t>(img.width));
    w.U16(static_cast<uint16_t>(img.height));
    w.U8(0);
    // LZW of literal codes only: a clear code comes before the table would
    // need a wider code, so every code has minimum size + 1 bits.
    unsigned minSize = std::max(2u, bits);
    // GIF allows no minimum size below 2, even for two colours. In that case clear is 4, end is 5
    // and codes have 3 bits.
    uint32_t clear = 1u << minSize, end = clear + 1;
    unsigned width = minSize + 1;
    CodeWriter codes;
    codes.Put(clear, width);
    uint32_t sinceClear = 0;
    for (uint8_t p : pixels) {
        // A decoder adds an entry for each code after the first one, starting at clear + 2, and
        // widens its codes when the table reaches 2 * clear. After clear - 2 pixels the next free
        // entry is 2 * clear - 1, just short of that. With clear = 4 this means a reset after
        // every 2 pixels, with entry 7 still free.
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
    // Image data is cut into sub-blocks of at most 255 bytes, each after its length: 600 bytes
    // become 255, 255 and 90. The zero length after the loop ends the list.
    for (size_t at = 0; at < data.size(); at += 255) {
        size_t n = std::min<size_t>(255, data.size() - at);
        w.U8(static_cast<uint8_t>(n));
        w.Bytes(std::span<const uint8_t>(data).subspan(at, n));
    }
    w.U8(0);
    w.U8(0x3B);
    return w.Take();
}

// Sorts the segments of a JPEG stream into two streams, each framed by its own start and end
// markers. The first two bytes are skipped without a look, and the walk stops quietly at anything
// that is not a marker.
SplitJpeg SplitJpegTables(std::span<const uint8_t> jpeg) {
    SplitJpeg s;
    s.tables = {0xFF, 0xD8};
    s.image = {0xFF, 0xD8};
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        uint8_t marker = jpeg[pos + 1];
        if (marker == 0xD9) break;
        size_t length = static_cast<size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
        // The length counts its own two bytes but not the marker. Even a length of 0 moves pos on
        // by 2, so the loop ends.
        size_t end = pos + 2 + length;
        // Scan data has no length to skip by, so the rest goes to the image, including any tables
        // that stand between later scans.
        if (marker == 0xDA) end = jpeg.size();  // the scan and everything after it
        // A segment cut short by the end of the input is copied as far as it goes.
        end = std::min(end, jpeg.size());
        auto& to = marker == 0xDB || marker == 0xC4 ? s.tables : s.image;
        to.insert(to.end(), jpeg.begin() + static_cast<long>(pos),
                  jpeg.begin() + static_cast<long>(end));
        pos = end;
    }
    s.tables.insert(s.tables.end(), {0xFF, 0xD9});
    // The end marker usually came along with the scan; it is added only where it is absent.
    if (s.image.size() < 2 || s.image[s.image.size() - 2] != 0xFF || s.image.back() != 0xD9)
        s.image.insert(s.image.end(), {0xFF, 0xD9});
    return s;
}

std::vector<uint8_t> Deflate(std::span<const uint8_t> bytes) {
    // compressBound gives the worst case, so the buffer suffices for any input; compress2 then
    // sets len to the size really used.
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
    // The size of the JPEG data lets a reader find where the alpha plane starts.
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
    // Counts the JPEG data alone, not the deblocking field that follows.
    w.U32(static_cast<uint32_t>(data.size()));
    w.U16(deblock88);
    w.Bytes(data);
    // An empty plane leaves nothing after the data, whereas the JPEG3 body above would still get a
    // zlib stream of zero bytes.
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
    // Counts from the start of data, which works for format 4 because each row before it was
    // padded too.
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
                // Colours are compared after premultiplying, so with alpha all fully transparent
                // pixels share one entry, whatever their colour was.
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
            // CheckImage has ruled out an empty picture, so the table has at least one entry; 256
            // entries are stored as 255.
            colorsMinusOne = static_cast<uint8_t>(table.size() - 1);
            for (const Rgba& c : table) {
                data.insert(data.end(), {c.r, c.g, c.b});
                if (withAlpha) data.push_back(c.a);
            }
            size_t tableBytes = data.size();
            for (int y = 0; y < img.height; ++y) {
                auto row = indices.begin() + static_cast<long>(y) * img.width;
                data.insert(data.end(), row, row + img.width);
                // Row padding is measured from the end of the table, whose own size need not be a
                // multiple of 4: three RGB colours take 9 bytes, yet a row of 5 indices still gets
                // 3 zeros.
                while ((data.size() - tableBytes) % 4)
                    data.push_back(0);
            }
            break;
        }
        case 4:
            for (int y = 0; y < img.height; ++y) {
                for (int x = 0; x < img.width; ++x) {
                    const Rgba& c = img.At(x, y);
                    // Five bits a channel under an unused top bit, high byte first, unlike the
                    // fields BitWriter writes. The colour 255, 128, 0 becomes 0x7E00.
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
                // Alpha comes first, or a filler of 255 without it. Pixels of four bytes need no
                // row padding.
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
