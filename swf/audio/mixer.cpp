/*
 * Mixes event and stream sounds into one stereo output at the output's own rate. The start calls
 * wrap a decoder in a voice and add it to a list; each Mix then draws the voice's source through a
 * small window, interpolates it to the output rate, applies envelope, level matrix and fade, and
 * sums it in a scratch buffer that is clamped into the caller's. Stopping only marks a voice: a
 * later Mix fades it out and erases it. One mutex guards the list, the transforms and the count of
 * mixed frames that playing positions are measured against, and the private helpers expect it to
 * be held already.
 */
#include "swf/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "swf/audio/decoder.h"

namespace zel::swf::audio {
namespace {

// Source frames decoded at a time into a voice's window.
constexpr size_t kWindow = 1024;
// The high 32 bits are the source frame and the low 32 the fraction to the next, so frame 1.5 is
// 6442450944.
constexpr double kOne = 4294967296.0;  // 1.0 in a 32.32 position

float Cubic(float xm1, float x0, float x1, float x2, float t) {
    // Catmull-Rom through the four frames around the position.
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * t + c2) * t + c1) * t + x0;
}

}  // namespace

// Panning only lowers the side being moved away from: 0.5 halves the left and leaves the right at
// 1. The volume is stored as given; Matrix limits it when mixing.
SoundTransform SoundTransform::Pan(double pan, double volume) {
    pan = std::clamp(pan, -1.0, 1.0);
    SoundTransform t;
    t.volume = volume;
    t.leftToLeft = pan > 0 ? 1 - pan : 1;
    t.rightToRight = pan < 0 ? 1 + pan : 1;
    return t;
}

// One started sound with its decoder, source position and fade state. Channels must be 1 or 2,
// since Fill reads samples by that layout. Once added to the list, a voice may be touched only
// under the mixer's mutex.
struct Mixer::Voice {
    VoiceId id = 0;
    uint64_t group = 0;
    bool stream = false;
    std::shared_ptr<const SoundDef> sound;  // event sounds: a new decoder for each loop
    std::unique_ptr<Decoder> dec;
    int rate = 44100;
    int channels = 1;

    // The source across its loops.
    uint64_t inSrc = 0;       // in point, source frames
    uint64_t loopLimit = 0;   // frames a loop plays (0: to the sound's end)
    uint64_t loopPulled = 0;  // frames decoded in this loop
    uint64_t loopFrames = 0;  // a whole loop's length, once known
    int loopsLeft = 1;
    // The in point in 44.1 kHz samples, because envelope positions count from the start of the
    // sound and not from the in point.
    double in44 = 0;
    std::vector<EnvelopePoint> envelope;
    // Moves only forward, which works because a voice's position never goes back.
    size_t envAt = 0;

    // Decoded frames around the position, as stereo floats.
    std::vector<float> win;
    // The source frame held at win[0], counted across loops like the phase.
    uint64_t winStart = 0;
    size_t winFrames = 0;
    // Nothing more can be pulled, though the window may still hold frames to play.
    bool srcEnded = false;
    uint64_t pulled = 0;  // source frames decoded in all
    uint64_t phase = 0;   // 32.32 source position

    bool started = false;
    uint64_t startAt = 0;  // the output frame of its first sample
    bool stopping = false;
    int fadeLeft = 0;
    int fadeTotal = 1;
    // The levels at the moment of stopping, so that a later change of transform cannot make the
    // fade jump.
    float frozen[4] = {1, 0, 0, 1};
    bool ended = false;

    // Reads across loop borders so that Fill sees one unbroken source; it returns fewer than n
    // frames only once the source has ended. With a limit of 1000, 900 already pulled and n = 256,
    // it reads 100 frames, opens the next loop and reads 156 more.
    size_t Pull(int16_t* out, size_t n) {
        size_t got = 0;
        // The loop may already have given frames in an earlier call, and those count too.
        bool gave = loopPulled > 0;
        while (got < n && !srcEnded) {
            size_t want = n - got;
            if (loopLimit)
                want = static_cast<size_t>(std::min<uint64_t>(want, loopLimit - loopPulled));
            const size_t k =
                dec && want ? dec->Read(out + got * static_cast<size_t>(channels), want) : 0;
            got += k;
            loopPulled += k;
            gave = gave || k > 0;
            // A short read does not close the loop by itself; the loop closes at a read of nothing
            // or at its limit.
            if (k == 0 || (loopLimit && loopPulled >= loopLimit)) {
                if (!loopFrames) loopFrames = loopPulled;
                // A loop that gave nothing would loop without end.
                if (--loopsLeft > 0 && gave && sound) {
                    // Decoders only go forward, so each loop starts a new one and skips to the in
                    // point again. If none can be made, the next pass reads nothing and ends the
                    // source.
                    dec = MakeDecoder(sound);
                    if (dec) dec->Skip(static_cast<size_t>(inSrc));
                    loopPulled = 0;
                    gave = false;
                } else {
                    srcEnded = true;
                }
            }
        }
        pulled += got;
        return got;
    }

    // Makes the window reach source frame `need`, unless the source ends first.
    void Fill(uint64_t need) {
        while (winStart + winFrames <= need && !srcEnded) {
            const uint64_t pos = phase >> 32;
            // One frame before the position stays, as Cubic needs it. With need two frames past
            // the position, at most three frames remain here, so there is always room to pull and
            // the loop advances.
            const uint64_t keep = pos > 0 ? pos - 1 : 0;
            if (keep > winStart) {
                const size_t drop =
                    static_cast<size_t>(std::min<uint64_t>(keep - winStart, winFrames));
                // The ranges overlap, which std::copy allows because the destination begins before
                // the source.
                std::copy(win.begin() + static_cast<long>(2 * drop),
                          win.begin() + static_cast<long>(2 * winFrames), win.begin());
                winFrames -= drop;
                winStart += drop;
            }
            int16_t pcm[2 * 256];
            const size_t room = std::min<size_t>(256, kWindow - winFrames);
            const size_t got = Pull(pcm, room);
            if (win.size() < 2 * kWindow) win.resize(2 * kWindow);
            for (size_t i = 0; i < got; ++i) {
                const float l = pcm[i * static_cast<size_t>(channels)] * (1.0f / 32768);
                // Mono goes to both sides, so the rest of the mixing sees only stereo.
                const float r = channels == 2 ? pcm[i * 2 + 1] * (1.0f / 32768) : l;
                win[2 * (winFrames + i)] = l;
                win[2 * (winFrames + i) + 1] = r;
            }
            winFrames += got;
        }
    }

    // Frames outside the window read as silence, which lets the interpolation run past both ends
    // of the sound. The pointer holds until the next Fill.
    const float* At(uint64_t i) const {
        static constexpr float kZero[2] = {0, 0};
        if (i < winStart || i >= winStart + winFrames) return kZero;
        return &win[2 * static_cast<size_t>(i - winStart)];
    }

    // The envelope's levels at a position in 44.1 kHz samples.
    void Envelope(double pos44, float& l, float& r) {
        // The envelope must be non-empty and sorted by position.
        const auto& e = envelope;
        while (envAt + 1 < e.size() && e[envAt + 1].pos44 <= pos44)
            ++envAt;
        auto level = [](uint16_t v) { return std::min<uint16_t>(v, 32768) * (1.0f / 32768); };
        const EnvelopePoint& a = e[envAt];
        // The first level holds before the first point and the last level after the last. Past
        // this test b lies strictly after a, so the division below cannot be by zero.
        if (pos44 <= a.pos44 || envAt + 1 >= e.size()) {
            l = level(a.left);
            r = level(a.right);
            return;
        }
        const EnvelopePoint& b = e[envAt + 1];
        // From full level at 0 to silence at 100, position 25 gives t = 0.25 and a level of 0.75.
        const float t = static_cast<float>((pos44 - a.pos44) / (double(b.pos44) - a.pos44));
        l = level(a.left) + (level(b.left) - level(a.left)) * t;
        r = level(a.right) + (level(b.right) - level(a.right)) * t;
    }

    // Turns an output frame into source frames played since the start, over all loops. With a step
    // of 0.5 and a start at 1000, output frame 3000 gives 1000. The result stays between 0 and
    // what has been decoded.
    double HeardFrames(double heardOut, double step) const {
        if (!started) return 0;
        const double out = std::max(0.0, heardOut - static_cast<double>(startAt));
        return std::min(out * step, static_cast<double>(pulled));
    }
};

// The limits keep the rate above zero, as other methods divide by it.
Mixer::Mixer(int outputRate) : rate_(std::clamp(outputRate, 8000, 192000)) {}
Mixer::~Mixer() = default;

void Mixer::SetOutputRate(int rate) {
    std::lock_guard lock(mutex_);
    rate_ = std::clamp(rate, 8000, 192000);
}

int Mixer::OutputRate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void Mixer::SetDriven(bool driven) {
    std::lock_guard lock(mutex_);
    driven_ = driven;
}

bool Mixer::Driven() const {
    std::lock_guard lock(mutex_);
    return driven_;
}

void Mixer::SetVolume(double volume) {
    std::lock_guard lock(mutex_);
    volume_ = std::clamp(volume, 0.0, 1.0);
}

// Group 0 applies to every voice, any other group only to its own. Playing voices take the change
// at the next Mix; fading ones keep their frozen levels.
void Mixer::SetTransform(uint64_t group, const SoundTransform& t) {
    std::lock_guard lock(mutex_);
    transforms_[group] = t;
}

SoundTransform Mixer::Transform(uint64_t group) const {
    std::lock_guard lock(mutex_);
    auto it = transforms_.find(group);
    return it == transforms_.end() ? SoundTransform{} : it->second;
}

// Returns 0 when nothing is started: no sound, a stop request, no decoder, or an out point not
// after the in point.
VoiceId Mixer::StartEvent(std::shared_ptr<const SoundDef> sound, const SoundInfo& info,
                          uint64_t group) {
    if (!sound || info.stop) return 0;
    auto v = std::make_unique<Voice>();
    v->dec = MakeDecoder(sound);
    if (!v->dec) return 0;
    v->rate = std::max(1, v->dec->Rate());
    v->channels = v->dec->Channels() == 2 ? 2 : 1;
    const uint64_t rate = static_cast<uint64_t>(v->rate);
    // Points come in 44.1 kHz samples: 44100 in a 22050 Hz sound is source frame 22050.
    v->inSrc = info.inPoint.value_or(0) * rate / 44100;
    if (info.outPoint) {
        const uint64_t out = *info.outPoint * rate / 44100;
        // An empty range has to end here, since a limit of 0 would mean no limit and a negative
        // one would wrap.
        if (out <= v->inSrc) return 0;
        v->loopLimit = out - v->inSrc;
    }
    v->loopsLeft = std::max<int>(1, info.loops);
    v->in44 = info.inPoint.value_or(0);
    v->envelope = info.envelope;
    // The stable order keeps points at the same position as given, and Envelope settles on the
    // last of them, which makes a sudden step in level.
    std::stable_sort(
        v->envelope.begin(), v->envelope.end(),
        [](const EnvelopePoint& a, const EnvelopePoint& b) { return a.pos44 < b.pos44; });
    // The decoding up to the in point happens here, on the movie's side.
    if (v->inSrc) v->dec->Skip(static_cast<size_t>(v->inSrc));
    v->group = group;
    v->sound = std::move(sound);
    return Add(std::move(v));
}

// The voice's sound stays null, so a stream never loops and StopSound does not match it.
VoiceId Mixer::StartStream(std::shared_ptr<const StreamData> stream, size_t block, uint64_t group) {
    auto v = std::make_unique<Voice>();
    v->dec = MakeStreamDecoder(std::move(stream), block);
    if (!v->dec) return 0;
    v->rate = std::max(1, v->dec->Rate());
    v->channels = v->dec->Channels() == 2 ? 2 : 1;
    v->stream = true;
    v->group = group;
    return Add(std::move(v));
}

void Mixer::SetOnStart(std::function<void()> onStart) {
    std::lock_guard lock(mutex_);
    onStart_ = std::move(onStart);
}

VoiceId Mixer::Add(std::unique_ptr<Voice> v) {
    std::function<void()> wake;
    VoiceId id = 0;
    {
        std::lock_guard lock(mutex_);
        id = AddLocked(std::move(v));
        wake = onStart_;
    }
    // Outside the lock: the output may take its own, then this one.
    if (wake) wake();
    return id;
}

// Fading voices do not count against the limit, so the list can be longer than kMaxVoices for a
// while. New voices go to the back, which makes the first match below the oldest.
VoiceId Mixer::AddLocked(std::unique_ptr<Voice> v) {
    size_t live = 0;
    for (const auto& o : voices_)
        live += o->stopping ? 0 : 1;
    if (live >= kMaxVoices) {
        auto oldest = std::find_if(voices_.begin(), voices_.end(),
                                   [](const auto& o) { return !o->stopping && !o->stream; });
        // A stream gives way only when no event sound is left to stop.
        if (oldest == voices_.end())
            oldest = std::find_if(voices_.begin(), voices_.end(),
                                  [](const auto& o) { return !o->stopping; });
        if (oldest != voices_.end()) Fade(**oldest);
    }
    v->id = nextId_++;
    const VoiceId id = v->id;
    voices_.push_back(std::move(v));
    return id;
}

void Mixer::Matrix(const Voice& v, float m[4]) const {
    // m: left to left, left to right, right to left, right to right.
    auto of = [&](uint64_t g) {
        auto it = transforms_.find(g);
        return it == transforms_.end() ? SoundTransform{} : it->second;
    };
    auto mat = [](const SoundTransform& t, double out[4]) {
        const double vol = std::clamp(t.volume, 0.0, 1.0);
        out[0] = t.leftToLeft * vol;
        out[1] = t.leftToRight * vol;
        out[2] = t.rightToLeft * vol;
        out[3] = t.rightToRight * vol;
    };
    // If the owner swaps the channels and the movie passes only left to left, the product is {0,
    // 0, 1, 0}: the sound's right channel is heard on the left.
    double a[4], b[4] = {1, 0, 0, 1};
    mat(of(0), a);
    if (v.group != 0) mat(of(v.group), b);
    // The owner's transform first, then the movie's.
    const double c[4] = {a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1],
                         a[0] * b[2] + a[2] * b[3], a[1] * b[2] + a[3] * b[3]};
    for (int i = 0; i < 4; ++i)
        m[i] = static_cast<float>(c[i] * volume_);
}

// A voice already fading keeps its course. One that was never mixed has made no sound, so it ends
// at once without a fade.
void Mixer::Fade(Voice& v) {
    if (v.stopping) return;
    v.stopping = true;
    if (!v.started) {
        v.ended = true;
        return;
    }
    Matrix(v, v.frozen);
    // At least one frame, because the gain is divided by fadeTotal.
    v.fadeTotal = v.fadeLeft = std::max(1, static_cast<int>(kFadeMs * rate_ / 1000));
}

void Mixer::Stop(VoiceId id) {
    std::lock_guard lock(mutex_);
    for (auto& v : voices_)
        if (v->id == id) Fade(*v);
}

void Mixer::StopSound(const SoundDef* sound) {
    std::lock_guard lock(mutex_);
    // Without the null test, a null argument would stop every stream.
    for (auto& v : voices_)
        if (sound && v->sound.get() == sound) Fade(*v);
}

void Mixer::StopGroup(uint64_t group) {
    std::lock_guard lock(mutex_);
    for (auto& v : voices_)
        if (v->group == group) Fade(*v);
}

void Mixer::StopVoices() {
    std::lock_guard lock(mutex_);
    for (auto& v : voices_)
        Fade(*v);
}

void Mixer::StopAll() {
    std::lock_guard lock(mutex_);
    for (auto& v : voices_)
        Fade(*v);
    // Comes after the fades, which have stored their levels by then.
    transforms_.clear();
}

bool Mixer::IsPlaying(VoiceId id) const {
    std::lock_guard lock(mutex_);
    return std::any_of(voices_.begin(), voices_.end(),
                       [&](const auto& v) { return v->id == id && !v->stopping && !v->ended; });
}

bool Mixer::IsPlaying(const SoundDef* sound) const {
    std::lock_guard lock(mutex_);
    return std::any_of(voices_.begin(), voices_.end(), [&](const auto& v) {
        return sound && v->sound.get() == sound && !v->stopping && !v->ended;
    });
}

// Counts voices that are still fading or wait to be erased, unlike IsPlaying.
size_t Mixer::VoiceCount() const {
    std::lock_guard lock(mutex_);
    return voices_.size();
}

// Time since the voice started, across loops and without the in point, at the frame now leaving
// the speakers by the latency given to the last Mix.
std::optional<double> Mixer::HeardSeconds(VoiceId id) const {
    std::lock_guard lock(mutex_);
    for (const auto& v : voices_) {
        if (v->id != id || v->stopping || v->ended) continue;
        const double step = static_cast<double>(v->rate) / rate_;
        return v->HeardFrames(heardAt_, step) / v->rate;
    }
    return std::nullopt;
}

std::optional<double> Mixer::MixedSeconds(VoiceId id) const {
    std::lock_guard lock(mutex_);
    for (const auto& v : voices_) {
        if (v->id != id || v->stopping || v->ended) continue;
        const double step = static_cast<double>(v->rate) / rate_;
        return v->HeardFrames(static_cast<double>(mixed_), step) / v->rate;
    }
    return std::nullopt;
}

std::optional<double> Mixer::Position(VoiceId id) const {
    std::lock_guard lock(mutex_);
    for (const auto& v : voices_) {
        if (v->id != id || v->stopping || v->ended) continue;
        const double step = static_cast<double>(v->rate) / rate_;
        double f = v->HeardFrames(heardAt_, step);
        // Without a limit the length is unknown until the first loop has been decoded, and until
        // then there is nothing to fold. With an in point of 1000 and loops of 4000 frames, 9000
        // heard frames give position 2000.
        const uint64_t loop = v->loopLimit ? v->loopLimit : v->loopFrames;
        if (loop) f = std::fmod(f, static_cast<double>(loop));
        return (static_cast<double>(v->inSrc) + f) / v->rate;
    }
    return std::nullopt;
}

// Each id is handed out once. Only event sounds that ran out by themselves are listed, not stopped
// voices or streams.
std::vector<VoiceId> Mixer::TakeFinished() {
    std::lock_guard lock(mutex_);
    return std::exchange(finished_, {});
}

void Mixer::Mix(float* stereo, size_t frames, double latencyMs) {
    std::lock_guard lock(mutex_);
    if (scratch_.size() < 2 * frames) scratch_.resize(2 * frames);
    std::fill_n(scratch_.begin(), 2 * frames, 0.0f);
    MixLocked(frames);
    // Must follow MixLocked, which moves mixed_ to the end of this block. It can be negative at
    // first; HeardFrames raises that to 0.
    heardAt_ = static_cast<double>(mixed_) - std::max(0.0, latencyMs) * rate_ / 1000;
    for (size_t i = 0; i < 2 * frames; ++i)
        stereo[i] = std::clamp(scratch_[i], -1.0f, 1.0f);
}

void Mixer::Mix(int16_t* stereo, size_t frames, double latencyMs) {
    std::lock_guard lock(mutex_);
    if (scratch_.size() < 2 * frames) scratch_.resize(2 * frames);
    std::fill_n(scratch_.begin(), 2 * frames, 0.0f);
    MixLocked(frames);
    heardAt_ = static_cast<double>(mixed_) - std::max(0.0, latencyMs) * rate_ / 1000;
    // The upper limit lies one step below 1, so full scale becomes 32767 instead of overflowing to
    // 32768.
    for (size_t i = 0; i < 2 * frames; ++i)
        stereo[i] = static_cast<int16_t>(
            std::lround(std::clamp(scratch_[i], -1.0f, 32767.0f / 32768) * 32768));
}

void Mixer::MixLocked(size_t frames) {
    float* out = scratch_.data();
    for (auto& vp : voices_) {
        Voice& v = *vp;
        if (v.ended) continue;
        if (!v.started) {
            v.started = true;
            v.startAt = mixed_;
        }
        float m[4];
        if (v.stopping) {
            std::copy_n(v.frozen, 4, m);
        } else {
            Matrix(v, m);
        }
        // Source frames per output frame in 32.32: 22050 Hz into 44100 Hz gives 2147483648, half a
        // frame.
        const uint64_t step = static_cast<uint64_t>(static_cast<double>(v.rate) / rate_ * kOne);
        const double step44 = 44100.0 / rate_;
        // The phase runs on through the loops, so the envelope spans the whole playing time and
        // does not restart with each loop.
        double pos44 = v.in44 + static_cast<double>(v.phase) / kOne * 44100.0 / v.rate;
        const bool envelope = !v.envelope.empty();
        for (size_t f = 0; f < frames; ++f) {
            const uint64_t i = v.phase >> 32;
            // Done before the At calls below, since Fill moves the window their pointers refer to.
            if (i + 2 >= v.winStart + v.winFrames) v.Fill(i + 2);
            // Tested after Fill, so the frames left in the window still play once the decoder has
            // run dry.
            if (v.srcEnded && i >= v.pulled) {
                v.ended = true;
                if (!v.stopping && !v.stream) {
                    // Nobody may be asking: only the latest are kept.
                    if (finished_.size() >= 1024) finished_.erase(finished_.begin());
                    finished_.push_back(v.id);
                }
                break;
            }
            const float t = static_cast<float>(v.phase & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
            // The first frame has no predecessor; the largest index lies outside the window and
            // reads as silence.
            const float* xm1 = i > 0 ? v.At(i - 1) : v.At(~uint64_t{0});
            const float* x0 = v.At(i);
            const float* x1 = v.At(i + 1);
            const float* x2 = v.At(i + 2);
            float l = Cubic(xm1[0], x0[0], x1[0], x2[0], t);
            float r = Cubic(xm1[1], x0[1], x1[1], x2[1], t);
            if (envelope) {
                float el, er;
                v.Envelope(pos44, el, er);
                l *= el;
                r *= er;
                pos44 += step44;
            }
            float g = 1;
            if (v.stopping) {
                if (v.fadeLeft <= 0) {
                    v.ended = true;
                    break;
                }
                // Falls in a line from 1 to 1 / fadeTotal. The count lives in the voice, so a fade
                // can continue over several Mix calls.
                g = static_cast<float>(v.fadeLeft--) / static_cast<float>(v.fadeTotal);
            }
            out[2 * f] += g * (m[0] * l + m[2] * r);
            out[2 * f + 1] += g * (m[1] * l + m[3] * r);
            v.phase += step;
        }
    }
    // Moved only after the loop, so all voices first mixed in this block share its first frame as
    // their start.
    mixed_ += frames;
    // The one place where voices leave the list; the others keep their order, which AddLocked
    // relies on to find the oldest.
    std::erase_if(voices_, [](const auto& v) { return v->ended; });
}

}  // namespace zel::swf::audio
