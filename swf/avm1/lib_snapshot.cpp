// TextSnapshot: the characters of a clip's static texts, as they were when
// the snapshot was taken, to count, read and search; nothing is selectable
// in a saver.
#include <algorithm>
#include <cmath>

#include "swf/avm1/internal.h"
#include "swf/text/encoding.h"

namespace zel::swf::avm1 {
namespace {

class SnapshotObject final : public Object {
  public:
    // Held as UTF-32, one element per code point, so script indexes apply directly without
    // decoding.
    std::u32string text;
    bool ofClip = false;  // made for a clip (one of no clip answers nothing)
};

SnapshotObject* Self(CallArgs& c) {
    // Scripts can call these methods on any object, so the type is checked at run time. Callers
    // answer undefined when this gives nullptr.
    auto* s = dynamic_cast<SnapshotObject*>(c.thisValue.ToObjectOrNull());
    return s && s->ofClip ? s : nullptr;
}

Value SnapshotNew(CallArgs& c) {
    Ref<SnapshotObject> s = c.m.GetHeap().New<SnapshotObject>();
    // Read from the constructor at each call, so a prototype a script has replaced is used; if it
    // is no object, the ordinary object prototype stands in.
    Value proto = c.m.Get(Value(c.callee), c.m.Intern("prototype"));
    s->SetProto(proto.IsObject() ? proto : Value(c.m.ObjectPrototype()));
    if (ActionTarget* t = c.m.ToClip(c.Arg(0))) {
        // A copy, so later changes to the clip do not reach the snapshot.
        s->text = t->StaticText();
        s->ofClip = true;
    }
    return Value(s);
}

Value SnapshotCall(CallArgs&) {
    return Value();
}

Value GetCount(CallArgs& c) {
    SnapshotObject* s = Self(c);
    return s ? Value(static_cast<double>(s->text.size())) : Value();
}

// A character index from a script's number, clamped to the text.
size_t Index(Machine& m, const Value& v, size_t n) {
    double d = m.ToNumber(v);
    // NaN and negatives become 0, and anything past the end, infinity included, becomes n.
    // Fractions are cut: 2.7 gives 2.
    if (std::isnan(d) || d < 0) return 0;
    return static_cast<size_t>(std::min(d, static_cast<double>(n)));
}

Value GetText(CallArgs& c) {
    SnapshotObject* s = Self(c);
    if (!s || c.Count() < 2) return Value();
    size_t n = s->text.size();
    // The end is never before the begin, so the length cannot wrap below zero. On "hello", (1, 3)
    // gives "el" and (3, 1) gives an empty string.
    size_t begin = Index(c.m, c.Arg(0), n), end = std::max(begin, Index(c.m, c.Arg(1), n));
    return Value(Str(text::Utf32ToUtf8(s->text.substr(begin, end - begin))));
}

char32_t Lower(char32_t ch) {
    // Folds only A to Z; accented letters still differ by case in a search that ignores it.
    return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch;
}

// findText(start, text, caseSensitive): all three or nothing.
Value FindText(CallArgs& c) {
    SnapshotObject* s = Self(c);
    if (!s || c.Count() != 3) return Value();
    double start = c.m.ToNumber(c.Arg(0));
    std::u32string what = text::Utf8ToUtf32(c.m.ToString(c.Arg(1)).View());
    bool exact = c.m.ToBoolean(c.Arg(2));
    const std::u32string& in = s->text;
    // Must precede the search, whose cast and iterator need a start inside the text. An empty
    // search text is never found.
    if (std::isnan(start) || start < 0 || what.empty() || start >= static_cast<double>(in.size()))
        return Value(-1.0);
    auto same = [&](char32_t a, char32_t b) { return exact ? a == b : Lower(a) == Lower(b); };
    auto at = std::search(in.begin() + static_cast<std::ptrdiff_t>(start), in.end(), what.begin(),
                          what.end(), same);
    // The index counts from the beginning of the text, not from start: "an" in "banana" from 2
    // gives 3.
    return Value(at == in.end() ? -1.0 : static_cast<double>(at - in.begin()));
}

Value False(CallArgs&) {
    return Value(false);
}
Value Empty(CallArgs& c) {
    return Value(c.m.Intern(""));
}
Value Nothing(CallArgs&) {
    return Value();
}
Value MinusOne(CallArgs&) {
    return Value(-1.0);
}

// clip.getTextSnapshot(): whatever _global.TextSnapshot now is, made anew.
Value GetTextSnapshot(CallArgs& c) {
    if (!c.m.ToClip(c.thisValue)) return Value();
    // Looked up at call time, so a class a script has put there is constructed instead, with the
    // clip as its one argument.
    Value ctor = c.m.Get(Value(c.m.Global()), c.m.Intern("TextSnapshot"));
    Value self = c.thisValue;
    return c.m.Construct(ctor, std::span<const Value>(&self, 1));
}

}  // namespace

void InstallTextSnapshot(Machine& m) {
    Ref<Object> proto = m.NewObject();
    m.DefineClass(m.Global(), "TextSnapshot", SnapshotCall, SnapshotNew, proto);
    Object* p = proto.Get();
    m.Method(p, "getCount", GetCount);
    m.Method(p, "getText", GetText);
    m.Method(p, "findText", FindText);
    m.Method(p, "getSelected", False);
    m.Method(p, "getSelectedText", Empty);
    m.Method(p, "setSelected", Nothing);
    m.Method(p, "setSelectColor", Nothing);
    m.Method(p, "hitTestTextNearPos", MinusOne);
    // The MovieClip prototype must exist by now, or clips go without getTextSnapshot.
    if (Object* clip = m.Prototype("MovieClip"))
        m.Method(clip, "getTextSnapshot", GetTextSnapshot, prop::kHidden | prop::kVersion6);
}

}  // namespace zel::swf::avm1
