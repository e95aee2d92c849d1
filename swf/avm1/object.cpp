/*
 * Stores the properties of script objects and shows their references to the heap. A PropertyMap
 * holds entries in creation order and adds a hash index once it outgrows a linear search; Object
 * builds on it and reports table growth through Reaccount. Collectable types pair Trace, which
 * visits the cells they refer to, with Clear, which lets go of them, so a new reference member
 * belongs in both. Arrays keep their elements as ordinary table entries and only the length apart.
 */
#include "swf/avm1/object.h"

#include <algorithm>
#include <cmath>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {

// ---- PropertyMap ---------------------------------------------------------------

namespace {
constexpr size_t kLinear = 8;  // tables this small are searched in order
}

// The hash is of the folded key, so one index serves both kinds of lookup and Str::Equal settles
// the case. The pointer returned goes into entries_ and holds only until the next Add or
// compaction; Entries() may compact too.
Property* PropertyMap::Find(const Str& key, bool caseSensitive) {
    uint32_t h = key.FoldedHash();
    if (index_.empty()) {
        for (Property& p : entries_) {
            if (p.hash == h && Str::Equal(p.key, key, caseSensitive)) return &p;
        }
        return nullptr;
    }
    size_t mask = index_.size() - 1;
    // The probe ends because Add and Rebuild keep the index at most half full. A removed entry
    // keeps its slot, so chains that run past it stay whole.
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        uint32_t e = index_[i];
        if (e == 0) return nullptr;
        Property& p = entries_[e - 1];
        if (p.hash == h && Str::Equal(p.key, key, caseSensitive)) return &p;
    }
}

Property& PropertyMap::Add(Str key, Value value, uint16_t flags) {
    Property p;
    p.hash = key.FoldedHash();
    p.key = std::move(key);
    p.value = std::move(value);
    p.flags = flags;
    entries_.push_back(std::move(p));
    if (entries_.size() > kLinear) {
        // The 9th entry finds no index and Rebuild makes 32 slots; these last to the 16th, and the
        // 17th (34 > 32) brings 64. Gaps count as entries here.
        if (entries_.size() * 2 > index_.size()) {
            Rebuild();
        } else {
            size_t mask = index_.size() - 1;
            size_t i = entries_.back().hash & mask;
            while (index_[i])
                i = (i + 1) & mask;
            index_[i] = static_cast<uint32_t>(entries_.size());
        }
    }
    return entries_.back();
}

size_t PropertyMap::GrowthBytes() const {
    size_t more = 0;
    if (entries_.size() == entries_.capacity())
        more += std::max<size_t>(entries_.capacity(), 1) * sizeof(Property);
    if (entries_.size() + 1 > kLinear && (entries_.size() + 1) * 2 > index_.size())
        more += std::max<size_t>(index_.size(), 16) * 2 * sizeof(uint32_t);
    return more;
}

bool PropertyMap::Remove(const Str& key, bool caseSensitive) {
    Property* p = Find(key, caseSensitive);
    if (!p) return false;
    // A gap that keeps the other entries (and the index) where they are;
    // the table closes up when half of it is gaps. Its contents leave
    // after the gap is made: freeing them may touch this map.
    Property gone = std::move(*p);
    *p = Property();
    ++dead_;
    // Nine gaps are the least that compact: 9 among 17 entries do (18 > 17), 9 among 18 do not.
    if (dead_ * 2 > entries_.size() && dead_ > 8) Compact();
    return true;
}

// remove_if keeps the survivors in creation order. Their positions shift, so the index is rebuilt,
// or dropped at 8 entries or fewer, because Find relies on any non-empty index being complete.
void PropertyMap::Compact() {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Property& p) { return p.hash == 0; }),
                   entries_.end());
    dead_ = 0;
    if (entries_.size() > kLinear)
        Rebuild();
    else
        index_.clear();
}

void PropertyMap::Rebuild() {
    size_t n = 16;
    while (n < entries_.size() * 2)
        n *= 2;
    index_.assign(n, 0);
    size_t mask = n - 1;
    for (size_t e = 0; e < entries_.size(); ++e) {
        size_t i = entries_[e].hash & mask;
        while (index_[i])
            i = (i + 1) & mask;
        index_[i] = static_cast<uint32_t>(e + 1);
    }
}

void PropertyMap::Clear() {
    // Moved out first: clearing may free objects whose frees touch this map.
    std::vector<Property> old = std::move(entries_);
    entries_.clear();
    index_.clear();
    dead_ = 0;
    old.clear();
}

// ---- Object ----------------------------------------------------------------------

Object::~Object() = default;

void Object::Put(const Str& key, Value v, uint16_t flags) {
    if (Property* p = props_.Find(key, true)) {
        p->value = std::move(v);
        p->accessor.reset();
        p->flags = flags;
        return;
    }
    props_.Add(key, std::move(v), flags);
    Reaccount();
}

void Object::PutAccessor(const Str& key, Value getter, Value setter, uint16_t flags) {
    Property* p = props_.Find(key, true);
    // A value already there stays beside the accessor (the array methods
    // read it).
    if (!p) p = &props_.Add(key, Value(), flags);
    p->accessor = std::make_unique<Accessor>(Accessor{std::move(getter), std::move(setter)});
    p->flags = flags;
    Reaccount();
}

std::vector<Object::Watch>& Object::EnsureWatches() {
    if (!watches_) watches_ = std::make_unique<std::vector<Watch>>();
    return *watches_;
}

// Reports only the difference from the last figure given: going from 1000 to 1600 bytes reports
// 600. Code that changes Props() directly has to call this itself.
void Object::Reaccount() {
    size_t now = ExtraBytes();
    if (now != accountedTable_) {
        Resized(static_cast<std::ptrdiff_t>(now) - static_cast<std::ptrdiff_t>(accountedTable_));
        accountedTable_ = now;
    }
}

// Reads fall through to the object behind this one: its table first, then its own special
// properties. With an ArrayObject there, length is answered by ArrayObject::GetSpecial. Accessors
// and properties hidden from the movie's version are passed over.
bool Object::GetSpecial(Machine& m, const Str& name, Value& out) {
    if (!native_) return false;
    Property* p = native_->FindOwn(name, m.CaseSensitive());
    if (p && !p->accessor && prop::VisibleIn(p->flags, m.Version())) {
        out = p->value;
        return true;
    }
    return native_->GetSpecial(m, name, out);
}
bool Object::SetSpecial(Machine&, const Str&, const Value&) {
    return false;
}
bool Object::HasSpecial(Machine&, const Str&) {
    return false;
}
bool Object::DeleteSpecial(Machine&, const Str&) {
    return false;
}
void Object::SpecialNames(Machine&, std::vector<Str>&) {}

void Object::Trace(Tracer& t) {
    TraceValue(t, proto_);
    for (const Property& p : props_.Entries()) {
        TraceValue(t, p.value);
        if (p.accessor) {
            TraceValue(t, p.accessor->getter);
            TraceValue(t, p.accessor->setter);
        }
    }
    if (watches_) {
        for (const Watch& w : *watches_) {
            TraceValue(t, w.callback);
            TraceValue(t, w.userData);
        }
    }
    for (const Value& v : interfaces_)
        TraceValue(t, v);
    if (native_) t.Visit(native_.Get());
}

// The members move into locals that are released at return, when the object is already empty, so a
// release that leads back here finds nothing left to drop.
void Object::Clear() {
    Value p = std::move(proto_);
    proto_ = Value();
    props_.Clear();
    std::unique_ptr<std::vector<Watch>> w = std::move(watches_);
    std::vector<Value> i = std::move(interfaces_);
    interfaces_.clear();
    Ref<Object> n = std::move(native_);
}

// ---- FunctionObject ----------------------------------------------------------------

void FunctionObject::Trace(Tracer& t) {
    // A function kept in a variable of its own scope is a cycle (function, scope, object,
    // function), which reference counts alone never free; visiting scope lets the collector see
    // it.
    Object::Trace(t);
    if (scope) t.Visit(scope.Get());
    TraceValue(t, baseClip);
}

void FunctionObject::Clear() {
    Object::Clear();
    Ref<Scope> s = std::move(scope);
    Value b = std::move(baseClip);
    baseClip = Value();
}

// ---- Scope ---------------------------------------------------------------------------

void Scope::Trace(Tracer& t) {
    if (object.IsObject()) t.Visit(object.AsObject());
    if (parent) t.Visit(parent.Get());
}

void Scope::Clear() {
    Value o = std::move(object);
    object = Value();
    Ref<Scope> p = std::move(parent);
}

// ---- ArrayObject -------------------------------------------------------------------------

bool ArrayObject::ParseIndex(std::string_view name, int32_t& out) {
    size_t i = !name.empty() && name[0] == '-' ? 1 : 0;
    if (i == name.size()) return false;
    uint32_t v = 0;
    for (; i < name.size(); ++i) {
        char c = name[i];
        if (c < '0' || c > '9') return false;
        // Unsigned arithmetic wraps by definition: "4294967297" gives 1 and "4294967295" gives -1,
        // the same as "-1".
        v = v * 10u + static_cast<uint32_t>(c - '0');
    }
    if (name[0] == '-') v = 0u - v;
    out = static_cast<int32_t>(v);
    return true;
}

void ArrayObject::NoteSet(Machine& m, const Str& name) {
    std::string_view n = name.View();
    if (n.empty() || !((n[0] >= '0' && n[0] <= '9') || n[0] == '-')) return;
    // The new length may wrap past 2^31 and cut elements like a set one.
    int32_t i;
    // At length 3, setting "5" makes the length 6. Setting "2147483647" wraps it to -2147483648,
    // and SetLength then removes elements 0 to 2 while the one just set stays.
    if (ParseIndex(n, i) && i >= length_)
        SetLength(m, static_cast<int32_t>(static_cast<uint32_t>(i) + 1u));
}

void ArrayObject::SetLength(Machine& m, int32_t n) {
    int32_t old = length_;
    length_ = n;
    if (n >= old || old <= 0) return;
    size_t from = n > 0 ? static_cast<size_t>(n) : 0, to = static_cast<size_t>(old);
    // The elements in [from, to): by name when few, else by a pass over the
    // table (a length cut from 2^31 holds few elements).
    if (to - from <= Props().Size()) {
        for (size_t i = from; i < to; ++i)
            Props().Remove(m.IndexName(i), true);
    } else {
        // Names are collected first, because Remove may compact the table and move the entries
        // being walked.
        std::vector<Str> gone;
        for (const Property& p : Props().Entries()) {
            int32_t i;
            if (ParseIndex(p.key.View(), i) && i >= static_cast<int32_t>(from) &&
                static_cast<int64_t>(i) < static_cast<int64_t>(to))
                gone.push_back(p.key);
        }
        for (const Str& k : gone)
            Props().Remove(k, true);
    }
    Reaccount();
}

Value ArrayObject::At(Machine& m, size_t i) {
    // An element's own value, past any accessor put on it.
    Str name = m.IndexName(i);
    if (Property* p = FindOwn(name, true)) return p->value;
    return m.GetOf(this, name, Value(this));
}

// Deleting first puts the new property at the end of the table, so a replaced element moves to the
// end of the creation order.
void ArrayObject::Replace(Machine& m, size_t i, const Value& v) {
    Str name = m.IndexName(i);
    m.Delete(this, name);
    m.SetOf(this, name, v, Value(this));
}

void ArrayObject::Push(Machine& m, Value v) {
    m.SetOf(this, m.IndexName(Count()), v, Value(this));
}

// Works on the table directly, so setters and watchers have no say. Index-like names go first,
// negative ones included, since Add does not look for duplicates; length_ is set by hand because
// NoteSet does not run.
void ArrayObject::Assign(Machine& m, std::vector<Value> v) {
    std::vector<Str> gone;
    for (const Property& p : Props().Entries()) {
        int32_t i;
        if (ParseIndex(p.key.View(), i)) gone.push_back(p.key);
    }
    for (const Str& k : gone)
        Props().Remove(k, true);
    m.GetHeap().Reserve(v.size() * sizeof(Property));
    for (size_t i = 0; i < v.size(); ++i)
        Props().Add(m.IndexName(i), std::move(v[i]), 0);
    length_ = static_cast<int32_t>(v.size());
    Reaccount();
}

std::vector<Value> ArrayObject::Values(Machine& m) {
    size_t n = Count();
    // The length can be far larger than the number of stored elements, so the cost is charged by
    // length (1000 gives 250) and the memory reserved before the vector is made.
    m.Charge(static_cast<int64_t>(n / 4));
    m.GetHeap().Reserve(n * sizeof(Value));
    std::vector<Value> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        out.push_back(At(m, i));
    return out;
}

bool ArrayObject::GetSpecial(Machine& m, const Str& name, Value& out) {
    if (Str::Equal(name, m.N().length, m.CaseSensitive())) {
        out = Value(static_cast<double>(length_));
        return true;
    }
    return false;
}

bool ArrayObject::SetSpecial(Machine& m, const Str& name, const Value& v) {
    if (Str::Equal(name, m.N().length, m.CaseSensitive())) {
        SetLength(m, m.ToInt32(v));
        return true;
    }
    return false;
}

bool ArrayObject::HasSpecial(Machine& m, const Str& name) {
    return Str::Equal(name, m.N().length, m.CaseSensitive());
}

// ---- Primitives ------------------------------------------------------------------------

Object* SuperObject::Level() const {
    // depth counts prototype steps from thisValue: 0 is the object itself, 2 its prototype's
    // prototype. A negative depth or a non-object this falls back to holder; a chain shorter than
    // depth gives null.
    Object* o = thisValue.ToObjectOrNull();
    if (depth < 0 || !o) return holder.ToObjectOrNull();
    for (int i = 0; i < depth && o; ++i)
        o = o->ProtoObject();
    return o;
}

Value SuperObject::Above() const {
    Object* l = Level();
    return l ? l->Proto() : Value();
}

// An own constructor2 on the level, matched without regard to case, wins over constructor, which
// is sought from the level's prototype. Undefined comes back when neither is found.
Value SuperObject::Constructor(Machine& m) const {
    Object* l = Level();
    if (!l) return Value();
    if (Property* p = l->FindOwn(m.N().constructor2, false)) return p->value;
    Value c;
    if (Object* a = l->ProtoObject()) m.Lookup(a, m.N().constructor, Value(a), c);
    return c;
}

bool SuperObject::GetSpecial(Machine& m, const Str& name, Value& out) {
    // The search starts above the level, yet thisValue, not the prototype, is passed as the
    // receiver. The local a keeps the first prototype alive during the lookup.
    Value a = Above();
    Object* start = a.ToObjectOrNull();
    if (!start) return false;
    return m.Lookup(start, name, thisValue, out);
}

}  // namespace zel::swf::avm1
