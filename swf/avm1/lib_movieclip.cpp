// MovieClip: the timeline methods, making and removing clips, depths,
// bounds and coordinates. The drawing API, text fields and bitmaps are the
// display side's (their methods are here as seams that do nothing yet).
#include <algorithm>
#include <cmath>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

// Gives scripts their native functions for movie clips, for the loader object and for visual
// effects. A native finds its clip by turning the script's this value into an ActionTarget through
// Self, converts its arguments with the Machine, and then lets the target or the Machine do the
// work; when this is no clip it gives up early, mostly with undefined. Methods that make a clip
// run its construction before handing it back to the script. Loads are queued on the Machine
// rather than done in the call. The two install functions at the end bind the natives to
// prototypes, and the effect properties need those prototypes to exist first.
ActionTarget* Self(CallArgs& c) {
    return c.m.ToClip(c.thisValue);
}

// The 0-based frame a goto names; -1 for none. Numbers count in 32 bits as
// the runtime does (so 2^31 wraps to the last frame and 0 names none).
int32_t FrameOf(Machine& m, ActionTarget* t, const Value& v) {
    Value frame = v;
    // An object becomes its string first, so it goes through the same number-or-label choice as a
    // string does.
    if (frame.IsObject()) frame = Value(m.ToString(frame));
    if (frame.IsString()) {
        double n = Machine::StringToNumber(frame.AsString().View(), 5);
        // A string that reads as a number is taken as a frame number, so a label is looked up only
        // when the number parse gives NaN.
        if (std::isnan(n)) return t->FindLabel(frame.AsString().View());
        frame = Value(n);
    }
    auto n = static_cast<uint32_t>(Machine::ToInt32(m.ToNumber(frame)));
    // The subtraction is unsigned because a signed one would overflow at the lowest value. 1 gives
    // 0, 0 gives 0xFFFFFFFF and so -1, and 0x80000000 gives 2147483647.
    auto f0 = static_cast<int32_t>(n - 1u);
    // Negative frame numbers land here too: -5 gives -6, which is folded to the single "none"
    // value -1.
    return f0 < 0 ? -1 : f0;
}

// Shared body of gotoAndPlay and gotoAndStop. A frame that can't be found leaves both the position
// and the playing state as they were; no upper limit is checked here.
Value Goto(CallArgs& c, bool play) {
    ActionTarget* t = Self(c);
    if (!t || c.Count() == 0) return Value();
    int32_t f = FrameOf(c.m, t, c.Arg(0));
    if (f < 0) return Value();
    t->GotoFrame(f);
    if (play)
        t->Play();
    else
        t->Stop();
    return Value();
}

Value GotoAndPlay(CallArgs& c) {
    return Goto(c, true);
}
Value GotoAndStop(CallArgs& c) {
    return Goto(c, false);
}

Value PlayFn(CallArgs& c) {
    if (ActionTarget* t = Self(c)) t->Play();
    return Value();
}
Value StopFn(CallArgs& c) {
    if (ActionTarget* t = Self(c)) t->Stop();
    return Value();
}
Value NextFrameFn(CallArgs& c) {
    if (ActionTarget* t = Self(c)) {
        // CurrentFrame is 0-based while FrameCount is a count: on the last of 10 frames 9 + 1 < 10
        // fails and the clip stays there. It is stopped either way.
        if (t->CurrentFrame() + 1 < t->FrameCount()) t->GotoFrame(t->CurrentFrame() + 1);
        t->Stop();
    }
    return Value();
}
Value PrevFrameFn(CallArgs& c) {
    if (ActionTarget* t = Self(c)) {
        // On frame 0 there is nothing to go back to, but the clip still stops.
        if (t->CurrentFrame() > 0) t->GotoFrame(t->CurrentFrame() - 1);
        t->Stop();
    }
    return Value();
}

// Depths count in 32 bits, as the runtime's do.
double DepthArg(CallArgs& c, size_t i) {
    return Machine::ToInt32(c.m.ToNumber(c.Arg(i)));
}

Value AttachMovie(CallArgs& c) {
    ActionTarget* t = Self(c);
    // All three of id, name and depth must be given; the fourth argument is optional and goes to
    // ConstructClip below.
    if (!t || c.Count() < 3) return Value();
    Str id = c.m.ToString(c.Arg(0));
    Str name = c.m.ToString(c.Arg(1));
    double depth = DepthArg(c, 2);
    if (!std::isfinite(depth)) return Value();
    ActionTarget* clip = t->AttachMovie(id.View(), name.View(), static_cast<int32_t>(depth));
    if (!clip) return Value();
    // The clip is constructed before the script gets its value, so the caller receives a clip that
    // is already set up. The null check must come first, as ConstructClip takes a reference.
    c.m.ConstructClip(*clip, true, c.Arg(3));
    return c.m.ClipValue(clip);
}

Value CreateEmptyMovieClip(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t || c.Count() < 2) return Value();
    Str name = c.m.ToString(c.Arg(0));
    double depth = DepthArg(c, 1);
    if (!std::isfinite(depth)) return Value();
    ActionTarget* clip = t->CreateEmptyMovieClip(name.View(), static_cast<int32_t>(depth));
    if (!clip) return Value();
    c.m.ConstructClip(*clip, true);
    return c.m.ClipValue(clip);
}

Value DuplicateMovieClip(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t || c.Count() < 2) return Value();
    Str name = c.m.ToString(c.Arg(0));
    double depth = DepthArg(c, 1);
    if (!std::isfinite(depth)) return Value();
    ActionTarget* clip = t->Duplicate(name.View(), static_cast<int32_t>(depth));
    if (!clip) return Value();
    // Same sequence as in AttachMovie, but the optional extra argument is the third one here,
    // since there is no library id in front.
    c.m.ConstructClip(*clip, true, c.Arg(2));
    return c.m.ClipValue(clip);
}

Value RemoveMovieClip(CallArgs& c) {
    if (ActionTarget* t = Self(c)) c.m.RemoveClip(t);
    return Value();
}

Value GetDepth(CallArgs& c) {
    ActionTarget* t = Self(c);
    return t ? Value(static_cast<double>(t->Depth())) : Value();
}

// swapDepths(depth), or (a sibling, or the path of one from this clip).
Value SwapDepths(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t || c.Count() == 0) return Value();
    if (ActionTarget* other = c.m.ToClip(c.Arg(0))) {
        // A clip that is not a sibling, or is this clip itself, ends the call without a swap; it
        // is not tried as a number.
        if (other->Parent() == t->Parent() && other != t) t->SwapDepths(other->Depth());
        return Value();
    }
    if (c.Arg(0).IsObject()) return Value();  // an object that is no clip
    if (c.Arg(0).IsString()) {
        // A sibling by name or by a path from this clip; else a number.
        std::string_view s = c.Arg(0).AsString().View();
        ActionTarget* p = t->Parent();
        // The sibling's plain name is tried before a path from this clip, so a sibling wins over a
        // child of the same name. A clip without a parent skips straight to the path.
        ActionTarget* other = p ? c.m.ChildNamed(p, s) : nullptr;
        if (!other) other = c.m.ResolvePath(t, s);
        if (other) {
            // A path may lead to a clip anywhere, so the parent is compared again. Once the string
            // has named some clip, the call ends even when no swap was made.
            if (other != t && other->Parent() == p) t->SwapDepths(other->Depth());
            return Value();
        }
    }
    // Undefined has to stop here: as a number it would end up as depth 0 below and swap the clip
    // there.
    if (c.Arg(0).IsUndefined()) return Value();
    // No number is depth 0; the highest depth a swap reaches is one below
    // the highest a clip may be made at.
    double d = c.m.ToNumber(c.Arg(0));
    if (std::isnan(d)) d = 0;
    // The depth wraps in 32 bits, so 4294967297 means depth 1. Infinity is caught through d in the
    // next line, because after the conversion it would look like an ordinary 0.
    int32_t depth = Machine::ToInt32(d);
    if (std::isfinite(d) && depth < 2130690045) t->SwapDepths(depth);
    return Value();
}

// setMask(clip), or the path of one from the calling code; null or
// undefined takes the mask away. Another object, or a path to nothing, is
// refused.
Value SetMask(CallArgs& c) {
    ActionTarget* t = Self(c);
    // No argument at all does nothing, whereas an undefined that is passed explicitly removes the
    // mask below.
    if (!t || c.Count() == 0) return Value();
    const Value& a = c.Arg(0);
    if (a.IsNullish()) return Value(t->SetMask(nullptr));
    ActionTarget* mask = nullptr;
    if (a.IsObject()) {
        mask = c.m.ToClip(a);
    } else {
        // Paths start at the clip whose code is running, which may differ from the clip being
        // masked; that one is the fallback when there is no current target.
        ActionTarget* from = c.m.CurrentTarget() ? c.m.CurrentTarget() : t;
        mask = c.m.ResolvePath(from, c.m.ToString(a).View());
    }
    if (!mask) return Value(false);
    return Value(t->SetMask(mask));
}

Value GetNextHighestDepth(CallArgs& c) {
    ActionTarget* t = Self(c);
    return t ? Value(static_cast<double>(t->NextHighestDepth())) : Value();
}

Value GetInstanceAtDepth(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t || c.Count() == 0) return Value();
    double d = c.m.ToNumber(c.Arg(0));
    // Checked before the conversion to 32 bits, which would turn NaN or infinity into 0 and return
    // whatever sits at depth 0.
    if (!std::isfinite(d)) return Value();
    ActionTarget* o = t->AtDepth(Machine::ToInt32(d));
    return o ? c.m.ClipValue(o) : Value();
}

// Nothing to bound reads as the runtime's invalid rectangle: 2^27 - 1 twips
// in the clip's own space, and in another's 2^27 (computed as a float) in a
// movie of SWF 8 or later, or once code of SWF 8 or later asked for bounds.
Value BoundsObject(CallArgs& c, const TwipsRect& r, bool ownSpace) {
    Ref<Object> o = c.m.NewObject();
    ActionTarget* root = c.m.Stage() ? c.m.Stage()->LevelRoot(0) : nullptr;
    // The flag lives on the Machine and is not cleared here. After one request from SWF 8 code,
    // requests from older code get the float value too.
    if (c.m.Version() >= 8 || (root && root->SwfVersion() >= 8)) c.m.floatEmptyBounds = true;
    // In pixels, at 20 twips each: 134217727 / 20 = 6710886.35 and 134217728 / 20 = 6710886.4.
    double none = !ownSpace && c.m.floatEmptyBounds ? 6710886.4 : 6710886.35;
    // An empty rectangle reports the same number for all four edges; otherwise twips become
    // pixels, so 200 reads as 10.
    double xMin = r.Empty() ? none : r.xMin / 20, yMin = r.Empty() ? none : r.yMin / 20;
    double xMax = r.Empty() ? none : r.xMax / 20, yMax = r.Empty() ? none : r.yMax / 20;
    c.m.Set(Value(o), c.m.Intern("xMin"), Value(xMin));
    c.m.Set(Value(o), c.m.Intern("xMax"), Value(xMax));
    c.m.Set(Value(o), c.m.Intern("yMin"), Value(yMin));
    c.m.Set(Value(o), c.m.Intern("yMax"), Value(yMax));
    return Value(o);
}

Value GetBounds(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    // A space given by name (any other value's string) is a path from the
    // clip itself; an empty one, or one that leads nowhere, gives no bounds.
    const ActionTarget* space = t;
    if (c.Count() > 0) {
        // An object that is no clip is not refused yet: it falls through to its string, which is
        // then tried as a path.
        space = c.Arg(0).IsObject() ? c.m.ToClip(c.Arg(0)) : nullptr;
        if (!space) {
            Str path = c.m.ToString(c.Arg(0));
            space = path.Empty() ? nullptr : c.m.ResolvePath(t, path.View());
        }
        if (!space) return Value();
    }
    // The comparison is by target, so naming the clip itself, by value or by path, counts as its
    // own space just as giving no argument does.
    return BoundsObject(c, t->Bounds(space), space == t);
}

// A point object's x and y, in pixels, mapped by `m` (twips to twips).
Value MapPoint(CallArgs& c, const Matrix& m) {
    Object* p = c.Arg(0).IsObject() ? c.Arg(0).ToObjectOrNull() : nullptr;
    Str xs = c.m.Intern("x"), ys = c.m.Intern("y");
    // Without own x and y that are both numbers the point is left as it was.
    if (!p || !c.m.HasOwn(p, xs) || !c.m.HasOwn(p, ys)) return Value();
    Value vx = c.m.Get(c.Arg(0), xs), vy = c.m.Get(c.Arg(0), ys);
    // Numeric strings are not converted: a point whose x is "10" is left untouched.
    if (!vx.IsNumber() || !vy.IsNumber()) return Value();
    double x = vx.AsNumber() * 20, y = vy.AsNumber() * 20;
    // The runtime's point lands on a whole twip.
    double nx = std::round(m.a * x + m.c * y + m.tx), ny = std::round(m.b * x + m.d * y + m.ty);
    // The result goes back into the object that was passed in. Rounding shows even with an
    // identity matrix: 10.03 is 200.6 twips, becomes 201 and is written as 10.05.
    c.m.Set(c.Arg(0), xs, Value(nx / 20));
    c.m.Set(c.Arg(0), ys, Value(ny / 20));
    return Value();
}

Matrix Invert(const Matrix& m) {
    double det = m.a * m.d - m.b * m.c;
    // A clip scaled to nothing has no inverse. The identity avoids dividing by zero, and
    // globalToLocal then leaves the point in place apart from the rounding.
    if (det == 0) return Matrix{1, 0, 0, 1, 0, 0};
    Matrix r;
    // The four linear terms must be ready before the translation, which is computed from them.
    // With a = d = 2 and tx = 100, det is 4, r.a is 0.5 and r.tx is -50, so stage x 300 maps to
    // 100.
    r.a = m.d / det;
    r.b = -m.b / det;
    r.c = -m.c / det;
    r.d = m.a / det;
    // Its translation in whole twips, as every matrix the runtime keeps.
    r.tx = std::round(-(r.a * m.tx + r.c * m.ty));
    r.ty = std::round(-(r.b * m.tx + r.d * m.ty));
    return r;
}

Value LocalToGlobal(CallArgs& c) {
    ActionTarget* t = Self(c);
    return t ? MapPoint(c, t->ToStage()) : Value();
}

Value GlobalToLocal(CallArgs& c) {
    ActionTarget* t = Self(c);
    return t ? MapPoint(c, Invert(t->ToStage())) : Value();
}

Value HitTest(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t || c.Count() == 0) return Value(false);
    // Two or more arguments mean a point in pixels, with an optional third as the flag passed on
    // to the target's test. A single argument means another clip.
    if (c.Count() >= 2) {
        double x = c.m.ToNumber(c.Arg(0)) * 20, y = c.m.ToNumber(c.Arg(1)) * 20;
        if (!std::isfinite(x) || !std::isfinite(y)) return Value(false);
        // The point is in the root's coordinates, through its own transform.
        const ActionTarget* root = t->LevelRoot();
        PointD p = root ? root->ToStage().Apply(x, y) : PointD{x, y};
        return Value(t->HitTest(p.x, p.y, c.m.ToBoolean(c.Arg(2))));
    }
    // A path from this clip (an empty one names nothing), or a clip.
    const Value& which = c.Arg(0);
    ActionTarget* other = nullptr;
    if (which.IsString())
        other = which.AsString().Empty() ? nullptr : c.m.ResolvePath(t, which.AsString().View());
    else
        other = c.m.ResolveTargetValue(which);
    if (!other) return Value(false);
    TwipsRect a = t->Bounds(nullptr), b = other->Bounds(nullptr);
    // Both in stage space.
    auto toStage = [](const ActionTarget* o, TwipsRect r) {
        Matrix m = o->ToStage();
        // All four corners are mapped, since under rotation or skew any of them can become an
        // extreme. The result is the upright box around the turned one, so it can be larger than
        // the clip's real outline.
        double xs[4] = {r.xMin, r.xMax, r.xMin, r.xMax}, ys[4] = {r.yMin, r.yMin, r.yMax, r.yMax};
        // Starts inside out, so that the first corner replaces every edge.
        TwipsRect out{1e300, 1e300, -1e300, -1e300};
        for (int i = 0; i < 4; ++i) {
            double x = m.a * xs[i] + m.c * ys[i] + m.tx, y = m.b * xs[i] + m.d * ys[i] + m.ty;
            out.xMin = std::min(out.xMin, x);
            out.xMax = std::max(out.xMax, x);
            out.yMin = std::min(out.yMin, y);
            out.yMax = std::max(out.yMax, y);
        }
        return out;
    };
    // Tested before the mapping, because taking the minimum and maximum over the corners would put
    // an inverted rectangle back in order and make it look real.
    if (a.Empty() || b.Empty()) return Value(false);
    TwipsRect sa = toStage(t, a), sb = toStage(other, b);
    // The comparisons include equality, so boxes that only touch count as a hit: spans 0 to 100
    // and 100 to 200 pass with 100 <= 100.
    return Value(sa.xMin <= sb.xMax && sb.xMin <= sa.xMax && sa.yMin <= sb.yMax &&
                 sb.yMin <= sa.yMax);
}

// Serves both getBytesLoaded and getBytesTotal, so a preloader that compares the two finds the
// clip complete at its first look.
Value GetBytes(CallArgs& c) {
    ActionTarget* t = Self(c);
    return t ? Value(static_cast<double>(t->BytesTotal())) : Value();
}

Value GetSwfVersion(CallArgs& c) {
    ActionTarget* t = Self(c);
    return t ? Value(static_cast<double>(t->SwfVersion())) : Value(-1.0);
}

Value LoadVariablesFn(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (t && c.Count() > 0) c.m.LoadVariablesInto(t, c.m.ToString(c.Arg(0)).View());
    return Value();
}

Value GetUrlFn(CallArgs& c) {
    Str url = c.m.ToString(c.Arg(0));
    Str target = c.m.ToString(c.Arg(1));
    // No page is opened; the request is only noted, with both arguments as strings.
    c.m.Notice("getURL ignored: " + url.String() + " " + target.String());
    return Value();
}

Value LoadMovieFn(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t || c.Count() == 0) return Value();
    // Level -1 goes with a place given as a clip, as in LoaderLoadClip. No loader object is passed
    // here, unlike there.
    c.m.QueueMovieLoad(c.m.ToString(c.Arg(0)).String(), c.m.ClipValue(t), -1);
    return Value();
}

Value UnloadMovieFn(CallArgs& c) {
    if (ActionTarget* t = Self(c)) c.m.Unload(t, -1);
    return Value();
}

// MovieClipLoader: loads with events, told to its listeners (itself first).
Value LoaderCtor(CallArgs& c) {
    Machine& m = c.m;
    Value b = m.Get(Value(m.Global()), m.Intern("AsBroadcaster"));
    Value self = c.thisValue;
    // The order matters: initialize is what gives the object its addListener method, which the
    // next line calls. AsBroadcaster is read from the global object at each construction, so it
    // has to be there by then.
    m.CallMethod(b, m.Intern("initialize"), std::span<const Value>(&self, 1));
    m.CallMethod(self, m.Intern("addListener"), std::span<const Value>(&self, 1));
    return Value();
}

// Where a load goes: a level number, or a clip (by value or path).
bool LoadPlace(CallArgs& c, const Value& v, Value& clip, int32_t& level) {
    // On success exactly one of clip and level is written, and on failure neither, so callers must
    // start with an undefined clip and level -1 to tell the cases apart.
    if (v.IsNumber()) {
        double d = std::trunc(v.AsNumber());
        if (!std::isfinite(d) || d < 0) return false;
        // The cap keeps the cast within 32 bits; the fraction is already gone, so 2.9 means level
        // 2.
        level = static_cast<int32_t>(std::min(d, 1e6));
        return true;
    }
    if (v.IsString()) {
        std::string_view s = v.AsString().View();
        // Case does not matter, so "_LEVEL3" gives level 3. A bare "_level", or one whose tail is
        // no valid number, goes on to be resolved as a path.
        if (s.size() > 6 && Str::EqualIgnoreCase(s.substr(0, 6), "_level")) {
            double d = Machine::StringToNumber(s.substr(6), 10);
            if (std::isfinite(d) && d >= 0) {
                level = static_cast<int32_t>(std::min(d, 1e6));
                return true;
            }
        }
    }
    ActionTarget* t = c.m.ResolveTargetValue(v);
    // Null and undefined are refused even if resolving them gave a clip.
    if (!t || v.IsNullish()) return false;
    clip = c.m.ClipValue(t);
    return true;
}

Value LoaderLoadClip(CallArgs& c) {
    if (c.Count() < 2) return Value();
    // The URL must already be a string; other values are not converted but refused with false.
    if (!c.Arg(0).IsString()) return Value(false);
    Value clip;
    int32_t level = -1;
    if (!LoadPlace(c, c.Arg(1), clip, level)) return Value(false);
    // The loader itself goes along with the request. The true returned below says that the load
    // was queued, not that it succeeded.
    c.m.QueueMovieLoad(c.Arg(0).AsString().String(), clip, level, c.thisValue);
    return Value(true);
}

Value LoaderUnloadClip(CallArgs& c) {
    Value clip;
    int32_t level = -1;
    if (!LoadPlace(c, c.Arg(0), clip, level)) return Value(false);
    return Value(c.m.Unload(c.m.ToClip(clip), level));
}

Value LoaderGetProgress(CallArgs& c) {
    Value clip;
    int32_t level = -1;
    if (c.Count() == 0 || c.Arg(0).IsNullish() || (c.Arg(0).IsObject() && !c.m.ToClip(c.Arg(0))))
        return Value();
    // The result may be ignored, because a failure leaves clip and level at their starting values
    // and the script then gets an object whose fields have no values.
    LoadPlace(c, c.Arg(0), clip, level);
    ActionTarget* t = c.m.ToClip(clip);
    if (!t && c.m.Stage() && level >= 0) t = c.m.Stage()->LevelRoot(level);
    Ref<Object> o = c.m.NewObject();
    // Nothing there: the fields are there, without values.
    Value n = t ? Value(static_cast<double>(t->FileBytes())) : Value();
    // Both fields get the same figure, so a target that is found reads as fully loaded.
    c.m.Set(Value(o), c.m.Intern("bytesLoaded"), n);
    c.m.Set(Value(o), c.m.Intern("bytesTotal"), n);
    return Value(o);
}

Value NoOp(CallArgs&) {
    return Value();
}

// ---- Effects -------------------------------------------------------------------------

constexpr const char* kBlendNames[] = {"normal", "layer",      "multiply", "screen",   "lighten",
                                       "darken", "difference", "add",      "subtract", "invert",
                                       "alpha",  "erase",      "overlay",  "hardlight"};

Value GetBlendMode(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    auto i = static_cast<size_t>(t->GetEffects().blendMode);
    // Modes count from 1 and the table from 0, so mode 3 reads entry 2, "multiply". A stored value
    // outside 1 to 14, such as 0, reads as "normal".
    return Value(c.m.Intern(i >= 1 && i <= 14 ? kBlendNames[i - 1] : "normal"));
}

Value SetBlendMode(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    const Value& v = c.Arg(0);
    // The setters here share one pattern: copy the whole set of effects, change one field, write
    // the set back. Returning before SetEffects leaves the clip unchanged.
    ActionTarget::Effects e = t->GetEffects();
    if (v.IsNullish()) {
        e.blendMode = BlendMode::Normal;
    } else if (v.IsNumber()) {
        // The file's numbers, in a byte.
        double d = v.AsNumber();
        if (!std::isfinite(d)) return Value();
        // The number wraps in a byte before the range check: 259 becomes 3 and is accepted as
        // multiply, while 256 becomes 0 and -1 becomes 255, and both are ignored.
        auto b = static_cast<uint32_t>(static_cast<int64_t>(d)) & 0xFF;
        if (b < 1 || b > 14) return Value();
        e.blendMode = static_cast<BlendMode>(b);
    } else if (v.IsString()) {
        std::string_view s = v.AsString().View();
        size_t i = 0;
        // Names must match exactly, including case. An unknown name keeps the current mode.
        while (i < 14 && s != kBlendNames[i])
            ++i;
        if (i == 14) return Value();
        e.blendMode = static_cast<BlendMode>(i + 1);
    } else {
        return Value();
    }
    t->SetEffects(e);
    return Value();
}

Value GetFilters(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    std::vector<Value> out;
    for (const Filter& f : t->GetEffects().filters)
        out.push_back(FilterObjectOf(c.m, f));
    // The array is built anew on each read, so a script that changes it has to assign it back for
    // the clip to change.
    return Value(c.m.NewArray(std::move(out)));
}

Value SetFilters(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    ActionTarget::Effects e = t->GetEffects();
    // Cleared before the argument is looked at, so assigning anything that is not an array removes
    // all filters.
    e.filters.clear();
    Object* o = c.Arg(0).ToObjectOrNull();
    if (o && o->Kind() == ObjectKind::Array) {
        auto* a = static_cast<ArrayObject*>(o);
        // At most the first 64 elements are examined. Those that FilterValue rejects are skipped
        // but still use up the limit, so the stored list may be shorter.
        size_t n = std::min<size_t>(a->Count(), 64);
        for (size_t i = 0; i < n; ++i) {
            Filter f;
            if (FilterValue(c.m, a->At(c.m, i), f)) e.filters.push_back(std::move(f));
        }
    }
    t->SetEffects(e);
    return Value();
}

Value GetCacheAsBitmap(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    // With filters present this reads true even after a script has set the property to false; the
    // stored flag itself is unaffected.
    ActionTarget::Effects e = t->GetEffects();
    // Filters draw through a cached bitmap too.
    return Value(e.cacheAsBitmap || !e.filters.empty());
}

Value SetCacheAsBitmap(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    ActionTarget::Effects e = t->GetEffects();
    e.cacheAsBitmap = c.m.ToBoolean(c.Arg(0));
    t->SetEffects(e);
    return Value();
}

Value GetOpaqueBackground(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    ActionTarget::Effects e = t->GetEffects();
    if (!e.opaqueBackground) return Value();
    Rgba b = *e.opaqueBackground;
    // Packed as 0xRRGGBB without alpha: red 255, green 128, blue 0 gives 16744448.
    return Value(static_cast<double>((uint32_t{b.r} << 16) | (uint32_t{b.g} << 8) | b.b));
}

Value SetOpaqueBackground(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    ActionTarget::Effects e = t->GetEffects();
    if (c.Arg(0).IsNullish()) {
        e.opaqueBackground.reset();
    } else {
        uint32_t v = Machine::ToUint32(c.m.ToNumber(c.Arg(0)));
        // The casts keep the low byte of each shift, so bits above the colour are dropped:
        // 0xFF112233 is stored as 0x11, 0x22, 0x33. Alpha is fixed at 255.
        e.opaqueBackground = Rgba{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                  static_cast<uint8_t>(v), 255};
    }
    t->SetEffects(e);
    return Value();
}

}  // namespace

void InstallMovieClip(Machine& m) {
    Ref<Object> proto = m.NewObject();
    // The constructor does nothing; real clips come from the attach, create and duplicate methods.
    m.DefineClass(m.Global(), "MovieClip", NoOp, nullptr, proto);
    Object* p = proto.Get();
    m.Method(p, "play", PlayFn);
    m.Method(p, "stop", StopFn);
    m.Method(p, "nextFrame", NextFrameFn);
    m.Method(p, "prevFrame", PrevFrameFn);
    m.Method(p, "gotoAndPlay", GotoAndPlay);
    m.Method(p, "gotoAndStop", GotoAndStop);
    m.Method(p, "attachMovie", AttachMovie);
    m.Method(p, "createEmptyMovieClip", CreateEmptyMovieClip, prop::kHidden | prop::kVersion6);
    m.Method(p, "duplicateMovieClip", DuplicateMovieClip);
    m.Method(p, "removeMovieClip", RemoveMovieClip);
    m.Method(p, "getDepth", GetDepth, prop::kHidden | prop::kVersion6);
    m.Method(p, "swapDepths", SwapDepths);
    m.Method(p, "getNextHighestDepth", GetNextHighestDepth, prop::kHidden | prop::kVersion7);
    m.Method(p, "getInstanceAtDepth", GetInstanceAtDepth, prop::kHidden | prop::kVersion7);
    m.Method(p, "getBounds", GetBounds);
    // Shares the native of getBounds, so both methods return the same rectangle.
    m.Method(p, "getRect", GetBounds, prop::kHidden | prop::kVersion8);
    m.Method(p, "localToGlobal", LocalToGlobal);
    m.Method(p, "globalToLocal", GlobalToLocal);
    m.Method(p, "hitTest", HitTest);
    m.Method(p, "getBytesLoaded", GetBytes);
    m.Method(p, "getBytesTotal", GetBytes);
    m.Method(p, "getSWFVersion", GetSwfVersion, prop::kHidden | prop::kVersion7);
    m.Method(p, "loadVariables", LoadVariablesFn);
    m.Method(p, "getURL", GetUrlFn);
    m.Method(p, "loadMovie", LoadMovieFn);
    m.Method(p, "unloadMovie", UnloadMovieFn);

    Ref<Object> lp = m.NewObject();
    m.DefineClass(m.Global(), "MovieClipLoader", LoaderCtor, nullptr, lp,
                  prop::kHidden | prop::kVersion7);
    m.Method(lp.Get(), "loadClip", LoaderLoadClip);
    m.Method(lp.Get(), "unloadClip", LoaderUnloadClip);
    m.Method(lp.Get(), "getProgress", LoaderGetProgress);
    // Plain properties scripts read before they set them.
    p->Put(m.Intern("enabled"), Value(true), prop::kDontEnum);
    p->Put(m.Intern("useHandCursor"), Value(true), prop::kDontEnum);

    // Seams of what a saver's movie cannot use: dragging by the pointer,
    // the camera and microphone, the text snapshot.
    m.Method(p, "startDrag", NoOp);
    m.Method(p, "stopDrag", NoOp);
    m.Method(p, "attachAudio", NoOp, prop::kHidden | prop::kVersion6);
    // Unlike its neighbours this one is bound to a working native.
    m.Method(p, "setMask", SetMask, prop::kHidden | prop::kVersion6);
}

void InstallEffectProperties(Machine& m) {
    // On clips, buttons and text fields alike (SWF 8).
    auto accessor = [&](Object* on, const char* name, NativeFn get, NativeFn set) {
        on->PutAccessor(m.Intern(name), Value(m.NewNative(get)), Value(m.NewNative(set)),
                        prop::kHidden | prop::kVersion8);
    };
    for (std::string_view cls : {"MovieClip", "Button", "TextField"}) {
        // The prototype is looked up by class name, so the classes must be defined before this
        // runs; one that is missing is skipped without notice.
        Object* on = m.Prototype(cls);
        if (!on) continue;
        accessor(on, "blendMode", GetBlendMode, SetBlendMode);
        // Text fields get no filters accessor here, and opaqueBackground below goes to clips
        // alone.
        if (cls != "TextField") accessor(on, "filters", GetFilters, SetFilters);
        accessor(on, "cacheAsBitmap", GetCacheAsBitmap, SetCacheAsBitmap);
        if (cls == "MovieClip")
            accessor(on, "opaqueBackground", GetOpaqueBackground, SetOpaqueBackground);
    }
}

}  // namespace zel::swf::avm1
