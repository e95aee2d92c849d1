// Action payloads and whole scripts: the mirror of swf/actions/action_set.h,
// and an assembler that turns a small text language into action bytes (the
// script fixtures of the tests, the fuzzer's seeds).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "swf/actions/action_set.h"

namespace zel::swf::writer {

// One action record: the code, and for codes from 0x80 on the 16-bit length
// and the payload (which must fit in 65535 bytes).
void AppendAction(std::vector<uint8_t>& out, Action code, std::span<const uint8_t> payload = {});

std::vector<uint8_t> EncodePush(std::span<const PushValue> values);
std::vector<uint8_t> EncodeConstantPool(std::span<const std::string> pool);
std::vector<uint8_t> EncodeFunction(Action code, const FunctionHeader& h);
std::vector<uint8_t> EncodeTry(const TryHeader& t);
std::vector<uint8_t> EncodeGotoFrame2(const GotoFrame2Operands& g);
uint8_t EncodeUrlFlags(const UrlFlags& f);

struct AssemblyError : std::runtime_error {
    AssemblyError(int lineNo, const std::string& what)
        : std::runtime_error("line " + std::to_string(lineNo) + ": " + what), line(lineNo) {}
    int line;
};

// Assembles a script; the bytes end without ActionEnd. One statement a line,
// `;` to the end of a line is a comment, names of actions and keywords are
// case-insensitive:
//
//   start:                          a label (for Jump, If, WaitForFrame skips)
//   Push "text", 1, -2.5, f:0.5, true, null, undefined, r:2, c:0, c16:300
//                                   1 is an integer, 2.5 a double, f: a float,
//                                   r: a register, c:/c16: a constant
//   ConstantPool "a", "b"
//   Jump start                      or a byte offset: Jump +4, If -10
//   GotoFrame 3 | GotoLabel "x" | SetTarget "x" | GetURL "url", "target"
//   GotoFrame2 play bias=2          flags as words (`stop`, or no word, stops)
//   GetURL2 post target variables   method get/post, and the two flags
//   StoreRegister 1 | StrictMode 1
//   WaitForFrame 5, skip            skip: a label after the actions to skip
//   WaitForFrame2 skip
//   DefineFunction "f" (a, b) {     the body up to the matching `}`
//   DefineFunction2 "f" (r1:a, b) registers=3 preloadThis suppressArguments {
//   With {
//   Try catch "e" {                 or `catch r:1`; then `} catch {`
//   } finally {                     and/or `} finally {`, ending with `}`
//   Raw 0x96 00 41 00               any code and payload bytes, in hex
//
// Strings take \n \t \r \\ \" \0 and \xNN escapes. Throws AssemblyError.
std::vector<uint8_t> Assemble(std::string_view source);

}  // namespace zel::swf::writer
