// The machine's semantics, one small script a case: what it traces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script_fixture.h"
#include "swf/avm1/machine.h"

namespace zel::swf {
namespace {

using test::Traces;
using Lines = std::vector<std::string>;

// The script is assembler text that Traces runs as the only frame of a movie of this SWF version.
// The traces are the full list in order, so an empty list means nothing may be traced.
struct Case {
    const char* name;
    uint8_t version;
    const char* script;
    Lines traces;
};

// Each case plays in a Player of its own, so variables and registers do not carry over. EXPECT
// lets the later cases run after a failure.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Traces(c.script, c.version), c.traces);
    }
}

// The rows sit on either side of the conversion's limits. Fifteen significant digits are kept, so
// 123456789012345 prints whole while 1e15, one digit longer, takes an exponent. At the small end
// 0.00001 prints in full and 0.000001 becomes 1e-6. Negative zero loses its sign.
TEST(Machine, NumbersAsText) {
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-12.5, "-12.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345, "123456789012345"},
        {1e15, "1e+15"},
        {1.5e300, "1.5e+300"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {4.94065645841247e-324, "4.94065645841247e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(avm1::Machine::NumberToString(r.value).View(), r.text);
    }
}

// Blanks are skipped in front but give NaN behind. A leading zero means octal, so 010 is 8, yet
// with a blank before it the text is decimal 10. Hexadecimal wraps to a signed 32-bit value, which
// turns 0xFFFFFFFF into -1. SWF 4 takes the digits at the front instead of failing: 12abc is 12
// and abc is 0.
TEST(Machine, TextAsNumbers) {
    struct Row {
        const char* text;
        int version;
        double value;  // NaN for NaN
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"12", 7, 12},    {"  12", 7, 12}, {"12 ", 7, nan},       {"", 7, nan},
        {"1e3", 7, 1000}, {"0x1F", 7, 31}, {"0x1F", 5, nan},      {"010", 7, 8},
        {" 010", 7, 10},  {"-010", 7, -8}, {"0xFFFFFFFF", 7, -1}, {"12abc", 7, nan},
        {"12abc", 4, 12}, {"abc", 4, 0},   {"Infinity", 7, nan},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.text) + " in SWF " + std::to_string(r.version));
        double d = avm1::Machine::StringToNumber(r.text, r.version);
        // NaN is unequal to itself, so EXPECT_EQ would fail even on the right answer.
        if (std::isnan(r.value))
            EXPECT_TRUE(std::isnan(d)) << d;
        else
            EXPECT_EQ(d, r.value);
    }
}

// Several rows come in pairs around the version where a rule changes. In SWF 6 undefined adds
// nothing to text and counts as 0, and "abc" is false because it has no numeric value; SWF 7 turns
// each of these round.
TEST(Machine, ValuesByVersion) {
    // The value pushed first is the left operand: "B" is less than "a" because unit 66 is below
    // 97. Shift counts keep only their low five bits, so 33 shifts 1 by one place and gives 2.
    RunCases({
        {"undefined as text, SWF 6", 6, "Push \"a\", undefined\nAdd2\nTrace", {"a"}},
        {"undefined as text, SWF 7", 7, "Push \"a\", undefined\nAdd2\nTrace", {"aundefined"}},
        {"undefined as a number, SWF 6", 6, "Push undefined, 1\nAdd2\nTrace", {"1"}},
        {"undefined as a number, SWF 7", 7, "Push undefined, 1\nAdd2\nTrace", {"NaN"}},
        {"a string as a truth, SWF 6", 6, "Push \"abc\"\nNot\nTrace", {"true"}},
        {"a string as a truth, SWF 7", 7, "Push \"abc\"\nNot\nTrace", {"false"}},
        {"SWF 4 results are numbers", 4, "Push 1, 1\nEquals\nTrace", {"1"}},
        {"SWF 4 division by zero", 4, "Push 1, 0\nDivide\nTrace", {"#ERROR#"}},
        {"SWF 5 division by zero", 5, "Push 1, 0\nDivide\nTrace", {"Infinity"}},
        {"names ignore case before SWF 7",
         6,
         "Push \"Abc\", 1\nSetVariable\nPush \"aBC\"\nGetVariable\nTrace",
         {"1"}},
        {"names keep case from SWF 7",
         7,
         "Push \"Abc\", 1\nSetVariable\nPush \"aBC\"\nGetVariable\nTrace",
         {"undefined"}},
        {"NaN equals NaN from SWF 6", 6, "Push NaN, NaN\nEquals2\nTrace", {"true"}},
        {"null equals undefined", 7, "Push null, undefined\nEquals2\nTrace", {"true"}},
        {"strings compare by units", 7, "Push \"B\", \"a\"\nLess2\nTrace", {"true"}},
        {"NaN compares undefined", 7, "Push NaN, 1\nLess2\nTrace", {"undefined"}},
        {"typeof",
         7,
         "Push null\nTypeOf\nTrace\nPush 0, \"Object\"\nNewObject\nTypeOf\nTrace\n"
         "Push \"mc\"\nGetVariable\nTypeOf\nTrace",
         {"null", "object", "undefined"}},
        {"32-bit shifts",
         7,
         "Push -1, 28\nBitURShift\nTrace\nPush 1, 33\nBitLShift\nTrace",
         {"15", "2"}},
    });
}

// Calls pop their operands from the top, so scripts push the last argument first, then the others,
// the count and, above them, the name. The flags case thus calls ASSetPropFlags(o, "x", 4), and
// addProperty gets "p", the getter, then the setter.
TEST(Machine, ObjectsAndPrototypes) {
    // InitObject pops the top pair first, so b is set before a, and a is the newest name. In the
    // cycle case a is its own __proto__, so the search for a missing name has no end to reach: the
    // whole script stops there and "after" is not traced.
    RunCases({
        {"for-in lists the newest first",
         7,
         "Push \"a\", 1, \"b\", 2, 2\nInitObject\nEnumerate2\nloop:\nStoreRegister 0\n"
         "Push null\nEquals2\nIf done\nPush r:0\nTrace\nJump loop\ndone:",
         {"a", "b"}},
        {"a method from the prototype chain",
         7,
         R"(Push "f", 0, "Object"
NewObject
DefineLocal
Push "f"
GetVariable
Push "__proto__", "g", 0, "Object"
NewObject
DefineLocal
Push "g"
GetVariable
SetMember
Push "g"
GetVariable
Push "m", "from g"
SetMember
Push "f"
GetVariable
Push "m"
GetMember
Trace)",
         {"from g"}},
        {"a cycle of prototypes ends the script",
         7,
         R"(Push "a", 0, "Object"
NewObject
DefineLocal
Push "a"
GetVariable
Push "__proto__", "a"
GetVariable
SetMember
Push "before"
Trace
Push "a"
GetVariable
Push "missing"
GetMember
Trace
Push "after"
Trace)",
         {"before"}},
        {"read-only through ASSetPropFlags",
         7,
         R"(Push "o", 0, "Object"
NewObject
DefineLocal
Push "o"
GetVariable
Push "x", 1
SetMember
Push 4, "x", "o"
GetVariable
Push 3, "ASSetPropFlags"
CallFunction
Pop
Push "o"
GetVariable
Push "x", 2
SetMember
Push "o"
GetVariable
Push "x"
GetMember
Trace)",
         {"1"}},
        {"a getter and a setter",
         7,
         R"(Push "o", 0, "Object"
NewObject
DefineLocal
DefineFunction "set" (v) {
    Push "set "
    Push "v"
    GetVariable
    Add2
    Trace
}
DefineFunction "get" () {
    Push "got"
    Return
}
Push "set"
GetVariable
Push "get"
GetVariable
Push "p", 3, "o"
GetVariable
Push "addProperty"
CallMethod
Pop
Push "o"
GetVariable
Push "p", 5
SetMember
Push "o"
GetVariable
Push "p"
GetMember
Trace)",
         {"set 5", "got"}},
        {"__resolve for missing names",
         7,
         R"(Push "o", 0, "Object"
NewObject
DefineLocal
Push "o"
GetVariable
Push "__resolve"
DefineFunction (n) {
    Push "no "
    Push "n"
    GetVariable
    Add2
    Return
}
SetMember
Push "o"
GetVariable
Push "zz"
GetMember
Trace)",
         {"no zz"}},
    });
}

// Both calls of the closure share the activation of one call to make, so n goes from 0 to 2. In
// the DefineFunction2 case a is 20 and b is 10; the spare 9 has no parameter but counts in
// arguments.length, giving 20 + 10 + 3 = 33.
TEST(Machine, FunctionsScopesAndExceptions) {
    // The recursion case expects no trace at all: reaching the depth limit ends the whole script,
    // not just the innermost call.
    RunCases({
        {"a closure keeps its counter",
         7,
         R"(DefineFunction "make" () {
    Push "n", 0
    DefineLocal
    DefineFunction () {
        Push "n", "n"
        GetVariable
        Increment
        SetVariable
        Push "n"
        GetVariable
        Return
    }
    Return
}
Push "c", 0, "make"
CallFunction
DefineLocal
Push 0, "c"
CallFunction
Pop
Push 0, "c"
CallFunction
Trace)",
         {"2"}},
        {"DefineFunction2 registers and arguments",
         7,
         R"(DefineFunction2 "f" (r2:a, r3:b) registers=4 preloadArguments {
    Push r:2, r:3
    Add2
    Push r:1, "length"
    GetMember
    Add2
    Return
}
Push 9, 10, 20, 3, "f"
CallFunction
Trace)",
         {"33"}},
        {"with scopes the object",
         7,
         R"(Push "o", "x", 5, 1
InitObject
DefineLocal
Push "o"
GetVariable
With {
    Push "x"
    GetVariable
    Trace
}
Push "x"
GetVariable
Trace)",
         {"5", "undefined"}},
        {"try, catch, finally",
         7,
         R"(Try catch "e" {
    Push "oops"
    Throw
} catch {
    Push "caught "
    Push "e"
    GetVariable
    Add2
    Trace
} finally {
    Push "finally"
    Trace
}
Push "after"
Trace)",
         {"caught oops", "finally", "after"}},
        {"a throw out of a function reaches the caller's catch",
         7,
         R"(DefineFunction "f" () {
    Push "deep"
    Throw
}
Try catch r:1 {
    Push 0, "f"
    CallFunction
    Push "not here"
    Trace
} catch {
    Push r:1
    Trace
})",
         {"deep"}},
        {"an uncaught exception ends the script",
         7,
         "Push \"x\"\nThrow\nPush \"no\"\nTrace",
         {"Warning: Uncaught exception, x"}},
        {"recursion stops at the runtime's depth",
         7,
         R"(DefineFunction "f" () {
    Push 0, "f"
    CallFunction
}
Push 0, "f"
CallFunction
Push "not reached"
Trace)",
         {}},
    });
}

// A function that keeps no this, arguments or super gets its locals only
// when its code makes one; they must behave as if they were always there.
TEST(Machine, LocalsOfFunctionsThatKeepNoNames) {
    // The first case reads c before making it, so the second call's undefined shows that the 4
    // went away with the first call. In the second case the closure exists before n does and must
    // still find 8; the undefined method name makes CallMethod call the function itself. In the
    // third, DefineLocal inside With writes to the function's locals, so the object has no y.
    RunCases({
        {"a local stays in its call",
         7,
         R"(DefineFunction2 "f" () registers=1 suppressThis suppressArguments suppressSuper {
    Push "c"
    GetVariable
    Trace
    Push "c", 4
    DefineLocal
    Push "c"
    GetVariable
    Return
}
Push 0, "f"
CallFunction
Trace
Push 0, "f"
CallFunction
Pop
Push "c"
GetVariable
Trace)",
         {"undefined", "4", "undefined", "undefined"}},
        {"a closure sees locals made after it",
         7,
         R"(DefineFunction2 "mk" () registers=2 suppressThis suppressArguments suppressSuper {
    DefineFunction2 () registers=1 suppressThis suppressArguments suppressSuper {
        Push "n"
        GetVariable
        Return
    }
    StoreRegister 1
    Pop
    Push "n", 8
    DefineLocal
    Push r:1
    Return
}
Push 0, 0, "mk"
CallFunction
Push undefined
CallMethod
Trace)",
         {"8"}},
        {"a local made inside with outlives it",
         7,
         R"(DefineFunction2 "f" () registers=2 suppressThis suppressArguments suppressSuper {
    Push "x", 5, 1
    InitObject
    StoreRegister 1
    With {
        Push "y", 2
        DefineLocal
    }
    Push r:1, "y"
    GetMember
    Trace
    Push "y"
    GetVariable
    Trace
}
Push 0, "f"
CallFunction
Pop)",
         {"undefined", "2"}},
    });
}

// InitArray makes the topmost value element 0, so pushing 5, 4, 3, 2, 1 gives 1,2,3,4,5. Sort flag
// 1 ignores case, 2 is descending, 4 is unique and 16 is numeric. Numeric order does not cover the
// string "2", which is compared as text and lands after 10. A unique sort that meets equal
// elements returns 0 instead of an array.
TEST(Machine, ArraysAndStrings) {
    // The accented letter is two bytes in the source but one unit, so the length is 5. The
    // character after x is two units, and charAt can return either half. A lone half is traced as
    // the replacement character, but both halves added together equal the whole character again.
    RunCases({
        {"sort flags",
         7,
         R"(Push "b", "C", "a", 3
InitArray
StoreRegister 1
Pop
Push 1, 1, r:1, "sort"
CallMethod
Trace
Push 10, "2", 1, 3
InitArray
StoreRegister 2
Pop
Push 16, 1, r:2, "sort"
CallMethod
Trace
Push 2, 1, r:2, "sort"
CallMethod
Trace)",
         {"a,b,C", "1,10,2", "2,10,1"}},
        {"a unique sort with equal elements fails",
         7,
         "Push 1, 1, 2\nInitArray\nStoreRegister 1\nPop\nPush 4, 1, r:1, \"sort\"\nCallMethod\n"
         "Trace",
         {"0"}},
        {"sortOn by a field, descending",
         7,
         R"(Push "n", 1, 1
InitObject
Push "n", 3, 1
InitObject
Push "n", 2, 1
InitObject
Push 3
InitArray
StoreRegister 1
Pop
Push 2, "n", 2, r:1, "sortOn"
CallMethod
Pop
Push r:1, 0
GetMember
Push "n"
GetMember
Trace)",
         {"3"}},
        {"splice, slice, join",
         7,
         R"(Push 5, 4, 3, 2, 1, 5
InitArray
StoreRegister 1
Pop
Push "x", 2, 1, 3, r:1, "splice"
CallMethod
Trace
Push r:1
Trace
Push -2, 1, r:1, "slice"
CallMethod
Trace
Push "-", 1, r:1, "join"
CallMethod
Trace)",
         {"2,3", "1,x,4,5", "4,5", "1-x-4-5"}},
        {"string methods count UTF-16 units",
         7,
         "Push \"h\xc3\xa9llo\"\nStoreRegister 1\nPush \"length\"\nGetMember\nTrace\n"
         "Push 1, 1, r:1, \"charCodeAt\"\nCallMethod\nTrace\n"
         "Push 3, 2, 2, r:1, \"substr\"\nCallMethod\nTrace",
         {"5", "233", "llo"}},
        {"halves of a character cut apart join again",
         7,
         "Push \"x\xf0\x9f\x98\x9c\"\nStoreRegister 1\nPop\n"
         "Push 1, 1, r:1, \"charAt\"\nCallMethod\nStoreRegister 3\n"
         "Push 2, 1, r:1, \"charAt\"\nCallMethod\nAdd2\nStoreRegister 2\nTrace\n"
         "Push r:2, \"\xf0\x9f\x98\x9c\"\nEquals2\nTrace\n"
         "Push r:2, \"length\"\nGetMember\nTrace\n"
         "Push r:3\nTrace\n"
         "Push 56320, 55296, 2, \"String\"\nGetVariable\nPush \"fromCharCode\"\nCallMethod\nTrace",
         {"\xf0\x9f\x98\x9c", "true", "2", "\xef\xbf\xbd", "\xf0\x90\x80\x80"}},
    });
}

}  // namespace
}  // namespace zel::swf
