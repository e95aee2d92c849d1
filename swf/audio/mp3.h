// MP3 (MPEG 1, 2 and 2.5, layer III): the frame headers, read here, and the
// decoding of frames, which is the system's: libmpg123 on Linux, the audio
// compression manager on Windows (mp3_mpg123.cpp, mp3_acm.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zel::swf::audio {

struct Mp3Header {
    int version = 1;  // 1, 2, or 25 for MPEG 2.5
    int rate = 44100;
    int channels = 2;
    int samples = 1152;  // per channel
    size_t bytes = 0;    // the whole frame, header included
    int bitrate = 0;     // kbit/s
};

// The header of a layer III frame at the start of `data`; nullopt when there
// is none (another layer, a free-format or reserved field).
std::optional<Mp3Header> ReadMp3Header(std::span<const uint8_t> data);

// Splits a run of frames: the next whole frame at or after `pos` (garbage
// before it skipped), its header in `header`; empty at the end.
std::span<const uint8_t> NextMp3Frame(std::span<const uint8_t> data, size_t& pos,
                                      Mp3Header& header);

// The system's decoder, opened for one rate and channel count.
class Mp3Codec {
  public:
    virtual ~Mp3Codec() = default;
    // Decodes one whole frame, appending its samples (interleaved, as many
    // channels as opened) to `out`. A decoder may hold a frame back and give
    // it with the next one. False when it failed for good.
    virtual bool Decode(std::span<const uint8_t> frame, std::vector<int16_t>& out) = 0;
    // What it still holds, after the last frame.
    virtual void Flush(std::vector<int16_t>& out) = 0;
};

// nullptr when the system has no decoder for that kind of stream.
std::unique_ptr<Mp3Codec> CreateMp3Codec(const Mp3Header& first);

}  // namespace zel::swf::audio
