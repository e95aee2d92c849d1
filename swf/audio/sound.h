// The sound records of a movie: the formats, DefineSound, the sound info of
// StartSound and button sounds, the stream head and the blocks of a stream.
// Each Read function reads one record and throws FormatError on data that
// breaks the format; swf/writer/sound_writer.h has the matching writers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/format/reader.h"

namespace zel::swf::audio {

enum class Codec : uint8_t {
    Pcm = 0,  // uncompressed, the authoring machine's byte order
    Adpcm = 1,
    Mp3 = 2,
    PcmLittle = 3,
    Nellymoser16k = 4,
    Nellymoser8k = 5,
    Nellymoser = 6,
    Speex = 11,
};

struct SoundFormat {
    Codec codec = Codec::Pcm;
    uint8_t rateCode = 3;  // 0: 5.5 kHz, 1: 11 kHz, 2: 22 kHz, 3: 44 kHz
    bool is16 = true;
    bool stereo = false;
    int Rate() const;
    int Channels() const { return stereo ? 2 : 1; }
    friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};

// A point of a volume envelope: a position in samples at 44.1 kHz and the
// levels of both channels, 32768 for full volume.
struct EnvelopePoint {
    uint32_t pos44 = 0;
    uint16_t left = 32768;
    uint16_t right = 32768;
    friend bool operator==(const EnvelopePoint&, const EnvelopePoint&) = default;
};

// How one start of an event sound plays. In and out points count samples at
// 44.1 kHz whatever the sound's own rate.
struct SoundInfo {
    bool stop = false;        // stops the sound instead of starting it
    bool noMultiple = false;  // not started again while it plays
    std::optional<uint32_t> inPoint;
    std::optional<uint32_t> outPoint;
    uint16_t loops = 1;
    std::vector<EnvelopePoint> envelope;
    friend bool operator==(const SoundInfo&, const SoundInfo&) = default;
};

// DefineSound: an event sound, kept compressed.
struct SoundDef {
    uint16_t id = 0;
    SoundFormat format;
    uint32_t sampleCount = 0;  // as the file says: decoders never trust it for sizes
    std::vector<uint8_t> data;
};

// StartSound (by id) and StartSound2 (by class name).
struct StartSound {
    uint16_t id = 0;
    std::string className;
    SoundInfo info;
};

// SoundStreamHead and SoundStreamHead2.
struct StreamHead {
    SoundFormat playback;
    SoundFormat stream;
    uint16_t samplesPerBlock = 0;
    int16_t latencySeek = 0;  // MP3 only
    friend bool operator==(const StreamHead&, const StreamHead&) = default;
};

// The stream sound of one timeline: its head and the SoundStreamBlock of
// each frame that has one, in frame order, all in one buffer.
struct StreamData {
    struct Block {
        int32_t frame = 0;
        size_t offset = 0;
        size_t size = 0;
    };
    StreamHead head;
    double frameRate = 12;
    std::vector<uint8_t> bytes;
    std::vector<Block> blocks;

    // Samples of the stream's own rate that one frame lasts.
    double SamplesPerFrame() const;
    // The index of the block of that frame, if it has one.
    std::optional<size_t> BlockAt(int32_t frame) const;
};

// DefineButtonSound: the sounds of a button's four state changes.
enum class ButtonTransition : uint8_t {
    OverUpToIdle = 0,      // the pointer leaves
    IdleToOverUp = 1,      // the pointer enters
    OverUpToOverDown = 2,  // pressed
    OverDownToOverUp = 3,  // released
};
struct ButtonSounds {
    uint16_t buttonId = 0;
    struct Entry {
        uint16_t soundId = 0;  // 0: none
        SoundInfo info;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::array<Entry, 4> entries;
};

// The sample rate of a rate code (0..3).
int RateOfCode(unsigned code);

SoundFormat ReadSoundFormat(Reader& r);  // the 8 bits of format, rate, size and type
SoundInfo ReadSoundInfo(Reader& r);
SoundDef ReadDefineSound(Reader& r);
// `version` 1 for StartSound, 2 for StartSound2.
StartSound ReadStartSound(Reader& r, int version);
StreamHead ReadSoundStreamHead(Reader& r);
ButtonSounds ReadDefineButtonSound(Reader& r);

}  // namespace zel::swf::audio
