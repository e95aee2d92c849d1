// zel_fuzz_seeds DIR: writes the engine's test fixtures as the fuzzer's seed
// corpus (generated in the build folder, never committed).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel_fuzz_seeds DIR\n");
        return 2;
    }
    std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : zel::swf::fixtures::All()) {
        std::ofstream f(dir / (name + ".swf"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        if (!f) return 1;
    }
    return 0;
}
