// Action bytes as text in the writer's assembler language (see
// swf/writer/actions.h), which assembles back to the same bytes: for tools
// that show a movie's scripts, and for tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zel::swf {

// Stops at ActionEnd or the end of the bytes. Records that do not decode,
// and bodies whose sizes run past their block, come out as Raw lines.
std::string Disassemble(std::span<const uint8_t> block);

}  // namespace zel::swf
