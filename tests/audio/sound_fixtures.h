// Sounds and movies with sound for the tests and the fuzzer's seed corpus,
// built by the project's writer (MP3 through LAME).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "swf/audio/sound.h"

namespace zel::swf::audio::fixtures {

using Bytes = std::vector<uint8_t>;

// `samples` (interleaved) in one of the formats: PCM (the codec says which
// order; `bigEndian` for code 0), ADPCM of `bits`, or MP3.
SoundDef Encoded(Codec codec, uint8_t rateCode, bool stereo, const std::vector<int16_t>& samples,
                 int bits = 4, bool bigEndian = false);

// The stream of `frames` movie frames at `fps`: frame k sounds a tone of
// hz(k), its phase running on from frame to frame.
struct Stream {
    StreamHead head;
    std::vector<Bytes> blocks;  // SoundStreamBlock bodies, one a frame
    std::vector<int16_t> source;
};
Stream ToneStream(Codec codec, uint8_t rateCode, bool stereo, double fps, int frames,
                  const std::function<double(int)>& hz);

// A movie of `frames` frames at `fps` defining `sound` (its id) and starting
// it on `startFrame` with `info`.
Bytes EventSoundMovie(const SoundDef& sound, int startFrame, const SoundInfo& info, int frames,
                      double fps);
// A movie whose main timeline carries `stream`.
Bytes StreamMovie(const Stream& stream, double fps);

// Every sound fixture, named, for the fuzzer's seed corpus: each format and
// the sound tags.
std::vector<std::pair<std::string, Bytes>> All();

}  // namespace zel::swf::audio::fixtures
