#include "swf/timeline/instance.h"

#include <algorithm>
#include <cctype>

#include "swf/format/limits.h"
#include "swf/timeline/hit_test.h"

namespace zel::swf {
namespace {

void ApplyFields(const PlaceObject& p, PlaceProps& pr) {
    if (p.matrix) pr.matrix = *p.matrix;
    if (p.colorTransform) pr.colorTransform = *p.colorTransform;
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

}  // namespace

TimelineInstance::TimelineInstance(TimelineContext& ctx, const TimelineDef& def,
                                   TimelineInstance* parent, int nesting, bool isRoot)
    : ctx_(ctx),
      def_(&def),
      parent_(parent),
      nesting_(nesting),
      isRoot_(isRoot),
      bornTick_(ctx.tick) {
    ++ctx_.clipInstances;
}

TimelineInstance::~TimelineInstance() {
    // A clip kept alive elsewhere (its actions running) must not see a
    // parent that is gone.
    for (auto& [depth, obj] : list_) {
        if (obj.clip) obj.clip->parent_ = nullptr;
    }
    list_.clear();
    --ctx_.clipInstances;
}

void TimelineInstance::Enter() {
    current_ = 0;
    ApplyOps(0);
    QueueActions(0);
    ctx_.Changed();
}

void TimelineInstance::SetPlaying(bool playing) {
    if (playing_ != playing) {
        playing_ = playing;
        ++ctx_.stateVersion;
    }
}

void TimelineInstance::Step(bool loop) {
    if (playing_ && FrameCount() > 1) {
        if (current_ + 1 < FrameCount()) {
            ApplyOps(current_ + 1);
            ++current_;
            QueueActions(current_);
            ctx_.Changed();
        } else if (isRoot_ && !loop) {
            SetPlaying(false);
        } else {
            Rebuild(0);
            current_ = 0;
            QueueActions(0);
            ctx_.Changed();
        }
    }
    // A child's step changes only its own display list, never this one.
    for (auto& [depth, obj] : list_) {
        if (obj.clip && obj.clip->bornTick_ < ctx_.tick) obj.clip->Step(true);
    }
}

bool TimelineInstance::CanChangeByItself(bool loop) const {
    if (playing_ && FrameCount() > 1 && !(isRoot_ && !loop && current_ + 1 >= FrameCount()))
        return true;
    for (const auto& [depth, obj] : list_) {
        if (obj.clip && obj.clip->CanChangeByItself(true)) return true;
    }
    return false;
}

void TimelineInstance::ApplyOps(int32_t frame) {
    for (const FrameOp& op : def_->frames[static_cast<size_t>(frame)].ops) {
        if (op.kind == FrameOp::Kind::Place) {
            ApplyPlace(op.place, frame);
        } else {
            Remove(op.depth);
        }
    }
}

void TimelineInstance::ApplyPlace(const PlaceObject& p, int32_t frame) {
    auto it = list_.find(p.depth);
    if (p.move && it != list_.end()) {
        DisplayObject& o = it->second;
        PlaceProps pr = o.props;
        ApplyFields(p, pr);
        if (p.characterId && *p.characterId != o.characterId) {
            // Replace: a new character keeps the properties the tag leaves out.
            Remove(p.depth);
            Create(p.depth, *p.characterId, frame, pr);
        } else if (pr != o.props) {
            o.props = std::move(pr);
            ctx_.Changed();
        }
        return;
    }
    if (!p.characterId) return;
    if (it != list_.end()) Remove(p.depth);
    PlaceProps pr;
    ApplyFields(p, pr);
    Create(p.depth, *p.characterId, frame, pr);
}

void TimelineInstance::SimulatePlace(std::map<uint16_t, State>& states, const PlaceObject& p,
                                     int32_t frame) {
    auto it = states.find(p.depth);
    if (p.move && it != states.end()) {
        ApplyFields(p, it->second.props);
        if (p.characterId && *p.characterId != it->second.id) {
            it->second.id = *p.characterId;
            it->second.placeFrame = frame;
        }
        return;
    }
    if (!p.characterId) return;
    State s;
    s.id = *p.characterId;
    s.placeFrame = frame;
    ApplyFields(p, s.props);
    states[p.depth] = std::move(s);
}

bool TimelineInstance::Create(uint16_t depth, uint16_t id, int32_t placeFrame,
                              const PlaceProps& props) {
    if (ctx_.displayObjects >= limits::kMaxDisplayObjects) return false;
    DisplayObject o;
    o.depth = depth;
    o.characterId = id;
    o.character = ctx_.movie->Find(id);
    o.props = props;
    o.placeFrame = placeFrame;
    o.token = ObjectToken(&ctx_.displayObjects);
    o.clip = MakeClip(o.character, ButtonState::Up);
    auto result = list_.insert_or_assign(depth, std::move(o));
    ctx_.Changed();
    if (auto& clip = result.first->second.clip) clip->Enter();
    return true;
}

std::shared_ptr<TimelineInstance> TimelineInstance::MakeClip(const Character* c,
                                                             ButtonState state) {
    if (!c || nesting_ + 1 >= limits::kMaxClipNesting ||
        ctx_.clipInstances >= limits::kMaxClipInstances ||
        ctx_.clipCreationsThisStep >= limits::kMaxClipCreationsPerStep)
        return nullptr;
    const TimelineDef* def = nullptr;
    if (c->kind == CharacterKind::Sprite && c->sprite) def = &c->sprite->timeline;
    if (c->kind == CharacterKind::Button && c->button) def = &c->button->State(state);
    if (!def) return nullptr;
    ++ctx_.clipCreationsThisStep;
    return std::make_shared<TimelineInstance>(ctx_, *def, this, nesting_ + 1, false);
}

bool TimelineInstance::SetButtonState(uint16_t depth, ButtonState state) {
    auto it = list_.find(depth);
    if (it == list_.end() || !it->second.character || !it->second.character->button) return false;
    DisplayObject& o = it->second;
    if (o.buttonState == state) return false;
    o.buttonState = state;
    if (o.clip) o.clip->parent_ = nullptr;
    o.clip = MakeClip(o.character, state);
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

void TimelineInstance::Remove(uint16_t depth) {
    auto it = list_.find(depth);
    if (it == list_.end()) return;
    if (it->second.clip) it->second.clip->parent_ = nullptr;
    list_.erase(it);
    ctx_.Changed();
}

void TimelineInstance::QueueActions(int32_t frame) {
    for (const auto& block : def_->frames[static_cast<size_t>(frame)].actions) {
        ctx_.queue.push_back({weak_from_this(), &block});
    }
}

void TimelineInstance::Rebuild(int32_t target) {
    // The display list the target frame has: from the current one for a
    // forward jump, from an empty list at frame 0 for a backward one.
    std::map<uint16_t, State> states;
    int32_t from = 0;
    if (target > current_) {
        for (const auto& [depth, obj] : list_)
            states[depth] = State{obj.characterId, obj.placeFrame, obj.props};
        from = current_ + 1;
    }
    for (int32_t f = from; f <= target; ++f) {
        for (const FrameOp& op : def_->frames[static_cast<size_t>(f)].ops) {
            if (op.kind == FrameOp::Kind::Place) {
                SimulatePlace(states, op.place, f);
            } else {
                states.erase(op.depth);
            }
        }
    }
    // Objects placed by the same tag stay (and keep their own state, such as
    // a clip's frame); the others go, and the missing ones are created.
    for (auto it = list_.begin(); it != list_.end();) {
        auto s = states.find(it->first);
        if (s != states.end() && s->second.id == it->second.characterId &&
            s->second.placeFrame == it->second.placeFrame) {
            if (it->second.props != s->second.props) {
                it->second.props = s->second.props;
                ctx_.Changed();
            }
            ++it;
        } else {
            uint16_t depth = it->first;
            ++it;
            Remove(depth);
        }
    }
    for (const auto& [depth, s] : states) {
        if (!list_.contains(depth)) Create(depth, s.id, s.placeFrame, s.props);
    }
}

void TimelineInstance::GotoFrame(int32_t frame0) {
    int32_t f = std::clamp(frame0, 0, FrameCount() - 1);
    if (f == current_) return;
    Rebuild(f);
    current_ = f;
    // A frame beyond the last is the last: a jump there like any other.
    QueueActions(f);
    ctx_.Changed();
}

bool TimelineInstance::GotoLabel(std::string_view label) {
    auto f = def_->FindLabel(label);
    if (!f) return false;
    GotoFrame(*f);
    return true;
}

TimelineInstance& TimelineInstance::Root() {
    TimelineInstance* t = this;
    while (t->parent_)
        t = t->parent_;
    return *t;
}

TimelineInstance* TimelineInstance::ChildClip(std::string_view name) const {
    bool caseSensitive = ctx_.movie->Version() >= 7;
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

MovieInstance::MovieInstance(std::shared_ptr<const Movie> movie,
                             std::unique_ptr<ActionRunner> runner)
    : runner_(std::move(runner)) {
    ctx_.movie = std::move(movie);
    if (!runner_) runner_ = std::make_unique<TimelineControlRunner>(ctx_.movie->Version());
    ctx_.runner = runner_.get();
    root_ = std::make_shared<TimelineInstance>(ctx_, ctx_.movie->Root(), nullptr, 0, true);
    root_->Enter();
}

MovieInstance::~MovieInstance() {
    ctx_.queue.clear();
    root_.reset();
}

void MovieInstance::RunActions() {
    int blocks = 0;
    while (!ctx_.queue.empty()) {
        if (blocks++ >= limits::kMaxActionBlocksPerFrame) {
            ctx_.queue.clear();
            break;
        }
        TimelineContext::QueuedActions q = ctx_.queue.front();
        ctx_.queue.pop_front();
        // A clip removed before its turn runs nothing; one kept alive here
        // stays valid while its own actions run.
        if (auto target = q.target.lock()) runner_->Run(*q.block, *target);
    }
}

void MovieInstance::Tick(bool loop) {
    ++ctx_.tick;
    ctx_.clipCreationsThisStep = 0;
    runner_->BeginFrameStep();
    root_->Step(loop);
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

bool MovieInstance::CanChange(bool loop) const {
    if (!ctx_.queue.empty()) return true;
    if (cachedStateVersion_ != ctx_.stateVersion || cachedLoop_ != loop) {
        cachedCanChange_ = root_->CanChangeByItself(loop);
        cachedStateVersion_ = ctx_.stateVersion;
        cachedLoop_ = loop;
    }
    return cachedCanChange_;
}

}  // namespace zel::swf
