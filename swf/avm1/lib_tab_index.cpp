// The tab index of clips (a field's is TextField's own, a button's
// Button's): the runtime converts what it is given to a 32-bit integer.
#include <cmath>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

ClipObject* TabObject(CallArgs& c, bool* isClip = nullptr) {
    Object* o = c.thisValue.ToObjectOrNull();
    ActionTarget* t = c.m.ToClip(c.thisValue);
    if (!o || o->Kind() != ObjectKind::Clip || !t || t->Kind() != TargetKind::Clip) return nullptr;
    if (isClip) *isClip = t->Kind() == TargetKind::Clip;
    return static_cast<ClipObject*>(o);
}

Value GetTabIndex(CallArgs& c) {
    ClipObject* o = TabObject(c);
    return o ? o->FieldState().tabIndex : Value();
}

Value SetTabIndex(CallArgs& c) {
    bool isClip = false;
    ClipObject* o = TabObject(c, &isClip);
    if (!o) return Value();
    const Value& v = c.Arg(0);
    // A clip keeps what it is given until it takes part in tab order (its
    // tabEnabled set), as the runtime's references show.
    bool plain = isClip && !c.m.HasOwn(o, c.m.Intern("tabEnabled"));
    if (v.IsUndefined() || plain) {
        o->FieldState().tabIndex = v;
        return Value();
    }
    // A 32-bit integer; what does not fit (NaN too) reads as the smallest.
    double d = std::trunc(c.m.ToNumber(v));
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) d = -2147483648.0;
    o->FieldState().tabIndex = Value(d);
    return Value();
}

}  // namespace

void InstallTabIndex(Machine& m) {
    // Not listed, unlike a button's.
    if (Object* p = m.Prototype("MovieClip"))
        p->PutAccessor(m.Intern("tabIndex"), Value(m.NewNative(GetTabIndex)),
                       Value(m.NewNative(SetTabIndex)), prop::kDontEnum);
}

}  // namespace zel::swf::avm1
