// Error, timers, ASnative, and variables loaded from files.
#include <algorithm>
#include <cmath>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {

std::string Unescape(std::string_view s);

namespace {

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
    proto->Put(m.N().message, Value(Str("Error")), prop::kDontEnum);
    proto->Put(m.N().name, Value(Str("Error")), prop::kDontEnum);
    m.Method(proto.Get(), "toString", ErrorToString);
}

// ---- Timers --------------------------------------------------------------------

int32_t Machine::AddTimer(Value fn, Value thisValue, Str method, std::vector<Value> args,
                          double delay, bool repeat) {
    if (timers_.size() >= 10000) return 0;
    if (!std::isfinite(delay) || delay < 0) delay = 0;
    Timer t;
    t.id = nextTimerId_++;
    t.fn = std::move(fn);
    t.thisValue = std::move(thisValue);
    t.method = std::move(method);
    t.args = std::move(args);
    // Intervals shorter than a millisecond run as often as the frames let them.
    t.interval = std::max(delay, 1.0);
    t.due = time_ + t.interval;
    t.repeat = repeat;
    timers_.push_back(std::move(t));
    return timers_.back().id;
}

bool Machine::RemoveTimer(int32_t id) {
    auto it =
        std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.id == id; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
}

void Machine::AdvanceTime(double ms) {
    time_ = ms;
    framesTime_ = ms;
    RunTimers();
}

void Machine::QueueLoad(Value target, std::string url) {
    if (loads_.size() >= 1000) return;
    PendingLoad l;
    l.target = std::move(target);
    l.url = std::move(url);
    loads_.push_back(std::move(l));
}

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
                                    if (!l.movie) return false;
                                    ActionTarget* t = ToClip(l.target);
                                    return target ? t == target : (!t && l.level == level);
                                }),
                 loads_.end());
    return stage_->UnloadMovie(target, level);
}

bool Machine::FrameActionsDone() {
    bool did = false;
    if (!disabled_) SyncTextFields();
    if (!pendingInits_.empty()) {
        // onLoadInit after the loaded movies' first frames, the newest first.
        auto inits = std::move(pendingInits_);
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
    return did;
}

// A URL as the runtime reports it: relative ones against the movie's own.
std::string Machine::ResolveUrl(ActionTarget* from, const std::string& url) {
    size_t colon = url.find(':');
    size_t slash = url.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return url;
    std::string base = from ? from->Url() : std::string();
    for (ActionTarget* p = from; base.empty() && p; p = p->Parent())
        base = p->Url();
    if (base.empty() && stage_ && stage_->LevelRoot(0)) base = stage_->LevelRoot(0)->Url();
    size_t cut = base.rfind('/');
    return cut == std::string::npos ? url : base.substr(0, cut + 1) + url;
}

void Machine::LoadMovieNow(PendingLoad& l) {
    std::string data;
    bool ok = !l.url.empty() && host_.loadFile && host_.loadFile(l.url, data);
    ActionTarget* t = ToClip(l.target);
    if (l.target.IsObject() && !t) return;  // the clip went meanwhile
    Value where = t ? ClipValue(t) : Value();
    auto tell = [&](const char* event, std::vector<Value> more) {
        if (l.loader.IsUndefined()) return;
        std::vector<Value> args{Value(Str(event)), where};
        args.insert(args.end(), more.begin(), more.end());
        RunGuarded([&] { CallMethod(l.loader, Intern("broadcastMessage"), args); });
    };
    if (!t && stage_) {
        // A level comes into being (empty) as its load starts.
        ActionTarget* lv = stage_->LevelRoot(l.level);
        if (!lv && ok) lv = stage_->LoadMovie(nullptr, l.level, {}, l.url);
        if (lv) where = ClipValue(lv);
    }
    std::string url = ResolveUrl(t ? t : (stage_ ? stage_->LevelRoot(0) : nullptr), l.url);
    if (ActionTarget* at = ToClip(where)) at->SetUrl(url);
    if (!ok) {
        Notice("load refused or missing: " + l.url);
        tell("onLoadError", {Value(Str("URLNotFound")), Value(0.0)});
        return;
    }
    // Data that is no movie counts no bytes.
    bool movie = data.size() >= 3 && (data[0] == 'F' || data[0] == 'C' || data[0] == 'Z') &&
                 data[1] == 'W' && data[2] == 'S';
    auto size = movie ? static_cast<double>(data.size()) : 0.0;
    tell("onLoadStart", {});
    tell("onLoadProgress", {Value(size), Value(size)});
    tell("onLoadComplete", {Value(0.0)});
    t = ToClip(l.target);  // the handlers may have moved things
    if (l.target.IsObject() && !t) return;
    if (!stage_) return;
    // The clip's _lockroot stays with the movie that takes its place.
    ClipObject* before = t ? BindingObject(t) : nullptr;
    bool lockRoot = before && before->lockRoot;
    ActionTarget* loaded = stage_->LoadMovie(
        t, t ? -1 : l.level,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), url);
    if (loaded && lockRoot) BindingObject(loaded)->lockRoot = true;
    if (loaded && !l.loader.IsUndefined()) pendingInits_.emplace_back(l.loader, ClipValue(loaded));
}

void Machine::RunLoads() {
    if (disabled_) return;
    std::vector<PendingLoad> loads = std::move(loads_);
    loads_.clear();
    for (PendingLoad& l : loads) {
        if (l.movie) {
            LoadMovieNow(l);
            continue;
        }
        std::string data;
        bool ok = !l.url.empty() && host_.loadFile && host_.loadFile(l.url, data);
        if (!ok && !l.url.empty()) Notice("load refused or missing: " + l.url);
        RunGuarded([&] {
            Value arg = ok ? Value(Str(data)) : Value();
            CallMethod(l.target, Intern("onData"), std::span<const Value>(&arg, 1));
        });
    }
}

void Machine::RunTimers() {
    if (disabled_) return;
    // Each due timer runs once per call; those added meanwhile wait.
    std::vector<int32_t> due;
    for (const Timer& t : timers_)
        if (t.due <= time_) due.push_back(t.id);
    for (int32_t id : due) {
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.id == id; });
        if (it == timers_.end()) continue;
        Timer t = *it;
        if (t.repeat) {
            it->due = std::max(it->due + it->interval, time_ - it->interval + 1);
            if (it->due <= time_) it->due = time_ + it->interval;
        } else {
            timers_.erase(it);
        }
        RunGuarded([&] {
            if (t.method.Empty()) {
                Call(t.fn, t.thisValue, t.args);
            } else {
                CallMethod(t.thisValue, t.method, t.args);
            }
        });
    }
    heap_.MaybeCollect();
}

// ---- Variables from files --------------------------------------------------------------

void Machine::DecodeVariables(Object* into, std::string_view text) {
    Value self(into);
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        std::string name = Unescape(pair.substr(0, eq));
        std::string value =
            eq == std::string_view::npos ? std::string() : Unescape(pair.substr(eq + 1));
        if (name.empty()) continue;
        Set(self, Intern(name), Value(Str(value)));
    }
}

void Machine::LoadVariablesInto(ActionTarget* t, std::string_view url) {
    std::string data;
    if (!host_.loadFile || !host_.loadFile(url, data)) {
        Notice("load refused: " + std::string(url));
        return;
    }
    ClipObject* o = BindingObject(t);
    if (!o) return;
    DecodeVariables(o, data);
    ClipEvent(*t, clip_events::kData);
}

// ---- ASnative -----------------------------------------------------------------

Value AsNative(Machine& m, int32_t table, int32_t index) {
    (void)m;
    (void)table;
    (void)index;
    return Value();
}

namespace {

Value LoadVarsCtor(CallArgs&) {
    return Value();
}

Value LoadVarsLoad(CallArgs& c) {
    if (c.Count() == 0 || c.Arg(0).IsUndefined()) return Value(false);
    c.m.Set(c.thisValue, c.m.Intern("loaded"), Value(false));
    c.m.QueueLoad(c.thisValue, c.m.ToString(c.Arg(0)).String());
    return Value(true);
}

// Nothing is sent anywhere; the answer is read as a load of the URL, which
// succeeds only for a local file below the movie.
Value LoadVarsSendAndLoad(CallArgs& c) {
    if (c.Count() < 2 || !c.Arg(1).IsObject()) return Value(false);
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
    if (ok) {
        if (Object* o = c.This()) m.DecodeVariables(o, m.ToString(c.Arg(0)).View());
    }
    m.Set(c.thisValue, m.Intern("loaded"), Value(ok));
    Value arg(ok);
    m.CallMethod(c.thisValue, m.Intern("onLoad"), std::span<const Value>(&arg, 1));
    return Value();
}

Value Zero(CallArgs&) {
    return Value(0.0);
}

Value NoOp(CallArgs&) {
    return Value();
}

}  // namespace

void InstallLoadVars(Machine& m) {
    Ref<Object> proto = m.NewObject();
    m.DefineClass(m.Global(), "LoadVars", LoadVarsCtor, nullptr, proto,
                  prop::kHidden | prop::kVersion6);
    Object* p = proto.Get();
    m.Method(p, "load", LoadVarsLoad);
    m.Method(p, "send", LoadVarsSend);
    m.Method(p, "sendAndLoad", LoadVarsSendAndLoad);
    m.Method(p, "toString", LoadVarsToString);
    m.Method(p, "decode", LoadVarsDecode);
    m.Method(p, "onData", LoadVarsOnData);
    m.Method(p, "getBytesLoaded", Zero);
    m.Method(p, "getBytesTotal", Zero);
    m.Method(p, "addRequestHeader", NoOp);
    p->Put(m.Intern("contentType"), Value(Str("application/x-www-form-urlencoded")),
           prop::kDontEnum);
    p->Put(m.Intern("loaded"), Value(false), prop::kDontEnum);
}

}  // namespace zel::swf::avm1
