// swf2wav [--frames N] INPUT.swf OUTPUT.wav
//
// Plays the movie from its start for N frames at its own frame rate (default:
// as many as it has) and writes the sound it plays meanwhile, mixed as the
// saver mixes it, as a WAV file of 44100 Hz 16-bit stereo. Exit status 0 on
// success; on a file it cannot play, one line naming the file and the cause,
// and 1; 2 for a wrong command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/utf8_arguments.h"
#include "swf/player/offline_sound.h"
#include "swf/player/player.h"

namespace {

constexpr int kRate = 44100;

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Wav(const std::vector<int16_t>& stereo) {
    const uint32_t data = static_cast<uint32_t>(stereo.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + data);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    Put(out, 36 + data, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(out, 16, 4);
    Put(out, 1, 2);  // PCM
    Put(out, 2, 2);
    Put(out, kRate, 4);
    Put(out, kRate * 4, 4);
    Put(out, 4, 2);
    Put(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put(out, data, 4);
    for (int16_t s : stereo)
        Put(out, static_cast<uint16_t>(s), 2);
    return out;
}

bool WriteFile(const std::string& utf8, const std::vector<uint8_t>& bytes) {
    std::u8string u(utf8.size(), u8'\0');
    std::transform(utf8.begin(), utf8.end(), u.begin(),
                   [](char c) { return static_cast<char8_t>(c); });
    std::ofstream f(std::filesystem::path(u), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

int Usage(const char* msg) {
    std::fprintf(stderr, "swf2wav: %s\nusage: swf2wav [--frames N] INPUT.swf OUTPUT.wav\n", msg);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> argsUtf8 = zel::tools::Utf8Arguments(argc, argv);
    argc = static_cast<int>(argsUtf8.size());
    int frames = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argsUtf8[static_cast<size_t>(i)];
        if (a == "--frames") {
            const char* v = i + 1 < argc ? argsUtf8[static_cast<size_t>(++i)].c_str() : nullptr;
            char* end = nullptr;
            long n = v ? std::strtol(v, &end, 10) : 0;
            if (!v || *end || n < 1 || n > 1000000)
                return Usage("--frames needs a number from 1 on");
            frames = static_cast<int>(n);
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return Usage(("unknown option " + a).c_str());
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return Usage("needs INPUT.swf and OUTPUT.wav");

    zel::swf::Player player;
    player.PutLoop(true);
    player.PutMovie(files[0]);
    if (player.IsEmpty()) {
        std::fprintf(stderr, "swf2wav: %s: %s\n", files[0].c_str(), player.LastError().c_str());
        return 1;
    }
    if (frames == 0) frames = std::max(1, player.FrameCount());
    // The mix is held whole before it is written: an hour at most (635 MB).
    if (frames / player.FrameRate() > 3600) {
        std::fprintf(stderr, "swf2wav: %s: %d frames last more than an hour\n", files[0].c_str(),
                     frames);
        return 1;
    }
    const auto sound = zel::swf::PlayOffline(player, frames, kRate);
    if (!WriteFile(files[1], Wav(sound))) {
        std::fprintf(stderr, "swf2wav: %s: cannot write the WAV file\n", files[1].c_str());
        return 1;
    }
    return 0;
}
