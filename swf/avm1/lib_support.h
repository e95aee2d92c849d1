// Small helpers that the library's classes of the player's surroundings
// share (packages of `flash`, broadcasters, list arguments).
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {

// flash.<name>, made (hidden, for SWF 8 and later as `flash` is) when missing.
inline Object* FlashPackage(Machine& m, std::string_view name) {
    Object* flash = m.Get(Value(m.Global()), m.Intern("flash")).ToObjectOrNull();
    if (!flash) {
        Ref<Object> made = m.NewObject();
        m.Global()->Put(m.Intern("flash"), Value(made), prop::kHidden | prop::kVersion8);
        flash = made.Get();
    }
    Str key = m.Intern(name);
    if (Object* p = m.Get(Value(flash), key).ToObjectOrNull()) return p;
    Ref<Object> p = m.NewObject();
    flash->Put(key, Value(p), prop::kHidden);
    return p.Get();
}

// Makes `o` a broadcaster, as AsBroadcaster.initialize does.
inline void InitBroadcaster(Machine& m, const Value& o) {
    Value b = m.Get(Value(m.Global()), m.Intern("AsBroadcaster"));
    m.CallMethod(b, m.Intern("initialize"), std::span<const Value>(&o, 1));
}

// o.broadcastMessage(event, args...).
inline void Broadcast(Machine& m, const Value& o, std::string_view event,
                      std::initializer_list<Value> args) {
    std::vector<Value> all{Value(m.Intern(event))};
    all.insert(all.end(), args.begin(), args.end());
    m.CallMethod(o, m.Intern("broadcastMessage"), all);
}

// The length of an array-like value, as its `length` converts (0 when none).
inline int64_t LengthOf(Machine& m, const Value& v) {
    double n = m.ToNumber(m.Get(v, m.N().length));
    return n > 0 && n < 4294967296.0 ? static_cast<int64_t>(n) : 0;
}

}  // namespace zel::swf::avm1
