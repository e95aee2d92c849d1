// The machine's side of the display: clips' script objects, paths, display
// properties, clip events.
#include <algorithm>
#include <cmath>

#include "swf/avm1/internal.h"
#include "swf/avm1/interpreter.h"
#include "swf/text/edit_text.h"
#include "swf/text/library.h"

namespace zel::swf::avm1 {
namespace {

// The position in this table is the property's index: ClipPropertyIndex returns it, and the getter
// and setter cast it to ClipProperty. The order must therefore match that enum, or a name would
// reach the wrong property.
constexpr const char* kPropertyNames[kClipPropertyCount] = {
    "_x",           "_y",           "_xscale",       "_yscale",       "_currentframe",
    "_totalframes", "_alpha",       "_visible",      "_width",        "_height",
    "_rotation",    "_target",      "_framesloaded", "_name",         "_droptarget",
    "_url",         "_highquality", "_focusrect",    "_soundbuftime", "_quality",
    "_xmouse",      "_ymouse"};

// The whole name must be "_level" and digits, in any case of letters. level is written only on
// success, so a caller's default survives a failure.
bool IsLevelName(std::string_view s, int32_t& level) {
    if (s.size() < 7 || !Str::EqualIgnoreCase(s.substr(0, 6), "_level")) return false;
    int32_t n = 0;
    for (char c : s.substr(6)) {
        // The size is tested before the next digit is added, so n stays far below the limit of an
        // int32_t however many digits follow.
        if (c < '0' || c > '9' || n > 1000000) return false;
        n = n * 10 + (c - '0');
    }
    level = n;
    return true;
}

// A path's first step names a level by the digits after "_level"; what
// follows them is ignored ("_level0x" is _level0), as the runtime reads it.
bool LeadsWithLevel(std::string_view s, int32_t& level) {
    if (s.size() < 7 || !Str::EqualIgnoreCase(s.substr(0, 6), "_level")) return false;
    size_t digits = 6;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    // At least one digit is needed, so "_levels" is not a level. The size limit of IsLevelName
    // applies here too.
    return digits > 6 && IsLevelName(s.substr(0, digits), level);
}

}  // namespace

// ---- ClipObject --------------------------------------------------------------------

ActionTarget* ClipObject::Resolve(Machine& m) const {
    // The clip itself while it is there, afterwards whatever now stands at the remembered path. A
    // reference can thus pass to a new clip of the same name. Null means neither was found, and
    // callers have to be ready for it at any time.
    if (target_ && !target_->IsRemoved()) return target_;
    if (lastPath_.empty()) return nullptr;
    // The clip now at the old path, if any.
    ActionTarget* root = m.Stage() ? m.Stage()->LevelRoot(0) : nullptr;
    if (!root) return nullptr;
    // The path is one made by DotPath and begins with "_level" and a number, so the walk picks its
    // own level and the root passed in is just a place to start.
    return m.ResolvePath(root, lastPath_);
}

// Tries the built-in properties, then the special names, then the children. False means that the
// name is none of these, and out is then left as it was.
bool ClipObject::GetSpecial(Machine& m, const Str& name, Value& out) {
    std::string_view n = name.View();
    ActionTarget* t = Resolve(m);
    if (!t) return false;
    if (!n.empty() && n[0] == '_') {
        // Comes before the children, so a child named "_x" cannot hide the property.
        int i = Machine::ClipPropertyIndex(n);
        if (i >= 0) {
            out = m.GetClipProperty(t, i);
            return true;
        }
        if (m.Version() < 5) return false;  // no clip values in SWF 4
        if (Str::EqualIgnoreCase(n, "_parent")) {
            ActionTarget* p = t->Parent();
            // A level's root has no parent, and the name then counts as not found rather than as
            // undefined.
            if (!p) return false;
            out = m.ClipValue(p);
            return true;
        }
        if (Str::EqualIgnoreCase(n, "_root")) {
            // RootOf stops at a clip with lockRoot, so "_root" may be lower than the level's own
            // root.
            out = m.ClipValue(m.RootOf(t));
            return true;
        }
        if (Str::EqualIgnoreCase(n, "_lockroot")) {
            out = Value(lockRoot);
            return true;
        }
        if (Str::EqualIgnoreCase(n, "_global") && m.Version() >= 6) {
            out = Value(m.Global());
            return true;
        }
        int32_t level;
        // LeadsWithLevel ignores case, so code that respects case needs this second test for the
        // exact spelling.
        if (LeadsWithLevel(n, level) && (!m.CaseSensitive() || n.substr(0, 6) == "_level")) {
            ActionTarget* l = m.Stage() ? m.Stage()->LevelRoot(level) : nullptr;
            if (!l) return false;
            out = m.ClipValue(l);
            return true;
        }
    }
    // Children by name from SWF 5 (SWF 4 has no clip values).
    if (ActionTarget* c = m.Version() >= 5 ? m.ChildNamed(t, n) : nullptr) {
        out = m.ClipValue(c);
        return true;
    }
    return false;
}

// The field's state lies outside the object's own properties, so the values in it have to be
// reported to the tracer here. A new Value member there needs a line too, or the collector will
// not learn of it from this object.
void ClipObject::Trace(Tracer& t) {
    Object::Trace(t);
    if (field_) {
        TraceValue(t, field_->restrict);
        TraceValue(t, field_->tabIndex);
        TraceValue(t, field_->styleSheet);
        TraceValue(t, field_->filters);
    }
}

// Drops the field's state with the properties, so the values it held no longer keep anything
// alive.
void ClipObject::Clear() {
    Object::Clear();
    field_.reset();
}

// True means the name has been dealt with. Children are not looked at, so assigning to a child's
// name is no special case.
bool ClipObject::SetSpecial(Machine& m, const Str& name, const Value& v) {
    std::string_view n = name.View();
    if (n.empty() || n[0] != '_') return false;
    if (Str::EqualIgnoreCase(n, "_lockroot")) {
        // Kept on the script object and not on the display side, so it is set before Resolve and
        // works without a live clip.
        lockRoot = m.ToBoolean(v);
        return true;
    }
    int i = Machine::ClipPropertyIndex(n);
    if (i < 0) return false;
    ActionTarget* t = Resolve(m);
    // Still reported as handled: the assignment is dropped and does not leave an ordinary property
    // named "_x" behind.
    if (!t) return true;
    m.SetClipProperty(t, i, v);
    return true;
}

// Answers for the built-in properties and the children alone, and builds no value for them, unlike
// GetSpecial.
bool ClipObject::HasSpecial(Machine& m, const Str& name) {
    ActionTarget* t = Resolve(m);
    if (!t) return false;
    std::string_view n = name.View();
    if (!n.empty() && n[0] == '_' && Machine::ClipPropertyIndex(n) >= 0) return true;
    return m.ChildNamed(t, n) != nullptr;
}

// Adds the children and not the built-in properties, so "_x" and the like do not turn up in the
// list.
void ClipObject::SpecialNames(Machine& m, std::vector<Str>& out) {
    ActionTarget* t = Resolve(m);
    if (!t) return;
    std::vector<std::string> kids;
    t->ChildNames(kids);
    // The newest (highest) first, as the runtime lists them; named shapes,
    // texts and bitmaps too.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        // Children without a name cannot be reached by one and are left out.
        if (!it->empty()) out.push_back(m.Intern(*it));
    }
}

ClipBinding::ClipBinding(Machine* m, Ref<ClipObject> obj) : machine_(m), obj_(std::move(obj)) {
    // Taken before the push, when the size is the index the new entry will have. The destructor
    // uses it to find the entry without a search.
    slot_ = machine_->bindings_.size();
    machine_->bindings_.push_back(this);
    ++machine_->bindingChanges_;
}

// Takes the binding off the machine's list and leaves its script object with a path, by which
// Resolve can look for a successor.
ClipBinding::~ClipBinding() {
    if (!machine_) return;
    auto& b = machine_->bindings_;
    ++machine_->bindingChanges_;
    // The last entry fills the gap and learns its new slot: with three bindings, removing slot 0
    // moves the one at 2 to 0. The list's order is not kept, and slot_ must be right in every
    // entry for this to work.
    if (slot_ < b.size() && b[slot_] == this) {
        b[slot_] = b.back();
        b[slot_]->slot_ = slot_;
        b.pop_back();
    }
    if (obj_) {
        std::string path;
        if (ActionTarget* t = obj_->Live()) {
            if (!t->IsRemoved()) path = machine_->DotPath(t);
        }
        // A path that is already remembered wins; the one worked out above is for an object that
        // has none.
        obj_->Detach(obj_->LastPath().empty() ? path : obj_->LastPath());
    }
}

// Cuts the tie from the machine's side: the object is detached with no path to go by, and with
// machine_ null the destructor returns at once and does not touch the list.
void ClipBinding::Abandon() {
    if (obj_) obj_->Detach({});
    obj_.Reset();
    machine_ = nullptr;
}

// ---- Clips as values -------------------------------------------------------------------

ClipObject* Machine::BindingObject(ActionTarget* t) {
    // Makes the script object on first request and returns the same one afterwards, so two
    // references to one clip are the same object and StrictEquals can compare pointers first.
    if (!t) return nullptr;
    t = t->Face();
    // A binding found here ends the call, so the set-up below runs once for each binding.
    if (auto* b = dynamic_cast<ClipBinding*>(t->Binding())) return b->Script();
    Ref<ClipObject> obj = heap_.New<ClipObject>(t);
    const char* cls = t->Kind() == TargetKind::TextField ? "TextField"
                      : t->Kind() == TargetKind::Button  ? "Button"
                      : t->Kind() == TargetKind::Video   ? "Video"
                                                         : "MovieClip";
    // A clip's class is that of its movie's side of SWF 7.
    Object* proto = PrototypeFor(t->SwfVersion(), cls);
    // Without a prototype for the class the object falls back to the plain one of objects, so it
    // is never left without a prototype.
    obj->SetProto(proto ? Value(proto) : Value(objectProto_));
    ClipObject* raw = obj.Get();
    // A reference keeps the path the clip had when it was made: once the
    // clip has gone it finds what is there now, even after a rename.
    raw->SetLastPath(DotPath(t));
    // From here the binding owns the reference and obj is empty, hence the raw pointer. It is set
    // before any script runs below, so a nested request for this target finds it and does not make
    // a second object.
    t->SetBinding(std::make_unique<ClipBinding>(this, std::move(obj)));
    if (text::EditText* f = t->EditTextField()) {
        raw->FieldState().variable = Str(f->Variable());
        raw->FieldState().input = !f->Definition().readOnly;
        // How the movie asked its text to be drawn, as scripts read it.
        const text::TextLibrary* lib = f->Environment().library;
        // Fields without such settings, or without a library, keep the defaults of their state.
        if (const text::CsmSettings* csm = lib ? lib->Csm(f->Definition().id) : nullptr) {
            TextFieldState& st = raw->FieldState();
            st.advancedAntiAlias = csm->useFlashType != 0;
            st.gridFit = csm->gridFit;
            st.thickness = csm->thickness;
            st.sharpness = csm->sharpness;
        }
        // A field broadcasts its events (onChanged, onScroller...) to its
        // listeners, itself first.
        Value self(static_cast<Object*>(raw));
        // Looks up AsBroadcaster by name in the global object of the field's own version, so it
        // runs whatever a script may have put there. The guard is there because of that.
        RunGuarded([&] {
            Object* g = GlobalFor(t->SwfVersion());
            Value b = GetOf(g, Intern("AsBroadcaster"), Value(g));
            CallMethod(b, Intern("initialize"), std::span<const Value>(&self, 1));
            CallMethod(self, Intern("addListener"), std::span<const Value>(&self, 1));
        });
    }
    return raw;
}

// A null target becomes undefined, so callers can pass on the result of a failed search.
Value Machine::ClipValue(ActionTarget* t) {
    ClipObject* o = BindingObject(t);
    return o ? Value(static_cast<Object*>(o)) : Value();
}

// Null for anything that is no clip object. A reference to a removed clip may still give a target,
// through its path.
ActionTarget* Machine::ToClip(const Value& v) {
    Object* o = v.ToObjectOrNull();
    if (!o || o->Kind() != ObjectKind::Clip) return nullptr;
    return static_cast<ClipObject*>(o)->Resolve(*this);
}

ActionTarget* Machine::ResolveTargetValue(const Value& v) {
    return ResolveTargetFrom(CurrentTarget(), v);
}

// An object has to be a clip and is never read as a path. Undefined and null give no target, while
// an empty string means base itself. Everything else is turned into text and resolved, so the
// number 5 looks for a child named "5".
ActionTarget* Machine::ResolveTargetFrom(ActionTarget* base, const Value& v) {
    if (v.IsObject()) return ToClip(v);
    if (v.IsNullish()) return nullptr;
    Str s = ToString(v);
    if (s.Empty()) return base;
    return ResolvePath(base, s.View());
}

ActionTarget* Machine::ChildNamed(ActionTarget* t, std::string_view name) {
    bool cs = CaseSensitive();
    bool ascii = std::all_of(name.begin(), name.end(),
                             [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    // The display side's own search does for exact names and for ASCII. Only a name with other
    // letters, in code that ignores case, needs the loop below.
    if (cs || ascii) return t->Child(name, cs);
    // Letters past ASCII fold as the machine's names do.
    std::vector<ActionTarget*> kids;
    t->Children(kids);
    for (ActionTarget* k : kids)
        if (Str::EqualIgnoreCase(k->Name(), name)) return k;
    return nullptr;
}

// Cuts a path into steps and hands each to the callback, but knows nothing of clips itself.
// "/a/.." gives Root with an empty part, First with "a", then Parent. False means a malformed path
// or a refused step, and the steps before it have been reported by then.
bool Machine::WalkTargetPath(std::string_view path,
                             const std::function<bool(PathStep, std::string_view)>& step) {
    size_t pos = 0;
    // Before the first slash dots separate steps as colons do; after it
    // they are part of the names ("a.b/c.d" is a, b, then "c.d").
    bool slash = false;
    if (!path.empty() && path.front() == '/') {
        if (!step(PathStep::Root, {})) return false;
        pos = 1;
        slash = true;
    }
    bool first = true;
    while (pos < path.size()) {
        // Colons at the start of a step are skipped ("/:a", "a:::b"), but
        // one that leaves no step ("a::") makes no path.
        while (pos < path.size() && path[pos] == ':')
            ++pos;
        if (pos == path.size()) return false;
        std::string_view rest = path.substr(pos);
        size_t len;
        // Two dots are the parent only when the step ends there; "..a" is a name.
        bool parent =
            rest.starts_with("..") && (rest.size() == 2 || rest[2] == '/' || rest[2] == ':');
        if (parent) {
            len = 2;
        } else {
            // A step that starts with a dot ends at a slash or colon only.
            bool dots = !slash && rest.front() != '.';
            len = std::min(
                rest.find_first_of(dots ? std::string_view("/:.") : std::string_view("/:")),
                rest.size());
            if (len == 0) return false;  // "a//b"
        }
        if (!step(parent  ? PathStep::Parent
                  : first ? PathStep::First
                          : PathStep::Name,
                  rest.substr(0, len)))
            return false;
        pos += len;
        if (pos < path.size()) {
            if (path[pos] == '/') slash = true;
            // One separator is used up here, so "a/" ends well, while a second slash leaves an
            // empty step and "a//b" is refused.
            ++pos;
        }
        first = false;
    }
    return true;
}

// Follows the path from base and gives null as soon as a step leads nowhere. An empty path is base
// itself. The special words are tested before the children, so a child named "_root" is not
// reached by that name.
ActionTarget* Machine::ResolvePath(ActionTarget* base, std::string_view path, bool withThis) {
    if (!base) return nullptr;
    bool cs = CaseSensitive();
    ActionTarget* t = base;
    // One slash anywhere in the path rules out the search through variables further down.
    bool slash = path.find('/') != std::string_view::npos;
    bool ok = WalkTargetPath(path, [&](PathStep kind, std::string_view part) {
        int32_t level;
        if (kind == PathStep::Root) {
            // A leading slash stands for RootOf(base), so a clip with lockRoot counts as the root
            // here as well.
            t = RootOf(base);
        } else if (kind == PathStep::Parent || Str::EqualIgnoreCase(part, "_parent")) {
            t = t->Parent();
        } else if (part == ".") {
            // stays
        } else if (Str::EqualIgnoreCase(part, "this")) {
            // Only a variable's path knows `this`; a target path does not.
            if (!withThis) t = ChildNamed(t, part);
        } else if (Str::EqualIgnoreCase(part, "_root")) {
            t = RootOf(t);
        } else if (kind == PathStep::First && LeadsWithLevel(part, level)) {
            // With no stage there is only the tree that t belongs to, and it answers for level 0
            // alone.
            t = stage_ ? stage_->LevelRoot(level) : (level == 0 ? t->LevelRoot() : nullptr);
        } else {
            ActionTarget* c = ChildNamed(t, part);
            if (!c) {
                // A variable of the clip that holds a clip.
                ClipObject* o = BindingObject(t);
                if (o && !slash) {
                    // Only a clip that is there: a removed one found again by
                    // its path could lead back here.
                    if (Property* p = o->FindOwn(Intern(part), cs); p && !p->accessor) {
                        Object* held = p->value.ToObjectOrNull();
                        if (held && held->Kind() == ObjectKind::Clip) {
                            ActionTarget* live = static_cast<ClipObject*>(held)->Live();
                            if (live && !live->IsRemoved()) c = live;
                        }
                    }
                }
            }
            t = c;
        }
        // Stopping at null is what lets the next step use t without a test.
        return t != nullptr;
    });
    return ok ? t : nullptr;
}

// The narrower reading of a path: steps end at slashes only, and "_parent", "_root" and variables
// mean nothing special. An empty path is base and "/" the root of its level, here without regard
// to lockRoot.
ActionTarget* Machine::ResolveSwf4Path(ActionTarget* base, std::string_view path) {
    if (!base) return nullptr;
    ActionTarget* t = base;
    if (!path.empty() && path.front() == '/') {
        t = base->LevelRoot();
        path.remove_prefix(1);
    } else if (path.size() > 6 && (Str::EqualIgnoreCase(path.substr(0, 6), "_level") ||
                                   Str::EqualIgnoreCase(path.substr(0, 6), "_flash"))) {
        // The level's number is the digits after the word; the rest of the
        // step is ignored ("_level0:x" is _level0).
        size_t end = std::min(path.find('/'), path.size());
        int32_t level = 0;
        size_t i = 6;
        for (; i < end && path[i] >= '0' && path[i] <= '9' && level < 1000000; ++i)
            level = level * 10 + (path[i] - '0');
        if (i == 6) return nullptr;
        t = stage_ ? stage_->LevelRoot(level) : (level == 0 ? base->LevelRoot() : nullptr);
        // Takes the slash along when there is one. Removing more than the view holds would be
        // undefined, hence the two cases.
        path.remove_prefix(end == path.size() ? end : end + 1);
    }
    while (t && !path.empty()) {
        size_t cut = path.find('/');
        std::string_view part = path.substr(0, cut);
        path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
        if (part.empty()) return nullptr;  // "a//b" (a last slash ends the loop before)
        if (part == "..") {
            t = t->Parent();
        } else if (part != ".") {
            ActionTarget* c = ChildNamed(t, part);
            t = c == t ? nullptr : c;  // a named shape is no step of a path
        }
    }
    return t;
}

// Climbs to the root and writes the names back down: "_level0.a.b". The level is always written,
// even 0, so the result can be resolved from any base.
std::string Machine::DotPath(const ActionTarget* t) const {
    if (!t) return {};
    std::vector<const ActionTarget*> chain;
    for (const ActionTarget* p = t; p; p = p->Parent())
        chain.push_back(p);
    std::string out = "_level" + std::to_string(chain.back()->Level());
    // Tests, then decrements, so the loop starts below the root, the last entry of the chain. For
    // a root alone it does not run.
    for (size_t i = chain.size() - 1; i-- > 0;) {
        out += '.';
        out += chain[i]->Name();
    }
    return out;
}

// Unlike DotPath it leaves out level 0: "/a/b" there, "_level2/a/b" on another level, and a bare
// "/" or "_level2/" for the roots themselves.
std::string Machine::SlashPath(const ActionTarget* t) const {
    if (!t) return {};
    std::vector<const ActionTarget*> chain;
    for (const ActionTarget* p = t; p; p = p->Parent())
        chain.push_back(p);
    std::string out;
    if (chain.back()->Level() != 0) out = "_level" + std::to_string(chain.back()->Level());
    if (chain.size() == 1) return out + "/";
    for (size_t i = chain.size() - 1; i-- > 0;) {
        out += '/';
        out += chain[i]->Name();
    }
    return out;
}

// The nearest clip with lockRoot, t itself included, or else the root of the level.
ActionTarget* Machine::RootOf(ActionTarget* t) {
    if (!t) return nullptr;
    for (ActionTarget* p = t->Face(); p; p = p->Parent()) {
        // Looks at bindings that exist and makes none: lockRoot is kept on the script object, so a
        // clip without one cannot have it set.
        auto* b = dynamic_cast<ClipBinding*>(p->Binding());
        if (b && b->Script() && b->Script()->lockRoot) return p;
    }
    return t->LevelRoot();
}

// Ignores case whatever the version. The result, or -1, is what the getter and setter take as
// index.
int Machine::ClipPropertyIndex(std::string_view name) {
    for (int i = 0; i < kClipPropertyCount; ++i) {
        if (Str::EqualIgnoreCase(name, kPropertyNames[i])) return i;
    }
    return -1;
}

// Quality, the sound buffer and a root's focus rectangle come from the machine and are shared by
// all clips. The mouse is worked out here, and most other properties are asked of the target. An
// index out of range gives undefined.
Value Machine::GetClipProperty(ActionTarget* t, int index) {
    if (index < 0 || index >= kClipPropertyCount) return Value();
    auto p = static_cast<ClipProperty>(index);
    switch (p) {
        case ClipProperty::Target:
            return Value(Str(SlashPath(t)));
        case ClipProperty::Name:
            return Value(Str(t->Name()));
        case ClipProperty::DropTarget:
            return Value(Str());
        case ClipProperty::Url:
            return Value(Str(t->Url()));
        case ClipProperty::Visible:
            // A number in SWF 4, which has no boolean of its own, and a boolean from SWF 5.
            return version_ < 5 ? Value(t->GetProperty(p)) : Value(t->GetProperty(p) != 0);
        case ClipProperty::HighQuality:
            // "MEDIUM" and "HIGH" both read as 1, so this property cannot tell them apart while
            // _quality can.
            return Value(quality_ == "LOW" ? 0.0 : quality_ == "BEST" ? 2.0 : 1.0);
        case ClipProperty::FocusRect: {
            // A level's root has the movie's; other objects their own.
            if (!t->Parent()) return focusRect_;
            ClipObject* o = BindingObject(t);
            return o ? o->focusRect : Value::Null();
        }
        case ClipProperty::SoundBufTime:
            return Value(soundBufTime_);
        case ClipProperty::Quality:
            return Value(Str(quality_));
        case ClipProperty::XMouse:
        case ClipProperty::YMouse: {
            // Brings the mouse from stage to clip coordinates by inverting the clip's matrix, then
            // divides by 20, the twips in a pixel. With a = d = 2, b = c = 0, tx = 100 and the
            // mouse at 500 twips, x is 2 * 400 / 4 = 200 twips, or 10.
            Matrix m = t->ToStage();
            double det = m.a * m.d - m.b * m.c;
            double sx = stage_ ? stage_->MouseX() : 0, sy = stage_ ? stage_->MouseY() : 0;
            // A clip scaled to nothing has no inverse; 0 is given and the division never happens.
            if (det == 0) return Value(0.0);
            double x = sx - m.tx, y = sy - m.ty;
            double lx = (m.d * x - m.c * y) / det, ly = (-m.b * x + m.a * y) / det;
            return Value(std::round(p == ClipProperty::XMouse ? lx / 20 : ly / 20));
        }
        default:
            return Value(t->GetProperty(p));
    }
}

// Each property has its own rule for bad input, but most leave the old value when given undefined,
// null or NaN. Converting v may run script code, since ToNumber and ToString call the methods of
// objects.
void Machine::SetClipProperty(ActionTarget* t, int index, const Value& v) {
    if (index < 0 || index >= kClipPropertyCount) return;
    auto p = static_cast<ClipProperty>(index);
    switch (p) {
        case ClipProperty::Name:
            t->SetName(ToString(v).String());
            return;
        case ClipProperty::Visible: {
            // A number: any but 0; undefined, null and NaN change nothing.
            if (v.IsNullish()) return;
            double d = ToNumber(v);
            if (std::isnan(d)) return;
            t->SetProperty(p, d != 0 ? 1 : 0);
            if (d == 0 && focus) FocusGone(*this, *t);  // what is hidden loses the focus
            return;
        }
        case ClipProperty::HighQuality: {
            // 0 low, 2 and above best, any other high.
            if (v.IsNullish()) return;
            double d = ToNumber(v);
            if (std::isnan(d)) return;
            // The fraction is cut before the test for 0: 0.5 and -0.5 mean low, while 1.5 and -1
            // mean high.
            quality_ = d >= 2 ? "BEST" : std::trunc(d) == 0 ? "LOW" : "HIGH";
            return;
        }
        case ClipProperty::Quality: {
            std::string q = ToString(v).String();
            for (char& c : q)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Compared in capitals, so "low" works. A word that is none of the four changes
            // nothing.
            if (q == "LOW" || q == "MEDIUM" || q == "HIGH" || q == "BEST") quality_ = q;
            return;
        }
        case ClipProperty::FocusRect: {
            if (!t->Parent()) {
                // The movie's: a number but 0 or NaN (which changes nothing),
                // a boolean; an object is false.
                if (v.IsNullish()) return;
                if (v.IsObject()) {
                    focusRect_ = Value(false);
                    return;
                }
                if (v.IsBool()) {
                    focusRect_ = v;
                    return;
                }
                double d = ToNumber(v);
                if (!std::isnan(d)) focusRect_ = Value(d != 0);
                return;
            }
            // Null stands for a clip with no setting of its own, and undefined or null sets it
            // back to that.
            if (ClipObject* o = BindingObject(t))
                o->focusRect = v.IsNullish() ? Value::Null() : Value(ToBoolean(v));
            return;
        }
        case ClipProperty::SoundBufTime: {
            // A 32-bit integer; out of range the lowest, no number leaves it.
            double d = v.IsNullish() ? std::nan("") : ToNumber(v);
            if (std::isnan(d)) return;
            // The bounds lie one past the range and are themselves excluded, so 2147483647.5 still
            // passes and is cut to 2147483647. The infinities fail the test and give the lowest
            // number.
            soundBufTime_ = d > -2147483649.0 && d < 2147483648.0 ? std::trunc(d) : -2147483648.0;
            return;
        }
        case ClipProperty::Target:
        case ClipProperty::FramesLoaded:
        case ClipProperty::TotalFrames:
        case ClipProperty::CurrentFrame:
        case ClipProperty::DropTarget:
        case ClipProperty::Url:
        case ClipProperty::XMouse:
        case ClipProperty::YMouse:
            return;  // read-only
        default: {
            // Undefined, null and NaN leave the property as it was, and so
            // do infinities but for positions, scales and alpha.
            double d = v.IsNullish() ? std::nan("") : ToNumber(v);
            if (!std::isfinite(d)) {
                if (!(p == ClipProperty::XScale || p == ClipProperty::YScale ||
                      p == ClipProperty::Alpha || p == ClipProperty::X || p == ClipProperty::Y ||
                      p == ClipProperty::Rotation) ||
                    std::isnan(d))
                    return;
            }
            t->SetProperty(p, d);
            return;
        }
    }
}

// Null does nothing, so the result of a failed path search can be passed straight in.
void Machine::RemoveClip(ActionTarget* t) {
    if (t) t->RemoveByScript();
}

// ---- Timeline actions with frames -----------------------------------------------------

void Machine::SkipActions(Frame& f, int count) {
    // Counts whole actions, not bytes, by following each one's next. It stops at the end of the
    // frame even when count asks for more.
    for (int i = 0; i < count && f.pc < f.end; ++i) {
        const Op* op = f.program->At(f.pc);
        if (!op) {
            // With no action to read, its length is unknown, so there is nothing to step over and
            // the frame ends.
            f.pc = f.end;
            return;
        }
        f.pc = op->next;
    }
}

// Runs the actions of another frame at once, on top of the calling one. The frame is a number from
// 1 or a label, with a path in front if wanted: "/a:3" is the clip /a and index 2. A clip or frame
// that does not exist is passed over silently.
void Machine::CallFrame(Frame& f, const Value& frame) {
    ActionTarget* t = f.target ? f.target->Resolve(*this) : nullptr;
    if (!t) return;
    int32_t index = -1;
    Value fv = frame.IsObject() ? Value(ToString(frame)) : frame;
    if (fv.IsString()) {
        std::string_view s = fv.AsString().View();
        // The last colon is the one that divides, since the path before it may hold colons too.
        size_t colon = s.rfind(':');
        if (colon != std::string_view::npos) {
            t = ResolvePath(t, s.substr(0, colon));
            if (!t) return;
            s = s.substr(colon + 1);
        }
        // Read by the rules of version 5, where the whole string must be a number: "3x" is looked
        // up as a label, while the prefix rule of SWF 4 would make it 3.
        double n = StringToNumber(s, 5);
        // Subtracted as unsigned so that the lowest number wraps instead of overflowing. Frame 0
        // becomes -1 and is refused below.
        index = std::isfinite(n) ? static_cast<int32_t>(static_cast<uint32_t>(ToInt32(n)) - 1u)
                                 : t->FindLabel(s);
    } else {
        index = static_cast<int32_t>(static_cast<uint32_t>(ToInt32(ToNumber(fv))) - 1u);
    }
    if (index < 0 || index >= t->FrameCount()) return;
    ClipObject* clip = BindingObject(t);
    for (std::span<const uint8_t> block : t->FrameActions(index)) {
        // Each block gets a frame of its own, with the clip as this and a scope chain of the clip
        // over the global object of its version. The four registers start out undefined.
        Frame& nf = frames_.push();
        nf.program = ProgramFor(block, t->SwfVersion());
        nf.start = 0;
        nf.pc = 0;
        nf.end = static_cast<uint32_t>(block.size());
        nf.version = t->SwfVersion();
        nf.target = clip;
        nf.original = clip;
        nf.thisValue = Value(clip);
        nf.scope = NewScope(Scope::Kind::Target, Value(clip),
                            NewScope(Scope::Kind::Global, Value(GlobalFor(nf.version)), nullptr));
        nf.registers.assign(4, Value());
        // The block's values lie above those the caller has on the shared stack.
        nf.stackBase = stack_.size();
        nf.boundary = true;
        // Tested after the push, so the new frame is counted. The exception also ends the
        // remaining blocks.
        if (static_cast<int>(frames_.size()) > limits_.maxCallDepth)
            throw ScriptAbort{ScriptAbort::Why::Recursion};
        Interpreter(*this).Run(frames_.size() - 1);
    }
}

// Sorts a request into variables to load, a movie to load or unload, or a page to open. The last
// kind and fscommand are only noted, never carried out.
void Machine::HandleGetUrl(Frame& f, const Str& url, const Str& target, uint8_t flags) {
    std::string_view u = url.View();
    UrlFlags fl = DecodeUrlFlags(flags);
    if (u.size() >= 10 && Str::EqualIgnoreCase(u.substr(0, 10), "fscommand:")) {
        Notice("fscommand ignored: " + std::string(u.substr(10)) + " " + target.String());
        return;
    }
    std::string_view tg = target.View();
    int32_t level = -1;
    bool toLevel = IsLevelName(tg, level);
    // A target named "_level2" means a load into that level even when the flags do not ask for
    // one.
    if (fl.loadVariables || (fl.loadTarget && !toLevel) || toLevel) {
        ActionTarget* t = nullptr;
        if (toLevel) {
            t = stage_ ? stage_->LevelRoot(level) : nullptr;
        } else if (fl.loadTarget || fl.loadVariables) {
            ActionTarget* base = f.target ? f.target->Resolve(*this) : nullptr;
            t = ResolvePath(base, tg);
        }
        if (fl.loadVariables) {
            // Without a target the request is dropped, and no notice is given.
            if (t) LoadVariablesInto(t, u);
            return;
        }
        // loadMovie, loadMovieNum; an empty URL unloads.
        if (u.empty()) {
            if (toLevel)
                QueueLevelUnload(level);
            else
                Unload(t, -1);
            return;
        }
        // A level is passed by number and need not exist yet, while a path has to lead to a clip
        // that is there now.
        if (toLevel)
            QueueMovieLoad(std::string(u), Value(), level);
        else if (t)
            QueueMovieLoad(std::string(u), ClipValue(t), -1);
        return;
    }
    Notice("getURL ignored: " + std::string(u) + " " + target.String());
}

// ---- Events ----------------------------------------------------------------------------

namespace {

// Null for events that have no handler property, such as key presses by key, initialize and
// construct. Callers then skip the search for one.
const char* HandlerName(ClipEventFlag e) {
    switch (e) {
        case clip_events::kLoad:
            return "onLoad";
        case clip_events::kEnterFrame:
            return "onEnterFrame";
        case clip_events::kUnload:
            return "onUnload";
        case clip_events::kMouseMove:
            return "onMouseMove";
        case clip_events::kMouseDown:
            return "onMouseDown";
        case clip_events::kMouseUp:
            return "onMouseUp";
        case clip_events::kKeyDown:
            return "onKeyDown";
        case clip_events::kKeyUp:
            return "onKeyUp";
        case clip_events::kData:
            return "onData";
        case clip_events::kPress:
            return "onPress";
        case clip_events::kRelease:
            return "onRelease";
        case clip_events::kReleaseOutside:
            return "onReleaseOutside";
        case clip_events::kRollOver:
            return "onRollOver";
        case clip_events::kRollOut:
            return "onRollOut";
        case clip_events::kDragOver:
            return "onDragOver";
        case clip_events::kDragOut:
            return "onDragOut";
        default:
            return nullptr;
    }
}

}  // namespace

// Calls the named method with the clip as this and no arguments. The result is undefined when
// there is no such function.
Value Machine::CallHandler(ActionTarget& t, const Str& name) {
    ClipObject* o = BindingObject(&t);
    Value self(static_cast<Object*>(o));
    Value result;
    RunGuarded([&] {
        Value fn = GetOf(o, name, self);
        if (Object* f = fn.ToObjectOrNull(); f && f->IsFunction()) result = Call(fn, self, {});
    });
    return result;
}

// Runs the actions attached to the clip first, then the handler that scripts may have set. A
// construct event goes to ConstructClip instead, which sees to it that it happens once.
void Machine::ClipEvent(ActionTarget& target, ClipEventFlag event) {
    if (disabled_) return;
    if (event == clip_events::kConstruct) {
        ConstructClip(target, false);
        return;
    }
    for (const ClipAction& a : target.ClipActions()) {
        if (a.events & event) {
            if (event == clip_events::kKeyPress) continue;  // by key, with input
            RunTopLevel(a.actions, target, nullptr);
        }
    }
    // The actions above may have removed the clip, and then its handler stays silent. Unload is
    // the exception, since it belongs to a clip that is going.
    if (target.IsRemoved() && event != clip_events::kUnload) return;
    if (const char* h = HandlerName(event)) {
        // Only a handler the clip has: most clips have none, and a lookup
        // that finds nothing must not call __resolve.
        ClipObject* o = BindingObject(&target);
        Str name = Intern(h);
        Value fn;
        bool found = false;
        RunGuarded([&] { found = Lookup(o, name, Value(static_cast<Object*>(o)), fn); });
        // The lookup above only finds out whether there is a function; CallHandler reads the
        // property again and calls it under its own guard.
        if (found && fn.IsObject() && fn.AsObject()->IsFunction()) CallHandler(target, name);
    }
    heap_.MaybeCollect();
}

// Answers without running a script or making a script object: a clip that has no binding yet
// cannot have a handler of its own.
bool Machine::HasClipEventHandler(ActionTarget& target, ClipEventFlag event) {
    for (const ClipAction& a : target.ClipActions())
        if (a.events & event) return true;
    const char* h = HandlerName(event);
    auto* b = dynamic_cast<ClipBinding*>(target.Binding());
    if (!h || !b || !b->Script()) return false;
    // A plain property only: no getter runs for the question.
    Str name = Intern(h);
    int n = 0;
    // A limit of 256 steps ends the climb even if a script has linked the prototypes into a ring.
    for (Object* p = b->Script(); p && n < 256; p = p->ProtoObject(), ++n) {
        // The nearest property decides, even when it is no function: null set on the clip hides a
        // handler of its prototype. A getter counts as a handler, since what it would give is not
        // asked.
        if (Property* pr = p->FindOwn(name, CaseSensitive()))
            return pr->accessor || (pr->value.IsObject() && pr->value.AsObject()->IsFunction());
    }
    return false;
}

// Text fields and videos are not constructed. Other targets are, as clips placed by the timeline
// and not by a script.
void Machine::ClipAdded(ActionTarget& target) {
    if (target.Kind() == TargetKind::TextField) {
        // A field that shows a variable starts showing it now.
        text::EditText* f = target.EditTextField();
        if (f && !f->Variable().empty()) SyncTextField(target);
        return;
    }
    if (target.Kind() == TargetKind::Video) return;  // no class to construct
    ConstructClip(target, false);
}

Value Machine::RegisteredClass(std::string_view exportName, int version) {
    // Each side of SWF 7 has its own table.
    const auto& table = Modern(version) == Modern(version_) ? registered_ : other_.registered;
    if (exportName.empty() || table.empty()) return Value();
    // The exact name is tried first, then its lower case, and then, for movies before SWF 7 only,
    // every entry without regard to case.
    auto it = table.find(std::string(exportName));
    if (it != table.end()) return it->second;
    // SWF 6 movies register names in lower case, in the table all share.
    std::string lower(exportName);
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    it = table.find(lower);
    if (it != table.end()) return it->second;
    if (Modern(version)) return Value();
    for (const auto& [name, ctor] : table) {
        if (Str::EqualIgnoreCase(name, exportName)) return ctor;
    }
    return Value();
}

// The order matters: prototype, properties from init, initialize actions, construct actions,
// onConstruct, and the class's constructor last. Each later step can thus rely on what the earlier
// ones set. The second and third are for clips made by a script.
void Machine::ConstructClip(ActionTarget& target, bool byScript, const Value& init) {
    if (disabled_) return;
    ClipObject* o = BindingObject(&target);
    if (!o || o->constructed) return;
    // Set before any script runs, so one that leads back here for the same clip does not construct
    // it twice.
    o->constructed = true;
    Value self(static_cast<Object*>(o));
    Value ctor = RegisteredClass(target.ExportName(), target.SwfVersion());
    Object* c = ctor.ToObjectOrNull();
    // Comes first so that the actions below already find the methods of the class on the clip.
    if (c) RunGuarded([&] { o->SetProto(GetOf(c, names_.prototype, ctor)); });
    if (byScript) {
        if (Object* io = init.ToObjectOrNull()) {
            // Copied in the order the object got them, the reverse of
            // for..in's.
            RunGuarded([&] {
                std::vector<Str> names = EnumerableNames(io);
                for (auto it = names.rbegin(); it != names.rend(); ++it)
                    Set(self, *it, Get(init, *it));
            });
        }
        for (const ClipAction& a : target.ClipActions()) {
            if (a.events & clip_events::kInitialize) RunTopLevel(a.actions, target, nullptr);
        }
    }
    for (const ClipAction& a : target.ClipActions()) {
        if (a.events & clip_events::kConstruct) RunTopLevel(a.actions, target, nullptr);
    }
    // Any of the scripts above may have removed the clip, so this is tested again before each of
    // the two steps that follow.
    if (!target.IsRemoved()) {
        Str name = Intern("onConstruct");
        Value fn;
        bool found = false;
        RunGuarded([&] { found = Lookup(o, name, self, fn); });
        if (found && fn.IsObject() && fn.AsObject()->IsFunction()) CallHandler(target, name);
    }
    if (c && c->IsFunction() && !target.IsRemoved()) {
        RunGuarded([&] {
            // Kept out of enumeration so that a for..in over the clip does not show it.
            o->Put(names_.constructor2, ctor, prop::kDontEnum);
            // The constructor runs as a plain function on the clip that exists already; no new
            // object is made. super is built from the prototype set above.
            ExecuteFunction(static_cast<FunctionObject*>(c), self, {},
                            SuperFor(self, o->ProtoObject()), false);
        });
    }
    if (byScript && stage_) stage_->RunConstructors();
}

void Machine::Warning(std::string_view text) {
    TraceLine("Warning: " + std::string(text));
}

// Takes the clip out of the focus and makes sure that its script object has a path. DotPath climbs
// through the parents, so it is asked now, and a path remembered earlier is kept.
void Machine::ClipRemoved(ActionTarget& target) {
    if (focus) FocusGone(*this, target);
    if (auto* b = dynamic_cast<ClipBinding*>(target.Binding())) {
        if (ClipObject* o = b->Script()) {
            if (o->LastPath().empty()) o->SetLastPath(DotPath(&target));
        }
    }
}

bool Machine::WantsFrames() const {
    // Waiting work counts even when scripts are disabled, so it is tested before that flag.
    if (!timers_.empty() || !loads_.empty() || !deferred_.empty() || !pollers_.empty()) return true;
    if (disabled_) return false;
    // An onEnterFrame handler on a clip: worked out again only after scripts
    // ran (they alone add handlers).
    if (ranScripts_) {
        // Cleared before the search, so the bindings are gone through again only after scripts
        // have run. Until then the stored answer is given.
        ranScripts_ = false;
        enterFrameHandlers_ = false;
        // The search itself changes no property, but Intern and the property lookups are not
        // const.
        auto& self = const_cast<Machine&>(*this);
        Str name = self.Intern("onEnterFrame");
        for (ClipBinding* b : bindings_) {
            ClipObject* o = b->Script();
            if (!o || !o->Live() || o->Live()->IsRemoved()) continue;
            Value fn;
            bool found = false;
            // A lookup that throws counts as finding nothing, and the search goes on with the next
            // clip.
            try {
                // Only plain properties: a getter does not run for this.
                for (Object* p = o; p && !found; p = p->ProtoObject()) {
                    if (Property* pr = p->FindOwn(name, self.CaseSensitive())) {
                        // The first property of that name ends the climb, whatever it holds. Any
                        // object as its value is enough here, so the answer may be yes for
                        // something that cannot be called, which costs no more than frames.
                        found = !pr->accessor && pr->value.IsObject();
                        break;
                    }
                }
            } catch (...) {
            }
            // One handler is enough for the answer, so the other clips are not looked at.
            if (found) {
                enterFrameHandlers_ = true;
                break;
            }
        }
    }
    return enterFrameHandlers_;
}

}  // namespace zel::swf::avm1
