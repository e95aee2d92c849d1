// MP3 fixtures made at test time with LAME's library.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zel::swf::audio::test {

struct Mp3 {
    std::vector<uint8_t> frames;  // whole frames, no tag frame
    int delay = 0;                // source sample 0 lies this far into the decoded frames
};

// Interleaved samples of `channels` at `rate` (44100, 22050 or 11025 for
// MPEG 1, 2 or 2.5), constant bit rate.
Mp3 EncodeMp3(std::span<const int16_t> samples, int channels, int rate, int kbps);

}  // namespace zel::swf::audio::test
