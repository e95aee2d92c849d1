// The mirror of swf/audio/sound.h: the bodies of the sound tags, and the
// encoders the fixtures need (PCM, the format's ADPCM, MP3 frames laid out as
// stream blocks). Tags are added with TimelineWriter::Tag.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "swf/audio/sound.h"
#include "swf/writer/bit_writer.h"

namespace zel::swf::writer {

void WriteSoundFormat(BitWriter& w, const audio::SoundFormat& f);
void WriteSoundInfo(BitWriter& w, const audio::SoundInfo& info);

std::vector<uint8_t> DefineSoundBody(const audio::SoundDef& sound);
std::vector<uint8_t> StartSoundBody(uint16_t id, const audio::SoundInfo& info);
std::vector<uint8_t> StartSound2Body(const std::string& className, const audio::SoundInfo& info);
std::vector<uint8_t> SoundStreamHeadBody(const audio::StreamHead& head);
std::vector<uint8_t> DefineButtonSoundBody(const audio::ButtonSounds& sounds);

// Interleaved 16-bit samples as 8-bit (unsigned) or 16-bit PCM.
std::vector<uint8_t> EncodePcm(std::span<const int16_t> samples, bool is16, bool bigEndian = false);
// Interleaved samples (1 or 2 channels) as ADPCM data of 2..5 bits a code:
// each packet starts from the sample it holds exactly and the step index
// the encoder has reached, and every code is the one that decodes nearest.
std::vector<uint8_t> EncodeAdpcm(std::span<const int16_t> samples, int channels, int bits);

// MP3 frames as an event sound's data: the seek samples (the decoder's delay
// to drop), then the frames.
std::vector<uint8_t> Mp3SoundData(std::span<const uint8_t> frames, int16_t seekSamples);
// MP3 frames as the SoundStreamBlock bodies of `frameCount` movie frames of
// `samplesPerFrame` samples, the first source sample `delay` samples into the
// decoded frames. Each block carries the frames that start before its movie
// frame ends, and the seek that places the frame's start in them.
std::vector<std::vector<uint8_t>> Mp3StreamBlocks(std::span<const uint8_t> frames,
                                                  double samplesPerFrame, int frameCount,
                                                  int delay);

}  // namespace zel::swf::writer
