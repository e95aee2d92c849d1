/*
 * Reads the sound records from a Reader into plain structs and answers small questions about rates
 * and stream blocks. The record readers build on each other: ReadSoundFormat serves sounds and
 * stream heads, ReadSoundInfo serves started sounds and button sounds. Fields must be read in
 * exactly this order, since each read moves the reader on.
 */
#include "swf/audio/sound.h"

#include <algorithm>
#include <cmath>

namespace zel::swf::audio {

int RateOfCode(unsigned code) {
    static constexpr int kRates[4] = {5512, 11025, 22050, 44100};
    // The mask keeps the index inside the table whatever the caller passes.
    return kRates[code & 3];
}

int SoundFormat::Rate() const {
    return RateOfCode(rateCode);
}

double StreamData::SamplesPerFrame() const {
    // A missing or negative frame rate counts as 12, which also avoids dividing by zero: 44100 /
    // 12 is 3675 samples, and 22050 / 12 is 1837.5.
    double fps = frameRate > 0 ? frameRate : 12;
    return head.stream.Rate() / fps;
}

std::optional<size_t> StreamData::BlockAt(int32_t frame) const {
    // The binary search needs the blocks sorted by frame. It finds the first block at or after
    // `frame`, so a frame without its own block lands on a later one and is turned away below.
    auto it = std::lower_bound(blocks.begin(), blocks.end(), frame,
                               [](const Block& b, int32_t f) { return b.frame < f; });
    if (it == blocks.end() || it->frame != frame) return std::nullopt;
    return static_cast<size_t>(it - blocks.begin());
}

SoundFormat ReadSoundFormat(Reader& r) {
    SoundFormat f;
    // Values that Codec does not name pass through unchanged, so whoever uses the codec must
    // expect them.
    f.codec = static_cast<Codec>(r.Ub(4));
    f.rateCode = static_cast<uint8_t>(r.Ub(2));
    f.is16 = r.Bit();
    f.stereo = r.Bit();
    return f;
}

SoundInfo ReadSoundInfo(Reader& r) {
    SoundInfo info;
    r.Ub(2);  // reserved
    info.stop = r.Bit();
    info.noMultiple = r.Bit();
    bool hasEnvelope = r.Bit();
    bool hasLoops = r.Bit();
    bool hasOut = r.Bit();
    bool hasIn = r.Bit();
    // The optional fields follow in the reverse order of their flags; an absent one takes no bytes
    // and leaves its default.
    if (hasIn) info.inPoint = r.U32();
    if (hasOut) info.outPoint = r.U32();
    if (hasLoops) info.loops = r.U16();
    if (hasEnvelope) {
        unsigned n = r.U8();
        // The count is charged before memory is reserved for it; being one byte, it is at most
        // 255.
        r.Charge(n);
        info.envelope.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            EnvelopePoint p;
            p.pos44 = r.U32();
            p.left = r.U16();
            p.right = r.U16();
            info.envelope.push_back(p);
        }
    }
    return info;
}

SoundDef ReadDefineSound(Reader& r) {
    SoundDef d;
    d.id = r.U16();
    d.format = ReadSoundFormat(r);
    d.sampleCount = r.U32();
    auto rest = r.Rest();
    // The charge grows with the size, one per 64 bytes plus one: 6400 bytes cost 101.
    r.Charge(1 + rest.size() / 64);
    d.data.assign(rest.begin(), rest.end());
    return d;
}

StartSound ReadStartSound(Reader& r, int version) {
    StartSound s;
    if (version >= 2) {
        s.className = r.String();
    } else {
        s.id = r.U16();
    }
    s.info = ReadSoundInfo(r);
    return s;
}

StreamHead ReadSoundStreamHead(Reader& r) {
    StreamHead h;
    r.Ub(4);  // reserved
    // The playback half has reserved bits where a codec would stand, so it is set to PCM here.
    h.playback.codec = Codec::Pcm;
    h.playback.rateCode = static_cast<uint8_t>(r.Ub(2));
    h.playback.is16 = r.Bit();
    h.playback.stereo = r.Bit();
    h.stream = ReadSoundFormat(r);
    h.samplesPerBlock = r.U16();
    // Some writers leave the latency seek out of MP3 heads.
    if (h.stream.codec == Codec::Mp3 && r.Remaining() >= 2) h.latencySeek = r.S16();
    return h;
}

ButtonSounds ReadDefineButtonSound(Reader& r) {
    ButtonSounds b;
    b.buttonId = r.U16();
    for (auto& e : b.entries) {
        e.soundId = r.U16();
        // An empty slot is just its zero id with no sound info behind it; reading one anyway would
        // shift every later entry.
        if (e.soundId != 0) e.info = ReadSoundInfo(r);
    }
    return b;
}

}  // namespace zel::swf::audio
