// libFuzzer target for the sound decoders and the mixer, below the movie
// format: the first byte chooses an event sound (a sound info, then a
// DefineSound body) or a stream (a SoundStreamHead body, then blocks each
// after its 16-bit length), which is mixed for half a second. Built with
// -DZEL_FUZZ=ON in a clang build.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "swf/audio/decoder.h"
#include "swf/audio/mixer.h"
#include "swf/audio/sound.h"
#include "swf/format/error.h"

namespace {

using namespace zel::swf;

void MixAWhile(audio::Mixer& m) {
    std::vector<float> out(2 * 400);
    for (int i = 0; i < 10; ++i)
        m.Mix(out.data(), 400, 5);
}

void Event(std::span<const uint8_t> data) {
    Reader r(data);
    audio::SoundInfo info;
    std::shared_ptr<audio::SoundDef> sound;
    try {
        info = audio::ReadSoundInfo(r);
        Reader rest(r.Rest());
        sound = std::make_shared<audio::SoundDef>(audio::ReadDefineSound(rest));
    } catch (const FormatError&) {
        return;
    }
    audio::CountFrames(*sound);
    audio::DecodedRate(*sound);
    audio::Mixer m(8000);
    const auto v = m.StartEvent(sound, info, 1);
    m.SetTransform(1, audio::SoundTransform::Pan(0.5, 0.7));
    MixAWhile(m);
    m.Position(v);
    m.HeardSeconds(v);
    m.StopAll();
    MixAWhile(m);
}

void Stream(std::span<const uint8_t> data, size_t start) {
    auto s = std::make_shared<audio::StreamData>();
    try {
        Reader r(data);
        Reader head(r.Bytes(std::min<size_t>(6, r.Remaining())));
        s->head = audio::ReadSoundStreamHead(head);
        s->frameRate = 12;
        int32_t frame = 0;
        while (r.Remaining() >= 2) {
            const size_t n = std::min<size_t>(r.U16(), r.Remaining());
            auto b = r.Bytes(n);
            s->blocks.push_back({frame, s->bytes.size(), n});
            s->bytes.insert(s->bytes.end(), b.begin(), b.end());
            frame += 1 + static_cast<int32_t>(n % 3 == 0);  // a gap now and then
        }
    } catch (const FormatError&) {
        return;
    }
    if (s->blocks.empty()) return;
    audio::Mixer m(8000);
    m.StartStream(s, start % s->blocks.size());
    MixAWhile(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) {
        Event(rest);
    } else {
        Stream(rest, data[0] >> 1);
    }
    return 0;
}
