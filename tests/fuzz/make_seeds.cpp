// zel_fuzz_seeds DIR: writes the engine's test fixtures and the hostile
// movies (at full strength and in small versions) as the fuzzer's seed
// corpus (generated in the build folder, never committed).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "swf/writer/hostile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel_fuzz_seeds DIR\n");
        return 2;
    }
    std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    namespace hostile = zel::swf::writer::hostile;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = zel::swf::fixtures::All();
    for (auto& [name, bytes] : hostile::All())
        seeds.emplace_back("hostile_" + name, std::move(bytes));
    seeds.emplace_back("small_many_placements", hostile::ManyPlacements(200, 20));
    seeds.emplace_back("small_ramps", hostile::RampsUnderTransforms(4, 20));
    seeds.emplace_back("small_morph_ratios", hostile::MorphRatios(30, 20));
    seeds.emplace_back("small_huge_stage", hostile::HugeStage(20000, 3));
    seeds.emplace_back("small_deep_nesting", hostile::DeepNesting(6, 2, 10));
    seeds.emplace_back("small_nested_masks", hostile::NestedMasks(6, 64, 20));
    seeds.emplace_back("small_many_objects", hostile::ManyObjects(20, 5));
    for (const auto& [name, bytes] : seeds) {
        std::ofstream f(dir / (name + ".swf"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        if (!f) return 1;
    }
    return 0;
}
