/*
 * Turns sample arrays into encoded sounds and wraps those in complete movies. An event sound goes
 * from Encoded to EventSoundMovie, which defines it once and starts it on one frame; a streamed
 * one goes from ToneStream to StreamMovie, which puts one block before each ShowFrame. All runs
 * both paths over a range of codecs, rates and channel counts. Nothing is resampled on the way, so
 * the rate code handed in has to match the rate the samples were made at, and a stream has to be
 * played at the fps it was cut for.
 */
#include "sound_fixtures.h"

#include <cmath>
#include <numbers>

#include "lame_encoder.h"
#include "sound_measure.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/sound_writer.h"

namespace zel::swf::audio::fixtures {

// The format is marked 16-bit whatever the codec; a caller that wants 8-bit PCM has to replace
// both the flag and the data. `bits` matters to ADPCM alone and `bigEndian` to PCM alone.
SoundDef Encoded(Codec codec, uint8_t rateCode, bool stereo, const std::vector<int16_t>& samples,
                 int bits, bool bigEndian) {
    SoundDef d;
    d.id = 1;
    d.format = {codec, rateCode, true, stereo};
    const int ch = stereo ? 2 : 1;
    // Counts sample frames, not values: 8820 interleaved stereo values give 4410.
    d.sampleCount = static_cast<uint32_t>(samples.size() / static_cast<size_t>(ch));
    if (codec == Codec::Adpcm) {
        d.data = writer::EncodeAdpcm(samples, ch, bits);
    } else if (codec == Codec::Mp3) {
        // MP3 has no 5512 Hz mode, so that rate is encoded as 11025 while the sound's format keeps
        // its own rate code.
        const int rate = d.format.Rate() == 5512 ? 11025 : d.format.Rate();
        auto mp3 = test::EncodeMp3(samples, ch, rate, rate == 44100 ? 128 : 64);
        // The encoder's delay travels with the frames, so that a player can skip the silence LAME
        // puts in front.
        d.data = writer::Mp3SoundData(mp3.frames, static_cast<int16_t>(mp3.delay));
    } else {
        d.data = writer::EncodePcm(samples, true, bigEndian);
    }
    return d;
}

Stream ToneStream(Codec codec, uint8_t rateCode, bool stereo, double fps, int frames,
                  const std::function<double(int)>& hz) {
    Stream s;
    const SoundFormat f{codec, rateCode, true, stereo};
    s.head.playback = f;
    s.head.stream = f;
    const int rate = f.Rate();
    const int ch = f.Channels();
    // Often not whole: 11025 Hz at 12 fps gives 918.75 samples a movie frame. It stays a double so
    // that the rounding below never adds up over the frames; only the head's samplesPerBlock is
    // rounded, here to 919.
    const double perFrame = rate / fps;
    s.head.samplesPerBlock = static_cast<uint16_t>(std::lround(perFrame));
    const auto total = static_cast<size_t>(std::llround(frames * perFrame));
    double phase = 0;
    for (size_t i = 0; i < total; ++i) {
        const int frame = static_cast<int>(double(i) / perFrame);
        // Adding up the phase, instead of computing sin(hz * t), keeps the wave unbroken where hz
        // changes between frames; a jump there would click and upset pitch measurements.
        phase += 2 * std::numbers::pi * hz(frame) / rate;
        const auto v = static_cast<int16_t>(std::lround(0.5 * std::sin(phase) * 32767));
        for (int c = 0; c < ch; ++c)
            s.source.push_back(v);
    }
    // Rounds both edges of frame k rather than its length, so blocks meet without gap or overlap.
    // With 918.75 a frame the edges are 0, 919, 1838, 2756 and 3675, giving blocks of 919, 919,
    // 918 and 919. The last edge equals `total`, so the span stays inside the source.
    auto range = [&](int k) {
        const auto a = static_cast<size_t>(std::llround(k * perFrame)) * static_cast<size_t>(ch);
        const auto b =
            static_cast<size_t>(std::llround((k + 1) * perFrame)) * static_cast<size_t>(ch);
        return std::span<const int16_t>(s.source).subspan(a, b - a);
    };
    // MP3 frames have a fixed length that does not line up with movie frames, so the whole tone is
    // encoded in one go and its frames are then dealt out to blocks. The other codecs can be cut
    // at any sample and are encoded block by block.
    if (codec == Codec::Mp3) {
        auto mp3 = test::EncodeMp3(s.source, ch, rate, rate == 44100 ? 128 : 64);
        s.head.latencySeek = static_cast<int16_t>(mp3.delay);
        s.blocks = writer::Mp3StreamBlocks(mp3.frames, perFrame, frames, mp3.delay);
    } else {
        for (int k = 0; k < frames; ++k) {
            s.blocks.push_back(codec == Codec::Adpcm ? writer::EncodeAdpcm(range(k), ch, 4)
                                                     : writer::EncodePcm(range(k), true));
        }
    }
    return s;
}

// `startFrame` counts from 0. Outside 0 to frames - 1 the sound is defined but not started.
Bytes EventSoundMovie(const SoundDef& sound, int startFrame, const SoundInfo& info, int frames,
                      double fps) {
    writer::MovieWriter w({0, 2000, 0, 2000}, fps, 8);
    w.Tag(TagCode::DefineSound, writer::DefineSoundBody(sound));
    for (int k = 0; k < frames; ++k) {
        // Has to come before this frame's ShowFrame, or the sound would start a frame late.
        if (k == startFrame) w.Tag(TagCode::StartSound, writer::StartSoundBody(sound.id, info));
        w.ShowFrame();
    }
    return w.Build();
}

Bytes StreamMovie(const Stream& stream, double fps) {
    writer::MovieWriter w({0, 2000, 0, 2000}, fps, 8);
    w.Tag(TagCode::SoundStreamHead2, writer::SoundStreamHeadBody(stream.head));
    for (const Bytes& b : stream.blocks) {
        w.Tag(TagCode::SoundStreamBlock, b);
        w.ShowFrame();
    }
    return w.Build();
}

std::vector<std::pair<std::string, Bytes>> All() {
    const auto mono = test::Tone(440, 11025, 0.2);
    const auto stereo = test::Tone(440, 22050, 0.2, 2, 0.5, 660);
    // Used with the stereo tone to exercise the optional parts of StartSound together: in and out
    // points, loops, and an envelope whose two levels trade places by position 3000.
    SoundInfo rich;
    rich.inPoint = 400;
    rich.outPoint = 6000;
    rich.loops = 3;
    rich.envelope = {{0, 0, 32768}, {3000, 32768, 0}};
    auto step = [](int k) { return 300.0 + 40 * k; };
    // Rate code 1 goes with the 11025 Hz mono tone and code 2 with the 22050 Hz stereo one. The
    // streams get 12 both as the fps they are cut for and as the movie's.
    std::vector<std::pair<std::string, Bytes>> all = {
        {"sound_pcm8", EventSoundMovie(
                           [&] {
                               auto d = Encoded(Codec::Pcm, 1, false, mono);
                               d.format.is16 = false;
                               // Encoded has made 16-bit data, so it is encoded again to agree
                               // with the cleared flag. The sample count holds for both widths.
                               d.data = writer::EncodePcm(mono, false);
                               return d;
                           }(),
                           0, {}, 4, 12)},
        {"sound_pcm16_big",
         EventSoundMovie(Encoded(Codec::Pcm, 2, true, stereo, 4, true), 1, rich, 4, 12)},
        {"sound_adpcm2", EventSoundMovie(Encoded(Codec::Adpcm, 1, false, mono, 2), 0, {}, 3, 12)},
        {"sound_adpcm5_stereo",
         EventSoundMovie(Encoded(Codec::Adpcm, 2, true, stereo, 5), 0, rich, 3, 12)},
        {"sound_mp3_mpeg2", EventSoundMovie(Encoded(Codec::Mp3, 2, true, stereo), 0, rich, 3, 12)},
        {"sound_mp3_mpeg25", EventSoundMovie(Encoded(Codec::Mp3, 1, false, mono), 0, {}, 3, 12)},
        {"stream_adpcm", StreamMovie(ToneStream(Codec::Adpcm, 1, false, 12, 4, step), 12)},
        {"stream_pcm_stereo", StreamMovie(ToneStream(Codec::PcmLittle, 0, true, 12, 4, step), 12)},
        {"stream_mp3", StreamMovie(ToneStream(Codec::Mp3, 3, true, 12, 4, step), 12)},
        {"stream_mp3_mpeg25", StreamMovie(ToneStream(Codec::Mp3, 1, false, 12, 4, step), 12)},
    };
    return all;
}

}  // namespace zel::swf::audio::fixtures
