// Error, timers, ASnative, and variables loaded from files.
#include <algorithm>
#include <cmath>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {

// Timers and queued loads are stored when scripts ask for them and run later, not inside the
// asking call. RunTimers fires the entries of timers_ that time_ has reached, and FrameActionsDone
// works through waiting onLoadInit calls, then loads_, then deferred tasks. A data load ends in
// the target's onData, which for LoadVars decodes the text into properties and calls onLoad; a
// movie load goes through LoadMovieNow and tells its loader. The native table records function
// objects that are already installed, so Math, Date, escape and unescape must exist before
// InstallNativeTable runs.
std::string Unescape(std::string_view s);

namespace {

// The message is stored on the instance only when one is given. With no argument or undefined, the
// prototype's "Error" shows through instead.
Value ErrorCtor(CallArgs& c) {
    Object* o = c.This();
    if (!o) return Value();
    if (c.Count() > 0 && !c.Arg(0).IsUndefined()) c.m.Set(c.thisValue, c.m.N().message, c.Arg(0));
    return Value();
}

Value ErrorToString(CallArgs& c) {
    return Value(c.m.ToString(c.m.Get(c.thisValue, c.m.N().message)));
}

}  // namespace

void InstallError(Machine& m) {
    Ref<Object> proto = m.NewObject();
    m.DefineClass(m.Global(), "Error", ErrorCtor, nullptr, proto);
    // These defaults live on the prototype, where ErrorToString finds them for an instance without
    // its own message, and for-in does not list them.
    proto->Put(m.N().message, Value(Str("Error")), prop::kDontEnum);
    proto->Put(m.N().name, Value(Str("Error")), prop::kDontEnum);
    m.Method(proto.Get(), "toString", ErrorToString);
}

// ---- Timers --------------------------------------------------------------------

int32_t Machine::AddTimer(Value fn, Value thisValue, Str method, std::vector<Value> args,
                          double delay, bool repeat) {
    // With 10000 timers alive the request is refused with 0, and no id is used up.
    if (timers_.size() >= 10000) return 0;
    // NaN, infinite and negative delays become 0 here and 1 ms below. A NaN left in place would
    // pass through std::max into due, and the timer would then never compare as due.
    if (!std::isfinite(delay) || delay < 0) delay = 0;
    Timer t;
    t.id = nextTimerId_++;
    t.fn = std::move(fn);
    t.thisValue = std::move(thisValue);
    t.method = std::move(method);
    t.args = std::move(args);
    // Intervals shorter than a millisecond run as often as the frames let them.
    t.interval = std::max(delay, 1.0);
    // Counted from the time last given to AdvanceTime, not from a clock read here: a delay of 50
    // asked for at time_ 1000 falls due at 1050.
    t.due = time_ + t.interval;
    t.repeat = repeat;
    timers_.push_back(std::move(t));
    return timers_.back().id;
}

// Erasing moves later elements of timers_, and callbacks may get here while RunTimers is looping,
// which is why that loop holds ids and not iterators. An unknown or finished id gives false.
bool Machine::RemoveTimer(int32_t id) {
    auto it =
        std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.id == id; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
}

// The argument is the absolute time, not a step to add.
void Machine::AdvanceTime(double ms) {
    time_ = ms;
    framesTime_ = ms;
}

void Machine::QueueLoad(Value target, std::string url) {
    // Data and movie loads share one queue of at most 1000. Past that the request is dropped, so
    // no onData follows and no byte count is written.
    if (loads_.size() >= 1000) return;
    // The object counts what it received from the request on (in
    // properties a script cannot delete).
    if (Object* o = target.ToObjectOrNull())
        o->Put(Intern("_bytesLoaded"), Value(0.0), prop::kDontEnum | prop::kDontDelete);
    PendingLoad l;
    l.target = std::move(target);
    l.url = std::move(url);
    loads_.push_back(std::move(l));
}

// A target that is not an object means the load goes into the numbered level. An undefined loader
// means that nobody is told of the outcome.
void Machine::QueueMovieLoad(std::string url, Value target, int32_t level, Value loader) {
    if (loads_.size() >= 1000) return;
    PendingLoad l;
    l.target = std::move(target);
    l.url = std::move(url);
    l.movie = true;
    l.level = level;
    l.loader = std::move(loader);
    loads_.push_back(std::move(l));
}

bool Machine::Unload(ActionTarget* target, int32_t level) {
    if (!stage_) return false;
    // A load still on its way to the same place is called off.
    loads_.erase(std::remove_if(loads_.begin(), loads_.end(),
                                [&](const PendingLoad& l) {
                                    // Data loads stay queued; only movie entries, loads and
                                    // unloads alike, can match. With a target the clips are
                                    // compared; without one, an entry must resolve to no clip and
                                    // name the same level.
                                    if (!l.movie) return false;
                                    ActionTarget* t = ToClip(l.target);
                                    return target ? t == target : (!t && l.level == level);
                                }),
                 loads_.end());
    // Only a live clip with a parent is emptied through the queue. A level, a root, a removed clip
    // or a full queue falls through to the immediate unload below.
    if (target && target->Parent() && !target->IsRemoved() && loads_.size() < 1000) {
        // A clip empties as a load into it would finish: after this
        // frame's scripts.
        PendingLoad l;
        l.movie = true;
        l.unload = true;
        l.target = ClipValue(target);
        loads_.push_back(std::move(l));
        return true;
    }
    return stage_->UnloadMovie(target, level);
}

void Machine::QueueLevelUnload(int32_t level) {
    if (loads_.size() >= 1000) return;
    // Movie entries already waiting for this level are dropped, so that an earlier load cannot
    // fill the level ahead of this unload. An undefined target is what marks an entry as meant for
    // a level and not for a clip.
    loads_.erase(std::remove_if(loads_.begin(), loads_.end(),
                                [&](const PendingLoad& l) {
                                    return l.movie && l.target.IsUndefined() && l.level == level;
                                }),
                 loads_.end());
    PendingLoad l;
    l.movie = true;
    l.unload = true;
    l.level = level;
    loads_.push_back(std::move(l));
}

// The order matters: RunLoads adds to pendingInits_ after that list has been handled here, so
// onLoadInit waits for the next call and the new movie can run its first frame in between. The
// result tells whether anything was run.
bool Machine::FrameActionsDone() {
    bool did = false;
    if (!disabled_) SyncTextFields();
    if (!pendingInits_.empty()) {
        // onLoadInit after the loaded movies' first frames, the newest first.
        auto inits = std::move(pendingInits_);
        // The list is moved out so that handlers can cause additions without disturbing the loop.
        // A moved-from vector has no guaranteed contents, hence the clear.
        pendingInits_.clear();
        for (auto it = inits.rbegin(); it != inits.rend(); ++it) {
            Value args[2] = {Value(Str("onLoadInit")), it->second};
            RunGuarded([&] { CallMethod(it->first, Intern("broadcastMessage"), args); });
        }
        did = true;
    }
    if (!loads_.empty() && !disabled_) {
        RunLoads();
        did = true;
    }
    // Tested after the loads, so tasks deferred by their handlers still run in this call. Tasks
    // deferred by a task go into the emptied list and wait for the next one.
    if (!deferred_.empty() && !disabled_) {
        auto tasks = std::move(deferred_);
        deferred_.clear();
        for (auto& task : tasks)
            RunGuarded(task);
        did = true;
    }
    return did;
}

// A URL as the runtime reports it: relative ones against the movie's own.
std::string Machine::ResolveUrl(ActionTarget* from, const std::string& url) {
    // A colon ahead of the first slash marks a scheme or drive, and the URL is returned as it is:
    // "c:/a.swf" is absolute, "dir/a:b.swf" is relative.
    size_t colon = url.find(':');
    size_t slash = url.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return url;
    // The base is the clip's own URL, else that of the nearest ancestor having one, else that of
    // level 0.
    std::string base = from ? from->Url() : std::string();
    for (ActionTarget* p = from; base.empty() && p; p = p->Parent())
        base = p->Url();
    if (base.empty() && stage_ && stage_->LevelRoot(0)) base = stage_->LevelRoot(0)->Url();
    // Everything after the base's last slash is replaced: "dir/main.swf" with "a.swf" gives
    // "dir/a.swf". A base without a slash, or an empty one, leaves the URL unchanged.
    size_t cut = base.rfind('/');
    return cut == std::string::npos ? url : base.substr(0, cut + 1) + url;
}

void Machine::LoadMovieNow(PendingLoad& l) {
    if (l.unload) {
        if (!stage_) return;
        // An object target that no longer resolves to a clip means the clip is gone, and nothing
        // is unloaded. Treating it as "no target" would unload a level instead.
        if (l.target.IsObject()) {
            if (ActionTarget* t = ToClip(l.target)) stage_->UnloadMovie(t, -1);
        } else {
            stage_->UnloadMovie(nullptr, l.level);
        }
        return;
    }
    std::string data;
    // The host gets the URL as it was queued. The resolved form made further down is only what the
    // clip reports as its URL.
    bool ok = !l.url.empty() && host_.loadFile && host_.loadFile(l.url, data);
    ActionTarget* t = ToClip(l.target);
    if (l.target.IsObject() && !t) return;  // the clip went meanwhile
    Value where = t ? ClipValue(t) : Value();
    // Sends the event name, the clip and any extra values to the loader's broadcastMessage. It
    // captures where by reference, so events sent after the load carry the new clip and not the
    // one it replaced.
    auto tell = [&](const char* event, std::vector<Value> more) {
        if (l.loader.IsUndefined()) return;
        std::vector<Value> args{Value(Str(event)), where};
        args.insert(args.end(), more.begin(), more.end());
        RunGuarded([&] { CallMethod(l.loader, Intern("broadcastMessage"), args); });
    };
    if (!t && stage_) {
        // A level comes into being (empty) as its load starts.
        ActionTarget* lv = stage_->LevelRoot(l.level);
        // If the file could not be read, a missing level stays missing and onLoadError gets
        // undefined for its clip.
        if (!lv && ok) lv = stage_->LoadMovie(nullptr, l.level, {}, l.url);
        if (lv) where = ClipValue(lv);
    }
    std::string url = ResolveUrl(t ? t : (stage_ ? stage_->LevelRoot(0) : nullptr), l.url);
    // Done before the failure check, so a clip whose load fails also reports the URL that was
    // tried.
    if (ActionTarget* at = ToClip(where)) at->SetUrl(url);
    // Data that is no movie counts no bytes.
    bool movie = data.size() >= 3 && (data[0] == 'F' || data[0] == 'C' || data[0] == 'Z') &&
                 data[1] == 'W' && data[2] == 'S';
    if (!ok) {
        Notice("load refused or missing: " + l.url);
        if (t && t->Parent()) t->SetLoading(LoadState::Failed);
        tell("onLoadError", {Value(Str("URLNotFound")), Value(0.0)});
        return;
    }
    // Neither a movie nor an image: the clip is left with no frames, as
    // after a failed load (a loader still hears of it as loaded).
    auto at = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
    // The length test comes first because at does no bounds check. The lambda converts to uint8_t
    // because a signed char holding 0x89 would be negative and never equal it.
    bool image =
        data.size() >= 4 && ((at(0) == 0x89 && data.compare(1, 3, "PNG") == 0) ||
                             (at(0) == 0xFF && at(1) == 0xD8) || data.compare(0, 3, "GIF") == 0);
    // Only a movie reports its length. An image of 5000 bytes is announced as 0 of 0.
    auto size = movie ? static_cast<double>(data.size()) : 0.0;
    if (!stage_) return;
    // The movie takes the clip's place as its load starts: the loader's
    // handlers see the new clip (the old one's variables gone); its first
    // frame runs after them. The clip's _lockroot stays with the movie.
    ClipObject* before = t ? BindingObject(t) : nullptr;
    // Read before LoadMovie, since the clip's object is replaced there; the flag is put on the new
    // object once the load has succeeded.
    bool lockRoot = before && before->lockRoot;
    ActionTarget* loaded = stage_->LoadMovie(
        t, t ? -1 : l.level,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), url);
    if (!loaded) {
        Notice("load refused: " + l.url);
        tell("onLoadError", {Value(Str("URLNotFound")), Value(0.0)});
        return;
    }
    if (lockRoot) BindingObject(loaded)->lockRoot = true;
    if (!movie) loaded->SetUrl(url);
    if (!movie && !image && loaded->Parent()) loaded->SetLoading(LoadState::Failed);
    // The URL's query gives the movie's first variables.
    if (size_t q = l.url.find('?'); q != std::string::npos) {
        // For "a.swf?x=1&y=2#top" this leaves "x=1&y=2", which sets x to "1" and y to "2". It
        // happens before the loader is told, so its handlers can already read the variables.
        std::string_view query(l.url);
        query = query.substr(q + 1);
        query = query.substr(0, query.find('#'));
        if (Object* o = ClipValue(loaded).ToObjectOrNull()) DecodeVariables(o, query);
    }
    where = ClipValue(loaded);
    tell("onLoadStart", {});
    // The whole file is already in memory, so progress is reported once, with loaded equal to
    // total.
    tell("onLoadProgress", {Value(size), Value(size)});
    tell("onLoadComplete", {Value(0.0)});
    if (!l.loader.IsUndefined()) pendingInits_.emplace_back(l.loader, where);
}

void Machine::RunLoads() {
    if (disabled_) return;
    // The queue is taken over before the loop. Handlers called below may queue further loads,
    // which would invalidate an iteration over loads_ itself; they wait for the next run.
    std::vector<PendingLoad> loads = std::move(loads_);
    loads_.clear();
    for (PendingLoad& l : loads) {
        if (l.movie) {
            LoadMovieNow(l);
            continue;
        }
        std::string data;
        // An empty URL counts as a failure without a notice, and the target still gets its onData
        // call.
        bool ok = !l.url.empty() && host_.loadFile && host_.loadFile(l.url, data);
        if (!ok && !l.url.empty()) Notice("load refused or missing: " + l.url);
        // XML counts what came (its load made the counts).
        Object* o = l.target.ToObjectOrNull();
        if (ok && o && HasOwn(o, Intern("_bytesLoaded"))) {
            // Both counts are written before onData, so the handler sees the final size. After a
            // failed load they are left as they were.
            auto size = static_cast<double>(data.size());
            o->Put(Intern("_bytesLoaded"), Value(size), prop::kHidden);
            o->Put(Intern("_bytesTotal"), Value(size), prop::kHidden);
        }
        RunGuarded([&] {
            // Failure is passed as undefined and an empty file as an empty string. LoadVarsOnData
            // relies on that difference.
            Value arg = ok ? Value(Str(data)) : Value();
            CallMethod(l.target, Intern("onData"), std::span<const Value>(&arg, 1));
        });
    }
}

bool Machine::RunTimers() {
    if (disabled_) return false;
    // Each due timer runs once per call; those added meanwhile wait. An
    // interval shorter than a frame runs again in the same frame for the
    // times it fell due in it, though no more often than the runtime checks
    // its timers; one far behind (a stalled clock) skips what it missed.
    constexpr double kCheckMs = 10;
    constexpr double kMostBehindMs = 100;
    // Ids are gathered first, because callbacks may add or remove timers while the loop below
    // runs.
    std::vector<int32_t> due;
    for (const Timer& t : timers_)
        if (t.due <= time_) due.push_back(t.id);
    for (int32_t id : due) {
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.id == id; });
        // A callback that ran earlier in this loop has removed the timer.
        if (it == timers_.end()) continue;
        // A copy is needed: the callback may erase this timer or make timers_ reallocate, and the
        // iterator would then dangle.
        Timer t = *it;
        if (t.repeat) {
            // With interval 3, due 1000 and time_ 1040, the next due time is 1010, so repeated
            // calls at the same time_ run the timer for 1000, 1010, 1020, 1030 and 1040, then stop
            // at 1050. With interval 50, due 1000 and time_ 5000, it jumps to 4900 and skips the
            // rest.
            it->due = std::max(it->due + std::max(it->interval, kCheckMs), time_ - kMostBehindMs);
        } else {
            // A one-shot timer leaves the list before its callback, so removing its own id from
            // inside the callback gives false.
            timers_.erase(it);
        }
        RunGuarded([&] {
            // An empty method name selects the stored function; otherwise the name is called on
            // thisValue at each firing.
            if (t.method.Empty()) {
                Call(t.fn, t.thisValue, t.args);
            } else {
                CallMethod(t.thisValue, t.method, t.args);
            }
        });
    }
    heap_.MaybeCollect();
    // True if any timer was due, even one that was removed before its turn.
    return !due.empty();
}

// ---- Variables from files --------------------------------------------------------------

void Machine::DecodeVariables(Object* into, std::string_view text) {
    Value self(into);
    // For "a=1&&b&=2&c=x=y" this sets a to "1", b to an empty string and c to "x=y". The empty
    // pair and the one without a name are skipped, and only the first equals sign splits.
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        // Unescaping comes after the splitting, so an escaped ampersand or equals sign stays part
        // of its name or value.
        std::string name = Unescape(pair.substr(0, eq));
        std::string value =
            eq == std::string_view::npos ? std::string() : Unescape(pair.substr(eq + 1));
        if (name.empty()) continue;
        Set(self, Intern(name), Value(Str(value)));
    }
}

void Machine::LoadVariablesInto(ActionTarget* t, std::string_view url) {
    std::string data;
    // The file is read at once, not through loads_. On failure neither the variables nor the data
    // event follow.
    if (!host_.loadFile || !host_.loadFile(url, data)) {
        Notice("load refused: " + std::string(url));
        return;
    }
    ClipObject* o = BindingObject(t);
    if (!o) return;
    DecodeVariables(o, data);
    // Raised after decoding, so the clip's handler finds the variables set.
    ClipEvent(*t, clip_events::kData);
}

// ---- ASnative -----------------------------------------------------------------

Value AsNative(Machine& m, int32_t table, int32_t index) {
    auto& t = m.NativeTable();
    auto it = t.find({table, index});
    if (it != t.end()) return Value(it->second);
    // Math's table answers every index: past its functions, one that
    // converts its two arguments and gives NaN.
    if (table == 200 && index >= 0) {
        Ref<FunctionObject> f = m.NewNative([](CallArgs& c) {
            // The results are dropped, but the conversions are still made because converting an
            // object can run script code.
            if (c.Count() > 0) c.m.ToNumber(c.Arg(0));
            if (c.Count() > 1) c.m.ToNumber(c.Arg(1));
            return Value(std::nan(""));
        });
        // Stored so that asking for the same index again gives the same function object.
        t[{table, index}] = f;
        return Value(f);
    }
    return Value();
}

namespace {

Value NativeTrace(CallArgs& c) {
    c.m.TraceLine(c.m.ToString(c.Arg(0)).View());
    return Value();
}

// A name of ASSetNative's list: a leading version ("6".."9", "10") hides it
// from older movies; a leading "1" alone is dropped.
Str NativeName(Machine& m, std::string_view n, uint16_t& flags) {
    flags = 0;
    // Tested ahead of the lone "1", or "10foo" would lose one digit and become "0foo". "10foo"
    // gives foo with the version 10 flag, "8foo" gives foo with the version 8 flag, and "1foo"
    // gives foo with none. A name that is a single digit is kept whole.
    if (n.size() > 2 && n[0] == '1' && n[1] == '0') {
        flags = prop::kVersion10;
        n.remove_prefix(2);
    } else if (n.size() > 1 && n[0] >= '6' && n[0] <= '9') {
        static const uint16_t kFlags[] = {prop::kVersion6, prop::kVersion7, prop::kVersion8,
                                          prop::kVersion9};
        flags = kFlags[n[0] - '6'];
        n.remove_prefix(1);
    } else if (n.size() > 1 && n[0] == '1') {
        n.remove_prefix(1);
    }
    return m.Intern(n);
}

// ASSetNative(obj, table, "a,b,c"[, first]) and ASSetNativeAccessor: each
// name takes the next index (accessors two: getter and setter), empty ones
// too.
Value SetNatives(CallArgs& c, bool accessors) {
    Machine& m = c.m;
    Object* o = c.Arg(0).ToObjectOrNull();
    if (!o || c.Count() < 3) return Value();
    int32_t table = m.ToInt32(c.Arg(1));
    Str list = m.ToString(c.Arg(2));
    int32_t index = c.Count() > 3 ? m.ToInt32(c.Arg(3)) : 0;
    std::string_view rest = list.View();
    // The body runs once more after the last comma. From index 5, "a,,b" gives a index 5 and b
    // index 7; as accessors from 0, "a,b" uses 0 and 1 for a, 2 and 3 for b.
    for (bool more = true; more;) {
        size_t comma = rest.find(',');
        std::string_view n = rest.substr(0, comma);
        more = comma != std::string_view::npos;
        rest = more ? rest.substr(comma + 1) : std::string_view{};
        m.Charge(1);
        if (!n.empty()) {
            uint16_t flags;
            Str name = NativeName(m, n, flags);
            if (accessors)
                o->PutAccessor(name, AsNative(m, table, index), AsNative(m, table, index + 1),
                               flags);
            else
                o->Put(name, AsNative(m, table, index), flags);
        }
        index += accessors ? 2 : 1;
    }
    return Value();
}

}  // namespace

void InstallNativeTable(Machine& m) {
    auto& t = m.NativeTable();
    auto put = [&](int32_t table, int32_t index, Object* on, std::string_view name) {
        // Only names that exist and hold functions are recorded, and it is the same object that
        // scripts reach by name. A missing one leaves its index without an entry.
        Property* p = on ? on->FindOwn(m.Intern(name), true) : nullptr;
        Object* f = p ? p->value.ToObjectOrNull() : nullptr;
        if (f && f->IsFunction())
            t[{table, index}] = Ref<FunctionObject>(static_cast<FunctionObject*>(f));
    };
    Object* g = m.Global();
    put(100, 0, g, "escape");
    put(100, 1, g, "unescape");
    t[{100, 4}] = m.NewNative(NativeTrace);
    Value math = m.GetOf(g, m.Intern("Math"), Value(g));
    const char* kMath[] = {"abs",   "min",  "max",  "sin",  "cos",   "atan2",
                           "tan",   "exp",  "log",  "sqrt", "round", "random",
                           "floor", "ceil", "atan", "asin", "acos",  "pow"};
    // The position in the list is the index, so the order must not change, and the count here must
    // match the number of names. The same holds for the Date list.
    for (int i = 0; i < 18; ++i)
        put(200, i, math.ToObjectOrNull(), kMath[i]);
    Object* date = m.Prototype("Date");
    const char* kDate[] = {"getFullYear",     "getYear",     "getMonth",          "getDate",
                           "getDay",          "getHours",    "getMinutes",        "getSeconds",
                           "getMilliseconds", "setFullYear", "setMonth",          "setDate",
                           "setHours",        "setMinutes",  "setSeconds",        "setMilliseconds",
                           "getTime",         "setTime",     "getTimezoneOffset", "toString",
                           "setYear"};
    for (int i = 0; i < 21; ++i)
        put(103, i, date, kDate[i]);
    // The variable the runtime's own set-up script left behind.
    g->Put(m.Intern("o"), Value::Null(), prop::kDontEnum);
    m.Method(g, "ASSetNative", [](CallArgs& c) { return SetNatives(c, false); });
    m.Method(g, "ASSetNativeAccessor", [](CallArgs& c) { return SetNatives(c, true); });
}

namespace {

Value LoadVarsCtor(CallArgs&) {
    return Value();
}

Value LoadVarsLoad(CallArgs& c) {
    // Without a URL nothing is queued and loaded keeps its value. Otherwise loaded is reset first,
    // so a script polling it does not take an earlier result for the new one; true means only that
    // the load was asked for.
    if (c.Count() == 0 || c.Arg(0).IsUndefined()) return Value(false);
    c.m.Set(c.thisValue, c.m.Intern("loaded"), Value(false));
    c.m.QueueLoad(c.thisValue, c.m.ToString(c.Arg(0)).String());
    return Value(true);
}

// Nothing is sent anywhere; the answer is read as a load of the URL, which
// succeeds only for a local file below the movie.
Value LoadVarsSendAndLoad(CallArgs& c) {
    if (c.Count() < 2 || !c.Arg(1).IsObject()) return Value(false);
    // The second argument receives the data: its loaded flag is reset and its onData is called,
    // not those of the object the method was called on.
    c.m.Set(c.Arg(1), c.m.Intern("loaded"), Value(false));
    c.m.QueueLoad(c.Arg(1), c.m.ToString(c.Arg(0)).String());
    return Value(true);
}

Value LoadVarsSend(CallArgs& c) {
    c.m.Notice("LoadVars.send ignored: " + c.m.ToString(c.Arg(0)).String());
    return Value(true);
}

std::string UrlEncode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        // Unsigned, because a negative char shifted right would index hex below its start. Each
        // byte other than an ASCII letter or digit becomes three characters: "a b" gives "a%20b".
        auto u = static_cast<unsigned char>(ch);
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        }
    }
    return out;
}

Value LoadVarsToString(CallArgs& c) {
    Object* o = c.This();
    if (!o) return Value(Str());
    std::string out;
    for (const Str& name : c.m.EnumerableNames(o)) {
        Value v = c.m.Get(c.thisValue, name);
        // Functions are left out, so handlers a script has put on the object do not end up in the
        // text.
        if (v.IsObject() && v.AsObject()->IsFunction()) continue;
        if (!out.empty()) out += '&';
        out += UrlEncode(name.View());
        out += '=';
        out += UrlEncode(c.m.ToString(v).View());
    }
    return Value(Str(out));
}

Value LoadVarsDecode(CallArgs& c) {
    if (Object* o = c.This()) c.m.DecodeVariables(o, c.m.ToString(c.Arg(0)).View());
    return Value();
}

Value LoadVarsOnData(CallArgs& c) {
    Machine& m = c.m;
    bool ok = !c.Arg(0).IsUndefined();
    // A script that replaces onData gets the raw text, and the decoding, the flag and the onLoad
    // call below then do not happen by themselves.
    if (ok) {
        if (Object* o = c.This()) m.DecodeVariables(o, m.ToString(c.Arg(0)).View());
    }
    // Set after decoding, so a variable called "loaded" in the file cannot override the real
    // outcome, and before onLoad, so that handler can read it.
    m.Set(c.thisValue, m.Intern("loaded"), Value(ok));
    Value arg(ok);
    m.CallMethod(c.thisValue, m.Intern("onLoad"), std::span<const Value>(&arg, 1));
    return Value();
}

// Reads what QueueLoad and RunLoads store on the object. The total is written only when data
// arrives, so while a first load is waiting these give 0 and undefined.
Value BytesLoaded(CallArgs& c) {
    return c.m.Get(c.thisValue, c.m.Intern("_bytesLoaded"));
}

Value BytesTotal(CallArgs& c) {
    return c.m.Get(c.thisValue, c.m.Intern("_bytesTotal"));
}

Value NoOp(CallArgs&) {
    return Value();
}

}  // namespace

void InstallLoadVars(Machine& m) {
    Ref<Object> proto = m.NewObject();
    m.DefineClass(m.Global(), "LoadVars", LoadVarsCtor, nullptr, proto);
    Object* p = proto.Get();
    m.Method(p, "load", LoadVarsLoad);
    m.Method(p, "send", LoadVarsSend);
    m.Method(p, "sendAndLoad", LoadVarsSendAndLoad);
    m.Method(p, "toString", LoadVarsToString);
    m.Method(p, "decode", LoadVarsDecode);
    m.Method(p, "onData", LoadVarsOnData);
    m.Method(p, "getBytesLoaded", BytesLoaded);
    m.Method(p, "getBytesTotal", BytesTotal);
    m.Method(p, "addRequestHeader", NoOp);
    // Kept on the prototype and out of enumeration, so a fresh object reads loaded as false while
    // toString does not list either default.
    p->Put(m.Intern("contentType"), Value(Str("application/x-www-form-urlencoded")),
           prop::kDontEnum);
    p->Put(m.Intern("loaded"), Value(false), prop::kDontEnum);
}

}  // namespace zel::swf::avm1
