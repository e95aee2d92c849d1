// String, Number, Boolean, Math and the global functions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

// Implements the script-visible String, Number, Boolean and Math objects and the global functions,
// and hooks them into a Machine. The Install functions at the end put native functions on
// prototypes, constructors, Math or the global object; script calls then reach those natives with
// a CallArgs carrying the machine, `this` and the arguments. Most natives first convert `this` and
// their arguments through small helpers, and those conversions can run script code, so their order
// matters. String methods work on a UTF-16 copy and convert the result back. Timers and random
// numbers keep their state in the Machine, not here.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- String ---------------------------------------------------------------------

Str ThisString(CallArgs& c) {
    // A String box passes its stored value to ToString, not itself: this helper serves toString
    // and valueOf, so converting the box as an object could lead back here. Any other `this` is
    // converted, which lets these methods work when borrowed by other objects.
    Object* o = c.This();
    if (o && o->Kind() == ObjectKind::String)
        return c.m.ToString(static_cast<PrimitiveObject*>(o)->value);
    return c.m.ToString(c.thisValue);
}

// Indexes and lengths in the string methods count 16-bit units of this copy, not bytes of the
// stored string; a character outside the basic plane therefore counts as two.
std::u16string U(const Str& s) {
    return ToUtf16(s.View());
}

// super() from a subclass whose object is a box (one a script class made
// for a primitive) sets that box up, as `new` sets up its own.
Value Rebox(CallArgs& c, ObjectKind kind, Value v) {
    // Any of the three box kinds is accepted, whatever kind is being constructed, since the box
    // may have been made for a different primitive. With no box as `this`, a fresh one is returned
    // instead.
    Object* o = c.This();
    if (o && (o->Kind() == ObjectKind::String || o->Kind() == ObjectKind::Number ||
              o->Kind() == ObjectKind::Boolean)) {
        // Length must be taken from v before the std::move below empties it. Only strings carry a
        // length property.
        if (kind == ObjectKind::String)
            o->Put(c.m.N().length, Value(static_cast<double>(v.AsString().Units())),
                   prop::kDontEnum | prop::kDontDelete);
        // Changes the kind and value in place, so the object keeps its identity and references to
        // it stay good.
        static_cast<PrimitiveObject*>(o)->Rebox(kind, std::move(v));
        return c.thisValue;
    }
    return Value(c.m.Box(v));
}

Value StringCall(CallArgs& c) {
    // No argument gives the empty string, which differs from an explicit undefined: that one goes
    // through ToString.
    if (c.Count() == 0) return Value(Str());
    return Value(c.m.ToString(c.Arg(0)));
}

Value StringConstruct(CallArgs& c) {
    Str s = c.Count() == 0 ? Str() : c.m.ToString(c.Arg(0));
    return Rebox(c, ObjectKind::String, Value(s));
}

Value StringToStringFn(CallArgs& c) {
    return Value(ThisString(c));
}

// An integer argument as the runtime takes it: 32 bits (NaN is 0).
double IntArg(Machine& m, const Value& v, double dflt) {
    // The default stands in only for undefined; null or text that is no number still goes through
    // ToInt32. The result is a double so that callers can add it to a length without integer
    // overflow.
    if (v.IsUndefined()) return dflt;
    return m.ToInt32(v);
}

Value CharAt(CallArgs& c) {
    std::u16string s = U(ThisString(c));
    double i = IntArg(c.m, c.Arg(0), 0);
    // The range check must come before the cast to size_t, where a negative index would be
    // invalid.
    if (i < 0 || i >= static_cast<double>(s.size())) return Value(Str());
    return Value(Str(FromUtf16(s.substr(static_cast<size_t>(i), 1))));
}

Value CharCodeAt(CallArgs& c) {
    std::u16string s = U(ThisString(c));
    double i = IntArg(c.m, c.Arg(0), 0);
    // The two ends differ: an index below zero gives NaN, one at or past the end gives 0. For
    // "ab", -1 gives NaN and 2 gives 0.
    if (i < 0) return Value(kNaN);
    if (i >= static_cast<double>(s.size())) return Value(0.0);
    return Value(static_cast<double>(s[static_cast<size_t>(i)]));
}

Value StringConcat(CallArgs& c) {
    Str s = ThisString(c);
    // Arguments are converted one at a time, left to right, so a script's toString runs in
    // argument order.
    for (const Value& v : c.args)
        s = Concat(s, c.m.ToString(v));
    return Value(s);
}

Value FromCharCode(CallArgs& c) {
    std::u16string s;
    for (const Value& v : c.args) {
        // Only the low 16 bits count: 65601 is 65536 + 65 and gives "A", while 65536 itself
        // becomes 0 and ends the string. Arguments after that point are not converted at all.
        auto u = static_cast<char16_t>(static_cast<uint16_t>(c.m.ToInt32(v)));
        if (u == 0) break;  // the runtime's strings end at a NUL
        s.push_back(u);
    }
    return Value(Str(FromUtf16(s)));
}

Value IndexOf(CallArgs& c) {
    if (c.Count() == 0) return Value();  // no arguments at all: undefined
    std::u16string s = U(ThisString(c));
    std::u16string needle = U(c.m.ToString(c.Arg(0)));
    double start = IntArg(c.m, c.Arg(1), 0);
    if (start < 0) start = 0;
    // A start equal to the length still goes on to find, where an empty needle matches at the end;
    // a start past the length is -1 even for an empty needle.
    if (start > static_cast<double>(s.size())) return Value(-1.0);
    size_t at = s.find(needle, static_cast<size_t>(start));
    return Value(at == std::u16string::npos ? -1.0 : static_cast<double>(at));
}

Value LastIndexOf(CallArgs& c) {
    if (c.Count() == 0) return Value();  // no arguments at all: undefined
    std::u16string s = U(ThisString(c));
    std::u16string needle = U(c.m.ToString(c.Arg(0)));
    double start =
        c.Arg(1).IsUndefined() ? static_cast<double>(s.size()) : IntArg(c.m, c.Arg(1), 0);
    if (start < 0) return Value(-1.0);
    size_t from = static_cast<size_t>(std::min(start, static_cast<double>(s.size())));
    // rfind takes the last match that begins at or before `from`, though it may run past it:
    // "abcabc" with "bc" from 3 gives 1, as the later match begins at 4.
    size_t at = s.rfind(needle, from);
    return Value(at == std::u16string::npos ? -1.0 : static_cast<double>(at));
}

Value Slice(CallArgs& c) {
    if (c.Count() == 0) return Value();  // no arguments at all: undefined
    std::u16string s = U(ThisString(c));
    auto len = static_cast<double>(s.size());
    double a = IntArg(c.m, c.Arg(0), 0);
    double b = c.Arg(1).IsUndefined() ? len : IntArg(c.m, c.Arg(1), len);
    // Negative positions count from the end. For "abcdef", slice(-3, -1) becomes 3 to 5 and gives
    // "de"; one reaching before the start is held at 0. Ends that cross give an empty string, not
    // a swap as in Substring.
    if (a < 0) a = std::max(0.0, len + a);
    if (b < 0) b = std::max(0.0, len + b);
    a = std::min(a, len);
    b = std::min(b, len);
    if (b <= a) return Value(Str());
    return Value(Str(FromUtf16(s.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)))));
}

Value Substring(CallArgs& c) {
    if (c.Count() == 0) return Value();  // no arguments at all: undefined
    std::u16string s = U(ThisString(c));
    auto len = static_cast<double>(s.size());
    double a = IntArg(c.m, c.Arg(0), 0);
    double b = c.Arg(1).IsUndefined() ? len : IntArg(c.m, c.Arg(1), len);
    // Clamping comes before the swap, so a negative position means 0 and not a distance from the
    // end. For "abcdef", substring(4, 1) is swapped to 1 to 4 and gives "bcd".
    a = std::clamp(a, 0.0, len);
    b = std::clamp(b, 0.0, len);
    if (a > b) std::swap(a, b);
    return Value(Str(FromUtf16(s.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)))));
}

Value Substr(CallArgs& c) {
    if (c.Count() == 0) return Value();  // no arguments at all: undefined
    std::u16string s = U(ThisString(c));
    auto len = static_cast<double>(s.size());
    double a = IntArg(c.m, c.Arg(0), 0);
    if (a < 0) a = std::max(0.0, len + a);
    a = std::min(a, len);
    double n = c.Arg(1).IsUndefined() ? len - a : IntArg(c.m, c.Arg(1), 0);
    // A negative count leaves off that many units at the end: for "abcdef", substr(1, -2) has a =
    // 1 and n = 6 - 1 - 2 = 3, giving "bcd". A count further below zero than what remains becomes
    // 0 and gives "".
    if (n < 0) n = std::max(0.0, len - a + n);
    n = std::min(n, len - a);
    if (n <= 0) return Value(Str());
    return Value(Str(FromUtf16(s.substr(static_cast<size_t>(a), static_cast<size_t>(n)))));
}

Value Split(CallArgs& c) {
    Machine& m = c.m;
    Str str = ThisString(c);
    std::vector<Value> out;
    // The limit is kept as a double and compared with the number of pieces so far; undefined or
    // NaN stands for 2^32 - 1, in effect no limit. Zero or less returns an empty array before the
    // separator is converted.
    double limit = c.Arg(1).IsUndefined() ? 4294967295.0 : m.ToNumber(c.Arg(1));
    if (std::isnan(limit)) limit = 4294967295.0;
    if (limit <= 0) return Value(m.NewArray());
    // No separator: the whole string (SWF 5 splits at commas then).
    Str sepStr =
        c.Arg(0).IsUndefined() ? (m.Version() < 6 ? Str(",") : Str()) : m.ToString(c.Arg(0));
    // From SWF 6 on an undefined separator must leave here, because the empty sepStr would
    // otherwise split the text into single units below.
    if (c.Arg(0).IsUndefined() && m.Version() >= 6) {
        out.emplace_back(str);
        return Value(m.NewArray(std::move(out)));
    }
    std::u16string s = U(str);
    std::u16string sep = U(sepStr);
    // Appends one piece, or returns false once the limit is reached so that the loops can stop.
    // Each piece is charged to the machine before it is stored.
    auto add = [&](std::u16string_view part) {
        if (static_cast<double>(out.size()) >= limit) return false;
        m.Charge(1);
        out.emplace_back(Str(FromUtf16(part)));
        return true;
    };
    if (sep.empty()) {
        // Before SWF 6 an empty separator leaves the text whole; later it gives one piece for each
        // 16-bit unit. An empty text gives an empty array in both cases.
        if (m.Version() < 6 && !s.empty()) {
            add(s);
        } else {
            for (size_t i = 0; i < s.size(); ++i)
                if (!add(std::u16string_view(s).substr(i, 1))) break;
        }
        return Value(m.NewArray(std::move(out)));
    }
    if (s.empty()) {
        add(u"");
        return Value(m.NewArray(std::move(out)));
    }
    size_t pos = 0;
    for (;;) {
        size_t at = s.find(sep, pos);
        if (at == std::u16string::npos) {
            // The rest after the last separator is a piece even when empty: "a,b," gives "a", "b"
            // and "". pos is at most s.size() here, so substr cannot throw.
            add(std::u16string_view(s).substr(pos));
            break;
        }
        if (!add(std::u16string_view(s).substr(pos, at - pos))) break;
        pos = at + sep.size();
    }
    return Value(m.NewArray(std::move(out)));
}

Value ToLowerCase(CallArgs& c) {
    std::u16string s = U(ThisString(c));
    for (char16_t& ch : s) {
        // Case is mapped by fixed ranges 32 apart: ASCII, Latin-1, Greek and Cyrillic. 0xD7 is
        // left out because it is the multiplication sign, not a letter. Other characters pass
        // unchanged, and the length never changes.
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char16_t>(ch + 32);
        else if ((ch >= 0xC0 && ch <= 0xDE && ch != 0xD7))
            ch = static_cast<char16_t>(ch + 32);
        else if (ch >= 0x391 && ch <= 0x3AB)
            ch = static_cast<char16_t>(ch + 32);
        else if (ch >= 0x410 && ch <= 0x42F)
            ch = static_cast<char16_t>(ch + 32);
    }
    return Value(Str(FromUtf16(s)));
}

Value ToUpperCase(CallArgs& c) {
    std::u16string s = U(ThisString(c));
    for (char16_t& ch : s) {
        // The same ranges the other way. 0xF7 is the division sign, and 0x3C2, the final sigma,
        // has no capital 32 below it, so both stay as they are. 0xDF and 0xFF lie outside the
        // ranges for the same reason.
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char16_t>(ch - 32);
        else if ((ch >= 0xE0 && ch <= 0xFE && ch != 0xF7))
            ch = static_cast<char16_t>(ch - 32);
        else if (ch >= 0x3B1 && ch <= 0x3CB && ch != 0x3C2)
            ch = static_cast<char16_t>(ch - 32);
        else if (ch >= 0x430 && ch <= 0x44F)
            ch = static_cast<char16_t>(ch - 32);
    }
    return Value(Str(FromUtf16(s)));
}

// ---- Number and Boolean ------------------------------------------------------------

double ThisNumber(CallArgs& c) {
    // Unlike ThisString, this does not convert a foreign `this`: anything but a Number box or a
    // plain number reads as NaN.
    Object* o = c.This();
    if (o && o->Kind() == ObjectKind::Number)
        return c.m.ToNumber(static_cast<PrimitiveObject*>(o)->value);
    if (c.thisValue.IsNumber()) return c.thisValue.AsNumber();
    return kNaN;
}

Value NumberCall(CallArgs& c) {
    return Value(c.Count() == 0 ? 0.0 : c.m.ToNumber(c.Arg(0)));
}

Value NumberConstruct(CallArgs& c) {
    double d = c.Count() == 0 ? 0.0 : c.m.ToNumber(c.Arg(0));
    return Rebox(c, ObjectKind::Number, Value(d));
}

Value NumberToStringFn(CallArgs& c) {
    double d = ThisNumber(c);
    // An explicit undefined radix counts as none given, so it takes the same path as a call
    // without arguments.
    if (c.Count() > 0 && !c.Arg(0).IsUndefined()) {
        int radix = c.m.ToInt32(c.Arg(0));
        return Value(Machine::NumberToString(d, radix));
    }
    return Value(Machine::NumberToString(d));
}

Value NumberValueOf(CallArgs& c) {
    return Value(ThisNumber(c));
}

Value BooleanCall(CallArgs& c) {
    // Called as a function without arguments, Boolean gives undefined, while BooleanConstruct
    // below makes a false box.
    if (c.Count() == 0) return Value();
    return Value(c.m.ToBoolean(c.Arg(0)));
}

Value BooleanConstruct(CallArgs& c) {
    return Rebox(c, ObjectKind::Boolean, Value(c.Count() > 0 && c.m.ToBoolean(c.Arg(0))));
}

bool ThisBool(CallArgs& c) {
    Object* o = c.This();
    if (o && o->Kind() == ObjectKind::Boolean)
        return c.m.ToBoolean(static_cast<PrimitiveObject*>(o)->value);
    // Anything that is neither a Boolean box nor a plain boolean reads as false, whatever its
    // truth value would be.
    return c.thisValue.IsBool() && c.thisValue.AsBool();
}

Value BooleanToString(CallArgs& c) {
    return Value(Str(ThisBool(c) ? "true" : "false"));
}

Value BooleanValueOf(CallArgs& c) {
    return Value(ThisBool(c));
}

// ---- Math ----------------------------------------------------------------------------

double Num(CallArgs& c, size_t i) {
    // A missing argument is NaN without asking ToNumber, so the result does not hang on what
    // undefined converts to.
    return c.Count() > i ? c.m.ToNumber(c.Arg(i)) : kNaN;
}

// The runtime's Math functions all take two arguments: both are converted,
// in order, whatever the function uses (a valueOf runs for each).
struct TwoArgs {
    double a, b;
};
TwoArgs Args2(CallArgs& c) {
    double a = Num(c, 0);
    double b = Num(c, 1);
    return {a, b};
}

// Wraps a one-argument C function as a native. F is a template parameter, so each use is a plain
// function that can be registered directly, and its double signature picks the right std overload.
// The second argument is converted and dropped.
template <double (*F)(double)>
Value Math1(CallArgs& c) {
    return Value(F(Args2(c).a));
}

double Round(double d) {
    // Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round
    // would give -3.
    return std::floor(d + 0.5);
}

Value MathAtan2(CallArgs& c) {
    TwoArgs x = Args2(c);
    return Value(std::atan2(x.a, x.b));
}

Value MathPow(CallArgs& c) {
    TwoArgs x = Args2(c);
    return Value(std::pow(x.a, x.b));
}

// max and min of the two (one alone is compared with undefined).
Value MinMax(CallArgs& c, bool max) {
    if (c.Count() == 0) return Value(max ? -INFINITY : INFINITY);
    double a = Num(c, 0);
    // Goes through ToNumber even when absent, unlike Num, so a lone argument is compared with
    // whatever undefined converts to.
    double b = c.m.ToNumber(c.Arg(1));
    // NaN has to be caught first, since std::max and std::min compare with < and would return one
    // or the other depending on order.
    if (std::isnan(a) || std::isnan(b)) return Value(kNaN);
    return Value(max ? std::max(a, b) : std::min(a, b));
}

Value MathMax(CallArgs& c) {
    return MinMax(c, true);
}

Value MathMin(CallArgs& c) {
    return MinMax(c, false);
}

Value MathRandom(CallArgs& c) {
    // Called only for the conversions, whose script side effects happen here as in the other Math
    // functions.
    Args2(c);
    return Value(c.m.Random());
}

// ---- Globals -----------------------------------------------------------------------

Value ParseInt(CallArgs& c) {
    if (c.Count() == 0) return Value();
    std::u16string s = ToUtf16(c.m.ToString(c.Arg(0)).View());
    // Zero means no radix was given, and the branches below then choose one. A radix that is
    // passed must be 2 to 36, so parseInt("10", 0) is NaN rather than 10.
    int radix = 0;
    if (c.Count() >= 2) {
        radix = c.m.ToInt32(c.Arg(1));
        if (radix < 2 || radix > 36) return Value(kNaN);
    }
    auto space = [](char16_t ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    auto hexMark = [&](size_t at) {
        return at + 1 < s.size() && s[at] == '0' && (s[at + 1] == 'x' || s[at + 1] == 'X');
    };
    size_t i = 0;
    bool negative = false;
    // The mark counts only at the very start: "0x1F" gives 31 and "0x-1F" gives -31, but " 0x1F"
    // takes the last branch, reads the 0 and stops at the x.
    if (hexMark(0)) {
        // "0x" first: hexadecimal unless a radix is given; a sign may follow.
        i = 2;
        if (radix == 0) radix = 16;
        while (i < s.size() && space(s[i]))
            ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    } else if (!s.empty() && (s[0] == '+' || s[0] == '-') && hexMark(1)) {
        // A sign before "0x": the digits start at the x, and the sign goes.
        i = 2;
        if (radix == 0) radix = 10;
    } else {
        while (i < s.size() && space(s[i]))
            ++i;
        bool spaced = i > 0;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        if (radix == 0) {
            // A leading zero is octal when every character after it is an
            // octal digit (and no white space came first).
            bool octal = !spaced && i < s.size() && s[i] == '0';
            for (size_t k = i; octal && k < s.size(); ++k)
                if (s[k] < '0' || s[k] > '7') octal = false;
            radix = octal ? 8 : 10;
        }
    }
    // Summing in a double avoids integer overflow; long inputs lose precision instead. The digit
    // count tells "0" from text with no digits, which is NaN.
    double v = 0;
    size_t digits = 0;
    for (; i < s.size(); ++i) {
        char16_t ch = s[i];
        int d = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'a' && ch <= 'z' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'Z' ? ch - 'A' + 10
                                         : 99;
        // Stops at the first character that is no digit in this radix, so "12px" gives 12. The 99
        // given to other characters exceeds every allowed radix.
        if (d >= radix) break;
        v = v * radix + d;
        ++digits;
    }
    if (digits == 0) return Value(kNaN);
    return Value(negative ? -v : v);
}

Value ParseFloat(CallArgs& c) {
    std::string s = c.m.ToString(c.Arg(0)).String();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
    const char* start = s.c_str() + i;
    // Decimal only: no hex, no infinity words.
    size_t j = 0;
    // Scans the number by hand to find its length j, because strtod by itself would also take hex
    // and infinity. Building the view from a C string ends it at the first NUL.
    std::string_view v(start);
    if (j < v.size() && (v[j] == '+' || v[j] == '-')) ++j;
    size_t digits = 0;
    while (j < v.size() && v[j] >= '0' && v[j] <= '9') {
        ++j;
        ++digits;
    }
    if (j < v.size() && v[j] == '.') {
        ++j;
        while (j < v.size() && v[j] >= '0' && v[j] <= '9') {
            ++j;
            ++digits;
        }
    }
    // One digit on either side of the point is enough: ".5" and "5." are numbers, "." is not.
    if (digits == 0) return Value(kNaN);
    if (j < v.size() && (v[j] == 'e' || v[j] == 'E')) {
        // The exponent is looked at with k and accepted only if a digit follows, so "1e" and "1e+"
        // give 1 while "1.5e+3x" gives 1500.
        size_t k = j + 1;
        if (k < v.size() && (v[k] == '+' || v[k] == '-')) ++k;
        if (k < v.size() && v[k] >= '0' && v[k] <= '9') {
            while (k < v.size() && v[k] >= '0' && v[k] <= '9')
                ++k;
            j = k;
        }
    }
    std::string num(v.substr(0, j));
    return Value(std::strtod(num.c_str(), nullptr));
}

// isNaN and isFinite read no argument as not a number.
double NumberForTest(CallArgs& c) {
    if (c.Count() == 0) return std::nan("");
    return c.m.ToNumber(c.Arg(0));
}

Value IsNaN(CallArgs& c) {
    return Value(std::isnan(NumberForTest(c)));
}

Value IsFinite(CallArgs& c) {
    return Value(std::isfinite(NumberForTest(c)));
}

Value Escape(CallArgs& c) {
    std::string s = c.m.ToString(c.Arg(0)).String();
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (char ch : s) {
        // Unsigned, so that bytes above 127 give a shift result of 0 to 15 and not a negative
        // index into hex. A space, 32, becomes "%20".
        auto u = static_cast<unsigned char>(ch);
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        }
    }
    return Value(Str(out));
}

int HexDigit(char ch) {
    return ch >= '0' && ch <= '9'   ? ch - '0'
           : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
           : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                    : -1;
}

}  // namespace

// Decodes %XX pairs and turns "+" into a space, as in form-encoded text. It stands outside the
// unnamed namespace so that other sources can link to it. "%41" gives 4 * 16 + 1 = 65, "A"; a "%"
// without two hex digits after it is copied as it stands.
std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
            i += 2;
        } else if (s[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

namespace {

Value UnescapeFn(CallArgs& c) {
    std::string s = c.m.ToString(c.Arg(0)).String();
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Same decoding as Unescape, except that "+" stays a "+", as scripts see it.
        if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return Value(Str(out));
}

Value TimerFn(CallArgs& c, bool repeat) {
    Machine& m = c.m;
    if (c.Count() < 2) return Value();
    Object* first = c.Arg(0).ToObjectOrNull();
    // A function as first argument always selects the form (function, delay, args...), even though
    // a function is an object too. The callee goes to AddTimer with an empty object and name; the
    // other form does the reverse.
    if (first && first->IsFunction()) {
        double delay = m.ToNumber(c.Arg(1));
        std::vector<Value> args(c.args.begin() + 2, c.args.end());
        return Value(m.AddTimer(c.Arg(0), Value(), Str(), std::move(args), delay, repeat));
    }
    // The count must be at least 3 before args.begin() + 3 is formed below. Calls that fit neither
    // form return undefined and start no timer.
    if (!first || c.Count() < 3) return Value();
    // setInterval(object, "method", delay, args...).
    Str method = m.ToString(c.Arg(1));
    double delay = m.ToNumber(c.Arg(2));
    std::vector<Value> args(c.args.begin() + 3, c.args.end());
    return Value(m.AddTimer(Value(), c.Arg(0), method, std::move(args), delay, repeat));
}

Value SetInterval(CallArgs& c) {
    return TimerFn(c, true);
}

Value SetTimeout(CallArgs& c) {
    return TimerFn(c, false);
}

Value ClearTimer(CallArgs& c) {
    // Serves both clearInterval and clearTimeout, so either one removes a timer of either sort by
    // its id.
    if (c.Count() > 0) c.m.RemoveTimer(c.m.ToInt32(c.Arg(0)));
    return Value();
}

Value NoOp(CallArgs&) {
    return Value();
}

Value GetVersion(CallArgs&) {
    return Value(Str("WIN 8,0,0,0"));
}

// ASnative(table, index): exactly two arguments, a table that is a number.
Value AsNativeFn(CallArgs& c) {
    if (c.Count() != 2) return Value();
    // Converted to a number once and then narrowed with the static ToInt32, so a script's valueOf
    // runs a single time. The index is converted only after the table has passed.
    double table = c.m.ToNumber(c.Arg(0));
    if (std::isnan(table)) return Value();
    return AsNative(c.m, Machine::ToInt32(table), c.m.ToInt32(c.Arg(1)));
}

Value GetTimer(CallArgs& c) {
    return Value(std::floor(c.m.Now()));
}

}  // namespace

void InstallString(Machine& m) {
    Ref<Object> proto = m.NewObject();
    Ref<FunctionObject> ctor =
        m.DefineClass(m.Global(), "String", StringCall, StringConstruct, proto);
    Object* p = proto.Get();
    // One function does for both toString and valueOf, as a string's value is its text.
    m.Method(p, "toString", StringToStringFn);
    m.Method(p, "valueOf", StringToStringFn);
    m.Method(p, "charAt", CharAt);
    m.Method(p, "charCodeAt", CharCodeAt);
    m.Method(p, "concat", StringConcat);
    m.Method(p, "indexOf", IndexOf);
    m.Method(p, "lastIndexOf", LastIndexOf);
    m.Method(p, "slice", Slice);
    m.Method(p, "substring", Substring);
    m.Method(p, "substr", Substr);
    m.Method(p, "split", Split);
    m.Method(p, "toLowerCase", ToLowerCase);
    m.Method(p, "toUpperCase", ToUpperCase);
    // Goes on the constructor, not the prototype, because it builds a string from its arguments
    // alone and ignores `this`.
    m.Method(ctor.Get(), "fromCharCode", FromCharCode);
}

void InstallNumberBoolean(Machine& m) {
    Ref<Object> proto = m.NewObject();
    Ref<FunctionObject> ctor =
        m.DefineClass(m.Global(), "Number", NumberCall, NumberConstruct, proto);
    m.Method(proto.Get(), "toString", NumberToStringFn);
    m.Method(proto.Get(), "valueOf", NumberValueOf);
    uint16_t k = prop::kHidden | prop::kReadOnly;
    Object* c = ctor.Get();
    c->Put(m.Intern("MAX_VALUE"), Value(std::numeric_limits<double>::max()), k);
    // denorm_min, not min: the latter is the smallest normal double, about 2.2e-308, while this is
    // about 4.9e-324.
    c->Put(m.Intern("MIN_VALUE"), Value(std::numeric_limits<double>::denorm_min()), k);
    c->Put(m.Intern("NaN"), Value(kNaN), k);
    c->Put(m.Intern("NEGATIVE_INFINITY"), Value(-INFINITY), k);
    c->Put(m.Intern("POSITIVE_INFINITY"), Value(INFINITY), k);

    Ref<Object> bproto = m.NewObject();
    m.DefineClass(m.Global(), "Boolean", BooleanCall, BooleanConstruct, bproto);
    m.Method(bproto.Get(), "toString", BooleanToString);
    m.Method(bproto.Get(), "valueOf", BooleanValueOf);
}

void InstallMath(Machine& m) {
    // Math is a plain object with no constructor, so its functions and constants sit directly on
    // it.
    Ref<Object> math = m.NewObject();
    m.Global()->Put(m.Intern("Math"), Value(math), prop::kHidden);
    Object* o = math.Get();
    m.Method(o, "abs", Math1<std::fabs>);
    m.Method(o, "acos", Math1<std::acos>);
    m.Method(o, "asin", Math1<std::asin>);
    m.Method(o, "atan", Math1<std::atan>);
    m.Method(o, "atan2", MathAtan2);
    m.Method(o, "ceil", Math1<std::ceil>);
    m.Method(o, "cos", Math1<std::cos>);
    m.Method(o, "exp", Math1<std::exp>);
    m.Method(o, "floor", Math1<std::floor>);
    m.Method(o, "log", Math1<std::log>);
    m.Method(o, "max", MathMax);
    m.Method(o, "min", MathMin);
    m.Method(o, "pow", MathPow);
    m.Method(o, "random", MathRandom);
    m.Method(o, "round", Math1<Round>);
    m.Method(o, "sin", Math1<std::sin>);
    m.Method(o, "sqrt", Math1<std::sqrt>);
    m.Method(o, "tan", Math1<std::tan>);
    uint16_t k = prop::kHidden | prop::kReadOnly;
    o->Put(m.Intern("E"), Value(2.718281828459045), k);
    o->Put(m.Intern("LN10"), Value(2.302585092994046), k);
    o->Put(m.Intern("LN2"), Value(0.6931471805599453), k);
    o->Put(m.Intern("LOG10E"), Value(0.4342944819032518), k);
    o->Put(m.Intern("LOG2E"), Value(1.4426950408889634), k);
    o->Put(m.Intern("PI"), Value(3.141592653589793), k);
    o->Put(m.Intern("SQRT1_2"), Value(0.7071067811865476), k);
    o->Put(m.Intern("SQRT2"), Value(1.4142135623730951), k);
}

void InstallGlobals(Machine& m) {
    Object* g = m.Global();
    m.Method(g, "parseInt", ParseInt);
    m.Method(g, "parseFloat", ParseFloat);
    m.Method(g, "isNaN", IsNaN);
    m.Method(g, "isFinite", IsFinite);
    m.Method(g, "escape", Escape);
    m.Method(g, "unescape", UnescapeFn);
    m.Method(g, "setInterval", SetInterval);
    m.Method(g, "clearInterval", ClearTimer);
    m.Method(g, "setTimeout", SetTimeout, prop::kHidden | prop::kVersion8);
    m.Method(g, "clearTimeout", ClearTimer, prop::kHidden | prop::kVersion8);
    m.Method(g, "updateAfterEvent", NoOp);
    m.Method(g, "getVersion", GetVersion);
    m.Method(g, "getTimer", GetTimer);
    m.Method(g, "ASnative", AsNativeFn);
    g->Put(m.Intern("NaN"), Value(kNaN), prop::kHidden);
    g->Put(m.Intern("Infinity"), Value(INFINITY), prop::kHidden);
}

}  // namespace zel::swf::avm1
