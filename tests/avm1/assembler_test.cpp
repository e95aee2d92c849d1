// The action set's one definition, its payload decoders, the writer's
// assembler and the disassembler: a table of (text, bytes) drives assembly,
// and disassembling gives text that assembles to the same bytes again.
#include <gtest/gtest.h>

#include "swf/actions/action_reader.h"
#include "swf/actions/action_set.h"
#include "swf/actions/disassembler.h"
#include "swf/writer/actions.h"

namespace zel::swf {
namespace {

using Bytes = std::vector<uint8_t>;

// One action text and the bytes it stands for. The same rows are used in both directions, so
// `bytes` must also be something the disassembler can turn back into text.
struct Row {
    const char* name;
    const char* text;
    Bytes bytes;
};

// Bytes packed by hand from the format's layouts.
const Row kRows[] = {
    {"no operands", "Add2\nTrace", {0x47, 0x26}},
    {"GotoFrame", "GotoFrame 3", {0x81, 0x02, 0x00, 0x03, 0x00}},
    {"GotoLabel", "GotoLabel \"ab\"", {0x8C, 0x03, 0x00, 'a', 'b', 0}},
    {"GetURL", "GetURL \"u\", \"t\"", {0x83, 0x04, 0x00, 'u', 0, 't', 0}},
    {"push of every type",
     "Push \"a\", f:1.5, null, undefined, r:3, true, d:2.0, -7, c:4, c16:300",
     {0x96, 0x21, 0x00, 0x00, 'a',  0x00, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0x02,
      0x03, 0x04, 0x03, 0x05, 0x01, 0x06, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00,
      0x00, 0x00, 0x07, 0xF9, 0xFF, 0xFF, 0xFF, 0x08, 0x04, 0x09, 0x2C, 0x01}},
    {"ConstantPool",
     "ConstantPool \"x\", \"yz\"",
     {0x88, 0x07, 0x00, 0x02, 0x00, 'x', 0, 'y', 'z', 0}},
    {"branch to a label after",
     "Jump end\nPlay\nend:\nStop",
     {0x99, 0x02, 0x00, 0x01, 0x00, 0x06, 0x07}},
    {"branch back", "top:\nPlay\nIf top", {0x06, 0x9D, 0x02, 0x00, 0xFA, 0xFF}},
    {"branch by offset", "If +4", {0x9D, 0x02, 0x00, 0x04, 0x00}},
    {"GotoFrame2 with a bias", "GotoFrame2 play bias=3", {0x9F, 0x03, 0x00, 0x03, 0x03, 0x00}},
    {"GetURL2 flags", "GetURL2 post target variables", {0x9A, 0x01, 0x00, 0xC2}},
    {"WaitForFrame skips two actions",
     "WaitForFrame 5, done\nPlay\nStop\ndone:\nTrace",
     {0x8A, 0x03, 0x00, 0x05, 0x00, 0x02, 0x06, 0x07, 0x26}},
    {"DefineFunction",
     "DefineFunction \"f\" (a) {\n    Trace\n}",
     {0x9B, 0x08, 0x00, 'f', 0, 0x01, 0x00, 'a', 0, 0x01, 0x00, 0x26}},
    {"DefineFunction2",
     "DefineFunction2 (r1:x, y) registers=2 preloadThis suppressArguments {\n    Return\n}",
     {0x8E, 0x0E, 0x00, 0x00, 0x02, 0x00, 0x02, 0x09, 0x00, 0x01, 'x', 0, 0x00, 'y', 0, 0x01, 0x00,
      0x3E}},
    {"With", "With {\n    Pop\n}", {0x94, 0x02, 0x00, 0x01, 0x00, 0x17}},
    {"Try with catch and finally",
     "Try catch \"e\" {\n    Throw\n} catch {\n    Pop\n} finally {\n    Trace\n}",
     {0x8F, 0x09, 0x00, 0x03, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 'e', 0, 0x2A, 0x17, 0x26}},
    {"Try catching in a register",
     "Try catch r:2 {\n    Throw\n} catch {\n    Pop\n}",
     {0x8F, 0x08, 0x00, 0x05, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x2A, 0x17}},
    {"Raw", "Raw 0x96 02 00 03 00 ; a cut-off push", {0x96, 0x02, 0x00, 0x03, 0x00}},
};

// Branch offsets count from the end of the branch record. In "branch back", Play is byte 0 and If
// fills bytes 1 to 5, so reaching `top` from 6 takes -6, stored as FA FF. For functions, With and
// Try the record's length covers the header only: the body follows it, and its size stands inside
// the header.
TEST(Assembler, TextToBytes) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(writer::Assemble(r.text), r.bytes);
    }
}

// Compares bytes rather than text, because the bytes hold no label names or layout: the
// disassembler is free to word a row differently as long as it means the same.
TEST(Assembler, DisassembledTextAssemblesToTheSameBytes) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        std::string text = Disassemble(r.bytes);
        EXPECT_EQ(writer::Assemble(text), r.bytes) << text;
    }
}

TEST(Assembler, EveryActionAssemblesByItsNameAndDecodesToIt) {
    // Has to be a reference: the lookups below are compared by address with the table's own entry.
    for (const ActionInfo& a : AllActions()) {
        SCOPED_TRACE(std::string(a.name));
        // Comparing addresses also catches two entries sharing a code or a name, since a lookup
        // can return only one of them.
        ASSERT_EQ(FindAction(static_cast<uint8_t>(a.code)), &a);
        ASSERT_EQ(FindAction(a.name), &a);
        // An action with operands cannot be assembled from its bare name.
        if (a.operands != Operands::None) continue;
        // Codes from 0x80 on carry a length even with nothing after it (Call).
        Bytes b = writer::Assemble(std::string(a.name));
        auto code = static_cast<uint8_t>(a.code);
        Bytes expected = code < 0x80 ? Bytes{code} : Bytes{code, 0, 0};
        EXPECT_EQ(b, expected);
    }
}

// Lines count from 1. The line reported is where the trouble shows: the second of two equal
// labels, the jump that names a missing one, and for an unclosed body the last line of the text,
// not the one with the opening brace.
TEST(Assembler, ErrorsNameTheirLine) {
    struct Bad {
        const char* name;
        const char* text;
        int line;
    };
    const Bad bad[] = {
        {"unknown action", "Play\nFlyAway", 2},
        {"missing label", "Jump nowhere", 1},
        {"label twice", "a:\na:", 2},
        {"unterminated string", "Push \"abc", 1},
        {"unclosed body", "DefineFunction \"f\" () {\nPlay", 2},
        {"stray brace", "}", 1},
        {"push of nothing", "Push", 1},
        {"register out of range", "StoreRegister 300", 1},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        try {
            writer::Assemble(b.text);
            // Reached only when nothing was thrown; without it, text that wrongly assembles would
            // pass unnoticed.
            ADD_FAILURE() << "assembled";
        } catch (const writer::AssemblyError& e) {
            EXPECT_EQ(e.line, b.line);
        }
    }
}

TEST(Disassembler, BranchesIntoARecordBecomeOffsets) {
    // A jump into the middle of the push: no label can name that place.
    Bytes b = {0x99, 0x02, 0x00, 0x02, 0x00, 0x96, 0x02, 0x00, 0x05, 0x01};
    std::string text = Disassemble(b);
    // The jump ends at byte 5, so +2 leads to byte 7, inside the push record that fills bytes 5 to
    // 9.
    EXPECT_NE(text.find("Jump +2"), std::string::npos) << text;
    EXPECT_EQ(writer::Assemble(text), b);
}

TEST(Disassembler, BrokenRecordsComeOutRaw) {
    // A function whose body runs past the block, and a push cut short.
    for (const Bytes& b : {Bytes{0x9B, 0x05, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x7F},
                           Bytes{0x96, 0x03, 0x00, 0x06, 0x00, 0x00}}) {
        // The function claims a body of 0x7FFF bytes with none following. The push announces a
        // double (type 6) but has two of its eight bytes.
        std::string text = Disassemble(b);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(text.rfind("Raw", 0), 0u) << text;
        EXPECT_EQ(writer::Assemble(text), b);
    }
}

// Decoders report a short payload by returning false, and may already have filled part of the
// output, so callers must not take the output for complete without checking the result.
TEST(ActionSet, PayloadsThatRunShortDecodeToFalse) {
    std::vector<PushValue> values;
    EXPECT_FALSE(DecodePush(Bytes{0x06, 0x00, 0x00}, values));
    EXPECT_FALSE(DecodePush(Bytes{0x0A}, values));  // no such type
    std::vector<std::string> pool;
    // The count says 65535 strings but only "a" follows; the pool keeps the one read before the
    // data ran out.
    EXPECT_FALSE(DecodeConstantPool(Bytes{0xFF, 0xFF, 'a', 0}, pool));
    EXPECT_EQ(pool.size(), 1u);
    FunctionHeader h;
    // The parameter count is two bytes wide and only its first is there.
    EXPECT_FALSE(DecodeFunction(Action::DefineFunction2, Bytes{'f', 0, 0x01}, h));
    TryHeader t;
    EXPECT_FALSE(DecodeTry(Bytes{0x01, 0x02}, t));
}

}  // namespace
}  // namespace zel::swf
