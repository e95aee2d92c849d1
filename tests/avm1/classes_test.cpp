// Classes as scripts reach them: primitives boxed through what _global
// holds, super and built-in classes below script ones, instanceof.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "script_text.h"

namespace zel::swf {
namespace {

using namespace test::script;
using Lines = std::vector<std::string>;

// A script and the lines it must trace, in order; an extra line fails the case as much as a
// missing one.
struct Case {
    const char* name;
    Code script;
    Lines traces;
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so that one failing case does not hide those after it.
        EXPECT_EQ(test::Traces(c.script, 8), c.traces);
    }
}

Code DeleteGlobal(std::string_view name) {
    // Delete leaves its result on the stack, and the Pop removes it, so the snippet can stand
    // between others without disturbing them.
    return V("_global") + S(name) + "Delete\nPop\n";
}

Code StrictEquals(const Code& a, const Code& b) {
    return a + b + "StrictEquals\n";
}

// A method that calls super(args) after giving this a new prototype above
// it (when `reproto` is set): pushed as a value.
Code SuperCaller(const std::vector<Code>& args, const Code& reproto = {}) {
    // With both preloads on, register 1 holds this and register 2 super. The new prototype is set
    // first, so that the super call after it has to look at the changed chain.
    Code body = reproto.empty() ? Code() : SetMember("Push r:1\n", "__proto__", reproto);
    // CallMethod with an undefined name calls the object itself, which makes this super(args)
    // rather than super.name(args). The result is returned so that a test can look at it.
    return "DefineFunction2 () registers=3 preloadThis preloadSuper {\n" + body + Args(args) +
           "Push r:2, undefined\nCallMethod\nReturn\n}\n";
}

TEST(Classes, PrimitivesAreBoxedThroughWhatGlobalHoldsNow) {
    // The constructor traces its argument, so the output shows when a box is made: reading two
    // members of "ab" gives "boxed ab" twice, once before each value.
    Code scriptClass = Var("S", Function("v", Trace(Add(S("boxed "), V("v"))))) +
                       SetMember(V("S.prototype"), "tag", S("mine"));
    // Traces the type of this and whether it is _global. The second line is needed because a box
    // and _global both have type "object".
    Code thisType = Var(
        "f", Function("", Trace(TypeOf(V("this"))) + Trace(StrictEquals(V("this"), V("_global")))));
    RunCases({
        {"a script class in String's place constructs the box",
         scriptClass + SetMember(V("_global"), "String", V("S")) + Trace(Member(S("ab"), "tag")) +
             Trace(Member(S("ab"), "length")),
         {"boxed ab", "mine", "boxed ab", "2"}},
        {"a class deleted boxes nothing, and __resolve is not asked",
         DeleteGlobal("Number") +
             SetMember(V("_global"), "__resolve", Function("n", Trace(S("resolved")))) +
             Trace(Member(N(5), "toString")),
         {"undefined"}},
        {"call boxes a primitive this",
         thisType + Do(CallOn(V("f"), "call", {S("s")})) + Do(CallOn(V("f"), "call", {Null()})),
         {"object", "false", "object", "true"}},
        {"call with a primitive that nothing boxes gives _global",
         thisType + DeleteGlobal("Boolean") + Do(CallOn(V("f"), "call", {Bool(true)})),
         {"object", "true"}},
    });
}

TEST(Classes, SuperFollowsThisChainAsItIsWhenUsed) {
    // The prototype is linked by hand: __proto__ leads to the methods above and __constructor__
    // names the function that super() calls. Base and Other trace their names, so the output tells
    // which one ran.
    Code classes =
        Var("Base", Function("", Trace(S("base")))) +
        Var("Other", Function("", Trace(S("other")))) + Var("Sub", Function("", "")) +
        SetMember(V("Sub"), "prototype",
                  Obj({{"__proto__", V("Base.prototype")}, {"__constructor__", V("Base")}}));
    Code other = Obj({{"__proto__", V("Other.prototype")}, {"__constructor__", V("Other")}});
    // In the second case the method puts `other` above this while it is running, so Base, which
    // was above the method when it was defined, must no longer be the one called.
    RunCases({
        {"super() calls the class above the method's",
         classes + SetMember(V("Sub.prototype"), "m", SuperCaller({})) +
             Do(CallOn(New("Sub"), "m")),
         {"base"}},
        {"a prototype put above this since is the one super() takes",
         classes + SetMember(V("Sub.prototype"), "m", SuperCaller({}, other)) +
             Do(CallOn(New("Sub"), "m")),
         {"other"}},
    });
}

TEST(Classes, BuiltInClassesCalledThroughSuperSetUpThis) {
    // Builds a script class below `cls` whose constructor does nothing. The built-in is reached
    // only when `init` calls super(args) on the finished object, so whatever `o` can do afterwards
    // was set up by that call. `r` keeps what super() gave back.
    auto subclassOf = [](std::string_view cls, const std::vector<Code>& args) {
        std::string c(cls);
        return Var("Sub", Function("", "")) +
               SetMember(V("Sub"), "prototype",
                         Obj({{"__proto__", V(c + ".prototype")}, {"__constructor__", V(c)}})) +
               SetMember(V("Sub.prototype"), "init", SuperCaller(args)) + Var("o", New("Sub")) +
               Var("r", CallOn(V("o"), "init"));
    };
    // The array case goes on to push and join, which shows that the object works as an array and
    // did not merely receive a length.
    RunCases({
        {"an array",
         subclassOf("Array", {S("x"), S("y")}) + Trace(Member(V("o"), "length")) +
             Do(CallOn(V("o"), "push", {S("z")})) + Trace(Member(V("o"), "length")) +
             Trace(CallOn(V("o"), "join", {S("-")})),
         {"2", "3", "x-y-z"}},
        {"a boolean", subclassOf("Boolean", {Bool(true)}) + Trace(V("o")), {"true"}},
        {"a date",
         subclassOf("Date", {N(86400000)}) + Trace(CallOn(V("o"), "getTime")),
         {"86400000"}},
        {"what super() gives back is this",
         subclassOf("Number", {N(4)}) + Trace(StrictEquals(V("r"), V("o"))) + Trace(V("o")),
         {"true", "4"}},
    });
}

TEST(Classes, InstanceofReadsTheClassesOwnStoredPrototype) {
    // The getter would return Object.prototype, which an empty object does inherit from. Calling
    // it would therefore show twice: as a "getter" line and as true instead of false.
    Code getter =
        Var("K", Obj({})) +
        Do(CallOn(V("K"), "addProperty",
                  {S("prototype"),
                   Function("", Trace(S("getter")) + V("Object.prototype") + "Return\n"), Null()}));
    auto instanceOf = [](const Code& o, const Code& c) { return Trace(o + c + "InstanceOf\n"); };
    // The right-hand operands in the first two cases are plain objects, so the answer depends only
    // on where `prototype` is stored: directly on the object it counts, through __proto__ it does
    // not.
    RunCases({
        {"its own prototype",
         instanceOf(Obj({}), Obj({{"prototype", V("Object.prototype")}})),
         {"true"}},
        {"an inherited prototype is none",
         instanceOf(Obj({}), Obj({{"__proto__", Obj({{"prototype", V("Object.prototype")}})}})),
         {"false"}},
        {"a getter is not called", getter + instanceOf(Obj({}), V("K")), {"false"}},
        {"a primitive is no instance", instanceOf(S("s"), V("String")), {"false"}},
    });
}

}  // namespace
}  // namespace zel::swf
