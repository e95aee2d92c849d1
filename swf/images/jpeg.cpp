#include "swf/images/jpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "swf/format/error.h"
#include "swf/images/limits.h"

namespace zel::swf::images {
namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDht = 0xC4;

// The decoder trusts what tables say and that scans name defined tables;
// both are checked here, and data that breaks them is refused.
class HuffmanCheck {
  public:
    // A DHT segment: each table's class (0 DC, 1 AC) and number (0..3), 16
    // code counts, and as many symbols as they add up to, at most 256.
    void Tables(std::span<const uint8_t> seg) {
        size_t at = 0;
        while (at < seg.size()) {
            if (seg.size() - at < 17) throw FormatError("JPEG Huffman table cut off");
            unsigned cls = seg[at] >> 4, id = seg[at] & 15;
            if (cls > 1 || id > 3) throw FormatError("bad JPEG Huffman table number");
            size_t n = 0;
            for (size_t i = 1; i <= 16; ++i)
                n += seg[at + i];
            if (n > 256) throw FormatError("JPEG Huffman table of more than 256 codes");
            defined_[cls][id] = true;
            at += 17 + n;
        }
    }
    void Frame(uint8_t marker) { progressive_ = marker == 0xC2; }
    // A scan header: the tables each component's scan decodes with must be
    // defined (a progressive scan uses the DC tables for the first DC pass,
    // the AC tables for AC passes).
    void Scan(std::span<const uint8_t> seg) {
        if (seg.empty()) throw FormatError("JPEG scan header cut off");
        size_t ns = seg[0];
        if (seg.size() < 1 + 2 * ns + 3) throw FormatError("JPEG scan header cut off");
        unsigned ss = seg[1 + 2 * ns], ah = seg[3 + 2 * ns] >> 4;
        bool dc = !progressive_ || (ss == 0 && ah == 0), ac = !progressive_ || ss > 0;
        for (size_t k = 0; k < ns; ++k) {
            unsigned td = seg[2 + 2 * k] >> 4, ta = seg[2 + 2 * k] & 15;
            if (td > 3 || ta > 3) throw FormatError("bad JPEG scan table number");
            if ((dc && !defined_[0][td]) || (ac && !defined_[1][ta]))
                throw FormatError("JPEG scan names a Huffman table never defined");
        }
    }

  private:
    bool defined_[2][4] = {};
    bool progressive_ = false;
};

bool Standalone(uint8_t marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);  // TEM, RSTn
}

class Joiner {
  public:
    Joiner() { out_ = {0xFF, kSoi}; }

    // Appends the segments of `data` until the stream ends.
    void Add(std::span<const uint8_t> data) {
        if (ended_) return;
        size_t pos = 0;
        while (pos < data.size()) {
            if (data[pos] != 0xFF) return Stop();
            while (pos < data.size() && data[pos] == 0xFF)
                ++pos;  // fill bytes
            if (pos >= data.size()) return Stop();
            uint8_t marker = data[pos++];
            if (marker == kSoi) continue;
            if (marker == kEoi) {
                if (scans_ > 0) return Stop();
                continue;
            }
            if (Standalone(marker)) {
                out_.insert(out_.end(), {0xFF, marker});
                continue;
            }
            if (data.size() - pos < 2) return Stop();
            size_t length = static_cast<size_t>(data[pos] << 8 | data[pos + 1]);
            if (length < 2 || length > data.size() - pos) return Stop();
            size_t end = pos + length;
            std::span<const uint8_t> seg = data.subspan(pos + 2, length - 2);
            if (marker == kDht) huffman_.Tables(seg);
            if (marker >= 0xC0 && marker <= 0xCF && marker != kDht && marker != 0xC8 &&
                marker != 0xCC)
                huffman_.Frame(marker);
            if (marker == kSos) {
                huffman_.Scan(seg);
                // The scan's entropy-coded data runs to the next marker that
                // is neither a stuffed FF 00 nor a restart marker.
                while (end < data.size()) {
                    if (data[end] == 0xFF && end + 1 < data.size() && data[end + 1] != 0 &&
                        !(data[end + 1] >= 0xD0 && data[end + 1] <= 0xD7))
                        break;
                    ++end;
                }
                if (scans_ >= limits::kMaxJpegScans) return Stop();
                ++scans_;
            }
            out_.push_back(0xFF);
            out_.push_back(marker);
            out_.insert(out_.end(), data.begin() + static_cast<long>(pos),
                        data.begin() + static_cast<long>(end));
            pos = end;
        }
    }
    // Tables that end oddly leave the image after them its chance.
    void ResumeBeforeScans() {
        if (scans_ == 0) ended_ = false;
    }

    std::vector<uint8_t> Take() {
        if (out_.size() <= 2) return {};
        out_.insert(out_.end(), {0xFF, kEoi});
        return std::move(out_);
    }

  private:
    void Stop() { ended_ = true; }
    std::vector<uint8_t> out_;
    HuffmanCheck huffman_;
    int scans_ = 0;
    bool ended_ = false;
};

// The weak filter across one block edge, channel by channel: p1 p0 | q0 q1
// at `at - 2 * step` .. `at + step`.
inline void FilterEdge(uint8_t* at, ptrdiff_t step, int channels, int alpha, int beta, int tc) {
    for (int c = 0; c < channels; ++c) {
        uint8_t* q = at + c;
        int p1 = q[-2 * step], p0 = q[-step], q0 = q[0], q1 = q[step];
        if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta)
            continue;
        int delta = std::clamp(((q0 - p0) * 4 + (p1 - q1) + 4) >> 3, -tc, tc);
        q[-step] = static_cast<uint8_t>(std::clamp(p0 + delta, 0, 255));
        q[0] = static_cast<uint8_t>(std::clamp(q0 - delta, 0, 255));
    }
}

}  // namespace

std::vector<uint8_t> JoinJpeg(std::span<const uint8_t> tables, std::span<const uint8_t> image) {
    Joiner j;
    j.Add(tables);
    j.ResumeBeforeScans();
    j.Add(image);
    return j.Take();
}

void Deblock(uint8_t* pixels, int width, int height, int channels, double strength) {
    if (!(strength > 0) || width < 4 || height < 4) return;
    strength = std::min(strength, 1.0);
    // Thresholds grow with the strength: a step of at most `alpha` across the
    // edge, with sides flatter than `beta`, moves by at most `tc`.
    int alpha = static_cast<int>(std::lround(4 + 28 * strength));
    int beta = static_cast<int>(std::lround(2 + 6 * strength));
    int tc = static_cast<int>(std::lround(1 + 5 * strength));
    // Colour channels only; an alpha channel keeps its values.
    int colors = std::min(channels, 3);
    ptrdiff_t px = channels, row = static_cast<ptrdiff_t>(width) * channels;
    for (int y = 0; y < height; ++y) {
        uint8_t* r = pixels + y * row;
        for (int x = 8; x + 1 < width; x += 8)
            FilterEdge(r + x * px, px, colors, alpha, beta, tc);
    }
    for (int y = 8; y + 1 < height; y += 8) {
        uint8_t* r = pixels + y * row;
        for (int x = 0; x < width; ++x)
            FilterEdge(r + x * px, row, colors, alpha, beta, tc);
    }
}

}  // namespace zel::swf::images
