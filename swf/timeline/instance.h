// Playing timelines: the main timeline and every movie clip (sprite) instance
// with its own frame, play state and display list by depth. Frames step by
// the ops decoded at load; gotos rebuild the display list as the original
// runtime does. Each timeline is also what scripts see of its clip (an
// ActionTarget): its display properties, its children by name, and the clips
// scripts make and remove.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "swf/actions/action_runner.h"
#include "swf/actions/action_target.h"
#include "swf/audio/mixer.h"
#include "swf/core/types.h"
#include "swf/text/edit_text.h"
#include "swf/timeline/drawing.h"
#include "swf/timeline/movie.h"

namespace zel::swf {

class TimelineInstance;
class MovieSound;

// Timeline depths: the tags' depths are 0..65535; scripts count from -16384
// (so a tag's depth d is the script depth d - 16384) and may go up to
// 2130690044 (getNextHighestDepth and friends).
inline constexpr int32_t kScriptDepthOffset = 16384;
inline constexpr int32_t kMaxScriptDepth = 2130690045;

// State shared by all timelines of one playing movie.
struct TimelineContext {
    std::shared_ptr<const Movie> movie;
    ActionRunner* runner = nullptr;
    // Scripts' work in the order the runtime does it: frame actions, clip
    // events. An entry's target may go before its turn (it is then skipped);
    // `hold` keeps a removed clip alive for its unload handlers.
    struct QueuedActions {
        std::weak_ptr<TimelineInstance> target;
        const std::vector<uint8_t>* block = nullptr;
        ClipEventFlag event = 0;  // a clip event instead of a block
        std::shared_ptr<TimelineInstance> hold;
    };
    std::deque<QueuedActions> queue;
    // Ahead of `queue`, as the runtime runs them: the initialize events of
    // clips the timeline placed, then their construction (a registered
    // class, the construct event), each in the order the clips were made.
    std::deque<QueuedActions> initEvents;
    std::deque<QueuedActions> constructs;
    bool Pending() const { return !queue.empty() || !initEvents.empty() || !constructs.empty(); }
    // The sound side (null without a mixer), and the frames entered whose
    // sounds it has not seen yet; they start when the frame's actions run.
    MovieSound* sound = nullptr;
    struct EnteredFrame {
        std::weak_ptr<TimelineInstance> timeline;
        int32_t frame = 0;
    };
    std::deque<EnteredFrame> entered;
    bool events = false;  // the runner handles clip events
    int clipInstances = 0;
    int displayObjects = 0;
    int clipCreationsThisStep = 0;  // reset by each step and jump
    uint64_t tick = 0;
    uint64_t nextSequence = 0;          // creation order of timelines
    uint32_t unnamedClips = 0;          // clips placed without a name are "instanceN"
    std::vector<bool> initActionsDone;  // by main-timeline frame
    // The movies loaded or imported from: their code's functions may run
    // after they are gone from the stage, so they stay (within a budget).
    std::vector<std::shared_ptr<const Movie>> retained;
    size_t retainedBytes = 0;
    bool Retain(std::shared_ptr<const Movie> m);
    // Bumped whenever what the movie shows changes (frames, display lists,
    // properties), and `stateVersion` also when a play state changes.
    uint64_t version = 0;
    uint64_t stateVersion = 0;
    uint64_t bitmapVersion = 0;  // scripts' bitmaps' pixels
    // Bitmaps scripts made, by the ids the renderer finds them by (ids no
    // character of the movie uses), while something holds them.
    std::unordered_map<uint16_t, std::weak_ptr<const Surface>> scriptBitmaps;
    uint16_t RegisterBitmap(const std::shared_ptr<const Surface>& pixels);
    // Drawing records of all clips together, against the cap.
    size_t drawingRecords = 0;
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

// Scale and rotation as scripts last set them: kept apart from the matrix so
// that reading them back gives what was set (the matrix loses the sign of a
// scale and the turn of a rotation).
struct ScriptTransform {
    double xScale = 100, yScale = 100, rotation = 0;  // percent, degrees
    // A matrix that mirrors: the runtime reads its scales positive and keeps
    // the mirror as the angle between its axes, which scales and turns keep.
    bool mirrored = false;
};

class ObjectTarget;

struct DisplayObject {
    int32_t depth = 0;
    uint16_t characterId = 0;
    const Character* character = nullptr;           // nullptr: an id with no definition
    std::shared_ptr<const Character> ownCharacter;  // one a script defined (text fields)
    PlaceProps props;
    int32_t placeFrame = 0;                    // the frame whose tag created this instance
    std::shared_ptr<TimelineInstance> clip;    // sprites; buttons: the display list of their state
    std::shared_ptr<text::EditText> editText;  // edit text: its own text and formats
    ButtonState buttonState = ButtonState::Up;
    std::shared_ptr<ObjectTarget> object;         // what scripts see of a text field or button
    std::shared_ptr<const Surface> scriptBitmap;  // attachBitmap's pixels
    bool smoothing = false;                       // of a bitmap a script attached
    ObjectToken token;
    const std::vector<ClipAction>* clipActions = nullptr;  // from the place tag
    // A script moved, scaled, turned or recoloured it: place tags leave its
    // transform alone from then on.
    bool scriptTransform = false;
    std::optional<ScriptTransform> scriptScale;
    // Made by a script (attachMovie, duplicateMovieClip, createEmptyMovieClip)
    // or moved by swapDepths: the timeline's jumps keep it.
    bool dynamic = false;
    // Removed, waiting for its unload handlers (at depth -1 - its depth).
    bool unloading = false;
};

// What scripts see of a display object that is no clip (a text field): its
// place in its timeline's list and its display properties.
class ObjectTarget final : public ActionTarget {
  public:
    ObjectTarget(TimelineInstance* owner, int32_t depth, TargetKind kind)
        : owner_(owner), depth_(depth), kind_(kind) {}
    ~ObjectTarget() override;
    // The object left the list (or its timeline went).
    void Detach() { owner_ = nullptr; }
    void SetListDepth(int32_t depth) { depth_ = depth; }

    // No timeline of its own.
    void Play() override {}
    void Stop() override {}
    void GotoFrame(int32_t) override {}
    bool GotoLabel(std::string_view) override { return false; }
    int32_t CurrentFrame() const override { return 0; }
    int32_t FrameCount() const override { return 0; }
    ActionTarget* ResolveTarget(std::string_view) override { return nullptr; }

    bool IsClip() const override { return false; }
    TargetKind Kind() const override { return kind_; }
    text::EditText* EditTextField() const override;
    ActionTarget* Parent() const override;
    ActionTarget* LevelRoot() override;
    int32_t Level() const override;
    std::string Name() const override;
    void SetName(std::string name) override;
    int32_t Depth() const override;
    bool IsRemoved() const override { return owner_ == nullptr; }
    int SwfVersion() const override;
    std::string Url() const override;
    double GetProperty(ClipProperty p) const override;
    void SetProperty(ClipProperty p, double v) override;
    Matrix GetMatrix() const override;
    void SetMatrix(const Matrix& m) override;
    ColorTransform GetColorTransform() const override;
    void SetColorTransform(const ColorTransform& c) override;
    Effects GetEffects() const override;
    void SetEffects(const Effects& e) override;
    TwipsRect Bounds(const ActionTarget* space) const override;
    Matrix ToStage() const override;
    bool HitTest(double x, double y, bool shapeFlag) const override;
    ActionTarget* Duplicate(std::string_view name, int32_t depth) override;
    bool RemoveByScript() override;
    void SwapDepths(int32_t depth) override;
    // A button's children are those of the state it shows.
    ActionTarget* Child(std::string_view name, bool caseSensitive) const override;
    void Children(std::vector<ActionTarget*>& out) const override;

    DisplayObject* Entry() const;
    TimelineInstance* Owner() const { return owner_; }

  private:
    // The object's own bounds in its twips.
    TwipsRect LocalBounds() const;
    TimelineInstance* owner_;
    int32_t depth_;
    TargetKind kind_;
};

// A button somewhere in the display tree.
struct ButtonRef {
    TimelineInstance* owner = nullptr;
    int32_t depth = 0;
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
    // One frame step of this timeline alone: it moves on if it plays (a main
    // timeline without `loop` halts on its last frame, a clip always loops).
    void Step(bool loop);
    // Whether a Step could change anything (this or a nested timeline plays).
    bool CanChangeByItself(bool loop) const;

    const std::map<int32_t, DisplayObject>& DisplayList() const { return list_; }
    const TimelineDef& Definition() const { return *def_; }
    bool IsPlaying() const override { return playing_; }
    void SetPlaying(bool playing);
    TimelineInstance* Parent() const override { return parent_; }
    // Creates a clip at `depth` showing the main timeline of `movie` (or an
    // empty clip when there is none), with `props`; nullptr over the caps.
    TimelineInstance* CreateLoaded(int32_t depth, const PlaceProps& props,
                                   std::shared_ptr<const Movie> movie, std::string url);
    // The clip placed under that instance name, if any.
    TimelineInstance* ChildClip(std::string_view name) const;
    uint64_t Sequence() const { return sequence_; }
    uint64_t BornTick() const { return bornTick_; }
    // The transform of the main timeline itself (scripts may move _level0).
    const PlaceProps& RootProps() const { return rootProps_; }

    // The buttons of this timeline and of those inside it, in drawing order
    // (the topmost last), `m` being this timeline's matrix to the stage.
    void FindButtons(const Matrix& m, std::vector<ButtonRef>& out);
    // Shows the button at `depth` in `state` (its display list rebuilt);
    // false when there is no button there or it already shows that state.
    bool SetButtonState(int32_t depth, ButtonState state);

    // ActionTarget. A jump runs the target frame's actions; a frame beyond
    // the last is the last.
    void Play() override { SetPlaying(true); }
    void Stop() override { SetPlaying(false); }
    void GotoFrame(int32_t frame0) override;
    bool GotoLabel(std::string_view label) override;
    int32_t CurrentFrame() const override { return current_; }
    int32_t FrameCount() const override { return def_->FrameCount(); }
    ActionTarget* ResolveTarget(std::string_view path) override;
    void StopSounds() override;
    int32_t FindLabel(std::string_view label) const override;
    std::vector<std::span<const uint8_t>> FrameActions(int32_t frame0) const override;

    ActionTarget* Child(std::string_view name, bool caseSensitive) const override;
    void Children(std::vector<ActionTarget*>& out) const override;
    ActionTarget* Face() override;
    bool IsClip() const override { return !IsButtonState(); }
    ActionTarget* LevelRoot() override { return &Root(); }
    std::string Name() const override;
    void SetName(std::string name) override;
    int32_t Depth() const override;
    bool IsRemoved() const override { return removed_; }
    bool IsUnloading() const override {
        const DisplayObject* e = Entry();
        return e && e->unloading;
    }
    int SwfVersion() const override { return movie_->Version(); }
    uint32_t BytesTotal() const override {
        return def_ == &movie_->Root() ? movie_->Header().fileLength : def_->bytes;
    }
    // A clip's own movie's, as the clips a script makes have theirs.
    std::string Url() const override { return url_.empty() && parent_ ? parent_->Url() : url_; }
    void SetUrl(std::string url) override { url_ = std::move(url); }
    uint32_t FileBytes() const override { return fileBytes_; }
    void SetFileBytes(uint32_t n) { fileBytes_ = n; }
    int32_t Level() const override { return level_; }
    double GetProperty(ClipProperty p) const override;
    void SetProperty(ClipProperty p, double v) override;
    Matrix GetMatrix() const override;
    void SetMatrix(const Matrix& m) override;
    ColorTransform GetColorTransform() const override;
    void SetColorTransform(const ColorTransform& c) override;
    Effects GetEffects() const override;
    void SetEffects(const Effects& e) override;
    TwipsRect Bounds(const ActionTarget* space) const override;
    // What this timeline shows, its twips mapped by `m`.
    TwipsRect BoundsUnder(const Matrix& m) const;
    Matrix ToStage() const override;
    bool SetMask(ActionTarget* mask) override;
    std::u32string StaticText() const override;
    // The clip a script made this one's mask, while both are there.
    const TimelineInstance* ScriptMask() const;
    // Whether this clip masks another for a script (and is not drawn itself).
    bool IsScriptMask() const;
    bool HitTest(double x, double y, bool shapeFlag) const override;
    ActionTarget* AttachMovie(std::string_view exportName, std::string_view name,
                              int32_t depth) override;
    ActionTarget* CreateEmptyMovieClip(std::string_view name, int32_t depth) override;
    ActionTarget* CreateTextField(std::string_view name, int32_t depth,
                                  const TwipsRect& box) override;
    std::shared_ptr<text::EditText> MeasuringField() const override;
    ActionTarget* Duplicate(std::string_view name, int32_t depth) override;
    bool RemoveByScript() override;
    void SwapDepths(int32_t depth) override;
    ActionTarget* AtDepth(int32_t depth) const override;
    int32_t NextHighestDepth() const override;
    std::string ExportName() const override;
    std::span<const ClipAction> ClipActions() const override;
    void DrawingClear() override;
    void DrawingLineStyle(const LineStyle* style) override;
    void DrawingBeginFill(const FillStyle* fill, std::shared_ptr<const Surface> bitmap) override;
    void DrawingEndFill() override;
    void DrawingMoveTo(double x, double y) override;
    void DrawingLineTo(double x, double y) override;
    void DrawingCurveTo(double cx, double cy, double x, double y) override;
    bool AttachBitmap(std::shared_ptr<const Surface> pixels, int32_t depth,
                      bool smoothing) override;
    // What the drawing API drew, under the children; nullptr when nothing.
    const ClipDrawing* Drawing() const { return drawing_.get(); }

    // Removes every child, their children first, sending unload events.
    void RemoveAll();
    // A clip that waited for its unload handlers leaves the list.
    void FinishUnload();
    // The movie whose characters this timeline shows (a loaded movie's
    // clips show its own).
    const Movie& GetMovie() const { return *movie_; }
    // Makes this timeline the main timeline of `movie`, loaded from `url`
    // (it keeps the movie alive).
    void BecomeMovie(std::shared_ptr<const Movie> movie, std::string url);
    void SetLevel(int32_t level) { level_ = level; }

  private:
    struct State {
        uint16_t id = 0;
        int32_t placeFrame = 0;
        PlaceProps props;
        uint32_t placeOp = 0;  // index of the placing op in its frame
    };
    void ApplyOps(int32_t frame);
    void ApplyPlace(const PlaceObject& p, int32_t frame);
    static void SimulatePlace(std::map<int32_t, State>& states, const PlaceObject& p, int32_t frame,
                              uint32_t op);
    void Remove(int32_t depth);
    void QueueActions(int32_t frame);
    // The frame's sounds start with its actions.
    void SoundsOfFrame(int32_t frame);
    void QueueEvent(const std::shared_ptr<TimelineInstance>& clip, ClipEventFlag e);
    void RunInitActions(int32_t frame);
    void Import(const ImportDef& im);
    void Rebuild(int32_t target);
    // Creates the object (and enters a clip's first frame); nullptr over the caps.
    DisplayObject* Create(int32_t depth, uint16_t id, int32_t placeFrame, const PlaceProps& props,
                          const std::vector<ClipAction>* clipActions = nullptr,
                          bool dynamic = false, const TimelineDef* emptyDef = nullptr,
                          std::shared_ptr<const Movie> loaded = nullptr, std::string url = {},
                          std::shared_ptr<const Character> own = nullptr);
    // This clip's entry in its parent's list (nullptr for the main timeline).
    DisplayObject* Entry() const;
    PlaceProps* Props();
    const PlaceProps* Props() const;
    // The timeline of a sprite, or of a button in `state`, for the object at
    // `depth`; nullptr for other characters and over the caps.
    std::shared_ptr<TimelineInstance> MakeClip(const Character* c, ButtonState state, int32_t depth,
                                               uint16_t id);
    TimelineInstance& Root();
    const TimelineInstance& Root() const;
    // This timeline is the display list of a button's state.
    bool IsButtonState() const;
    // Swaps the object at list depth `from` with `to` (either may be
    // empty); both become scripts' objects.
    void SwapListDepths(int32_t from, int32_t to);
    // Marks a removed subtree and tells the runner.
    void MarkRemoved();

    TimelineContext& ctx_;
    const TimelineDef* def_;
    const Movie* movie_;                      // whose characters (a loaded movie's own)
    std::shared_ptr<const Movie> heldMovie_;  // a loaded movie's main timeline holds it
    std::string url_;
    uint32_t fileBytes_ = 0;
    int32_t level_ = 0;
    std::vector<bool> initActionsDone_;  // by frame, for a movie's main timeline
    TimelineInstance* parent_;
    int nesting_;
    bool isRoot_;
    int32_t current_ = 0;
    bool playing_ = true;
    bool removed_ = false;
    uint64_t bornTick_;
    uint64_t sequence_;
    int32_t depth_ = 0;
    uint16_t characterId_ = 0;
    PlaceProps rootProps_;
    mutable std::optional<ScriptTransform> rootScale_;
    // Where the scale and rotation scripts set are kept (nullptr: nowhere).
    std::optional<ScriptTransform>* ScaleKept() const;
    std::map<int32_t, DisplayObject> list_;
    std::unique_ptr<ClipDrawing> drawing_;
    std::weak_ptr<TimelineInstance> scriptMask_, maskOwner_;
    mutable bool hitTesting_ = false;  // a shape hit test under way here
    ClipDrawing& EnsureDrawing();
    void DrawingChanged(size_t recordsBefore);
    friend class MovieInstance;
    friend class ObjectTarget;
};

// A movie being played: the shared context, the main timeline and the action
// runner. What the player drives; usable without any renderer.
class MovieInstance final : public ScriptStage {
  public:
    explicit MovieInstance(std::shared_ptr<const Movie> movie,
                           std::unique_ptr<ActionRunner> runner = nullptr);
    ~MovieInstance() override;
    MovieInstance(const MovieInstance&) = delete;
    MovieInstance& operator=(const MovieInstance&) = delete;

    // With a mixer, the movie's sounds play there.
    explicit MovieInstance(std::shared_ptr<const Movie> movie, std::unique_ptr<ActionRunner> runner,
                           std::shared_ptr<audio::Mixer> mixer);
    // Runs the queued frame actions and events (those of the first frame after
    // the construction; those of goto targets), at most the per-frame cap,
    // each frame's sounds starting before its actions.
    void RunActions();
    bool HasQueuedActions() const { return ctx_.Pending(); }
    // One frame of the whole movie, its actions included: enterFrame events
    // and the frame step of every timeline, the newest first, then the queue.
    void Tick(bool loop);
    // Main timeline goto (clamped), its target frame's actions run.
    void Goto(int32_t frame0);

    TimelineInstance& Root() { return *root_; }
    const TimelineInstance& Root() const { return *root_; }
    const Movie& GetMovie() const { return *ctx_.movie; }
    uint64_t Version() const { return ctx_.version; }
    bool CanChange(bool loop) const;
    // The last frame step took all a step may (its scripts' budget, its
    // clip creations, the clips alive): a frame the clock should not follow
    // with more at once.
    bool Overloaded() const;
    // Frame steps so far (the clock's count, that stream sound is measured by).
    uint64_t Ticks() const { return ctx_.tick; }
    // Null without a mixer.
    MovieSound* Sound() const { return sound_.get(); }
    ActionRunner& Runner() { return *runner_; }
    // Movie time: the frames stepped at the movie's rate, in milliseconds.
    double Time() const { return time_; }

    // ScriptStage.
    ActionTarget* LevelRoot(int32_t n) override;
    TwipsRect StageRect() const override;
    TwipsRect ViewRect() const override;
    void SetScaleMode(StageScale mode) override;
    // The host's view in pixels (0 by 0: none, the stage's size stands in).
    void SetViewSize(int width, int height);
    // The mode a script set, if any.
    std::optional<StageScale> ScriptScaleMode() const { return scriptScale_; }
    void SetAlign(std::string_view letters) override;
    // The edges Stage.align keeps the stage to.
    struct Align {
        bool left = false, top = false, right = false, bottom = false;
    };
    Align StageAlign() const { return align_; }
    double FrameRate() const override { return ctx_.movie->FrameRate(); }
    ActionTarget* LoadMovie(ActionTarget* target, int32_t level, std::span<const uint8_t> data,
                            std::string_view url) override;
    bool UnloadMovie(ActionTarget* target, int32_t level) override;
    // The main timelines of levels above 0 (loadMovieNum), by level.
    const std::map<int32_t, std::shared_ptr<TimelineInstance>>& Levels() const { return levels_; }
    // The file the main movie came from (its _url), and its size.
    void SetUrl(std::string url);
    void SetFileBytes(uint32_t n) { root_->SetFileBytes(n); }

    void RunConstructors() override;
    double SoundDuration(ActionTarget& from, std::string_view name) override;
    uint64_t StartSound(std::string_view name, ActionTarget* owner, double offsetMs,
                        int loops) override;
    void StopSound(uint64_t voice) override;
    void StopOwnerSounds(ActionTarget* owner) override;
    double SoundPosition(uint64_t voice) override;
    void SetSoundTransform(ActionTarget* owner, double volume, double ll, double lr, double rr,
                           double rl) override;
    uint16_t ScriptBitmapId(std::shared_ptr<const Surface> pixels) override;
    void BitmapsChanged() override {
        ++ctx_.bitmapVersion;
        ctx_.Changed();
    }
    // Bumped whenever a script's bitmap changes its pixels.
    uint64_t BitmapVersion() const { return ctx_.bitmapVersion; }
    void DrawClip(ActionTarget& target, Surface& into, const Matrix& m, const ColorTransform& cx,
                  bool transparent) override;
    std::shared_ptr<const Surface> ExportedBitmap(ActionTarget& from,
                                                  std::string_view name) override;
    // The pixels of a script's bitmap by id (nullptr for other ids).
    std::shared_ptr<const Surface> ScriptBitmap(uint16_t id) const;
    // How DrawClip draws: a clip, with the matrix and colours from its
    // twips to those of a surface of that size (the player renders it).
    using ClipRenderer = std::function<void(const TimelineInstance& clip, const Matrix& m,
                                            const ColorTransform& cx, Surface& out)>;
    void SetClipRenderer(ClipRenderer r) { clipRenderer_ = std::move(r); }

    // The pointer at `stage` (twips) with its button held or not. The
    // topmost button whose hit-test state it is over shows its over state
    // (down while held), every other button its up state. True when a
    // button changed state.
    bool SetPointer(PointD stage, bool down);

  private:
    void StartEnteredSounds();
    void DrainQueue(int& blocks, int& events, bool constructsOnly = false);
    ActionTarget* LoadMovieData(ActionTarget* target, int32_t level,
                                std::shared_ptr<const Movie> movie, std::string_view url);
    std::unique_ptr<MovieSound> sound_;  // outlives the timelines, which tell it when they go
    TimelineContext ctx_;
    std::unique_ptr<ActionRunner> runner_;
    std::shared_ptr<TimelineInstance> root_;
    std::map<int32_t, std::shared_ptr<TimelineInstance>> levels_;
    std::vector<std::shared_ptr<TimelineInstance>> unloaded_;  // leave at the frame's end
    ClipRenderer clipRenderer_;
    double time_ = 0;
    int viewWidth_ = 0, viewHeight_ = 0;
    std::optional<StageScale> scriptScale_;
    Align align_;
    mutable uint64_t cachedStateVersion_ = ~uint64_t{0};
    mutable bool cachedLoop_ = false;
    mutable bool cachedCanChange_ = false;
};

}  // namespace zel::swf
