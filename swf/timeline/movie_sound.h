// The sound of one playing movie: the StartSound tags of the frames its
// timelines enter, the stream sound of each timeline (started and stopped
// with it, following its jumps), button sounds, and what scripts ask for.
// It plays everything through the host's mixer and measures the stream that
// leads the movie's frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "swf/audio/mixer.h"
#include "swf/audio/sound.h"

namespace zel::swf {

class Movie;
class TimelineInstance;
struct TimelineContext;

class MovieSound {
  public:
    MovieSound(TimelineContext& ctx, std::shared_ptr<audio::Mixer> mixer);
    // The movie's sounds stop at once, with the mixer's short fade.
    ~MovieSound();
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // --- From the timelines.
    void FrameEntered(TimelineInstance& t, int32_t frame);
    void PlayStateChanged(TimelineInstance& t);
    void Removed(TimelineInstance& t);

    // --- For scripts (Sound objects) and buttons. `owner` is the timeline
    // whose transform applies (nullptr: the movie's own).
    // Starts an event sound as a StartSound tag does: a stop info stops it,
    // no-multiple keeps to one voice. 0 when nothing started.
    audio::VoiceId Start(uint16_t soundId, const audio::SoundInfo& info,
                         const TimelineInstance* owner = nullptr);
    audio::VoiceId Start(std::string_view linkageName, const audio::SoundInfo& info,
                         const TimelineInstance* owner = nullptr);
    void Stop(uint16_t soundId);
    void Stop(std::string_view linkageName);
    void Stop(audio::VoiceId voice);
    // Every sound the owner's timeline and scripts started.
    void StopOwner(const TimelineInstance* owner);
    // Every sound of the movie (stopAllSounds); stream sounds start again at
    // their timeline's next jump or play.
    void StopAll();
    // The sound a DefineButtonSound gives that state change of that button,
    // started with its sound info.
    void ButtonTransition(uint16_t buttonId, audio::ButtonTransition transition,
                          const TimelineInstance* owner = nullptr);
    // Volume, pan and channel shares of an owner (nullptr: the whole movie).
    void SetTransform(const TimelineInstance* owner, const audio::SoundTransform& t);
    audio::SoundTransform Transform(const TimelineInstance* owner) const;
    // Milliseconds into the voice's current loop; nullopt once it ended.
    std::optional<double> PositionMs(audio::VoiceId voice) const;
    // The length of the sound in milliseconds (0 for one that is not decoded).
    double DurationMs(uint16_t soundId) const;
    std::optional<uint16_t> SoundId(std::string_view linkageName) const;
    // Event voices that ended by themselves since the last call.
    std::vector<audio::VoiceId> TakeFinished();

    // --- For the clock. The stream that leads the frames: the main
    // timeline's while it plays, else the first started of the others. The
    // frames follow the sound handed to the output, so that the picture
    // leads what is heard by the output's latency (tens of milliseconds)
    // rather than the first frame lasting that much longer than the others.
    struct Lead {
        uint64_t startTick = 0;  // the movie's tick when it started
        double frames = 0;       // frames of it handed to the output since
    };
    std::optional<Lead> LeadingStream() const;

    audio::Mixer& Mixer() const { return *mixer_; }
    static uint64_t GroupOf(const TimelineInstance* owner);

  private:
    struct Stream {
        audio::VoiceId voice = 0;
        bool running = false;  // until a jump or a stop, even once its sound ran out
        int32_t lastFrame = -1;
        uint64_t startTick = 0;
        uint64_t order = 0;
        bool root = false;
    };
    std::shared_ptr<const audio::SoundDef> Find(uint16_t soundId, const Movie* in = nullptr) const;
    void StartStream(TimelineInstance& t, Stream& s, int32_t frame);
    void StopStream(Stream& s);

    TimelineContext& ctx_;
    std::shared_ptr<audio::Mixer> mixer_;
    std::unordered_map<const TimelineInstance*, Stream> streams_;
    uint64_t started_ = 0;
};

}  // namespace zel::swf
