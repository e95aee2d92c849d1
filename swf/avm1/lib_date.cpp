// Date: milliseconds since 1970 UTC, shown in the machine's local time zone,
// with the calendar arithmetic of the runtime (proleptic Gregorian).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMsPerDay = 86400000.0;

// The runtime's conversion to a 32-bit integer: NaN, the infinities and
// values out of range all become INT32_MIN.
int32_t IntOf(double v) {
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
int32_t AddWrapping(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
// A whole count (of hours, days...) reduced to 0..modulus-1; INT32_MIN plus
// the modulus when the count is no number.
int32_t Reduce(double count, int32_t modulus) {
    int32_t r = IntOf(std::fmod(count, modulus));
    return r < 0 ? r + modulus : r;
}

double Day(double t) {
    return std::floor(t / kMsPerDay);
}
double DaysInYear(double y) {
    if (std::fmod(y, 4) != 0) return 365;
    if (std::fmod(y, 100) != 0) return 366;
    if (std::fmod(y, 400) != 0) return 365;
    return 366;
}
double DayFromYear(double y) {
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}
double TimeFromYear(double y) {
    return kMsPerDay * DayFromYear(y);
}
// The year in 32 bits: a time with no number, or too far off, has the year
// 1970 + INT32_MIN.
int32_t YearFromTime(double t) {
    double years = kNaN;
    // Beyond 1e20 ms the years are out of 32 bits anyway.
    if (std::fabs(t) <= 1e20) {
        double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
        while (TimeFromYear(y) > t)
            --y;
        while (TimeFromYear(y + 1) <= t)
            ++y;
        years = y - 1970;
    }
    return AddWrapping(IntOf(years), 1970);
}
// First day of each month in a common year.
constexpr int kMonthStart[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
int32_t MonthStart(int m, bool leap) {
    return kMonthStart[m] + (leap && m >= 2 ? 1 : 0);
}
struct MonthDay {
    int32_t month;
    int32_t date;
};
MonthDay MonthAndDate(double t) {
    int32_t year = YearFromTime(t);
    bool leap = DaysInYear(year) == 366;
    int32_t day = IntOf(Day(t) - DayFromYear(year));
    int32_t m = 0;
    while (m < 11 && day >= MonthStart(m + 1, leap))
        ++m;
    return {m, AddWrapping(day - MonthStart(m, leap), 1)};
}
int32_t MonthFromTime(double t) {
    return MonthAndDate(t).month;
}
int32_t DateFromTime(double t) {
    return MonthAndDate(t).date;
}
int32_t WeekDay(double t) {
    return Reduce(Day(t) + 4, 7);
}
int32_t HourFromTime(double t) {
    return Reduce(std::floor(t / 3600000), 24);
}
// The hour the getters and toString show comes of a product with the
// reciprocal: far from 1970 the last millisecond of an hour rounds into the
// next one (whole hours stay whole). The setters work from the true hour.
int32_t ShownHour(double t) {
    double hours = std::fmod(t, 3600000) == 0 ? t / 3600000 : t * (1 / 3600000.0);
    return Reduce(std::floor(hours), 24);
}
int32_t MinFromTime(double t) {
    return Reduce(std::floor(t / 60000), 60);
}
int32_t SecFromTime(double t) {
    return Reduce(std::floor(t / 1000), 60);
}
int32_t MsFromTime(double t) {
    return Reduce(std::floor(t), 1000);
}
// Parts to times, in doubles throughout: an infinite part makes an
// infinite time, a part that is NaN a NaN one.
double MakeTime(double h, double m, double s, double ms) {
    return std::trunc(h) * 3600000 + std::trunc(m) * 60000 + std::trunc(s) * 1000 + std::trunc(ms);
}
double MakeDay(double year, double month, double date) {
    if (!std::isfinite(month)) return kNaN;
    year = std::trunc(year);
    month = std::trunc(month);
    double y = year + std::floor(month / 12);
    double mn = std::fmod(month, 12);
    if (mn < 0) mn += 12;
    if (!std::isfinite(y)) return kNaN;
    return DayFromYear(y) + MonthStart(static_cast<int>(mn), DaysInYear(y) == 366) +
           std::trunc(date) - 1;
}
double MakeDate(double day, double time) {
    return day * kMsPerDay + time;
}
// What setTime and the setters keep: whole milliseconds within 8.64e15 of
// 1970 (a time from the constructor is kept as it is, infinite too).
double TimeClip(double t) {
    if (!std::isfinite(t) || std::fabs(t) > 8.64e15) return kNaN;
    return std::trunc(t) + 0.0;
}

// The local zone's offset from UTC at a UTC time, in milliseconds.
double LocalOffset(double utc) {
    if (!std::isfinite(utc)) return 0;
    double secs = std::floor(utc / 1000);
    // The C library's range; beyond it the offset of its ends.
    secs = std::min(std::max(secs, -62135596800.0), 32503679999.0);
    auto t = static_cast<time_t>(secs);
    std::tm lt{};
#ifdef _WIN32
    if (localtime_s(&lt, &t) != 0) return 0;
    time_t asUtc = _mkgmtime(&lt);
    if (asUtc == -1) return 0;
    return static_cast<double>(asUtc - t) * 1000;
#else
    if (!localtime_r(&t, &lt)) return 0;
    return static_cast<double>(lt.tm_gmtoff) * 1000;
#endif
}
double LocalTime(double t) {
    return t + LocalOffset(t);
}
double Utc(double local) {
    return local - LocalOffset(local - LocalOffset(local));
}

DateObject* ThisDate(CallArgs& c) {
    Object* o = c.This();
    return o && o->Kind() == ObjectKind::Date ? static_cast<DateObject*>(o) : nullptr;
}

Str Format(double t) {
    if (!std::isfinite(t)) return Str("Invalid Date");
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    double off = LocalOffset(t);
    double l = t + off;
    int mins = static_cast<int>(std::lround(off / 60000));
    char sign = mins < 0 ? '-' : '+';
    mins = std::abs(mins);
    MonthDay md = MonthAndDate(l);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d GMT%c%02d%02d %d", kDays[WeekDay(l)],
                  kMonths[md.month], md.date, ShownHour(l), MinFromTime(l), SecFromTime(l), sign,
                  mins / 60, mins % 60, YearFromTime(l));
    return Str(buf);
}

// The time from constructor-style parts (local unless `utc`).
double FromParts(CallArgs& c, bool utc) {
    Machine& m = c.m;
    auto arg = [&](size_t i, double dflt) { return i < c.Count() ? m.ToNumber(c.Arg(i)) : dflt; };
    double year = arg(0, kNaN);
    if (std::isfinite(year)) {
        double y = std::trunc(year);
        if (y < 100) year = 1900 + y;
    }
    // The year goes through 32 bits: one that is no number becomes INT32_MIN.
    year = IntOf(year);
    double day = MakeDay(year, arg(1, 0), arg(2, 1));
    double time = MakeTime(arg(3, 0), arg(4, 0), arg(5, 0), arg(6, 0));
    double d = MakeDate(day, time);
    return utc ? d : Utc(d);
}

Value DateCall(CallArgs& c) {
    // Date() as a function: the time now, as text.
    return Value(Format(c.m.WallClock()));
}

Value DateConstruct(CallArgs& c) {
    Machine& m = c.m;
    Ref<DateObject> d = m.GetHeap().New<DateObject>();
    d->SetProto(Value(m.Prototype("Date")));
    if (c.Count() == 0) {
        d->time = m.WallClock();
    } else if (c.Count() == 1) {
        d->time = m.ToNumber(c.Arg(0));
    } else {
        d->time = FromParts(c, false);
    }
    return Value(d);
}

Value DateUtc(CallArgs& c) {
    if (c.Count() < 2) return Value();
    return Value(FromParts(c, true));
}

enum class Part { FullYear, Year, Month, Date, Day, Hours, Minutes, Seconds, Milliseconds };

template <Part P, bool Utc>
Value GetPart(CallArgs& c) {
    DateObject* d = ThisDate(c);
    if (!d) return Value();
    double t = d->time;
    if (std::isnan(t)) return Value(kNaN);
    if (!Utc) t = LocalTime(t);
    int32_t v = 0;
    switch (P) {
        case Part::FullYear:
            v = YearFromTime(t);
            break;
        case Part::Year:
            v = AddWrapping(YearFromTime(t), -1900);
            break;
        case Part::Month:
            v = MonthFromTime(t);
            break;
        case Part::Date:
            v = DateFromTime(t);
            break;
        case Part::Day:
            v = WeekDay(t);
            break;
        case Part::Hours:
            v = ShownHour(t);
            break;
        case Part::Minutes:
            v = MinFromTime(t);
            break;
        case Part::Seconds:
            v = SecFromTime(t);
            break;
        case Part::Milliseconds:
            v = MsFromTime(t);
            break;
    }
    return Value(static_cast<double>(v));
}

Value GetTime(CallArgs& c) {
    DateObject* d = ThisDate(c);
    return d ? Value(d->time) : Value();
}

Value GetTimezoneOffset(CallArgs& c) {
    DateObject* d = ThisDate(c);
    if (!d) return Value();
    // Worked out from the local time, with its rounding far from 1970.
    return Value((d->time - LocalTime(d->time)) / 60000);
}

Value SetTime(CallArgs& c) {
    DateObject* d = ThisDate(c);
    if (!d) return Value();
    d->time = TimeClip(c.m.ToNumber(c.Arg(0)));
    return Value(d->time);
}

// setX(parts...): a missing part counts as NaN. setMinutes takes each part
// through 32 bits (NaN and the infinities become INT32_MIN); setMonth takes
// a month that is NaN as January; otherwise a part that is NaN or infinite
// makes the date invalid, as does a result beyond TimeClip's range. A date
// that is invalid stays so.
template <Part P, bool Utc>
Value SetPart(CallArgs& c) {
    DateObject* d = ThisDate(c);
    if (!d) return Value();
    Machine& m = c.m;
    std::vector<double> a;
    for (size_t i = 0; i < c.Count(); ++i)
        a.push_back(m.ToNumber(c.Arg(i)));
    if (a.empty()) a.push_back(kNaN);
    if (P == Part::Minutes)
        for (double& v : a)
            v = IntOf(v);
    if (P == Part::Month && std::isnan(a[0])) a[0] = 0;
    double t = d->time;
    if (!std::isfinite(t)) {
        d->time = kNaN;
        return Value(kNaN);
    }
    if (!Utc) t = LocalTime(t);
    MonthDay md = MonthAndDate(t);
    double year = YearFromTime(t), month = md.month, date = md.date;
    double h = HourFromTime(t), mi = MinFromTime(t), s = SecFromTime(t), ms = MsFromTime(t);
    auto at = [&](size_t i, double dflt) { return i < a.size() ? a[i] : dflt; };
    switch (P) {
        case Part::FullYear:
            year = a[0];
            month = at(1, month);
            date = at(2, date);
            break;
        case Part::Year: {
            double y = std::trunc(a[0]);
            year = y >= 0 && y <= 99 ? 1900 + y : a[0];
            month = at(1, month);
            date = at(2, date);
            break;
        }
        case Part::Month:
            month = a[0];
            date = at(1, date);
            break;
        case Part::Date:
            date = a[0];
            break;
        case Part::Hours:
            h = a[0];
            mi = at(1, mi);
            s = at(2, s);
            ms = at(3, ms);
            break;
        case Part::Minutes:
            mi = a[0];
            s = at(1, s);
            ms = at(2, ms);
            break;
        case Part::Seconds:
            s = a[0];
            ms = at(1, ms);
            break;
        case Part::Milliseconds:
            ms = a[0];
            break;
        case Part::Day:
            break;
    }
    double nt = MakeDate(MakeDay(year, month, date), MakeTime(h, mi, s, ms));
    d->time = TimeClip(Utc ? nt : ::zel::swf::avm1::Utc(nt));
    return Value(d->time);
}

Value DateToString(CallArgs& c) {
    DateObject* d = ThisDate(c);
    if (!d) return Value(Str("[object Object]"));
    return Value(Format(d->time));
}

}  // namespace

double Machine::WallClock() {
    if (host_.wallClock) return host_.wallClock();
    using namespace std::chrono;
    return static_cast<double>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void InstallDate(Machine& m) {
    Ref<Object> proto = m.NewObject();
    Ref<FunctionObject> ctor = m.DefineClass(m.Global(), "Date", DateCall, DateConstruct, proto);
    Object* p = proto.Get();
    m.Method(ctor.Get(), "UTC", DateUtc);
    m.Method(p, "getFullYear", GetPart<Part::FullYear, false>);
    m.Method(p, "getYear", GetPart<Part::Year, false>);
    m.Method(p, "getMonth", GetPart<Part::Month, false>);
    m.Method(p, "getDate", GetPart<Part::Date, false>);
    m.Method(p, "getDay", GetPart<Part::Day, false>);
    m.Method(p, "getHours", GetPart<Part::Hours, false>);
    m.Method(p, "getMinutes", GetPart<Part::Minutes, false>);
    m.Method(p, "getSeconds", GetPart<Part::Seconds, false>);
    m.Method(p, "getMilliseconds", GetPart<Part::Milliseconds, false>);
    m.Method(p, "getUTCFullYear", GetPart<Part::FullYear, true>);
    m.Method(p, "getUTCYear", GetPart<Part::Year, true>);
    m.Method(p, "getUTCMonth", GetPart<Part::Month, true>);
    m.Method(p, "getUTCDate", GetPart<Part::Date, true>);
    m.Method(p, "getUTCDay", GetPart<Part::Day, true>);
    m.Method(p, "getUTCHours", GetPart<Part::Hours, true>);
    m.Method(p, "getUTCMinutes", GetPart<Part::Minutes, true>);
    m.Method(p, "getUTCSeconds", GetPart<Part::Seconds, true>);
    m.Method(p, "getUTCMilliseconds", GetPart<Part::Milliseconds, true>);
    m.Method(p, "getTime", GetTime);
    m.Method(p, "valueOf", GetTime);
    m.Method(p, "getTimezoneOffset", GetTimezoneOffset);
    m.Method(p, "setTime", SetTime);
    m.Method(p, "setFullYear", SetPart<Part::FullYear, false>);
    m.Method(p, "setYear", SetPart<Part::Year, false>);
    m.Method(p, "setMonth", SetPart<Part::Month, false>);
    m.Method(p, "setDate", SetPart<Part::Date, false>);
    m.Method(p, "setHours", SetPart<Part::Hours, false>);
    m.Method(p, "setMinutes", SetPart<Part::Minutes, false>);
    m.Method(p, "setSeconds", SetPart<Part::Seconds, false>);
    m.Method(p, "setMilliseconds", SetPart<Part::Milliseconds, false>);
    m.Method(p, "setUTCFullYear", SetPart<Part::FullYear, true>);
    m.Method(p, "setUTCMonth", SetPart<Part::Month, true>);
    m.Method(p, "setUTCDate", SetPart<Part::Date, true>);
    m.Method(p, "setUTCHours", SetPart<Part::Hours, true>);
    m.Method(p, "setUTCMinutes", SetPart<Part::Minutes, true>);
    m.Method(p, "setUTCSeconds", SetPart<Part::Seconds, true>);
    m.Method(p, "setUTCMilliseconds", SetPart<Part::Milliseconds, true>);
    m.Method(p, "toString", DateToString);
}

}  // namespace zel::swf::avm1
