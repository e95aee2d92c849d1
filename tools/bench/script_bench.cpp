// zel_script_bench: script-heavy work run by the script machine as a frame
// script, each timed against the same work written in C++ in the same run.
// "ratio" is the mean time of the script over the mean time of the C++ (both
// measured alternately, so a machine whose load changes compares like with
// like), "cpp_us" the C++ time, "peak_MB" the process's peak memory so far.
// PerlinNoise is timed against noise() on the same bitmap instead, its
// "base_us" that one's time.
//
// The scripts are written as a compiler writes ActionScript 2 functions:
// locals in registers, members by name.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "swf/avm1/machine.h"
#include "swf/format/tags.h"
#include "swf/timeline/instance.h"
#include "swf/timeline/movie.h"
#include "swf/writer/actions.h"
#include "swf/writer/bit_writer.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace {

using namespace zel::swf;
using Clock = std::chrono::steady_clock;

double PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// A movie of two frames whose first runs `script` each time the movie loops
// to it, then traces `result` into `*traced`; a clip "mc" (a 200 x 100 twip
// rectangle) is on the stage.
std::unique_ptr<MovieInstance> ScriptMovie(const std::string& script, std::string* traced) {
    writer::MovieWriter w({0, 11000, 0, 8000}, 24, 8);
    writer::ShapeBuilder sb(1);
    sb.Rect(0, 0, 200, 100, sb.AddFill(writer::SolidFill({255, 0, 0, 255})));
    w.DefineShape(sb.Build());
    writer::TimelineWriter s;
    s.Place(1, 1).ShowFrame();
    w.DefineSprite(2, s);
    PlaceObject p;
    p.depth = 1;
    p.characterId = 2;
    p.name = "mc";
    w.Place(p)
        .Actions(writer::ActionWriter().Asm(script + "\nPush \"result\"\nGetVariable\nTrace"))
        .ShowFrame()
        .ShowFrame();
    avm1::MachineHost host;
    host.trace = [traced](std::string_view line) { *traced = line; };
    auto mi = std::make_unique<MovieInstance>(Movie::Load(w.Build()),
                                              std::make_unique<avm1::Machine>(8, host));
    mi->RunActions();
    return mi;
}

// Times the script (one run of the first frame) against `cpp`, alternately;
// both must come to the same result.
template <class F>
void Compare(benchmark::State& state, const std::string& script, F&& cpp) {
    std::string traced;
    auto mi = ScriptMovie(script, &traced);
    double expected = cpp();
    double got = std::strtod(traced.c_str(), nullptr);
    if (std::abs(got - expected) > 1e-9 * std::max(1.0, std::abs(expected))) {
        state.SkipWithError(
            ("the script gives " + traced + ", C++ " + std::to_string(expected)).c_str());
        return;
    }
    double scriptTotal = 0, cppTotal = 0;
    for (auto _ : state) {
        mi->Tick(true);  // frame 2: no script
        auto a = Clock::now();
        mi->Tick(true);  // frame 1 again: the script
        auto b = Clock::now();
        benchmark::DoNotOptimize(cpp());
        auto c = Clock::now();
        double s = std::chrono::duration<double>(b - a).count();
        state.SetIterationTime(s);
        scriptTotal += s;
        cppTotal += std::chrono::duration<double>(c - b).count();
    }
    double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["ratio"] = scriptTotal / std::max(cppTotal, 1e-12);
    state.counters["cpp_us"] = cppTotal / n * 1e6;
    state.counters["peak_MB"] = PeakMegabytes();
}

// ---- A numeric loop: s += (i * 0.5) % 7 for 200000 values of i ----

const char* kNumeric = R"(
DefineFunction2 "work" () registers=3 suppressThis suppressArguments suppressSuper {
    Push 0
    StoreRegister 1
    StoreRegister 2
    Pop
top:
    Push r:1, 200000
    Less2
    Not
    If end
    Push r:2, r:1, 0.5
    Multiply
    Push 7
    Modulo
    Add2
    StoreRegister 2
    Pop
    Push r:1
    Increment
    StoreRegister 1
    Pop
    Jump top
end:
    Push r:2
    Return
}
Push "result", 0, "work"
CallFunction
SetVariable
)";

void BM_NumericLoop(benchmark::State& state) {
    Compare(state, kNumeric, [] {
        double s = 0;
        for (double i = 0; i < 200000; ++i) {
            s += std::fmod(i * 0.5, 7);
            benchmark::DoNotOptimize(s);
        }
        return s;
    });
}

// ---- String building: s += "item " + i + ";" for 20000 values of i ----

const char* kStrings = R"(
DefineFunction2 "work" () registers=3 suppressThis suppressArguments suppressSuper {
    Push 0
    StoreRegister 1
    Pop
    Push ""
    StoreRegister 2
    Pop
top:
    Push r:1, 20000
    Less2
    Not
    If end
    Push r:2, "item ", r:1
    Add2
    Push ";"
    Add2
    Add2
    StoreRegister 2
    Pop
    Push r:1
    Increment
    StoreRegister 1
    Pop
    Jump top
end:
    Push r:2
    Push "length"
    GetMember
    Return
}
Push "result", 0, "work"
CallFunction
SetVariable
)";

void BM_StringBuilding(benchmark::State& state) {
    Compare(state, kStrings, [] {
        std::string s;
        for (int i = 0; i < 20000; ++i) {
            std::string piece = "item " + std::to_string(i) + ";";
            s += piece;
        }
        return static_cast<double>(s.size());
    });
}

// ---- Array sorting: 20000 numbers from a linear congruential sequence,
// pushed and sorted numerically ----

const char* kSort = R"(
DefineFunction2 "work" () registers=4 suppressThis suppressArguments suppressSuper {
    Push 0, "Array"
    NewObject
    StoreRegister 3
    Pop
    Push 0
    StoreRegister 1
    Pop
    Push 12345
    StoreRegister 2
    Pop
top:
    Push r:1, 20000
    Less2
    Not
    If end
    Push r:2, 69069
    Multiply
    Push 1
    Add2
    Push 4294967296
    Modulo
    StoreRegister 2
    Push 1, r:3, "push"
    CallMethod
    Pop
    Push r:1
    Increment
    StoreRegister 1
    Pop
    Jump top
end:
    Push 16, 1, r:3, "sort"
    CallMethod
    Pop
    Push r:3, 0
    GetMember
    Return
}
Push "result", 0, "work"
CallFunction
SetVariable
)";

void BM_ArraySort(benchmark::State& state) {
    Compare(state, kSort, [] {
        std::vector<double> a;
        double x = 12345;
        for (int i = 0; i < 20000; ++i) {
            x = std::fmod(x * 69069 + 1, 4294967296.0);
            a.push_back(x);
        }
        std::sort(a.begin(), a.end());
        return a[0];
    });
}

// ---- Clip properties: 20000 rounds of setting _x, _rotation and _xscale
// and reading _x and _alpha back ----

const char* kClip = R"(
DefineFunction2 "work" () registers=4 suppressThis suppressArguments suppressSuper {
    Push "mc"
    GetVariable
    StoreRegister 3
    Pop
    Push 0
    StoreRegister 1
    StoreRegister 2
    Pop
top:
    Push r:1, 20000
    Less2
    Not
    If end
    Push r:3, "_x", r:1, 200
    Modulo
    SetMember
    Push r:3, "_rotation", r:3, "_rotation"
    GetMember
    Push 1
    Add2
    SetMember
    Push r:3, "_xscale", r:1, 100
    Modulo
    Push 50
    Add2
    SetMember
    Push r:2, r:3, "_x"
    GetMember
    Add2
    Push r:3, "_alpha"
    GetMember
    Add2
    StoreRegister 2
    Pop
    Push r:1
    Increment
    StoreRegister 1
    Pop
    Jump top
end:
    Push r:2
    Return
}
Push "result", 0, "work"
CallFunction
SetVariable
)";

// What a display object keeps: the parts scripts set and the matrix made
// from them.
struct ClipState {
    double x = 0, y = 0, rotation = 0, xscale = 100, yscale = 100, alpha = 100;
    Matrix m;
    void Update() {
        double r = rotation * M_PI / 180;
        m = {std::cos(r) * xscale / 100,
             std::sin(r) * xscale / 100,
             -std::sin(r) * yscale / 100,
             std::cos(r) * yscale / 100,
             x * 20,
             y * 20};
    }
    void SetRotation(double v) {
        v = std::fmod(v, 360);
        rotation = v > 180 ? v - 360 : v < -180 ? v + 360 : v;
        Update();
    }
};

void BM_ClipProperties(benchmark::State& state) {
    auto clip = std::make_unique<ClipState>();
    Compare(state, kClip, [&] {
        ClipState& c = *clip;
        double s = 0;
        for (int i = 0; i < 20000; ++i) {
            c.x = std::fmod(i, 200.0);
            c.Update();
            c.SetRotation(c.rotation + 1);
            c.xscale = std::fmod(i, 100.0) + 50;
            c.Update();
            s += c.m.tx / 20 + c.alpha;
            benchmark::DoNotOptimize(c);
        }
        return s;
    });
}

// ---- Object creation: 20000 objects {x, y, name}, each read once and
// dropped ----

const char* kObjects = R"(
DefineFunction2 "work" () registers=4 suppressThis suppressArguments suppressSuper {
    Push 0
    StoreRegister 1
    StoreRegister 2
    Pop
top:
    Push r:1, 20000
    Less2
    Not
    If end
    Push "x", r:1, "y", r:1, 2
    Multiply
    Push "name", "point", 3
    InitObject
    StoreRegister 3
    Pop
    Push r:2, r:3, "x"
    GetMember
    Add2
    Push r:3, "y"
    GetMember
    Add2
    StoreRegister 2
    Pop
    Push r:1
    Increment
    StoreRegister 1
    Pop
    Jump top
end:
    Push r:2
    Return
}
Push "result", 0, "work"
CallFunction
SetVariable
)";

struct Point {
    double x, y;
    std::string name;
};

void BM_ObjectCreation(benchmark::State& state) {
    Compare(state, kObjects, [] {
        double s = 0;
        for (int i = 0; i < 20000; ++i) {
            auto p = std::make_unique<Point>(Point{double(i), double(i) * 2, "point"});
            benchmark::DoNotOptimize(p.get());
            s += p->x + p->y;
        }
        return s;
    });
}

// ---- Property access: 20000 rounds of o.x = o.x + o.y * o.k, where k
// comes from o's prototype ----

const char* kProperties = R"(
DefineFunction2 "work" () registers=4 suppressThis suppressArguments suppressSuper {
    Push "k", 3, 1
    InitObject
    StoreRegister 2
    Pop
    Push 0, "Object"
    NewObject
    StoreRegister 3
    Push "__proto__", r:2
    SetMember
    Push r:3, "x", 0
    SetMember
    Push r:3, "y", 0.5
    SetMember
    Push 0
    StoreRegister 1
    Pop
top:
    Push r:1, 20000
    Less2
    Not
    If end
    Push r:3, "x", r:3, "x"
    GetMember
    Push r:3, "y"
    GetMember
    Push r:3, "k"
    GetMember
    Multiply
    Add2
    SetMember
    Push r:1
    Increment
    StoreRegister 1
    Pop
    Jump top
end:
    Push r:3, "x"
    GetMember
    Return
}
Push "result", 0, "work"
CallFunction
SetVariable
)";

struct Fields {
    double x = 0, y = 0.5;
    const Fields* proto = nullptr;
    double k = 3;
};

void BM_PropertyAccess(benchmark::State& state) {
    Compare(state, kProperties, [] {
        Fields base, o;
        o.proto = &base;
        Fields* p = &o;
        for (int i = 0; i < 20000; ++i) {
            benchmark::DoNotOptimize(p);
            p->x = p->x + p->y * p->proto->k;
        }
        return p->x;
    });
}

// ---- Function calls: s = add(s, i) for 20000 values of i, add a script
// function of two arguments ----

const char* kCalls = R"(
DefineFunction2 "add" (r1:a, r2:b) registers=3 suppressThis suppressArguments suppressSuper {
    Push r:1, r:2
    Add2
    Return
}
DefineFunction2 "work" () registers=4 suppressThis suppressArguments suppressSuper {
    Push "add"
    GetVariable
    StoreRegister 3
    Pop
    Push 0
    StoreRegister 1
    StoreRegister 2
    Pop
top:
    Push r:1, 20000
    Less2
    Not
    If end
    Push r:1, r:2, 2, r:3, undefined
    CallMethod
    StoreRegister 2
    Pop
    Push r:1
    Increment
    StoreRegister 1
    Pop
    Jump top
end:
    Push r:2
    Return
}
Push "result", 0, "work"
CallFunction
SetVariable
)";

[[gnu::noinline]] double AddNumbers(double a, double b) {
    benchmark::ClobberMemory();
    return a + b;
}

void BM_FunctionCalls(benchmark::State& state) {
    Compare(state, kCalls, [] {
        double s = 0;
        for (int i = 0; i < 20000; ++i)
            s = AddNumbers(s, i);
        return s;
    });
}

// ---- Array work: a[i] = i * 2 for 20000 values of i, then the sum of
// a[i] read back by index ----

const char* kArrays = R"(
DefineFunction2 "work" () registers=4 suppressThis suppressArguments suppressSuper {
    Push 0
    InitArray
    StoreRegister 3
    Pop
    Push 0
    StoreRegister 1
    StoreRegister 2
    Pop
fill:
    Push r:1, 20000
    Less2
    Not
    If sum
    Push r:3, r:1, r:1, 2
    Multiply
    SetMember
    Push r:1
    Increment
    StoreRegister 1
    Pop
    Jump fill
sum:
    Push 0
    StoreRegister 1
    Pop
again:
    Push r:1, r:3, "length"
    GetMember
    Less2
    Not
    If end
    Push r:2, r:3, r:1
    GetMember
    Add2
    StoreRegister 2
    Pop
    Push r:1
    Increment
    StoreRegister 1
    Pop
    Jump again
end:
    Push r:2
    Return
}
Push "result", 0, "work"
CallFunction
SetVariable
)";

void BM_ArrayWork(benchmark::State& state) {
    Compare(state, kArrays, [] {
        std::vector<double> a;
        for (int i = 0; i < 20000; ++i) {
            a.push_back(i * 2.0);
            benchmark::DoNotOptimize(a.data());
        }
        double s = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            s += a[i];
            benchmark::DoNotOptimize(s);
        }
        return s;
    });
}

// ---- perlinNoise against noise on the same 256 x 256 bitmap ----

// A fresh opaque 256 x 256 bitmap "b" given `call` (assembler calling a
// method of it, its answer left on the stack) as the result.
std::string OnBitmap(const std::string& call) {
    return "Push \"b\", 0xFF000000, false, 256, 256, 4, \"flash\"\nGetVariable\n"
           "Push \"display\"\nGetMember\nPush \"BitmapData\"\nNewMethod\nSetVariable\n"
           "Push \"result\"\n" +
           call + "SetVariable\n";
}

// Times the first script against the second, alternately, one frame each.
void CompareScripts(benchmark::State& state, const std::string& script,
                    const std::string& baseline) {
    std::string traced, tracedBase;
    auto mi = ScriptMovie(script, &traced);
    auto base = ScriptMovie(baseline, &tracedBase);
    if (traced != "0" || tracedBase != "0") {
        state.SkipWithError(("the scripts give " + traced + " and " + tracedBase).c_str());
        return;
    }
    double scriptTotal = 0, baseTotal = 0;
    for (auto _ : state) {
        mi->Tick(true);
        base->Tick(true);
        auto a = Clock::now();
        mi->Tick(true);
        auto b = Clock::now();
        base->Tick(true);
        auto c = Clock::now();
        double t = std::chrono::duration<double>(b - a).count();
        state.SetIterationTime(t);
        scriptTotal += t;
        baseTotal += std::chrono::duration<double>(c - b).count();
    }
    double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["ratio"] = scriptTotal / std::max(baseTotal, 1e-12);
    state.counters["base_us"] = baseTotal / n * 1e6;
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_PerlinNoise(benchmark::State& state) {
    // Four octaves of fractal noise in three channels, against one noise.
    CompareScripts(state,
                   OnBitmap("Push false, 7, true, false, 7, 4, 64, 64, 8, \"b\"\nGetVariable\n"
                            "Push \"perlinNoise\"\nCallMethod\n"),
                   OnBitmap("Push false, 7, 255, 0, 7, 5, \"b\"\nGetVariable\n"
                            "Push \"noise\"\nCallMethod\n"));
}

}  // namespace

BENCHMARK(BM_NumericLoop)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuilding)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySort)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipProperties)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectCreation)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyAccess)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FunctionCalls)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayWork)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerlinNoise)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak memory: %.1f MB\n", PeakMegabytes());
    return 0;
}
