// Playing timelines: the main timeline and every movie clip (sprite) instance
// with its own frame, play state and display list by depth. Frames step by
// the ops decoded at load; gotos rebuild the display list as the original
// runtime does.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "swf/actions/action_runner.h"
#include "swf/actions/action_target.h"
#include "swf/core/types.h"
#include "swf/timeline/movie.h"

namespace zel::swf {

class TimelineInstance;

// State shared by all timelines of one playing movie.
struct TimelineContext {
    std::shared_ptr<const Movie> movie;
    ActionRunner* runner = nullptr;
    struct QueuedActions {
        std::weak_ptr<TimelineInstance> target;
        const std::vector<uint8_t>* block = nullptr;
    };
    std::deque<QueuedActions> queue;
    int clipInstances = 0;
    int displayObjects = 0;
    int clipCreationsThisStep = 0;  // reset by each step and jump
    uint64_t tick = 0;
    // Bumped whenever what the movie shows changes (frames, display lists,
    // properties), and `stateVersion` also when a play state changes.
    uint64_t version = 0;
    uint64_t stateVersion = 0;
    void Changed() {
        ++version;
        ++stateVersion;
    }
};

// The properties a place operation sets.
struct PlaceProps {
    Matrix matrix;
    ColorTransform colorTransform;
    uint16_t ratio = 0;
    std::string name;
    uint16_t clipDepth = 0;
    bool visible = true;
    // Effects (PlaceObject3, and what scripts set): each but a Normal blend
    // without filters, caching or background draws the object through a layer.
    BlendMode blendMode = BlendMode::Normal;
    std::vector<Filter> filters;
    bool cacheAsBitmap = false;
    std::optional<Rgba> opaqueBackground;  // always opaque
    friend bool operator==(const PlaceProps&, const PlaceProps&) = default;
};

// Counts display objects against the cap; moves with its object.
class ObjectToken {
  public:
    ObjectToken() = default;
    explicit ObjectToken(int* counter) : counter_(counter) { ++*counter_; }
    ObjectToken(ObjectToken&& o) noexcept : counter_(o.counter_) { o.counter_ = nullptr; }
    ObjectToken& operator=(ObjectToken&& o) noexcept {
        if (this != &o) {
            Release();
            counter_ = o.counter_;
            o.counter_ = nullptr;
        }
        return *this;
    }
    ObjectToken(const ObjectToken&) = delete;
    ObjectToken& operator=(const ObjectToken&) = delete;
    ~ObjectToken() { Release(); }

  private:
    void Release() {
        if (counter_) --*counter_;
        counter_ = nullptr;
    }
    int* counter_ = nullptr;
};

struct DisplayObject {
    uint16_t depth = 0;
    uint16_t characterId = 0;
    const Character* character = nullptr;  // nullptr: an id with no definition
    PlaceProps props;
    int32_t placeFrame = 0;                  // the frame whose tag created this instance
    std::shared_ptr<TimelineInstance> clip;  // sprites; buttons: the display list of their state
    ButtonState buttonState = ButtonState::Up;
    ObjectToken token;
};

// A button somewhere in the display tree.
struct ButtonRef {
    TimelineInstance* owner = nullptr;
    uint16_t depth = 0;
    const ButtonDef* button = nullptr;
    Matrix toStage;
};

class TimelineInstance final : public ActionTarget,
                               public std::enable_shared_from_this<TimelineInstance> {
  public:
    TimelineInstance(TimelineContext& ctx, const TimelineDef& def, TimelineInstance* parent,
                     int nesting, bool isRoot);
    ~TimelineInstance() override;
    TimelineInstance(const TimelineInstance&) = delete;
    TimelineInstance& operator=(const TimelineInstance&) = delete;

    // Shows frame 0: its display list is built and its actions are queued.
    void Enter();
    // One frame step: this timeline moves on if it plays (a main timeline
    // without `loop` halts on its last frame, a clip always loops), then the
    // child clips that were there before the step take theirs.
    void Step(bool loop);
    // Whether a Step could change anything (this or a nested timeline plays).
    bool CanChangeByItself(bool loop) const;

    const std::map<uint16_t, DisplayObject>& DisplayList() const { return list_; }
    const TimelineDef& Definition() const { return *def_; }
    bool IsPlaying() const { return playing_; }
    void SetPlaying(bool playing);
    TimelineInstance* Parent() const { return parent_; }
    const Movie& GetMovie() const { return *ctx_.movie; }
    // The clip placed under that instance name, if any.
    TimelineInstance* ChildClip(std::string_view name) const;

    // The buttons of this timeline and of those inside it, in drawing order
    // (the topmost last), `m` being this timeline's matrix to the stage.
    void FindButtons(const Matrix& m, std::vector<ButtonRef>& out);
    // Shows the button at `depth` in `state` (its display list rebuilt);
    // false when there is no button there or it already shows that state.
    bool SetButtonState(uint16_t depth, ButtonState state);

    // ActionTarget. A jump runs the target frame's actions; a frame beyond
    // the last is the last.
    void Play() override { SetPlaying(true); }
    void Stop() override { SetPlaying(false); }
    void GotoFrame(int32_t frame0) override;
    bool GotoLabel(std::string_view label) override;
    int32_t CurrentFrame() const override { return current_; }
    int32_t FrameCount() const override { return def_->FrameCount(); }
    ActionTarget* ResolveTarget(std::string_view path) override;

  private:
    struct State {
        uint16_t id = 0;
        int32_t placeFrame = 0;
        PlaceProps props;
    };
    void ApplyOps(int32_t frame);
    void ApplyPlace(const PlaceObject& p, int32_t frame);
    static void SimulatePlace(std::map<uint16_t, State>& states, const PlaceObject& p,
                              int32_t frame);
    void Remove(uint16_t depth);
    void QueueActions(int32_t frame);
    void Rebuild(int32_t target);
    // Creates the object (and enters a clip's first frame); false over the caps.
    bool Create(uint16_t depth, uint16_t id, int32_t placeFrame, const PlaceProps& props);
    // The timeline of a sprite, or of a button in `state`; nullptr for other
    // characters and over the caps.
    std::shared_ptr<TimelineInstance> MakeClip(const Character* c, ButtonState state);
    TimelineInstance& Root();

    TimelineContext& ctx_;
    const TimelineDef* def_;
    TimelineInstance* parent_;
    int nesting_;
    bool isRoot_;
    int32_t current_ = 0;
    bool playing_ = true;
    uint64_t bornTick_;
    std::map<uint16_t, DisplayObject> list_;
};

// A movie being played: the shared context, the main timeline and the action
// runner. What the player drives; usable without any renderer.
class MovieInstance {
  public:
    explicit MovieInstance(std::shared_ptr<const Movie> movie,
                           std::unique_ptr<ActionRunner> runner = nullptr);
    ~MovieInstance();
    MovieInstance(const MovieInstance&) = delete;
    MovieInstance& operator=(const MovieInstance&) = delete;

    // Runs the queued frame actions (those of the first frame after the
    // construction; those of goto targets), at most the per-frame cap.
    void RunActions();
    bool HasQueuedActions() const { return !ctx_.queue.empty(); }
    // One frame of the whole movie, its actions included.
    void Tick(bool loop);
    // Main timeline goto (clamped), its target frame's actions run.
    void Goto(int32_t frame0);

    TimelineInstance& Root() { return *root_; }
    const TimelineInstance& Root() const { return *root_; }
    const Movie& GetMovie() const { return *ctx_.movie; }
    uint64_t Version() const { return ctx_.version; }
    bool CanChange(bool loop) const;

    // The pointer at `stage` (twips) with its button held or not. The
    // topmost button whose hit-test state it is over shows its over state
    // (down while held), every other button its up state. True when a
    // button changed state.
    bool SetPointer(PointD stage, bool down);

  private:
    TimelineContext ctx_;
    std::unique_ptr<ActionRunner> runner_;
    std::shared_ptr<TimelineInstance> root_;
    mutable uint64_t cachedStateVersion_ = ~uint64_t{0};
    mutable bool cachedLoop_ = false;
    mutable bool cachedCanChange_ = false;
};

}  // namespace zel::swf
