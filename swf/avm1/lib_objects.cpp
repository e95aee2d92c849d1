// AsBroadcaster, Key, Mouse, Stage, System, Color and SharedObject.
#include <cmath>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

// ---- AsBroadcaster -------------------------------------------------------------

Value Listeners(CallArgs& c) {
    // The list is an ordinary property of the broadcaster, looked up afresh at each call. A script
    // may have put anything there, so callers check that it is an Array before using it.
    return c.m.Get(c.thisValue, c.m.Intern("_listeners"));
}

// Drops every entry loosely equal to the new listener, then appends it, so adding twice does not
// make it hear twice but moves it to the end: with [A, B], adding A gives [B, A]. The answer is
// true even when there is no list to add to.
Value AddListener(CallArgs& c) {
    Value list = Listeners(c);
    Object* o = list.ToObjectOrNull();
    if (!o || o->Kind() != ObjectKind::Array) return Value(true);
    auto* a = static_cast<ArrayObject*>(o);
    std::vector<Value> e = a->Values(c.m);
    e.erase(std::remove_if(e.begin(), e.end(),
                           [&](const Value& v) { return c.m.LooseEquals(v, c.Arg(0)); }),
            e.end());
    e.push_back(c.Arg(0));
    a->Assign(c.m, std::move(e));
    return Value(true);
}

// Takes out the first loosely equal entry only and answers whether there was one. Like AddListener
// it edits a copy and writes the whole list back.
Value RemoveListener(CallArgs& c) {
    Value list = Listeners(c);
    Object* o = list.ToObjectOrNull();
    if (!o || o->Kind() != ObjectKind::Array) return Value(false);
    auto* a = static_cast<ArrayObject*>(o);
    std::vector<Value> e = a->Values(c.m);
    for (size_t i = 0; i < e.size(); ++i) {
        if (c.m.LooseEquals(e[i], c.Arg(0))) {
            e.erase(e.begin() + static_cast<long>(i));
            // The vector is moved from here, so the loop must not go on after this; the return
            // below sees to that.
            a->Assign(c.m, std::move(e));
            return Value(true);
        }
    }
    return Value(false);
}

// Calls the method named by the first argument on each listener, in list order, with the remaining
// arguments: broadcastMessage("onX", 1, 2) becomes l.onX(1, 2). Answers undefined without a list
// or a name, false for an empty list and true otherwise, whether or not a listener has such a
// method.
Value BroadcastMessage(CallArgs& c) {
    Machine& m = c.m;
    Value list = Listeners(c);
    Object* o = list.ToObjectOrNull();
    if (!o || o->Kind() != ObjectKind::Array || c.Count() == 0) return Value();
    // A copy: listeners may come and go while they are told.
    std::vector<Value> e = static_cast<ArrayObject*>(o)->Values(m);
    Str name = m.ToString(c.Arg(0));
    // Dropping the name needs at least one argument, which the Count() test above guarantees.
    std::span<const Value> args = c.args.subspan(1);
    for (const Value& l : e) {
        m.Charge(1);
        // An empty name calls each listener itself, as CallMethod does.
        if (name.Empty())
            m.Call(l, Value(), args);
        else
            m.CallMethod(l, name, args);
    }
    return Value(!e.empty());
}

// Turns the first argument into a broadcaster by copying the three methods from `this` and giving
// it a list. Doing it again to the same object replaces the list, so earlier listeners are lost.
Value Initialize(CallArgs& c) {
    Machine& m = c.m;
    Object* target = c.Arg(0).ToObjectOrNull();
    if (!target) return Value();
    Value self = c.thisValue;
    // The functions are read from `this` at the time of the call, so a method a script has
    // replaced there is the one handed on.
    for (const char* n : {"addListener", "removeListener", "broadcastMessage"})
        m.Set(c.Arg(0), m.Intern(n), m.Get(self, m.Intern(n)));
    // A new array for each target; a shared one would make separate broadcasters tell each other's
    // listeners.
    m.Set(c.Arg(0), m.Intern("_listeners"), Value(m.NewArray()));
    // Comes after the sets, when all four properties exist, and keeps them out of a script's
    // for..in over the target.
    m.SetPropFlags(target, Value(Str("addListener,removeListener,broadcastMessage,_listeners")),
                   prop::kDontEnum, 0);
    return Value();
}

Value BroadcasterCtor(CallArgs&) {
    return Value();
}

// Makes `o` a broadcaster as AsBroadcaster.initialize does.
void MakeBroadcaster(Machine& m, Object* o) {
    // Goes through the global AsBroadcaster object, so InstallBroadcaster must have run before
    // anything is made a broadcaster this way.
    Value b = m.Get(Value(m.Global()), m.Intern("AsBroadcaster"));
    Value arg(o);
    m.CallMethod(b, m.Intern("initialize"), std::span<const Value>(&arg, 1));
}

// ---- Key, Mouse ----------------------------------------------------------------------

Value KeyIsDown(CallArgs&) {
    return Value(false);  // a saver's movie sees no keys: a key ends it
}
Value KeyGetCode(CallArgs&) {
    // Also serves getAscii; both answer 0, for no key.
    return Value(0.0);
}
Value KeyIsToggled(CallArgs&) {
    return Value(false);
}
Value MouseShow(CallArgs&) {
    return Value(0.0);  // the cursor stays as the saver keeps it
}

// ---- Stage -------------------------------------------------------------------------------

// The stage as scripts measure it: the movie's own, or what shows it when
// the stage is not scaled.
TwipsRect StageShown(CallArgs& c) {
    ScriptStage* s = c.m.Stage();
    if (!s) return {};
    Value mode = c.m.Get(c.thisValue, c.m.Intern("__scaleMode"));
    // An exact comparison is enough, since StageSetScaleMode stores only the spellings of its own
    // table, whatever case the script used.
    bool unscaled = mode.IsString() && mode.AsString().View() == "noScale";
    return unscaled ? s->ViewRect() : s->StageRect();
}
Value StageWidth(CallArgs& c) {
    TwipsRect r = StageShown(c);
    // Twips are twentieths of a pixel, so a stage 11000 twips wide measures 550.
    return Value(std::round((r.xMax - r.xMin) / 20));
}
Value StageHeight(CallArgs& c) {
    TwipsRect r = StageShown(c);
    return Value(std::round((r.yMax - r.yMin) / 20));
}
Value StageScaleMode(CallArgs& c) {
    return c.m.Get(c.thisValue, c.m.Intern("__scaleMode"));
}
// A name in any case; anything else is showAll. The stage fits what shows
// it that way from now on; a change of its size tells the listeners at once.
Value StageSetScaleMode(CallArgs& c) {
    // "NOSCALE" is stored as "noScale", and an unknown name such as "big" leaves the first table
    // entry, showAll, in place.
    std::string v = c.m.ToString(c.Arg(0)).String();
    static constexpr std::pair<const char*, StageScale> kModes[] = {
        {"showAll", StageScale::ShowAll},
        {"noBorder", StageScale::NoBorder},
        {"exactFit", StageScale::ExactFit},
        {"noScale", StageScale::NoScale}};
    auto [name, mode] = kModes[0];
    for (auto [n, m] : kModes)
        if (Str::EqualIgnoreCase(v, n)) {
            name = n;
            mode = m;
        }
    Object* o = c.This();
    if (!o) return Value();
    // Must be measured before the property and the host's mode change, because StageShown picks
    // its rectangle by the stored mode.
    TwipsRect before = StageShown(c);
    o->Put(c.m.Intern("__scaleMode"), Value(Str(name)), prop::kHidden);
    if (ScriptStage* s = c.m.Stage()) s->SetScaleMode(mode);
    TwipsRect after = StageShown(c);
    // Sizes are compared, not positions. A 550 by 400 movie shown in a 1024 by 768 view goes from
    // 550 to 1024 wide on showAll to noScale, which is told; noBorder to exactFit reads the stage
    // rectangle both times, so it is not told while that keeps its size.
    if (after.xMax - after.xMin != before.xMax - before.xMin ||
        after.yMax - after.yMin != before.yMax - before.yMin) {
        Value event(c.m.Intern("onResize"));
        // Called as a script would call it, on the object being set, so the listeners have run by
        // the time the assignment returns.
        c.m.CallMethod(c.thisValue, c.m.Intern("broadcastMessage"),
                       std::span<const Value>(&event, 1));
    }
    return Value();
}
}  // namespace

// Only under noScale do scripts measure the view, so in the other modes a new view size changes
// nothing they can see and no event is sent.
void StageViewResized(Machine& m) {
    // Read without running the movie's code: the host calls this between frames.
    Property* p = m.Global()->FindOwn(m.Intern("Stage"), m.CaseSensitive());
    // A global or mode that is an accessor counts as missing, since asking for its value would
    // mean calling its getter.
    Object* stage = p && !p->accessor ? p->value.ToObjectOrNull() : nullptr;
    Property* mode = stage ? stage->FindOwn(m.Intern("__scaleMode"), true) : nullptr;
    if (!mode || mode->accessor || !mode->value.IsString() ||
        mode->value.AsString().View() != "noScale")
        return;
    // The stage is captured as a value, not through the property pointers found above, which
    // scripts could make stale before this runs. The object found now is the one told, even if a
    // script replaces the global Stage meanwhile. The machine is held by reference and must
    // outlive the deferred call.
    m.Defer([&m, stage = Value(stage)] {
        Value event(m.Intern("onResize"));
        m.CallMethod(stage, m.Intern("broadcastMessage"), std::span<const Value>(&event, 1));
    });
}

namespace {

Value StageAlign(CallArgs& c) {
    return c.m.Get(c.thisValue, c.m.Intern("__align"));
}
Value StageSetAlign(CallArgs& c) {
    // The outer loop fixes the order and the break keeps each letter once, so "brxb" becomes "RB":
    // L and T are not found, R and B are, and x is dropped. Nothing recognised gives an empty
    // string.
    std::string v = c.m.ToString(c.Arg(0)).String(), out;
    // The letters it knows, in the runtime's order.
    for (char ch : std::string("LTRB"))
        for (char x : v)
            if (std::toupper(static_cast<unsigned char>(x)) == ch) {
                out += ch;
                break;
            }
    if (Object* o = c.This()) o->Put(c.m.Intern("__align"), Value(Str(out)), prop::kHidden);
    // The host gets the same tidied letters that scripts read back.
    if (ScriptStage* s = c.m.Stage()) s->SetAlign(out);
    return Value();
}
Value StageDisplayState(CallArgs& c) {
    // InstallStageKeyMouse sets no initial value, so until a script chooses a state the property
    // is undefined and reads as "normal".
    Value v = c.m.Get(c.thisValue, c.m.Intern("__displayState"));
    return v.IsString() ? v : Value(Str("normal"));
}
// The state scripts ask for (the saver's window stays as it is); a change
// tells the listeners at once.
Value StageSetDisplayState(CallArgs& c) {
    std::string v = c.m.ToString(c.Arg(0)).String();
    // Unlike the scale mode, an unknown name has no default here: it gives nullptr and the
    // assignment is ignored.
    const char* state = Str::EqualIgnoreCase(v, "fullScreen") ? "fullScreen"
                        : Str::EqualIgnoreCase(v, "normal")   ? "normal"
                                                              : nullptr;
    Object* o = c.This();
    if (!state || !o) return Value();
    Value before = StageDisplayState(c);
    // Asking for the present state tells nobody. Since the state starts as "normal", setting
    // "normal" first has no effect.
    if (before.IsString() && before.AsString().View() == state) return Value();
    o->Put(c.m.Intern("__displayState"), Value(Str(state)), prop::kHidden);
    // Listeners receive onFullScreen(true) on going to full screen and onFullScreen(false) on
    // coming back.
    Value args[2] = {Value(c.m.Intern("onFullScreen")), Value(std::string_view(state) != "normal")};
    c.m.CallMethod(c.thisValue, c.m.Intern("broadcastMessage"), args);
    return Value();
}
Value Ignore(CallArgs&) {
    // Stands as the setter of width and height, so a script's assignment to them runs this and
    // leaves the measured size alone.
    return Value();
}

// ---- System ---------------------------------------------------------------------------------

Value SetClipboard(CallArgs&) {
    // The text is dropped, and false tells the script that nothing was copied.
    return Value(false);
}

// ---- Color ------------------------------------------------------------------------------------

ActionTarget* ColorTarget(CallArgs& c) {
    // Resolved anew at each call, because ColorCtor stores its argument as given: a Color made
    // with a path string acts on whatever clip the path names now, possibly none. A clip value is
    // tried first, then the path.
    Value t = c.m.Get(c.thisValue, c.m.Intern("target"));
    ActionTarget* clip = c.m.ToClip(t);
    // An empty path names no clip here (not the caller's).
    if (!clip && !t.IsNullish() && !c.m.ToString(t).Empty()) clip = c.m.ResolveTargetValue(t);
    return clip;
}

Value ColorCtor(CallArgs& c) {
    if (Object* o = c.This()) {
        o->Put(c.m.Intern("target"), c.Arg(0), prop::kHidden);
    }
    return Value();
}

// Colour transforms hold 8.8 fixed-point multipliers and 16-bit offsets, as
// the runtime's do: what scripts set is cut to those, overflow included.
double Mult(double percent) {
    // 50 percent gives 128, which is 0.5; 33 percent gives 84.48, cut to 84, which is 0.328125.
    double f = std::trunc(percent * 256 / 100);
    // Must come before the casts, since converting NaN or infinity to an integer is undefined
    // behaviour.
    if (!std::isfinite(f)) return 0;
    // The remainder brings the value into a range int64_t can hold, and the narrowing then wraps
    // it to a signed 16-bit number. So 12800 percent gives 32768, which wraps to -32768 and ends
    // as -128.0, while -100 percent gives -256 and ends as -1.0.
    auto v =
        static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(std::fmod(f, 65536.0))));
    return v / 256.0;
}
double Offset(double v) {
    // Same cut as in Mult but without the scaling: 300 stays 300, and 40000 wraps to -25536.
    double f = std::trunc(v);
    if (!std::isfinite(f)) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(std::fmod(f, 65536.0))));
}

Value ColorGetRgb(CallArgs& c) {
    ActionTarget* t = ColorTarget(c);
    if (!t) return Value();
    ColorTransform x = t->GetColorTransform();
    auto i = [](double v) { return static_cast<int32_t>(v); };
    // Built from the offsets alone, whatever the multipliers. Offsets of 255, 128 and 0 give
    // 0xFF8000, or 16744448. They are not masked to a byte, so a negative one fills the bits above
    // it: a blue offset of -1 makes the whole result -1. The shifts are done unsigned to keep
    // negative values well defined.
    int32_t rgb = static_cast<int32_t>(static_cast<uint32_t>(i(x.rAdd)) << 16) |
                  static_cast<int32_t>(static_cast<uint32_t>(i(x.gAdd)) << 8) | i(x.bAdd);
    return Value(static_cast<double>(rgb));
}

Value ColorSetRgb(CallArgs& c) {
    ActionTarget* t = ColorTarget(c);
    if (!t) return Value();
    auto v = static_cast<uint32_t>(c.m.ToInt32(c.Arg(0)));
    ColorTransform x = t->GetColorTransform();
    // With the multipliers at zero the clip's own colours vanish and only the offsets show:
    // 0x3366CC fills it with 51, 102, 204. Alpha keeps both its multiplier and its offset, and
    // bits of the argument above the low 24 are ignored.
    x.rMul = x.gMul = x.bMul = 0;
    x.rAdd = (v >> 16) & 0xFF;
    x.gAdd = (v >> 8) & 0xFF;
    x.bAdd = v & 0xFF;
    t->SetColorTransform(x);
    return Value();
}

Value ColorGetTransform(CallArgs& c) {
    ActionTarget* t = ColorTarget(c);
    if (!t) return Value();
    ColorTransform x = t->GetColorTransform();
    Ref<Object> o = c.m.NewObject();
    Value ov(o);
    // Multipliers go out as percentages and offsets as they are, under the names ColorSetTransform
    // reads. A multiplier of 84/256 reads as 32.8125, so a percentage cut by Mult need not come
    // back as it was set.
    auto put = [&](const char* n, double v) { c.m.Set(ov, c.m.Intern(n), Value(v)); };
    put("ra", x.rMul * 100);
    put("rb", x.rAdd);
    put("ga", x.gMul * 100);
    put("gb", x.gAdd);
    put("ba", x.bMul * 100);
    put("bb", x.bAdd);
    put("aa", x.aMul * 100);
    put("ab", x.aAdd);
    return ov;
}

Value ColorSetTransform(CallArgs& c) {
    ActionTarget* t = ColorTarget(c);
    Object* from = c.Arg(0).ToObjectOrNull();
    if (!t || !from) return Value();
    // Starts from the present transform, so names the object lacks keep their values: {ra: 50}
    // changes only the red multiplier, to 0.5.
    ColorTransform x = t->GetColorTransform();
    auto get = [&](const char* n, double& into, bool mult) {
        Str key = c.m.Intern(n);
        // Only the object's own values count (not its prototypes').
        if (!c.m.HasOwn(from, key)) return;
        double v = c.m.ToNumber(c.m.Get(c.Arg(0), key));
        into = mult ? Mult(v) : Offset(v);
    };
    get("ra", x.rMul, true);
    get("rb", x.rAdd, false);
    get("ga", x.gMul, true);
    get("gb", x.gAdd, false);
    get("ba", x.bMul, true);
    get("bb", x.bAdd, false);
    get("aa", x.aMul, true);
    get("ab", x.aAdd, false);
    // Applied once, after all eight values have been read, so the clip never shows a half-changed
    // transform.
    t->SetColorTransform(x);
    return Value();
}

// ---- SharedObject ----------------------------------------------------------------------------
// Stored as the data object's properties, one "name=value" line each in a
// small text form of this machine's own: strings, numbers, booleans, null,
// undefined, and nested plain objects and arrays.

void Encode(Machine& m, const Value& v, std::string& out, int depth) {
    // Each value is a one-letter tag followed by what that type needs. Names and strings carry
    // their length in front, and objects their number of pairs: {b: "hi"} becomes o1:1:bs2:hi.
    m.Charge(1);
    // Checked on entering each value, so the text can pass 1 MiB by what was last appended before
    // this throws. SharedFlush and SharedGetSize catch it.
    if (out.size() > (size_t{1} << 20)) throw StringTooLong{};
    switch (v.GetType()) {
        case Type::Undefined:
            out += 'u';
            return;
        case Type::Null:
            out += 'z';
            return;
        case Type::Boolean:
            out += v.AsBool() ? 't' : 'f';
            return;
        case Type::Number:
            // A number has no length in front, so the semicolon marks its end for Decoder.
            out += 'n';
            out += Machine::NumberToString(v.AsNumber()).View();
            out += ';';
            return;
        case Type::String:
            out += 's';
            // With the length given first, the text needs no escaping and may itself hold colons
            // and semicolons.
            out += std::to_string(v.AsString().Size());
            out += ':';
            out += v.AsString().View();
            return;
        case Type::Object: {
            Object* o = v.AsObject();
            // Functions and clips cannot be stored, so their names are kept with undefined as the
            // value. The depth limit ends the recursion when an object contains itself.
            if (depth > 64 || o->IsFunction() || o->Kind() == ObjectKind::Clip) {
                out += 'u';
                return;
            }
            bool array = o->Kind() == ObjectKind::Array;
            out += array ? 'a' : 'o';
            // The names are gathered before any value is read, so the count written matches the
            // pairs that follow even if reading a value runs script code that alters the object.
            std::vector<Str> names = m.EnumerableNames(o);
            out += std::to_string(names.size());
            out += ':';
            for (const Str& n : names) {
                out += std::to_string(n.Size());
                out += ':';
                out += n.View();
                Encode(m, m.Get(v, n), out, depth + 1);
            }
            return;
        }
    }
}

// Reads Encode's form through one cursor, `pos`, that the methods share. Once `ok` turns false it
// stays false, and Read may still hand back a partly filled object, so the caller must test `ok`
// before using the result. `s` is only a view: the text must outlive the decoder.
struct Decoder {
    Machine& m;
    std::string_view s;
    size_t pos = 0;
    bool ok = true;
    size_t Count() {
        size_t n = 0;
        // The limit stops at nine digits, at most 999999999, so the sum cannot overflow; a tenth
        // digit is then found where the colon should be and clears `ok`.
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && n < 100000000)
            n = n * 10 + static_cast<size_t>(s[pos++] - '0');
        if (pos >= s.size() || s[pos] != ':') ok = false;
        ++pos;
        return n;
    }
    std::string_view Take(size_t n) {
        if (n > s.size() - std::min(pos, s.size())) {
            ok = false;
            return {};
        }
        std::string_view r = s.substr(pos, n);
        pos += n;
        return r;
    }
    Value Read(int depth) {
        // The depth bound keeps deeply nested text from recursing without end.
        if (!ok || pos >= s.size() || depth > 64) {
            ok = false;
            return Value();
        }
        char t = s[pos++];
        switch (t) {
            case 'u':
                return Value();
            case 'z':
                return Value::Null();
            case 't':
                return Value(true);
            case 'f':
                return Value(false);
            case 'n': {
                size_t end = s.find(';', pos);
                if (end == std::string_view::npos) {
                    ok = false;
                    return Value();
                }
                std::string num(s.substr(pos, end - pos));
                pos = end + 1;
                return Value(Machine::StringToNumber(num, 10));
            }
            case 's':
                // Count must run first: it moves the cursor past the colon to where the text
                // begins. For s2:hi it gives 2 and Take gives "hi".
                return Value(Str(Take(Count())));
            case 'a':
            case 'o': {
                size_t n = Count();
                Value obj = t == 'a' ? Value(m.NewArray()) : Value(m.NewObject());
                // Arrays are rebuilt from the same name and value pairs as objects, by setting
                // each name. The loop stops at the first pair that fails.
                for (size_t i = 0; i < n && ok; ++i) {
                    Str key(Take(Count()));
                    Value v = Read(depth + 1);
                    if (ok) m.Set(obj, key, v);
                }
                return obj;
            }
            default:
                ok = false;
                return Value();
        }
    }
};

Value SharedGetLocal(CallArgs& c) {
    Machine& m = c.m;
    std::string name = m.ToString(c.Arg(0)).String();
    // Names the runtime refuses.
    if (name.empty() || name.find_first_of("~%&\\;:\"',<>?# ") != std::string::npos)
        return Value::Null();
    std::string path =
        c.Count() > 1 && !c.Arg(1).IsUndefined() ? m.ToString(c.Arg(1)).String() : "";
    // getLocal("score") gives the key "/score", and with the path "/games" it gives
    // "/games/score".
    std::string key = path + "/" + name;
    auto& cache = m.SharedObjects();
    // One object per key for the life of the cache, so a second getLocal sees changes not yet
    // flushed, and the host's store is read only when the key is first asked for.
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    Ref<Object> so = m.NewObject(m.Prototype("SharedObject"));
    Ref<Object> data = m.NewObject();
    // An empty object goes in first, so a script always finds `data`, with nothing stored or with
    // stored text that cannot be decoded.
    so->Put(m.Intern("data"), Value(data), prop::kDontDelete);
    // SharedFlush finds the storage key here.
    so->Put(m.Intern("__name"), Value(Str(key)), prop::kHidden);
    std::string stored;
    if (m.Host().readShared && m.Host().readShared(key, stored)) {
        Decoder d{m, stored};
        Value v = d.Read(0);
        // Replaces the empty object only when the decoding succeeded and gave an object; a lone
        // number or string is not accepted as `data`.
        if (d.ok && v.IsObject()) so->Put(m.Intern("data"), v, prop::kDontDelete);
    }
    Value result(so);
    cache[key] = result;
    return result;
}

Value SharedFlush(CallArgs& c) {
    Machine& m = c.m;
    Value key = m.Get(c.thisValue, m.Intern("__name"));
    // False as well for an object that did not come from getLocal and so has no key, and for a
    // host that cannot write.
    if (!key.IsString() || !m.Host().writeShared) return Value(false);
    std::string out;
    try {
        // Encodes whatever `data` holds now, so a script may have replaced the whole object. If it
        // grows too long nothing is written.
        Encode(m, m.Get(c.thisValue, m.Intern("data")), out, 0);
    } catch (StringTooLong&) {
        return Value(false);
    }
    return Value(m.Host().writeShared(key.AsString().View(), out));
}

Value SharedClear(CallArgs& c) {
    Machine& m = c.m;
    // Puts a new empty object in place rather than emptying the old one, so a script still holding
    // the old `data` keeps its contents. The store is untouched until a flush.
    if (Object* o = c.This()) o->Put(m.Intern("data"), Value(m.NewObject()), prop::kDontDelete);
    return Value();
}

Value SharedGetSize(CallArgs& c) {
    std::string out;
    // The size is that of the encoded text, so an object without names counts 3, for "o0:". When
    // the encoding is cut short, the length reached by then is the answer.
    try {
        Encode(c.m, c.m.Get(c.thisValue, c.m.Intern("data")), out, 0);
    } catch (StringTooLong&) {
    }
    return Value(static_cast<double>(out.size()));
}

Value NoOp(CallArgs&) {
    return Value();
}

}  // namespace

void InstallBroadcaster(Machine& m) {
    // The methods sit on the constructor itself, because Initialize copies them from its `this`.
    // Must run before InstallStageKeyMouse and InstallSelection, which both look up the global
    // AsBroadcaster.
    Ref<FunctionObject> b = m.DefineClass(m.Global(), "AsBroadcaster", BroadcasterCtor, nullptr);
    m.Method(b.Get(), "initialize", Initialize);
    m.Method(b.Get(), "addListener", AddListener);
    m.Method(b.Get(), "removeListener", RemoveListener);
    m.Method(b.Get(), "broadcastMessage", BroadcastMessage);
}

void InstallStageKeyMouse(Machine& m) {
    Object* g = m.Global();
    auto accessor = [&](Object* on, const char* name, NativeFn get, NativeFn set) {
        // The values behind the accessors live in hidden properties of the same object, such as
        // __scaleMode, which the getters read through `this`.
        on->PutAccessor(m.Intern(name), Value(m.NewNative(get)),
                        set ? Value(m.NewNative(set)) : Value(), prop::kDontDelete);
    };

    Ref<Object> key = m.NewObject();
    g->Put(m.Intern("Key"), Value(key), prop::kHidden);
    MakeBroadcaster(m, key.Get());
    m.Method(key.Get(), "isDown", KeyIsDown);
    m.Method(key.Get(), "isToggled", KeyIsToggled);
    m.Method(key.Get(), "getCode", KeyGetCode);
    m.Method(key.Get(), "getAscii", KeyGetCode);
    static constexpr std::pair<const char*, double> kKeys[] = {
        {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40},
        {"END", 35},      {"ENTER", 13},    {"ESCAPE", 27},  {"HOME", 36},      {"INSERT", 45},
        {"LEFT", 37},     {"PGDN", 34},     {"PGUP", 33},    {"RIGHT", 39},     {"SHIFT", 16},
        {"SPACE", 32},    {"TAB", 9},       {"UP", 38},      {"ALT", 18}};
    for (auto [n, v] : kKeys)
        key->Put(m.Intern(n), Value(v), prop::kHidden | prop::kReadOnly);

    Ref<Object> mouse = m.NewObject();
    g->Put(m.Intern("Mouse"), Value(mouse), prop::kHidden);
    MakeBroadcaster(m, mouse.Get());
    m.Method(mouse.Get(), "show", MouseShow);
    m.Method(mouse.Get(), "hide", MouseShow);

    Ref<Object> stage = m.NewObject();
    g->Put(m.Intern("Stage"), Value(stage), prop::kHidden);
    MakeBroadcaster(m, stage.Get());
    // Stored as a plain string property of the object itself, which is what StageViewResized looks
    // for.
    stage->Put(m.Intern("__scaleMode"), Value(Str("showAll")), prop::kHidden);
    stage->Put(m.Intern("__align"), Value(Str()), prop::kHidden);
    accessor(stage.Get(), "width", StageWidth, Ignore);
    accessor(stage.Get(), "height", StageHeight, Ignore);
    accessor(stage.Get(), "scaleMode", StageScaleMode, StageSetScaleMode);
    accessor(stage.Get(), "align", StageAlign, StageSetAlign);
    accessor(stage.Get(), "displayState", StageDisplayState, StageSetDisplayState);
    stage->Put(m.Intern("showMenu"), Value(false), prop::kDontDelete);
}

void InstallSystem(Machine& m) {
    Ref<Object> system = m.NewObject();
    m.Global()->Put(m.Intern("System"), Value(system), prop::kHidden);
    m.Method(system.Get(), "setClipboard", SetClipboard);
    m.Method(system.Get(), "showSettings", NoOp);
    system->Put(m.Intern("useCodepage"), Value(false));
    system->Put(m.Intern("exactSettings"), Value(true));
    Ref<Object> security = m.NewObject();
    system->Put(m.Intern("security"), Value(security));
    // These are accepted and change nothing, so scripts that call them carry on.
    m.Method(security.Get(), "allowDomain", NoOp);
    m.Method(security.Get(), "allowInsecureDomain", NoOp);
    m.Method(security.Get(), "loadPolicyFile", NoOp);
    security->Put(m.Intern("sandboxType"), Value(Str("localWithFile")));
    // What the movie learns of the machine: a plain desktop player of the era.
    Ref<Object> caps = m.NewObject();
    system->Put(m.Intern("capabilities"), Value(caps));
    Object* c = caps.Get();
    // Fixed answers: none of these values is read from the real machine or its screen.
    c->Put(m.Intern("version"), Value(Str("WIN 8,0,0,0")));
    c->Put(m.Intern("os"), Value(Str("Windows XP")));
    c->Put(m.Intern("manufacturer"), Value(Str("Macromedia Windows")));
    c->Put(m.Intern("playerType"), Value(Str("StandAlone")));
    c->Put(m.Intern("language"), Value(Str("en")));
    c->Put(m.Intern("screenResolutionX"), Value(1024.0));
    c->Put(m.Intern("screenResolutionY"), Value(768.0));
    c->Put(m.Intern("screenDPI"), Value(72.0));
    c->Put(m.Intern("screenColor"), Value(Str("color")));
    c->Put(m.Intern("pixelAspectRatio"), Value(1.0));
    for (const char* yes : {"hasAudio", "hasMP3", "hasAudioEncoder", "hasVideoEncoder",
                            "hasEmbeddedVideo", "hasScreenBroadcast", "hasScreenPlayback",
                            "hasStreamingAudio", "hasStreamingVideo", "hasPrinting"})
        c->Put(m.Intern(yes), Value(true));
    for (const char* no : {"isDebugger", "hasAccessibility", "localFileReadDisable",
                           "avHardwareDisable", "windowlessDisable", "hasIME", "hasTLS"})
        c->Put(m.Intern(no), Value(false));
    c->Put(m.Intern("serverString"), Value(Str("")));
}

void InstallColor(Machine& m) {
    Ref<Object> proto = m.NewObject();
    // An instance holds only its target. The colour itself is kept by the clip, so two Color
    // objects on one clip see each other's changes.
    m.DefineClass(m.Global(), "Color", ColorCtor, nullptr, proto);
    m.Method(proto.Get(), "getRGB", ColorGetRgb);
    m.Method(proto.Get(), "setRGB", ColorSetRgb);
    m.Method(proto.Get(), "getTransform", ColorGetTransform);
    m.Method(proto.Get(), "setTransform", ColorSetTransform);
}

void InstallSharedObject(Machine& m) {
    Ref<Object> proto = m.NewObject();
    Ref<FunctionObject> ctor = m.DefineClass(m.Global(), "SharedObject", NoOp, nullptr, proto);
    // getLocal belongs to the constructor; the others go on the prototype, which SharedGetLocal
    // gives to the objects it makes.
    m.Method(ctor.Get(), "getLocal", SharedGetLocal);
    m.Method(proto.Get(), "flush", SharedFlush);
    m.Method(proto.Get(), "clear", SharedClear);
    m.Method(proto.Get(), "getSize", SharedGetSize);
    m.Method(proto.Get(), "close", NoOp);
    m.Method(proto.Get(), "connect", NoOp);
    m.Method(proto.Get(), "setFps", NoOp);
}

}  // namespace zel::swf::avm1
