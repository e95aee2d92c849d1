/*
 * Runs SWF action bytecode on the frames and the value stack that the machine behind m_ keeps. Run
 * takes the top frame, fetches the op at its pc and offers it to Quick, which does the common
 * cases on plain values; what Quick turns down goes to Step with the stack untouched. A call to a
 * script function pushes a new frame and lets the same loop go on with it, and the result goes
 * onto the caller's part of the stack when that frame ends. With and try statements are blocks on
 * the frame, and CheckBlocks, Return and Unwind move the pc and the scope as control enters or
 * leaves them. Names go through one family of lookups that splits path syntax by the code's SWF
 * version and then walks the frame's scope chain.
 */
#include "swf/avm1/interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One of these characters anywhere is enough, so "." and ".a" count as paths too. Callers sort out
// the odd forms themselves and treat some of them as plain names in the end.
bool HasPathSyntax(std::string_view s) {
    return s.find_first_of(":/.") != std::string_view::npos;
}

// "_level12" → 12; -1 for other names.
int LevelNumber(std::string_view name) {
    // Seven characters means at least one digit after the prefix, so "_level" alone gives -1. Case
    // is ignored here at every version; LookupSpecialName checks it again for code that minds
    // case.
    if (name.size() < 7 || !Str::EqualIgnoreCase(name.substr(0, 6), "_level")) return -1;
    int n = 0;
    for (char c : name.substr(6)) {
        // The limit is tested before the multiplication, so n is at most 100000 * 10 + 9 = 1000009
        // and cannot overflow. A stray character, as in "_level1x", makes the whole name an
        // ordinary one.
        if (c < '0' || c > '9' || n > 100000) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

static bool IsThis(const Str& name, bool caseSensitive) {
    // The length test turns down names of other sizes before a compare that may have to fold case.
    std::string_view n = name.View();
    return n.size() == 4 && (caseSensitive ? n == "this" : Str::EqualIgnoreCase(n, "this"));
}

// ---- Stack ----------------------------------------------------------------

Value Interpreter::Pop() {
    auto& st = m_.stack_;
    // A frame pops down to its own base and no further. Code that pops too much reads undefined
    // and leaves its caller's values alone.
    size_t base = m_.frames_.empty() ? 0 : m_.frames_.back().stackBase;
    if (st.size() <= base) return Value();
    Value v = std::move(st.back());
    st.pop_back();
    return v;
}

void Interpreter::Push(Value v) {
    // ScriptAbort is not a ScriptThrow, so Unwind never sees it and a script's own try statement
    // cannot swallow it. It leaves Run altogether.
    if (m_.stack_.size() >= kMaxStack) throw ScriptAbort{ScriptAbort::Why::Memory};
    m_.stack_.push_back(std::move(v));
}

// A comparison may also come out undefined, when a side is NaN. That goes onto the stack as it is
// at every version; just booleans turn into numbers.
void Interpreter::PushComparison(Value v) {
    // SWF 4 code has no booleans: 1 and 0.
    if (v.IsBool() && m_.Version() < 5)
        Push(Value(v.AsBool() ? 1.0 : 0.0));
    else
        Push(std::move(v));
}

// An empty stack gets an undefined first, so there is a value to refer to. The reference points
// into the stack's storage and must not be kept across a Push or Pop.
Value& Interpreter::Top() {
    size_t base = m_.frames_.empty() ? 0 : m_.frames_.back().stackBase;
    if (m_.stack_.size() <= base) m_.stack_.emplace_back();
    return m_.stack_.back();
}

// ---- Variables ------------------------------------------------------------

Value* Interpreter::Register(Frame& f, uint32_t i) {
    // The pointer goes straight into a frame's register list, so use it at once, before anything
    // pushes or pops a frame.
    if (i < f.registers.size()) return &f.registers[i];
    // Past a function's own registers are those of the timeline code that
    // runs it, as the runtime's are.
    for (size_t k = m_.frames_.size(); k-- > 0;) {
        Frame& g = m_.frames_[k];
        if (&g == &f || g.callee) continue;
        // The first such frame from the top settles it. If it has 4 registers and i is 6 the
        // result is null, and no timeline frame further down is asked.
        return i < g.registers.size() ? &g.registers[i] : nullptr;
    }
    return nullptr;
}

ActionTarget* Interpreter::Target(Frame& f) {
    // The clip is resolved afresh at each call, since it may have gone since the last op. Null
    // means no target or no clip there now, and callers have to allow for it.
    return f.target ? f.target->Resolve(m_) : nullptr;
}

Value Interpreter::TargetValue(Frame& f) {
    if (ActionTarget* t = Target(f)) return m_.ClipValue(t);
    // Code whose clip has gone on with its variables in its level's root.
    if (ActionTarget* root = GoneTargetRoot(f)) return m_.ClipValue(root);
    // With no clip and no level root the clip object itself is the holder. Undefined is left for a
    // frame that has no target set.
    return f.target ? Value(f.target) : Value();
}

ActionTarget* Interpreter::GoneTargetRoot(Frame& f) {
    if (!f.target || !m_.stage_) return nullptr;
    // The last known path tells the level when there is one. Otherwise the level comes from
    // climbing the parents of the clip that went.
    const std::string& path = f.target->LastPath();
    int level = -1;
    if (!path.empty()) {
        // For "_level0.menu.item" the part before the first dot is "_level0", which gives 0. With
        // no dot, find returns npos and substr takes the whole path. A path that starts with
        // another name leaves -1, and so a null result.
        level = LevelNumber(std::string_view(path).substr(0, path.find('.')));
    } else if (ActionTarget* gone = f.target->Live()) {
        for (ActionTarget* up = gone->Parent(); up; up = up->Parent())
            gone = up;
        level = gone->Level();
    }
    return level >= 0 ? m_.stage_->LevelRoot(level) : nullptr;
}

bool Interpreter::ShadowedSpecial(Frame& f, const Str& name) {
    // A variable a script made with the name (`_root = 5`) hides the
    // runtime's meaning for the code that sees it.
    bool cs = f.version >= 7;
    for (Scope* s = f.scope.Get(); s; s = s->parent.Get()) {
        // What sits on the global object does not hide a special name, so the walk ends before it.
        if (s->kind == Scope::Kind::Global) break;
        // Timeline scopes take the frame's present target and not the object stored in the scope,
        // so a SetTarget changes which clip's variables count. The other lookups below do the
        // same.
        Value holder = s->kind == Scope::Kind::Target ? TargetValue(f) : s->object;
        if (Object* o = holder.ToObjectOrNull(); o && o->FindOwn(name, cs)) return true;
    }
    return false;
}

// True means that the name has been answered, even when the answer is undefined, and the caller
// must then not search the scopes. False leaves the name to be an ordinary variable.
bool Interpreter::LookupSpecialName(Frame& f, const Str& name, Value& out) {
    std::string_view n = name.View();
    bool cs = f.version >= 7;
    auto is = [&](std::string_view w) { return cs ? n == w : Str::EqualIgnoreCase(n, w); };
    // SWF 4 has no clip values: these names are plain variables there.
    if (!n.empty() && n[0] == '_' && f.version >= 5 && !ShadowedSpecial(f, name)) {
        // In version 5 code the name falls through the remaining tests, matches none of them and
        // ends as an ordinary variable.
        if (is("_global") && f.version >= 6) {
            out = Value(m_.Global());
            return true;
        }
        if (is("_root")) {
            ActionTarget* t = Target(f);
            // Code that outlives its clip still finds its root through the level the clip was on.
            if (!t) t = GoneTargetRoot(f);
            out = t ? m_.ClipValue(m_.RootOf(t)) : Value();
            return true;
        }
        // LevelNumber ignores case, so version 7 code needs the exact prefix checked here:
        // "_Level3" is a plain variable there and level 3 in version 6.
        if (int level = LevelNumber(n); level >= 0 && (!cs || n.substr(0, 6) == "_level")) {
            ActionTarget* t = m_.stage_ ? m_.stage_->LevelRoot(level) : nullptr;
            if (t) {
                out = m_.ClipValue(t);
                return true;
            }
            // A level that is not there reads as undefined and still counts as answered, so no
            // scope is searched for a variable of that name.
            out = Value();
            return true;
        }
    }
    return false;
}

// On success foundIn gets the object whose scope had the name, which CallFunction uses as `this`.
// A special name returns before foundIn is written, so the caller has to pass in a value that is
// right for that case.
bool Interpreter::LookupVariable(Frame& f, const Str& name, Value& out, Value* foundIn) {
    if (LookupSpecialName(f, name, out)) return true;
    bool cs = f.version >= 7;
    for (Scope* s = f.scope.Get(); s; s = s->parent.Get()) {
        // SWF 4 movies see their timelines only.
        if (s->kind == Scope::Kind::Global && f.version < 5) break;
        Value holder = s->object;
        if (s->kind == Scope::Kind::Target) {
            holder = TargetValue(f);
            // `this` of timeline code, and of functions that keep no `this`.
            if (f.version >= 5 && IsThis(name, cs)) {
                out = holder;
                if (foundIn) *foundIn = holder;
                return true;
            }
        }
        Object* o = holder.ToObjectOrNull();
        // A holder that is no object has no members to look at, and the walk goes on outwards.
        if (!o) continue;
        // Locals are looked up among the object's own properties, so that nothing a prototype
        // holds can pass for a local variable. The other kinds of scope go through the machine's
        // full lookup.
        if (s->kind == Scope::Kind::Local) {
            if (Property* p = o->FindOwn(name, cs)) {
                out = p->accessor ? m_.GetOf(o, name, holder) : p->value;
                if (foundIn) *foundIn = holder;
                return true;
            }
            continue;
        }
        if (m_.Lookup(o, name, holder, out)) {
            if (foundIn) *foundIn = holder;
            return true;
        }
    }
    return false;
}

// Finds the first scope in which the whole path resolves, not just its first name. If a local `a`
// has no `b` but the timeline's `a` does, "a.b" gives the timeline's. The list must hold at least
// one part, since parts[0] is read unchecked.
bool Interpreter::ResolveDotPath(Frame& f, const std::vector<Str>& parts, Value& out) {
    auto rest = [&](Value v) {
        for (size_t i = 1; i < parts.size(); ++i) {
            // The Ref holds the object for the length of the step, which matters when the value
            // was a primitive and the object was made just for this read.
            Ref<Object> o = m_.ToObject(v);
            if (!o) return false;
            Value next;
            // The object that stands for a clip now may not be the one the value holds. When they
            // differ the current one takes its place as holder too, so that both arguments of the
            // lookup agree.
            Object* now = m_.CurrentClipObject(o.Get());
            // A missing member fails the path and lets an outer scope try. A last member that is
            // there and holds undefined is a result.
            if (!m_.Lookup(now, parts[i], now == o.Get() ? v : Value(now), next)) return false;
            v = std::move(next);
        }
        out = std::move(v);
        return true;
    };
    // Names the lookup answers itself (this, _root, _global, levels).
    std::string_view p0 = parts[0].View();
    if (!p0.empty() && p0[0] == '_') {
        Value special;
        // A special first name settles where the path starts. If the rest does not resolve from
        // there the whole path fails, and no scope is tried for a variable with that name.
        if (LookupSpecialName(f, parts[0], special)) return rest(special);
    }
    bool cs = f.version >= 7;
    for (Scope* s = f.scope.Get(); s; s = s->parent.Get()) {
        if (s->kind == Scope::Kind::Global && f.version < 5) break;
        Value holder = s->object;
        if (s->kind == Scope::Kind::Target) {
            holder = TargetValue(f);
            // A `this` that does not carry the rest of the path is no final answer: the search
            // goes on with the outer scopes.
            if (IsThis(parts[0], cs)) {
                if (rest(holder)) return true;
                continue;
            }
        }
        Object* o = holder.ToObjectOrNull();
        if (!o) continue;
        Value v;
        if (s->kind == Scope::Kind::Local) {
            Property* p = o->FindOwn(parts[0], cs);
            if (!p) continue;
            v = p->accessor ? m_.GetOf(o, parts[0], holder) : p->value;
        } else if (!m_.Lookup(o, parts[0], holder, v)) {
            continue;
        }
        if (rest(v)) return true;
    }
    return false;
}

// Gives the object that a path names, for the caller to read or write a member of. An empty path
// is the current target, a clip found by path comes before variables, and undefined means that
// nothing was found.
Value Interpreter::PathHolder(Frame& f, std::string_view path) {
    ActionTarget* base = Target(f);
    if (path.empty()) return base ? m_.ClipValue(base) : Value();
    if (ActionTarget* t = m_.ResolvePath(base, path)) return m_.ClipValue(t);
    if (!base) return Value();
    // Steps through variables that hold objects ("a/obj.x").
    Value v = m_.ClipValue(base);
    bool ok = Machine::WalkTargetPath(path, [&](Machine::PathStep kind, std::string_view part) {
        // The walk starts at the target clip. Root and parent steps move v through the clip tree,
        // "." and "this" leave it where it is, and other parts are read as members.
        if (kind == Machine::PathStep::Root)
            v = m_.ClipValue(m_.RootOf(base));
        else if (kind == Machine::PathStep::Parent)
            v = m_.Get(v, m_.Intern("_parent"));
        else if (part != "." && !Str::EqualIgnoreCase(part, "this"))
            v = m_.Get(v, m_.Intern(part));
        // Each step needs an object to read the next part from, so a primitive on the way is
        // reported to the walk as a failure.
        return v.IsObject();
    });
    return ok ? v : Value();
}

// The order of the cases matters. Version 4 paths come first, then names with a colon or slash,
// then a trailing dot, then dotted names, and what is left is looked up whole in the scopes.
Value Interpreter::GetVariable(Frame& f, const Str& name) {
    std::string_view n = name.View();
    if (f.version < 5 && HasPathSyntax(n)) {
        // SWF 4: "path:name" only; a dot is part of the name, and a path
        // alone is no value.
        size_t colon = n.rfind(':');
        if (colon != std::string_view::npos) {
            // "/a/b:x" splits into the path "/a/b" and the name "x". A colon in first place has no
            // path before it, which gives undefined here and not the current target's variable.
            ActionTarget* t = colon ? m_.ResolveSwf4Path(Target(f), n.substr(0, colon)) : nullptr;
            return t ? m_.Get(m_.ClipValue(t), m_.Intern(n.substr(colon + 1))) : Value();
        }
        // A name that has dots but no colon or slash falls through to the plain lookup, so "a.b"
        // in version 4 code is one variable with that name.
        if (n.find('/') != std::string_view::npos) return Value();
    }
    if (HasPathSyntax(n) && f.version >= 5) {
        if (n.find_first_of(":/") != std::string_view::npos) {
            // "/a/b:x", "a.b:x", "a/b.x", "a.b/c" (the member "b/c" of a):
            // a variable of what the path before the last dot or colon
            // names; "/a/b" a clip by its path. Failing that, a variable of
            // that very name.
            if (size_t cut = n.find_last_of(".:"); cut != std::string_view::npos) {
                // The cut is the last dot or colon whichever kind it is. For "a.b/c" it is at 1,
                // which leaves the path "a" and the member "b/c".
                Value holder = PathHolder(f, n.substr(0, cut));
                if (holder.IsObject()) return m_.Get(holder, m_.Intern(n.substr(cut + 1)));
            } else if (ActionTarget* t = m_.ResolvePath(Target(f), n, false)) {
                return m_.ClipValue(t);
            }
            Value out;
            return LookupVariable(f, name, out) ? out : Value();
        }
        // Just one trailing dot counts. "a.." fails this test and the next one, and ends as a
        // plain name in the scope lookup.
        if (n.size() > 1 && n.front() != '.' && n.back() == '.' && n[n.size() - 2] != '.') {
            // "a.b.": the member with the empty name of the clip "a.b".
            ActionTarget* t = m_.ResolvePath(Target(f), n.substr(0, n.size() - 1));
            return t ? m_.Get(m_.ClipValue(t), m_.N().empty) : Value();
        }
        if (n.find('.') != std::string_view::npos && n.front() != '.' && n.back() != '.') {
            // "a.b.c": a member of the clip "a.b" names, when it names one
            // (its children before its variables); else the first scope
            // where the whole path resolves.
            size_t dot = n.rfind('.');
            // Once the path before the last dot names a clip, the clip's answer is final, even if
            // its member is undefined. For "a.b.c" the clip path is "a.b" and the member is "c".
            if (ActionTarget* t = m_.ResolvePath(Target(f), n.substr(0, dot)))
                return m_.Get(m_.ClipValue(t), m_.Intern(n.substr(dot + 1)));
            std::vector<Str> parts;
            // Empty parts in the middle are kept: "a..b" gives "a", "" and "b". The loop ends on
            // an empty rest, which would lose an empty last part, but names that end in a dot have
            // been kept out above.
            for (std::string_view rest = n; !rest.empty();) {
                size_t d = rest.find('.');
                parts.push_back(m_.Intern(rest.substr(0, d)));
                rest = d == std::string_view::npos ? std::string_view{} : rest.substr(d + 1);
            }
            Value v;
            if (ResolveDotPath(f, parts, v)) return v;
            // Not variables: perhaps a clip path such as "_parent.x".
            if (ActionTarget* t = m_.ResolvePath(Target(f), n)) return m_.ClipValue(t);
            return Value();
        }
    }
    Value out;
    if (LookupVariable(f, name, out)) return out;
    return Value();
}

// Finds the place for a value by nearly the same path rules as GetVariable. A path whose holder is
// not found drops the assignment silently and does not make a variable under the full name.
void Interpreter::SetVariable(Frame& f, const Str& name, const Value& v) {
    std::string_view n = name.View();
    if (HasPathSyntax(n) && f.version >= 4) {
        size_t colon = n.rfind(':');
        size_t slash = n.rfind('/');
        if (f.version < 5 && colon != std::string_view::npos) {
            // As in GetVariable, a colon in first place has no path before it, and the assignment
            // is dropped.
            ActionTarget* t = colon ? m_.ResolveSwf4Path(Target(f), n.substr(0, colon)) : nullptr;
            if (t) m_.Set(m_.ClipValue(t), m_.Intern(n.substr(colon + 1)), v);
            return;
        }
        if (f.version >= 5 &&
            (colon != std::string_view::npos || slash != std::string_view::npos)) {
            // A variable of what the path before the last dot or colon
            // names; a name with slashes alone is a variable's own.
            size_t cut = n.find_last_of(".:");
            // A name such as "a/b" has no dot or colon to cut at, so it goes on to the scopes
            // below and is set there as one plain name.
            if (cut != std::string_view::npos) {
                Value holder = PathHolder(f, n.substr(0, cut));
                if (holder.IsObject()) m_.Set(holder, m_.Intern(n.substr(cut + 1)), v);
                return;
            }
        } else if (colon != std::string_view::npos || slash != std::string_view::npos) {
            // A slash in first place is itself the path, the root. "/x" therefore sets x through
            // the path "/", since an empty path would mean the current target. "/a/x" sets x of
            // "/a".
            size_t cut = colon != std::string_view::npos ? colon : slash;
            Value holder =
                PathHolder(f, n.substr(0, cut == 0 && colon == std::string_view::npos ? 1 : cut));
            if (holder.IsObject()) m_.Set(holder, m_.Intern(n.substr(cut + 1)), v);
            return;
        }
        size_t dot = f.version < 5 ? std::string_view::npos : n.rfind('.');
        // Names that start or end at their last dot, such as ".a" or "a.", have an empty half and
        // are set as plain variables.
        if (dot != std::string_view::npos && dot > 0 && dot + 1 < n.size()) {
            // The holder of "a.b.c" is read as the variable "a.b", so clips and objects are found
            // by the rules for reading.
            Value holder = GetVariable(f, m_.Intern(n.substr(0, dot)));
            if (!holder.IsNullish()) m_.Set(holder, m_.Intern(n.substr(dot + 1)), v);
            return;
        }
    }
    bool cs = f.version >= 7;
    // The first scope that has it; otherwise the timeline.
    for (Scope* s = f.scope.Get(); s; s = s->parent.Get()) {
        // The walk stops short of the global scope. Setting x when just the global object has one
        // makes a new variable on the timeline, which from then on hides the global one.
        if (s->kind == Scope::Kind::Global) break;
        Value holder = s->object;
        if (s->kind == Scope::Kind::Target) holder = TargetValue(f);
        Object* o = holder.ToObjectOrNull();
        if (!o) continue;
        bool has =
            s->kind == Scope::Kind::Local ? o->FindOwn(name, cs) != nullptr : m_.Has(o, name);
        if (has) {
            // The write goes to the object that was found to have the name, with the scope's value
            // as holder, so inner scopes that lack the name are not given a copy.
            m_.SetOf(o, name, v, holder);
            return;
        }
    }
    Value t = TargetValue(f);
    if (t.IsObject()) m_.Set(t, name, v);
}

// With onlyIfAbsent set the value passed in is not used: the variable is made undefined if it is
// missing and left alone if it is there. That is how a declaration without a value keeps what an
// earlier one stored.
void Interpreter::DefineLocal(Frame& f, const Str& name, const Value& v, bool onlyIfAbsent) {
    // Null means that the code runs outside a function and its variables belong to the timeline.
    // Otherwise this is the object that holds the call's locals.
    Object* o = m_.Activation(f);
    if (!o) {
        // The top level: the timeline's variables.
        Value t = TargetValue(f);
        Object* clip = t.ToObjectOrNull();
        if (!clip) return;
        if (onlyIfAbsent) {
            if (HasPathSyntax(name.View())) {
                // A path that reads as undefined cannot be told from one that is missing, so both
                // are set to undefined, which leaves an existing variable's value the same.
                if (GetVariable(f, name).IsUndefined()) SetVariable(f, name, Value());
                return;
            }
            if (!m_.Has(clip, name)) m_.Set(t, name, Value());
            return;
        }
        // A path ("/:a", "_root.b") names a variable of another timeline.
        if (HasPathSyntax(name.View())) {
            SetVariable(f, name, v);
            return;
        }
        // Inside with(), an object there that has the name takes the value.
        for (Scope* s = f.scope.Get(); s && s->kind == Scope::Kind::With; s = s->parent.Get()) {
            Object* w = s->object.ToObjectOrNull();
            if (w && w->FindOwn(name, f.version >= 7)) {
                m_.SetOf(w, name, v, s->object);
                return;
            }
        }
        m_.Set(t, name, v);
        return;
    }
    Property* p = o->FindOwn(name, f.version >= 7);
    if (p) {
        // The value alone is replaced, so a local declared twice keeps its one property and the
        // flags on it.
        if (!onlyIfAbsent) p->value = v;
        return;
    }
    // Room for the growth is asked for before the property is added, and the object's size is
    // counted again afterwards. Keep the three steps together, or the heap's count no longer
    // matches the table.
    m_.GetHeap().Reserve(o->Props().GrowthBytes());
    o->Props().Add(name, v, 0);
    o->Reaccount();
}

bool Interpreter::DeleteVariable(Frame& f, const Str& name) {
    bool cs = f.version >= 7;
    std::string_view n = name.View();
    size_t cut = n.find_last_of(".:");
    // A slash is no separator here. ".a" and "a." have an empty half and are deleted as plain
    // names.
    if (cut != std::string_view::npos && cut > 0 && cut + 1 < n.size()) {
        // "o.a", "o:b": a member of what the path names.
        Value holder = GetVariable(f, m_.Intern(n.substr(0, cut)));
        Object* o = holder.ToObjectOrNull();
        // A primitive holds nothing to delete; the runtime says so.
        if (!o && !holder.IsNullish())
            m_.TraceLine(
                "Parameters of primitive types are no longer coerced into the required "
                "type - Object.");
        return o && m_.Delete(o, m_.Intern(n.substr(cut + 1)));
    }
    // Unlike an assignment, this walk goes on into the global scope, so a bare name can delete a
    // global variable.
    for (Scope* s = f.scope.Get(); s; s = s->parent.Get()) {
        Value holder = s->object;
        if (s->kind == Scope::Kind::Target) holder = TargetValue(f);
        Object* o = holder.ToObjectOrNull();
        if (!o) continue;
        // The innermost scope that has the name itself decides. What Delete says there is the
        // result, and a refusal does not send the search further out.
        if (s->kind == Scope::Kind::Local ? o->FindOwn(name, cs) != nullptr : m_.HasOwn(o, name))
            return m_.Delete(o, name);
    }
    return false;
}

// ---- Calls ------------------------------------------------------------------

void Interpreter::CallValue(Frame& f, const Value& fn, const Value& thisValue,
                            std::span<const Value> args, bool construct, const Value& superValue) {
    Object* o = fn.ToObjectOrNull();
    auto* func = o && o->IsFunction() ? static_cast<FunctionObject*>(o) : nullptr;
    // Calling something that is no function still leaves one value, undefined, since the code
    // after the call expects a result to be on the stack.
    if (!func) {
        if (construct) {
            Push(Value());
        } else {
            Push(Value());
        }
        return;
    }
    (void)f;
    // A native function has finished when this call returns, so its result is pushed here and no
    // frame is made.
    if (func->IsNative()) {
        Value r = construct ? m_.Construct(fn, args) : m_.Call(fn, thisValue, args);
        Push(std::move(r));
        return;
    }
    // A script function: a new frame in this loop.
    Value self = thisValue;
    if (construct) {
        // The new object becomes `this`. When the frame ends Run gives that object as the result,
        // whatever the constructor's code returned.
        Ref<Object> obj = m_.NewObjectForConstructor(func);
        self = Value(obj);
    }
    // Nothing is pushed yet: Run starts on the new frame in its next round and pushes the result
    // when it ends. A frame that is no boundary lets the same Run go on with the caller, and lets
    // a throw pass through to the caller's handlers.
    m_.PushScriptFrame(func, self, args, superValue, construct, /*boundary=*/false);
}

void Interpreter::DefineFunction(Frame& f, const Op& op) {
    const FunctionInfo& info = f.program->functions[op.aux];
    uint32_t bodyStart = op.next;
    // The body lies in the code right after the op. Its end is held to the end of the enclosing
    // code: a body from 20 with size 50 in code that ends at 60 stops at 60.
    uint32_t bodyEnd = std::min<uint32_t>(bodyStart + info.header.codeSize, f.end);
    // The new function closes over this call's locals.
    m_.Activation(f);
    Ref<FunctionObject> fn =
        m_.NewScriptFunction(f, info, op.code == Action::DefineFunction2, bodyStart, bodyEnd);
    // Defining a function must not run it, so the pc jumps past the body.
    f.pc = bodyEnd;
    // A function without a name is left on the stack as a value. A named one is stored under its
    // name and leaves nothing there.
    if (info.name.Empty()) {
        Push(Value(fn));
    } else if (f.activation) {
        DefineLocal(f, info.name, Value(fn), false);
    } else if (HasPathSyntax(info.name.View())) {
        SetVariable(f, info.name, Value(fn));  // "function /:f()"
    } else {
        Value t = TargetValue(f);
        if (t.IsObject()) m_.Set(t, info.name, Value(fn));
    }
}

// ---- Timeline actions ---------------------------------------------------------

// The greatest frame number WaitForFrame finds loaded once a movie is.
constexpr uint32_t kLastLoadableFrame = 16000;

ActionTarget* Interpreter::ResolveTarget(Frame& f, const Value& v) {
    // Strings in version 4 code go by the older path rules. Other values, clips among them, take
    // the general route at any version.
    if (f.version < 5 && v.IsString()) return m_.ResolveSwf4Path(Target(f), v.AsString().View());
    return m_.ResolveTargetFrom(Target(f), v);
}

Value Interpreter::TargetOperand(Value v) {
    // An object that is no clip names its target by what its toString gives.
    if (Object* o = v.ToObjectOrNull(); o && o->Kind() != ObjectKind::Clip)
        return m_.ToPrimitive(v, Machine::Hint::String);
    return v;
}

void Interpreter::GotoFrame2(Frame& f, const Value& frameIn, bool play, uint32_t bias) {
    ActionTarget* t = Target(f);
    if (!t) return;
    // An object goes by what its toString gives, as a label or a number.
    const Value frame =
        frameIn.IsObject() ? m_.ToPrimitive(frameIn, Machine::Hint::String) : frameIn;
    if (frame.IsString()) {
        std::string_view s = frame.AsString().View();
        size_t colon = s.rfind(':');
        // "menu:5" goes to frame 5 of the clip "menu". From here on t is that clip, so Play or
        // Stop at the end acts on it and not on the frame's own target.
        if (colon != std::string_view::npos) {
            t = m_.ResolvePath(t, s.substr(0, colon));
            if (!t) return;
            s = s.substr(colon + 1);
        }
        // Text that reads as a number is a frame number before it is a label, so a label spelt "5"
        // is not reached by its name.
        double n = Machine::StringToNumber(s, 5);
        if (std::isfinite(n)) {
            // Scripts count frames from 1 and GotoFrame from 0: "5" gives 4, and 14 with a bias of
            // 10. Frame 0 would give -1 and is clamped to 0, and the upper limit keeps the cast
            // within 32 bits.
            double fr = std::floor(n) - 1 + bias;
            t->GotoFrame(static_cast<int32_t>(std::clamp(fr, 0.0, 1e9)));
        } else {
            int32_t fr = t->FindLabel(s);
            // An unknown label returns before the last lines, so the clip neither moves nor
            // changes between playing and stopped. A frame value that is no finite number ends the
            // same way below.
            if (fr < 0) return;
            t->GotoFrame(fr);
        }
    } else {
        double n = m_.ToNumber(frame);
        if (!std::isfinite(n)) return;
        double fr = std::floor(n) - 1 + bias;
        t->GotoFrame(static_cast<int32_t>(std::clamp(fr, 0.0, 1e9)));
    }
    if (play)
        t->Play();
    else
        t->Stop();
}

void Interpreter::GetUrl(Frame& f, const Str& url, const Str& target, uint8_t flags) {
    m_.HandleGetUrl(f, url, target, flags);
}

void Interpreter::SetTargetPath(Frame& f, const Value& path, bool dynamic) {
    // Paths are taken from the clip the code started on and not from the present target, so two
    // SetTargets in a row do not nest.
    ActionTarget* base = f.original ? f.original->Resolve(m_) : nullptr;
    // Where the actions go when the target is not there: the main timeline
    // (in SWF 6 and earlier, undefined keeps the one they started on).
    auto fallback = [&]() -> Ref<ClipObject> {
        if (path.IsUndefined() && f.version <= 6) return f.original;
        // Without a live starting clip there is no level to ask for its root, and the frame goes
        // back to its original target object.
        return base ? Ref<ClipObject>(m_.BindingObject(base->LevelRoot())) : f.original;
    };
    if (path.IsNullish()) {
        // SetTarget2 of null from SWF 7 names nothing, as a path to nothing.
        f.target = path.IsNull() && dynamic && f.version >= 7 ? Ref<ClipObject>() : fallback();
        return;
    }
    std::string p;
    if (Object* o = path.ToObjectOrNull(); o && o->Kind() == ObjectKind::Clip) {
        // A clip by its path: the first clip of that path, whichever it is.
        ActionTarget* t = m_.ToClip(path);
        // The object may be of the clip kind and yet have no clip behind it any more, so there is
        // no path to take.
        if (!t) {
            f.target = fallback();
            return;
        }
        p = m_.DotPath(t);
    } else {
        p = m_.ToString(path).String();
    }
    // An empty path ends the redirection: the frame acts on the clip it started with again.
    if (p.empty()) {
        f.target = f.original;
        return;
    }
    // A path to nothing: SetTarget falls back as above, SetTarget2 leaves
    // no target (the actions act on nothing).
    ActionTarget* t = f.version < 5 ? m_.ResolveSwf4Path(base, p) : m_.ResolvePath(base, p, false);
    // In code before version 5 a plain SetTarget whose path finds nothing leaves no target either,
    // just as SetTarget2 does.
    f.target = t                          ? Ref<ClipObject>(m_.BindingObject(t))
               : dynamic || f.version < 5 ? Ref<ClipObject>()
                                          : fallback();
}

void Interpreter::Enumerate(const Value& v) {
    // The names' end is undefined (which for-in loops compare with null).
    Push(Value());
    Object* o = v.ToObjectOrNull();
    // With no object the end mark is alone on the stack, so the loop that reads the names ends at
    // once.
    if (!o) return;
    // The names are gathered in full before the first one is pushed. For names a and b the stack
    // ends as undefined, b, a.
    std::vector<Str> names = m_.EnumerableNames(o);
    // Pushed so that the first name pops first.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        Push(Value(*it));
}

// ---- Blocks -------------------------------------------------------------------

void Interpreter::CheckBlocks(Frame& f) {
    // One jump can leave several nested blocks at once, so the check repeats until the innermost
    // block left is one that holds the pc. Run calls it before an op whenever the frame has
    // blocks.
    while (!f.blocks.empty()) {
        CodeBlock& b = f.blocks.back();
        if (b.kind == CodeBlock::Kind::With) {
            // The region takes in its start and leaves out its end, so the op at b.end already
            // sees the scope from before the with.
            if (f.pc >= b.start && f.pc < b.end) return;
            f.scope = b.savedScope;
            f.blocks.pop_back();
            continue;
        }
        // Try.
        const TryHeader& h = f.program->tries[b.tryIndex];
        if (f.pc >= b.start && f.pc < b.end) {
            // With no finally part finallyStart equals b.end, so a pc inside the statement cannot
            // pass this test.
            if (f.pc >= b.finallyStart) {
                b.state = CodeBlock::State::Finally;
                return;
            }
            // With a try body at 10, a catch at 30, a finally at 45 and an end at 50, a pc of 30
            // still in the Try state means that nothing was thrown, and the pc goes to 45. Unwind
            // sets the Catch state before it sends the pc to 30, which is how a real catch gets
            // past this test.
            if (f.pc >= b.catchStart && b.state == CodeBlock::State::Try) {
                // The try region ran to its end: past the catch.
                f.pc = h.hasFinally ? b.finallyStart : b.end;
                if (h.hasFinally) {
                    b.state = CodeBlock::State::Finally;
                    return;
                }
                // The pc is now at the end of the statement, and the next round takes the block
                // off by the path below.
                continue;
            }
            return;
        }
        // Left the statement (its end, or a jump out).
        CodeBlock done = std::move(b);
        f.blocks.pop_back();
        // Throwing after the pop makes Unwind start at the next outer block, so this try statement
        // cannot catch what its own finally region held back.
        if (done.pending == CodeBlock::Pending::Throw) {
            throw ScriptThrow{done.pendingValue};
        }
        if (done.pending == CodeBlock::Pending::Return) {
            // Return is asked again with this block gone, so an outer finally region gets its turn
            // before the frame ends.
            Return(f, done.pendingValue);
            return;
        }
    }
}

void Interpreter::Return(Frame& f, Value v) {
    // A return inside try runs the finally regions first.
    for (size_t i = f.blocks.size(); i-- > 0;) {
        CodeBlock& b = f.blocks[i];
        if (b.kind != CodeBlock::Kind::Try) continue;
        const TryHeader& h = f.program->tries[b.tryIndex];
        // A block already in its finally region is passed over. Otherwise a return inside finally
        // would start that same region again without end.
        if (h.hasFinally && b.state != CodeBlock::State::Finally) {
            // Blocks further in are dropped, and the value waits in this one. When the pc leaves
            // the finally region CheckBlocks finds the pending return and takes it up.
            f.blocks.resize(i + 1);
            b.state = CodeBlock::State::Finally;
            b.pending = CodeBlock::Pending::Return;
            b.pendingValue = std::move(v);
            f.pc = b.finallyStart;
            return;
        }
    }
    f.blocks.clear();
    // Run keeps this result because of the marker set next. A frame that just reaches the end of
    // its code has its result replaced with undefined.
    f.result = std::move(v);
    f.pc = std::numeric_limits<uint32_t>::max();  // marks the frame done
}

// Looks for a handler from the innermost block outwards and then frame by frame, down to base. It
// either sets the pc to a handler and returns true or throws on to the native code that started
// Run; it does not return false.
bool Interpreter::Unwind(size_t base, Value thrown) {
    while (m_.frames_.size() > base) {
        Frame& f = m_.frames_.back();
        while (!f.blocks.empty()) {
            CodeBlock& b = f.blocks.back();
            if (b.kind == CodeBlock::Kind::With) {
                // Leaving a with block puts its scope back first, so a handler further out runs
                // with the scope chain it was written for.
                f.scope = b.savedScope;
                f.blocks.pop_back();
                continue;
            }
            const TryHeader& h = f.program->tries[b.tryIndex];
            // A catch serves throws from the try body alone. A throw out of the catch body finds
            // the state at Catch and goes on to the finally region or outwards.
            if (b.state == CodeBlock::State::Try && h.hasCatch) {
                b.state = CodeBlock::State::Catch;
                if (h.catchInRegister) {
                    // If the register does not exist the value is lost, but the catch body still
                    // runs.
                    if (Value* r = Register(f, h.catchRegister)) *r = thrown;
                } else {
                    // The caught value becomes an ordinary variable: a local in a function, a
                    // timeline variable outside one. It stays after the catch body ends.
                    DefineLocal(f, m_.Intern(h.catchName), thrown, false);
                }
                f.pc = b.catchStart;
                return true;
            }
            // The throw is parked while the finally region runs, and CheckBlocks throws it again
            // when the pc leaves the statement.
            if (b.state != CodeBlock::State::Finally && h.hasFinally) {
                b.state = CodeBlock::State::Finally;
                b.pending = CodeBlock::Pending::Throw;
                b.pendingValue = std::move(thrown);
                f.pc = b.finallyStart;
                return true;
            }
            // Either this block has nothing left to run or the throw came from its finally region.
            // In the second case a throw or return it had parked goes with it, and the new throw
            // takes its place.
            f.blocks.pop_back();
        }
        // Read before PopFrame, after which f no longer refers to this frame.
        bool boundary = f.boundary;
        m_.PopFrame();
        if (boundary) {
            // A boundary frame was started from native code, so the throw has to reach that code
            // before frames below it may handle it.
            throw ScriptThrow{std::move(thrown)};
        }
    }
    throw ScriptThrow{std::move(thrown)};
}

// ---- The loop -------------------------------------------------------------------

[[gnu::always_inline]] inline bool Interpreter::Quick(Frame& f, const Op& op) {
    // Each path that returns false must do so before it changes the stack, a register or an
    // object, because Step then does the same op from the beginning.
    auto& st = m_.stack_;
    // The sizes are unsigned, so without this test a stack below the frame's base would make avail
    // a huge number.
    if (st.size() < f.stackBase) return false;
    const size_t avail = st.size() - f.stackBase;
    auto numbers = [&] {
        return avail >= 2 && st[st.size() - 1].IsNumber() && st[st.size() - 2].IsNumber();
    };
    // The right operand is on top. It is popped, and the result overwrites the left one in place,
    // so nothing needs to be pushed.
    auto binary = [&](auto fn) {
        double b = st.back().AsNumber();
        st.pop_back();
        Value& a = st.back();
        a = Value(fn(a.AsNumber(), b));
    };
    switch (op.code) {
        case Action::Push: {
            const auto& items = f.program->pushes[op.aux];
            // The room is checked for the whole list at once. Giving up halfway would have Step
            // push the first items twice.
            if (st.size() + items.size() > kMaxStack) return false;
            for (const PushItem& it : items) {
                switch (it.kind) {
                    case PushItem::Kind::Literal:
                        st.push_back(it.literal);
                        break;
                    case PushItem::Kind::Register:
                        if (it.index < f.registers.size()) {
                            st.push_back(f.registers[it.index]);
                        } else {
                            Value* r = Register(f, it.index);
                            st.push_back(r ? *r : Value());
                        }
                        break;
                    case PushItem::Kind::Constant:
                        // A constant without a pool, or past the pool's end, reads as undefined.
                        st.push_back(f.pool && it.index < f.pool->size()
                                         ? Value((*f.pool)[it.index])
                                         : Value());
                        break;
                }
            }
            return true;
        }
        case Action::Pop:
            if (avail == 0) return false;
            st.pop_back();
            return true;
        case Action::StoreRegister:
            // A register past the frame's own may belong to a timeline frame. Step finds it
            // through Register.
            if (avail == 0 || op.aux >= f.registers.size()) return false;
            f.registers[op.aux] = st.back();
            return true;
        case Action::Jump:
            // A negative branch marks a jump that leads out of the code, so the frame ends there.
            f.pc = op.branch < 0 ? f.end : static_cast<uint32_t>(op.branch);
            return true;
        case Action::If: {
            if (avail == 0) return false;
            const Value& v = st.back();
            bool yes;
            // Booleans and numbers are decided here, with NaN false like 0. Strings, objects and
            // the rest need the machine's conversion and go to Step.
            if (v.IsBool())
                yes = v.AsBool();
            else if (v.IsNumber())
                yes = v.AsNumber() != 0 && !std::isnan(v.AsNumber());
            else
                return false;
            st.pop_back();
            if (yes) f.pc = op.branch < 0 ? f.end : static_cast<uint32_t>(op.branch);
            return true;
        }
        case Action::Not:
            if (avail == 0 || !st.back().IsBool()) return false;
            st.back() = Value(!st.back().AsBool());
            return true;
        case Action::Increment:
        case Action::Decrement:
            if (avail == 0 || !st.back().IsNumber()) return false;
            st.back() = Value(st.back().AsNumber() + (op.code == Action::Increment ? 1 : -1));
            return true;
        // Two numbers add here. With a string or an object the op may have to join text or run a
        // conversion, which is left to Step.
        case Action::Add2:
            if (!numbers()) return false;
            binary([](double a, double b) { return a + b; });
            return true;
        case Action::Subtract:
            if (!numbers()) return false;
            binary([](double a, double b) { return a - b; });
            return true;
        case Action::Multiply:
            if (!numbers()) return false;
            binary([](double a, double b) { return a * b; });
            return true;
        case Action::Modulo:
            if (!numbers()) return false;
            // The result takes the sign of the left side: -7 modulo 3 is -1. A right side of 0
            // gives NaN.
            binary([](double a, double b) { return std::fmod(a, b); });
            return true;
        case Action::Less2:
        case Action::Greater: {
            // NaN compares to undefined, and SWF 4 code has no booleans.
            if (!numbers() || m_.Version() < 5) return false;
            double b = st[st.size() - 1].AsNumber(), a = st[st.size() - 2].AsNumber();
            if (std::isnan(a) || std::isnan(b)) return false;
            st.pop_back();
            st.back() = Value(op.code == Action::Less2 ? a < b : b < a);
            return true;
        }
        case Action::GetMember: {
            // A plain property of a plain object or its plain prototypes.
            if (avail < 2 || !st.back().IsString() || !st[st.size() - 2].IsObject()) return false;
            const Str& key = st.back().AsString();
            const bool cs = m_.CaseSensitive();
            // The prototype link is no ordinary property, so reads of that name take the full
            // route in Step. SetMember below does the same for writes.
            if (Str::Equal(key, m_.names_.proto, cs)) return false;
            int n = 0;
            for (Object* p = st[st.size() - 2].AsObject(); p; p = p->ProtoObject()) {
                // Up to 64 objects are looked at, so a very long or circular prototype chain ends
                // here. An object of another kind on the chain, whose members may need more than a
                // table lookup, goes to Step as well.
                if (p->Kind() != ObjectKind::Object || ++n > 64) return false;
                if (Property* pr = p->FindOwn(key, cs)) {
                    if (pr->accessor || !prop::VisibleIn(pr->flags, m_.Version())) return false;
                    // The value is copied out first, because overwriting the object's stack slot
                    // may release the object that pr belongs to.
                    Value v = pr->value;
                    st.pop_back();
                    st.back() = std::move(v);
                    return true;
                }
            }
            return false;
        }
        case Action::SetMember: {
            // A plain property the object has already, unwatched.
            if (avail < 3 || !st[st.size() - 2].IsString() || !st[st.size() - 3].IsObject())
                return false;
            Object* o = st[st.size() - 3].AsObject();
            const Str& key = st[st.size() - 2].AsString();
            const bool cs = m_.CaseSensitive();
            if (o->Kind() != ObjectKind::Object || o->Watches() || key.Empty() ||
                Str::Equal(key, m_.names_.proto, cs))
                return false;
            Property* pr = o->FindOwn(key, cs);
            // A new property, an accessor, a hidden one or a read-only one goes to Step. What is
            // left is a plain overwrite that does not make the table grow.
            if (!pr || pr->accessor || !prop::VisibleIn(pr->flags, m_.Version()) ||
                (pr->flags & prop::kReadOnly))
                return false;
            pr->value = std::move(st.back());
            // All three operands come off after the write, so the object is held by the stack
            // while pr is in use. The op leaves no result.
            st.resize(st.size() - 3);
            return true;
        }
        default:
            return false;
    }
}

Value Interpreter::Run(size_t base) {
    constexpr uint32_t kDone = std::numeric_limits<uint32_t>::max();
    for (;;) {
        // The top frame is taken afresh in each round, since the last op may have pushed or popped
        // one and an older reference would be stale.
        Frame& f = m_.frames_.back();
        if (!f.blocks.empty()) {
            try {
                CheckBlocks(f);
            } catch (ScriptThrow& t) {
                // A throw held back by a finally region comes out of CheckBlocks and is handled
                // like one from an op. If nothing above base handles it, Unwind throws out of Run.
                Unwind(base, std::move(t.value));
                continue;
            }
        }
        if (f.pc >= f.end || f.pc < f.start) {
            // A return, or the end of the code (which returns undefined).
            if (f.pc != kDone) f.result = Value();
            // A constructor's frame gives the object it was building, and a value returned by its
            // code is dropped.
            Value result = f.construct ? f.thisValue : std::move(f.result);
            bool boundary = f.boundary;
            m_.PopFrame();
            // Back at base, or at a frame that native code started, the result goes to the caller
            // of this function. Otherwise it is pushed for the script code below, whose frame is
            // on top again after PopFrame.
            if (boundary || m_.frames_.size() <= base) return result;
            Push(std::move(result));
            continue;
        }
        if (f.haltCheck) {
            // Code whose clip went during a call it made stops there, as
            // the runtime's does; its caller goes on.
            f.haltCheck = false;
            if (f.clipLive && !ClipOnStage(f.original.Get())) {
                // The blocks go first so that CheckBlocks finds none: no finally region runs in
                // code that is being stopped. With the pc at the end, the next round returns
                // undefined to the caller.
                f.blocks.clear();
                f.pc = f.end;
                continue;
            }
        }
        const Op* op = f.program->At(f.pc);
        // A pc inside the code at which no op can be read ends the frame as if the code stopped
        // there.
        if (!op) {
            f.pc = f.end;
            continue;
        }
        // The budget is the machine's and is shared by the frames it runs, so deep calls and long
        // loops use up the same count. Ops done by Quick count too.
        if (--m_.stepsLeft_ < 0) throw ScriptAbort{ScriptAbort::Why::Steps};
        // The pc moves on before the op runs. Jumps can then simply overwrite it, and a frame that
        // made a call goes on with the op after it.
        f.pc = op->next;
        if (Quick(f, *op)) continue;
        try {
            Step(f, *op);
        } catch (ScriptThrow& t) {
            Unwind(base, std::move(t.value));
        } catch (StringTooLong&) {
            // Running out of string or heap room ends the script as a whole and is not turned into
            // a throw that the script could catch.
            throw ScriptAbort{ScriptAbort::Why::Memory};
        } catch (HeapExhausted&) {
            throw ScriptAbort{ScriptAbort::Why::Memory};
        }
    }
}

// Carries out an op in full. Operands come off the stack last one first, and converting one may
// run a script's own toString or valueOf, so the order of the conversions below is part of the
// behaviour.
void Interpreter::Step(Frame& f, const Op& op) {
    Machine& m = m_;
    switch (op.code) {
        // ---- SWF 3 ----
        case Action::NextFrame:
            if (ActionTarget* t = Target(f)) {
                // On the last frame the clip stays where it is, but it stops all the same.
                // PreviousFrame does the same on frame 0.
                if (t->CurrentFrame() + 1 < t->FrameCount()) t->GotoFrame(t->CurrentFrame() + 1);
                t->Stop();
            }
            break;
        case Action::PreviousFrame:
            if (ActionTarget* t = Target(f)) {
                if (t->CurrentFrame() > 0) t->GotoFrame(t->CurrentFrame() - 1);
                t->Stop();
            }
            break;
        case Action::Play:
            if (ActionTarget* t = Target(f)) t->Play();
            break;
        case Action::Stop:
            if (ActionTarget* t = Target(f)) t->Stop();
            break;
        case Action::ToggleQuality:
            break;
        case Action::StopSounds:
            if (ActionTarget* t = Target(f)) t->StopSounds();  // the whole movie's
            break;
        case Action::GotoFrame:
            if (ActionTarget* t = Target(f)) {
                // The frame number in the code already counts from 0 and is used as it is, unlike
                // the number GotoFrame2 takes from the stack.
                t->GotoFrame(static_cast<int32_t>(op.aux));
                t->Stop();
            }
            break;
        case Action::GotoLabel:
            if (ActionTarget* t = Target(f)) {
                int32_t fr = t->FindLabel(f.program->strings[op.aux].View());
                // A label the clip does not have leaves it playing or stopped as it was.
                if (fr >= 0) {
                    t->GotoFrame(fr);
                    t->Stop();
                }
            }
            break;
        case Action::GetURL:
            // The op keeps one index: the URL is the string there and the target is the string
            // right after it.
            GetUrl(f, f.program->strings[op.aux], f.program->strings[op.aux + 1], 0);
            break;
        case Action::WaitForFrame: {
            ActionTarget* t = Target(f);
            // The whole movie has loaded, and to the runtime so have the
            // frames past its end up to its greatest frame number.
            bool loaded = t && (static_cast<int32_t>(op.aux) < t->FrameCount() ||
                                op.aux <= kLastLoadableFrame);
            // What to skip comes in op.branch here, because op.aux holds the frame number.
            // WaitForFrame2 takes its frame from the stack and has the skip in op.aux.
            if (!loaded) m.SkipActions(f, op.branch);
            break;
        }
        case Action::WaitForFrame2: {
            Value fr = Pop();
            if (fr.IsObject()) fr = m.ToPrimitive(fr, Machine::Hint::String);
            ActionTarget* t = Target(f);
            bool loaded = false;
            if (t) {
                double n = m.ToNumber(fr);
                if (fr.IsString()) {
                    int32_t label = t->FindLabel(fr.AsString().View());
                    // FindLabel counts from 0 and the test below subtracts 1 again. A label at
                    // index 4 becomes 5, so labels and numbers can share that test.
                    if (label >= 0) n = label + 1;
                }
                loaded =
                    std::isfinite(n) && (n - 1 < t->FrameCount() || n - 1 <= kLastLoadableFrame);
            }
            if (!loaded) m.SkipActions(f, static_cast<int>(op.aux));
            break;
        }
        case Action::SetTarget:
            SetTargetPath(f, Value(f.program->strings[op.aux]), false);
            break;

        // ---- SWF 4: stack and arithmetic ----
        case Action::Push: {
            const auto& items = f.program->pushes[op.aux];
            // Quick turns down a list that would pass the stack's limit. Here the items go one at
            // a time, and Push aborts the script at the one that does not fit.
            for (const PushItem& it : items) {
                switch (it.kind) {
                    case PushItem::Kind::Literal:
                        Push(it.literal);
                        break;
                    case PushItem::Kind::Register:
                        if (Value* r = Register(f, it.index))
                            Push(*r);
                        else
                            Push(Value());
                        break;
                    case PushItem::Kind::Constant:
                        Push(f.pool && it.index < f.pool->size() ? Value((*f.pool)[it.index])
                                                                 : Value());
                        break;
                }
            }
            break;
        }
        case Action::Pop:
            Pop();
            break;
        case Action::Add: {
            // The right side is popped but not yet converted, so that the left side converts
            // first. Multiply, Less and Modulo keep the same order.
            Value vb = Pop();
            double a = m.ToNumber(Pop());
            double b = m.ToNumber(vb);
            Push(Value(a + b));
            break;
        }
        case Action::Subtract: {
            double b = m.ToNumber(Pop());  // the right side converts first
            double a = m.ToNumber(Pop());
            Push(Value(a - b));
            break;
        }
        case Action::Multiply: {
            Value vb = Pop();
            double a = m.ToNumber(Pop());
            double b = m.ToNumber(vb);
            Push(Value(a * b));
            break;
        }
        case Action::Divide: {
            double b = m.ToNumber(Pop());  // the right side converts first
            double a = m.ToNumber(Pop());
            // Dividing by zero gives this text before version 5. Later code gets an infinity, or
            // NaN for 0 / 0.
            if (b == 0 && f.version < 5) {
                Push(Value(Str("#ERROR#")));
            } else {
                Push(Value(a / b));
            }
            break;
        }
        case Action::Equals: {
            // The right side converts first here.
            double b = m.ToNumber(Pop());
            double a = m.ToNumber(Pop());
            m.PushLegacyBool(a == b);
            break;
        }
        case Action::Less: {
            Value vb = Pop();
            double a = m.ToNumber(Pop());
            double b = m.ToNumber(vb);
            m.PushLegacyBool(a < b);  // NaN compares false here
            break;
        }
        case Action::And: {
            // Both sides are popped and converted whatever the first one gives. Stopping early
            // would leave an operand on the stack.
            bool b = m.ToBoolean(Pop());
            bool a = m.ToBoolean(Pop());
            m.PushLegacyBool(a && b);
            break;
        }
        case Action::Or: {
            bool b = m.ToBoolean(Pop());
            bool a = m.ToBoolean(Pop());
            m.PushLegacyBool(a || b);
            break;
        }
        case Action::Not: {
            bool a = m.ToBoolean(Pop());
            m.PushLegacyBool(!a);
            break;
        }
        case Action::StringEquals: {
            Str b = m.ToString(Pop());
            Str a = m.ToString(Pop());
            m.PushLegacyBool(a == b);
            break;
        }
        case Action::StringLess: {
            Str b = m.ToString(Pop());
            Str a = m.ToString(Pop());
            // The comparison goes byte by byte with case counted, so "Z" comes before "a".
            m.PushLegacyBool(a.View() < b.View());
            break;
        }
        case Action::StringGreater: {
            Str b = m.ToString(Pop());
            Str a = m.ToString(Pop());
            m.PushLegacyBool(a.View() > b.View());
            break;
        }
        case Action::StringLength:
        case Action::MBStringLength: {
            Str s = m.ToString(Pop());
            Push(Value(static_cast<double>(s.Units())));
            break;
        }
        case Action::StringAdd: {
            Str b = m.ToString(Pop());
            Str a = m.ToString(Pop());
            Push(Value(Concat(a, b)));
            break;
        }
        case Action::StringExtract:
        case Action::MBStringExtract: {
            // The count was pushed last and comes off first, then the index, then the string.
            double count = m.ToNumber(Pop());
            double index = m.ToNumber(Pop());
            Str s = m.ToString(Pop());
            Push(Value(m.Substring(s, index, count)));
            break;
        }
        case Action::ToInteger: {
            double d = m.ToNumber(Pop());
            Push(Value(static_cast<double>(Machine::ToInt32(d))));
            break;
        }
        case Action::CharToAscii:
        case Action::MBCharToAscii: {
            Str s = m.ToString(Pop());
            // An empty string has no first character, which gives 0 before version 5 and NaN from
            // then on.
            if (s.Empty()) {
                Push(Value(f.version < 5 ? 0.0 : kNaN));
            } else if (op.code == Action::CharToAscii && f.version < 6) {
                // Here the first byte alone is the answer. It goes through unsigned char so that a
                // byte of 0xE9 gives 233 and not a negative number.
                Push(Value(static_cast<double>(static_cast<unsigned char>(s.Data()[0]))));
            } else {
                // A character beyond 16 bits reads as U+FFFD here.
                std::u16string u = ToUtf16(s.View());
                char16_t c0 = u.empty() ? 0 : u[0];
                Push(Value(static_cast<double>(c0 >= 0xD800 && c0 < 0xDC00 ? 0xFFFD : c0)));
            }
            break;
        }
        case Action::AsciiToChar:
        case Action::MBAsciiToChar: {
            double d = m.ToNumber(Pop());
            // The low 16 bits are kept: 65601 becomes 65, which is "A". A code of 0, or one such
            // as 65536 that wraps to 0, gives the empty string.
            auto c = static_cast<uint32_t>(static_cast<uint16_t>(Machine::ToInt32(d)));
            std::string s;
            if (c != 0) AppendUtf8(s, c);
            Push(Value(Str(s)));
            break;
        }
        case Action::GetVariable: {
            Value name = Pop();
            Push(GetVariable(f, m.ToString(name)));
            break;
        }
        case Action::SetVariable: {
            Value v = Pop();
            Str name = m.ToString(Pop());
            SetVariable(f, name, v);
            break;
        }
        case Action::SetTarget2:
            SetTargetPath(f, Pop(), true);
            break;
        case Action::GetProperty: {
            double n = m.ToNumber(Pop());
            int index = std::isnan(n) ? -1 : m.ToInt32(n);  // no number: no property
            Value target = TargetOperand(Pop());
            // An empty target string means the current target and is not resolved as a path.
            // SetProperty below follows the same rule.
            ActionTarget* t = target.IsString() && target.AsString().Empty()
                                  ? Target(f)
                                  : ResolveTarget(f, target);
            Push(t ? m.GetClipProperty(t, index) : Value());
            break;
        }
        case Action::SetProperty: {
            Value v = Pop();
            double d = m.ToNumber(Pop());
            int index = std::isnan(d) ? -1 : Machine::ToInt32(d);
            Value target = TargetOperand(Pop());
            ActionTarget* t = target.IsString() && target.AsString().Empty()
                                  ? Target(f)
                                  : ResolveTarget(f, target);
            // The value converts whether or not the target is there (and for
            // the numbers a script cannot set too), once.
            using P = ClipProperty;
            if (v.IsObject() && index >= 0 && index < kClipPropertyCount) {
                // Name and quality convert to text, and the four listed below are left as they
                // are. The others become numbers, and SetClipProperty then gets a plain value with
                // no script code left to run.
                if (index == int(P::Name) || index == int(P::Quality))
                    v = Value(m.ToString(v));
                else if (index != int(P::Url) && index != int(P::Target) &&
                         index != int(P::DropTarget) && index != int(P::FocusRect))
                    v = Value(m.ToNumber(v));
            }
            if (t) m.SetClipProperty(t, index, v);
            break;
        }
        case Action::CloneSprite: {
            double depth = m.ToNumber(Pop());
            Str name = m.ToString(Pop());
            Value source = TargetOperand(Pop());
            ActionTarget* t = ResolveTarget(f, source);
            // The depth is checked to be finite before the cast, and the amount taken off it
            // brings 16394 to 10. Duplicate may give no clip, and then nothing is constructed.
            if (t && std::isfinite(depth)) {
                if (ActionTarget* clip =
                        t->Duplicate(name.View(), static_cast<int32_t>(depth) - 16384))
                    m.ConstructClip(*clip, true);
            }
            break;
        }
        case Action::RemoveSprite: {
            Value target = TargetOperand(Pop());
            if (ActionTarget* t = ResolveTarget(f, target)) m.RemoveClip(t);
            break;
        }
        case Action::Trace: {
            Value v = Pop();
            // The runtime prints a carriage return as a new line.
            std::string line;
            try {
                // Undefined is spelt out here, so the line does not depend on what ToString makes
                // of it.
                line = v.IsUndefined() ? std::string("undefined") : m.ToString(v).String();
            } catch (const ScriptThrow&) {
                // A throwing toString still leaves the object's plain name
                // in the output before the throw goes on.
                const Object* o = v.ToObjectOrNull();
                m.TraceLine(o && o->IsFunction() ? "[type Function]" : "[type Object]");
                // The throw goes on to Run, which looks for a handler as for one from any other
                // op.
                throw;
            }
            std::replace(line.begin(), line.end(), '\r', '\n');
            m.TraceLine(line);
            break;
        }
        case Action::StartDrag: {
            // No pointer drives a saver's clips; the operands convert all the
            // same (the flags and edges as numbers).
            Value target = TargetOperand(Pop());
            m.ToNumber(Pop());  // lock centre
            double constrain = m.ToNumber(Pop());
            // On only as 1, as the compilers write it (not any true value).
            if (constrain == 1) {
                // The four edges are on the stack just when the flag is 1. Popping them in other
                // cases would take values that belong to the code after this op.
                for (int i = 0; i < 4; ++i)
                    m.ToNumber(Pop());
            }
            (void)target;
            break;
        }
        case Action::EndDrag:
            break;
        case Action::RandomNumber: {
            double max = m.ToNumber(Pop());
            int32_t n = Machine::ToInt32(max);
            // For n = 5 and a random value of 0.5 this is floor(2.5) = 2. A limit of 0 or less
            // gives 0 without drawing a random number.
            Push(Value(n <= 0 ? 0.0 : std::floor(m.Random() * n)));
            break;
        }
        case Action::GetTime:
            Push(Value(std::floor(m.Now())));
            break;
        case Action::Jump:
            f.pc = static_cast<uint32_t>(std::max(op.branch, 0));
            if (op.branch < 0) f.pc = f.end;
            break;
        case Action::If:
            if (m.ToBoolean(Pop())) {
                f.pc = op.branch < 0 ? f.end : static_cast<uint32_t>(op.branch);
            }
            break;
        case Action::Call: {
            Value frame = Pop();
            m.CallFrame(f, frame);
            break;
        }
        case Action::GotoFrame2: {
            Value frame = Pop();
            // Bit 0 of op.aux says whether to play after the jump. Bit 1 says that a bias is
            // present, and op.branch then holds it.
            GotoFrame2(f, frame, op.aux & 1, (op.aux & 2) ? static_cast<uint32_t>(op.branch) : 0);
            break;
        }
        case Action::GetURL2: {
            Value target = Pop();
            Value url = Pop();
            GetUrl(f, m.ToString(url), m.ToString(target), static_cast<uint8_t>(op.aux));
            break;
        }

        // ---- SWF 5 ----
        case Action::ConstantPool:
            // The frame keeps a pointer to the pool and no copy. Pushes of constants read this
            // pool until another ConstantPool op replaces it.
            f.pool = &f.program->pools[op.aux];
            break;
        case Action::StoreRegister:
            // The value is read with Top and stays on the stack. A register that does not exist
            // takes nothing.
            if (Value* r = Register(f, op.aux)) *r = Top();
            break;
        case Action::PushDuplicate: {
            // On an empty stack Top first makes an undefined, so the op leaves two of them.
            Value v = Top();
            Push(std::move(v));
            break;
        }
        case Action::StackSwap: {
            Value a = Pop();
            Value b = Pop();
            Push(std::move(a));
            Push(std::move(b));
            break;
        }
        case Action::Add2: {
            Value vb = Pop();
            // Both sides become primitives, the left one first, before the choice between joining
            // and adding. "1" and 2 join to "12", and 1 and 2 add to 3.
            Value a = m.ToPrimitive(Pop());
            Value b = m.ToPrimitive(vb);
            if (a.IsString() || b.IsString()) {
                Str sa = m.ToString(a);
                Str sb = m.ToString(b);
                Push(Value(Concat(sa, sb)));
            } else {
                double nb = m.ToNumber(b);
                Push(Value(m.ToNumber(a) + nb));
            }
            break;
        }
        case Action::Less2: {
            Value b = Pop();
            Value a = Pop();
            PushComparison(m.LessThan(a, b));
            break;
        }
        case Action::Greater: {
            Value b = Pop();
            Value a = Pop();
            // a > b is asked as b < a, so one routine serves both ops. The result may be
            // undefined, which PushComparison lets through.
            PushComparison(m.LessThan(b, a));
            break;
        }
        case Action::Equals2: {
            Value b = Pop();
            Value a = Pop();
            m.PushLegacyBool(m.LooseEquals(a, b));
            break;
        }
        case Action::StrictEquals: {
            Value b = Pop();
            Value a = Pop();
            m.PushLegacyBool(m.StrictEquals(a, b));
            break;
        }
        case Action::Modulo: {
            Value vb = Pop();
            double a = m.ToNumber(Pop());
            double b = m.ToNumber(vb);
            Push(Value(std::fmod(a, b)));
            break;
        }
        case Action::Increment: {
            double a = m.ToNumber(Pop());
            Push(Value(a + 1));
            break;
        }
        case Action::Decrement: {
            double a = m.ToNumber(Pop());
            Push(Value(a - 1));
            break;
        }
        case Action::ToNumber: {
            Value v = Pop();
            Push(Value(m.ToNumber(v)));
            break;
        }
        case Action::ToString: {
            Value v = Pop();
            Push(Value(m.ToString(v)));
            break;
        }
        case Action::TypeOf: {
            Value v = Pop();
            Push(Value(m.TypeOf(v)));
            break;
        }
        case Action::BitAnd:
        case Action::BitOr:
        case Action::BitXor:
        case Action::BitLShift:
        case Action::BitRShift:
        case Action::BitURShift: {
            Value vb = Pop();
            int32_t a = m.ToInt32(Pop());
            int32_t b = m.ToInt32(vb);
            auto ua = static_cast<uint32_t>(a);
            // The low five bits of the right side are the shift: 33 shifts by 1 and -1 by 31. This
            // keeps the count within what C++ allows for 32-bit values.
            int sh = b & 31;
            double r = 0;
            switch (op.code) {
                case Action::BitAnd:
                    r = a & b;
                    break;
                case Action::BitOr:
                    r = a | b;
                    break;
                case Action::BitXor:
                    r = a ^ b;
                    break;
                case Action::BitLShift:
                    // The shift is done unsigned, where bits may fall off the top, and is then
                    // read as signed: 1 shifted left by 31 gives -2147483648.
                    r = static_cast<int32_t>(ua << sh);
                    break;
                case Action::BitRShift:
                    r = a >> sh;
                    break;
                default:
                    // The unsigned shift fills with zeros and its result stays unsigned, so -1
                    // shifted by 0 gives 4294967295.
                    r = ua >> sh;
                    break;
            }
            Push(Value(r));
            break;
        }
        case Action::DefineLocal: {
            Value v = Pop();
            Str name = m.ToString(Pop());
            DefineLocal(f, name, v, false);
            break;
        }
        case Action::DefineLocal2: {
            Str name = m.ToString(Pop());
            DefineLocal(f, name, Value(), true);
            break;
        }
        case Action::Delete: {
            Str name = m.ToString(Pop());
            Value obj = Pop();
            Object* o = obj.ToObjectOrNull();
            // Deleting from something that holds no object gives false. Both operands are gone
            // from the stack by then in either case.
            Push(Value(o ? m.Delete(o, name) : false));
            break;
        }
        case Action::Delete2: {
            Str name = m.ToString(Pop());
            Push(Value(DeleteVariable(f, name)));
            break;
        }
        case Action::GetMember: {
            Value name = Pop();
            Value obj = Pop();
            Push(m.GetMemberValue(obj, name));
            break;
        }
        case Action::SetMember: {
            Value v = Pop();
            Value name = Pop();
            Value obj = Pop();
            // An empty name takes no value.
            if (name.IsString() && name.AsString().Empty()) break;
            m.SetMemberValue(obj, name, v);
            break;
        }
        case Action::InitArray: {
            double n = m.ToNumber(Pop());
            // A count past 32 bits makes no array at all.
            if (!(n < 2147483648.0)) {
                // The test is written as a negation so that a count of NaN ends here too. The
                // elements themselves stay on the stack.
                Push(Value());
                break;
            }
            size_t count = n > 0 ? static_cast<size_t>(n) : 0;
            // The stack's size caps the count, so a huge number in the code cannot reserve or loop
            // without bound. Pops past the frame's base fill the array with undefined. The first
            // value popped is element 0.
            count = std::min(count, m_.stack_.size());
            std::vector<Value> elems;
            elems.reserve(count);
            for (size_t i = 0; i < count; ++i)
                elems.push_back(Pop());
            Push(Value(m.NewArray(std::move(elems))));
            break;
        }
        case Action::InitObject: {
            double n = m.ToNumber(Pop());
            size_t count = n > 0 && std::isfinite(n) ? static_cast<size_t>(std::min(n, 1e9)) : 0;
            // A pair takes two values, so half the stack is as many as can be there, and one more
            // covers an odd value left over: 5 values allow 3 pairs.
            count = std::min(count, m_.stack_.size() / 2 + 1);
            Ref<Object> o = m.NewObject();
            for (size_t i = 0; i < count; ++i) {
                Value v = Pop();
                Str name = m.ToString(Pop());
                m.SetOf(o.Get(), name, v, Value(o));
            }
            Push(Value(o));
            break;
        }
        case Action::CallFunction: {
            // Set before the call is made. Run looks at it when this frame is next on top, which
            // is after a called script function has returned.
            f.haltCheck = true;
            Str name = m.ToString(Pop());
            ArgList args;
            m.PopArgs(args);
            Value holder;
            Value fn;
            // A path names the function and its holder: "a.b.f" looks up the function by the full
            // name and takes "a.b" as the object to call it on.
            if (HasPathSyntax(name.View())) {
                fn = GetVariable(f, name);
                size_t dot = name.View().rfind('.');
                size_t colon = name.View().rfind(':');
                // The later of the two separators makes the cut. In "a.b:f" the dot is at 1 and
                // the colon at 3, so the holder is "a.b".
                if (colon != std::string_view::npos &&
                    (dot == std::string_view::npos || colon > dot))
                    dot = colon;
                if (dot != std::string_view::npos)
                    holder = GetVariable(f, m.Intern(name.View().substr(0, dot)));
            } else if (!LookupVariable(f, name, fn, &holder)) {
                fn = Value();
            }
            // super(): the constructor above, on this.
            if (Object* so = fn.ToObjectOrNull();
                so && so->Kind() == ObjectKind::Other && dynamic_cast<SuperObject*>(so)) {
                // CallMethodAction leaves the result itself, so the ordinary call below must be
                // skipped.
                m.CallMethodAction(f, fn, Value(), args.View(), false);
                break;
            }
            // A function found among a function's locals gets their object
            // as `this`, as the runtime does.
            Value thisValue = holder;
            // A function with no holder, or one found on the global object, runs with the current
            // target as `this`.
            if (!holder.IsObject() || holder.AsObject() == m.Global()) thisValue = TargetValue(f);
            CallValue(f, fn, thisValue, args.View(), false, Value());
            break;
        }
        case Action::CallMethod: {
            Value name = Pop();
            Value obj = Pop();
            // Calls on a primitive leave the check off, so after them the code goes on even if its
            // clip has gone. NewMethod does the same.
            f.haltCheck = obj.IsObject();
            ArgList args;
            m.PopArgs(args);
            m.CallMethodAction(f, obj, name, args.View(), false);
            break;
        }
        case Action::NewObject: {
            f.haltCheck = true;
            Str name = m.ToString(Pop());
            ArgList args;
            m.PopArgs(args);
            // The constructor is looked up after the arguments are off the stack. A name that
            // finds nothing is passed on as undefined.
            Value ctor = GetVariable(f, name);
            m.ConstructAction(f, ctor, args.View());
            break;
        }
        case Action::NewMethod: {
            Value name = Pop();
            Value obj = Pop();
            f.haltCheck = obj.IsObject();
            ArgList args;
            m.PopArgs(args);
            m.CallMethodAction(f, obj, name, args.View(), true);
            break;
        }
        case Action::Return: {
            Value v = Pop();
            Return(f, std::move(v));
            break;
        }
        case Action::TargetPath: {
            Value v = Pop();
            // Just clip objects have a target path. Other objects and primitives give undefined,
            // as does a clip object whose clip cannot be found.
            ActionTarget* t =
                v.IsObject() && v.AsObject()->Kind() == ObjectKind::Clip ? m.ToClip(v) : nullptr;
            Push(t ? Value(Str(m.DotPath(t))) : Value());
            break;
        }
        case Action::Enumerate: {
            Str name = m.ToString(Pop());
            Enumerate(GetVariable(f, name));
            break;
        }
        case Action::Enumerate2:
            Enumerate(Pop());
            break;
        case Action::With: {
            Value obj = Pop();
            uint32_t end = std::min<uint32_t>(op.next + op.aux, f.end);
            // A primitive is boxed; with(undefined) skips its body.
            Ref<Object> boxed = obj.IsNullish() ? Ref<Object>() : m.ToObject(obj);
            // No block is pushed on this path, so nothing has to be undone at the end of the
            // skipped body.
            if (!boxed) {
                f.pc = end;
                break;
            }
            obj = Value(boxed);
            // With and try blocks share this limit of 64 in one frame. Reaching it ends the script
            // and is no throw that the script could catch.
            if (f.blocks.size() >= 64) throw ScriptAbort{ScriptAbort::Why::Nesting};
            CodeBlock b;
            b.kind = CodeBlock::Kind::With;
            b.start = op.next;
            b.end = end;
            // The locals sit below the with object on the chain.
            m.Activation(f);
            // Saved after the call's locals are on the chain, so that the scope put back at the
            // end still has them. The with object's own scope goes on last and is searched first.
            b.savedScope = f.scope;
            f.blocks.push_back(std::move(b));
            f.scope = m.NewScope(Scope::Kind::With, obj, f.scope);
            break;
        }
        case Action::DefineFunction:
        case Action::DefineFunction2:
            DefineFunction(f, op);
            break;

        // ---- SWF 6 and 7 ----
        case Action::InstanceOf: {
            Value ctor = Pop();
            Value obj = Pop();
            Push(Value(m.InstanceOf(obj, ctor)));
            break;
        }
        case Action::Extends: {
            Value super = Pop();
            Value sub = Pop();
            m.Extends(sub, super);
            break;
        }
        case Action::CastOp: {
            // The object to cast is on top here and the class beneath it, the other way round from
            // InstanceOf.
            Value obj = Pop();
            Value ctor = Pop();
            // A primitive is boxed, and still is no instance.
            if (!obj.IsObject()) {
                if (!obj.IsNullish()) m.ToObject(obj);
                Push(Value::Null());
                break;
            }
            // A cast that does not fit gives null, without a throw.
            Push(m.InstanceOf(obj, ctor) ? obj : Value::Null());
            break;
        }
        case Action::ImplementsOp: {
            Value ctor = Pop();
            ArgList ifaces;
            m.PopArgs(ifaces);
            m.Implements(ctor, {ifaces.View().begin(), ifaces.View().end()});
            break;
        }
        case Action::Throw: {
            Value v = Pop();
            // Run catches this around the op and hands the value to Unwind. The pc is already past
            // the op, but a handler sets it anew.
            throw ScriptThrow{std::move(v)};
        }
        case Action::Try: {
            const TryHeader& h = f.program->tries[op.aux];
            if (f.blocks.size() >= 64) throw ScriptAbort{ScriptAbort::Why::Nesting};
            CodeBlock b;
            b.kind = CodeBlock::Kind::Try;
            b.tryIndex = op.aux;
            b.start = op.next;
            // The three regions lie end to end after the op. A start of 10 with sizes 20, 15 and 5
            // gives a catch at 30, a finally at 45 and an end at 50. A missing part has size 0, so
            // without a catch the finally starts at 30. Each edge is held to the end of the code.
            b.catchStart = std::min<uint32_t>(b.start + h.trySize, f.end);
            b.finallyStart =
                std::min<uint32_t>(b.catchStart + (h.hasCatch ? h.catchSize : 0), f.end);
            b.end = std::min<uint32_t>(b.finallyStart + (h.hasFinally ? h.finallySize : 0), f.end);
            f.blocks.push_back(std::move(b));
            break;
        }
        case Action::StrictMode:
        case Action::FSCommand2:
        case Action::End:
            break;
    }
}

}  // namespace zel::swf::avm1
