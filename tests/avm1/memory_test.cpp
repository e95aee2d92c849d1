// The collector and the limits: cycles go, memory stays flat over many
// frames, and hostile scripts end without taking the player with them.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "swf/avm1/machine.h"
#include "swf/timeline/instance.h"
#include "swf/timeline/movie.h"

namespace zel::swf {
namespace {

using avm1::Machine;

struct Running {
    std::unique_ptr<MovieInstance> movie;
    Machine* machine = nullptr;
};

// A movie of `frames` frames whose first frame runs `script`, on a machine
// with a smaller step budget than the player's (the tests stay quick).
Running Start(const std::string& script, int frames = 2, int64_t steps = 2'000'000) {
    test::ScriptMovie sm;
    sm.frames.assign(static_cast<size_t>(frames), "");
    sm.frames[0] = script;
    sm.withClip = true;
    avm1::MachineLimits limits;
    limits.stepsPerFrame = steps;
    auto machine = std::make_unique<Machine>(10, avm1::MachineHost{}, limits);
    Running out;
    out.machine = machine.get();
    out.movie = std::make_unique<MovieInstance>(Movie::Load(test::BuildScriptMovie(sm)),
                                                std::move(machine));
    out.movie->RunActions();
    return out;
}

// Every frame the handler makes a cycle of two objects, a closure over its
// own activation, and drops them.
constexpr const char* kGarbageEveryFrame = R"(
Push "this"
GetVariable
Push "onEnterFrame"
DefineFunction () {
    Push "a", 0, "Object"
    NewObject
    DefineLocal
    Push "b", 0, "Object"
    NewObject
    DefineLocal
    Push "a"
    GetVariable
    Push "b", "b"
    GetVariable
    SetMember
    Push "b"
    GetVariable
    Push "a", "a"
    GetVariable
    SetMember
    Push "f"
    DefineFunction () {
        Push "a"
        GetVariable
        Return
    }
    DefineLocal
    Push "_global"
    GetVariable
    Push "keep", "f"
    GetVariable
    SetMember
}
SetMember
)";

TEST(Memory, CyclesMadeEveryFrameAreCollectedAndMemoryStaysFlat) {
    Running r = Start(kGarbageEveryFrame);
    for (int i = 0; i < 200; ++i)
        r.movie->Tick(true);
    size_t early = r.machine->GetHeap().CellCount();
    for (int i = 0; i < 20000; ++i)
        r.movie->Tick(true);
    size_t late = r.machine->GetHeap().CellCount();
    EXPECT_GT(r.machine->GetHeap().CollectedCycles(), 10000u);
    // What lives does not grow with the frames (a collection's slack aside).
    EXPECT_LT(late, early + 25000);
    EXPECT_LT(r.machine->GetHeap().Bytes(), size_t{16} << 20);
}

TEST(Memory, AClipAndTheObjectsThatReferToItGoTogether) {
    // Each frame: attach a clip, tie it to an object both ways, remove it.
    Running r = Start(R"(
Push "this"
GetVariable
Push "onEnterFrame"
DefineFunction () {
    Push "c", 7, "x", "clip", 3, "this"
    GetVariable
    Push "attachMovie"
    CallMethod
    DefineLocal
    Push "o", 0, "Object"
    NewObject
    DefineLocal
    Push "o"
    GetVariable
    Push "clip", "c"
    GetVariable
    SetMember
    Push "c"
    GetVariable
    Push "owner", "o"
    GetVariable
    SetMember
    Push 0, "c"
    GetVariable
    Push "removeMovieClip"
    CallMethod
    Pop
}
SetMember
)");
    for (int i = 0; i < 100; ++i)
        r.movie->Tick(true);
    size_t early = r.machine->GetHeap().CellCount();
    for (int i = 0; i < 5000; ++i)
        r.movie->Tick(true);
    EXPECT_LT(r.machine->GetHeap().CellCount(), early + 25000);
    EXPECT_GT(r.machine->GetHeap().CollectedCycles(), 5000u);
    EXPECT_EQ(r.movie->Root().DisplayList().count(kScriptDepthOffset + 7), 0u);
}

struct Hostile {
    const char* name;
    const char* script;
};

// Each runs in the first frame; the second frame's script must still run.
const Hostile kHostile[] = {
    {"an endless loop", "top:\nJump top"},
    {"an endless loop in a function",
     "DefineFunction \"f\" () {\ntop:\nJump top\n}\nPush 0, \"f\"\nCallFunction"},
    {"an array of 2^31 elements",
     "Push \"a\", 2147483648, 1, \"Array\"\nNewObject\nDefineLocal\n"
     "Push \"a\"\nGetVariable\nPush 2147483646, 1\nSetMember\n"
     "Push \"a\"\nGetVariable\nPush \",\", 1\nPush \"a\"\nGetVariable\nPush \"join\"\nCallMethod"},
    {"a string doubled in a loop",
     "Push \"s\", \"x\"\nDefineLocal\ntop:\nPush \"s\", \"s\"\nGetVariable\nPush \"s\"\n"
     "GetVariable\nAdd2\nSetVariable\nJump top"},
    {"long strings kept in an array",
     "Push \"s\", \"0123456789abcdef\"\nDefineLocal\nPush \"n\", 0\nDefineLocal\n"
     "double:\nPush \"s\", \"s\"\nGetVariable\nPush \"s\"\nGetVariable\nAdd2\nSetVariable\n"
     "Push \"n\", \"n\"\nGetVariable\nIncrement\nStoreRegister 0\nSetVariable\n"
     "Push r:0, 16\nLess2\nIf double\nPush \"a\", 1000, 1, \"Array\"\nNewObject\nDefineLocal\n"
     "top:\nPush \"a\"\nGetVariable\nPush \"n\", \"n\"\nGetVariable\nIncrement\n"
     "StoreRegister 0\nSetVariable\nPush r:0, 0, \"s\"\nGetVariable\n"
     "Push \"toUpperCase\"\nCallMethod\nSetMember\nJump top"},
    {"an array grown without end",
     "Push \"a\", 0\nInitArray\nDefineLocal\ntop:\nPush \"s\", 0, \"Object\"\nNewObject\n"
     "Push 1, \"a\"\nGetVariable\nPush \"push\"\nCallMethod\nPop\nPop\nJump top"},
};

TEST(Memory, HostileScriptsEndAndTheMoviePlaysOn) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.name);
        test::ScriptMovie sm;
        sm.frames = {h.script, "Push \"second frame\"\nTrace"};
        avm1::MachineLimits limits;
        limits.stepsPerFrame = 3'000'000;
        limits.heap.maxBytes = size_t{64} << 20;
        std::vector<std::string> traces;
        avm1::MachineHost host;
        host.trace = [&](std::string_view l) { traces.emplace_back(l); };
        auto machine = std::make_unique<Machine>(10, host, limits);
        Machine* m = machine.get();
        MovieInstance mi(Movie::Load(test::BuildScriptMovie(sm)), std::move(machine));
        mi.RunActions();
        EXPECT_EQ(m->AbortedScripts(), 1u);
        EXPECT_LE(m->GetHeap().PeakBytes() + avm1::LiveStringBytes(), limits.heap.maxBytes);
        mi.Tick(true);
        EXPECT_EQ(traces, std::vector<std::string>{"second frame"});
    }
}

}  // namespace
}  // namespace zel::swf
