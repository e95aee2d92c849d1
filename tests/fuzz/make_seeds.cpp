// zel_fuzz_seeds DIR [SOUND_DIR]: writes the engine's test fixtures, the
// hostile movies (at full strength and in small versions) and the movies with
// sound as the movie fuzzer's seed corpus, and the sounds of every format as
// the sound fuzzer's (generated in the build folder, never committed).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "sound_fixtures.h"
#include "sound_measure.h"
#include "swf/writer/hostile.h"
#include "swf/writer/sound_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A failed open leaves the stream in a failed state and the write then does nothing, so the one
// test at the end covers both. The folder has to exist already; main creates it first.
bool Write(const std::filesystem::path& p, const Bytes& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// The sound fuzzer's inputs: an event sound (selector 1, a sound info, a
// DefineSound body) or a stream (selector 0, a 6-byte head, sized blocks).
std::vector<std::pair<std::string, Bytes>> SoundSeeds() {
    using namespace zel::swf;
    using audio::Codec;
    namespace fx = audio::fixtures;
    const auto mono = audio::test::Tone(440, 11025, 0.2);
    const auto stereo = audio::test::Tone(440, 22050, 0.2, 2, 0.5, 660);
    // With in and out points, three loops and two envelope points that swap the levels 0 and
    // 32768, the seeds made from this carry the optional parts of a sound info; a default
    // SoundInfo sets none of them here.
    audio::SoundInfo rich;
    rich.inPoint = 400;
    rich.outPoint = 6000;
    rich.loops = 3;
    rich.envelope = {{0, 0, 32768}, {3000, 32768, 0}};
    struct Def {
        std::string name;
        audio::SoundDef def;
    };
    // The flag and the data have to change together: Encoded describes 16-bit samples, so the
    // format is switched to 8 bits and the samples are encoded again to match.
    auto pcm8 = fx::Encoded(Codec::Pcm, 1, false, mono);
    pcm8.format.is16 = false;
    pcm8.data = writer::EncodePcm(mono, false);
    const Def defs[] = {
        {"pcm8", pcm8},
        {"pcm16_big", fx::Encoded(Codec::Pcm, 2, true, stereo, 4, true)},
        {"pcm16_little", fx::Encoded(Codec::PcmLittle, 1, false, mono)},
        {"adpcm2", fx::Encoded(Codec::Adpcm, 1, false, mono, 2)},
        {"adpcm3_stereo", fx::Encoded(Codec::Adpcm, 2, true, stereo, 3)},
        {"adpcm5", fx::Encoded(Codec::Adpcm, 1, false, mono, 5)},
        {"mp3_mpeg2_stereo", fx::Encoded(Codec::Mp3, 2, true, stereo)},
        {"mp3_mpeg25", fx::Encoded(Codec::Mp3, 1, false, mono)},
    };
    std::vector<std::pair<std::string, Bytes>> seeds;
    for (const Def& d : defs) {
        // Two seeds for each definition, 16 in all. The null pointer stands for a default sound
        // info and also drops the "_rich" suffix, so pcm8 gives event_pcm8_rich and event_pcm8.
        // The casts give both list items one pointer type.
        for (const audio::SoundInfo* info : {static_cast<const audio::SoundInfo*>(&rich),
                                             static_cast<const audio::SoundInfo*>(nullptr)}) {
            writer::BitWriter w;
            w.U8(1);
            writer::WriteSoundInfo(w, info ? *info : audio::SoundInfo{});
            w.Bytes(writer::DefineSoundBody(d.def));
            seeds.emplace_back("event_" + d.name + (info ? "_rich" : ""), w.Take());
        }
    }
    // Gives 300, 340, 380 and so on, a different value for each k.
    auto step = [](int k) { return 300.0 + 40 * k; };
    const struct {
        std::string name;
        Codec codec;
        uint8_t rate;
        bool stereo;
    } streams[] = {{"pcm", Codec::PcmLittle, 1, false},
                   {"adpcm_stereo", Codec::Adpcm, 2, true},
                   {"mp3", Codec::Mp3, 3, true},
                   {"mp3_mpeg25", Codec::Mp3, 1, false}};
    for (const auto& s : streams) {
        const auto stream = fx::ToneStream(s.codec, s.rate, s.stereo, 12, 4, step);
        writer::BitWriter w;
        w.U8(2);  // from the second block on
        Bytes head = writer::SoundStreamHeadBody(stream.head);
        // The input has a fixed 6-byte head, but SWF stores the last two bytes, the latency, only
        // for MP3. A shorter head is padded with zeros here, so the first block's size is found at
        // the same place for each codec.
        head.resize(6);
        w.Bytes(head);
        for (const Bytes& b : stream.blocks) {
            // The size goes ahead of the block so that a reader can split the stream again. It has
            // 16 bits, so a block must stay below 65536 bytes.
            w.U16(static_cast<uint16_t>(b.size()));
            w.Bytes(b);
        }
        seeds.emplace_back("stream_" + s.name, w.Take());
    }
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's own name counts too, so 2 means the movie folder alone and 3 means the sound
    // folder as well. Wrong usage exits with 2, a failed write with 1.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: zel_fuzz_seeds DIR [SOUND_DIR]\n");
        return 2;
    }
    std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    namespace hostile = zel::swf::writer::hostile;
    // The names become file names, so they must differ across all the groups added below: of two
    // equal ones, the later file would replace the earlier.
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
    for (auto& [name, bytes] : zel::swf::audio::fixtures::All())
        seeds.emplace_back(name, std::move(bytes));
    // Stops at the first failure; files already written stay in the folder.
    for (const auto& [name, bytes] : seeds)
        if (!Write(dir / (name + ".swf"), bytes)) return 1;
    // The sounds are only generated when a folder for them is given. They are not movies but the
    // sound fuzzer's own input layout, hence the other extension.
    if (argc == 3) {
        std::filesystem::path sound(argv[2]);
        std::filesystem::create_directories(sound);
        for (const auto& [name, bytes] : SoundSeeds())
            if (!Write(sound / (name + ".bin"), bytes)) return 1;
    }
    return 0;
}
