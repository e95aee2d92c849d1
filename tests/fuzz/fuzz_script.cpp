// libFuzzer target for the script machine: any input becomes a version byte
// and action bytes (script_movie.h) in a small movie, played for a few frames
// with the clock moving (intervals, loads at frame end) and rendered, under
// tighter script limits than a saver's so that each input ends quickly.
#include <cstddef>
#include <cstdint>
#include <span>

#include "script_movie.h"
#include "swf/player/player.h"

// fontconfig keeps a little of what it reads once a process (see
// fuzz_player.cpp): not the engine's to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// Freed memory waits in the address sanitizer's quarantine and counts against
// -rss_limit_mb; a small one leaves the limit to what the machine holds (see
// fuzz_player.cpp).
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zel::swf::Player player;
    player.SetTraceHandler([](std::string_view) {});
    player.SetNoticeHandler([](std::string_view) {});
    player.SetStartDate(981152406000.0);
    player.SetScriptLimits(50'000, size_t{48} << 20);
    if (!player.LoadMovieData(zel::swf::fuzz::ScriptMovie(std::span(data, size)))) return 0;
    zel::swf::Surface surface;
    player.Play();
    player.Render(surface, 16, 16);
    for (int i = 0; i < 3; ++i) {
        player.AdvanceClock(60);
        player.StepFrame();
    }
    player.Render(surface, 24, 24);
    return 0;
}
