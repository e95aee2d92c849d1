// Array.
#include <algorithm>
#include <cmath>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

constexpr int kCaseInsensitive = 1;
constexpr int kDescending = 2;
constexpr int kUniqueSort = 4;
constexpr int kReturnIndexedArray = 8;
constexpr int kNumeric = 16;

ArrayObject* AsArray(const Value& v) {
    Object* o = v.ToObjectOrNull();
    return o && o->Kind() == ObjectKind::Array ? static_cast<ArrayObject*>(o) : nullptr;
}

size_t LengthOf(Machine& m, const Value& obj) {
    if (ArrayObject* a = AsArray(obj)) return a->Length();
    double n = m.ToNumber(m.Get(obj, m.N().length));
    if (!(n > 0)) return 0;
    return static_cast<size_t>(std::min(n, kMaxArrayLength));
}

Value ElementOf(Machine& m, const Value& obj, size_t i) {
    if (ArrayObject* a = AsArray(obj)) {
        if (a->Has(i)) return a->At(i);
        if (i < a->Elements().size()) return m.Get(obj, m.Intern(std::to_string(i)));
    }
    return m.Get(obj, m.Intern(std::to_string(i)));
}

// The elements 0..length-1 of any object (holes as undefined).
std::vector<Value> Elements(Machine& m, const Value& obj) {
    size_t n = LengthOf(m, obj);
    ArrayObject* a = AsArray(obj);
    if (a && n == a->Elements().size()) {
        m.Charge(static_cast<int64_t>(n / 16));
        std::vector<Value> out = a->Elements();
        for (size_t i = 0; i < n; ++i)
            if (!a->Has(i)) out[i] = ElementOf(m, obj, i);
        return out;
    }
    m.GetHeap().Reserve(n * sizeof(Value));
    std::vector<Value> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        m.Charge(1);
        out.push_back(ElementOf(m, obj, i));
    }
    return out;
}

void SetElements(Machine& m, const Value& obj, std::vector<Value> elems) {
    if (ArrayObject* a = AsArray(obj)) {
        m.GetHeap().Reserve(elems.size() * sizeof(Value));
        // Sparse elements past the held ones go with the old contents.
        a->Elements() = std::move(elems);
        a->Resync();
        return;
    }
    for (size_t i = 0; i < elems.size(); ++i) {
        m.Charge(1);
        m.Set(obj, m.Intern(std::to_string(i)), elems[i]);
    }
    m.Set(obj, m.N().length, Value(static_cast<double>(elems.size())));
}

Value ArrayCtor(CallArgs& c) {
    Machine& m = c.m;
    if (c.Count() == 1 && c.Arg(0).IsNumber()) {
        Ref<ArrayObject> a = m.NewArray();
        double n = c.Arg(0).AsNumber();
        if (n >= 0 && n <= kMaxArrayLength && n == std::floor(n))
            a->SetLength(m, static_cast<size_t>(n));
        else if (!(n >= 0))
            a->SetLength(m, 0);
        return Value(a);
    }
    return Value(m.NewArray(std::vector<Value>(c.args.begin(), c.args.end())));
}

Str Join(Machine& m, const Value& obj, const Str& sep) {
    size_t n = LengthOf(m, obj);
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        m.Charge(1);
        if (i) out += sep.View();
        Value v = ElementOf(m, obj, i);
        out += m.ToString(v).View();
        if (out.size() > kMaxStringBytes) throw StringTooLong{};
    }
    return Str(out);
}

Value ArrayJoin(CallArgs& c) {
    Str sep = c.Count() > 0 && !c.Arg(0).IsUndefined() ? c.m.ToString(c.Arg(0)) : Str(",");
    return Value(Join(c.m, c.thisValue, sep));
}

Value ArrayToString(CallArgs& c) {
    return Value(Join(c.m, c.thisValue, Str(",")));
}

Value ArrayPush(CallArgs& c) {
    if (ArrayObject* a = AsArray(c.thisValue)) {
        for (const Value& v : c.args)
            a->Push(c.m, v);
        return Value(static_cast<double>(a->Length()));
    }
    size_t n = LengthOf(c.m, c.thisValue);
    for (const Value& v : c.args)
        c.m.Set(c.thisValue, c.m.Intern(std::to_string(n++)), v);
    c.m.Set(c.thisValue, c.m.N().length, Value(static_cast<double>(n)));
    return Value(static_cast<double>(n));
}

Value ArrayPop(CallArgs& c) {
    std::vector<Value> e = Elements(c.m, c.thisValue);
    if (e.empty()) return Value();
    Value last = e.back();
    e.pop_back();
    SetElements(c.m, c.thisValue, std::move(e));
    return last;
}

Value ArrayShift(CallArgs& c) {
    std::vector<Value> e = Elements(c.m, c.thisValue);
    if (e.empty()) return Value();
    Value first = e.front();
    e.erase(e.begin());
    SetElements(c.m, c.thisValue, std::move(e));
    return first;
}

Value ArrayUnshift(CallArgs& c) {
    std::vector<Value> e = Elements(c.m, c.thisValue);
    e.insert(e.begin(), c.args.begin(), c.args.end());
    size_t n = e.size();
    SetElements(c.m, c.thisValue, std::move(e));
    return Value(static_cast<double>(n));
}

Value ArrayReverse(CallArgs& c) {
    std::vector<Value> e = Elements(c.m, c.thisValue);
    std::reverse(e.begin(), e.end());
    SetElements(c.m, c.thisValue, std::move(e));
    return c.thisValue;
}

// A start or end argument: negative counts from the end.
size_t Clamp(Machine& m, const Value& v, size_t len, size_t dflt) {
    if (v.IsUndefined()) return dflt;
    double d = m.ToNumber(v);
    if (std::isnan(d)) return 0;
    d = std::trunc(d);
    if (d < 0) d = std::max(0.0, static_cast<double>(len) + d);
    return static_cast<size_t>(std::min(d, static_cast<double>(len)));
}

Value ArraySlice(CallArgs& c) {
    std::vector<Value> e = Elements(c.m, c.thisValue);
    size_t start = Clamp(c.m, c.Arg(0), e.size(), 0);
    size_t end = Clamp(c.m, c.Arg(1), e.size(), e.size());
    std::vector<Value> out;
    if (end > start)
        out.assign(e.begin() + static_cast<long>(start), e.begin() + static_cast<long>(end));
    return Value(c.m.NewArray(std::move(out)));
}

Value ArraySplice(CallArgs& c) {
    if (c.Count() == 0) return Value();
    std::vector<Value> e = Elements(c.m, c.thisValue);
    size_t start = Clamp(c.m, c.Arg(0), e.size(), 0);
    size_t count = e.size() - start;
    if (c.Count() > 1) {
        double d = c.m.ToNumber(c.Arg(1));
        if (std::isnan(d) || d < 0) d = 0;
        count = static_cast<size_t>(std::min(std::trunc(d), static_cast<double>(count)));
    }
    std::vector<Value> removed(e.begin() + static_cast<long>(start),
                               e.begin() + static_cast<long>(start + count));
    e.erase(e.begin() + static_cast<long>(start), e.begin() + static_cast<long>(start + count));
    if (c.Count() > 2)
        e.insert(e.begin() + static_cast<long>(start), c.args.begin() + 2, c.args.end());
    SetElements(c.m, c.thisValue, std::move(e));
    return Value(c.m.NewArray(std::move(removed)));
}

Value ArrayConcat(CallArgs& c) {
    std::vector<Value> e = Elements(c.m, c.thisValue);
    for (const Value& v : c.args) {
        if (AsArray(v)) {
            std::vector<Value> more = Elements(c.m, v);
            c.m.GetHeap().Reserve(more.size() * sizeof(Value));
            e.insert(e.end(), more.begin(), more.end());
        } else {
            e.push_back(v);
        }
    }
    return Value(c.m.NewArray(std::move(e)));
}

// Merge sort over indices: safe whatever the comparison answers.
template <typename Less>
void MergeSort(std::vector<size_t>& idx, Less less, Machine& m) {
    std::vector<size_t> tmp(idx.size());
    for (size_t width = 1; width < idx.size(); width *= 2) {
        for (size_t lo = 0; lo < idx.size(); lo += 2 * width) {
            size_t mid = std::min(lo + width, idx.size());
            size_t hi = std::min(lo + 2 * width, idx.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                m.Charge(1);
                if (less(idx[j], idx[i]))
                    tmp[k++] = idx[j++];
                else
                    tmp[k++] = idx[i++];
            }
            while (i < mid)
                tmp[k++] = idx[i++];
            while (j < hi)
                tmp[k++] = idx[j++];
        }
        idx.swap(tmp);
    }
}

int CompareStrings(const Str& a, const Str& b, bool caseInsensitive) {
    std::u16string x = ToUtf16(a.View()), y = ToUtf16(b.View());
    if (caseInsensitive) {
        auto lower = [](std::u16string& s) {
            for (char16_t& ch : s)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char16_t>(ch - 'A' + 'a');
        };
        lower(x);
        lower(y);
    }
    return x < y ? -1 : x > y ? 1 : 0;
}

// Compares two values by the sort flags (no compare function).
int CompareByFlags(Machine& m, const Value& a, const Value& b, int flags) {
    if (flags & kNumeric) {
        double x = m.ToNumber(a), y = m.ToNumber(b);
        if (a.IsNumber() && b.IsNumber()) return x < y ? -1 : x > y ? 1 : 0;
        // Non-numbers compare as strings among numbers.
        if (!std::isnan(x) && !std::isnan(y)) return x < y ? -1 : x > y ? 1 : 0;
    }
    return CompareStrings(m.ToString(a), m.ToString(b), flags & kCaseInsensitive);
}

Value SortWith(Machine& m, const Value& self, std::vector<Value> elems,
               const std::function<int(const Value&, const Value&)>& cmp, int flags) {
    std::vector<size_t> idx(elems.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = i;
    bool equalSeen = false;
    MergeSort(
        idx,
        [&](size_t x, size_t y) {
            int r = cmp(elems[x], elems[y]);
            if (r == 0) equalSeen = true;
            if (flags & kDescending) r = -r;
            return r < 0;
        },
        m);
    if ((flags & kUniqueSort) && equalSeen) return Value(0.0);
    if (flags & kReturnIndexedArray) {
        std::vector<Value> out;
        out.reserve(idx.size());
        for (size_t i : idx)
            out.emplace_back(static_cast<double>(i));
        return Value(m.NewArray(std::move(out)));
    }
    std::vector<Value> sorted;
    sorted.reserve(idx.size());
    for (size_t i : idx)
        sorted.push_back(elems[i]);
    SetElements(m, self, std::move(sorted));
    return self;
}

Value ArraySort(CallArgs& c) {
    Machine& m = c.m;
    Value fn;
    int flags = 0;
    size_t a = 0;
    if (Object* f = c.Arg(0).ToObjectOrNull(); f && f->IsFunction()) {
        fn = c.Arg(0);
        a = 1;
    }
    if (c.Count() > a) flags = m.ToInt32(c.Arg(a));
    std::vector<Value> elems = Elements(m, c.thisValue);
    if (!fn.IsUndefined()) {
        return SortWith(
            m, c.thisValue, std::move(elems),
            [&](const Value& x, const Value& y) {
                Value args[2] = {x, y};
                double r = m.ToNumber(m.Call(fn, Value(), args));
                return r < 0 ? -1 : r > 0 ? 1 : 0;
            },
            flags);
    }
    return SortWith(
        m, c.thisValue, std::move(elems),
        [&](const Value& x, const Value& y) { return CompareByFlags(m, x, y, flags); }, flags);
}

Value ArraySortOn(CallArgs& c) {
    Machine& m = c.m;
    if (c.Count() == 0) return Value();
    std::vector<Str> fields;
    std::vector<int> fieldFlags;
    if (ArrayObject* names = AsArray(c.Arg(0))) {
        for (size_t i = 0; i < names->Length(); ++i)
            fields.push_back(m.ToString(names->At(i)));
    } else {
        fields.push_back(m.ToString(c.Arg(0)));
    }
    int flags = 0;
    if (ArrayObject* fl = AsArray(c.Arg(1))) {
        if (fl->Length() == fields.size()) {
            for (size_t i = 0; i < fl->Length(); ++i)
                fieldFlags.push_back(m.ToInt32(fl->At(i)));
        }
    } else if (c.Count() > 1) {
        flags = m.ToInt32(c.Arg(1));
    }
    if (fieldFlags.empty()) fieldFlags.assign(fields.size(), flags);
    std::vector<Value> elems = Elements(m, c.thisValue);
    // Each field compares by its own flags; descending is applied per field.
    int global = fieldFlags.empty() ? flags : fieldFlags[0];
    return SortWith(
        m, c.thisValue, std::move(elems),
        [&](const Value& x, const Value& y) {
            for (size_t i = 0; i < fields.size(); ++i) {
                Value vx = x.IsObject() ? m.Get(x, fields[i]) : Value();
                Value vy = y.IsObject() ? m.Get(y, fields[i]) : Value();
                int r = CompareByFlags(m, vx, vy, fieldFlags[i]);
                if ((fieldFlags[i] ^ global) & kDescending) r = -r;
                if (r != 0) return r;
            }
            return 0;
        },
        global);
}

}  // namespace

void InstallArray(Machine& m) {
    Ref<Object> proto = m.NewObject();
    Ref<FunctionObject> ctor = m.DefineClass(m.Global(), "Array", ArrayCtor, ArrayCtor, proto);
    m.SetArrayPrototype(proto);
    Object* p = proto.Get();
    m.Method(p, "push", ArrayPush);
    m.Method(p, "pop", ArrayPop);
    m.Method(p, "shift", ArrayShift);
    m.Method(p, "unshift", ArrayUnshift);
    m.Method(p, "slice", ArraySlice);
    m.Method(p, "splice", ArraySplice);
    m.Method(p, "concat", ArrayConcat);
    m.Method(p, "join", ArrayJoin);
    m.Method(p, "reverse", ArrayReverse);
    m.Method(p, "sort", ArraySort);
    m.Method(p, "sortOn", ArraySortOn);
    m.Method(p, "toString", ArrayToString);
    Object* c = ctor.Get();
    c->Put(m.Intern("CASEINSENSITIVE"), Value(1.0), prop::kHidden | prop::kReadOnly);
    c->Put(m.Intern("DESCENDING"), Value(2.0), prop::kHidden | prop::kReadOnly);
    c->Put(m.Intern("UNIQUESORT"), Value(4.0), prop::kHidden | prop::kReadOnly);
    c->Put(m.Intern("RETURNINDEXEDARRAY"), Value(8.0), prop::kHidden | prop::kReadOnly);
    c->Put(m.Intern("NUMERIC"), Value(16.0), prop::kHidden | prop::kReadOnly);
}

}  // namespace zel::swf::avm1
