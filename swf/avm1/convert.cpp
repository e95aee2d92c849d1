// Conversions between values, as the runtime makes them version by version.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "swf/avm1/internal.h"
#include "swf/text/encoding.h"

namespace zel::swf::avm1 {
namespace {

// Marks a failed conversion. It compares unequal to everything, itself included, so the code below
// tests for it with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A fixed set of six ASCII characters, so neither the locale nor a byte past 0x7F changes the
// answer.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Longest decimal prefix (SWF 4's reading of a string): 0 when there is none.
double DecimalPrefix(std::string_view s) {
    // The scan finds where the number ends and hands only that piece to strtod, so text after it
    // is dropped: "  12.5px" gives 12.5 and "0x10" gives 0. Words such as "inf", which strtod
    // would accept, stop at the digit count.
    size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Counts the digits on both sides of the point, so ".5" and "5." are numbers while "." or "-"
    // alone is 0.
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // j looks ahead and i follows only once a digit of the exponent is seen, so "3e" and "3e+"
        // read as 3.
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            while (j < s.size() && s[j] >= '0' && s[j] <= '9')
                ++j;
            i = j;
        }
    }
    // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
    std::string t(s.substr(start, i - start));
    return std::strtod(t.c_str(), nullptr);
}

}  // namespace

// Up to SWF 4 any numeric prefix counts; later the whole string must be a number or the result is
// NaN. White space is skipped in front only: " 12" is 12, "12 " is NaN. ToNumber, ToBoolean and
// LooseEquals pass the machine's version, while CallFrame asks for the rules of 5 whatever the
// movie is.
double Machine::StringToNumber(std::string_view s, int version) {
    if (version <= 4) return DecimalPrefix(s);
    size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    // Remembered because s is cut next; it keeps " 0x10" out of the hexadecimal branch, so that
    // string ends as NaN.
    bool spaced = i > 0;
    s = s.substr(i);
    if (s.empty()) return kNaN;
    bool negative = false;
    // The sign is taken off here and put back at each return, so a second one ("--5") finds no
    // digit and gives NaN.
    std::string_view body = s;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body = body.substr(1);
    }
    // From SWF 6, hexadecimal (0x…) and octal (a leading 0) numbers, read
    // into 32 bits; not after white space.
    auto wrap = [&](uint32_t v) {
        // The 32 bits are read as signed: "0xFFFFFFFF" is -1, and "-0xFFFFFFFF" is 1. The lambda
        // holds negative by reference, so a sign met after the prefix still counts.
        double d = static_cast<int32_t>(v);
        return negative ? -d : d;
    };
    // A bare "0x" is too short for this branch and becomes NaN in the decimal check, where the x
    // is left over.
    if (version >= 6 && !spaced && body.size() > 2 && body[0] == '0' &&
        (body[1] == 'x' || body[1] == 'X')) {
        uint32_t v = 0;
        std::string_view digits = body.substr(2);
        // A sign may stand on either side of the prefix, and two minuses cancel: "-0x-10" is 16.
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
            // "0x-10" is -16.
            if (digits[0] == '-') negative = !negative;
            digits = digits.substr(1);
        }
        for (char c : digits) {
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return kNaN;
            // Unsigned arithmetic wraps, so only the low 32 bits of a long number remain:
            // "0x100000001" is 1.
            v = v * 16 + static_cast<uint32_t>(d);
        }
        return wrap(v);
    }
    // One character that is no octal digit sends the whole string on to the decimal rules: "010"
    // is 8, but "019" is 19 and "0.5" stays a half. A lone "0" is left to them as well.
    if (version >= 6 && !spaced && body.size() > 1 && body[0] == '0') {
        bool octal = true;
        for (char c : body)
            if (c < '0' || c > '7') octal = false;
        if (octal) {
            uint32_t v = 0;
            for (char c : body)
                v = v * 8 + static_cast<uint32_t>(c - '0');
            return wrap(v);
        }
    }
    // A whole decimal number, nothing else.
    size_t j = 0;
    size_t digits = 0;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') {
        ++j;
        ++digits;
    }
    if (j < body.size() && body[j] == '.') {
        ++j;
        while (j < body.size() && body[j] >= '0' && body[j] <= '9') {
            ++j;
            ++digits;
        }
    }
    // No digit on either side of a point: ".", "+" and words such as "Infinity" all end here.
    if (digits == 0) return kNaN;
    if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
        size_t k = j + 1;
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
        // Stricter than DecimalPrefix: an exponent without digits spoils the whole string, so "3e"
        // is NaN.
        if (k >= body.size() || body[k] < '0' || body[k] > '9') return kNaN;
        while (k < body.size() && body[k] >= '0' && body[k] <= '9')
            ++k;
        j = k;
    }
    // Whatever is left over, a trailing space included, makes the string no number.
    if (j != body.size()) return kNaN;
    std::string t(body);
    double v = std::strtod(t.c_str(), nullptr);
    return negative ? -v : v;
}

// Whole numbers below 1e15 are printed directly. Others are printed in exponent form first, taken
// apart into digits and exponent, and laid out again by hand, because no single printf format
// gives this mix of forms.
Str Machine::NumberToString(double d) {
    if (std::isnan(d)) return Str("NaN");
    if (std::isinf(d)) return Str(d > 0 ? "Infinity" : "-Infinity");
    // Negative zero compares equal to 0 too, so it never shows a minus sign.
    if (d == 0) return Str("0");
    char buf[40];
    // Below 1e15 a whole number has at most fifteen digits, so "%.0f" writes it exactly.
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return Str(buf);
    }
    // Fifteen significant digits; exponent form outside 1e-5 .. 1e15.
    std::snprintf(buf, sizeof buf, "%.14e", d);
    // The printed text is read back to see whether rounding left the range of a double. The
    // largest one, 1.7976931348623157e308, would print as 1.79769313486232e+308, which reads as
    // infinity.
    if (std::isinf(std::strtod(buf, nullptr))) {
        // Rounded up past the largest number: the runtime cuts the digits.
        std::snprintf(buf, sizeof buf, "%.20e", d);
        char* e = std::strchr(buf, 'e');
        // One digit, the point and fourteen more digits take 16 characters, plus one for a minus.
        // Moving the exponent there cuts the rest without rounding: 1.79769313486231e+308. The
        // extra 1 in the length carries the terminating zero.
        std::memmove(buf + 16 + (buf[0] == '-'), e, std::strlen(e) + 1);
    }
    // Takes the text apart: "-1.50000000000000e-03" becomes negative, digits "15" and exponent -3.
    const char* p = buf;
    bool negative = *p == '-';
    if (negative) ++p;
    std::string digits;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits.push_back(*p);
    // p stands on the 'e', so the number after it is read with its sign.
    int exp = std::atoi(p + 1);
    // At least one digit stays, since the layouts below read digits[0].
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = negative ? "-" : "";
    // Exponent form writes the point only when digits follow it: 1e15 is "1e+15", 0.0000015 is
    // "1.5e-6". An exponent of -5 still has the plain form, "0.00001".
    if (exp < -5 || exp >= 15) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += exp < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exp));
    } else if (exp < 0) {
        out += "0.";
        // An exponent of -3 needs two zeros after the point: 0.0015 is "0." + "00" + "15".
        out.append(static_cast<size_t>(-exp - 1), '0');
        out += digits;
    } else {
        // The number of digits before the point: 123.45 has exponent 2, so three digits, the
        // point, then "45".
        auto whole = static_cast<size_t>(exp) + 1;
        // Reached when rounding to fifteen digits leaves a whole number: 99999999999999.99 becomes
        // the digit "1" with exponent 14, and fourteen zeros are put back.
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
        } else {
            out.append(digits, 0, whole);
            out += '.';
            out.append(digits, whole, std::string::npos);
        }
    }
    return Str(out);
}

// Radix 10, a radix outside 2 to 36 and the infinities take the decimal form. Anything else goes
// through ToInt32 first, so fractions are cut and large values wrap: 255.9 in radix 16 is "ff".
Str Machine::NumberToString(double d, int radix) {
    if (radix == 10 || radix < 2 || radix > 36 || std::isinf(d)) return NumberToString(d);
    // Whole numbers only, as the runtime's toString(radix) gives them. NaN is
    // the least 32-bit number there, whose negation stays negative: its
    // digits come out below '0', as the runtime writes them.
    int32_t n = std::isnan(d) ? std::numeric_limits<int32_t>::min() : ToInt32(d);
    bool negative = n < 0;
    // Negated as unsigned, because negating the lowest 32-bit number as signed would overflow,
    // which C++ leaves undefined.
    int32_t m = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(n)) : n;
    std::string s;
    // Digits come out lowest first and are put in front of the others. The test stands at the end
    // so that 0 still gives one digit.
    do {
        int32_t digit = m % radix;
        s.insert(s.begin(), static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10));
        m /= radix;
    } while (m != 0);
    if (negative) s.insert(s.begin(), '-');
    return Str(s);
}

// Wraps modulo 2^32 into the signed range, and NaN and the infinities give 0: 4294967295 becomes
// -1.
int32_t Machine::ToInt32(double d) {
    if (!std::isfinite(d)) return 0;
    // In range, the cast cuts toward zero, so -1.9 is -1. A cast from a double outside the
    // target's range is undefined, which is why the rest goes through fmod.
    if (d >= -2147483648.0 && d <= 2147483647.0) return static_cast<int32_t>(d);
    double m = std::fmod(std::trunc(d), 4294967296.0);
    // fmod keeps the sign of its first operand, so a negative remainder is lifted into the
    // unsigned range: -2147483649 becomes 2147483647.
    if (m < 0) m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

// Runs no script: every object is true without being asked for a value. Strings depend on the
// version: "0" is true from SWF 7 and false before, "true" is true from 7 and false before.
bool Machine::ToBoolean(const Value& v) const {
    switch (v.GetType()) {
        case Type::Undefined:
        case Type::Null:
            return false;
        case Type::Boolean:
            return v.AsBool();
        case Type::Number:
            return v.AsNumber() != 0 && !std::isnan(v.AsNumber());
        case Type::String:
            if (version_ >= 7) return !v.AsString().Empty();
            {
                double d = StringToNumber(v.AsString().View(), version_);
                return d != 0 && !std::isnan(d);
            }
        case Type::Object:
            return true;
    }
    return false;
}

// Objects go through ToPrimitive and so may run script code, which callers must expect. The call
// to itself at the end gets a primitive and goes no deeper.
double Machine::ToNumber(const Value& v) {
    switch (v.GetType()) {
        case Type::Undefined:
            return version_ >= 7 ? kNaN : 0;
        case Type::Null:
            return version_ >= 7 ? kNaN : 0;
        case Type::Boolean:
            return v.AsBool() ? 1 : 0;
        case Type::Number:
            return v.AsNumber();
        case Type::String:
            return StringToNumber(v.AsString().View(), version_);
        case Type::Object: {
            // An object without a number is NaN (0 in SWF 4 code).
            Value p = ToPrimitive(v, Hint::Number);
            if (p.IsObject()) return version_ < 5 ? 0 : kNaN;
            return ToNumber(p);
        }
    }
    return kNaN;
}

// Anything but an object comes back unchanged. The result may still be an object, when the method
// returned one, so callers test for that before they go on.
Value Machine::ToPrimitive(const Value& v, Hint hint) {
    Object* o = v.ToObjectOrNull();
    if (!o) return v;
    // Dates add as strings from SWF 6 (so does what a Date stands behind);
    // before, as every object does.
    if (hint == Hint::Default) {
        Object* k = o->Native() ? o->Native() : o;
        hint = k->Kind() == ObjectKind::Date && version_ >= 6 ? Hint::String : Hint::Number;
    }
    // A clip is its path.
    if (o->Kind() == ObjectKind::Clip) return Value(ToString(v));
    // One method: valueOf for numbers, toString for strings (dates). An
    // object it gives back stays an object; without the method, no value.
    const Str& first = hint == Hint::String ? names_.toString : names_.valueOf;
    // Tells a method that ran but gave an object, where v itself is returned, from no method at
    // all, where the result is undefined.
    bool any = false;
    for (const Str* name : {&first}) {
        // Conversions never ask __resolve.
        Value fn;
        Lookup(o, *name, v, fn);
        if (Object* f = fn.ToObjectOrNull(); f && f->IsFunction()) {
            any = true;
            Value r = Call(fn, v, {});
            if (!r.IsObject()) return r;
        }
    }
    // Neither method (a bare object such as _global): no value.
    return any ? v : Value();
}

// For objects this may run the script's toString. A clip never gets that far: it gives its dot
// path, or an empty string when nothing stands at its path any more.
Str Machine::ToString(const Value& v) {
    switch (v.GetType()) {
        case Type::Undefined:
            return version_ >= 7 ? names_.undefined : Str();
        case Type::Null:
            return names_.null;
        case Type::Boolean:
            // SWF 4 writes its booleans as numbers.
            if (version_ < 5) return Str(v.AsBool() ? "1" : "0");
            return v.AsBool() ? names_.trueName : names_.falseName;
        case Type::Number:
            return NumberToString(v.AsNumber());
        case Type::String:
            return v.AsString();
        case Type::Object: {
            Object* o = v.AsObject();
            if (o->Kind() == ObjectKind::Clip) {
                auto* c = static_cast<ClipObject*>(o);
                if (ActionTarget* t = c->Resolve(*this)) return Str(DotPath(t));
                return Str();
            }
            Value fn;
            Lookup(o, names_.toString, v, fn);
            if (Object* f = fn.ToObjectOrNull(); f && f->IsFunction()) {
                Value r = Call(fn, v, {});
                // Only a string result is used as it is. A toString that returns 5 or another
                // object leaves the fixed text below.
                if (r.IsString()) return r.AsString();
                if (!r.IsObject() && !r.IsUndefined() && !r.IsNull() && !r.IsBool() &&
                    !r.IsNumber())
                    return ToString(r);
                return Str(o->IsFunction() ? "[type Function]" : "[type Object]");
            }
            return Str(o->IsFunction() ? "[type Function]" : "[type Object]");
        }
    }
    return Str();
}

Str Machine::TypeOf(const Value& v) {
    switch (v.GetType()) {
        case Type::Undefined:
            return names_.undefined;
        case Type::Null:
            return names_.null;
        case Type::Boolean:
            return names_.boolean;
        case Type::Number:
            return names_.number;
        case Type::String:
            return names_.string;
        case Type::Object: {
            Object* o = v.AsObject();
            if (o->IsFunction()) return names_.function;
            if (o->Kind() == ObjectKind::Clip) {
                auto* c = static_cast<ClipObject*>(o);
                ActionTarget* t = c->Resolve(*this);
                // A reference whose clip has gone still counts as a movie clip; a live text field,
                // button or video is an object.
                if (!t || t->IsClip()) return names_.movieclip;
                return names_.object;
            }
            return names_.object;
        }
    }
    return names_.undefined;
}

// Different types are unequal with no conversion, so no valueOf or toString runs. LooseEquals
// relies on this for operands of the same type.
bool Machine::StrictEquals(const Value& a, const Value& b) {
    if (a.GetType() != b.GetType()) return false;
    switch (a.GetType()) {
        case Type::Undefined:
        case Type::Null:
            return true;
        case Type::Boolean:
            return a.AsBool() == b.AsBool();
        case Type::Number:
            // NaN is NaN here, as the runtime has it.
            return a.AsNumber() == b.AsNumber() ||
                   (std::isnan(a.AsNumber()) && std::isnan(b.AsNumber()));
        case Type::String:
            return a.AsString() == b.AsString();
        case Type::Object: {
            Object* x = a.AsObject();
            Object* y = b.AsObject();
            if (x == y) return true;
            // Two objects of one clip (a reference kept over a removal), or
            // of clips of one path: the runtime compares clips by path.
            if (x->Kind() == ObjectKind::Clip && y->Kind() == ObjectKind::Clip) {
                ActionTarget* tx = static_cast<ClipObject*>(x)->Resolve(*this);
                ActionTarget* ty = static_cast<ClipObject*>(y)->Resolve(*this);
                // Two different references that both lead nowhere are unequal. Paths are built
                // only when the targets differ.
                return tx && ty && (tx == ty || DotPath(tx) == DotPath(ty));
            }
            return false;
        }
    }
    return false;
}

// Operands of different types are brought closer one step at a time by calling itself again: true
// against "1" becomes 1 against "1", and then the string is read as a number.
bool Machine::LooseEquals(const Value& a, const Value& b) {
    Type ta = a.GetType(), tb = b.GetType();
    if (ta == tb) {
        // From SWF 6 NaN equals NaN.
        if (ta == Type::Number)
            return a.AsNumber() == b.AsNumber() ||
                   (version_ >= 6 && std::isnan(a.AsNumber()) && std::isnan(b.AsNumber()));
        return StrictEquals(a, b);
    }
    if (a.IsNullish() && b.IsNullish()) return true;
    // An object against a primitive compares as its primitive value.
    if (ta == Type::Object) {
        Value p = ToPrimitive(a);
        if (p.IsObject()) return false;
        return LooseEquals(p, b);
    }
    if (tb == Type::Object) {
        Value p = ToPrimitive(b);
        if (p.IsObject()) return false;
        return LooseEquals(a, p);
    }
    // Must follow the object steps, since an object may have turned into undefined there. By now
    // just one side can be nullish, so null against 0 is false.
    if (a.IsNullish() || b.IsNullish()) return false;
    if (ta == Type::Number && tb == Type::String)
        return a.AsNumber() == StringToNumber(b.AsString().View(), version_);
    if (ta == Type::String && tb == Type::Number)
        return StringToNumber(a.AsString().View(), version_) == b.AsNumber();
    if (ta == Type::Boolean) return LooseEquals(Value(a.AsBool() ? 1.0 : 0.0), b);
    if (tb == Type::Boolean) return LooseEquals(a, Value(b.AsBool() ? 1.0 : 0.0));
    return false;
}

// Gives true, false, or undefined when either side is not a number, which lets the caller tell
// "not less" from "cannot be compared".
Value Machine::LessThan(const Value& a, const Value& b) {
    // Objects by valueOf alone; one that stays an object compares false,
    // and a clip is not a number.
    auto prim = [&](const Value& v, bool& object) -> Value {
        Object* o = v.ToObjectOrNull();
        if (!o) return v;
        if (o->Kind() == ObjectKind::Clip) return Value(kNaN);
        Value fn = GetOf(o, names_.valueOf, v);
        Object* f = fn.ToObjectOrNull();
        // Without valueOf the operand is undefined, which ToNumber takes as NaN from SWF 7 and as
        // 0 before.
        if (!f || !f->IsFunction()) return Value();
        Value r = Call(fn, v, {});
        if (r.IsObject()) object = true;
        return r;
    };
    bool object = false;
    // The order shows to scripts: the valueOf of a runs first, and that of b is not called when a
    // stays an object.
    Value pa = prim(a, object);
    if (object) return Value(false);
    Value pb = prim(b, object);
    if (object) return Value(false);
    if (pa.IsString() && pb.IsString()) {
        // By UTF-16 units.
        std::u16string x = ToUtf16(pa.AsString().View());
        std::u16string y = ToUtf16(pb.AsString().View());
        return Value(x < y);
    }
    double x = ToNumber(pa);
    double y = ToNumber(pb);
    if (std::isnan(x) || std::isnan(y)) return Value();
    return Value(x < y);
}

// Counts in UTF-16 units: "hello" with index 2 and count 3 starts at offset 1 and gives "ell". An
// index of 0 or less starts at the first unit and does not shorten the count.
Str Machine::Substring(const Str& s, double index1, double count) {
    // 1-based index; count < 0 takes the rest.
    std::u16string u = ToUtf16(s.View());
    // Both in 32 bits, as the runtime takes them.
    double start = static_cast<double>(ToInt32(index1)) - 1;
    if (start < 0) start = 0;
    if (start >= static_cast<double>(u.size())) return Str();
    double n = ToInt32(count);
    // The length is held to the string's size before the cast, and substr itself stops at the end,
    // so start plus length may go past it.
    size_t len = n < 0 ? u.size() : static_cast<size_t>(std::min(n, static_cast<double>(u.size())));
    return Str(FromUtf16(u.substr(static_cast<size_t>(start), len)));
}

Str MovieString(const std::string& bytes, int version) {
    // SWF 5 and earlier in the system's code page (the text module's rule).
    for (char c : bytes) {
        // char may be signed, and then no byte would ever reach 0x80 without the cast. Strings of
        // plain ASCII skip the conversion altogether.
        if (static_cast<unsigned char>(c) >= 0x80)
            return Str(text::MovieStringToUtf8(bytes, version));
    }
    return Str(bytes);
}

}  // namespace zel::swf::avm1
