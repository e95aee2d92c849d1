// Selection: the keyboard focus as scripts move it (no key or pointer moves
// it in a saver), the focused field's selection, and the events of a change.
#include <algorithm>
#include <cmath>

#include "swf/avm1/clip_object.h"
#include "swf/avm1/internal.h"
#include "swf/text/edit_text.h"

namespace zel::swf::avm1 {
namespace {

ActionTarget* Focused(Machine& m) {
    auto* o = static_cast<ClipObject*>(m.focus.Get());
    ActionTarget* t = o ? o->Live() : nullptr;
    return t && !t->IsRemoved() ? t : nullptr;
}

Value FocusValue(Machine& m) {
    return m.focus ? Value(m.focus.Get()) : Value::Null();
}

// obj.name(args) when obj has such a function.
void CallIfThere(Machine& m, const Value& obj, const char* name, std::vector<Value> args) {
    Object* o = obj.ToObjectOrNull();
    if (!o) return;
    Str n = m.Intern(name);
    m.RunGuarded([&] {
        Value fn;
        if (m.Lookup(o, n, obj, fn) && fn.IsObject() && fn.AsObject()->IsFunction())
            m.CallMethod(obj, n, args);
    });
}

// What the runtime lets scripts focus: fields and buttons, and clips that
// ask for it.
bool Focusable(Machine& m, ActionTarget* t) {
    if (!t || t->IsRemoved()) return false;
    if (t->Kind() != TargetKind::Clip) return true;
    Value self = m.ClipValue(t);
    Value enabled;
    m.RunGuarded([&] { enabled = m.Get(self, m.Intern("focusEnabled")); });
    return m.ToBoolean(enabled);
}

// The focus moves to `to` (nullptr: nowhere), the old one told first.
void MoveFocus(Machine& m, ActionTarget* to) {
    ActionTarget* from = Focused(m);
    Value old = from ? FocusValue(m) : Value::Null();
    // Buttons and clips hear of the focus rectangle coming and going, after
    // the frame's scripts, at each call.
    if (from && from->Kind() != TargetKind::TextField)
        m.Defer([&m, o = Ref<Object>(old.ToObjectOrNull())] {
            CallIfThere(m, Value(o.Get()), "onRollOut", {});
        });
    Value now = to ? m.ClipValue(to) : Value::Null();
    if (to && to->Kind() != TargetKind::TextField)
        m.Defer([&m, o = Ref<Object>(now.ToObjectOrNull())] {
            CallIfThere(m, Value(o.Get()), "onRollOver", {});
        });
    if (to && to->Kind() == TargetKind::TextField) {
        // A field given the focus has all its text selected, again too.
        if (auto* o = static_cast<ClipObject*>(now.ToObjectOrNull())) {
            TextFieldState& st = o->FieldState();
            st.selBegin = 0;
            const text::EditText* f = to->EditTextField();
            st.selEnd = f ? f->Length() : 0;
        }
    }
    if (from == to) return;
    m.focus = to ? now.ToObjectOrNull() : nullptr;
    if (from) CallIfThere(m, old, "onKillFocus", {now});
    if (to) CallIfThere(m, now, "onSetFocus", {old});
    if (m.selection)
        CallIfThere(m, Value(m.selection.Get()), "broadcastMessage",
                    {Value(m.Intern("onSetFocus")), old, now});
}

Value GetFocus(CallArgs& c) {
    ActionTarget* t = Focused(c.m);
    if (!t) return Value::Null();
    return Value(Str(c.m.DotPath(t)));
}

Value SetFocus(CallArgs& c) {
    const Value& a = c.Arg(0);
    if (a.IsNullish()) {
        MoveFocus(c.m, nullptr);
        return Value(true);
    }
    ActionTarget* t = a.IsString()
                          ? c.m.ResolvePath(c.m.Stage() ? c.m.Stage()->LevelRoot(0) : nullptr,
                                            a.AsString().View())
                          : c.m.ToClip(a);
    if (!Focusable(c.m, t)) return Value(false);
    MoveFocus(c.m, t);
    return Value(true);
}

TextFieldState* FocusedField(Machine& m) {
    ActionTarget* t = Focused(m);
    if (!t || t->Kind() != TargetKind::TextField) return nullptr;
    return &static_cast<ClipObject*>(m.focus.Get())->FieldState();
}

Value GetBeginIndex(CallArgs& c) {
    TextFieldState* st = FocusedField(c.m);
    return Value(st ? static_cast<double>(st->selBegin) : -1.0);
}

Value GetEndIndex(CallArgs& c) {
    TextFieldState* st = FocusedField(c.m);
    return Value(st ? static_cast<double>(st->selEnd) : -1.0);
}

Value SetSelection(CallArgs& c) {
    TextFieldState* st = FocusedField(c.m);
    ActionTarget* t = Focused(c.m);
    const text::EditText* f = t ? t->EditTextField() : nullptr;
    if (!st || !f) return Value();
    double n = static_cast<double>(f->Length());
    auto at = [&](const Value& v) {
        double d = c.m.ToNumber(v);
        return static_cast<size_t>(std::isnan(d) ? 0 : std::clamp(d, 0.0, n));
    };
    size_t b = at(c.Arg(0)), e = at(c.Arg(1));
    st->selBegin = std::min(b, e);
    st->selEnd = std::max(b, e);
    return Value();
}

}  // namespace

void FocusGone(Machine& m, ActionTarget& gone) {
    ActionTarget* t = Focused(m);
    for (ActionTarget* p = t; p; p = p->Parent()) {
        if (p == &gone) {
            MoveFocus(m, nullptr);
            return;
        }
    }
}

void InstallSelection(Machine& m) {
    Ref<Object> s = m.NewObject();
    m.Global()->Put(m.Intern("Selection"), Value(s), prop::kHidden);
    Value arg(s.Get());
    m.CallMethod(m.Get(Value(m.Global()), m.Intern("AsBroadcaster")), m.Intern("initialize"),
                 std::span<const Value>(&arg, 1));
    m.Method(s.Get(), "getFocus", GetFocus);
    m.Method(s.Get(), "setFocus", SetFocus);
    m.Method(s.Get(), "getBeginIndex", GetBeginIndex);
    m.Method(s.Get(), "getEndIndex", GetEndIndex);
    m.Method(s.Get(), "getCaretIndex", GetEndIndex);
    m.Method(s.Get(), "setSelection", SetSelection);
    // Focus changes are told to the first library's Selection.
    if (!m.selection) m.selection = s;
}

}  // namespace zel::swf::avm1
