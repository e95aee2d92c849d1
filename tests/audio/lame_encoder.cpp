/*
 * Turns 16-bit PCM into one run of constant bit rate MP3 frames by taking LAME through its whole
 * cycle: settings, parameter check, one encode call for all the input, a flush, and close. With
 * the bytes goes the number of decoded samples that come before the first source sample, so that a
 * test can line up decoded sound with its source.
 */
#include "lame_encoder.h"

#include <lame/lame.h>

#include <stdexcept>

namespace zel::swf::audio::test {

Mp3 EncodeMp3(std::span<const int16_t> samples, int channels, int rate, int kbps) {
    lame_global_flags* g = lame_init();
    if (!g) throw std::runtime_error("lame_init failed");
    lame_set_num_channels(g, channels);
    lame_set_in_samplerate(g, rate);
    lame_set_out_samplerate(g, rate);
    lame_set_brate(g, kbps);
    lame_set_mode(g, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_bWriteVbrTag(g, 0);
    lame_set_quality(g, 5);
    if (lame_init_params(g) < 0) {
        lame_close(g);
        throw std::runtime_error("lame_init_params failed");
    }
    Mp3 out;
    const int frames = static_cast<int>(samples.size() / static_cast<size_t>(channels));
    // LAME's worst case for one call, counted in samples per channel: 44100 frames give 62325
    // bytes.
    std::vector<unsigned char> buf(static_cast<size_t>(1.25 * frames + 7200));
    std::vector<int16_t> copy(samples.begin(), samples.end());
    int n = channels == 1 ? lame_encode_buffer(g, copy.data(), copy.data(), frames, buf.data(),
                                               static_cast<int>(buf.size()))
                          : lame_encode_buffer_interleaved(g, copy.data(), frames, buf.data(),
                                                           static_cast<int>(buf.size()));
    if (n < 0) throw std::runtime_error("lame_encode_buffer failed");
    out.frames.assign(buf.begin(), buf.begin() + n);
    // The encoder still holds the last samples until this flush; `buf` can be used again because
    // its bytes were copied out above.
    n = lame_encode_flush(g, buf.data(), static_cast<int>(buf.size()));
    if (n > 0) out.frames.insert(out.frames.end(), buf.begin(), buf.begin() + n);
    // The encoder's delay, and the decoder's own of 528 + 1 samples.
    out.delay = lame_get_encoder_delay(g) + 529;
    lame_close(g);
    return out;
}

}  // namespace zel::swf::audio::test
