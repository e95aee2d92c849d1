// The format's ADPCM: 2 to 5 bits a sample, packets of 4096 samples a channel
// that each start with a plain sample and a step index. The tables and one
// step are shared with the writer's encoder, which must predict exactly as
// the decoder does.
#pragma once

#include <cstdint>

namespace zel::swf::audio::adpcm {

inline constexpr int kSamplesPerPacket = 4096;
inline constexpr int kMaxIndex = 88;

// The step size of each index.
extern const int16_t kSteps[kMaxIndex + 1];

// Index changes after a code's magnitude, for 2..5 bits.
const int8_t* IndexTable(int bits);

// The state of one channel.
struct Channel {
    int sample = 0;
    int index = 0;
    // Applies one code of `bits` bits and returns the new sample.
    int Decode(unsigned code, int bits) {
        const int step = kSteps[index];
        const unsigned sign = 1u << (bits - 1);
        int diff = step >> (bits - 1);
        int s = step;
        for (unsigned mask = sign >> 1; mask; mask >>= 1, s >>= 1) {
            if (code & mask) diff += s;
        }
        sample += (code & sign) ? -diff : diff;
        if (sample > 32767) sample = 32767;
        if (sample < -32768) sample = -32768;
        index += IndexTable(bits)[code & (sign - 1)];
        if (index < 0) index = 0;
        if (index > kMaxIndex) index = kMaxIndex;
        return sample;
    }
};

}  // namespace zel::swf::audio::adpcm
