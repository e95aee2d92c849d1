// Button: what scripts see of a button (SWF 6 on). Its display properties
// come from the display object as a clip's do; the rest are plain
// properties of Button.prototype, with the runtime's defaults.
#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

Value ButtonDepth(CallArgs& c) {
    ActionTarget* t = c.m.ToClip(c.thisValue);
    return t ? Value(static_cast<double>(t->Depth())) : Value();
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
}

}  // namespace zel::swf::avm1
