/*
 * Decodes PCM, ADPCM and MP3 sound into interleaved 16-bit samples that the caller pulls by
 * frames, a frame being one sample for each channel. An event sound gets a decoder for its codec,
 * wrapped first to cut the lead-in and length and then to keep the data alive. A stream goes block
 * by block and fills movie frames without a block with silence, except for MP3, where one decoder
 * runs across all blocks. The codec decoders only view the encoded bytes, so something above them
 * must own the data. Lengths and rates can also be found without decoding.
 */
#include "swf/audio/decoder.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "swf/audio/adpcm.h"
#include "swf/audio/mp3.h"

namespace zel::swf::audio {

// The general way to skip: read into a scratch buffer and throw it away, 256 frames at a time for
// stereo. The result is smaller than asked when the sound ends first. Codec decoders fall back on
// this for the part they cannot jump over.
size_t Decoder::Skip(size_t frames) {
    int16_t scratch[512];
    const size_t per = std::size(scratch) / static_cast<size_t>(std::max(1, Channels()));
    size_t done = 0;
    while (done < frames) {
        size_t n = Read(scratch, std::min(per, frames - done));
        if (n == 0) break;
        done += n;
    }
    return done;
}

namespace {

// Bits most significant first over a span; reads past the end give zeros,
// so callers check BitsLeft first.
class Bits {
  public:
    explicit Bits(std::span<const uint8_t> d) : d_(d) {}
    // The subtraction is unsigned, so a position beyond the end would wrap to a huge count. Reads
    // and Advance therefore have to stay within what is left.
    uint64_t BitsLeft() const { return d_.size() * uint64_t{8} - pos_; }
    // Works on a window of three bytes, which limits n to 17: up to 7 bits may already be used in
    // the first byte. With position 2, n = 4 and a first byte of 0xB4, the shift is 24 - 2 - 4 =
    // 18 and the result is 13.
    uint32_t Ub(unsigned n) {
        const size_t byte = static_cast<size_t>(pos_ >> 3);
        const unsigned off = static_cast<unsigned>(pos_ & 7);
        uint32_t w = 0;
        for (size_t i = 0; i < 3; ++i)
            w = (w << 8) | (byte + i < d_.size() ? d_[byte + i] : 0u);
        pos_ += n;
        return (w >> (24 - off - n)) & ((1u << n) - 1);
    }
    // Reads a two's complement number of n bits, n at least 1. Sixteen set bits read as 65535, and
    // taking off 65536 gives -1.
    int32_t Sb(unsigned n) {
        uint32_t v = Ub(n);
        return (v & (1u << (n - 1))) ? static_cast<int32_t>(v) - (1 << n) : static_cast<int32_t>(v);
    }
    void Advance(uint64_t n) { pos_ += n; }

  private:
    std::span<const uint8_t> d_;
    uint64_t pos_ = 0;
};

class PcmDecoder final : public Decoder {
  public:
    PcmDecoder(std::span<const uint8_t> data, int rate, int channels, bool is16, bool bigEndian)
        : data_(data), rate_(rate), channels_(channels), is16_(is16), big_(bigEndian) {
        const size_t frameBytes = static_cast<size_t>(channels_) * (is16_ ? 2 : 1);
        // Only whole frames count; bytes of an incomplete last frame are never read. The channel
        // count must not be 0, as it is part of the divisor.
        total_ = data_.size() / frameBytes;
    }
    int Channels() const override { return channels_; }
    int Rate() const override { return rate_; }
    size_t Read(int16_t* out, size_t frames) override {
        const size_t n = std::min(frames, total_ - pos_);
        const size_t samples = n * static_cast<size_t>(channels_);
        // This index counts samples, not bytes, so 16-bit data doubles it below.
        size_t at = pos_ * static_cast<size_t>(channels_);
        for (size_t i = 0; i < samples; ++i, ++at) {
            if (!is16_) {
                // Eight-bit samples are unsigned around 128: 128 becomes 0, 0 becomes -32768 and
                // 255 becomes 32512.
                out[i] = static_cast<int16_t>((data_[at] - 128) * 256);
            } else {
                const uint8_t a = data_[2 * at], b = data_[2 * at + 1];
                out[i] = static_cast<int16_t>(big_ ? (a << 8) | b : (b << 8) | a);
            }
        }
        pos_ += n;
        return n;
    }
    size_t Skip(size_t frames) override {
        // Every frame has the same size, so skipping only moves the position. Clamping to the
        // frames left keeps pos_ from passing total_, on which the unsigned subtraction in Read
        // relies.
        const size_t n = std::min(frames, total_ - pos_);
        pos_ += n;
        return n;
    }

  private:
    std::span<const uint8_t> data_;
    int rate_, channels_;
    bool is16_, big_;
    size_t total_ = 0, pos_ = 0;
};

// Works out the length from the size alone, by the same rules as AdpcmDecoder::Read. Mono with
// 4-bit codes has packets of 22 + 4 * 4095 = 16402 bits. For 100 bytes, 798 bits remain after the
// code size: no full packet, but a header and 776 / 4 codes, so 195 frames.
uint64_t AdpcmFrames(std::span<const uint8_t> data, int channels) {
    if (data.empty()) return 0;
    Bits b(data);
    const unsigned bits = b.Ub(2) + 2;
    const uint64_t head = 22u * static_cast<unsigned>(channels);
    const uint64_t code = bits * static_cast<uint64_t>(channels);
    const uint64_t packet = head + code * (adpcm::kSamplesPerPacket - 1);
    uint64_t left = data.size() * uint64_t{8} - 2;
    uint64_t frames = left / packet * adpcm::kSamplesPerPacket;
    left %= packet;
    // The header of a cut-off packet already holds one frame, and each complete set of codes after
    // it adds another. Leftover bits too few for that are padding.
    if (left >= head) frames += 1 + (left - head) / code;
    return frames;
}

class AdpcmDecoder final : public Decoder {
  public:
    AdpcmDecoder(std::span<const uint8_t> data, int rate, int channels)
        : bits_(data), rate_(rate), channels_(channels) {
        // The code size stands once at the very start, ahead of the first packet. Data too short
        // to hold it keeps the default, and Read then finds no room for a header.
        if (bits_.BitsLeft() >= 2) codeBits_ = static_cast<int>(bits_.Ub(2)) + 2;
    }
    int Channels() const override { return channels_; }
    int Rate() const override { return rate_; }
    size_t Read(int16_t* out, size_t frames) override {
        const unsigned ch = static_cast<unsigned>(channels_);
        size_t n = 0;
        while (n < frames) {
            // At a packet boundary the header replaces both the sample and the step index of each
            // channel, so nothing carries over from the packet before.
            if (left_ == 0) {
                if (bits_.BitsLeft() < 22u * ch) break;
                for (unsigned c = 0; c < ch; ++c) {
                    state_[c].sample = bits_.Sb(16);
                    // Six bits give at most 63, which is inside the step table's range of 0 to 88,
                    // so no clamp is needed here.
                    state_[c].index = static_cast<int>(bits_.Ub(6));
                    *out++ = static_cast<int16_t>(state_[c].sample);
                }
                // The header's own sample has just been output as the packet's first frame, which
                // leaves 4095 codes for each channel.
                left_ = adpcm::kSamplesPerPacket - 1;
                ++n;
                continue;
            }
            // Checked for all channels together, so a frame is either written whole or not at all.
            if (bits_.BitsLeft() < static_cast<uint64_t>(codeBits_) * ch) break;
            for (unsigned c = 0; c < ch; ++c)
                *out++ = static_cast<int16_t>(state_[c].Decode(bits_.Ub(codeBits_), codeBits_));
            --left_;
            ++n;
        }
        return n;
    }
    size_t Skip(size_t frames) override {
        // Whole packets go without decoding: each starts afresh.
        const uint64_t ch = static_cast<uint64_t>(channels_);
        const uint64_t packet =
            22 * ch + static_cast<uint64_t>(codeBits_) * ch * (adpcm::kSamplesPerPacket - 1);
        size_t done = 0;
        // Jumping is possible only at a packet boundary; in the middle of one, later samples
        // depend on the codes before them. Skipping 10000 frames from a boundary jumps two
        // packets, 8192 frames, and decodes the other 1808.
        while (left_ == 0 && frames - done >= adpcm::kSamplesPerPacket &&
               bits_.BitsLeft() >= packet) {
            bits_.Advance(packet);
            done += adpcm::kSamplesPerPacket;
        }
        return done + Decoder::Skip(frames - done);
    }

  private:
    Bits bits_;
    int rate_, channels_;
    int codeBits_ = 2;
    int left_ = 0;  // codes left in the packet
    adpcm::Channel state_[2];
};

// MP3 frames pulled chunk by chunk (an event sound's one run, or the blocks
// of a stream). Frames of another rate than the first are dropped.
class Mp3Decoder final : public Decoder {
  public:
    using Chunks = std::function<std::span<const uint8_t>()>;
    // The channel count and rate reported come from this first header, not from the sound's
    // declared format. If no codec can be made, done_ is set at once, which keeps Refill from ever
    // using the null pointer.
    Mp3Decoder(Chunks next, const Mp3Header& first) : next_(std::move(next)), first_(first) {
        codec_ = CreateMp3Codec(first);
        if (!codec_) done_ = true;
    }
    int Channels() const override { return first_.channels; }
    int Rate() const override { return first_.rate; }
    size_t Read(int16_t* out, size_t frames) override {
        const size_t ch = static_cast<size_t>(first_.channels);
        size_t n = 0;
        while (n < frames) {
            if (at_ >= pcm_.size() && !Refill()) break;
            const size_t take = std::min(frames - n, (pcm_.size() - at_) / ch);
            std::copy_n(pcm_.begin() + static_cast<long>(at_), take * ch, out + n * ch);
            at_ += take * ch;
            n += take;
            // Fewer samples are left than one frame needs. Without dropping them nothing would
            // advance, and the loop would never reach Refill.
            if (take == 0) at_ = pcm_.size();  // a partial frame's remainder
        }
        return n;
    }
    size_t Skip(size_t frames) override {
        // Before anything is decoded, whole frames go by their headers alone;
        // the last few are decoded, for the bit reservoir of those after them.
        size_t done = 0;
        // With 1152 samples a frame this keeps 4608. A skip of 10000 passes five frames by header,
        // 5760 samples, and decodes the remaining 4240.
        const size_t keep = 4 * static_cast<size_t>(first_.samples);
        Mp3Header h;
        // Once a frame has been given to the codec this shortcut is closed, because pcm_ may hold
        // samples not yet read and the codec would miss the frames between.
        while (!fed_ && frames - done > keep) {
            auto f = NextFrame(h);
            if (f.empty()) return done;
            done += static_cast<size_t>(h.samples);
        }
        return done + Decoder::Skip(frames - done);
    }

  private:
    // Moves to the next chunk when the current one has no more frames; each chunk is searched by
    // itself. An empty chunk means the end, so a source must pass over empty pieces instead of
    // returning them.
    std::span<const uint8_t> NextFrame(Mp3Header& h) {
        for (;;) {
            auto f = NextMp3Frame(chunk_, pos_, h);
            if (!f.empty()) {
                if (h.rate == first_.rate) return f;
                continue;
            }
            chunk_ = next_();
            pos_ = 0;
            if (chunk_.empty()) return {};
        }
    }
    bool Refill() {
        pcm_.clear();
        at_ = 0;
        // A frame may yield no samples yet, so feeding goes on until there are some or the data
        // ends. At the end the codec is flushed once; done_ prevents a second flush. Samples
        // present when decoding fails are still handed out.
        while (!done_ && pcm_.empty()) {
            Mp3Header h;
            auto f = NextFrame(h);
            if (f.empty()) {
                codec_->Flush(pcm_);
                done_ = true;
            } else {
                fed_ = true;
                if (!codec_->Decode(f, pcm_)) done_ = true;
            }
        }
        return !pcm_.empty();
    }

    Chunks next_;
    Mp3Header first_;
    std::unique_ptr<Mp3Codec> codec_;
    std::span<const uint8_t> chunk_;
    size_t pos_ = 0;
    std::vector<int16_t> pcm_;
    // Counts single samples in pcm_, not frames.
    size_t at_ = 0;
    bool fed_ = false;
    bool done_ = false;
};

// The first frame header in a run of MP3 data.
std::optional<Mp3Header> FirstHeader(std::span<const uint8_t> data) {
    size_t pos = 0;
    Mp3Header h;
    if (NextMp3Frame(data, pos, h).empty()) return std::nullopt;
    return h;
}

// Drops `lead` frames, then ends after `limit` (0: no limit).
class Trimmed final : public Decoder {
  public:
    Trimmed(std::unique_ptr<Decoder> inner, size_t lead, uint64_t limit)
        : inner_(std::move(inner)), lead_(lead), limit_(limit) {}
    int Channels() const override { return inner_->Channels(); }
    int Rate() const override { return inner_->Rate(); }
    size_t Read(int16_t* out, size_t frames) override {
        DropLead();
        // The limit counts frames after the lead: a lead of 1000 and a limit of 5000 give the
        // inner decoder's frames 1000 to 5999. done_ cannot pass limit_, because each request is
        // cut first, so the subtraction does not wrap.
        if (limit_) frames = static_cast<size_t>(std::min<uint64_t>(frames, limit_ - done_));
        size_t n = inner_->Read(out, frames);
        done_ += n;
        return n;
    }
    size_t Skip(size_t frames) override {
        DropLead();
        if (limit_) frames = static_cast<size_t>(std::min<uint64_t>(frames, limit_ - done_));
        size_t n = inner_->Skip(frames);
        done_ += n;
        return n;
    }

  private:
    // Runs at the first Read or Skip instead of in the constructor, so making a decoder costs no
    // decoding. Clearing the lead makes it happen once.
    void DropLead() {
        if (lead_) inner_->Skip(lead_);
        lead_ = 0;
    }
    std::unique_ptr<Decoder> inner_;
    size_t lead_;
    uint64_t limit_;
    uint64_t done_ = 0;
};

// Keeps the sound's data alive as long as its decoder.
template <typename Owner>
class Holding final : public Decoder {
  public:
    Holding(std::shared_ptr<const Owner> owner, std::unique_ptr<Decoder> inner)
        : owner_(std::move(owner)), inner_(std::move(inner)) {}
    int Channels() const override { return inner_->Channels(); }
    int Rate() const override { return inner_->Rate(); }
    size_t Read(int16_t* out, size_t frames) override { return inner_->Read(out, frames); }
    size_t Skip(size_t frames) override { return inner_->Skip(frames); }

  private:
    // Declared before the decoder, so it is destroyed after it. The decoder's views into the data
    // stay valid to the last.
    std::shared_ptr<const Owner> owner_;
    std::unique_ptr<Decoder> inner_;
};

bool IsPcm(Codec c) {
    return c == Codec::Pcm || c == Codec::PcmLittle;
}

std::unique_ptr<Decoder> MakePcm(std::span<const uint8_t> data, const SoundFormat& f) {
    // The byte order is guessed only for 16-bit data under Codec::Pcm. PcmLittle names its order,
    // and 8-bit samples have none.
    const bool big = f.codec == Codec::Pcm && f.is16 && LooksBigEndian(data, f.Channels());
    return std::make_unique<PcmDecoder>(data, f.Rate(), f.Channels(), f.is16, big);
}

// The first two bytes of MP3 sound data are a signed little-endian count of samples to drop: 0x10
// 0x27 is 10000, 0xFF 0xFF is -1. Shorter data counts as 0.
int16_t Mp3Seek(std::span<const uint8_t> data) {
    return data.size() >= 2 ? static_cast<int16_t>(data[0] | (data[1] << 8)) : int16_t{0};
}

}  // namespace

// Reads the first channel both ways and takes the order whose neighbouring samples differ less,
// since real sound changes gradually. Bytes 00 01 01 01 are 256 and 257 as little-endian, a
// difference of 1, but 1 and 257 as big-endian, a difference of 256, so little wins. At most 8192
// bytes are looked at.
bool LooksBigEndian(std::span<const uint8_t> pcm16, int channels) {
    const size_t stride = 2 * static_cast<size_t>(std::max(1, channels));
    const size_t n = std::min<size_t>(pcm16.size(), 8192) / stride;
    uint64_t little = 0, big = 0;
    int prevL = 0, prevB = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = pcm16[i * stride], b = pcm16[i * stride + 1];
        const int l = static_cast<int16_t>((b << 8) | a);
        const int g = static_cast<int16_t>((a << 8) | b);
        if (i > 0) {
            little += static_cast<uint64_t>(std::abs(l - prevL));
            big += static_cast<uint64_t>(std::abs(g - prevB));
        }
        prevL = l;
        prevB = g;
    }
    // On a tie, as with silence or fewer than two frames, the answer is little-endian.
    return big < little;
}

// Gives null for a missing sound, an unsupported codec, or MP3 data in which no frame is found;
// callers have to expect that.
std::unique_ptr<Decoder> MakeDecoder(std::shared_ptr<const SoundDef> sound) {
    if (!sound) return nullptr;
    const SoundFormat& f = sound->format;
    std::span<const uint8_t> data(sound->data);
    std::unique_ptr<Decoder> d;
    size_t lead = 0;
    if (IsPcm(f.codec)) {
        d = MakePcm(data, f);
    } else if (f.codec == Codec::Adpcm) {
        d = std::make_unique<AdpcmDecoder>(data, f.Rate(), f.Channels());
    } else if (f.codec == Codec::Mp3) {
        // The frames start after the two seek bytes. The minimum keeps subspan within data that is
        // shorter than that.
        auto frames = data.subspan(std::min<size_t>(2, data.size()));
        auto first = FirstHeader(frames);
        if (!first) return nullptr;
        // A negative seek drops nothing here, as there are no earlier frames for it to reach into.
        lead = static_cast<size_t>(std::max<int>(0, Mp3Seek(data)));
        // The source hands out the whole run once and then an empty span, which Mp3Decoder takes
        // as the end. The lambda is mutable so that it can remember this.
        bool given = false;
        d = std::make_unique<Mp3Decoder>(
            [frames, given]() mutable {
                if (given) return std::span<const uint8_t>{};
                given = true;
                return frames;
            },
            *first);
    } else {
        return nullptr;  // Nellymoser and Speex play silent
    }
    // A sample count of 0 reaches Trimmed as "no limit", and the sound then plays until its data
    // runs out.
    d = std::make_unique<Trimmed>(std::move(d), lead, sound->sampleCount);
    return std::make_unique<Holding<SoundDef>>(std::move(sound), std::move(d));
}

// Finds the length from sizes and frame headers alone, applying the seek and the declared sample
// count as MakeDecoder does. Data without a usable format or MP3 frame counts as 0.
uint64_t CountFrames(const SoundDef& sound) {
    const SoundFormat& f = sound.format;
    std::span<const uint8_t> data(sound.data);
    uint64_t n = 0;
    if (IsPcm(f.codec)) {
        n = data.size() / (static_cast<size_t>(f.Channels()) * (f.is16 ? 2 : 1));
    } else if (f.codec == Codec::Adpcm) {
        n = AdpcmFrames(data, f.Channels());
    } else if (f.codec == Codec::Mp3) {
        auto frames = data.subspan(std::min<size_t>(2, data.size()));
        auto first = FirstHeader(frames);
        if (!first) return 0;
        size_t pos = 0;
        Mp3Header h;
        while (!NextMp3Frame(frames, pos, h).empty()) {
            // Frames of another rate are left out because Mp3Decoder drops them too.
            if (h.rate == first->rate) n += static_cast<uint64_t>(h.samples);
        }
        // Taking off no more than n keeps the unsigned count from wrapping: 500 frames with a seek
        // of 1000 give 0.
        n -= std::min<uint64_t>(n, static_cast<uint64_t>(std::max<int>(0, Mp3Seek(data))));
    } else {
        return 0;
    }
    if (sound.sampleCount) n = std::min<uint64_t>(n, sound.sampleCount);
    return n;
}

// An MP3's first frame header decides over the declared format, in agreement with the rate
// Mp3Decoder reports. Without any frame the declared rate stands.
int DecodedRate(const SoundDef& sound) {
    if (sound.format.codec == Codec::Mp3) {
        std::span<const uint8_t> data(sound.data);
        if (auto h = FirstHeader(data.subspan(std::min<size_t>(2, data.size())))) return h->rate;
    }
    return sound.format.Rate();
}

// ---------------------------------------------------------------------------

namespace {

class StreamDecoder final : public Decoder {
  public:
    StreamDecoder(std::shared_ptr<const StreamData> s, size_t block)
        : s_(std::move(s)), next_(block) {
        const SoundFormat& f = s_->head.stream;
        rate_ = f.Rate();
        channels_ = f.Channels();
        // Starting at the first block's own frame means that no silence is put in for the movie
        // frames before it.
        if (next_ < s_->blocks.size()) expected_ = s_->blocks[next_].frame;
        if (f.codec == Codec::Mp3) StartMp3();
    }
    int Channels() const override { return channels_; }
    int Rate() const override { return rate_; }
    size_t Read(int16_t* out, size_t frames) override {
        const size_t ch = static_cast<size_t>(channels_);
        size_t n = 0;
        while (n < frames) {
            // The order of these steps matters: pending silence comes before any sound, then the
            // current block is used up, and only then is the next one opened.
            if (silence_ > 0) {
                const size_t k = static_cast<size_t>(std::min<uint64_t>(silence_, frames - n));
                std::fill_n(out + n * ch, k * ch, int16_t{0});
                silence_ -= k;
                n += k;
                continue;
            }
            // MP3 never gets to NextBlock, because its chunk source moves next_ along itself.
            if (mp3_) return n + mp3_->Read(out + n * ch, frames - n);
            if (block_) {
                const size_t k = block_->Read(out + n * ch, frames - n);
                n += k;
                if (k > 0) continue;
                block_.reset();
            }
            if (!NextBlock()) break;
        }
        return n;
    }

  private:
    // The offset and size must lie within the stream's bytes; they are not checked here.
    std::span<const uint8_t> Bytes(size_t i) const {
        const auto& b = s_->blocks[i];
        return std::span<const uint8_t>(s_->bytes).subspan(b.offset, b.size);
    }
    // The next block's decoder, after the silence of any frames without one.
    bool NextBlock() {
        if (next_ >= s_->blocks.size()) return false;
        const auto& b = s_->blocks[next_];
        if (b.frame > expected_) {
            // The fraction of a sample is carried to the next gap so that sound does not drift
            // from the picture. With 1837.5 samples a frame, one missing frame gives 1837 zeros
            // and leaves 0.5, and the next one gives 1838.
            gap_ += (b.frame - expected_) * s_->SamplesPerFrame();
            silence_ = static_cast<uint64_t>(gap_);
            gap_ -= static_cast<double>(silence_);
            expected_ = b.frame;
            // The block itself has not been taken yet. With expected_ now equal to its frame, the
            // next call opens it.
            return true;
        }
        const SoundFormat& f = s_->head.stream;
        if (f.codec == Codec::Adpcm) {
            block_ = std::make_unique<AdpcmDecoder>(Bytes(next_), rate_, channels_);
        } else if (IsPcm(f.codec)) {
            block_ = MakePcm(Bytes(next_), f);
        }
        // A later block with the same or an earlier frame number makes no gap and simply follows
        // on.
        expected_ = b.frame + 1;
        ++next_;
        return true;
    }
    void StartMp3() {
        // Each block: its sample count, its seek samples, then whole frames.
        std::optional<Mp3Header> first;
        for (size_t i = next_; i < s_->blocks.size() && !first; ++i) {
            auto b = Bytes(i);
            if (b.size() > 4) first = FirstHeader(b.subspan(4));
        }
        if (!first) {
            // Without a single MP3 frame the stream is marked as used up, so Read returns nothing.
            next_ = s_->blocks.size();
            return;
        }
        rate_ = first->rate;
        channels_ = first->channels;
        const auto b = Bytes(next_);
        // The seek value is in the third and fourth bytes, after the sample count. Each frame
        // fetched from before the block adds its samples to it: a seek of 300 and four frames of
        // 1152 make 4908 to drop, and a seek of -200 makes 4408. With no earlier frames, -200
        // becomes 200 samples of silence.
        int skip = b.size() >= 4 ? static_cast<int16_t>(b[2] | (b[3] << 8)) : 0;
        // Starting in the middle (a jump), the frames just before the block
        // are decoded too and dropped: they fill the decoder's bit reservoir
        // and filter bank, and hold a frame's start that lies before the
        // block's first MP3 frame (a negative seek).
        for (size_t i = next_; i-- > 0 && prefetch_.size() < kPrefetch;) {
            auto bytes = Bytes(i);
            if (bytes.size() <= 4) continue;
            std::vector<std::span<const uint8_t>> frames;
            size_t pos = 0;
            Mp3Header h;
            for (auto f = NextMp3Frame(bytes.subspan(4), pos, h); !f.empty();
                 f = NextMp3Frame(bytes.subspan(4), pos, h)) {
                if (h.rate == first->rate) frames.push_back(f);
            }
            while (!frames.empty() && prefetch_.size() < kPrefetch) {
                prefetch_.push_back(frames.back());  // latest first, turned below
                frames.pop_back();
                skip += first->samples;
            }
        }
        std::reverse(prefetch_.begin(), prefetch_.end());
        // The chunk source captures this object's address, so the decoder must stay where it was
        // built. It hands out the earlier frames one at a time, then the blocks from next_ on.
        auto d = std::make_unique<Mp3Decoder>(
            [this]() -> std::span<const uint8_t> {
                if (prefetched_ < prefetch_.size()) return prefetch_[prefetched_++];
                while (next_ < s_->blocks.size()) {
                    auto bytes = Bytes(next_++);
                    // A block with nothing after its four-byte head is passed over, since
                    // returning an empty span would end the sound early.
                    if (bytes.size() > 4) return bytes.subspan(4);
                }
                return {};
            },
            *first);
        // Without frames before it, silence keeps a frame's sound in place.
        if (skip < 0) silence_ = static_cast<uint64_t>(-skip);
        mp3_ = std::make_unique<Trimmed>(std::move(d), static_cast<size_t>(std::max(0, skip)), 0);
    }

    std::shared_ptr<const StreamData> s_;
    size_t next_;
    int rate_ = 44100, channels_ = 1;
    int32_t expected_ = 0;  // the frame whose samples come next
    // The part of a sample, below 1, still owed from earlier gaps.
    double gap_ = 0;
    uint64_t silence_ = 0;
    std::unique_ptr<Decoder> block_;
    std::unique_ptr<Decoder> mp3_;
    static constexpr size_t kPrefetch = 4;
    // Views into the stream's bytes, kept valid by s_.
    std::vector<std::span<const uint8_t>> prefetch_;
    size_t prefetched_ = 0;
};

}  // namespace

// Gives null for a missing stream, a block index past the end or an unsupported codec. The
// constructor relies on the stream being there, and NextBlock has a decoder only for the codecs
// let through here.
std::unique_ptr<Decoder> MakeStreamDecoder(std::shared_ptr<const StreamData> stream, size_t block) {
    if (!stream || block >= stream->blocks.size()) return nullptr;
    const Codec c = stream->head.stream.codec;
    if (c != Codec::Adpcm && c != Codec::Mp3 && !IsPcm(c)) return nullptr;
    return std::make_unique<StreamDecoder>(std::move(stream), block);
}

}  // namespace zel::swf::audio
