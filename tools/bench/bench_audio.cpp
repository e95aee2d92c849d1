// zel_bench_audio: what the sound of a playing movie costs, as a share of
// real time on one core ("core_pct": 1 is one percent of a core). The movie,
// built here, plays a 44.1 kHz stereo MP3 stream (128 kbit/s) and four event
// sounds at once (MP3 at 22 kHz, ADPCM at 44 and 11 kHz, PCM at 22 kHz, each
// looping), pulled by 10 ms buffers at 48 kHz as a device pulls them, with
// the player's clock following the stream. The mixer alone over five plain
// voices ("mix only") tells decoding from mixing. Times are the thread's CPU
// time, so that other work on a busy machine does not count.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <vector>

#include "sound_fixtures.h"
#include "sound_measure.h"
#include "swf/audio/mixer.h"
#include "swf/player/player.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/sound_writer.h"

namespace {

using namespace zel::swf;
using audio::Codec;
namespace fx = audio::fixtures;

constexpr int kOutputRate = 48000;
constexpr double kSeconds = 10;  // of sound per iteration

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<uint8_t> Movie() {
    const double fps = 24;
    const int frames = 24 * 20;
    auto stream = fx::ToneStream(Codec::Mp3, 3, true, fps, frames,
                                 [](int k) { return 220.0 + 5 * (k % 40); });
    writer::MovieWriter w({0, 2000, 0, 2000}, fps, 8);
    const struct {
        Codec codec;
        uint8_t rate;
        bool stereo;
        double hz;
    } events[] = {{Codec::Mp3, 2, true, 330},
                  {Codec::Adpcm, 3, true, 440},
                  {Codec::Adpcm, 1, false, 550},
                  {Codec::PcmLittle, 2, false, 660}};
    uint16_t id = 1;
    audio::SoundInfo loop;
    loop.loops = 10;  // 2 s ten times: as long as the movie, which starts them again
    for (const auto& e : events) {
        auto d = fx::Encoded(
            e.codec, e.rate, e.stereo,
            audio::test::Tone(e.hz, audio::RateOfCode(e.rate), 2.0, e.stereo ? 2 : 1, 0.1));
        d.id = id++;
        w.Tag(TagCode::DefineSound, writer::DefineSoundBody(d));
    }
    w.Tag(TagCode::SoundStreamHead2, writer::SoundStreamHeadBody(stream.head));
    for (int k = 0; k < frames; ++k) {
        if (k == 0)
            for (uint16_t i = 1; i < id; ++i)
                w.Tag(TagCode::StartSound, writer::StartSoundBody(i, loop));
        w.Tag(TagCode::SoundStreamBlock, stream.blocks[static_cast<size_t>(k)]);
        w.ShowFrame();
    }
    return w.Build();
}

void BM_MovieSound(benchmark::State& state) {
    const auto movie = Movie();
    Player player;
    player.LoadMovieData(movie);
    auto mixer = player.Audio();
    mixer->SetOutputRate(kOutputRate);
    mixer->SetDriven(true);
    player.Play();
    player.AdvanceClock(0);
    std::vector<float> buf(2 * kOutputRate / 100);
    double seconds = 0, busy = 0;
    for (auto _ : state) {
        const double a = ThreadSeconds();
        for (int i = 0; i < kSeconds * 100; ++i) {
            mixer->Mix(buf.data(), kOutputRate / 100, 20);
            player.AdvanceClock(10);
        }
        const double t = ThreadSeconds() - a;
        state.SetIterationTime(t);
        busy += t;
        seconds += kSeconds;
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["core_pct"] = 100 * busy / seconds;
    state.counters["voices"] = static_cast<double>(mixer->VoiceCount());
}

void BM_MixOnly(benchmark::State& state) {
    // Five plain voices at the same rates: resampling, envelopes and the sum.
    audio::Mixer mixer(kOutputRate);
    audio::SoundInfo loop;
    loop.loops = 1000;
    loop.envelope = {{0, 32768, 32768}, {88200, 16384, 32768}};
    for (int rate : {44100, 22050, 44100, 11025, 22050}) {
        auto d = std::make_shared<audio::SoundDef>(
            fx::Encoded(Codec::PcmLittle,
                        rate == 44100   ? 3
                        : rate == 22050 ? 2
                                        : 1,
                        true, audio::test::Tone(300, rate, 2.0, 2, 0.1)));
        mixer.StartEvent(d, loop);
    }
    std::vector<float> buf(2 * kOutputRate / 100);
    double seconds = 0, busy = 0;
    for (auto _ : state) {
        const double a = ThreadSeconds();
        for (int i = 0; i < kSeconds * 100; ++i)
            mixer.Mix(buf.data(), kOutputRate / 100);
        const double t = ThreadSeconds() - a;
        state.SetIterationTime(t);
        busy += t;
        seconds += kSeconds;
    }
    state.counters["core_pct"] = 100 * busy / seconds;
}

}  // namespace

BENCHMARK(BM_MovieSound)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixOnly)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
