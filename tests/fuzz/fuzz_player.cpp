// libFuzzer target: load any input as a movie, play a few frames, jump, move
// the pointer over its buttons, and render at small sizes. Built with -DZEL_FUZZ=ON in a clang
// build.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "swf/audio/mixer.h"
#include "swf/player/player.h"
#include "swf/text/device_fonts.h"

// fontconfig keeps a little of what it allocates while reading its
// configuration files, once a process: not the engine's to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// The system's font library reads its configuration once, at the first need:
// done here, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto sans = zel::swf::text::DeviceFonts::Shared().Get("_sans", false, false);
    sans->Find('A');
    sans->Find(U'\u65E5');
    return 0;
}

// The address sanitizer keeps freed memory in quarantine, 256 MiB of it by
// default, and that counts against the fuzzer's memory limit (-rss_limit_mb):
// inputs that decode large bitmaps one after another fill it with memory the
// engine gave back long ago. A smaller quarantine leaves the limit to what
// the engine really holds.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zel::swf::Player player;
    if (!player.LoadMovieData(std::vector<uint8_t>(data, data + size))) return 0;
    zel::swf::Surface surface;
    player.Render(surface, 32, 24);
    // The movie's sounds are decoded as they are mixed, a little at a time.
    auto mixer = player.Audio();
    mixer->SetOutputRate(8000);
    mixer->SetDriven(true);
    std::vector<float> sound(2 * 256);
    player.Play();
    for (int i = 0; i < 4; ++i) {
        player.StepFrame();
        mixer->Mix(sound.data(), 256, 10);
    }
    player.SetQuality(zel::swf::Quality::Low);
    player.Render(surface, 17, 9);
    player.PutFrameNum(static_cast<int32_t>(size % 7));
    player.PutFrameNum(0);
    mixer->Mix(sound.data(), 256, 10);
    player.AdvanceClock(250);
    mixer->Mix(sound.data(), 256, 10);
    player.Render(surface, 24, 32);
    // The pointer over a few places, pressed and not, for the buttons.
    zel::swf::Rect stage = player.StageRect();
    for (size_t i = 0; i < 3 && i < size; ++i) {
        double fx = data[i] / 255.0, fy = data[size - 1 - i] / 255.0;
        player.SetPointer(fx * stage.Width() / 20.0, fy * stage.Height() / 20.0, i == 1);
    }
    player.Render(surface, 24, 32);
    // The stage at most 64 pixels wide or high, whatever the file claims.
    zel::swf::Rect st = player.StageRect();
    double side = std::max({1.0, st.Width() / 20.0, st.Height() / 20.0});
    player.RenderStage(surface, 64.0 / side);
    return 0;
}
