// zel_fuzz_script_seeds DIR: writes the script fuzz target's seed corpus,
// programs from the writer's assembler covering the action set and the
// library (generated in the build folder, never committed).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "swf/writer/actions.h"

namespace {

// Turns a fixed table of small assembler programs into binary input files for the script fuzz
// target, one file per program. main walks the table in order: it assembles the text, puts a byte
// for the movie version in front, and writes the result into the folder named on the command line.
// That layout, version byte first and action bytes after it, is what fuzz_script.cpp takes as
// input, so the two have to change together. Nothing passes from one program to the next, and the
// first failure ends the run, leaving the files already written in place.
struct Seed {
    // Serves as the file name, with ".bin" added, and as the label in the assembler's error
    // message. It must be unique in the table, since a second seed of the same name would replace
    // the first one's file, and it must hold only characters that a file name allows.
    const char* name;
    // The movie version the program runs under, from 4 to 10. Outside that range the byte main
    // derives from it maps to another version: 11 would give 7, which reads back as 4, and 3 would
    // wrap to 255, which reads back as 7.
    int version;
    // Assembler source in a raw string literal, so backslashes reach the assembler unchanged, as
    // the xml seed's quoted attribute needs. A closing parenthesis directly followed by a double
    // quote would end the literal early. Calls push their arguments last one first, then the
    // argument count, then the function name, or the object and then the method name: in the
    // strings seed, 2, 1, the value of s and "substr" make s.substr(2).
    const char* text;
};

// A new program needs only an entry here. Some programs are meant never to finish by themselves:
// string_doubling jumps back without a condition while its string grows from 2 characters to 4, 8
// and so on, and endless_recursion calls itself before it can return. They rely on the limits the
// fuzz target sets with SetScriptLimits. By contrast, arith leaves its loop once i reaches 50; its
// first pass raises i to 1 and traces 10, from 1 % 3 = 1, times 2.5 = 2.5, xor 7 = 5, shifted left
// by 1.
const Seed kSeeds[] = {
    {"arith", 10, R"(
Push "i", 0
DefineLocal
top:
Push "i"
GetVariable
Push 50
Less2
Not
If end
Push "i", "i"
GetVariable
Increment
SetVariable
Push "i"
GetVariable
Push 3
Modulo
Push 2.5
Multiply
Push 7
BitXor
Push 1
BitLShift
Trace
Jump top
end:
)"},
    {"swf4", 4, R"(
Push "a", "12"
SetVariable
Push "a"
GetVariable
Push "3"
Add
Push "b"
StringAdd
Trace
Push "abcdef", 2, 3
StringExtract
Trace
Push "x"
MBStringLength
Push 65
AsciiToChar
StringEquals
Trace
Push 10
RandomNumber
ToInteger
Trace
GetTime
Pop
)"},
    {"strings", 8, R"(
Push "s", "ab,cd,ef"
DefineLocal
Push ",", 1, "s"
GetVariable
Push "split"
CallMethod
Push "reverse"
Push 0
StackSwap
Push "reverse"
CallMethod
Pop
Push 2, 1, "s"
GetVariable
Push "substr"
CallMethod
Trace
Push "s"
GetVariable
Push "length"
GetMember
Trace
Push 0, "s"
GetVariable
Push "toUpperCase"
CallMethod
Trace
)"},
    {"objects", 6, R"(
Push "o", "a", 1, "b", "two", 2
InitObject
DefineLocal
Push "o"
GetVariable
Enumerate2
loop:
StoreRegister 0
Push null
Equals2
If done
Push r:0
Trace
Jump loop
done:
Push "o"
GetVariable
Push "a"
Delete
Trace
Push "o"
GetVariable
Push "b"
GetMember
Trace
)"},
    {"arrays", 7, R"(
Push "a", 5, 3, 9, 1, 4
InitArray
DefineLocal
Push 0, "a"
GetVariable
Push "sort"
CallMethod
Pop
Push 18, 1, "a"
GetVariable
Push "sort"
CallMethod
Pop
Push "-", 1, "a"
GetVariable
Push "join"
CallMethod
Trace
Push 2, 1, 2, "a"
GetVariable
Push "splice"
CallMethod
Trace
Push "a"
GetVariable
Push "length", 1000
SetMember
Push 7, "x", 2, "a"
GetVariable
Push "push"
CallMethod
Trace
)"},
    {"functions", 10, R"(
DefineFunction2 "fact" (r1:n) registers=2 suppressThis suppressArguments suppressSuper {
    Push r:1, 2
    Less2
    If one
    Push r:1, 1
    Subtract
    Push 1, "fact"
    CallFunction
    Push r:1
    Multiply
    Return
one:
    Push 1
    Return
}
Push 10, 1, "fact"
CallFunction
Trace
DefineFunction "f" (a, b) {
    Push "arguments"
    GetVariable
    Push "length"
    GetMember
    Return
}
Push 3, 2, 1, 3, "f"
CallFunction
Trace
Push "f"
GetVariable
Push "apply"
GetMember
Pop
)"},
    {"closures", 10, R"(
DefineFunction "counter" () {
    Push "n", 0
    DefineLocal
    DefineFunction () {
        Push "n", "n"
        GetVariable
        Increment
        StoreRegister 0
        SetVariable
        Push r:0
        Return
    }
    Return
}
Push "c", 0, "counter"
CallFunction
DefineLocal
Push 0, "c"
CallFunction
Pop
Push 0, "c"
CallFunction
Trace
)"},
    {"classes", 10, R"(
Push "A"
DefineFunction () {
    Push "this"
    GetVariable
    Push "v", 1
    SetMember
}
StoreRegister 1
SetVariable
Push r:1, "prototype"
GetMember
Push "get"
DefineFunction () {
    Push "this"
    GetVariable
    Push "v"
    GetMember
    Return
}
SetMember
Push "B"
DefineFunction () {
    Push 0, "super"
    GetVariable
    Push undefined
    CallMethod
    Pop
}
StoreRegister 2
SetVariable
Push r:2, r:1
Extends
Push "b", 0, "B"
NewObject
DefineLocal
Push 0, "b"
GetVariable
Push "get"
CallMethod
Trace
Push "b"
GetVariable
Push "A"
GetVariable
InstanceOf
Trace
Push "b"
GetVariable
Push "A"
GetVariable
CastOp
Trace
)"},
    {"exceptions", 7, R"(
Try catch "e" {
    Push "boom", 1, "Error"
    NewObject
    Throw
} catch {
    Push "e"
    GetVariable
    Push "message"
    GetMember
    Trace
} finally {
    Push "finally"
    Trace
}
Try catch r:1 {
    Push 1
    Throw
} finally {
    Push "inner finally"
    Trace
}
)"},
    {"with", 6, R"(
Push "o", "x", 1
Push 1
InitObject
DefineLocal
Push "o"
GetVariable
With {
    Push "x"
    GetVariable
    Trace
    Push "x", 5
    SetVariable
}
Push "o"
GetVariable
Push "x"
GetMember
Trace
)"},
    {"clips", 8, R"(
Push "a", 5, "a", "clip", 3, "this"
GetVariable
Push "attachMovie"
CallMethod
DefineLocal
Push "a"
GetVariable
Push "_x", 40
SetMember
Push "a"
GetVariable
Push "_rotation", 30
SetMember
Push "a", 1, 44
SetProperty
Push "a", 0
GetProperty
Trace
Push 7, "b", 2, "a"
GetVariable
Push "duplicateMovieClip"
CallMethod
Pop
Push 0, "e", 2, "this"
GetVariable
Push "createEmptyMovieClip"
CallMethod
Pop
Push 0, "b"
GetVariable
Push "removeMovieClip"
CallMethod
Pop
Push "mc"
GetVariable
Push "onEnterFrame"
DefineFunction () {
    Push "this"
    GetVariable
    Push "_xscale", 200
    SetMember
    Push 0, "this"
    GetVariable
    Push "nextFrame"
    CallMethod
    Pop
}
SetMember
)"},
    {"timeline", 5, R"(
SetTarget "mc"
GotoFrame 1
Play
SetTarget ""
Push "/mc"
SetTarget2
Stop
SetTarget ""
Push "/mc:v", 3
SetVariable
Push "mc", "/"
CloneSprite
Push "_root.mc"
TargetPath
Trace
GotoLabel "none"
Push 2
GotoFrame2 play
)"},
    {"intervals", 8, R"(
Push "n", 0
SetVariable
DefineFunction "tick" () {
    Push "n", "n"
    GetVariable
    Increment
    SetVariable
    Push "n"
    GetVariable
    Trace
}
Push "id", 10, "tick"
GetVariable
Push 2, "setInterval"
CallFunction
SetVariable
Push "tick"
GetVariable
Push 5, "tick"
GetVariable
Push 2, "setTimeout"
CallFunction
Pop
)"},
    {"xml", 8, R"(
Push "x", "<a b=\"1\"><c>text &amp; more</c><d/><!-- n --></a>", 1, "XML"
NewObject
DefineLocal
Push "x"
GetVariable
Push "firstChild"
GetMember
Push "attributes"
GetMember
Push "b"
GetMember
Trace
Push 0, "x"
GetVariable
Push "toString"
CallMethod
Trace
Push "lv", 0, "LoadVars"
NewObject
DefineLocal
Push "a=1&b=two%20words", 1, "lv"
GetVariable
Push "decode"
CallMethod
Pop
)"},
    {"date_math", 8, R"(
Push 1, 0, 2001, 3, "Date"
NewObject
StoreRegister 1
Pop
Push 0, r:1
Push "getDay"
CallMethod
Trace
Push 0.5, 1, "Math"
GetVariable
Push "sin"
CallMethod
Trace
Push 2, 10, 2, "Math"
GetVariable
Push "pow"
CallMethod
Trace
Push 16, "ff", 2, "parseInt"
CallFunction
Trace
Push 16, 255
Push 1
StackSwap
Pop
Push "1e3", 1, "parseFloat"
CallFunction
Trace
)"},
    {"geom", 8, R"(
Push "flash"
GetVariable
Push "geom"
GetMember
Push "Matrix"
GetMember
StoreRegister 1
Pop
Push 0, r:1, undefined
NewMethod
StoreRegister 2
Pop
Push 0.5, 1, r:2
Push "rotate"
CallMethod
Pop
Push 0, r:2
Push "toString"
CallMethod
Trace
)"},
    {"accessors", 8, R"(
Push "o", 0, "Object"
NewObject
DefineLocal
DefineFunction () {
    Push "got"
    Trace
    Push 1
    Return
}
StoreRegister 1
Pop
DefineFunction (v) {
    Push "v"
    GetVariable
    Trace
}
StoreRegister 2
Pop
Push r:2, r:1, "p", 3, "o"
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
Trace
DefineFunction (n, o, v) {
    Push "v"
    GetVariable
    Return
}
Push "q", 2, "o"
GetVariable
Push "watch"
CallMethod
Pop
)"},
    {"prototype_cycle", 7, R"(
Push "a", 0, "Object"
NewObject
DefineLocal
Push "b", 0, "Object"
NewObject
DefineLocal
Push "a"
GetVariable
Push "__proto__", "b"
GetVariable
SetMember
Push "b"
GetVariable
Push "__proto__", "a"
GetVariable
SetMember
Push "a"
GetVariable
Push "missing"
GetMember
Trace
)"},
    {"string_doubling", 7, R"(
Push "s", "xy"
DefineLocal
top:
Push "s", "s"
GetVariable
Push "s"
GetVariable
Add2
SetVariable
Jump top
)"},
    {"endless_recursion", 7, R"(
DefineFunction "f" () {
    Push 0, "f"
    CallFunction
    Return
}
Push 0, "f"
CallFunction
Trace
)"},
    {"huge_array", 7, R"(
Push "a", 0
InitArray
DefineLocal
Push "a"
GetVariable
Push "length", 2147483647
SetMember
Push 0, "a"
GetVariable
Push "reverse"
CallMethod
Pop
Push "a"
GetVariable
Push 2147483646, 1
SetMember
)"},
    {"broadcaster_so", 8, R"(
Push "o", 0, "Object"
NewObject
DefineLocal
Push "o"
GetVariable
Push 1, "AsBroadcaster"
GetVariable
Push "initialize"
CallMethod
Pop
Push "s", "name", 1, "SharedObject"
GetVariable
Push "getLocal"
CallMethod
DefineLocal
Push "s"
GetVariable
Push "data"
GetMember
Push "v", 1
SetMember
Push 0, "s"
GetVariable
Push "flush"
CallMethod
Trace
Push "http://example.invalid/", "_blank"
GetURL2 get
Push "fscommand:quit", ""
GetURL2
)"},
};

}  // namespace

// The exit status tells a build step what happened: 2 for a wrong argument count, 1 when a program
// does not assemble or its file's stream has failed, 0 once the whole table is done.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel_fuzz_script_seeds DIR\n");
        return 2;
    }
    std::filesystem::path dir(argv[1]);
    // Creates missing parent folders too and accepts a folder that exists already, so the tool can
    // run again over its earlier output. Files of seeds since renamed or removed stay there, as
    // nothing is deleted.
    std::filesystem::create_directories(dir);
    for (const Seed& s : kSeeds) {
        // Declared outside the try block because the bytes are still needed after it, and inside
        // the loop so that each seed starts empty.
        std::vector<uint8_t> bytes;
        try {
            // This assignment replaces the whole vector, so the version byte can only be inserted
            // afterwards.
            bytes = zel::swf::writer::Assemble(s.text);
        } catch (const zel::swf::writer::AssemblyError& e) {
            // The seed's name is printed along with the assembler's message to show which table
            // entry to look at.
            std::fprintf(stderr, "%s: %s\n", s.name, e.what());
            return 1;
        }
        // The version byte: ScriptMovieVersion gives 4 + b % 7.
        bytes.insert(bytes.begin(), static_cast<uint8_t>(s.version - 4));
        // Binary mode matters on Windows, where text mode would write an action byte of 0x0A as
        // two bytes and shift what follows. Opening also empties an existing file, so a shorter
        // program leaves no old tail behind.
        std::ofstream f(dir / (std::string(s.name) + ".bin"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        // A stream that could not be opened stays in its failed state through the write, so this
        // test covers the open as well.
        if (!f) return 1;
    }
    return 0;
}
