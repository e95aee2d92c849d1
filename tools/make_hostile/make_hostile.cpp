// zel_make_hostile OUTDIR: writes the hostile movies of the project's SWF
// writer (swf/writer/hostile.h) at full strength, for the end-to-end checks,
// the fuzzer's seeds and scripts/measure-hostile.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "swf/writer/hostile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel_make_hostile OUTDIR\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : zel::swf::writer::hostile::All()) {
        std::ofstream f(dir / (name + ".swf"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        if (!f) {
            std::fprintf(stderr, "zel_make_hostile: cannot write %s.swf\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
