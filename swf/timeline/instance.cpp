#include "swf/timeline/instance.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "swf/format/limits.h"
#include "swf/timeline/hit_test.h"
#include "swf/timeline/movie_sound.h"

namespace zel::swf {
namespace {

constexpr double kPi = 3.14159265358979323846;

void ApplyFields(const PlaceObject& p, PlaceProps& pr, bool keepTransform) {
    if (p.matrix && !keepTransform) pr.matrix = *p.matrix;
    if (p.colorTransform && !keepTransform) pr.colorTransform = *p.colorTransform;
    if (p.ratio) pr.ratio = *p.ratio;
    if (p.name) pr.name = *p.name;
    if (p.clipDepth) pr.clipDepth = *p.clipDepth;
    if (p.visible) pr.visible = *p.visible;
    if (p.blendMode) pr.blendMode = BlendModeFromByte(*p.blendMode);
    if (p.filters) pr.filters = *p.filters;
    if (p.cacheAsBitmap) pr.cacheAsBitmap = *p.cacheAsBitmap;
    if (p.backgroundColor)
        pr.opaqueBackground =
            Rgba{p.backgroundColor->r, p.backgroundColor->g, p.backgroundColor->b, 255};
}

bool SameName(std::string_view a, std::string_view b, bool caseSensitive) {
    if (caseSensitive) return a == b;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One empty frame: what createEmptyMovieClip makes.
const TimelineDef& EmptyTimeline() {
    static const TimelineDef def = [] {
        TimelineDef d;
        d.frames.emplace_back();
        return d;
    }();
    return def;
}

// Bounds of a rectangle in twips under a matrix.
TwipsRect Transformed(const Matrix& m, double x0, double y0, double x1, double y1) {
    TwipsRect r{1e300, 1e300, -1e300, -1e300};
    const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        PointD p = m.Apply(xs[i], ys[i]);
        r.xMin = std::min(r.xMin, p.x);
        r.xMax = std::max(r.xMax, p.x);
        r.yMin = std::min(r.yMin, p.y);
        r.yMax = std::max(r.yMax, p.y);
    }
    return r;
}

void Union(TwipsRect& into, const TwipsRect& r) {
    if (r.Empty()) return;
    if (into.Empty()) {
        into = r;
        return;
    }
    into.xMin = std::min(into.xMin, r.xMin);
    into.yMin = std::min(into.yMin, r.yMin);
    into.xMax = std::max(into.xMax, r.xMax);
    into.yMax = std::max(into.yMax, r.yMax);
}

Matrix Inverse(const Matrix& m) {
    double det = m.a * m.d - m.b * m.c;
    if (det == 0) return Matrix{};
    Matrix r;
    r.a = m.d / det;
    r.b = -m.b / det;
    r.c = -m.c / det;
    r.d = m.a / det;
    r.tx = -(r.a * m.tx + r.c * m.ty);
    r.ty = -(r.b * m.tx + r.d * m.ty);
    return r;
}

ScriptTransform FromMatrix(const Matrix& m) {
    ScriptTransform s;
    s.xScale = std::sqrt(m.a * m.a + m.b * m.b) * 100;
    s.yScale = std::sqrt(m.c * m.c + m.d * m.d) * 100;
    if (m.a * m.d - m.b * m.c < 0) s.yScale = -s.yScale;
    s.rotation = std::atan2(m.b, m.a) * 180 / kPi;
    return s;
}

void ToMatrix(const ScriptTransform& s, Matrix& m) {
    double r = s.rotation * kPi / 180;
    double cs = std::cos(r), sn = std::sin(r);
    m.a = s.xScale / 100 * cs;
    m.b = s.xScale / 100 * sn;
    m.c = -s.yScale / 100 * sn;
    m.d = s.yScale / 100 * cs;
}

}  // namespace

TimelineInstance::TimelineInstance(TimelineContext& ctx, const TimelineDef& def,
                                   TimelineInstance* parent, int nesting, bool isRoot)
    : ctx_(ctx),
      def_(&def),
      movie_(parent ? parent->movie_ : ctx.movie.get()),
      parent_(parent),
      nesting_(nesting),
      isRoot_(isRoot),
      bornTick_(ctx.tick),
      sequence_(ctx.nextSequence++) {
    ++ctx_.clipInstances;
}

TimelineInstance::~TimelineInstance() {
    // The script side lets go of this clip first, while it is whole.
    SetBinding(nullptr);
    // A clip kept alive elsewhere (its actions running) must not see a
    // parent that is gone.
    for (auto& [depth, obj] : list_) {
        if (obj.clip) obj.clip->parent_ = nullptr;
    }
    list_.clear();
    if (ctx_.sound) ctx_.sound->Removed(*this);
    --ctx_.clipInstances;
}

void TimelineInstance::Enter() {
    current_ = 0;
    ApplyOps(0);
    ctx_.Changed();
}

void TimelineInstance::SetPlaying(bool playing) {
    if (playing_ != playing) {
        playing_ = playing;
        ++ctx_.stateVersion;
        if (ctx_.sound) ctx_.sound->PlayStateChanged(*this);
    }
}

void TimelineInstance::Step(bool loop) {
    if (!playing_ || FrameCount() <= 1) return;
    if (current_ + 1 < FrameCount()) {
        ++current_;
        ApplyOps(current_);
        ctx_.Changed();
    } else if (isRoot_ && !loop) {
        SetPlaying(false);
    } else if (!def_->complete) {
        return;  // waits at its last frame for frames that never come
    } else {
        Rebuild(0);
        current_ = 0;
        ctx_.Changed();
    }
}

bool TimelineInstance::CanChangeByItself(bool loop) const {
    bool wraps = !(isRoot_ && !loop) && def_->complete;
    if (playing_ && FrameCount() > 1 && (current_ + 1 < FrameCount() || wraps)) return true;
    for (const auto& [depth, obj] : list_) {
        if (obj.clip && obj.clip->CanChangeByItself(true)) return true;
        // A clip with enterFrame actions runs them at every frame.
        if (ctx_.events && obj.clip && obj.clipActions) {
            for (const ClipAction& a : *obj.clipActions)
                if (a.events & clip_events::kEnterFrame) return true;
        }
    }
    return false;
}

void TimelineInstance::RunInitActions(int32_t frame) {
    // A movie's main timeline has them (a loaded movie's too).
    if (def_ != &movie_->Root() || !ctx_.runner) return;
    const FrameDef& fd = def_->frames[static_cast<size_t>(frame)];
    if (fd.initActions.empty()) return;
    if (initActionsDone_.size() < def_->frames.size())
        initActionsDone_.resize(def_->frames.size(), false);
    if (initActionsDone_[static_cast<size_t>(frame)]) return;
    initActionsDone_[static_cast<size_t>(frame)] = true;
    // Before the frame's objects exist, so that the classes they use are
    // registered when they are made.
    auto self = shared_from_this();
    for (const InitActions& ia : fd.initActions)
        ctx_.runner->Run(ia.actions, *this);
}

void TimelineInstance::ApplyOps(int32_t frame) {
    RunInitActions(frame);
    SoundsOfFrame(frame);
    const FrameDef& fd = def_->frames[static_cast<size_t>(frame)];
    // The frame's actions are queued where they stand among its tags.
    size_t next = 0;
    auto queueUpTo = [&](size_t opIndex) {
        while (next < fd.actions.size() && next < fd.actionAt.size() &&
               fd.actionAt[next] <= opIndex)
            ctx_.queue.push_back({weak_from_this(), &fd.actions[next++], 0, nullptr});
    };
    for (size_t i = 0; i < fd.ops.size(); ++i) {
        queueUpTo(i);
        const FrameOp& op = fd.ops[i];
        if (op.kind == FrameOp::Kind::Place) {
            ApplyPlace(op.place, frame);
        } else {
            Remove(op.depth);
        }
    }
    while (next < fd.actions.size())
        ctx_.queue.push_back({weak_from_this(), &fd.actions[next++], 0, nullptr});
}

void TimelineInstance::ApplyPlace(const PlaceObject& p, int32_t frame) {
    auto it = list_.find(p.depth);
    if (p.move && it != list_.end()) {
        DisplayObject& o = it->second;
        if (o.dynamic) return;  // a script's object: the timeline's tags pass it by
        PlaceProps pr = o.props;
        ApplyFields(p, pr, o.scriptTransform);
        if (p.characterId && *p.characterId != o.characterId) {
            // Replace: a new character keeps the properties the tag leaves out.
            Remove(p.depth);
            Create(p.depth, *p.characterId, frame, pr, p.hasClipActions ? &p.clipActions : nullptr);
        } else if (pr != o.props) {
            if (p.matrix && !o.scriptTransform) o.scriptScale.reset();
            o.props = std::move(pr);
            ctx_.Changed();
        }
        return;
    }
    if (!p.characterId) return;
    if (it != list_.end()) Remove(p.depth);
    PlaceProps pr;
    ApplyFields(p, pr, false);
    Create(p.depth, *p.characterId, frame, pr, p.hasClipActions ? &p.clipActions : nullptr);
}

void TimelineInstance::SimulatePlace(std::map<int32_t, State>& states, const PlaceObject& p,
                                     int32_t frame, uint32_t op) {
    auto it = states.find(p.depth);
    if (p.move && it != states.end()) {
        ApplyFields(p, it->second.props, false);
        if (p.characterId && *p.characterId != it->second.id) {
            it->second.id = *p.characterId;
            it->second.placeFrame = frame;
            it->second.placeOp = op;
        }
        return;
    }
    if (!p.characterId) return;
    State s;
    s.id = *p.characterId;
    s.placeFrame = frame;
    s.placeOp = op;
    ApplyFields(p, s.props, false);
    states[p.depth] = std::move(s);
}

void TimelineInstance::QueueEvent(const std::shared_ptr<TimelineInstance>& clip, ClipEventFlag e) {
    if (!ctx_.events) return;
    TimelineContext::QueuedActions q;
    q.target = clip;
    q.event = e;
    if (e == clip_events::kUnload) q.hold = clip;
    ctx_.queue.push_back(std::move(q));
}

DisplayObject* TimelineInstance::Create(int32_t depth, uint16_t id, int32_t placeFrame,
                                        const PlaceProps& props,
                                        const std::vector<ClipAction>* clipActions, bool dynamic,
                                        const TimelineDef* emptyDef,
                                        std::shared_ptr<const Movie> loaded, std::string url) {
    if (ctx_.displayObjects >= limits::kMaxDisplayObjects) return nullptr;
    DisplayObject o;
    o.depth = depth;
    o.characterId = id;
    o.character = emptyDef ? nullptr : movie_->Find(id);
    o.props = props;
    o.placeFrame = placeFrame;
    o.token = ObjectToken(&ctx_.displayObjects);
    o.clipActions = clipActions;
    o.dynamic = dynamic;
    const TimelineDef* def = emptyDef;
    if (!def && o.character && o.character->kind == CharacterKind::Sprite && o.character->sprite)
        def = &o.character->sprite->timeline;
    if (!def && o.character && o.character->kind == CharacterKind::Button && o.character->button)
        def = &o.character->button->State(ButtonState::Up);
    if (def && nesting_ + 1 < limits::kMaxClipNesting &&
        ctx_.clipInstances < limits::kMaxClipInstances &&
        ctx_.clipCreationsThisStep < limits::kMaxClipCreationsPerStep) {
        ++ctx_.clipCreationsThisStep;
        o.clip = std::make_shared<TimelineInstance>(ctx_, *def, this, nesting_ + 1, false);
        if (loaded) o.clip->BecomeMovie(std::move(loaded), std::move(url));
        // A clip placed without a name gets one, as scripts may name it.
        if (o.props.name.empty()) o.props.name = "instance" + std::to_string(++ctx_.unnamedClips);
        o.clip->depth_ = depth;
        o.clip->characterId_ = id;
    }
    if (o.character && o.character->kind == CharacterKind::EditText && o.character->editText) {
        const Movie& movie = *ctx_.movie;
        text::TextEnvironment env{&movie.Text(), movie.Text().Device(), movie.Version()};
        o.editText = std::make_shared<text::EditText>(o.character->editText, env);
        TimelineContext* ctx = &ctx_;
        o.editText->SetOnChange([ctx] { ctx->Changed(); });
    }
    auto result = list_.insert_or_assign(depth, std::move(o));
    DisplayObject* entry = &result.first->second;
    ctx_.Changed();
    if (std::shared_ptr<TimelineInstance> clip = entry->clip) {
        // Initialize and construct (a registered class) come before the
        // clip's first frame, load after it.
        QueueEvent(clip, clip_events::kInitialize);
        QueueEvent(clip, clip_events::kConstruct);
        clip->Enter();
        QueueEvent(clip, clip_events::kLoad);
    }
    return entry;
}

std::shared_ptr<TimelineInstance> TimelineInstance::MakeClip(const Character* c, ButtonState state,
                                                             int32_t depth, uint16_t id) {
    if (!c || nesting_ + 1 >= limits::kMaxClipNesting ||
        ctx_.clipInstances >= limits::kMaxClipInstances ||
        ctx_.clipCreationsThisStep >= limits::kMaxClipCreationsPerStep)
        return nullptr;
    const TimelineDef* def = nullptr;
    if (c->kind == CharacterKind::Sprite && c->sprite) def = &c->sprite->timeline;
    if (c->kind == CharacterKind::Button && c->button) def = &c->button->State(state);
    if (!def) return nullptr;
    ++ctx_.clipCreationsThisStep;
    auto clip = std::make_shared<TimelineInstance>(ctx_, *def, this, nesting_ + 1, false);
    clip->depth_ = depth;
    clip->characterId_ = id;
    return clip;
}

bool TimelineInstance::SetButtonState(int32_t depth, ButtonState state) {
    auto it = list_.find(depth);
    if (it == list_.end() || !it->second.character || !it->second.character->button) return false;
    DisplayObject& o = it->second;
    if (o.buttonState == state) return false;
    if (ctx_.sound) {
        // DefineButtonSound's four changes; a press or release that comes
        // with the pointer's entering or leaving sounds as that.
        using T = audio::ButtonTransition;
        const ButtonState from = o.buttonState;
        const T t = state == ButtonState::Down
                        ? (from == ButtonState::Over ? T::OverUpToOverDown : T::IdleToOverUp)
                    : state == ButtonState::Over
                        ? (from == ButtonState::Down ? T::OverDownToOverUp : T::IdleToOverUp)
                        : T::OverUpToIdle;
        ctx_.sound->ButtonTransition(o.characterId, t, this);
    }
    o.buttonState = state;
    if (o.clip) {
        // The old state's display list goes as a removed clip's does.
        if (ctx_.runner) ctx_.runner->ClipRemoved(*o.clip);
        o.clip->MarkRemoved();
        o.clip->parent_ = nullptr;
    }
    o.clip = MakeClip(o.character, state, depth, o.characterId);
    ctx_.Changed();
    if (o.clip) o.clip->Enter();
    return true;
}

void TimelineInstance::FindButtons(const Matrix& m, std::vector<ButtonRef>& out) {
    for (auto& [depth, obj] : list_) {
        if (!obj.props.visible || obj.props.clipDepth > 0) continue;
        Matrix om = m * obj.props.matrix;
        if (obj.character && obj.character->kind == CharacterKind::Button && obj.character->button)
            out.push_back({this, depth, obj.character->button.get(), om});
        else if (obj.clip)
            obj.clip->FindButtons(om, out);
    }
}

void TimelineInstance::BecomeMovie(std::shared_ptr<const Movie> movie, std::string url) {
    url_ = std::move(url);
    initActionsDone_.clear();
    current_ = 0;
    playing_ = true;
    if (!movie) {
        def_ = &EmptyTimeline();
        return;
    }
    heldMovie_ = std::move(movie);
    movie_ = heldMovie_.get();
    def_ = &movie_->Root();
}

TimelineInstance* TimelineInstance::CreateLoaded(int32_t depth, const PlaceProps& props,
                                                 std::shared_ptr<const Movie> movie,
                                                 std::string url) {
    if (list_.contains(depth)) Remove(depth);
    const TimelineDef* def = movie ? &movie->Root() : &EmptyTimeline();
    DisplayObject* o =
        Create(depth, 0, current_, props, nullptr, true, def, std::move(movie), std::move(url));
    return o && o->clip ? o->clip.get() : nullptr;
}

void TimelineInstance::MarkRemoved() {
    removed_ = true;
    // A clip kept alive by a script after its removal sounds no more.
    if (ctx_.sound) ctx_.sound->Removed(*this);
    for (auto& [depth, obj] : list_) {
        if (obj.clip && !obj.clip->removed_) obj.clip->MarkRemoved();
    }
}

void TimelineInstance::Remove(int32_t depth) {
    auto it = list_.find(depth);
    if (it == list_.end()) return;
    std::shared_ptr<TimelineInstance> clip = it->second.clip;
    if (clip && ctx_.events && !it->second.unloading && depth >= 0 && ctx_.runner &&
        ctx_.runner->HasClipEventHandler(*clip, clip_events::kUnload)) {
        // As the runtime does: the clip stays, below every other depth, until
        // its unload handlers have run at the end of the frame's scripts.
        DisplayObject o = std::move(it->second);
        list_.erase(it);
        int32_t to = -1 - depth;
        if (list_.contains(to)) Remove(to);
        o.depth = to;
        o.unloading = true;
        clip->depth_ = to;
        list_.emplace(to, std::move(o));
        // Its handlers run in the order of the frame's tags and scripts.
        QueueEvent(clip, clip_events::kUnload);
        ctx_.Changed();
        return;
    }
    if (clip) {
        if (ctx_.runner) ctx_.runner->ClipRemoved(*clip);
        clip->MarkRemoved();
        clip->parent_ = nullptr;
    }
    list_.erase(it);
    ctx_.Changed();
}

void TimelineInstance::FinishUnload() {
    TimelineInstance* parent = parent_;
    if (removed_ || !parent) return;
    auto it = parent->list_.find(depth_);
    if (it == parent->list_.end() || it->second.clip.get() != this || !it->second.unloading) return;
    auto keep = it->second.clip;
    if (ctx_.runner) ctx_.runner->ClipRemoved(*this);
    MarkRemoved();
    parent_ = nullptr;
    parent->list_.erase(it);
    ctx_.Changed();
}

void TimelineInstance::RemoveAll() {
    std::vector<int32_t> depths;
    for (const auto& [depth, obj] : list_)
        depths.push_back(depth);
    for (int32_t d : depths)
        Remove(d);
}

void TimelineInstance::QueueActions(int32_t frame) {
    for (const auto& block : def_->frames[static_cast<size_t>(frame)].actions) {
        ctx_.queue.push_back({weak_from_this(), &block, 0, nullptr});
    }
}

void TimelineInstance::SoundsOfFrame(int32_t frame) {
    const FrameDef& f = def_->frames[static_cast<size_t>(frame)];
    if (!f.sounds.empty() || def_->stream) ctx_.entered.push_back({weak_from_this(), frame});
}

void TimelineInstance::StopSounds() {
    if (ctx_.sound) ctx_.sound->StopAll();
}

void TimelineInstance::Rebuild(int32_t target) {
    // The display list the target frame has: from the current one for a
    // forward jump, from an empty list at frame 0 for a backward one.
    std::map<int32_t, State> states;
    int32_t from = 0;
    if (target > current_) {
        for (const auto& [depth, obj] : list_) {
            if (!obj.dynamic && !obj.unloading)
                states[depth] = State{obj.characterId, obj.placeFrame, obj.props};
        }
        from = current_ + 1;
    }
    for (int32_t f = from; f <= target; ++f) {
        const auto& ops = def_->frames[static_cast<size_t>(f)].ops;
        for (uint32_t i = 0; i < ops.size(); ++i) {
            const FrameOp& op = ops[i];
            if (op.kind == FrameOp::Kind::Place) {
                SimulatePlace(states, op.place, f, i);
            } else {
                states.erase(op.depth);
            }
        }
    }
    // Objects placed by the same tag stay (and keep their own state, such as
    // a clip's frame); the others go, and the missing ones are created.
    // Scripts' objects stay where they are.
    std::vector<int32_t> gone;
    for (auto& [depth, obj] : list_) {
        if (obj.dynamic || obj.unloading) continue;
        auto s = states.find(depth);
        if (s != states.end() && s->second.id == obj.characterId &&
            s->second.placeFrame == obj.placeFrame) {
            PlaceProps pr = s->second.props;
            if (obj.scriptTransform) {
                pr.matrix = obj.props.matrix;
                pr.colorTransform = obj.props.colorTransform;
            }
            if (obj.props != pr) {
                obj.props = pr;
                ctx_.Changed();
            }
        } else {
            gone.push_back(depth);
        }
    }
    for (int32_t d : gone)
        Remove(d);
    // The missing ones in the order of their tags; the target frame's
    // actions where they stand among that frame's tags.
    std::vector<std::pair<int32_t, const State*>> missing;
    for (const auto& [depth, st] : states) {
        if (!list_.contains(depth)) missing.emplace_back(depth, &st);
    }
    std::sort(missing.begin(), missing.end(), [](const auto& a, const auto& b) {
        return std::pair(a.second->placeFrame, a.second->placeOp) <
               std::pair(b.second->placeFrame, b.second->placeOp);
    });
    SoundsOfFrame(target);
    const FrameDef& fd = def_->frames[static_cast<size_t>(target)];
    size_t next = 0;
    auto queueUpTo = [&](uint32_t opIndex) {
        while (next < fd.actions.size() && next < fd.actionAt.size() &&
               fd.actionAt[next] <= opIndex)
            ctx_.queue.push_back({weak_from_this(), &fd.actions[next++], 0, nullptr});
    };
    for (const auto& [depth, st] : missing) {
        if (st->placeFrame == target) queueUpTo(st->placeOp);
        const FrameOp& op = def_->frames[static_cast<size_t>(st->placeFrame)].ops[st->placeOp];
        const std::vector<ClipAction>* actions =
            op.kind == FrameOp::Kind::Place && op.place.hasClipActions ? &op.place.clipActions
                                                                       : nullptr;
        Create(depth, st->id, st->placeFrame, st->props, actions);
    }
    while (next < fd.actions.size())
        ctx_.queue.push_back({weak_from_this(), &fd.actions[next++], 0, nullptr});
}

void TimelineInstance::GotoFrame(int32_t frame0) {
    int32_t f = std::clamp(frame0, 0, FrameCount() - 1);
    if (f == current_) return;
    if (isRoot_) {
        for (int32_t k = 0; k <= f; ++k)
            RunInitActions(k);
    }
    Rebuild(f);
    current_ = f;
    ctx_.Changed();
}

bool TimelineInstance::GotoLabel(std::string_view label) {
    auto f = def_->FindLabel(label);
    if (!f) return false;
    GotoFrame(*f);
    return true;
}

int32_t TimelineInstance::FindLabel(std::string_view label) const {
    auto f = def_->FindLabel(label);
    return f ? *f : -1;
}

std::vector<std::span<const uint8_t>> TimelineInstance::FrameActions(int32_t frame0) const {
    std::vector<std::span<const uint8_t>> out;
    if (frame0 < 0 || frame0 >= FrameCount()) return out;
    for (const auto& b : def_->frames[static_cast<size_t>(frame0)].actions)
        out.emplace_back(b);
    return out;
}

TimelineInstance& TimelineInstance::Root() {
    TimelineInstance* t = this;
    while (t->parent_)
        t = t->parent_;
    return *t;
}

const TimelineInstance& TimelineInstance::Root() const {
    const TimelineInstance* t = this;
    while (t->parent_)
        t = t->parent_;
    return *t;
}

TimelineInstance* TimelineInstance::ChildClip(std::string_view name) const {
    bool caseSensitive = movie_->Version() >= 7;
    for (const auto& [depth, obj] : list_) {
        if (obj.clip && SameName(obj.props.name, name, caseSensitive)) return obj.clip.get();
    }
    return nullptr;
}

ActionTarget* TimelineInstance::ResolveTarget(std::string_view path) {
    TimelineInstance* t = this;
    if (!path.empty() && path.front() == '/') {
        t = &Root();
        path.remove_prefix(1);
    }
    const char sep = path.find('/') != std::string_view::npos ? '/' : '.';
    while (t && !path.empty()) {
        size_t cut = sep == '.' ? path.find('.') : path.find('/');
        std::string_view part = path.substr(0, cut);
        path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
        if (part.empty() || part == "this") continue;
        if (part == ".." || part == "_parent") {
            t = t->parent_;
        } else if (part == "_root" || part == "_level0") {
            t = &t->Root();
        } else {
            t = t->ChildClip(part);
        }
    }
    return t;
}

// ---- What scripts see ------------------------------------------------------------

DisplayObject* TimelineInstance::Entry() const {
    if (!parent_) return nullptr;
    auto it = parent_->list_.find(depth_);
    if (it == parent_->list_.end() || it->second.clip.get() != this) return nullptr;
    return &it->second;
}

PlaceProps* TimelineInstance::Props() {
    if (isRoot_) return &rootProps_;
    DisplayObject* e = Entry();
    return e ? &e->props : nullptr;
}

const PlaceProps* TimelineInstance::Props() const {
    return const_cast<TimelineInstance*>(this)->Props();
}

ActionTarget* TimelineInstance::Child(std::string_view name, bool caseSensitive) const {
    for (const auto& [depth, obj] : list_) {
        if (obj.props.name.empty() || !SameName(obj.props.name, name, caseSensitive)) continue;
        if (obj.clip) return obj.clip.get();
        // A named shape has no object of its own: its name stands for the
        // clip it is in, as in the runtime.
        if (!obj.editText) return const_cast<TimelineInstance*>(this);
    }
    return nullptr;
}

void TimelineInstance::Children(std::vector<ActionTarget*>& out) const {
    for (const auto& [depth, obj] : list_) {
        if (obj.clip) out.push_back(obj.clip.get());
    }
}

std::string TimelineInstance::Name() const {
    const PlaceProps* p = Props();
    return p ? p->name : std::string();
}

void TimelineInstance::SetName(std::string name) {
    if (PlaceProps* p = Props()) p->name = std::move(name);
}

int32_t TimelineInstance::Depth() const {
    return depth_ - kScriptDepthOffset;
}

double TimelineInstance::GetProperty(ClipProperty p) const {
    const PlaceProps* pr = Props();
    const DisplayObject* e = Entry();
    Matrix m = pr ? pr->matrix : Matrix{};
    auto scale = [&]() {
        if (e && e->scriptScale) return *e->scriptScale;
        if (isRoot_ && rootScale_) return *rootScale_;
        return FromMatrix(m);
    };
    switch (p) {
        case ClipProperty::X:
            return m.tx / 20;
        case ClipProperty::Y:
            return m.ty / 20;
        case ClipProperty::XScale:
            return scale().xScale;
        case ClipProperty::YScale:
            return scale().yScale;
        case ClipProperty::Rotation:
            return scale().rotation;
        case ClipProperty::CurrentFrame:
            return current_ + 1;
        case ClipProperty::TotalFrames:
        case ClipProperty::FramesLoaded:
            return FrameCount();
        case ClipProperty::Alpha:
            return pr ? pr->colorTransform.aMul * 100 : 100;
        case ClipProperty::Visible:
            return pr && !pr->visible ? 0 : 1;
        case ClipProperty::Width:
        case ClipProperty::Height: {
            TwipsRect b = Bounds(nullptr);
            if (b.Empty()) return 0;
            TwipsRect r = Transformed(m, b.xMin, b.yMin, b.xMax, b.yMax);
            return (p == ClipProperty::Width ? r.xMax - r.xMin : r.yMax - r.yMin) / 20;
        }
        default:
            return 0;
    }
}

void TimelineInstance::SetProperty(ClipProperty p, double v) {
    PlaceProps* pr = Props();
    if (!pr) return;
    DisplayObject* e = Entry();
    auto mark = [&] {
        if (e) e->scriptTransform = true;
        ctx_.Changed();
    };
    std::optional<ScriptTransform>* kept = e ? &e->scriptScale : isRoot_ ? &rootScale_ : nullptr;
    auto scaled = [&](auto change) {
        ScriptTransform s = kept && *kept ? **kept : FromMatrix(pr->matrix);
        change(s);
        // Values that make no matrix (an infinite rotation) are read back
        // but leave the drawing as it was.
        Matrix m = pr->matrix;
        ToMatrix(s, m);
        if (std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d))
            pr->matrix = m;
        if (kept) *kept = s;
        mark();
    };
    // Positions are whole twips in 32 bits: out of range (infinite too)
    // they become the lowest, as the runtime's do.
    auto twips = [](double d) {
        double t = std::round(d * 20);
        return t > -2147483648.0 && t < 2147483648.0 ? t : -2147483648.0;
    };
    switch (p) {
        case ClipProperty::X:
            pr->matrix.tx = twips(v);
            mark();
            break;
        case ClipProperty::Y:
            pr->matrix.ty = twips(v);
            mark();
            break;
        case ClipProperty::XScale:
            scaled([&](ScriptTransform& s) { s.xScale = v; });
            break;
        case ClipProperty::YScale:
            scaled([&](ScriptTransform& s) { s.yScale = v; });
            break;
        case ClipProperty::Rotation: {
            double r = std::fmod(v, 360);
            if (r > 180) r -= 360;
            if (r < -180) r += 360;
            scaled([&](ScriptTransform& s) { s.rotation = r; });
            break;
        }
        case ClipProperty::Alpha:
            // Kept as the format's 8.8 multiplier.
            pr->colorTransform.aMul = std::isfinite(v) ? std::trunc(v * 2.56) / 256 : 0;
            mark();
            break;
        case ClipProperty::Visible:
            pr->visible = v != 0;
            ctx_.Changed();
            break;
        case ClipProperty::Width:
        case ClipProperty::Height: {
            TwipsRect b = Bounds(nullptr);
            if (b.Empty()) break;
            double size = p == ClipProperty::Width ? b.xMax - b.xMin : b.yMax - b.yMin;
            if (size <= 0) break;
            double target = v * 20 / size * 100;
            scaled([&](ScriptTransform& s) {
                if (p == ClipProperty::Width)
                    s.xScale = target;
                else
                    s.yScale = target;
            });
            break;
        }
        default:
            break;
    }
}

Matrix TimelineInstance::GetMatrix() const {
    const PlaceProps* p = Props();
    return p ? p->matrix : Matrix{};
}

void TimelineInstance::SetMatrix(const Matrix& m) {
    if (PlaceProps* p = Props()) {
        p->matrix = m;
        if (DisplayObject* e = Entry()) {
            e->scriptTransform = true;
            e->scriptScale.reset();
        }
        ctx_.Changed();
    }
}

ColorTransform TimelineInstance::GetColorTransform() const {
    const PlaceProps* p = Props();
    return p ? p->colorTransform : ColorTransform{};
}

void TimelineInstance::SetColorTransform(const ColorTransform& c) {
    if (PlaceProps* p = Props()) {
        p->colorTransform = c;
        if (DisplayObject* e = Entry()) e->scriptTransform = true;
        ctx_.Changed();
    }
}

TwipsRect TimelineInstance::Bounds(const ActionTarget* space) const {
    // In this clip's own coordinates first.
    TwipsRect own{1, 1, 0, 0};
    for (const auto& [depth, obj] : list_) {
        const Matrix& m = obj.props.matrix;
        if (obj.clip) {
            TwipsRect b = obj.clip->Bounds(obj.clip.get());
            if (!b.Empty()) Union(own, Transformed(m, b.xMin, b.yMin, b.xMax, b.yMax));
        } else if (obj.character && obj.character->kind == CharacterKind::Shape &&
                   obj.character->shape) {
            const Rect& r = obj.character->shape->bounds;
            Union(own, Transformed(m, r.xMin, r.yMin, r.xMax, r.yMax));
        } else if (obj.character && obj.character->kind == CharacterKind::Morph &&
                   obj.character->morph) {
            const MorphShape& ms = *obj.character->morph;
            double t = obj.props.ratio / 65535.0;
            auto lerp = [t](double a, double b) { return a + (b - a) * t; };
            Union(own, Transformed(m, lerp(ms.startBounds.xMin, ms.endBounds.xMin),
                                   lerp(ms.startBounds.yMin, ms.endBounds.yMin),
                                   lerp(ms.startBounds.xMax, ms.endBounds.xMax),
                                   lerp(ms.startBounds.yMax, ms.endBounds.yMax)));
        }
    }
    if (own.Empty() || space == this || space == nullptr) return own;
    Matrix toSpace = Inverse(space->ToStage()) * ToStage();
    return Transformed(toSpace, own.xMin, own.yMin, own.xMax, own.yMax);
}

Matrix TimelineInstance::ToStage() const {
    Matrix m = GetMatrix();
    for (const TimelineInstance* p = parent_; p; p = p->parent_)
        m = p->GetMatrix() * m;
    return m;
}

bool TimelineInstance::HitTest(double x, double y, bool shapeFlag) const {
    // By the bounds of each shape (shapeFlag) or of the whole clip.
    Matrix toLocal = Inverse(ToStage());
    PointD p = toLocal.Apply(x, y);
    if (!shapeFlag) {
        TwipsRect b = Bounds(this);
        return !b.Empty() && p.x >= b.xMin && p.x <= b.xMax && p.y >= b.yMin && p.y <= b.yMax;
    }
    for (const auto& [depth, obj] : list_) {
        if (!obj.props.visible) continue;
        if (obj.clip) {
            if (obj.clip->HitTest(x, y, true)) return true;
        } else if (obj.character && obj.character->kind == CharacterKind::Shape &&
                   obj.character->shape) {
            PointD q = Inverse(obj.props.matrix).Apply(p);
            const Rect& r = obj.character->shape->bounds;
            if (q.x >= r.xMin && q.x <= r.xMax && q.y >= r.yMin && q.y <= r.yMax) return true;
        }
    }
    return false;
}

ActionTarget* TimelineInstance::AttachMovie(std::string_view exportName, std::string_view name,
                                            int32_t depth) {
    if (depth < -kScriptDepthOffset || depth > kMaxScriptDepth) return nullptr;
    uint16_t id = movie_->FindExport(exportName);
    const Character* c = id ? movie_->Find(id) : nullptr;
    if (!c || c->kind != CharacterKind::Sprite) return nullptr;
    int32_t d = depth + kScriptDepthOffset;
    if (list_.contains(d)) Remove(d);
    PlaceProps pr;
    pr.name = std::string(name);
    DisplayObject* o = Create(d, id, current_, pr, nullptr, true);
    return o && o->clip ? o->clip.get() : nullptr;
}

ActionTarget* TimelineInstance::CreateEmptyMovieClip(std::string_view name, int32_t depth) {
    if (depth < -kScriptDepthOffset || depth > kMaxScriptDepth) return nullptr;
    int32_t d = depth + kScriptDepthOffset;
    if (list_.contains(d)) Remove(d);
    PlaceProps pr;
    pr.name = std::string(name);
    DisplayObject* o = Create(d, 0, current_, pr, nullptr, true, &EmptyTimeline());
    return o && o->clip ? o->clip.get() : nullptr;
}

ActionTarget* TimelineInstance::Duplicate(std::string_view name, int32_t depth) {
    if (!parent_ || removed_ || depth < -kScriptDepthOffset || depth > kMaxScriptDepth)
        return nullptr;
    DisplayObject* self = Entry();
    if (!self) return nullptr;
    int32_t d = depth + kScriptDepthOffset;
    if (d == depth_) return nullptr;
    PlaceProps pr = self->props;
    pr.name = std::string(name);
    uint16_t id = self->characterId;
    const std::vector<ClipAction>* actions = self->clipActions;
    bool empty = !self->character;
    TimelineInstance* parent = parent_;
    if (parent->list_.contains(d)) parent->Remove(d);
    DisplayObject* o = parent->Create(d, id, parent->current_, pr, actions, true,
                                      empty ? &EmptyTimeline() : nullptr);
    return o && o->clip ? o->clip.get() : nullptr;
}

bool TimelineInstance::RemoveByScript() {
    if (!parent_ || removed_) return false;
    int32_t d = Depth();
    if (d < 0 || d >= 2130706416) return false;
    parent_->Remove(depth_);
    return true;
}

void TimelineInstance::SwapDepths(int32_t depth) {
    if (!parent_ || removed_ || depth < -kScriptDepthOffset || depth > kMaxScriptDepth) return;
    int32_t to = depth + kScriptDepthOffset;
    if (to == depth_) return;
    auto& list = parent_->list_;
    auto self = list.find(depth_);
    if (self == list.end()) return;
    DisplayObject mine = std::move(self->second);
    list.erase(self);
    auto other = list.find(to);
    if (other != list.end()) {
        DisplayObject theirs = std::move(other->second);
        list.erase(other);
        theirs.depth = depth_;
        theirs.dynamic = true;
        if (theirs.clip) theirs.clip->depth_ = depth_;
        list.emplace(depth_, std::move(theirs));
    }
    mine.depth = to;
    mine.dynamic = true;
    depth_ = to;
    list.emplace(to, std::move(mine));
    ctx_.Changed();
}

ActionTarget* TimelineInstance::AtDepth(int32_t depth) const {
    auto it = list_.find(depth + kScriptDepthOffset);
    if (it == list_.end() || !it->second.clip) return nullptr;
    return it->second.clip.get();
}

int32_t TimelineInstance::NextHighestDepth() const {
    if (list_.empty()) return 0;
    int32_t top = list_.rbegin()->first - kScriptDepthOffset;
    return std::max(0, top + 1);
}

std::string TimelineInstance::ExportName() const {
    return characterId_ ? movie_->ExportName(characterId_) : std::string();
}

std::span<const ClipAction> TimelineInstance::ClipActions() const {
    const DisplayObject* e = Entry();
    if (!e || !e->clipActions) return {};
    return *e->clipActions;
}

// ---- MovieInstance ---------------------------------------------------------------

MovieInstance::MovieInstance(std::shared_ptr<const Movie> movie,
                             std::unique_ptr<ActionRunner> runner)
    : MovieInstance(std::move(movie), std::move(runner), nullptr) {}

MovieInstance::MovieInstance(std::shared_ptr<const Movie> movie,
                             std::unique_ptr<ActionRunner> runner,
                             std::shared_ptr<audio::Mixer> mixer)
    : runner_(std::move(runner)) {
    ctx_.movie = std::move(movie);
    if (mixer) {
        sound_ = std::make_unique<MovieSound>(ctx_, std::move(mixer));
        ctx_.sound = sound_.get();
    }
    if (!runner_) runner_ = std::make_unique<TimelineControlRunner>(ctx_.movie->Version());
    ctx_.runner = runner_.get();
    ctx_.events = runner_->WantsClipEvents();
    root_ = std::make_shared<TimelineInstance>(ctx_, ctx_.movie->Root(), nullptr, 0, true);
    runner_->Attach(*this);
    root_->Enter();
}

MovieInstance::~MovieInstance() {
    ctx_.queue.clear();
    ctx_.entered.clear();
    levels_.clear();
    root_.reset();
}

void MovieInstance::StartEnteredSounds() {
    while (!ctx_.entered.empty()) {
        TimelineContext::EnteredFrame e = ctx_.entered.front();
        ctx_.entered.pop_front();
        auto t = e.timeline.lock();
        if (t && sound_) sound_->FrameEntered(*t, e.frame);
    }
}

ActionTarget* MovieInstance::LevelRoot(int32_t n) {
    if (n == 0) return root_.get();
    auto it = levels_.find(n);
    return it == levels_.end() ? nullptr : it->second.get();
}

void MovieInstance::SetUrl(std::string url) {
    root_->url_ = std::move(url);
}

ActionTarget* MovieInstance::LoadMovie(ActionTarget* target, int32_t level,
                                       std::span<const uint8_t> data, std::string_view url) {
    std::shared_ptr<const Movie> movie;
    try {
        if (!data.empty()) movie = Movie::Load(data);
    } catch (const std::exception&) {
        movie = nullptr;  // not a movie: the place stays empty
    }
    ActionTarget* done = LoadMovieData(target, level, std::move(movie), url);
    if (auto* t = dynamic_cast<TimelineInstance*>(done))
        t->SetFileBytes(static_cast<uint32_t>(data.size()));
    return done;
}

ActionTarget* MovieInstance::LoadMovieData(ActionTarget* target, int32_t level,
                                           std::shared_ptr<const Movie> movie,
                                           std::string_view url) {
    if (target) {
        auto* t = dynamic_cast<TimelineInstance*>(target);
        if (!t || t->IsRemoved()) return nullptr;
        if (t->Parent()) {
            DisplayObject* e = t->Entry();
            if (!e) return nullptr;
            PlaceProps props = e->props;
            return t->Parent()->CreateLoaded(t->depth_, props, std::move(movie), std::string(url));
        }
        level = t->Level();
    }
    if (level < 0) return nullptr;
    if (level == 0) {
        root_->RemoveAll();
        root_->BecomeMovie(std::move(movie), std::string(url));
        root_->Enter();
        return root_.get();
    }
    if (auto old = levels_.find(level); old != levels_.end()) {
        old->second->RemoveAll();
        old->second->MarkRemoved();
        levels_.erase(old);
    }
    if (ctx_.clipInstances >= limits::kMaxClipInstances || levels_.size() >= 1000) return nullptr;
    auto root = std::make_shared<TimelineInstance>(ctx_, ctx_.movie->Root(), nullptr, 0, true);
    root->SetLevel(level);
    root->BecomeMovie(std::move(movie), std::string(url));
    levels_[level] = root;
    root->Enter();
    return root.get();
}

bool MovieInstance::UnloadMovie(ActionTarget* target, int32_t level) {
    if (target) {
        auto* t = dynamic_cast<TimelineInstance*>(target);
        if (!t || t->IsRemoved()) return false;
        if (t->Parent()) {
            DisplayObject* e = t->Entry();
            if (!e) return false;
            PlaceProps props = e->props;
            t->Parent()->CreateLoaded(t->depth_, props, nullptr, {});
            return true;
        }
        level = t->Level();
    }
    if (level == 0) {
        root_->RemoveAll();
        root_->BecomeMovie(nullptr, {});
        root_->Enter();
        return true;
    }
    auto it = levels_.find(level);
    if (it == levels_.end()) return false;
    it->second->RemoveAll();
    it->second->MarkRemoved();
    levels_.erase(it);
    ctx_.Changed();
    return true;
}

TwipsRect MovieInstance::StageRect() const {
    const Rect& r = ctx_.movie->Header().stage;
    return TwipsRect{static_cast<double>(r.xMin), static_cast<double>(r.yMin),
                     static_cast<double>(r.xMax), static_cast<double>(r.yMax)};
}

void MovieInstance::RunActions() {
    int blocks = 0;
    int events = 0;
    // The queue, then what the runner finished meanwhile (loads), a few
    // rounds at most.
    for (int round = 0; round < 4; ++round) {
        DrainQueue(blocks, events);
        if (!runner_->FrameActionsDone()) break;
    }
    DrainQueue(blocks, events);
    std::vector<std::shared_ptr<TimelineInstance>> done = std::move(unloaded_);
    unloaded_.clear();
    for (auto& clip : done)
        clip->FinishUnload();
}

void MovieInstance::DrainQueue(int& blocks, int& events) {
    StartEnteredSounds();
    while (!ctx_.queue.empty()) {
        TimelineContext::QueuedActions q = std::move(ctx_.queue.front());
        ctx_.queue.pop_front();
        if (q.event) {
            if (++events <= limits::kMaxClipEventsPerFrame) {
                if (auto target = q.target.lock()) runner_->ClipEvent(*target, q.event);
            }
            // A removed clip that waited for its unload handlers goes at the
            // end of the frame's scripts.
            if (q.event == clip_events::kUnload && q.hold) unloaded_.push_back(q.hold);
            continue;
        }
        if (blocks++ >= limits::kMaxActionBlocksPerFrame) {
            ctx_.queue.clear();
            break;
        }
        // A clip removed before its turn runs nothing; one kept alive here
        // stays valid while its own actions run.
        if (auto target = q.target.lock()) {
            if (!target->IsRemoved()) runner_->Run(*q.block, *target);
        }
        StartEnteredSounds();
    }
}

void MovieInstance::Tick(bool loop) {
    ++ctx_.tick;
    ctx_.clipCreationsThisStep = 0;
    runner_->BeginFrameStep();
    // Every timeline there is now, the newest first (children before their
    // parents, later siblings before earlier ones).
    std::vector<std::shared_ptr<TimelineInstance>> all;
    std::vector<TimelineInstance*> stack{root_.get()};
    all.push_back(root_);
    for (auto& [n, level] : levels_) {
        all.push_back(level);
        stack.push_back(level.get());
    }
    while (!stack.empty()) {
        TimelineInstance* t = stack.back();
        stack.pop_back();
        for (auto& [depth, obj] : t->list_) {
            if (obj.clip) {
                all.push_back(obj.clip);
                stack.push_back(obj.clip.get());
            }
        }
    }
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a->Sequence() > b->Sequence(); });
    for (const auto& t : all) {
        if (t->IsRemoved() || t->BornTick() >= ctx_.tick) continue;
        if (ctx_.events) {
            TimelineContext::QueuedActions q;
            q.target = t;
            q.event = clip_events::kEnterFrame;
            ctx_.queue.push_back(std::move(q));
        }
        t->Step(t.get() == root_.get() ? loop : true);
    }
    RunActions();
    time_ += 1000.0 / ctx_.movie->FrameRate();
    runner_->AdvanceTime(time_);
    RunActions();
}

void MovieInstance::Goto(int32_t frame0) {
    ctx_.clipCreationsThisStep = 0;
    runner_->BeginFrameStep();
    root_->GotoFrame(frame0);
    RunActions();
}

bool MovieInstance::SetPointer(PointD stage, bool down) {
    std::vector<ButtonRef> buttons;
    root_->FindButtons(Matrix{}, buttons);
    const ButtonRef* over = nullptr;
    for (auto it = buttons.rbegin(); it != buttons.rend() && !over; ++it)
        if (HitsButton(*ctx_.movie, *it->button, it->toStage, stage)) over = &*it;
    bool changed = false;
    // Up states first, then the one the pointer is over: its list is built
    // once the others are done.
    for (const ButtonRef& b : buttons)
        if (&b != over) changed = b.owner->SetButtonState(b.depth, ButtonState::Up) || changed;
    if (over)
        changed = over->owner->SetButtonState(over->depth,
                                              down ? ButtonState::Down : ButtonState::Over) ||
                  changed;
    return changed;
}

bool MovieInstance::Overloaded() const {
    return runner_->OverBudget() ||
           ctx_.clipCreationsThisStep >= limits::kMaxClipCreationsPerStep ||
           ctx_.clipInstances >= limits::kMaxClipInstances;
}

bool MovieInstance::CanChange(bool loop) const {
    if (!ctx_.queue.empty()) return true;
    if (runner_->WantsFrames()) return true;
    if (cachedStateVersion_ != ctx_.stateVersion || cachedLoop_ != loop) {
        cachedCanChange_ = root_->CanChangeByItself(loop);
        cachedStateVersion_ = ctx_.stateVersion;
        cachedLoop_ = loop;
    }
    return cachedCanChange_;
}

}  // namespace zel::swf
