// Array.
#include <algorithm>
#include <cmath>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

// Implements the script-visible Array class: construction, in-place edits, copying, joining and
// sorting. InstallArray puts the native functions on the prototype, and each one receives its this
// value and arguments in a CallArgs. AsArray decides whether this is a real array; for other
// objects the helpers see a length and undefined elements, and nothing is written. Both sorts take
// a snapshot through Elements, build a comparison, and hand them to SortWith, which orders indices
// rather than values and writes the result back or returns it. Loops charge the Machine for their
// work as they go.
constexpr int kCaseInsensitive = 1;
constexpr int kDescending = 2;
constexpr int kUniqueSort = 4;
// The sort options are separate bits, so a script can combine them: 18 is kDescending plus
// kNumeric. This bit makes a sort answer the original positions and leave the array alone.
constexpr int kReturnIndexedArray = 8;
constexpr int kNumeric = 16;

ArrayObject* AsArray(const Value& v) {
    Object* o = v.ToObjectOrNull();
    return o && o->Kind() == ObjectKind::Array ? static_cast<ArrayObject*>(o) : nullptr;
}

// The methods work on arrays. Given another object they read its length
// and see no elements, as the runtime's do, and change nothing.
size_t LengthOf(Machine& m, const Value& obj) {
    if (ArrayObject* a = AsArray(obj)) return a->Count();
    double n = m.ToNumber(m.Get(obj, m.N().length));
    // Written as a negated test so that NaN, which fails every comparison, gives 0 along with zero
    // and negative lengths.
    if (!(n > 0)) return 0;
    return static_cast<size_t>(std::min(n, 2147483647.0));
}

// Gives the caller a separate vector, so later changes to the array do not disturb it. The length
// of another object is whatever a script stored, up to 2147483647, so the steps are charged and
// the memory reserved before the vector of undefined values is built.
std::vector<Value> Elements(Machine& m, const Value& obj) {
    if (ArrayObject* a = AsArray(obj)) return a->Values(m);
    size_t n = LengthOf(m, obj);
    m.Charge(static_cast<int64_t>(n));
    m.GetHeap().Reserve(n * sizeof(Value));
    return std::vector<Value>(n);
}

// Element i, undefined for the elements of other objects.
Value ElementOf(Machine& m, const Value& obj, size_t i) {
    ArrayObject* a = AsArray(obj);
    return a ? a->At(m, i) : Value();
}

// A single number argument is a length, so Array(3) has length 3, while Array("3") or Array(3, 4)
// holds its arguments as elements. The this value is not used; a new array is returned.
Value ArrayCtor(CallArgs& c) {
    Machine& m = c.m;
    if (c.Count() == 1 && c.Arg(0).IsNumber()) {
        Ref<ArrayObject> a = m.NewArray();
        a->SetLength(m, m.ToInt32(c.Arg(0)));
        return Value(a);
    }
    return Value(m.NewArray(std::vector<Value>(c.args.begin(), c.args.end())));
}

// The length is read once, before the loop, and each element is fetched when its turn comes.
Str Join(Machine& m, const Value& obj, const Str& sep) {
    size_t n = LengthOf(m, obj);
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        m.Charge(1);
        if (i) out += sep.View();
        Value v = ElementOf(m, obj, i);
        out += m.ToString(v).View();
        // Checked after each element, so the text can pass the limit by no more than one separator
        // and one element before the exception stops it.
        if (out.size() > kMaxStringBytes) throw StringTooLong{};
    }
    return Str(out);
}

Value ArrayJoin(CallArgs& c) {
    // An explicit undefined separator counts as a missing one and gives the comma.
    Str sep = c.Count() > 0 && !c.Arg(0).IsUndefined() ? c.m.ToString(c.Arg(0)) : Str(",");
    return Value(Join(c.m, c.thisValue, sep));
}

Value ArrayToString(CallArgs& c) {
    return Value(Join(c.m, c.thisValue, Str(",")));
}

Value ArrayPush(CallArgs& c) {
    ArrayObject* a = AsArray(c.thisValue);
    if (!a) return Value(static_cast<double>(LengthOf(c.m, c.thisValue)));
    for (const Value& v : c.args)
        a->Push(c.m, v);
    return Value(static_cast<double>(a->Length()));
}

Value ArrayPop(CallArgs& c) {
    ArrayObject* a = AsArray(c.thisValue);
    if (!a || a->Count() == 0) return Value();
    size_t last = a->Count() - 1;
    // The value must be read before its slot is deleted. The length is then set to the removed
    // index, so the next pop takes the element before it.
    Value v = a->At(c.m, last);
    c.m.Delete(a, c.m.IndexName(last));
    a->SetLength(c.m, static_cast<int32_t>(last));
    return v;
}

Value ArrayShift(CallArgs& c) {
    ArrayObject* a = AsArray(c.thisValue);
    if (!a || a->Count() == 0) return Value();
    Machine& m = c.m;
    size_t n = a->Count();
    Value first = a->At(m, 0);
    // Moves elements down in ascending order, so each is read before it is overwritten. [a, b, c]
    // becomes [b, c, c], and the leftover last slot is then deleted and the length set to 2.
    for (size_t i = 1; i < n; ++i) {
        m.Charge(1);
        a->Replace(m, i - 1, a->At(m, i));
    }
    m.Delete(a, m.IndexName(n - 1));
    a->SetLength(m, static_cast<int32_t>(n - 1));
    return first;
}

Value ArrayUnshift(CallArgs& c) {
    ArrayObject* a = AsArray(c.thisValue);
    if (!a) return Value(static_cast<double>(LengthOf(c.m, c.thisValue)));
    Machine& m = c.m;
    size_t n = a->Count(), k = c.Count();
    // With no arguments nothing moves and the current length is the answer. There is no SetLength
    // here: growth relies on Replace extending the array when it writes past the end.
    if (k > 0) {
        // From the last element down, each moved up by k.
        for (size_t i = n; i-- > 0;) {
            m.Charge(1);
            a->Replace(m, i + k, a->At(m, i));
        }
        for (size_t j = 0; j < k; ++j)
            a->Replace(m, j, c.args[j]);
    }
    return Value(static_cast<double>(a->Length()));
}

Value ArrayReverse(CallArgs& c) {
    ArrayObject* a = AsArray(c.thisValue);
    if (!a) return c.thisValue;
    Machine& m = c.m;
    size_t n = a->Count();
    // Swaps mirrored pairs, reading both before writing either. With 5 elements the pairs are 0
    // and 4, then 1 and 3; the middle one stays.
    for (size_t i = 0; i < n / 2; ++i) {
        m.Charge(1);
        size_t j = n - 1 - i;
        Value vi = a->At(m, i), vj = a->At(m, j);
        a->Replace(m, i, vj);
        a->Replace(m, j, vi);
    }
    return c.thisValue;
}

// A start or end argument: negative counts from the end.
size_t Clamp(Machine& m, const Value& v, size_t len, size_t dflt) {
    if (v.IsUndefined()) return dflt;
    double d = m.ToNumber(v);
    if (std::isnan(d)) return 0;
    // For a length of 5, -2 becomes 3, -9 stops at 0 and 7 stops at 5. The result lies in 0..len,
    // so callers can subtract it from the length without wrapping the unsigned value.
    d = std::trunc(d);
    if (d < 0) d = std::max(0.0, static_cast<double>(len) + d);
    return static_cast<size_t>(std::min(d, static_cast<double>(len)));
}

Value ArraySlice(CallArgs& c) {
    size_t n = LengthOf(c.m, c.thisValue);
    size_t start = Clamp(c.m, c.Arg(0), n, 0);
    size_t end = Clamp(c.m, c.Arg(1), n, n);
    std::vector<Value> out;
    // A start at or past the end runs no iteration and gives an empty array.
    for (size_t i = start; i < end; ++i) {
        c.m.Charge(1);
        out.push_back(ElementOf(c.m, c.thisValue, i));
    }
    return Value(c.m.NewArray(std::move(out)));
}

Value ArraySplice(CallArgs& c) {
    Machine& m = c.m;
    ArrayObject* a = AsArray(c.thisValue);
    // An undefined start or count, or a negative count, changes nothing and
    // answers undefined.
    if (c.Count() == 0 || !a || c.Arg(0).IsUndefined()) return Value();
    size_t n = a->Count();
    size_t start = Clamp(m, c.Arg(0), n, 0);
    // Without a second argument everything from start on is removed. A given count is capped at
    // this same number, so the removal cannot run past the end.
    size_t count = n - start;
    if (c.Count() > 1) {
        double d = m.ToNumber(c.Arg(1));
        if (c.Arg(1).IsUndefined() || d < 0) return Value();
        if (std::isnan(d)) d = 0;
        count = static_cast<size_t>(std::min(std::trunc(d), static_cast<double>(count)));
    }
    size_t k = c.Count() > 2 ? c.Count() - 2 : 0;
    std::vector<Value> removed;
    // The removed values are copied out before any element moves, because the moves below
    // overwrite their slots.
    for (size_t i = 0; i < count; ++i)
        removed.push_back(a->At(m, start + i));
    // The tail closes up, from its lowest element. With n 5, start 1, count 2 and one new value,
    // elements 3 and 4 move to 2 and 3, slot 4 is deleted and the length becomes 4. Slot 1 is
    // filled last.
    if (k < count) {
        for (size_t i = start + count; i < n; ++i) {
            m.Charge(1);
            a->Replace(m, i - count + k, a->At(m, i));
        }
        for (size_t i = n - count + k; i < n; ++i)
            m.Delete(a, m.IndexName(i));
        a->SetLength(m, static_cast<int32_t>(n - count + k));
    } else if (k > count) {
        // The tail moves up from its last element so that none is overwritten before it is read.
        // With n 3, start 1, count 0 and two new values, 2 goes to 4 and 1 goes to 3, which frees
        // slots 1 and 2.
        for (size_t i = n; i-- > start + count;) {
            m.Charge(1);
            a->Replace(m, i + k - count, a->At(m, i));
        }
    }
    for (size_t j = 0; j < k; ++j)
        a->Replace(m, start + j, c.args[2 + j]);
    return Value(m.NewArray(std::move(removed)));
}

Value ArrayConcat(CallArgs& c) {
    std::vector<Value> e = Elements(c.m, c.thisValue);
    for (const Value& v : c.args) {
        // An array argument is spread by one level only; arrays inside it stay elements. Other
        // objects are appended whole, even when they have a length.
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
                // The right run wins only when strictly less, so equal elements keep their order
                // and the sort is stable.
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
        // Each pass writes a complete permutation into tmp, including a short last run, so
        // swapping the vectors makes it the input of the next pass.
        idx.swap(tmp);
    }
}

// Lower case of a UTF-16 unit for the case-insensitive sort: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic capitals.
char16_t FoldCase(char16_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char16_t>(c + 32);
    if (c < 0xC0) return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        // Capitals are even in some stretches of this block and odd in others: 0x100 folds to
        // 0x101, but 0x139 to 0x13A and 0x179 to 0x17A. 0x178 comes back unchanged.
        bool evenUpper = (c < 0x138) || (c > 0x149 && c < 0x178);
        if (evenUpper ? (c % 2 == 0) : (c % 2 == 1 && c != 0x178))
            return static_cast<char16_t>(c + 1);
    }
    return c;
}

// The runtime's own order: a quicksort around each range's first element,
// which leaves equal elements where the movies expect them. Ranges by an
// explicit stack; its worst case (quadratic) only for short arrays.
template <typename Less>
void QuickSort(std::vector<size_t>& a, Less less, Machine& m) {
    std::vector<std::pair<size_t, size_t>> work;
    if (a.size() > 1) work.emplace_back(0, a.size() - 1);
    while (!work.empty()) {
        auto [lo, hi] = work.back();
        work.pop_back();
        size_t last = lo;
        // The pivot stays at lo while smaller elements gather in lo + 1..last, then it is swapped
        // into place. [2, 3, 1] becomes [2, 1, 3] and then [1, 2, 3]. The bounds do not depend on
        // the answers of less, so an inconsistent script comparison cannot run the indices out of
        // range.
        for (size_t i = lo + 1; i <= hi; ++i) {
            m.Charge(1);
            if (less(a[i], a[lo])) std::swap(a[++last], a[i]);
        }
        std::swap(a[lo], a[last]);
        // Only ranges of two or more elements are pushed. The pivot is in neither part, so the
        // ranges shrink and the loop ends.
        if (last > lo + 1) work.emplace_back(lo, last - 1);
        if (last + 1 < hi) work.emplace_back(last + 1, hi);
    }
}

int CompareStrings(const Str& a, const Str& b, bool caseInsensitive) {
    std::u16string x = ToUtf16(a.View()), y = ToUtf16(b.View());
    if (caseInsensitive) {
        for (char16_t& ch : x)
            ch = FoldCase(ch);
        for (char16_t& ch : y)
            ch = FoldCase(ch);
    }
    // Compares UTF-16 units, not code points, and a string sorts before a longer one that begins
    // with it.
    return x < y ? -1 : x > y ? 1 : 0;
}

// Compares two values by the sort flags (no compare function): numbers by
// value when both are numbers (NaN last), all else as strings.
int CompareByFlags(Machine& m, const Value& a, const Value& b, int flags) {
    if ((flags & kNumeric) && a.IsNumber() && b.IsNumber()) {
        double x = a.AsNumber(), y = b.AsNumber();
        // When only x is NaN this gives 1, which puts it after y; two NaNs give 0 and count as
        // equal.
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) - std::isnan(y);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Without kNumeric, or when either value is no number, 10 sorts before 9 because the character
    // 1 comes before 9.
    return CompareStrings(m.ToString(a), m.ToString(b), flags & kCaseInsensitive);
}

// Works on its own copy of the elements, so a compare function that changes the array does not
// affect the values being sorted. The array is written only after the sort has finished.
Value SortWith(Machine& m, const Value& self, std::vector<Value> elems,
               const std::function<int(const Value&, const Value&)>& cmp, int flags) {
    std::vector<size_t> idx(elems.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = i;
    bool equalSeen = false;
    auto less = [&](size_t x, size_t y) {
        int r = cmp(elems[x], elems[y]);
        // Noted before the sign is turned. Neighbours in the final order must have been compared
        // with each other, so with a consistent comparison duplicates are bound to show up here.
        if (r == 0) equalSeen = true;
        if (flags & kDescending) r = -r;
        return r < 0;
    };
    // Long arrays sort in n log n whatever their order; equal elements may
    // then stand otherwise than in the runtime.
    if (idx.size() <= 2048)
        QuickSort(idx, less, m);
    else
        MergeSort(idx, less, m);
    // Duplicates under kUniqueSort answer 0 before anything is written, so the array keeps its old
    // order.
    if ((flags & kUniqueSort) && equalSeen) return Value(0.0);
    if (flags & kReturnIndexedArray) {
        std::vector<Value> out;
        out.reserve(idx.size());
        for (size_t i : idx)
            out.emplace_back(static_cast<double>(i));
        return Value(m.NewArray(std::move(out)));
    }
    if (ArrayObject* a = AsArray(self)) {
        for (size_t i = 0; i < idx.size(); ++i)
            a->Replace(m, i, elems[idx[i]]);
    }
    return self;
}

Value ArraySort(CallArgs& c) {
    Machine& m = c.m;
    Value fn;
    int flags = 0;
    // sort(), sort(compare[, flags]), sort(flags); an object that is no
    // function compares as the default. The last number given is the flags.
    if (c.Count() > 0 && !c.Arg(0).IsObject() && !c.Arg(0).IsNumber()) return Value();
    if (Object* f = c.Arg(0).ToObjectOrNull(); f && f->IsFunction()) fn = c.Arg(0);
    // The second argument takes precedence; a number in first place counts only when the second is
    // no number.
    if (c.Count() > 1 && c.Arg(1).IsNumber())
        flags = m.ToInt32(c.Arg(1));
    else if (c.Arg(0).IsNumber())
        flags = m.ToInt32(c.Arg(0));
    std::vector<Value> elems = Elements(m, c.thisValue);
    if (!fn.IsUndefined()) {
        return SortWith(
            m, c.thisValue, std::move(elems),
            [&](const Value& x, const Value& y) {
                Value args[2] = {x, y};
                double r = m.ToNumber(m.Call(fn, Value(), args));
                // Reducing the answer to its sign keeps fractions: 0.5 would become 0 if cast to
                // int. NaN fails both tests and counts as equal.
                return r < 0 ? -1 : r > 0 ? 1 : 0;
            },
            flags);
    }
    return SortWith(
        m, c.thisValue, std::move(elems),
        [&](const Value& x, const Value& y) { return CompareByFlags(m, x, y, flags); }, flags);
}

// What sortOn compares of an element: a plain property of its own (no
// getter, nothing up the chain); a primitive compares as itself.
Value FieldOf(Machine& m, const Value& v, const Str& field) {
    Object* o = v.ToObjectOrNull();
    if (!o) return v;
    Property* p = o->FindOwn(field, m.CaseSensitive());
    if (p) return p->accessor ? Value() : p->value;
    Value special;
    return o->GetSpecial(m, field, special) ? special : Value();
}

Value ArraySortOn(CallArgs& c) {
    Machine& m = c.m;
    if (c.Count() == 0) return Value();
    std::vector<Str> fields;
    std::vector<int> fieldFlags;
    if (ArrayObject* names = AsArray(c.Arg(0))) {
        for (const Value& v : names->Values(m))
            fields.push_back(m.ToString(v));
    } else {
        fields.push_back(m.ToString(c.Arg(0)));
    }
    int flags = 0;
    if (ArrayObject* fl = AsArray(c.Arg(1))) {
        // A flags array counts only when it has one entry per field. With any other length it is
        // ignored and the fields sort with flags 0.
        if (fl->Count() == fields.size()) {
            for (const Value& v : fl->Values(m))
                fieldFlags.push_back(m.ToInt32(v));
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
                Value vx = FieldOf(m, x, fields[i]), vy = FieldOf(m, y, fields[i]);
                int r = CompareByFlags(m, vx, vy, fieldFlags[i]);
                // SortWith negates the whole result when the first field is descending, so a field
                // that differs from the first is negated here beforehand. With flags {2, 0}, the
                // second field is turned twice and stays ascending. The unique and indexed bits
                // are taken from the first field alone.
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
    // Registers this object with the Machine as the array prototype; the methods below are added
    // to the same object.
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
    // These values must stay equal to the k constants that the sorting code tests, since scripts
    // pass them back as flags.
    c->Put(m.Intern("CASEINSENSITIVE"), Value(1.0), prop::kHidden | prop::kReadOnly);
    c->Put(m.Intern("DESCENDING"), Value(2.0), prop::kHidden | prop::kReadOnly);
    c->Put(m.Intern("UNIQUESORT"), Value(4.0), prop::kHidden | prop::kReadOnly);
    c->Put(m.Intern("RETURNINDEXEDARRAY"), Value(8.0), prop::kHidden | prop::kReadOnly);
    c->Put(m.Intern("NUMERIC"), Value(16.0), prop::kHidden | prop::kReadOnly);
}

}  // namespace zel::swf::avm1
