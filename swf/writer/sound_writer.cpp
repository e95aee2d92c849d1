/*
 * Turns sound definitions into the bodies of SWF sound tags, and 16-bit samples or MP3 frames into
 * the data those bodies carry. Each body function fills its own BitWriter and returns the bytes
 * from Take(), without a tag header. The format and sound info writers append to a writer passed
 * in, so several tags share one layout for these records. The encoders keep no state between
 * calls.
 */
#include "swf/writer/sound_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "swf/audio/adpcm.h"
#include "swf/audio/mp3.h"

namespace zel::swf::writer {

// Eight bits in total: four for the codec, two for the rate code, one each for sample size and
// channels. A writer on a byte boundary therefore stays on one.
void WriteSoundFormat(BitWriter& w, const audio::SoundFormat& f) {
    w.Ub(4, static_cast<uint32_t>(f.codec));
    w.Ub(2, f.rateCode);
    w.Bit(f.is16);
    w.Bit(f.stereo);
}

// The flags announce the optional fields, which then follow in the reverse order: in point, out
// point, loops, envelope. A reader finds a field only through its flag, so each condition here
// must match the one that guards the field below.
void WriteSoundInfo(BitWriter& w, const audio::SoundInfo& info) {
    w.Ub(2, 0);
    w.Bit(info.stop);
    w.Bit(info.noMultiple);
    w.Bit(!info.envelope.empty());
    w.Bit(info.loops != 1);
    w.Bit(info.outPoint.has_value());
    w.Bit(info.inPoint.has_value());
    if (info.inPoint) w.U32(*info.inPoint);
    if (info.outPoint) w.U32(*info.outPoint);
    if (info.loops != 1) w.U16(info.loops);
    if (!info.envelope.empty()) {
        w.U8(static_cast<uint8_t>(info.envelope.size()));
        for (const auto& p : info.envelope) {
            w.U32(p.pos44);
            w.U16(p.left);
            w.U16(p.right);
        }
    }
}

std::vector<uint8_t> DefineSoundBody(const audio::SoundDef& sound) {
    BitWriter w;
    w.U16(sound.id);
    WriteSoundFormat(w, sound.format);
    w.U32(sound.sampleCount);
    w.Bytes(sound.data);
    return w.Take();
}

std::vector<uint8_t> StartSoundBody(uint16_t id, const audio::SoundInfo& info) {
    BitWriter w;
    w.U16(id);
    WriteSoundInfo(w, info);
    return w.Take();
}

std::vector<uint8_t> StartSound2Body(const std::string& className, const audio::SoundInfo& info) {
    BitWriter w;
    w.String(className);
    WriteSoundInfo(w, info);
    return w.Take();
}

std::vector<uint8_t> SoundStreamHeadBody(const audio::StreamHead& head) {
    BitWriter w;
    w.Ub(4, 0);
    w.Ub(2, head.playback.rateCode);
    w.Bit(head.playback.is16);
    w.Bit(head.playback.stereo);
    WriteSoundFormat(w, head.stream);
    w.U16(head.samplesPerBlock);
    if (head.stream.codec == audio::Codec::Mp3) w.S16(head.latencySeek);
    return w.Take();
}

std::vector<uint8_t> DefineButtonSoundBody(const audio::ButtonSounds& sounds) {
    BitWriter w;
    w.U16(sounds.buttonId);
    for (const auto& e : sounds.entries) {
        w.U16(e.soundId);
        // A sound id of 0 stands for no sound, and no info record follows it.
        if (e.soundId) WriteSoundInfo(w, e.info);
    }
    return w.Take();
}

std::vector<uint8_t> EncodePcm(std::span<const int16_t> samples, bool is16, bool bigEndian) {
    std::vector<uint8_t> out;
    out.reserve(samples.size() * (is16 ? 2 : 1));
    for (int16_t s : samples) {
        if (!is16) {
            // Moves the signed range to unsigned and rounds: 0 gives (32768 + 128) >> 8 = 128. At
            // 32767 the shift gives 256, which the cap brings back to 255.
            out.push_back(static_cast<uint8_t>(std::min(255, ((s + 32768 + 128) >> 8))));
            continue;
        }
        const auto u = static_cast<uint16_t>(s);
        const auto lo = static_cast<uint8_t>(u & 0xFF), hi = static_cast<uint8_t>(u >> 8);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
    return out;
}

std::vector<uint8_t> EncodeAdpcm(std::span<const int16_t> samples, int channels, int bits) {
    bits = std::clamp(bits, 2, 5);
    channels = channels == 2 ? 2 : 1;
    const size_t ch = static_cast<size_t>(channels);
    const size_t frames = samples.size() / ch;
    BitWriter w;
    w.Ub(2, static_cast<uint32_t>(bits - 2));
    audio::adpcm::Channel st[2];
    for (size_t c = 0; c < ch; ++c) {
        // A first step near the signal's opening differences.
        long sum = 0;
        // Up to 32 frames give 31 differences to average. With one frame or none the average is 0
        // and the index stays where it started.
        const size_t n = std::min<size_t>(frames, 32);
        for (size_t f = 1; f < n; ++f)
            sum += std::abs(samples[f * ch + c] - samples[(f - 1) * ch + c]);
        const long average = n > 1 ? sum / static_cast<long>(n - 1) : 0;
        while (st[c].index < audio::adpcm::kMaxIndex && audio::adpcm::kSteps[st[c].index] < average)
            ++st[c].index;
    }
    const unsigned codes = 1u << bits;
    for (size_t p = 0; p < frames; p += audio::adpcm::kSamplesPerPacket) {
        for (size_t c = 0; c < ch; ++c) {
            // A packet's index has six bits: the steps above 63 come later.
            st[c].index = std::min(st[c].index, 63);
            st[c].sample = samples[p * ch + c];
            w.Sb(16, st[c].sample);
            w.Ub(6, static_cast<uint32_t>(st[c].index));
        }
        const size_t end = std::min(frames, p + audio::adpcm::kSamplesPerPacket);
        for (size_t f = p + 1; f < end; ++f) {
            for (size_t c = 0; c < ch; ++c) {
                const int target = samples[f * ch + c];
                unsigned best = 0;
                int bestError = 1 << 30;
                for (unsigned code = 0; code < codes; ++code) {
                    // Decode changes the channel, so each candidate code runs on a copy and only
                    // the winner is applied to st. The next target is thus compared with what a
                    // decoder will really have reached, and errors do not pile up. On a tie the
                    // smaller code stays.
                    audio::adpcm::Channel trial = st[c];
                    const int e = std::abs(trial.Decode(code, bits) - target);
                    if (e < bestError) {
                        bestError = e;
                        best = code;
                    }
                }
                st[c].Decode(best, bits);
                w.Ub(static_cast<unsigned>(bits), best);
            }
        }
    }
    return w.Take();
}

std::vector<uint8_t> Mp3SoundData(std::span<const uint8_t> frames, int16_t seekSamples) {
    BitWriter w;
    w.S16(seekSamples);
    w.Bytes(frames);
    return w.Take();
}

std::vector<std::vector<uint8_t>> Mp3StreamBlocks(std::span<const uint8_t> frames,
                                                  double samplesPerFrame, int frameCount,
                                                  int delay) {
    struct Frame {
        std::span<const uint8_t> bytes;
        int64_t start;
        int samples;
    };
    std::vector<Frame> all;
    size_t pos = 0;
    int64_t start = 0;
    audio::Mp3Header h;
    for (auto f = audio::NextMp3Frame(frames, pos, h); !f.empty();
         f = audio::NextMp3Frame(frames, pos, h)) {
        all.push_back({f, start, h.samples});
        start += h.samples;
    }
    std::vector<std::vector<uint8_t>> blocks;
    size_t next = 0;
    for (int k = 0; k < frameCount; ++k) {
        // Both edges are rounded from the product, not summed, so rounding does not drift. At
        // 1837.5 samples a frame and no delay the edges are 0, 1838 and 3675.
        const auto begin = static_cast<int64_t>(std::llround(k * samplesPerFrame)) + delay;
        const auto end = static_cast<int64_t>(std::llround((k + 1) * samplesPerFrame)) + delay;
        const size_t first = next;
        int samples = 0;
        // With those edges and MP3 frames of 1152 samples, block 0 takes the frames starting at 0
        // and 1152. Block 1 takes those at 2304 and 3456, with a seek of 1838 - 2304 = -466. A
        // block in which no frame starts has zero samples and a zero seek.
        while (next < all.size() && all[next].start < end)
            samples += all[next++].samples;
        BitWriter w;
        w.U16(static_cast<uint16_t>(samples));
        w.S16(first < next ? static_cast<int16_t>(begin - all[first].start) : int16_t{0});
        for (size_t i = first; i < next; ++i)
            w.Bytes(all[i].bytes);
        blocks.push_back(w.Take());
    }
    return blocks;
}

}  // namespace zel::swf::writer
