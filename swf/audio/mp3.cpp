/*
 * Parses layer III frame headers and walks a byte run frame by frame. NextMp3Frame tries
 * ReadMp3Header at each position and uses the byte length it computes to cut out the frame and
 * move on. No state is kept between calls: the caller's position carries the progress.
 */
#include "swf/audio/mp3.h"

namespace zel::swf::audio {

std::optional<Mp3Header> ReadMp3Header(std::span<const uint8_t> data) {
    if (data.size() < 4) return std::nullopt;
    const uint8_t b1 = data[1], b2 = data[2], b3 = data[3];
    // The sync pattern is eleven set bits: all of byte 0 and the top three of byte 1.
    if (data[0] != 0xFF || (b1 & 0xE0) != 0xE0) return std::nullopt;
    const unsigned versionBits = (b1 >> 3) & 3;
    if (versionBits == 1) return std::nullopt;      // reserved
    if (((b1 >> 1) & 3) != 1) return std::nullopt;  // layer III only
    const unsigned bitrateIndex = b2 >> 4;
    const unsigned rateIndex = (b2 >> 2) & 3;
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return std::nullopt;
    static constexpr int kBitrates1[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                           112, 128, 160, 192, 224, 256, 320};
    static constexpr int kBitrates2[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                           64, 80, 96, 112, 128, 144, 160};
    static constexpr int kRates1[3] = {44100, 48000, 32000};
    Mp3Header h;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    const int divisor = h.version == 1 ? 1 : h.version == 2 ? 2 : 4;
    // The two lower versions halve and quarter the base rates: index 0 gives 44100, 22050 or
    // 11025.
    h.rate = kRates1[rateIndex] / divisor;
    h.bitrate = h.version == 1 ? kBitrates1[bitrateIndex] : kBitrates2[bitrateIndex];
    h.channels = (b3 >> 6) == 3 ? 1 : 2;
    h.samples = h.version == 1 ? 1152 : 576;
    const size_t padding = (b2 >> 1) & 1;
    // Integer division drops the fraction, and the padding bit adds one byte: version 1 at 128
    // kbit/s and 44100 Hz gives 417, or 418 when padded.
    h.bytes =
        static_cast<size_t>((h.version == 1 ? 144 : 72) * h.bitrate * 1000 / h.rate) + padding;
    return h;
}

std::span<const uint8_t> NextMp3Frame(std::span<const uint8_t> data, size_t& pos,
                                      Mp3Header& header) {
    while (pos + 4 <= data.size()) {
        auto h = ReadMp3Header(data.subspan(pos));
        if (h && h->bytes <= data.size() - pos) {
            header = *h;
            auto frame = data.subspan(pos, h->bytes);
            pos += h->bytes;
            return frame;
        }
        // Without this exit the search would go on inside the truncated frame and might take its
        // data for a header.
        if (h) break;  // a frame cut off at the end
        ++pos;
    }
    pos = data.size();
    return {};
}

}  // namespace zel::swf::audio
