// Decoders: one sound's compressed data to 16-bit samples at the sound's own
// rate, decoded on demand a few hundred samples at a time, so that a sound
// costs a small buffer whatever its length or the length it claims. Broken
// data ends a sound early; it never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "swf/audio/sound.h"

namespace zel::swf::audio {

class Decoder {
  public:
    virtual ~Decoder() = default;
    virtual int Channels() const = 0;
    virtual int Rate() const = 0;
    // Decodes up to `frames` frames (samples of every channel, interleaved)
    // into `out`; fewer only at the end of the sound.
    virtual size_t Read(int16_t* out, size_t frames) = 0;
    // Drops up to `frames` frames; returns how many went.
    virtual size_t Skip(size_t frames);
};

// A decoder of an event sound: MP3 without its seek samples, every format cut
// to the sample count the definition gives (when it gives one). nullptr for a
// format that is not decoded (Nellymoser, Speex, unknown codes) or an MP3
// sound on a system without an MP3 decoder.
std::unique_ptr<Decoder> MakeDecoder(std::shared_ptr<const SoundDef> sound);

// The frames an event sound lasts, from its data (what MakeDecoder yields,
// without decoding); 0 when not decoded.
uint64_t CountFrames(const SoundDef& sound);
// The rate and channels MakeDecoder's decoder will have.
int DecodedRate(const SoundDef& sound);

// A decoder of a stream sound from the block of `block` on, following the
// frames: a frame without a block in the middle of the stream is a frame's
// worth of silence; the stream ends after its last block.
std::unique_ptr<Decoder> MakeStreamDecoder(std::shared_ptr<const StreamData> stream, size_t block);

// 16-bit PCM of the format's code 0 is in the byte order of the machine that
// wrote it: true when the samples read more smoothly as big-endian.
bool LooksBigEndian(std::span<const uint8_t> pcm16, int channels);

}  // namespace zel::swf::audio
