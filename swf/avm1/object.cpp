#include "swf/avm1/object.h"

#include <cmath>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {

// ---- PropertyMap ---------------------------------------------------------------

namespace {
constexpr size_t kLinear = 8;  // tables this small are searched in order
}

Property* PropertyMap::Find(const Str& key, bool caseSensitive) {
    uint32_t h = key.FoldedHash();
    if (index_.empty()) {
        for (Property& p : entries_) {
            if (p.hash == h && Str::Equal(p.key, key, caseSensitive)) return &p;
        }
        return nullptr;
    }
    size_t mask = index_.size() - 1;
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

bool PropertyMap::Remove(const Str& key, bool caseSensitive) {
    Property* p = Find(key, caseSensitive);
    if (!p) return false;
    entries_.erase(entries_.begin() + (p - entries_.data()));
    if (entries_.size() > kLinear)
        Rebuild();
    else
        index_.clear();
    return true;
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
    if (!p) p = &props_.Add(key, Value(), flags);
    p->value = Value();
    p->accessor = std::make_unique<Accessor>(Accessor{std::move(getter), std::move(setter)});
    p->flags = flags;
    Reaccount();
}

std::vector<Object::Watch>& Object::EnsureWatches() {
    if (!watches_) watches_ = std::make_unique<std::vector<Watch>>();
    return *watches_;
}

void Object::Reaccount() {
    size_t now = ExtraBytes();
    if (now != accountedTable_) {
        Resized(static_cast<std::ptrdiff_t>(now) - static_cast<std::ptrdiff_t>(accountedTable_));
        accountedTable_ = now;
    }
}

bool Object::GetSpecial(Machine&, const Str&, Value&) {
    return false;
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
}

void Object::Clear() {
    Value p = std::move(proto_);
    proto_ = Value();
    props_.Clear();
    std::unique_ptr<std::vector<Watch>> w = std::move(watches_);
    std::vector<Value> i = std::move(interfaces_);
    interfaces_.clear();
}

// ---- FunctionObject ----------------------------------------------------------------

void FunctionObject::Trace(Tracer& t) {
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

bool ArrayObject::ParseIndex(std::string_view name, size_t& out) {
    if (name.empty() || name.size() > 10) return false;
    if (name.size() > 1 && name[0] == '0') return false;
    uint64_t v = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v >= 4294967295ull) return false;
    out = static_cast<size_t>(v);
    return true;
}

void ArrayObject::Reserve(Machine& m, size_t n) {
    if (n <= elems_.capacity()) return;
    m.GetHeap().Reserve((n - elems_.size()) * sizeof(Value));
}

void ArrayObject::Resync() {
    length_ = elems_.size();
    holeMask_.clear();
    holes_ = 0;
    Reaccount();
}

void ArrayObject::SetLength(Machine& m, size_t n) {
    if (n < elems_.size()) {
        // Moved out before they go: freeing them may run no script, but
        // keeps this array consistent while it happens.
        std::vector<Value> dropped(std::make_move_iterator(elems_.begin() + static_cast<long>(n)),
                                   std::make_move_iterator(elems_.end()));
        elems_.resize(n);
        if (holeMask_.size() > n) holeMask_.resize(n);
        holes_ = 0;
        for (bool h : holeMask_)
            holes_ += h;
        length_ = n;
        Reaccount();
        return;
    }
    // Longer: the new places are holes, held only as the length (the
    // elements vector grows when they are set).
    (void)m;
    length_ = n;
}

void ArrayObject::Set(Machine& m, size_t i, Value v) {
    if (i < elems_.size()) {
        elems_[i] = std::move(v);
        if (holes_ && i < holeMask_.size() && holeMask_[i]) {
            holeMask_[i] = false;
            --holes_;
        }
        return;
    }
    // Grows the held elements up to i; far beyond (a sparse write) the
    // element is a plain property of the table instead.
    if (i > elems_.size() + 65536 && i > elems_.size() * 2) {
        Put(Str(std::to_string(i)), std::move(v));
        if (i + 1 > length_) length_ = i + 1;
        return;
    }
    Reserve(m, i + 1);
    size_t old = elems_.size();
    elems_.resize(i + 1);
    if (i > old) {
        holeMask_.resize(i + 1, false);
        for (size_t k = old; k < i; ++k)
            holeMask_[k] = true;
        holes_ += i - old;
    }
    elems_[i] = std::move(v);
    if (i + 1 > length_) length_ = i + 1;
    Reaccount();
}

void ArrayObject::Push(Machine& m, Value v) {
    if (length_ != elems_.size()) {
        Set(m, length_, std::move(v));
        return;
    }
    if (elems_.size() == elems_.capacity()) Reserve(m, elems_.size() * 2 + 1);
    elems_.push_back(std::move(v));
    length_ = elems_.size();
    Reaccount();
}

bool ArrayObject::GetSpecial(Machine& m, const Str& name, Value& out) {
    std::string_view n = name.View();
    if (!n.empty() && n[0] >= '0' && n[0] <= '9') {
        size_t i;
        if (ParseIndex(n, i) && Has(i)) {
            out = elems_[i];
            return true;
        }
        return false;
    }
    if (Str::Equal(name, m.N().length, m.CaseSensitive())) {
        out = Value(static_cast<double>(length_));
        return true;
    }
    return false;
}

bool ArrayObject::SetSpecial(Machine& m, const Str& name, const Value& v) {
    std::string_view n = name.View();
    if (!n.empty() && n[0] >= '0' && n[0] <= '9') {
        size_t i;
        if (!ParseIndex(n, i)) return false;
        if (i >= elems_.size() && FindOwn(name, true)) return false;  // a sparse one
        Set(m, i, v);
        return true;
    }
    if (Str::Equal(name, m.N().length, m.CaseSensitive())) {
        double d = m.ToNumber(v);
        if (!(d >= 0) || d > kMaxArrayLength || d != std::floor(d)) {
            // The runtime ignores lengths it cannot take.
            if (std::isnan(d) || d < 0) return true;
            d = std::min(std::floor(d), kMaxArrayLength);
        }
        SetLength(m, static_cast<size_t>(d));
        return true;
    }
    return false;
}

bool ArrayObject::HasSpecial(Machine& m, const Str& name) {
    std::string_view n = name.View();
    size_t i;
    if (ParseIndex(n, i)) return Has(i);
    return Str::Equal(name, m.N().length, m.CaseSensitive());
}

bool ArrayObject::DeleteSpecial(Machine&, const Str& name) {
    size_t i;
    if (!ParseIndex(name.View(), i) || !Has(i)) return false;
    elems_[i] = Value();
    if (holeMask_.size() < elems_.size()) holeMask_.resize(elems_.size(), false);
    holeMask_[i] = true;
    ++holes_;
    return true;
}

void ArrayObject::SpecialNames(Machine& m, std::vector<Str>& out) {
    // Indices last to first, as the runtime lists them.
    for (size_t i = elems_.size(); i-- > 0;) {
        if (Has(i)) out.push_back(m.Intern(std::to_string(i)));
    }
}

void ArrayObject::Trace(Tracer& t) {
    Object::Trace(t);
    for (const Value& v : elems_)
        TraceValue(t, v);
}

void ArrayObject::Clear() {
    Object::Clear();
    std::vector<Value> e = std::move(elems_);
    elems_.clear();
    holeMask_.clear();
    holes_ = 0;
    length_ = 0;
}

// ---- Primitives ------------------------------------------------------------------------

bool PrimitiveObject::GetSpecial(Machine& m, const Str& name, Value& out) {
    if (Kind() == ObjectKind::String && value.IsString() &&
        Str::Equal(name, m.N().length, m.CaseSensitive())) {
        out = Value(static_cast<double>(value.AsString().Units()));
        return true;
    }
    return false;
}

bool SuperObject::GetSpecial(Machine& m, const Str& name, Value& out) {
    Object* start = above.ToObjectOrNull();
    if (!start) return false;
    return m.Lookup(start, name, thisValue, out);
}

}  // namespace zel::swf::avm1
