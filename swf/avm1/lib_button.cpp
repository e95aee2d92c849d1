// Button: what scripts see of a button (SWF 6 on). Its display properties
// come from the display object as a clip's do; the rest are plain
// properties of Button.prototype, with the runtime's defaults.
#include <cmath>

#include "swf/avm1/clip_object.h"
#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

Value ButtonDepth(CallArgs& c) {
    ActionTarget* t = c.m.ToClip(c.thisValue);
    return t ? Value(static_cast<double>(t->Depth())) : Value();
}

// tabIndex of buttons: a 32-bit integer as the processor converts one (no number, or
// one out of range, the lowest); undefined unsets it.
Value GetTabIndex(CallArgs& c) {
    Object* o = c.thisValue.ToObjectOrNull();
    if (!o || o->Kind() != ObjectKind::Clip) return Value();
    return static_cast<ClipObject*>(o)->FieldState().tabIndex;
}

Value SetTabIndex(CallArgs& c) {
    Object* o = c.thisValue.ToObjectOrNull();
    if (!o || o->Kind() != ObjectKind::Clip) return Value();
    Value& kept = static_cast<ClipObject*>(o)->FieldState().tabIndex;
    if (c.Arg(0).IsUndefined()) {
        kept = Value();
        return Value();
    }
    double d = std::trunc(c.m.ToNumber(c.Arg(0)));
    kept = Value(d >= -2147483648.0 && d <= 2147483647.0 ? d : -2147483648.0);
    return Value();
}

Value ButtonCtor(CallArgs&) {
    return Value();
}

}  // namespace

void InstallButton(Machine& m) {
    Ref<Object> proto = m.NewObject();
    m.DefineClass(m.Global(), "Button", ButtonCtor, nullptr, proto);
    Object* p = proto.Get();
    m.Method(p, "getDepth", ButtonDepth, prop::kHidden | prop::kVersion6);
    p->Put(m.Intern("useHandCursor"), Value(true), prop::kDontEnum);
    p->Put(m.Intern("enabled"), Value(true), prop::kDontEnum);
    p->PutAccessor(m.Intern("tabIndex"), Value(m.NewNative(GetTabIndex)),
                   Value(m.NewNative(SetTabIndex)), prop::kVersion6);
}

}  // namespace zel::swf::avm1
