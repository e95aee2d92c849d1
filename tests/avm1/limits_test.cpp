// Scripts that never end on their own: a loop wherever the machine calls
// back into a script stops at the frame's step budget, recursion stops at the
// runtime's depth with its message, and huge arrays cost no more than the
// budget and the heap allow. The movie plays on in every case.
#include <gtest/gtest.h>

#include <algorithm>

#include "script_fixture.h"
#include "script_text.h"
#include "swf/avm1/machine.h"
#include "swf/timeline/instance.h"
#include "swf/timeline/movie.h"

namespace zel::swf {
namespace {

using avm1::Machine;
using namespace test::script;

// A function whose body never ends.
Code Spin(const Code& before = {}) {
    return Function("", before + "spin:\nJump spin\n");
}

struct Run {
    std::unique_ptr<MovieInstance> movie;
    Machine* machine = nullptr;
    std::vector<std::string> traces;
    std::vector<std::string> notices;
};

constexpr int64_t kSteps = 200'000;
constexpr size_t kHeapBytes = size_t{64} << 20;

// A movie of the given frames (it loops), its first frame run; a smaller
// budget than the player's keeps the tests quick.
std::unique_ptr<Run> Start(std::vector<std::string> frames) {
    auto r = std::make_unique<Run>();
    test::ScriptMovie sm;
    sm.frames = std::move(frames);
    sm.withClip = true;
    avm1::MachineLimits limits;
    limits.stepsPerFrame = kSteps;
    limits.heap.maxBytes = kHeapBytes;
    avm1::MachineHost host;
    Run* raw = r.get();
    host.trace = [raw](std::string_view l) { raw->traces.emplace_back(l); };
    host.notice = [raw](std::string_view l) { raw->notices.emplace_back(l); };
    auto machine = std::make_unique<Machine>(10, host, limits);
    r->machine = machine.get();
    r->movie = std::make_unique<MovieInstance>(Movie::Load(test::BuildScriptMovie(sm)),
                                               std::move(machine));
    r->movie->RunActions();
    return r;
}

struct Trigger {
    const char* name;
    Code script;
};

// Each sets up a callback that never returns and makes the machine call it.
const Trigger kCallbacks[] = {
    {"a getter", Var("o", New("Object")) + Do(Call("o.addProperty", {S("p"), Spin(), Null()})) +
                     Trace(V("o.p"))},
    {"a setter", Var("o", New("Object")) +
                     Do(Call("o.addProperty", {S("p"), Function("", ""), Spin()})) +
                     SetMember(V("o"), "p", N(1))},
    {"toString in a conversion",
     Var("o", New("Object")) + SetMember(V("o"), "toString", Spin()) + Trace(V("o"))},
    {"valueOf in a conversion",
     Var("o", New("Object")) + SetMember(V("o"), "valueOf", Spin()) + Trace(Add(V("o"), N(1)))},
    {"__resolve",
     Var("o", New("Object")) + SetMember(V("o"), "__resolve", Spin()) + Trace(V("o.missing"))},
    {"a watch callback", Var("o", New("Object")) + Do(Call("o.watch", {S("p"), Spin()})) +
                             SetMember(V("o"), "p", N(1))},
    {"an Array.sort comparator",
     Var("a", Arr({N(3), N(1), N(2), N(5), N(4)})) + Do(Call("a.sort", {Spin()}))},
    {"toString while sorting", Var("o", New("Object")) + SetMember(V("o"), "toString", Spin()) +
                                   Var("a", Arr({V("o"), V("o"), N(1)})) + Do(Call("a.sort"))},
    {"a constructor", Var("F", Spin()) + Do(New("F"))},
    {"a listener of a broadcast", Var("b", New("Object")) +
                                      Do(Call("AsBroadcaster.initialize", {V("b")})) +
                                      Do(Call("b.addListener", {Obj({{"go", Spin()}})})) +
                                      Do(Call("b.broadcastMessage", {S("go")}))},
};

TEST(Limits, ALoopInACallbackEndsItsScriptAndTheNextFrameRuns) {
    for (const Trigger& t : kCallbacks) {
        SCOPED_TRACE(t.name);
        auto r = Start({t.script + Trace(S("after the loop")), Trace(S("second frame"))});
        EXPECT_EQ(r->machine->AbortedScripts(), 1u);
        r->movie->Tick(true);
        EXPECT_EQ(r->traces, std::vector<std::string>{"second frame"});
        EXPECT_EQ(r->movie->Root().CurrentFrame(), 1);
    }
}

// Each installs a handler that the movie calls every frame.
const Trigger kRepeated[] = {
    {"onEnterFrame of the root", SetMember(V("this"), "onEnterFrame", Spin(Trace(S("called"))))},
    {"onEnterFrame of a child", SetMember(V("mc"), "onEnterFrame", Spin(Trace(S("called"))))},
    {"a setInterval callback", Do(Call("setInterval", {Spin(Trace(S("called"))), N(1)}))},
    {"a method by setInterval", Var("o", Obj({{"m", Spin(Trace(S("called")))}})) +
                                    Do(Call("setInterval", {V("o"), S("m"), N(1)}))},
};

TEST(Limits, AHandlerThatLoopsEveryFrameEndsEachTimeAndTheTimelinePlaysOn) {
    for (const Trigger& t : kRepeated) {
        SCOPED_TRACE(t.name);
        auto r = Start({t.script, "", ""});
        constexpr int kTicks = 10;
        for (int i = 0; i < kTicks; ++i) {
            r->movie->Tick(true);
            EXPECT_EQ(r->movie->Root().CurrentFrame(), (i + 1) % 3);
        }
        // Called again each frame with a fresh budget, and stopped each time
        // (what else that frame step would run stops too).
        EXPECT_EQ(r->traces, std::vector<std::string>(kTicks, "called"));
        EXPECT_GE(r->machine->AbortedScripts(), static_cast<uint64_t>(kTicks));
    }
}

constexpr const char* kRecursionMessage =
    "256 levels of recursion were exceeded in one action list. This is probably an infinite "
    "loop. Further execution of actions has been disabled in this movie.";

// f(n) traces its depth and calls itself one deeper, by each of these ways.
const Trigger kRecursions[] = {
    {"a call", Var("f", Function("n", Trace(V("n")) + Do(Call("f", {Add(V("n"), N(1))}))))},
    {"a method call",
     Var("o", New("Object")) +
         SetMember(V("o"), "f",
                   Function("n", Trace(V("n")) + Do(Call("o.f", {Add(V("n"), N(1))})))) +
         Var("f", V("o.f"))},
    {"Function.call",
     Var("f", Function("n", Trace(V("n")) + Do(Call("f.call", {Null(), Add(V("n"), N(1))}))))},
};

TEST(Limits, RecursionStopsAtTheRuntimesDepthWithItsMessageAndScriptsStop) {
    for (const Trigger& t : kRecursions) {
        SCOPED_TRACE(t.name);
        auto r =
            Start({t.script + Do(Call("f", {N(1)})) + Trace(S("after")), Trace(S("second frame"))});
        // The frame's own script is the first of the 256 levels; the message
        // goes to the host's log, not among the movie's traces.
        ASSERT_EQ(r->traces.size(), 255u);
        EXPECT_EQ(r->traces.front(), "1");
        EXPECT_EQ(r->traces.back(), "255");
        EXPECT_EQ(r->notices, std::vector<std::string>{kRecursionMessage});
        // Disabled for good, while the frames go on.
        r->movie->Tick(true);
        r->movie->Tick(true);
        EXPECT_EQ(r->traces.size(), 255u);
        EXPECT_EQ(r->movie->Root().CurrentFrame(), 0);
    }
}

// a = []; a.length = 2^32 - 1; then each of these.
const Trigger kHugeArrays[] = {
    {"filled in a loop", Var("i", N(0)) + "fill:\n" + "Push \"a\"\nGetVariable\n" + V("i") +
                             V("i") + "SetMember\n" + Set("i", Add(V("i"), N(1))) + "Jump fill\n"},
    {"joined", Trace(Call("a.join", {S("-")}))},
    {"as text", Trace(Call("a.toString"))},
    {"reversed", Do(Call("a.reverse"))},
    {"sorted", Do(Call("a.sort"))},
    {"sorted on a field", Do(Call("a.sortOn", {S("x")}))},
    {"sliced", Do(Call("a.slice", {N(0)}))},
    {"spliced", Do(Call("a.splice", {N(1), N(0), N(7)}))},
    {"unshifted", Do(Call("a.unshift", {N(7)}))},
    {"shifted", Do(Call("a.shift"))},
    {"concatenated", Do(Call("a.concat", {V("a")}))},
    {"pushed to", Do(Call("a.push", {N(7), N(8)}))},
    {"enumerated",
     "Push \"a\"\nGetVariable\nEnumerate2\nnext:\nPush null\nEquals2\nIf done\n"
     "Jump next\ndone:\n"},
};

TEST(Limits, AnArrayOfTheGreatestLengthCostsNoMoreThanTheBudgetAndTheHeap) {
    for (const Trigger& t : kHugeArrays) {
        SCOPED_TRACE(t.name);
        auto r = Start({Var("a", Arr({})) + SetMember(V("a"), "length", "Push 4294967295\n") +
                            t.script + Trace(S("done")),
                        Trace(S("second frame"))});
        EXPECT_LE(r->machine->GetHeap().PeakBytes() + avm1::LiveStringBytes(), kHeapBytes);
        r->movie->Tick(true);
        ASSERT_FALSE(r->traces.empty());
        EXPECT_EQ(r->traces.back(), "second frame");
        // Either finished within the budget or stopped by it.
        bool done = std::find(r->traces.begin(), r->traces.end(), "done") != r->traces.end();
        EXPECT_EQ(r->machine->AbortedScripts(), done ? 0u : 1u);
    }
}

}  // namespace
}  // namespace zel::swf
