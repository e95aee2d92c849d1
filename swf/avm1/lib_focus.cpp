// Selection and the keyboard focus, as scripts move it: Selection's methods,
// the focus events of fields, buttons and clips, and the tab index of
// buttons and clips. No key ever moves the focus in a saver; only scripts do.
#include <cmath>

#include "swf/avm1/internal.h"
#include "swf/avm1/lib_support.h"
#include "swf/text/edit_text.h"

namespace zel::swf::avm1 {
namespace {

bool IsFocusable(Machine& m, ActionTarget* t) {
    if (!t || t->IsRemoved()) return false;
    if (t->Kind() == TargetKind::TextField || t->Kind() == TargetKind::Button) return true;
    // A clip takes the focus when a script allows it.
    Value v = m.ClipValue(t);
    return m.ToBoolean(m.Get(v, m.Intern("focusEnabled")));
}

// Buttons and clips with the focus show it as the pointer over them would.
bool RollsOver(ActionTarget* t) {
    return t && (t->Kind() == TargetKind::Button || t->Kind() == TargetKind::Clip);
}

// A field's state and its text's length; nullptr for other objects.
TextFieldState* FieldStateOf(Machine& m, ActionTarget* t, size_t& length) {
    text::EditText* f = t ? t->EditTextField() : nullptr;
    ClipObject* o = f ? m.BindingObject(t) : nullptr;
    if (!o) return nullptr;
    length = f->Length();
    return &o->FieldState();
}

Value TargetValue(Machine& m, ActionTarget* t) {
    return t ? m.ClipValue(t) : Value::Null();
}

Value GetFocus(CallArgs& c) {
    ActionTarget* f = c.m.Focus();
    return f ? Value(Str(c.m.DotPath(f))) : Value::Null();
}

Value SetFocus(CallArgs& c) {
    Machine& m = c.m;
    const Value& v = c.Arg(0);
    ActionTarget* t = nullptr;
    if (!v.IsNullish()) {
        t = m.ToClip(v);
        if (!IsFocusable(m, t)) return Value(false);
    }
    m.SetFocus(t);
    return Value(true);
}

// The selection of the focused field: [begin, end), clamped to its text.
TextFieldState* FocusedField(Machine& m, size_t& length) {
    return FieldStateOf(m, m.Focus(), length);
}

Value Index(CallArgs& c, int which) {
    size_t n = 0;
    TextFieldState* st = FocusedField(c.m, n);
    if (!st) return Value(-1.0);
    auto clamp = [&](int32_t i) { return static_cast<double>(std::clamp<int64_t>(i, 0, n)); };
    double b = clamp(st->selectionBegin), e = clamp(st->selectionEnd);
    return Value(which == 0 ? std::min(b, e) : which == 1 ? std::max(b, e) : e);
}

Value GetBeginIndex(CallArgs& c) {
    return Index(c, 0);
}
Value GetEndIndex(CallArgs& c) {
    return Index(c, 1);
}
Value GetCaretIndex(CallArgs& c) {
    return Index(c, 2);
}

Value SetSelection(CallArgs& c) {
    size_t n = 0;
    TextFieldState* st = FocusedField(c.m, n);
    if (!st || c.Count() < 2) return Value();
    auto index = [&](const Value& v) {
        double d = c.m.ToNumber(v);
        if (!std::isfinite(d)) d = 0;
        return static_cast<int32_t>(std::clamp(std::trunc(d), 0.0, static_cast<double>(n)));
    };
    st->selectionBegin = index(c.Arg(0));
    st->selectionEnd = index(c.Arg(1));
    return Value();
}

// ---- Tab indexes of buttons and clips ----------------------------------------------

ClipObject* TabObject(CallArgs& c) {
    Object* o = c.thisValue.ToObjectOrNull();
    ActionTarget* t = c.m.ToClip(c.thisValue);
    if (!o || o->Kind() != ObjectKind::Clip || !t || t->Kind() == TargetKind::TextField)
        return nullptr;
    return static_cast<ClipObject*>(o);
}

Value GetTabIndex(CallArgs& c) {
    ClipObject* o = TabObject(c);
    return o ? o->FieldState().tabIndex : Value();
}

Value SetTabIndex(CallArgs& c) {
    ClipObject* o = TabObject(c);
    if (!o) return Value();
    const Value& v = c.Arg(0);
    // A clip keeps what it is given until it takes part in tab order (its
    // tabEnabled set), as the runtime's references show.
    bool plain = c.m.ToClip(c.thisValue)->Kind() == TargetKind::Clip &&
                 !c.m.HasOwn(o, c.m.Intern("tabEnabled"));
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

ActionTarget* Machine::Focus() {
    // The object itself, never another clip found at its path later.
    Object* o = focus_.ToObjectOrNull();
    ActionTarget* t =
        o && o->Kind() == ObjectKind::Clip ? static_cast<ClipObject*>(o)->Live() : nullptr;
    if (t && !t->IsRemoved()) return t;
    focus_ = Value::Null();
    return nullptr;
}

void Machine::SetFocus(ActionTarget* t) {
    ActionTarget* old = Focus();
    Value oldValue = TargetValue(*this, old), newValue = TargetValue(*this, t);
    // The pointer's events of the old and new object follow the frame's
    // scripts, even when the focus stays where it was.
    if (RollsOver(old)) Defer([this, oldValue] { CallMethod(oldValue, Intern("onRollOut"), {}); });
    if (RollsOver(t)) Defer([this, newValue] { CallMethod(newValue, Intern("onRollOver"), {}); });
    size_t length = 0;
    if (TextFieldState* st = FieldStateOf(*this, t, length)) {
        // A field given the focus (again) selects all its text.
        st->selectionBegin = 0;
        st->selectionEnd = static_cast<int32_t>(length);
    }
    if (old == t) return;
    focus_ = t ? newValue : Value::Null();
    if (old) CallMethod(oldValue, Intern("onKillFocus"), std::span<const Value>(&newValue, 1));
    if (t) CallMethod(newValue, Intern("onSetFocus"), std::span<const Value>(&oldValue, 1));
    if (selection_.IsObject()) Broadcast(*this, selection_, "onSetFocus", {oldValue, newValue});
}

void Machine::FocusLeaves(ActionTarget& t) {
    ActionTarget* f = focus_.IsObject() ? Focus() : nullptr;
    for (ActionTarget* p = f; p; p = p->Parent()) {
        if (p == &t) {
            RunGuarded([&] { SetFocus(nullptr); });
            return;
        }
    }
}

void InstallFocus(Machine& m) {
    Ref<Object> sel = m.NewObject();
    m.Global()->Put(m.Intern("Selection"), Value(sel), prop::kDontEnum);
    Object* s = sel.Get();
    uint16_t flags = prop::kHidden | prop::kReadOnly;
    m.Method(s, "getBeginIndex", GetBeginIndex, flags);
    m.Method(s, "getEndIndex", GetEndIndex, flags);
    m.Method(s, "getCaretIndex", GetCaretIndex, flags);
    m.Method(s, "getFocus", GetFocus, flags);
    m.Method(s, "setFocus", SetFocus, flags);
    m.Method(s, "setSelection", SetSelection, flags);
    InitBroadcaster(m, Value(sel));
    m.SetSelectionObject(Value(sel));

    for (const char* cls : {"Button", "MovieClip"}) {
        Object* p = m.Prototype(cls);
        if (!p) continue;
        // A button's is listed, a clip's not.
        uint16_t f = std::string_view(cls) == "Button" ? 0 : prop::kDontEnum;
        p->PutAccessor(m.Intern("tabIndex"), Value(m.NewNative(GetTabIndex)),
                       Value(m.NewNative(SetTabIndex)), f);
    }
}

}  // namespace zel::swf::avm1
