/*
 * Starts and stops a movie's sounds on a shared mixer as its timelines enter frames, play, stop
 * and go away. Event sounds are grouped by the instance that starts them, so they can be stopped
 * or transformed together. Stream sound has one entry for each instance in streams_, which
 * FrameEntered, PlayStateChanged and Removed keep in step with its voice. LeadingStream reads
 * those entries to tell how far the leading stream has been mixed, counted in frames.
 */
#include "swf/timeline/movie_sound.h"

#include <cmath>

#include "swf/audio/decoder.h"
#include "swf/timeline/instance.h"

namespace zel::swf {

MovieSound::MovieSound(TimelineContext& ctx, std::shared_ptr<audio::Mixer> mixer)
    : ctx_(ctx), mixer_(std::move(mixer)) {}

// The mixer is shared and may outlive this object, so its voices have to be ended here.
MovieSound::~MovieSound() {
    mixer_->StopAll();
}

// The address serves as the group number, so all sounds started without an owner share one group.
uint64_t MovieSound::GroupOf(const TimelineInstance* owner) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(owner));
}

std::shared_ptr<const audio::SoundDef> MovieSound::Find(uint16_t soundId, const Movie* in) const {
    const Character* c = (in ? in : ctx_.movie.get())->Find(soundId);
    return c && c->kind == CharacterKind::Sound ? c->sound : nullptr;
}

audio::VoiceId MovieSound::Start(uint16_t soundId, const audio::SoundInfo& info,
                                 const TimelineInstance* owner) {
    // A movie loaded into a clip or level starts its own characters.
    auto sound = Find(soundId, owner ? &owner->GetMovie() : nullptr);
    if (!sound) return 0;
    // A stop request comes before the noMultiple test, or a playing sound could not be stopped by
    // it. In both cases 0 means no new voice.
    if (info.stop) {
        mixer_->StopSound(sound.get());
        return 0;
    }
    if (info.noMultiple && mixer_->IsPlaying(sound.get())) return 0;
    return mixer_->StartEvent(std::move(sound), info, GroupOf(owner));
}

audio::VoiceId MovieSound::Start(std::string_view linkageName, const audio::SoundInfo& info,
                                 const TimelineInstance* owner) {
    auto id = SoundId(linkageName);
    return id ? Start(*id, info, owner) : 0;
}

void MovieSound::Stop(uint16_t soundId) {
    if (auto sound = Find(soundId)) mixer_->StopSound(sound.get());
}

void MovieSound::Stop(std::string_view linkageName) {
    if (auto id = SoundId(linkageName)) Stop(*id);
}

void MovieSound::Stop(audio::VoiceId voice) {
    mixer_->Stop(voice);
}

void MovieSound::StopOwner(const TimelineInstance* owner) {
    mixer_->StopGroup(GroupOf(owner));
}

void MovieSound::StopAll() {
    // Clears the running flags as well; otherwise FrameEntered would take the streams for still
    // playing and never restart them.
    for (auto& [t, s] : streams_)
        StopStream(s);
    // Everything that plays, but a script's transforms stay.
    mixer_->StopVoices();
}

void MovieSound::ButtonTransition(uint16_t buttonId, audio::ButtonTransition transition,
                                  const TimelineInstance* owner) {
    const Movie& movie = owner ? owner->GetMovie() : *ctx_.movie;
    const audio::ButtonSounds* b = movie.ButtonSounds(buttonId);
    if (!b) return;
    // The mask keeps the index within 0 to 3.
    const auto& e = b->entries[static_cast<size_t>(transition) & 3];
    if (e.soundId) Start(e.soundId, e.info, owner);
}

void MovieSound::SetTransform(const TimelineInstance* owner, const audio::SoundTransform& t) {
    mixer_->SetTransform(GroupOf(owner), t);
}

audio::SoundTransform MovieSound::Transform(const TimelineInstance* owner) const {
    return mixer_->Transform(GroupOf(owner));
}

std::optional<double> MovieSound::PositionMs(audio::VoiceId voice) const {
    auto p = mixer_->Position(voice);
    return p ? std::optional<double>(*p * 1000) : std::nullopt;
}

double MovieSound::DurationMs(uint16_t soundId) const {
    auto sound = Find(soundId);
    if (!sound) return 0;
    const int rate = audio::DecodedRate(*sound);
    // 44100 frames at a rate of 22050 give 2000 ms; a rate of 0 gives 0 instead of a division by
    // zero.
    return rate > 0 ? static_cast<double>(audio::CountFrames(*sound)) * 1000.0 / rate : 0;
}

std::optional<uint16_t> MovieSound::SoundId(std::string_view linkageName) const {
    return ctx_.movie->ExportedId(linkageName);
}

std::vector<audio::VoiceId> MovieSound::TakeFinished() {
    return mixer_->TakeFinished();
}

void MovieSound::FrameEntered(TimelineInstance& t, int32_t frame) {
    const TimelineDef& def = t.Definition();
    if (frame < 0 || frame >= def.FrameCount()) return;
    for (const audio::StartSound& s : def.frames[static_cast<size_t>(frame)].sounds) {
        if (s.className.empty()) {
            Start(s.id, s.info, &t);
        } else if (auto id = t.GetMovie().ExportedId(s.className)) {
            Start(*id, s.info, &t);
        }
    }
    if (!def.stream) return;
    Stream& s = streams_[&t];
    // With lastFrame 4, entering frame 4 changes nothing, 5 is only noted, and 9 or 0 restarts the
    // stream there.
    if (s.running && frame == s.lastFrame) return;  // started here already (a play)
    if (s.running && frame == s.lastFrame + 1) {
        s.lastFrame = frame;  // the voice runs ahead of the frames by itself
        return;
    }
    StopStream(s);  // a jump, or a loop back to the first frame
    s.lastFrame = frame;
    if (t.IsPlaying()) StartStream(t, s, frame);
}

void MovieSound::PlayStateChanged(TimelineInstance& t) {
    if (!t.Definition().stream) return;
    Stream& s = streams_[&t];
    if (!t.IsPlaying()) {
        StopStream(s);
    } else if (!s.running) {
        StartStream(t, s, t.CurrentFrame());
    }
}

void MovieSound::Removed(TimelineInstance& t) {
    auto it = streams_.find(&t);
    if (it == streams_.end()) return;
    StopStream(it->second);
    // Entries are keyed by address, so one left behind could be taken over by a new instance at
    // the same place.
    streams_.erase(it);
}

void MovieSound::StartStream(TimelineInstance& t, Stream& s, int32_t frame) {
    const auto& stream = t.Definition().stream;
    auto block = stream->BlockAt(frame);
    s.lastFrame = frame;
    // `running` stays false, so the next frame entered tries again.
    if (!block) return;  // it starts at the first frame with a block
    s.voice = mixer_->StartStream(stream, *block, GroupOf(&t));
    s.running = true;
    s.startTick = ctx_.tick;
    s.order = ++started_;
    s.root = &t.Definition() == &ctx_.movie->Root();
}

void MovieSound::StopStream(Stream& s) {
    if (s.voice) mixer_->Stop(s.voice);
    s.voice = 0;
    s.running = false;
}

std::optional<MovieSound::Lead> MovieSound::LeadingStream() const {
    const Stream* lead = nullptr;
    std::optional<double> heard;
    for (const auto& [t, s] : streams_) {
        if (!s.running || !s.voice) continue;
        // The main timeline's stream comes first, then the one started earliest.
        const bool better =
            !lead || (s.root && !lead->root) || (s.root == lead->root && s.order < lead->order);
        if (!better) continue;
        auto h = mixer_->MixedSeconds(s.voice);
        // Skipped before it becomes the lead, so a voice without a time does not push out one that
        // has it.
        if (!h) continue;
        lead = &s;
        heard = h;
    }
    if (!lead) return std::nullopt;
    // 2.5 seconds mixed at 12 frames per second make 30 frames since startTick.
    return Lead{lead->startTick, *heard * ctx_.movie->FrameRate()};
}

}  // namespace zel::swf
