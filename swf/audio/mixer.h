// The mixer: every playing sound of a movie, resampled to the output's rate,
// shaped by its envelope and the transforms that scripts set, summed into
// the buffers an output asks for. It knows no device: an output (or a test,
// or swf2wav) calls Mix on its own thread, and the movie starts and stops
// sounds from another; the two meet under one lock, held for one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "swf/audio/sound.h"

namespace zel::swf::audio {

using VoiceId = uint64_t;  // 0: none

// What a script sets for the sounds of one owner: a volume and the share of
// each input channel in each speaker, all 0..1 (a script's 0..100 over 100).
struct SoundTransform {
    double volume = 1;
    double leftToLeft = 1;
    double leftToRight = 0;
    double rightToRight = 1;
    double rightToLeft = 0;
    // -1 (left only) .. 1 (right only), as a script's pan over 100.
    static SoundTransform Pan(double pan, double volume = 1);
    friend bool operator==(const SoundTransform&, const SoundTransform&) = default;
};

class Mixer {
  public:
    // Voices playing at once; starting one more stops the oldest event sound.
    static constexpr size_t kMaxVoices = 32;
    // Stopped sounds fade out over this long, so that nothing clicks.
    static constexpr double kFadeMs = 10;

    explicit Mixer(int outputRate = 44100);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // --- The output's side (one thread at a time).
    void SetOutputRate(int rate);
    int OutputRate() const;
    // Fills `frames` frames of interleaved stereo. `latencyMs`: how long
    // until what follows them would be heard (the output's queue, these
    // frames included), which places what the movie hears.
    void Mix(float* stereo, size_t frames, double latencyMs = 0);
    void Mix(int16_t* stereo, size_t frames, double latencyMs = 0);
    // Set while an output pulls at the pace of real time (a device, or a
    // silent stand-in without one): only then does stream sound lead the
    // movie's frames.
    void SetDriven(bool driven);
    bool Driven() const;

    // --- The movie's side.
    // An event sound with its sound info (in and out points, loops,
    // envelope); `group` is the owner whose transform applies. 0 when the
    // sound cannot play (a format not decoded, nothing in it, a stop info).
    VoiceId StartEvent(std::shared_ptr<const SoundDef> sound, const SoundInfo& info,
                       uint64_t group = 0);
    // A stream sound from one of its blocks on.
    VoiceId StartStream(std::shared_ptr<const StreamData> stream, size_t block, uint64_t group = 0);
    // These stop with the short fade.
    void Stop(VoiceId id);
    void StopSound(const SoundDef* sound);
    void StopGroup(uint64_t group);
    // Every voice.
    void StopVoices();
    // Every voice, and the transforms go back to none (a new movie).
    void StopAll();

    bool IsPlaying(VoiceId id) const;
    bool IsPlaying(const SoundDef* sound) const;
    size_t VoiceCount() const;
    // Seconds of the voice's source heard so far, its loops counted;
    // nullopt once the voice has ended or stopped.
    std::optional<double> HeardSeconds(VoiceId id) const;
    // Seconds of it handed to the output so far (heard once the output's
    // latency has passed).
    std::optional<double> MixedSeconds(VoiceId id) const;
    // Seconds into the sound's current loop (what a script's position says).
    std::optional<double> Position(VoiceId id) const;
    // Event voices that ended by themselves since the last call, oldest
    // first (for a script's completion events); stopped voices are not.
    std::vector<VoiceId> TakeFinished();

    // Group 0 is the whole movie (a script's global sound): its transform
    // applies to every voice, another group's on top of it.
    void SetTransform(uint64_t group, const SoundTransform& t);
    SoundTransform Transform(uint64_t group) const;
    // The host's own volume, 0..1.
    void SetVolume(double volume);
    // Called, on the thread that starts it, whenever a voice starts: an
    // output that rests while nothing plays wakes up.
    void SetOnStart(std::function<void()> onStart);

  private:
    struct Voice;
    VoiceId Add(std::unique_ptr<Voice> v);
    VoiceId AddLocked(std::unique_ptr<Voice> v);
    void Matrix(const Voice& v, float m[4]) const;
    void Fade(Voice& v);
    void MixLocked(size_t frames);

    mutable std::mutex mutex_;
    int rate_;
    bool driven_ = false;
    double volume_ = 1;
    VoiceId nextId_ = 1;
    uint64_t mixed_ = 0;                          // output frames mixed so far
    double heardAt_ = 0;                          // the output frame heard at the last Mix
    std::vector<std::unique_ptr<Voice>> voices_;  // oldest first
    std::map<uint64_t, SoundTransform> transforms_;
    std::vector<VoiceId> finished_;
    std::vector<float> scratch_;
    std::function<void()> onStart_;
};

}  // namespace zel::swf::audio
