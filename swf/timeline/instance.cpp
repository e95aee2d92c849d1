/*
 * Plays movies: a TimelineInstance steps through its definition's frames and keeps the display
 * list, and a MovieInstance owns the main timeline, the levels and the frame cycle. All timelines
 * share one TimelineContext, which holds the queues, counters and limits. Entering a frame changes
 * the display list and queues actions, events and sounds; MovieInstance later drains the queues
 * through the runner. Scripts reach clips as TimelineInstance and fields or buttons as
 * ObjectTarget, and both find their properties through the entry in the holding timeline's list. A
 * removed object therefore has no properties, and depths must agree on both sides.
 */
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

// Copies the fields the tag carries and leaves the others as they were, which is how a move tag
// changes one property alone. With `keepTransform` the matrix and colour transform a script set
// are held. A background colour is stored opaque whatever alpha it came with.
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

// Compares byte by byte. The sizes are checked first because std::equal reads as many characters
// of `b` as `a` has, and the casts are needed because std::tolower is undefined for negative char
// values.
bool SameName(std::string_view a, std::string_view b, bool caseSensitive) {
    if (caseSensitive) return a == b;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One empty frame: what createEmptyMovieClip makes.
const TimelineDef& EmptyTimeline() {
    // One shared object for the whole program: GetProperty compares its address to tell an empty
    // clip, so a second copy would report a frame number.
    static const TimelineDef def = [] {
        TimelineDef d;
        d.frames.emplace_back();
        return d;
    }();
    return def;
}

// Bounds of a rectangle in twips under a matrix, each corner on a whole
// twip as the runtime's boxes are.
TwipsRect Transformed(const Matrix& m, double x0, double y0, double x1, double y1) {
    // Starts from an inside-out box and stretches it over the four mapped corners. A quarter turn
    // (a 0, b 1, c -1, d 0) takes 0,0..100,40 to -40,0..0,100. Callers must leave empty boxes out:
    // the corners of {1, 1, 0, 0} would come back as a real box from 0 to 1.
    TwipsRect r{1e300, 1e300, -1e300, -1e300};
    const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        PointD p = m.Apply(xs[i], ys[i]);
        p = {std::round(p.x), std::round(p.y)};
        r.xMin = std::min(r.xMin, p.x);
        r.xMax = std::max(r.xMax, p.x);
        r.yMin = std::min(r.yMin, p.y);
        r.yMax = std::max(r.yMax, p.y);
    }
    return r;
}

// An empty box adds nothing, and an empty `into` is replaced rather than merged, since the numbers
// in an empty box are only a marker and would pull the result towards the origin.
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

// outer * inner with the translation on whole twips, as the runtime keeps
// the matrices it chains from a clip up to the stage.
Matrix Concat(const Matrix& outer, const Matrix& inner) {
    // Rounding happens at every link, so the order of grouping matters: multiplying a chain out
    // first and rounding once can land on another twip.
    Matrix r = outer * inner;
    r.tx = std::round(r.tx);
    r.ty = std::round(r.ty);
    return r;
}

// A matrix with determinant zero gives the identity, which keeps the results finite. Code that
// must tell a collapsed object from a normal one has to test the determinant itself.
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

// The scales are the lengths of the two matrix columns, the rotation comes from the first, and a
// negative determinant means mirrored. For a 0, b 2, c -2, d 0 this gives 200, 200, not mirrored,
// 90 degrees. Skew has no field here, so going through ToMatrix again loses it.
ScriptTransform FromMatrix(const Matrix& m) {
    ScriptTransform s;
    s.xScale = std::sqrt(m.a * m.a + m.b * m.b) * 100;
    s.yScale = std::sqrt(m.c * m.c + m.d * m.d) * 100;
    s.mirrored = m.a * m.d - m.b * m.c < 0;
    s.rotation = std::atan2(m.b, m.a) * 180 / kPi;
    return s;
}

// Writes the four scale and turn terms and leaves the translation alone. The mirror goes on the y
// column: scales 200 and 100, rotation 0 and mirrored give a 2 and d -1.
void ToMatrix(const ScriptTransform& s, Matrix& m) {
    double r = s.rotation * kPi / 180;
    double cs = std::cos(r), sn = std::sin(r);
    m.a = s.xScale / 100 * cs;
    m.b = s.xScale / 100 * sn;
    double ys = s.mirrored ? -s.yScale : s.yScale;
    m.c = -ys / 100 * sn;
    m.d = ys / 100 * cs;
}

// The bounds of what an object draws itself, in its own twips (a clip's
// children are its own matter).
TwipsRect OwnBounds(const DisplayObject& obj, const Movie& movie) {
    // A bitmap from a script is asked first, because its pixels are held by the entry and not by
    // the movie's bitmaps. Pixels become twips at 20 each, so 100 pixels are 2000. Every {1, 1, 0,
    // 0} below is the mark for an empty box.
    if (obj.scriptBitmap) {
        return TwipsRect{0, 0, obj.scriptBitmap->width * 20.0, obj.scriptBitmap->height * 20.0};
    }
    const Character* c = obj.character;
    if (!c) return {1, 1, 0, 0};
    auto rect = [](const Rect& r) {
        return TwipsRect{static_cast<double>(r.xMin), static_cast<double>(r.yMin),
                         static_cast<double>(r.xMax), static_cast<double>(r.yMax)};
    };
    switch (c->kind) {
        case CharacterKind::Shape:
            return c->shape ? rect(c->shape->bounds) : TwipsRect{1, 1, 0, 0};
        case CharacterKind::Morph: {
            if (!c->morph) break;
            const MorphShape& ms = *c->morph;
            // The ratio runs from 0 to 65535. At 13107, t is 0.2, so an edge going from 100 to 300
            // stands at 140.
            double t = obj.props.ratio / 65535.0;
            auto lerp = [t](double a, double b) { return a + (b - a) * t; };
            return TwipsRect{lerp(ms.startBounds.xMin, ms.endBounds.xMin),
                             lerp(ms.startBounds.yMin, ms.endBounds.yMin),
                             lerp(ms.startBounds.xMax, ms.endBounds.xMax),
                             lerp(ms.startBounds.yMax, ms.endBounds.yMax)};
        }
        case CharacterKind::Text:
            if (c->staticText) return rect(c->staticText->definition.bounds);
            break;
        case CharacterKind::EditText:
            // The field is asked rather than its definition, as a script can resize it.
            if (obj.editText) return rect(obj.editText->Bounds());
            break;
        case CharacterKind::Bitmap: {
            int w = 0, h = 0;
            if (movie.Bitmaps().Size(obj.characterId, &w, &h))
                return TwipsRect{0, 0, w * 20.0, h * 20.0};
            break;
        }
        default:
            break;
    }
    return {1, 1, 0, 0};
}

// The display properties every object has, on its properties and the scale
// and rotation scripts set (a main timeline keeps its own); `bounds` in its
// parent's twips.
double EntryProperty(const std::optional<ScriptTransform>* kept, const PlaceProps* pr,
                     const TwipsRect& bounds, ClipProperty p) {
    Matrix m = pr ? pr->matrix : Matrix{};
    // The values a script set win over those read off the matrix, which cannot give all of them
    // back. An x scale of -100 makes a = -1, and FromMatrix would read that as 100, turned by 180
    // degrees and mirrored.
    auto scale = [&]() {
        if (kept && *kept) return **kept;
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
        case ClipProperty::Alpha:
            return pr ? pr->colorTransform.aMul * 100 : 100;
        case ClipProperty::Visible:
            return pr && !pr->visible ? 0 : 1;
        case ClipProperty::Width:
        case ClipProperty::Height:
            if (bounds.Empty()) return 0;
            return (p == ClipProperty::Width ? bounds.xMax - bounds.xMin
                                             : bounds.yMax - bounds.yMin) /
                   20;
        default:
            return 0;
    }
}

void SetEntryProperty(DisplayObject* e, std::optional<ScriptTransform>* kept, PlaceProps* pr,
                      const TwipsRect& bounds, ClipProperty p, double v, TimelineContext& ctx) {
    // No properties means the object has left its list, and the setting is dropped. `e` is null
    // for a main timeline, which has no entry to mark but still reports the change.
    if (!pr) return;
    auto mark = [&] {
        if (e) e->scriptTransform = true;
        ctx.Changed();
    };
    auto scaled = [&](auto change) {
        // Changes one value among the kept ones, so setting the rotation leaves earlier scales
        // exactly as they were set. The result is stored in `kept` even when the matrix is
        // refused.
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
        // 5.03 pixels become 100.6 and then 101 twips. A NaN fails both comparisons and ends at
        // the lowest value too.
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
            // Brings the angle into -180..180: 270 becomes -90 and -200 becomes 160. An infinite
            // angle turns into NaN, which `scaled` keeps for reading back without touching the
            // matrix.
            double r = std::isinf(v) ? std::nan("") : std::fmod(v, 360);
            if (r > 180) r -= 360;
            if (r < -180) r += 360;
            scaled([&](ScriptTransform& s) { s.rotation = r; });
            break;
        }
        // Steps of 1/256 show when the value is read back: 33 gives 84.48, cut to 84/256, and
        // reads as 32.8125. Values that are not finite give 0.
        case ClipProperty::Alpha:
            // Kept as the runtime keeps it, in 8.8 fixed point.
            pr->colorTransform.aMul =
                std::isfinite(v) ? std::trunc(std::clamp(v, -1e7, 1e7) / 100 * 256) / 256 : 0;
            mark();
            break;
        // Visibility does not set `scriptTransform`, so later place tags still move and colour an
        // object that a script merely hid.
        case ClipProperty::Visible:
            pr->visible = v != 0;
            ctx.Changed();
            break;
        case ClipProperty::Width:
        case ClipProperty::Height: {
            if (bounds.Empty()) {
                // Nothing to size: the runtime's matrix collapses (what comes
                // into the object later does not show).
                scaled([](ScriptTransform& s) { s.xScale = s.yScale = 0; });
                break;
            }
            double w = bounds.xMax - bounds.xMin, h = bounds.yMax - bounds.yMin;
            double size = p == ClipProperty::Width ? w : h;
            // A box can be non-empty and still have no extent one way, such as a flat line's
            // height. Leaving here avoids dividing by that zero.
            if (size <= 0) break;
            const Matrix& m = pr->matrix;
            bool width = p == ClipProperty::Width;
            // Turned or skewed, the runtime stretches the parent's axis by
            // the size asked over the size shown and reads the new scales off
            // the matrix's rows; the rotation stays, so a second setting
            // changes the other scale.
            double shown = width ? std::fabs(m.a) * w + std::fabs(m.c) * h
                                 : std::fabs(m.b) * w + std::fabs(m.d) * h;
            // With a quarter turn and an own box of 2000 by 800 twips, the width shown is 800.
            // Asking for 80 pixels gives k = 1600 / 800 = 2, so the x scale becomes 200 and the y
            // scale stays at 100.
            if ((m.b != 0 || m.c != 0) && shown > 0) {
                double k = v * 20 / shown;
                double rowX = std::hypot(m.a, m.c) * 100, rowY = std::hypot(m.b, m.d) * 100;
                scaled([&](ScriptTransform& s) {
                    s.xScale = width ? k * rowX : rowX;
                    s.yScale = width ? rowY : k * rowY;
                });
                break;
            }
            // `bounds` is the object's own box before its matrix, so the new scale is absolute and
            // not a factor on the old one: 50 pixels for a box of 2000 twips give 1000 / 2000, or
            // 50 percent.
            double target = v * 20 / size * 100;
            scaled([&](ScriptTransform& s) {
                if (width)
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

// The matrix from the twips of `from` to those of `space`: down the chain
// of matrices when `space` holds `from`, through the stage otherwise.
Matrix ToSpace(const ActionTarget& from, const ActionTarget* space) {
    // `space` must not be null; both Bounds methods return early for null. When the climb ends
    // without meeting `space`, the two share no such chain, and the way goes up to the stage from
    // `from` and down again through the inverse.
    Matrix m = from.GetMatrix();
    const ActionTarget* p = from.Parent();
    for (; p && p != space; p = p->Parent())
        m = Concat(p->GetMatrix(), m);
    if (!p) m = Concat(Inverse(space->ToStage()), from.ToStage());
    return m;
}

// `r`, in the twips of `from`, in those of `space`, on whole twips.
TwipsRect InSpace(const ActionTarget& from, const TwipsRect& r, const ActionTarget* space) {
    TwipsRect t = Transformed(ToSpace(from, space), r.xMin, r.yMin, r.xMax, r.yMax);
    return TwipsRect{std::round(t.xMin), std::round(t.yMin), std::round(t.xMax),
                     std::round(t.yMax)};
}

}  // namespace

// Only counts and links: the frame's objects come with Enter. `def` is kept by address and has to
// outlive the clip. The birth tick lets Tick leave a new clip alone until the next frame, and the
// sequence number gives the order in which clips step.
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
        if (obj.object) obj.object->Detach();
    }
    list_.clear();
    if (ctx_.sound) ctx_.sound->Removed(*this);
    --ctx_.clipInstances;
}

// Separate from the constructor because queued actions keep weak pointers to the clip, which exist
// once a shared_ptr owns it. It should also come after the clip is in its parent's list, so that
// Entry() finds it.
void TimelineInstance::Enter() {
    current_ = 0;
    ApplyOps(0);
    ctx_.Changed();
}

// Raising `stateVersion` makes MovieInstance::CanChange work out its cached answer again. Nothing
// happens when the state is the same, so the sound side hears of real changes.
void TimelineInstance::SetPlaying(bool playing) {
    if (playing_ != playing) {
        playing_ = playing;
        ++ctx_.stateVersion;
        if (ctx_.sound) ctx_.sound->PlayStateChanged(*this);
    }
}

// A timeline of one frame neither steps nor loops, so its actions do not run again every tick. At
// the last frame a main timeline without looping stops, as does a timeline whose definition is
// incomplete; others go back to the first frame.
void TimelineInstance::Step(bool loop) {
    if (!playing_ || FrameCount() <= 1) return;
    if (current_ + 1 < FrameCount()) {
        ++current_;
        ApplyOps(current_);
        ctx_.Changed();
    } else if ((isRoot_ && !loop) || !def_->complete) {
        SetPlaying(false);
    } else {
        // `current_` has to keep the old frame until Rebuild is done, because Rebuild compares it
        // with the target to tell a jump back from a jump forward.
        Rebuild(0);
        current_ = 0;
        ctx_.Changed();
    }
}

bool TimelineInstance::CanChangeByItself(bool loop) const {
    // The same stopping rule as in Step, asked before the fact: standing on the last frame, a
    // timeline that would halt there cannot change by stepping. Clips inside are asked with
    // looping on, as Tick steps them that way.
    bool halts = (isRoot_ && !loop) || !def_->complete;
    if (playing_ && FrameCount() > 1 && !(halts && current_ + 1 >= FrameCount())) return true;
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
    if (fd.initActions.empty() && fd.imports.empty()) return;
    // The flags are per frame and are sized here, since BecomeMovie empties them when another
    // movie moves in. The flag is set before the actions run, so actions that lead back to this
    // frame do not start them a second time.
    if (initActionsDone_.size() < def_->frames.size())
        initActionsDone_.resize(def_->frames.size(), false);
    if (initActionsDone_[static_cast<size_t>(frame)]) return;
    initActionsDone_[static_cast<size_t>(frame)] = true;
    // Before the frame's objects exist, so that the classes they use are
    // registered when they are made.
    auto self = shared_from_this();
    for (const InitActions& ia : fd.initActions)
        ctx_.runner->Run(ia.actions, *this);
    for (const ImportDef& im : fd.imports)
        Import(im);
}

// Nothing of the imported movie is placed. Its actions run with this timeline as their target,
// frame by frame in order, and stop as soon as this timeline has been removed. A file that cannot
// be read or parsed is passed over.
void TimelineInstance::Import(const ImportDef& im) {
    // All the init actions of the movie imported from run, on this movie.
    std::string data;
    // Relative to the first movie's place, as the runner's loads are.
    if (!ctx_.runner->ReadFile(im.url, data)) return;
    std::shared_ptr<const Movie> movie;
    try {
        movie = Movie::Load(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    } catch (const std::exception&) {
        return;  // not a movie: nothing comes of it
    }
    // The context keeps the movie, so its action bytes stay valid after this function returns. A
    // movie beyond the budget runs nothing.
    if (!ctx_.Retain(movie)) return;
    for (const FrameDef& f : movie->Root().frames)
        for (const InitActions& ia : f.initActions)
            if (!IsRemoved()) ctx_.runner->Run(ia.actions, *this);
}

// Init actions come first, then sounds, then the tags.
void TimelineInstance::ApplyOps(int32_t frame) {
    RunInitActions(frame);
    SoundsOfFrame(frame);
    const FrameDef& fd = def_->frames[static_cast<size_t>(frame)];
    // The frame's actions are queued where they stand among its tags.
    size_t next = 0;
    // Queues the blocks that stand before the tag about to be applied. With an `actionAt` of 1,
    // the block goes in after tag 0 and before tag 1. This matters because placing a clip queues
    // that clip's own first frame, so the queue order is the order the scripts run in.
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
    // What is left stands after the last tag, or has no recorded position.
    while (next < fd.actions.size())
        ctx_.queue.push_back({weak_from_this(), &fd.actions[next++], 0, nullptr});
}

// A move tag changes or replaces what is at its depth, and a plain one needs the depth to be free.
// A move that finds nothing there goes on like a plain placement if it names a character, and does
// nothing otherwise.
void TimelineInstance::ApplyPlace(const PlaceObject& p, int32_t frame) {
    auto it = list_.find(p.depth);
    if (p.move && it != list_.end()) {
        DisplayObject& o = it->second;
        if (o.dynamic) return;  // a script's object: the timeline's tags pass it by
        // A copy, because a replacement removes the entry that `o` refers to before the new object
        // is made from these properties.
        PlaceProps pr = o.props;
        ApplyFields(p, pr, o.scriptTransform);
        if (p.characterId && *p.characterId != o.characterId) {
            // Replace: a new character keeps the properties the tag leaves out.
            Remove(p.depth);
            Create(p.depth, *p.characterId, frame, pr, p.hasClipActions ? &p.clipActions : nullptr);
        } else if (pr != o.props) {
            // A new matrix from the tag makes the scales kept for scripts stale, so the next
            // reading takes them from the matrix.
            if (p.matrix && !o.scriptTransform) o.scriptScale.reset();
            o.props = std::move(pr);
            ctx_.Changed();
        }
        return;
    }
    if (!p.characterId) return;
    if (it != list_.end()) {
        // A new object cannot go where one is: the runtime refuses it and
        // says so.
        if (ctx_.runner)
            ctx_.runner->Warning("Failed to place object at depth " + std::to_string(p.depth) +
                                 ".");
        return;
    }
    PlaceProps pr;
    ApplyFields(p, pr, false);
    Create(p.depth, *p.characterId, frame, pr, p.hasClipActions ? &p.clipActions : nullptr);
}

// Follows ApplyPlace on plain records, so that Rebuild can pass over many frames without making
// objects. A new character records the frame and tag it came from, while a move keeps the old
// ones; Rebuild recognises an object by that origin. Properties set by scripts are not considered
// here, and Rebuild puts them back.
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
    if (!p.characterId || it != states.end()) return;
    State s;
    s.id = *p.characterId;
    s.placeFrame = frame;
    s.placeOp = op;
    ApplyFields(p, s.props, false);
    states[p.depth] = std::move(s);
}

// Three queues give three ranks: initialize events, then constructs, then the rest in line with
// the frame actions. The target is a weak pointer, so an event does not keep a clip alive; unload
// is the exception and holds it, since its handlers run after it has left.
void TimelineInstance::QueueEvent(const std::shared_ptr<TimelineInstance>& clip, ClipEventFlag e) {
    if (!ctx_.events) return;
    TimelineContext::QueuedActions q;
    q.target = clip;
    q.event = e;
    if (e == clip_events::kUnload) q.hold = clip;
    auto& to = e == clip_events::kInitialize  ? ctx_.initEvents
               : e == clip_events::kConstruct ? ctx_.constructs
                                              : ctx_.queue;
    to.push_back(std::move(q));
}

// The one place where entries are made. It returns null at the limit on display objects. At the
// limits on clips the entry is still made but has no clip, so callers that need one test `o->clip`
// as well. With `emptyDef` there is no character; otherwise `own` goes before the movie's
// character with that id.
DisplayObject* TimelineInstance::Create(int32_t depth, uint16_t id, int32_t placeFrame,
                                        const PlaceProps& props,
                                        const std::vector<ClipAction>* clipActions, bool dynamic,
                                        const TimelineDef* emptyDef,
                                        std::shared_ptr<const Movie> loaded, std::string url,
                                        std::shared_ptr<const Character> own) {
    if (ctx_.displayObjects >= limits::kMaxDisplayObjects) return nullptr;
    DisplayObject o;
    o.depth = depth;
    o.characterId = id;
    o.character = emptyDef ? nullptr : own ? own.get() : movie_->Find(id);
    o.ownCharacter = std::move(own);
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
        // Done before Enter below, so that the first frame entered is the loaded movie's.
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
        // The callback holds the context rather than this timeline, so it does not depend on how
        // long this timeline lives.
        TimelineContext* ctx = &ctx_;
        o.editText->SetOnChange([ctx] { ctx->Changed(); });
        o.object = std::make_shared<ObjectTarget>(this, depth, TargetKind::TextField);
        if (o.props.name.empty()) o.props.name = "instance" + std::to_string(++ctx_.unnamedClips);
    }
    // Buttons are script objects from SWF 6 on.
    if (o.character && o.character->kind == CharacterKind::Button && movie_->Version() >= 6)
        o.object = std::make_shared<ObjectTarget>(this, depth, TargetKind::Button);
    // Taken out before `o` is moved into the list, for the runner's notice further down.
    std::shared_ptr<ObjectTarget> object = o.object;
    // The object must be in the list before the runner hears of it or its clip is entered, because
    // Entry() looks objects up there and properties would otherwise be missing.
    auto result = list_.insert_or_assign(depth, std::move(o));
    DisplayObject* entry = &result.first->second;
    ctx_.Changed();
    // A text field may show a variable from the start.
    if (object && ctx_.runner) ctx_.runner->ClipAdded(*object);
    if (std::shared_ptr<TimelineInstance> clip = entry->clip) {
        // Initialize and construct (a registered class) come before the
        // clip's first frame, load after it. A script constructs the clips
        // it makes itself, before it goes on.
        // A loaded movie's clip hears of its load before the movie's first
        // frame runs.
        bool loadedMovie = emptyDef && clip->heldMovie_;
        if (!dynamic && !loadedMovie) {
            QueueEvent(clip, clip_events::kInitialize);
            QueueEvent(clip, clip_events::kConstruct);
        }
        if (loadedMovie) QueueEvent(clip, clip_events::kLoad);
        clip->Enter();
        if (!loadedMovie) QueueEvent(clip, clip_events::kLoad);
    }
    return entry;
}

// Makes a clip without listing or entering it; SetButtonState does both. Null means a limit was
// reached or the character has no timeline.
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

// True when the state changed. A button's states are separate timelines, so a change throws the
// old clip away and builds the new state from its first frame; what a script did to the old clip's
// contents goes with it.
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
    // May be null at the clip limits, and the button then shows nothing until its next change of
    // state. The clip is stored before it is entered, so that its Entry() works during its first
    // frame.
    o.clip = MakeClip(o.character, state, depth, o.characterId);
    ctx_.Changed();
    if (o.clip) o.clip->Enter();
    return true;
}

// Collects buttons in drawing order, lower depths first, with their full matrices. Hidden objects
// and clip layers are left out together with all that is in them, and a button is not searched for
// further buttons.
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

// Switches the definition and the movie but leaves the display list alone: callers empty it before
// and call Enter after. The clip holds the movie itself, as `def_` and `movie_` point into it.
// Without a movie it becomes an empty timeline and keeps the movie it had for looking up exports.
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
    // The clip stays what it was for its timeline (the place tag that made
    // it, its handlers), so that jumps keep the movie that came into it.
    auto old = list_.find(depth);
    const std::vector<ClipAction>* actions = nullptr;
    uint16_t id = 0;
    int32_t placeFrame = current_;
    bool dynamic = true;
    // The id and place frame are what Rebuild matches against the tags, so carrying them over
    // makes a jump treat the loaded clip as the object it replaced. They are read before Remove,
    // which takes the old entry away. A depth with nothing in it gives an object that counts as a
    // script's.
    if (old != list_.end()) {
        actions = old->second.clipActions;
        id = old->second.characterId;
        placeFrame = old->second.placeFrame;
        dynamic = old->second.dynamic;
        Remove(depth);
    }
    // Read before `movie` is moved away in the call below.
    const TimelineDef* def = movie ? &movie->Root() : &EmptyTimeline();
    DisplayObject* o = Create(depth, id, placeFrame, props, actions, dynamic, def, std::move(movie),
                              std::move(url));
    return o && o->clip ? o->clip.get() : nullptr;
}

// Marks the clip and those inside it. References may keep a removed clip alive, and the mark is
// what makes the queue and Tick pass it by.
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
    // The runner is told while the object can still find its entry; Detach cuts that link.
    if (std::shared_ptr<ObjectTarget> object = it->second.object) {
        if (ctx_.runner) ctx_.runner->ClipRemoved(*object);
        object->Detach();
    }
    std::shared_ptr<TimelineInstance> clip = it->second.clip;
    if (clip && ctx_.events && !it->second.unloading && depth >= 0 && ctx_.runner &&
        ctx_.runner->HasClipEventHandler(*clip, clip_events::kUnload)) {
        // As the runtime does: the clip stays, below every other depth, until
        // its unload handlers have run at the end of the frame's scripts.
        DisplayObject o = std::move(it->second);
        list_.erase(it);
        // Depth 0 goes to -1 and depth 5 to -6. Script depths are checked so that list depths
        // start at 0, which keeps the negative ones free for clips waiting to unload. A clip
        // already waiting there is removed outright, as the wait applies only to depths from 0 up.
        int32_t to = -1 - depth;
        if (list_.contains(to)) Remove(to);
        o.depth = to;
        o.unloading = true;
        // Clip, entry and key must name the same depth, or the clip could not find its properties
        // while its unload handlers run.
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

// Called once the frame's scripts are done. The checks make sure this clip is still the entry
// waiting at its depth, as a script or a later removal may have taken it away.
void TimelineInstance::FinishUnload() {
    TimelineInstance* parent = parent_;
    if (removed_ || !parent) return;
    auto it = parent->list_.find(depth_);
    if (it == parent->list_.end() || it->second.clip.get() != this || !it->second.unloading) return;
    // Erasing the entry could destroy this clip while its own method is running, and `ctx_` is
    // still needed after that.
    auto keep = it->second.clip;
    if (ctx_.runner) ctx_.runner->ClipRemoved(*this);
    MarkRemoved();
    parent_ = nullptr;
    parent->list_.erase(it);
    ctx_.Changed();
}

// The depths are copied first, since Remove erases entries and may add others at negative depths.
// Clips with unload handlers therefore remain in the list, below the others, until those have run.
void TimelineInstance::RemoveAll() {
    std::vector<int32_t> depths;
    for (const auto& [depth, obj] : list_)
        depths.push_back(depth);
    for (int32_t d : depths)
        Remove(d);
}

// Queues the frame's blocks and nothing else: the current frame and the display list stay as they
// are.
void TimelineInstance::QueueActions(int32_t frame) {
    for (const auto& block : def_->frames[static_cast<size_t>(frame)].actions) {
        ctx_.queue.push_back({weak_from_this(), &block, 0, nullptr});
    }
}

// Only notes that the frame was entered. MovieInstance starts the sounds when it drains the queue.
// A timeline with a stream notes every frame, even those without sounds of their own.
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
    // From frame 3 to 6 the tags of 4, 5 and 6 are applied to what is there now; from 6 to 2 those
    // of 0, 1 and 2 to an empty list. Scripts' objects and clips waiting to unload are no part of
    // what the tags built and stay out.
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
    // Scripts' objects stay where they are, but for those at the timeline's
    // depths when it goes back.
    std::vector<int32_t> gone;
    bool back = target < current_;
    for (auto& [depth, obj] : list_) {
        if (obj.unloading) continue;
        // A script's object at a script depth survives every jump. One at a timeline depth has to
        // match the tags like the rest when the jump goes back.
        if (obj.dynamic && !(back && depth < kScriptDepthOffset)) continue;
        auto s = states.find(depth);
        if (s != states.end() && s->second.id == obj.characterId &&
            s->second.placeFrame == obj.placeFrame) {
            PlaceProps pr = s->second.props;
            // The simulation knows the tags alone, so what a script set is taken from the live
            // object. Without this a jump would undo the script's placement and colour.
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
    // Collected first and removed here, because Remove changes the list that the loop above walks.
    for (int32_t d : gone)
        Remove(d);
    // The missing ones in the order of their tags; the target frame's
    // actions where they stand among that frame's tags.
    std::vector<std::pair<int32_t, const State*>> missing;
    // A depth still taken, for example by a script's object, is not filled by the tags. The
    // pointers into `states` stay good, as that map no longer changes.
    for (const auto& [depth, st] : states) {
        if (!list_.contains(depth)) missing.emplace_back(depth, &st);
    }
    std::sort(missing.begin(), missing.end(), [](const auto& a, const auto& b) {
        return std::pair(a.second->placeFrame, a.second->placeOp) <
               std::pair(b.second->placeFrame, b.second->placeOp);
    });
    // Only the target frame sounds and runs its actions; frames jumped over do neither.
    SoundsOfFrame(target);
    const FrameDef& fd = def_->frames[static_cast<size_t>(target)];
    size_t next = 0;
    auto queueUpTo = [&](uint32_t opIndex) {
        while (next < fd.actions.size() && next < fd.actionAt.size() &&
               fd.actionAt[next] <= opIndex)
            ctx_.queue.push_back({weak_from_this(), &fd.actions[next++], 0, nullptr});
    };
    for (const auto& [depth, st] : missing) {
        // Objects of earlier frames come first by the sort, so the target's actions wait until its
        // own tags are reached. They then fall between its placements, as they do in ApplyOps.
        if (st->placeFrame == target) queueUpTo(st->placeOp);
        // The recorded state has no clip handlers, so they are fetched from the tag that placed
        // the object.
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
    // Frames count from 0 here, and a number past the end means the last frame: 99 among 10 frames
    // gives 9. Going to the frame already shown does nothing, so its actions do not run again.
    int32_t f = std::clamp(frame0, 0, FrameCount() - 1);
    if (f == current_) return;
    if (isRoot_) {
        // Frames skipped by the jump may define classes that the target's objects need.
        // RunInitActions does each frame once, so going over them all again costs little.
        for (int32_t k = 0; k <= f; ++k)
            RunInitActions(k);
    }
    // Rebuild needs the old frame in `current_`, so the new one is stored after it.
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

// The spans point into the movie's own bytes and must not outlive it. A frame out of range gives
// an empty list.
std::vector<std::span<const uint8_t>> TimelineInstance::FrameActions(int32_t frame0) const {
    std::vector<std::span<const uint8_t>> out;
    if (frame0 < 0 || frame0 >= FrameCount()) return out;
    for (const auto& b : def_->frames[static_cast<size_t>(frame0)].actions)
        out.emplace_back(b);
    return out;
}

// Climbs until there is no parent. A removed clip has lost its parent and therefore counts as its
// own root.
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

// Names differ by case from SWF 7 on. With the same name twice, the object at the lowest depth is
// found.
TimelineInstance* TimelineInstance::ChildClip(std::string_view name) const {
    bool caseSensitive = movie_->Version() >= 7;
    for (const auto& [depth, obj] : list_) {
        if (obj.clip && SameName(obj.props.name, name, caseSensitive)) return obj.clip.get();
    }
    return nullptr;
}

// A path with a slash anywhere is split at slashes, another at dots. "/a/b" starts at the root and
// goes to a, then b; "_parent.a" goes up one and down to a. Empty parts are skipped, and a name
// that is not found gives null. Only clips are found, since the steps go through ChildClip.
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
    // The depth may have passed to another object since this clip left, so the entry counts only
    // if it holds this very clip.
    if (it == parent_->list_.end() || it->second.clip.get() != this) return nullptr;
    return &it->second;
}

// A main timeline has no entry in any list and keeps its own properties. For others null means the
// clip is no longer listed, and the setters below then do nothing.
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
        if (obj.object) return obj.object.get();
        // A button's clip is its current state and is not handed out. A button without an object
        // of its own falls through to the next case and stands for this timeline.
        if (obj.clip && !(obj.character && obj.character->kind == CharacterKind::Button))
            return obj.clip.get();
        // A named shape is no object of its own: its name stands for the
        // timeline that holds it, as the runtime has it.
        if (obj.character) return const_cast<TimelineInstance*>(this);
    }
    return nullptr;
}

void TimelineInstance::Children(std::vector<ActionTarget*>& out) const {
    for (const auto& [depth, obj] : list_) {
        if (obj.object)
            out.push_back(obj.object.get());
        else if (obj.clip && !(obj.character && obj.character->kind == CharacterKind::Button))
            out.push_back(obj.clip.get());
    }
}

bool TimelineInstance::IsButtonState() const {
    const DisplayObject* e = Entry();
    return e && e->character && e->character->kind == CharacterKind::Button;
}

// Scripts in a button's state belong to the button and not to the clip that shows the state. Where
// the button has no object, the timeline holding it takes its place, and that one is asked in turn
// as it may be a button's state too.
ActionTarget* TimelineInstance::Face() {
    DisplayObject* e = Entry();
    if (!e || !e->character || e->character->kind != CharacterKind::Button) return this;
    if (e->object) return e->object.get();
    return parent_ ? parent_->Face() : this;
}

std::string TimelineInstance::Name() const {
    const PlaceProps* p = Props();
    return p ? p->name : std::string();
}

void TimelineInstance::SetName(std::string name) {
    if (PlaceProps* p = Props()) p->name = std::move(name);
}

// Scripts count depths from kScriptDepthOffset below the list's, so objects at the timeline's
// depths have negative numbers here.
int32_t TimelineInstance::Depth() const {
    return depth_ - kScriptDepthOffset;
}

std::optional<ScriptTransform>* TimelineInstance::ScaleKept() const {
    if (isRoot_) return &rootScale_;
    DisplayObject* e = Entry();
    return e ? &e->scriptScale : nullptr;
}

double TimelineInstance::GetProperty(ClipProperty p) const {
    switch (p) {
        case ClipProperty::CurrentFrame:
            // A clip made empty by a script is on no frame.
            return def_ == &EmptyTimeline() ? 0 : current_ + 1;
        case ClipProperty::TotalFrames:
        case ClipProperty::FramesLoaded:
            return FrameCount();
        default: {
            TwipsRect b{1, 1, 0, 0};
            // The box is worked out only for the two properties that need it, because it walks
            // every object inside the clip.
            if (p == ClipProperty::Width || p == ClipProperty::Height) {
                const PlaceProps* pr = Props();
                // The own box under the clip's matrix, as getBounds(_parent).
                b = BoundsUnder(Matrix{});
                if (pr && !b.Empty()) b = Transformed(pr->matrix, b.xMin, b.yMin, b.xMax, b.yMax);
            }
            return EntryProperty(ScaleKept(), Props(), b, p);
        }
    }
}

void TimelineInstance::SetProperty(ClipProperty p, double v) {
    PlaceProps* pr = Props();
    if (!pr) return;
    bool sized = p == ClipProperty::Width || p == ClipProperty::Height;
    // Setting takes the box without the clip's own matrix, as SetEntryProperty turns the size
    // asked for into a scale of that box. Reading, above, takes the box under the matrix.
    SetEntryProperty(Entry(), ScaleKept(), pr, sized ? Bounds(nullptr) : TwipsRect{1, 1, 0, 0}, p,
                     v, ctx_);
}

Matrix TimelineInstance::GetMatrix() const {
    const PlaceProps* p = Props();
    return p ? p->matrix : Matrix{};
}

void TimelineInstance::SetMatrix(const Matrix& m) {
    if (PlaceProps* p = Props()) {
        // The kept scales are dropped because they described the old matrix, and the mark keeps
        // later place tags from putting their own matrix back.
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

namespace {

ActionTarget::Effects EffectsOf(const PlaceProps* p) {
    ActionTarget::Effects e;
    if (!p) return e;
    e.blendMode = p->blendMode;
    e.filters = p->filters;
    e.cacheAsBitmap = p->cacheAsBitmap;
    e.opaqueBackground = p->opaqueBackground;
    return e;
}

void SetEffectsOf(PlaceProps* p, DisplayObject* entry, const ActionTarget::Effects& e,
                  TimelineContext& ctx) {
    if (!p) return;
    p->blendMode = e.blendMode;
    p->filters = e.filters;
    p->cacheAsBitmap = e.cacheAsBitmap;
    p->opaqueBackground = e.opaqueBackground;
    // Place tags leave what a script set alone.
    if (entry) entry->scriptTransform = true;
    ctx.Changed();
}

}  // namespace

ActionTarget::Effects TimelineInstance::GetEffects() const {
    return EffectsOf(Props());
}

void TimelineInstance::SetEffects(const Effects& e) {
    SetEffectsOf(Props(), Entry(), e, ctx_);
}

ActionTarget::Effects ObjectTarget::GetEffects() const {
    DisplayObject* e = Entry();
    return EffectsOf(e ? &e->props : nullptr);
}

void ObjectTarget::SetEffects(const Effects& e) {
    DisplayObject* entry = Entry();
    if (entry) SetEffectsOf(&entry->props, entry, e, owner_->ctx_);
}

// Without a space, or in the clip's own, the box needs no mapping. An empty one is returned before
// InSpace would give it a size.
TwipsRect TimelineInstance::Bounds(const ActionTarget* space) const {
    TwipsRect own = BoundsUnder(Matrix{});
    if (own.Empty() || space == this || space == nullptr) return own;
    return InSpace(*this, own, space);
}

TwipsRect TimelineInstance::BoundsUnder(const Matrix& m) const {
    // The boxes of what this clip and the clips in it draw, each under the
    // whole chain of matrices down to it (a turned clip in a turned clip
    // bounds its shapes, not its own box turned again).
    TwipsRect own{1, 1, 0, 0};
    if (drawing_ && drawing_->HasBounds()) {
        Rect r = drawing_->Bounds();
        own = Transformed(m, r.xMin, r.yMin, r.xMax, r.yMax);
    }
    for (const auto& [depth, obj] : list_) {
        // The chain is multiplied out exactly on the way down, and the rounding comes at the
        // corners, in Transformed.
        Matrix under = m * obj.props.matrix;
        if (obj.clip) {
            Union(own, obj.clip->BoundsUnder(under));
            continue;
        }
        TwipsRect b = OwnBounds(obj, *movie_);
        if (!b.Empty()) Union(own, Transformed(under, b.xMin, b.yMin, b.xMax, b.yMax));
    }
    return own;
}

Matrix TimelineInstance::ToStage() const {
    Matrix m = GetMatrix();
    for (const TimelineInstance* p = parent_; p; p = p->parent_)
        m = Concat(p->GetMatrix(), m);
    return m;
}

bool TimelineInstance::SetMask(ActionTarget* mask) {
    // The link is kept at both ends, so both old ones are cut first. If M masks A and B then takes
    // M, A loses its mask before B and M are joined. Null, this clip itself or an object that is
    // not a clip just removes the mask.
    if (auto old = scriptMask_.lock()) old->maskOwner_.reset();
    scriptMask_.reset();
    if (auto* t = dynamic_cast<TimelineInstance*>(mask); t && t != this) {
        // A clip masks one other: the one it masked before shows again.
        if (auto prev = t->maskOwner_.lock()) prev->scriptMask_.reset();
        scriptMask_ = t->weak_from_this();
        t->maskOwner_ = weak_from_this();
    }
    ctx_.Changed();
    return true;
}

std::u32string TimelineInstance::StaticText() const {
    std::u32string out;
    for (const auto& [depth, obj] : list_) {
        if (!obj.character || obj.character->kind != CharacterKind::Text ||
            !obj.character->staticText)
            continue;
        // A record without a font goes on with the last one, but not across text objects. Glyphs
        // are stored as positions in the font, and the font gives their character codes; those
        // without a font or out of range are left out.
        const text::Font* font = nullptr;
        for (const text::TextRecord& r : obj.character->staticText->definition.records) {
            if (r.hasFont) font = movie_->Text().FontById(r.fontId);
            for (const text::TextGlyphEntry& g : r.glyphs) {
                if (!font || g.index >= font->Definition().glyphs.size()) continue;
                out.push_back(font->Definition().glyphs[g.index].code);
            }
        }
    }
    return out;
}

// A mask counts while it is not removed and both ends still name each other; IsScriptMask makes
// the same check from the other end.
const TimelineInstance* TimelineInstance::ScriptMask() const {
    auto m = scriptMask_.lock();
    return m && !m->removed_ && m->maskOwner_.lock().get() == this ? m.get() : nullptr;
}

bool TimelineInstance::IsScriptMask() const {
    auto o = maskOwner_.lock();
    return o && !o->removed_ && o->scriptMask_.lock().get() == this;
}

bool TimelineInstance::HitTest(double x, double y, bool shapeFlag) const {
    // By the bounds of each shape (shapeFlag) or of the whole clip.
    if (!shapeFlag) {
        // The box around the clip on the stage: a turned clip covers more.
        TwipsRect own = Bounds(this);
        if (own.Empty()) return false;
        TwipsRect b = Transformed(ToStage(), own.xMin, own.yMin, own.xMax, own.yMax);
        return x >= b.xMin && x <= b.xMax && y >= b.yMin && y <= b.yMax;
    }
    // A clip a script masks hits only where its mask does too (a loop of
    // masks hits nothing).
    if (hitTesting_) return false;
    // The flag has to go down on every way out of this function, which the destructor sees to.
    // Left up, the clip would miss every later test.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(hitTesting_);
    if (const TimelineInstance* mask = ScriptMask(); mask && !mask->HitTest(x, y, true))
        return false;
    Matrix toLocal = Inverse(ToStage());
    PointD p = toLocal.Apply(x, y);
    // Where fills cover, by the shapes' own rules (what the scripts drew too).
    if (drawing_) {
        if (std::shared_ptr<const Shape> s = drawing_->Snapshot()) {
            Character c;
            c.shape = s;
            if (HitsCharacter(*movie_, c, p)) return true;
        }
    }
    // Clips take the stage point and map it themselves, while other objects get the point mapped
    // through their own matrix.
    auto hits = [&](const DisplayObject& obj) {
        if (obj.clip) return obj.clip->HitTest(x, y, true);
        if (!obj.character) return false;
        PointD q = Inverse(obj.props.matrix).Apply(p);
        const text::CsmSettings* csm = obj.character->kind == CharacterKind::Text
                                           ? movie_->Text().Csm(obj.characterId)
                                           : nullptr;
        if (csm && csm->useFlashType == 1) {
            // Text anti-aliased the advanced way hits by its box on the
            // stage, not by its glyphs.
            TwipsRect b = OwnBounds(obj, *movie_);
            b = Transformed(ToStage() * obj.props.matrix, b.xMin, b.yMin, b.xMax, b.yMax);
            return x >= b.xMin && x <= b.xMax && y >= b.yMin && y <= b.yMax;
        }
        if (obj.character->kind == CharacterKind::Shape ||
            obj.character->kind == CharacterKind::Morph ||
            obj.character->kind == CharacterKind::Text)
            return HitsCharacter(*movie_, *obj.character, q);
        // Fields and bitmaps by their boxes.
        TwipsRect b = OwnBounds(obj, *movie_);
        return !b.Empty() && q.x >= b.xMin && q.x <= b.xMax && q.y >= b.yMin && q.y <= b.yMax;
    };
    // A clip layer is not hit itself; what it masks is, where it covers too.
    std::vector<const DisplayObject*> layers;
    for (const auto& [depth, obj] : list_) {
        // A layer at depth 2 with clip depth 5 applies to depths 3 to 5 and is dropped on reaching
        // 6. An object hits only if every layer still in force is hit at the same point, which
        // covers masks inside masks.
        while (!layers.empty() && depth > layers.back()->props.clipDepth)
            layers.pop_back();
        if (!obj.props.visible) continue;
        if (obj.props.clipDepth > 0) {
            layers.push_back(&obj);
            continue;
        }
        if (hits(obj) && std::all_of(layers.begin(), layers.end(),
                                     [&](const DisplayObject* l) { return hits(*l); }))
            return true;
    }
    return false;
}

ActionTarget* TimelineInstance::AttachMovie(std::string_view exportName, std::string_view name,
                                            int32_t depth) {
    // A script depth of -kScriptDepthOffset is list depth 0, the lowest allowed, which leaves the
    // negative list depths to clips that wait for unload.
    if (depth < -kScriptDepthOffset || depth >= kMaxScriptDepth) return nullptr;
    uint16_t id = movie_->FindExport(exportName);
    const Character* c = id ? movie_->Find(id) : nullptr;
    if (!c || c->kind != CharacterKind::Sprite) return nullptr;
    int32_t d = depth + kScriptDepthOffset;
    // Create would overwrite the entry without telling the runner or running unload handlers, so
    // what is there goes through Remove first.
    if (list_.contains(d)) Remove(d);
    PlaceProps pr;
    pr.name = std::string(name);
    DisplayObject* o = Create(d, id, current_, pr, nullptr, true);
    return o && o->clip ? o->clip.get() : nullptr;
}

ActionTarget* TimelineInstance::CreateEmptyMovieClip(std::string_view name, int32_t depth) {
    if (depth < -kScriptDepthOffset || depth >= kMaxScriptDepth) return nullptr;
    int32_t d = depth + kScriptDepthOffset;
    if (list_.contains(d)) Remove(d);
    PlaceProps pr;
    pr.name = std::string(name);
    DisplayObject* o = Create(d, 0, current_, pr, nullptr, true, &EmptyTimeline());
    return o && o->clip ? o->clip.get() : nullptr;
}

ActionTarget* TimelineInstance::CreateTextField(std::string_view name, int32_t depth,
                                                const TwipsRect& box) {
    if (depth < -kScriptDepthOffset || depth >= kMaxScriptDepth) return nullptr;
    auto twips = [](double v) {
        return static_cast<int32_t>(std::clamp(std::round(v), -1e9, 1e9));
    };
    // The field has no character in the movie, so it brings its own, and the entry keeps it alive.
    // A box from 200,100 to 2200,500 gives a field 2000 by 400 at the origin and a matrix that
    // moves it to 200,100.
    auto c = std::make_shared<Character>();
    c->kind = CharacterKind::EditText;
    // The box's place is the field's matrix; its size its own.
    c->editText = std::make_shared<text::EditTextDefinition>(text::ScriptFieldDefinition(
        Rect{0, twips(box.xMax - box.xMin), 0, twips(box.yMax - box.yMin)}));
    int32_t d = depth + kScriptDepthOffset;
    if (list_.contains(d)) Remove(d);
    PlaceProps pr;
    pr.name = std::string(name);
    pr.matrix.tx = twips(box.xMin);
    pr.matrix.ty = twips(box.yMin);
    DisplayObject* o = Create(d, 0, current_, pr, nullptr, true, nullptr, nullptr, {}, c);
    return o ? o->object.get() : nullptr;
}

// A field outside every display list, for measuring text with the defaults a script's field has.
std::shared_ptr<text::EditText> TimelineInstance::MeasuringField() const {
    const Movie& movie = *ctx_.movie;
    text::TextEnvironment env{&movie.Text(), movie.Text().Device(), movie.Version()};
    return std::make_shared<text::EditText>(
        std::make_shared<text::EditTextDefinition>(text::ScriptFieldDefinition(Rect{})), env);
}

ActionTarget* TimelineInstance::Duplicate(std::string_view name, int32_t depth) {
    if (!parent_ || removed_ || depth < -kScriptDepthOffset || depth >= kMaxScriptDepth)
        return nullptr;
    DisplayObject* self = Entry();
    if (!self) return nullptr;
    int32_t d = depth + kScriptDepthOffset;
    // All that the copy needs is read now, including the parent and the context. If the copy goes
    // to this clip's own depth, Remove takes the entry away and clears `parent_`.
    PlaceProps pr = self->props;
    pr.name = std::string(name);
    uint16_t id = self->characterId;
    const std::vector<ClipAction>* actions = self->clipActions;
    bool empty = !self->character;
    TimelineInstance* parent = parent_;
    TimelineContext& ctx = ctx_;
    std::unique_ptr<ClipDrawing> drawing =
        drawing_ ? std::make_unique<ClipDrawing>(*drawing_) : nullptr;
    // A copy at this clip's own depth takes its place, as any object there.
    std::shared_ptr<TimelineInstance> keep = shared_from_this();
    if (parent->list_.contains(d)) parent->Remove(d);
    DisplayObject* o = parent->Create(d, id, parent->current_, pr, actions, true,
                                      empty ? &EmptyTimeline() : nullptr);
    if (!o || !o->clip) return nullptr;
    // The copy draws what this clip's scripts drew.
    if (drawing && ctx.drawingRecords + drawing->Records() <= ClipDrawing::kMaxRecords * 4) {
        ctx.drawingRecords += drawing->Records();
        o->clip->drawing_ = std::move(drawing);
    }
    return o->clip.get();
}

bool TimelineInstance::RemoveByScript() {
    if (!parent_ || removed_) return false;
    int32_t d = Depth();
    // Scripts can remove objects in this range of script depths alone. What the timeline placed
    // lies below 0, unless a script has moved it up.
    if (d < 0 || d >= 2130690032) return false;
    parent_->Remove(depth_);
    return true;
}

void TimelineInstance::SwapDepths(int32_t depth) {
    if (!parent_ || removed_ || depth < -kScriptDepthOffset || depth >= kMaxScriptDepth) return;
    parent_->SwapListDepths(depth_, depth + kScriptDepthOffset);
}

// Both entries are taken out before either goes back, since a map's key cannot be changed in
// place. The clip's and the object's own depths are updated with it, or Entry() would no longer
// find them. Both count as scripts' objects from then on, so the timeline's tags leave them alone.
// An empty `to` makes it a plain move.
void TimelineInstance::SwapListDepths(int32_t from, int32_t to) {
    if (from == to) return;
    auto moveTo = [this](DisplayObject o, int32_t d) {
        o.depth = d;
        o.dynamic = true;
        if (o.clip) o.clip->depth_ = d;
        if (o.object) o.object->SetListDepth(d);
        list_.emplace(d, std::move(o));
    };
    auto a = list_.find(from);
    if (a == list_.end()) return;
    DisplayObject mine = std::move(a->second);
    list_.erase(a);
    auto b = list_.find(to);
    if (b != list_.end()) {
        DisplayObject theirs = std::move(b->second);
        list_.erase(b);
        moveTo(std::move(theirs), from);
    }
    moveTo(std::move(mine), to);
    ctx_.Changed();
}

// An object that is neither a clip nor a script object, such as a plain shape, gives null just
// like an empty depth.
ActionTarget* TimelineInstance::AtDepth(int32_t depth) const {
    auto it = list_.find(depth + kScriptDepthOffset);
    if (it == list_.end()) return nullptr;
    if (it->second.clip) return it->second.clip.get();
    return it->second.object.get();
}

int32_t TimelineInstance::NextHighestDepth() const {
    if (list_.empty()) return 0;
    // The list is ordered, so its last key is the top. With script depth 3 on top the answer is 4;
    // with only timeline objects the sum is not positive and 0 is returned.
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

// ---- The drawing API -------------------------------------------------------------

ClipDrawing& TimelineInstance::EnsureDrawing() {
    if (!drawing_) drawing_ = std::make_unique<ClipDrawing>();
    return *drawing_;
}

void TimelineInstance::DrawingChanged(size_t recordsBefore) {
    size_t now = drawing_ ? drawing_->Records() : 0;
    // Adds the difference this drawing made: 100 in all, 10 before and 12 now give 102. The
    // callers must read their count before they change the drawing. The limit on what is taken
    // away keeps the unsigned total from wrapping below zero.
    ctx_.drawingRecords = ctx_.drawingRecords + now - std::min(recordsBefore, ctx_.drawingRecords);
    ctx_.Changed();
}

// All clips' drawings hold at most this many records together; beyond it
// what scripts draw is dropped.
constexpr size_t kMaxDrawingRecords = ClipDrawing::kMaxRecords * 4;

void TimelineInstance::DrawingClear() {
    if (!drawing_) return;
    size_t before = drawing_->Records();
    drawing_.reset();
    DrawingChanged(before);
}

void TimelineInstance::DrawingLineStyle(const LineStyle* style) {
    // Checked before the drawing is made, so a refused call leaves no empty drawing behind.
    if (ctx_.drawingRecords >= kMaxDrawingRecords) return;
    size_t before = drawing_ ? drawing_->Records() : 0;
    EnsureDrawing().SetLineStyle(style);
    DrawingChanged(before);
}

void TimelineInstance::DrawingBeginFill(const FillStyle* fill,
                                        std::shared_ptr<const Surface> bitmap) {
    if (ctx_.drawingRecords >= kMaxDrawingRecords) return;
    size_t before = drawing_ ? drawing_->Records() : 0;
    EnsureDrawing().BeginFill(fill, std::move(bitmap));
    DrawingChanged(before);
}

// Has no check of the total, so an open fill can still be ended when the budget is used up, and it
// never makes a drawing just to end nothing.
void TimelineInstance::DrawingEndFill() {
    if (!drawing_) return;
    size_t before = drawing_->Records();
    drawing_->EndFill();
    DrawingChanged(before);
}

void TimelineInstance::DrawingMoveTo(double x, double y) {
    if (ctx_.drawingRecords >= kMaxDrawingRecords) return;
    size_t before = drawing_ ? drawing_->Records() : 0;
    EnsureDrawing().MoveTo(x, y);
    DrawingChanged(before);
}

void TimelineInstance::DrawingLineTo(double x, double y) {
    if (ctx_.drawingRecords >= kMaxDrawingRecords) return;
    size_t before = drawing_ ? drawing_->Records() : 0;
    EnsureDrawing().LineTo(x, y);
    DrawingChanged(before);
}

void TimelineInstance::DrawingCurveTo(double cx, double cy, double x, double y) {
    if (ctx_.drawingRecords >= kMaxDrawingRecords) return;
    size_t before = drawing_ ? drawing_->Records() : 0;
    EnsureDrawing().CurveTo(cx, cy, x, y);
    DrawingChanged(before);
}

bool TimelineInstance::AttachBitmap(std::shared_ptr<const Surface> pixels, int32_t depth,
                                    bool smoothing) {
    if (!pixels || depth < -kScriptDepthOffset || depth >= kMaxScriptDepth) return false;
    // The character made here says only that this is a bitmap. The id leads the renderer to the
    // pixels, and the entry holds the pixels themselves, since the context's table has weak
    // pointers.
    uint16_t id = ctx_.RegisterBitmap(pixels);
    if (!id) return false;
    auto c = std::make_shared<Character>();
    c->kind = CharacterKind::Bitmap;
    int32_t d = depth + kScriptDepthOffset;
    if (list_.contains(d)) Remove(d);
    DisplayObject* o =
        Create(d, id, current_, PlaceProps{}, nullptr, true, nullptr, nullptr, {}, c);
    if (!o) return false;
    o->scriptBitmap = std::move(pixels);
    o->smoothing = smoothing;
    return true;
}

uint16_t TimelineContext::RegisterBitmap(const std::shared_ptr<const Surface>& pixels) {
    // The same pixels get the same id again, and ids whose pixels are gone are freed on the way.
    // `pixels` must not be null, as null would match an entry that has expired; both callers
    // check.
    for (auto it = scriptBitmaps.begin(); it != scriptBitmaps.end();) {
        std::shared_ptr<const Surface> held = it->second.lock();
        if (held == pixels) return it->first;
        it = held ? std::next(it) : scriptBitmaps.erase(it);
    }
    // From the top down, past the ids the movie's characters use.
    for (uint32_t id = 65535; id > 0; --id) {
        auto i = static_cast<uint16_t>(id);
        if (scriptBitmaps.contains(i) || movie->Find(i) || movie->Bitmaps().Has(i)) continue;
        scriptBitmaps[i] = pixels;
        return i;
    }
    return 0;
}

// ---- ObjectTarget ----------------------------------------------------------------

ObjectTarget::~ObjectTarget() {
    // The script side lets go first, while this object is whole.
    SetBinding(nullptr);
}

DisplayObject* ObjectTarget::Entry() const {
    if (!owner_) return nullptr;
    auto it = owner_->list_.find(depth_);
    // Like a clip's Entry(), this checks for the very object, as its depth may have gone to
    // another. A result also proves that `owner_` is set, which the setters below rely on.
    if (it == owner_->list_.end() || it->second.object.get() != this) return nullptr;
    return &it->second;
}

text::EditText* ObjectTarget::EditTextField() const {
    DisplayObject* e = Entry();
    return e ? e->editText.get() : nullptr;
}

ActionTarget* ObjectTarget::Parent() const {
    return owner_;
}

ActionTarget* ObjectTarget::LevelRoot() {
    return owner_ ? owner_->LevelRoot() : this;
}

int32_t ObjectTarget::Level() const {
    return owner_ ? owner_->Root().Level() : 0;
}

std::string ObjectTarget::Name() const {
    DisplayObject* e = Entry();
    return e ? e->props.name : std::string();
}

void ObjectTarget::SetName(std::string name) {
    if (DisplayObject* e = Entry()) e->props.name = std::move(name);
}

int32_t ObjectTarget::Depth() const {
    return depth_ - kScriptDepthOffset;
}

int ObjectTarget::SwfVersion() const {
    return owner_ ? owner_->SwfVersion() : 10;
}

std::string ObjectTarget::Url() const {
    return owner_ ? owner_->Root().Url() : std::string();
}

TwipsRect ObjectTarget::LocalBounds() const {
    DisplayObject* e = Entry();
    if (!e) return TwipsRect{1, 1, 0, 0};
    // A button has the box of the state it shows now, so its size may change with the pointer.
    if (e->clip) return e->clip->BoundsUnder(Matrix{});
    return OwnBounds(*e, owner_->GetMovie());
}

ActionTarget* ObjectTarget::Child(std::string_view name, bool caseSensitive) const {
    DisplayObject* e = Entry();
    return e && e->clip ? e->clip->Child(name, caseSensitive) : nullptr;
}

void ObjectTarget::Children(std::vector<ActionTarget*>& out) const {
    if (DisplayObject* e = Entry(); e && e->clip) e->clip->Children(out);
}

double ObjectTarget::GetProperty(ClipProperty p) const {
    DisplayObject* e = Entry();
    if (!e) return 0;
    switch (p) {
        case ClipProperty::CurrentFrame:
        case ClipProperty::TotalFrames:
        case ClipProperty::FramesLoaded:
            return 0;
        default: {
            TwipsRect b = LocalBounds();
            if (!b.Empty()) {
                b = Transformed(e->props.matrix, b.xMin, b.yMin, b.xMax, b.yMax);
                // A field's bounds are whole twips, turned or not.
                if (e->editText)
                    b = {std::round(b.xMin), std::round(b.yMin), std::round(b.xMax),
                         std::round(b.yMax)};
            }
            double v = EntryProperty(&e->scriptScale, &e->props, b, p);
            // An auto-sized field's _x follows its box's left edge.
            if (p == ClipProperty::X && e->editText)
                v = (v * 20 + e->editText->AutoSizeShift()) / 20;
            return v;
        }
    }
}

void ObjectTarget::SetProperty(ClipProperty p, double v) {
    DisplayObject* e = Entry();
    if (!e) return;
    if (p == ClipProperty::X && e->editText) v = (v * 20 - e->editText->AutoSizeShift()) / 20;
    if ((p == ClipProperty::Width || p == ClipProperty::Height) && e->editText) {
        // A field's size is its box's, not its scale: the box takes the
        // size asked, in its own twips.
        TwipsRect own = LocalBounds();
        if (own.Empty() || std::isnan(v)) return;
        TwipsRect b = Transformed(e->props.matrix, own.xMin, own.yMin, own.xMax, own.yMax);
        bool width = p == ClipProperty::Width;
        double local = width ? own.xMax - own.xMin : own.yMax - own.yMin;
        // Works out the size along the field's own axis: own width 2000, shown at 4000 under the
        // matrix, 300 pixels asked for, gives 6000 * 2000 / 4000 = 3000 twips. The scale stays as
        // it is, and only the side asked for is passed on.
        double shown = width ? b.xMax - b.xMin : b.yMax - b.yMin;
        if (shown <= 0) return;
        double t = std::clamp(std::round(v * 20 * local / shown), 0.0, 1e9);
        std::optional<int32_t> size = static_cast<int32_t>(t);
        e->editText->ResizeShown(width ? size : std::nullopt, width ? std::nullopt : size);
        return;
    }
    SetEntryProperty(e, &e->scriptScale, &e->props, LocalBounds(), p, v, owner_->ctx_);
}

Matrix ObjectTarget::GetMatrix() const {
    DisplayObject* e = Entry();
    return e ? e->props.matrix : Matrix{};
}

void ObjectTarget::SetMatrix(const Matrix& m) {
    if (DisplayObject* e = Entry()) {
        e->props.matrix = m;
        e->scriptTransform = true;
        e->scriptScale.reset();
        owner_->ctx_.Changed();
    }
}

ColorTransform ObjectTarget::GetColorTransform() const {
    DisplayObject* e = Entry();
    return e ? e->props.colorTransform : ColorTransform{};
}

void ObjectTarget::SetColorTransform(const ColorTransform& c) {
    if (DisplayObject* e = Entry()) {
        e->props.colorTransform = c;
        e->scriptTransform = true;
        owner_->ctx_.Changed();
    }
}

TwipsRect ObjectTarget::Bounds(const ActionTarget* space) const {
    TwipsRect own = LocalBounds();
    if (own.Empty() || space == this || space == nullptr) return own;
    return InSpace(*this, own, space);
}

Matrix ObjectTarget::ToStage() const {
    if (!owner_) return GetMatrix();
    return Concat(owner_->ToStage(), GetMatrix());
}

// Buttons and fields hit by their box whatever the flag says. The point is brought into the
// object's twips, so a turned field is tested against its turned box.
bool ObjectTarget::HitTest(double x, double y, bool) const {
    PointD p = Inverse(ToStage()).Apply(x, y);
    TwipsRect b = LocalBounds();
    return !b.Empty() && p.x >= b.xMin && p.x <= b.xMax && p.y >= b.yMin && p.y <= b.yMax;
}

ActionTarget* ObjectTarget::Duplicate(std::string_view name, int32_t depth) {
    // A text field's copy is a new field where the field is, as the runtime
    // makes it: an empty box and the defaults of a script's field; only the
    // placement and the colour carry over.
    if (!owner_ || kind_ != TargetKind::TextField) return nullptr;
    if (depth < -kScriptDepthOffset || depth >= kMaxScriptDepth) return nullptr;
    const DisplayObject* self = Entry();
    int32_t d = depth + kScriptDepthOffset;
    // Its own depth is refused, so the Remove below cannot take the field that is being copied.
    if (!self || d == depth_) return nullptr;
    PlaceProps pr;
    pr.name = std::string(name);
    pr.matrix = self->props.matrix;
    pr.colorTransform = self->props.colorTransform;
    auto c = std::make_shared<Character>();
    c->kind = CharacterKind::EditText;
    c->editText = std::make_shared<text::EditTextDefinition>(text::ScriptFieldDefinition(Rect{}));
    TimelineInstance* owner = owner_;
    if (owner->list_.contains(d)) owner->Remove(d);
    DisplayObject* o =
        owner->Create(d, 0, owner->current_, pr, nullptr, true, nullptr, nullptr, {}, c);
    return o ? o->object.get() : nullptr;
}

bool ObjectTarget::RemoveByScript() {
    if (!owner_) return false;
    int32_t d = Depth();
    if (d < 0 || d >= 2130690032) return false;
    owner_->Remove(depth_);
    return true;
}

void ObjectTarget::SwapDepths(int32_t depth) {
    if (!owner_ || depth < -kScriptDepthOffset || depth >= kMaxScriptDepth) return;
    owner_->SwapListDepths(depth_, depth + kScriptDepthOffset);
}

// ---- MovieInstance ---------------------------------------------------------------

MovieInstance::MovieInstance(std::shared_ptr<const Movie> movie,
                             std::unique_ptr<ActionRunner> runner)
    : MovieInstance(std::move(movie), std::move(runner), nullptr) {}

MovieInstance::MovieInstance(std::shared_ptr<const Movie> movie,
                             std::unique_ptr<ActionRunner> runner,
                             std::shared_ptr<audio::Mixer> mixer)
    : runner_(std::move(runner)) {
    // The order matters: timelines read the movie, sound and runner from the context. The runner
    // must be in place and attached before Enter, since entering the first frame already runs init
    // actions and reports new fields to it. Without a mixer there is no sound side, and every
    // sound call checks for that.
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

// Queued events can hold clips, and clips use the context while they are destroyed. So the queues
// go first, then the levels and the root, with the context still whole.
MovieInstance::~MovieInstance() {
    ctx_.queue.clear();
    ctx_.initEvents.clear();
    ctx_.constructs.clear();
    ctx_.entered.clear();
    levels_.clear();
    root_.reset();
}

// Entries are taken out even when there is no sound side or the timeline is gone, so the list does
// not grow without end.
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

// Movies taken in are not let go here one by one, because definitions and queued actions point
// into them. Two limits therefore apply, on their number and on their bytes; a refused movie
// changes neither count.
bool TimelineContext::Retain(std::shared_ptr<const Movie> m) {
    size_t bytes = m->Header().fileLength;
    if (retained.size() >= limits::kMaxRetainedMovies ||
        retainedBytes + bytes > limits::kMaxRetainedMovieBytes)
        return false;
    retainedBytes += bytes;
    retained.push_back(std::move(m));
    return true;
}

ActionTarget* MovieInstance::LoadMovie(ActionTarget* target, int32_t level,
                                       std::span<const uint8_t> data, std::string_view url) {
    std::shared_ptr<const Movie> movie;
    try {
        if (!data.empty()) movie = Movie::Load(data);
    } catch (const std::exception&) {
        movie = nullptr;  // not a movie: the place stays empty
    }
    // Past the budget of movies held, a load is refused.
    if (movie && !ctx_.Retain(movie)) return nullptr;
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
            // A copy, because CreateLoaded removes the entry these properties live in before it
            // uses them.
            PlaceProps props = e->props;
            return t->Parent()->CreateLoaded(t->depth_, props, std::move(movie), std::string(url));
        }
        level = t->Level();
    }
    if (level < 0) return nullptr;
    // Level 0 keeps its timeline object, so pointers to the root stay valid, and takes the new
    // movie into it. Higher levels get a new object each time.
    if (level == 0) {
        root_->RemoveAll();
        // The new movie's root is a new object: the old one's variables go.
        root_->SetBinding(nullptr);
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
    // Made with the main movie's root as a placeholder, which BecomeMovie exchanges before Enter
    // applies any frame. It is stored in `levels_` before it is entered.
    auto root = std::make_shared<TimelineInstance>(ctx_, ctx_.movie->Root(), nullptr, 0, true);
    root->SetLevel(level);
    root->BecomeMovie(std::move(movie), std::string(url));
    levels_[level] = root;
    root->Enter();
    return root.get();
}

// A clip is exchanged for an empty one with the same properties, so its name and place remain.
// Level 0 becomes empty and stays, and higher levels disappear. False means there was nothing to
// unload.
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
    // The movie on level 0 gives the stage (a loaded one too).
    const Rect& r = root_->GetMovie().Header().stage;
    return TwipsRect{static_cast<double>(r.xMin), static_cast<double>(r.yMin),
                     static_cast<double>(r.xMax), static_cast<double>(r.yMax)};
}

TwipsRect MovieInstance::ViewRect() const {
    if (viewWidth_ <= 0 || viewHeight_ <= 0) return StageRect();
    return TwipsRect{0, 0, viewWidth_ * 20.0, viewHeight_ * 20.0};
}

void MovieInstance::SetScaleMode(StageScale mode) {
    scriptScale_ = mode;
    ctx_.Changed();
}

void MovieInstance::SetAlign(std::string_view letters) {
    auto has = [&](char c) { return letters.find(c) != std::string_view::npos; };
    // The order of the flags is left, top, right, bottom: "TL" sets the first two. The letters
    // must be capitals.
    align_ = {has('L'), has('T'), has('R'), has('B')};
    ctx_.Changed();
}

void MovieInstance::SetViewSize(int width, int height) {
    // The rectangles are compared and not the arguments, because a size of zero falls back to the
    // stage. Setting a view as large as the stage is therefore no change the runner hears of.
    TwipsRect before = ViewRect();
    viewWidth_ = std::max(0, width);
    viewHeight_ = std::max(0, height);
    TwipsRect after = ViewRect();
    if (runner_ && (after.xMax - after.xMin != before.xMax - before.xMin ||
                    after.yMax - after.yMin != before.yMax - before.yMin))
        runner_->ViewResized();
}

// The counters span all the rounds, so the limits hold for the whole call and not for each round.
void MovieInstance::RunActions() {
    int blocks = 0;
    int events = 0;
    // The queue, then what the runner finished meanwhile (loads, and the
    // loads their handlers asked for), some rounds at most.
    for (int round = 0; round < 16; ++round) {
        DrainQueue(blocks, events);
        if (!runner_->FrameActionsDone()) break;
    }
    DrainQueue(blocks, events);
    // Taken out of the member before they are finished, after all handlers had their turn, so that
    // later unloads start a new list.
    std::vector<std::shared_ptr<TimelineInstance>> done = std::move(unloaded_);
    unloaded_.clear();
    for (auto& clip : done)
        clip->FinishUnload();
}

void MovieInstance::DrainQueue(int& blocks, int& events, bool constructsOnly) {
    StartEnteredSounds();
    for (;;) {
        // Chosen anew at every turn: an initialize event queued by the block that just ran goes
        // before all waiting actions. With `constructsOnly` the main queue is left for later.
        std::deque<TimelineContext::QueuedActions>* from =
            !ctx_.initEvents.empty()               ? &ctx_.initEvents
            : !ctx_.constructs.empty()             ? &ctx_.constructs
            : constructsOnly || ctx_.queue.empty() ? nullptr
                                                   : &ctx_.queue;
        if (!from) break;
        TimelineContext::QueuedActions q = std::move(from->front());
        from->pop_front();
        if (q.event) {
            // Past the limit events are dropped, but a clip waiting for its unload is still noted.
            // Without that it would stay in its parent's list.
            if (++events <= limits::kMaxClipEventsPerFrame) {
                if (auto target = q.target.lock()) runner_->ClipEvent(*target, q.event);
            }
            // A removed clip that waited for its unload handlers goes at the
            // end of the frame's scripts.
            if (q.event == clip_events::kUnload && q.hold) unloaded_.push_back(q.hold);
            continue;
        }
        // At this limit all that waits is thrown away, which ends scripts that keep queueing more.
        if (blocks++ >= limits::kMaxActionBlocksPerFrame) {
            ctx_.queue.clear();
            ctx_.initEvents.clear();
            ctx_.constructs.clear();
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

namespace {

// Sounds started in a button's state belong to whatever stands for that state. Null means no
// owner, or one whose face is not a timeline.
const TimelineInstance* SoundOwner(ActionTarget* owner) {
    return owner ? dynamic_cast<const TimelineInstance*>(owner->Face()) : nullptr;
}

}  // namespace

double MovieInstance::SoundDuration(ActionTarget& from, std::string_view name) {
    (void)from;
    if (!sound_) return -1;
    std::optional<uint16_t> id = sound_->SoundId(name);
    return id ? sound_->DurationMs(*id) : -1;
}

uint64_t MovieInstance::StartSound(std::string_view name, ActionTarget* owner, double offsetMs,
                                   int loops) {
    if (!sound_) return 0;
    audio::SoundInfo info;
    // A count below 1 plays once, and the upper end is what 16 bits hold.
    info.loops = static_cast<uint16_t>(std::clamp(loops, 1, 65535));
    // The offset in samples at 44.1 kHz, as a sound info's in point counts.
    if (offsetMs > 0) info.inPoint = static_cast<uint32_t>(std::min(offsetMs * 44.1, 4e9));
    return sound_->Start(name, info, SoundOwner(owner));
}

void MovieInstance::StopSound(uint64_t voice) {
    if (sound_ && voice) sound_->Stop(static_cast<audio::VoiceId>(voice));
}

void MovieInstance::StopOwnerSounds(ActionTarget* owner) {
    if (!sound_) return;
    if (owner)
        sound_->StopOwner(SoundOwner(owner));
    else
        sound_->StopAll();
}

double MovieInstance::SoundPosition(uint64_t voice) {
    if (!sound_ || !voice) return -1;
    std::optional<double> ms = sound_->PositionMs(static_cast<audio::VoiceId>(voice));
    return ms ? *ms : -1;
}

void MovieInstance::SetSoundTransform(ActionTarget* owner, double volume, double ll, double lr,
                                      double rr, double rl) {
    if (!sound_) return;
    audio::SoundTransform t;
    // Percent to a factor, so 50 gives 0.5; a value that is not finite is silence.
    auto share = [](double p) { return std::isfinite(p) ? p / 100 : 0.0; };
    t.volume = share(volume);
    t.leftToLeft = share(ll);
    t.leftToRight = share(lr);
    t.rightToRight = share(rr);
    t.rightToLeft = share(rl);
    sound_->SetTransform(SoundOwner(owner), t);
}

uint16_t MovieInstance::ScriptBitmapId(std::shared_ptr<const Surface> pixels) {
    return pixels ? ctx_.RegisterBitmap(pixels) : 0;
}

std::shared_ptr<const Surface> MovieInstance::ScriptBitmap(uint16_t id) const {
    auto it = ctx_.scriptBitmaps.find(id);
    return it == ctx_.scriptBitmaps.end() ? nullptr : it->second.lock();
}

void MovieInstance::DrawClip(ActionTarget& target, Surface& into, const Matrix& m,
                             const ColorTransform& cx, bool transparent) {
    auto* clip = dynamic_cast<TimelineInstance*>(&target);
    if (!clip || !clipRenderer_ || into.width <= 0 || into.height <= 0) return;
    Surface drawn;
    // Drawn on a surface of its own first, and then laid over the old pixels.
    drawn.Resize(into.width, into.height);
    clipRenderer_(*clip, m, cx, drawn);
    // Over what the pixels held, premultiplied.
    for (size_t i = 0; i + 3 < into.pixels.size() && i + 3 < drawn.pixels.size(); i += 4) {
        uint32_t sa = drawn.pixels[i + 3];
        for (size_t k = 0; k < 4; ++k) {
            // Source plus what it lets through of the old value, with 127 added to round: 100 at
            // alpha 128 over 200 gives 100 + (25400 + 127) / 255 = 200. Where nothing was drawn
            // the old value stays exactly. An opaque target has its alpha set back to 255.
            uint32_t d = into.pixels[i + k];
            into.pixels[i + k] = static_cast<uint8_t>(
                std::min<uint32_t>(255, drawn.pixels[i + k] + (d * (255 - sa) + 127) / 255));
        }
        if (!transparent) into.pixels[i + 3] = 255;
    }
    ctx_.Changed();
}

std::shared_ptr<const Surface> MovieInstance::ExportedBitmap(ActionTarget& from,
                                                             std::string_view name) {
    // Export names belong to a movie, so a clip from a loaded movie is looked up in that one.
    auto* t = dynamic_cast<TimelineInstance*>(&from);
    const Movie& movie = t ? t->GetMovie() : *ctx_.movie;
    uint16_t id = movie.FindExport(name);
    if (!id) return nullptr;
    const Character* c = movie.Find(id);
    if (c && c->kind != CharacterKind::Bitmap) return nullptr;
    return movie.Bitmaps().Bitmap(id);
}

// Lets a script use the clips it just made at once: their initialize and construct events run now,
// with counters of their own, and frame actions keep waiting.
void MovieInstance::RunConstructors() {
    int blocks = 0;
    int events = 0;
    DrainQueue(blocks, events, true);
}

void MovieInstance::Tick(bool loop) {
    // Raised first, so that clips made during this frame carry this tick and are passed over
    // below; they already entered their first frame when they were made.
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
    // `all` holds shared pointers, because stepping one timeline may remove others that are still
    // to come. Those are kept valid and skipped by their mark.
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
    // Sorted by their sequence numbers read once, not through the pointers
    // at every comparison (a movie may hold tens of thousands of clips).
    std::vector<std::pair<uint64_t, size_t>> order(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        order[i] = {all[i]->Sequence(), i};
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : order) {
        const std::shared_ptr<TimelineInstance>& t = all[entry.second];
        if (t->IsRemoved() || t->BornTick() >= ctx_.tick) continue;
        // Queued before the step, so a clip's enterFrame handler runs before the actions of the
        // frame it moves to.
        if (ctx_.events) {
            TimelineContext::QueuedActions q;
            q.target = t;
            q.event = clip_events::kEnterFrame;
            ctx_.queue.push_back(std::move(q));
        }
        // The `loop` choice is for the main movie. Clips and higher levels repeat in any case.
        t->Step(t.get() == root_.get() ? loop : true);
    }
    RunActions();
    // One frame's time in milliseconds, about 41.7 at 24 frames a second. The runner may queue
    // more when the time moves on, hence the second RunActions.
    time_ += 1000.0 / ctx_.movie->FrameRate();
    runner_->AdvanceTime(time_);
    RunActions();
}

// Moves the main timeline alone: clips that stay do not step, and the time stands still.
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
    // FindButtons lists lower objects first, so going from the end finds the topmost button under
    // the pointer, and only that one reacts.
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
    if (ctx_.Pending()) return true;
    if (runner_->WantsFrames()) return true;
    // Walking all clips is costly, so the answer is kept until the state version or `loop`
    // differs. Code that affects CanChangeByItself has to raise the version, as SetPlaying does,
    // or a stale answer is given.
    if (cachedStateVersion_ != ctx_.stateVersion || cachedLoop_ != loop) {
        cachedCanChange_ = root_->CanChangeByItself(loop);
        cachedStateVersion_ = ctx_.stateVersion;
        cachedLoop_ = loop;
    }
    return cachedCanChange_;
}

}  // namespace zel::swf
