// Object and Function.
#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

// Installed as both the plain call and the constructor of Object, so `Object(v)` and `new
// Object(v)` take the same path: a value that is neither undefined nor null goes through Box,
// anything else gives a fresh empty object.
Value ObjectCall(CallArgs& c) {
    if (c.Count() > 0 && !c.Arg(0).IsNullish()) {
        Ref<Object> o = c.m.Box(c.Arg(0));
        return Value(o);
    }
    return Value(c.m.NewObject());
}

Value ObjectToString(CallArgs& c) {
    Object* o = c.This();
    if (o && o->IsFunction()) return Value(Str("[type Function]"));
    return Value(Str("[object Object]"));
}

Value ObjectValueOf(CallArgs& c) {
    return c.thisValue;
}

Value HasOwnProperty(CallArgs& c) {
    Object* o = c.This();
    // Without the count test a missing argument would be turned into a string and looked up as a
    // name.
    if (!o || c.Count() == 0) return Value(false);
    return Value(c.m.HasOwn(o, c.m.ToString(c.Arg(0))));
}

Value IsPrototypeOf(CallArgs& c) {
    Object* o = c.This();
    Object* v = c.Arg(0).ToObjectOrNull();
    if (!o || !v) return Value(false);
    int n = 0;
    // Starts at v's prototype, so an object is not reported as its own prototype merely for being
    // itself. Scripts can link prototypes into a ring; the count ends the walk after 256 objects,
    // and a match further up answers false.
    for (Object* p = v->ProtoObject(); p && n < 256; p = p->ProtoObject(), ++n)
        if (p == o) return Value(true);
    return Value(false);
}

Value PropertyIsEnumerable(CallArgs& c) {
    Object* o = c.This();
    if (!o) return Value(false);
    Str name = c.m.ToString(c.Arg(0));
    // Special names are answered first because they count as enumerable whatever FindOwn would
    // say.
    if (o->HasSpecial(c.m, name)) return Value(true);
    Property* p = o->FindOwn(name, c.m.CaseSensitive());
    return Value(p && !(p->flags & prop::kDontEnum) && prop::VisibleIn(p->flags, c.m.Version()));
}

Value AddProperty(CallArgs& c) {
    Object* o = c.This();
    if (!o || c.Count() < 2) return Value(false);
    Str name = c.m.ToString(c.Arg(0));
    if (name.Empty()) return Value(false);
    Object* getter = c.Arg(1).ToObjectOrNull();
    if (!getter || !getter->IsFunction()) return Value(false);
    // An omitted setter is undefined, which the test below refuses: a read-only property needs an
    // explicit null as third argument.
    Value setter = c.Arg(2);
    Object* s = setter.ToObjectOrNull();
    // The setter must be a function or null.
    if (!setter.IsNull() && (!s || !s->IsFunction())) return Value(false);
    bool cs = c.m.CaseSensitive();
    Property* p = o->FindOwn(name, cs);
    if (p) {
        // The value stays beside the accessor (the array methods read it).
        p->accessor = std::make_unique<Accessor>(Accessor{c.Arg(1), s ? setter : Value()});
        // Keeps the flags it had; a read-only one becomes writable through its setter.
        p->flags = static_cast<uint16_t>(p->flags & ~prop::kReadOnly);
    } else {
        // A new property starts with no flags, so it is enumerable. A null setter is stored as
        // undefined, as in the branch above.
        o->PutAccessor(name, c.Arg(1), s ? setter : Value(), 0);
    }
    return Value(true);
}

Value Watch(CallArgs& c) {
    Object* o = c.This();
    if (!o || c.Count() < 2) return Value(false);
    Object* cb = c.Arg(1).ToObjectOrNull();
    if (!cb || !cb->IsFunction()) return Value(false);
    Str name = c.m.ToString(c.Arg(0));
    auto& ws = o->EnsureWatches();
    // A name holds one watch: watching it again swaps callback and user data in place, and only an
    // unknown name is appended.
    for (auto& w : ws) {
        if (Str::Equal(w.name, name, c.m.CaseSensitive())) {
            w.callback = c.Arg(1);
            w.userData = c.Arg(2);
            return Value(true);
        }
    }
    ws.push_back({name, c.Arg(1), c.Arg(2)});
    return Value(true);
}

Value Unwatch(CallArgs& c) {
    Object* o = c.This();
    if (!o || !o->Watches()) return Value(false);
    Str name = c.m.ToString(c.Arg(0));
    auto& ws = *o->Watches();
    for (auto it = ws.begin(); it != ws.end(); ++it) {
        if (Str::Equal(it->name, name, c.m.CaseSensitive())) {
            // Erasing invalidates the iterator, so the loop must be left at once.
            ws.erase(it);
            return Value(true);
        }
    }
    return Value(false);
}

Value RegisterClass(CallArgs& c) {
    if (c.Count() < 2) return Value(false);
    // The table of the running code's side of SWF 7; a SWF 6 movie's names
    // match in any case.
    std::string name = c.m.ToString(c.Arg(0)).String();
    if (c.m.Version() <= 6)
        for (char& ch : name)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // Comes after the case folding so that removal finds the key registration stored: in a SWF 6
    // movie both "MyClip" and "myclip" become "myclip". The answer is true even when nothing was
    // registered under the name.
    if (c.Arg(1).IsNullish()) {
        c.m.RegisteredClasses().erase(name);
        return Value(true);
    }
    Object* f = c.Arg(1).ToObjectOrNull();
    if (!f || !f->IsFunction()) return Value(false);
    c.m.RegisteredClasses()[name] = c.Arg(1);
    return Value(true);
}

// Function.prototype.call(thisObject, args...).
// `this` of call and apply: a primitive boxed; undefined, null or what no
// class boxes is _global.
Value CallThis(CallArgs& c) {
    const Value& v = c.Arg(0);
    if (v.IsObject()) return v;
    Ref<Object> o = v.IsNullish() ? Ref<Object>() : c.m.ToObject(v);
    return o ? Value(o) : Value(c.m.Global());
}

Value FunctionCall(CallArgs& c) {
    Value self = CallThis(c);
    // subspan(1) is not allowed on an empty span, hence the size test; `f.call()` and `f.call(o)`
    // both pass no arguments on.
    std::span<const Value> rest = c.args.size() > 1 ? c.args.subspan(1) : std::span<const Value>();
    // thisValue is the function that `call` was invoked on; self is the `this` it will see.
    return c.m.Call(c.thisValue, self, rest);
}

Value FunctionApply(CallArgs& c) {
    Value self = CallThis(c);
    std::vector<Value> args;
    // Any object with a length serves as the argument list, not just arrays. A second argument
    // that is no object leaves the list empty, and the function is still called.
    if (c.Arg(1).IsObject()) {
        Value len = c.m.Get(c.Arg(1), c.m.N().length);
        double n = c.m.ToNumber(len);
        // NaN, negative and infinite lengths give 0, fractions are cut and large values capped:
        // 2.7 reads 2 elements, 100000 reads 65535. The tests must precede the cast, which is
        // undefined for values size_t cannot hold.
        size_t count = n > 0 && std::isfinite(n) ? static_cast<size_t>(std::min(n, 65535.0)) : 0;
        for (size_t i = 0; i < count; ++i) {
            // The script chooses the length, so the work is charged element by element rather than
            // once per call.
            c.m.Charge(1);
            args.push_back(c.m.Get(c.Arg(1), c.m.IndexName(i)));
        }
    }
    return c.m.Call(c.thisValue, self, args);
}

Value FunctionCtor(CallArgs& c) {
    // new Function() makes a function that does nothing.
    (void)c;
    // Arguments are ignored, so source text passed to the constructor is never compiled.
    return Value(c.m.NewNative([](CallArgs&) { return Value(); }));
}

// super() into Function gives back its argument.
Value FunctionNew(CallArgs& c) {
    if (c.This()) return c.Arg(0);
    return FunctionCtor(c);
}

Value AsSetPropFlags(CallArgs& c) {
    Object* o = c.Arg(0).ToObjectOrNull();
    if (!o || c.Count() < 3) return Value();
    // Flags are 16 bits wide, so the number is cut to its low half: -1 selects all sixteen bits.
    // The mask to clear is optional and defaults to none.
    auto set = static_cast<uint16_t>(c.m.ToInt32(c.Arg(2)));
    auto clear = static_cast<uint16_t>(c.Count() > 3 ? c.m.ToInt32(c.Arg(3)) : 0);
    c.m.SetPropFlags(o, c.Arg(1), set, clear);
    return Value();
}

}  // namespace

void InstallObject(Machine& m) {
    Object* proto = m.ObjectPrototype();
    Ref<FunctionObject> ctor =
        m.DefineClass(m.Global(), "Object", ObjectCall, ObjectCall, Ref<Object>(proto));
    m.Method(proto, "toString", ObjectToString);
    m.Method(proto, "toLocaleString", ObjectToString);
    m.Method(proto, "valueOf", ObjectValueOf);
    // From here on the methods carry kVersion6, the kind of flag that prop::VisibleIn weighs
    // against the movie's version; the three above are added without naming it.
    m.Method(proto, "hasOwnProperty", HasOwnProperty, prop::kHidden | prop::kVersion6);
    m.Method(proto, "isPrototypeOf", IsPrototypeOf, prop::kHidden | prop::kVersion6);
    m.Method(proto, "isPropertyEnumerable", PropertyIsEnumerable, prop::kHidden | prop::kVersion6);
    m.Method(proto, "addProperty", AddProperty, prop::kHidden | prop::kVersion6);
    m.Method(proto, "watch", Watch, prop::kHidden | prop::kVersion6);
    m.Method(proto, "unwatch", Unwatch, prop::kHidden | prop::kVersion6);
    m.Method(ctor.Get(), "registerClass", RegisterClass, prop::kHidden | prop::kVersion6);
    m.Method(m.Global(), "ASSetPropFlags", AsSetPropFlags);
    ctor->onSelf = true;
    // Has to run after the Method calls on proto, since it marks just the functions present at
    // this moment; one added below would be missed. registerClass sits on the constructor and is
    // not reached by the loop.
    for (Property& p : proto->Props().Entries())
        if (Object* f = p.value.ToObjectOrNull(); f && f->IsFunction())
            static_cast<FunctionObject*>(f)->onSelf = true;
}

void InstallFunction(Machine& m) {
    Object* proto = m.FunctionPrototype();
    // A plain call goes to FunctionCtor, while construction and super() go to FunctionNew, which
    // tells the two apart by whether `this` already exists.
    Ref<FunctionObject> ctor = m.DefineClass(m.Global(), "Function", FunctionCtor, FunctionNew,
                                             Ref<Object>(proto), prop::kHidden | prop::kVersion6);
    m.Method(proto, "call", FunctionCall, prop::kHidden | prop::kVersion6);
    m.Method(proto, "apply", FunctionApply, prop::kHidden | prop::kVersion6);
    (void)ctor;
}

}  // namespace zel::swf::avm1
