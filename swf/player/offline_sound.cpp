/*
 * Steps a player and its mixer in turn, each buffer of samples moving the clock on by its own
 * length. The mixer is marked as driven meanwhile, so that a stream sound can lead the frames.
 */
#include "swf/player/offline_sound.h"

#include <algorithm>
#include <cmath>

#include "swf/audio/mixer.h"

namespace zel::swf {

std::vector<int16_t> PlayOffline(Player& player, int32_t frames, int rate) {
    std::vector<int16_t> out;
    const double fps = player.FrameRate();
    if (player.IsEmpty() || fps <= 0 || frames <= 0) return out;
    auto mixer = player.Audio();
    mixer->SetOutputRate(rate);
    mixer->SetDriven(true);
    player.Play();
    player.AdvanceClock(0);  // the first frame's sounds and actions
    const auto total = static_cast<size_t>(std::llround(frames * rate / fps));
    out.resize(2 * total);
    const size_t chunk = static_cast<size_t>(rate / 100);  // 10 ms, as a device takes it
    size_t at = 0;
    while (at < total) {
        const double due = player.MillisecondsToNextFrame();
        // At least 1, so that a frame due at once does not give an empty buffer. At 44100 Hz, 40
        // ms gives 1764, taken as four chunks of 441.
        const auto untilDue = static_cast<size_t>(std::max(1.0, std::round(due * rate / 1000)));
        const size_t n = std::min({chunk, untilDue, total - at});
        mixer->Mix(out.data() + 2 * at, n);
        at += n;
        player.AdvanceClock(1000.0 * static_cast<double>(n) / rate);
    }
    mixer->SetDriven(false);
    return out;
}

}  // namespace zel::swf
