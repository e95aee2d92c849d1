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

void Machine::RunTimers() {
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

void InstallDate(Machine&) {}
void InstallGeom(Machine&) {}
void InstallSystem(Machine&) {}
void InstallXml(Machine&) {}
void InstallLoadVars(Machine&) {}
void InstallSharedObject(Machine&) {}
void InstallBroadcaster(Machine&) {}
void InstallStageKeyMouse(Machine&) {}
void InstallColor(Machine&) {}

}  // namespace zel::swf::avm1
