// Date's arithmetic at its edges, as the runtime does it: 32-bit parts, the
// constructor's unclipped times, the setters' clipping. UTC parts only, so
// that the local zone does not matter.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "script_text.h"

namespace zel::swf {
namespace {

using namespace test::script;

// Here the script is an expression that leaves its value on the stack; the test adds the Trace.
struct DateRow {
    const char* name;
    Code script;  // leaves one value
    const char* expected;
};

// A number as the assembler writes it ("NaN", "-Infinity", "8.64e15").
Code D(const char* text) {
    return std::string("Push d:") + text + "\n";
}

TEST(Date, EdgesAsTheRuntimeHasThem) {
    auto date = [](const char* t) { return New("Date", {D(t)}); };
    // Drops what the setter returns and asks the date afterwards, so a row checks the stored time
    // rather than the setter's result.
    auto setThen = [&](const char* t, const char* setter, const std::vector<Code>& args,
                       const char* getter = "getTime") {
        return Var("d", date(t)) + Do(CallOn(V("d"), setter, args)) + CallOn(V("d"), getter);
    };
    const char* t = "1594844387653";  // 2020-07-15 20:19:47.653 UTC
    // Several numbers follow from INT32_MIN, -2147483648: adding 24 gives the hour -2147483624,
    // adding 1970 the year -2147481678. For setUTCMinutes(NaN), the time at 20:00:47.653 is
    // 1594843247653, and INT32_MIN minutes of 60000 ms added to it make -127254175632347. January
    // instead of July is 182 days earlier. 8.64e15 is the last valid time and falls on the 13th,
    // so day 31 lies past the limit. One millisecond before -8.64e15 is 23:59:59.999, yet the hour
    // reads 0.
    const DateRow rows[] = {
        {"an infinite time is kept", CallOn(date("Infinity"), "getTime"), "Infinity"},
        {"its parts are INT32_MIN and the unit", CallOn(date("Infinity"), "getUTCHours"),
         "-2147483624"},
        {"its year is 1970 + INT32_MIN", CallOn(date("-Infinity"), "getUTCFullYear"),
         "-2147481678"},
        {"a time far out has the same year", CallOn(date("1e300"), "getUTCFullYear"),
         "-2147481678"},
        {"a constructor's year that is NaN is INT32_MIN", Call("Date.UTC", {D("NaN"), N(0), N(0)}),
         "-6.77681005680576e+19"},
        {"an infinite day makes an infinite time", Call("Date.UTC", {N(0), N(0), D("Infinity")}),
         "Infinity"},
        {"setMinutes takes NaN as INT32_MIN", setThen(t, "setUTCMinutes", {D("NaN")}),
         "-127254175632347"},
        {"setMonth takes NaN as January", setThen(t, "setUTCMonth", {D("NaN")}), "1579119587653"},
        {"other setters make NaN invalid", setThen(t, "setUTCHours", {D("NaN")}), "NaN"},
        {"a setter without arguments too", setThen(t, "setUTCDate", {}), "NaN"},
        {"a setter's result is clipped", setThen("8.64e15", "setUTCDate", {N(31)}), "NaN"},
        {"an invalid date stays invalid", setThen("NaN", "setUTCFullYear", {N(2000)}), "NaN"},
        {"setTime truncates", setThen("0", "setTime", {D("5.5")}), "5"},
        {"setYear takes a month too", setThen(t, "setYear", {N(0), N(0)}, "getUTCMonth"), "0"},
        {"the last millisecond far out shows the next hour",
         CallOn(date("-8640000000000001"), "getUTCHours"), "0"},
        {"while its minutes stay", CallOn(date("-8640000000000001"), "getUTCMinutes"), "59"},
    };
    for (const DateRow& r : rows) {
        SCOPED_TRACE(r.name);
        // Compares the traced text, so the way a number is printed, as in -6.77681005680576e+19,
        // is part of what is checked.
        EXPECT_EQ(test::Traces(Trace(r.script), 8), (std::vector<std::string>{r.expected}));
    }
}

}  // namespace
}  // namespace zel::swf
