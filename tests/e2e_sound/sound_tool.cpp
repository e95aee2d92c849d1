// zel_sound_e2e_tool movie|mp3-movie OUT.swf | tone IN.wav
//   movie: writes a movie of 12 frames a second whose stream sound is a
//          660 Hz tone (ADPCM at 22 kHz; mp3-movie: MP3 at 44 kHz), five
//          seconds long, looping.
//   tone:  reads a 16-bit WAV file and prints its length, level and pitch
//          ("seconds=… rms=… pitch=…"), the loudest second's.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound_fixtures.h"
#include "sound_measure.h"
#include "swf/writer/movie_writer.h"

namespace {

using namespace zel::swf;

int Movie(const char* path, audio::Codec codec) {
    auto stream = audio::fixtures::ToneStream(codec, codec == audio::Codec::Mp3 ? 3 : 2, false, 12,
                                              60, [](int) { return 660.0; });
    const auto bytes = audio::fixtures::StreamMovie(stream, 12);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return f ? 0 : 1;
}

int Tone(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), {}};
    // The chunks after RIFF/WAVE: fmt, then data (a recorder may leave the
    // data length open).
    size_t at = 12;
    int channels = 2, rate = 44100, bits = 16;
    std::vector<int16_t> samples;
    while (at + 8 <= b.size()) {
        const std::string id(b.begin() + static_cast<long>(at),
                             b.begin() + static_cast<long>(at + 4));
        uint32_t size;
        std::memcpy(&size, &b[at + 4], 4);
        at += 8;
        if (id == "fmt " && at + 16 <= b.size()) {
            channels = b[at + 2] | b[at + 3] << 8;
            std::memcpy(&rate, &b[at + 4], 4);
            bits = b[at + 14] | b[at + 15] << 8;
        } else if (id == "data") {
            const size_t n = std::min<size_t>(size, b.size() - at) / 2;
            samples.resize(n);
            std::memcpy(samples.data(), &b[at], n * 2);
            break;
        }
        at += size + (size & 1);
    }
    if (bits != 16 || channels < 1 || rate <= 0) {
        std::fprintf(stderr, "tone: %s is no 16-bit WAV file\n", path);
        return 1;
    }
    const auto left = audio::test::Channel(samples, channels, 0);
    // The loudest second.
    const size_t second = static_cast<size_t>(rate);
    size_t best = 0;
    double bestRms = 0;
    for (size_t from = 0; from + second <= left.size(); from += second / 4) {
        const double r =
            audio::test::Rms(std::vector<double>(left.begin() + static_cast<long>(from),
                                                 left.begin() + static_cast<long>(from + second)));
        if (r > bestRms) {
            bestRms = r;
            best = from;
        }
    }
    const std::vector<double> loud(
        left.begin() + static_cast<long>(best),
        left.begin() + static_cast<long>(std::min(left.size(), best + second)));
    // The pitch: the median of tenths of a second, so that a short gap (a
    // server that fell behind on a busy machine) does not move it.
    std::vector<double> pitches;
    for (size_t from = 0; from + second / 10 <= loud.size(); from += second / 10) {
        pitches.push_back(audio::test::Pitch(
            std::vector<double>(loud.begin() + static_cast<long>(from),
                                loud.begin() + static_cast<long>(from + second / 10)),
            rate));
    }
    std::sort(pitches.begin(), pitches.end());
    const double pitch = pitches.empty() ? 0 : pitches[pitches.size() / 2];
    std::printf("seconds=%.2f rms=%.3f pitch=%.1f\n", static_cast<double>(left.size()) / rate,
                audio::test::Rms(loud), pitch);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "movie") return Movie(argv[2], audio::Codec::Adpcm);
    if (argc == 3 && std::string(argv[1]) == "mp3-movie") return Movie(argv[2], audio::Codec::Mp3);
    if (argc == 3 && std::string(argv[1]) == "tone") return Tone(argv[2]);
    std::fprintf(stderr, "usage: zel_sound_e2e_tool movie|mp3-movie OUT.swf | tone IN.wav\n");
    return 2;
}
